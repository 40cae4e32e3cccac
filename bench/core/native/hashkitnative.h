// A second copy of the hash kit's portable code in bench_hash, built with -O3 -march=native
// (bench/CMakeLists.txt): the baseline the fast paths are compared with on this machine. Its
// symbols are renamed (rename.h); it has no state besides its own portable table.
#ifndef OSTRINE_BENCH_NATIVE_HASHKITNATIVE_H
#define OSTRINE_BENCH_NATIVE_HASHKITNATIVE_H

#include <cstddef>

// Hash9 of one message through the copy's six functions.
void NativeHash9Digest(const unsigned char* data, size_t len, unsigned char out[32]);
// Function f (hashkit::Fn order) over one 64-byte message, through the copy's context API.
void NativeHashOf64(int f, const unsigned char* in, unsigned char* out);

#endif
