// The six 512-bit hash functions that Hash9 chains: BLAKE-512 (16 rounds), BMW-512 (final
// tweak), Groestl-512, JH-512 (42 rounds), Keccak-512 (competition padding 0x01, capacity
// 1024) and Skein-512-512 v1.3. Each has Init, Update (any length, any number of calls) and
// Close (writes 64 bytes; Init again before reuse). Contexts are owned by the caller, hold no
// heap memory and are used by one thread at a time. The compression functions are picked once
// from what the CPU offers; HashKitUsePortable switches every function back to plain C++.
#ifndef OSTRINE_CRYPTO_HASH512_H
#define OSTRINE_CRYPTO_HASH512_H

#include <cstddef>
#include <cstdint>

struct Blake512Context {
    uint64_t h[8];
    uint64_t bits;  // message bits compressed so far
    unsigned char buf[128];
    size_t len;
};
void Blake512Init(Blake512Context& ctx);
void Blake512Update(Blake512Context& ctx, const unsigned char* data, size_t len);
void Blake512Close(Blake512Context& ctx, unsigned char out[64]);

struct Bmw512Context {
    uint64_t h[16];
    uint64_t bits;
    unsigned char buf[128];
    size_t len;
};
void Bmw512Init(Bmw512Context& ctx);
void Bmw512Update(Bmw512Context& ctx, const unsigned char* data, size_t len);
void Bmw512Close(Bmw512Context& ctx, unsigned char out[64]);

struct Groestl512Context {
    alignas(32) uint64_t h[16];  // column j of the state in h[j], row 0 in the low byte
    uint64_t blocks;
    unsigned char buf[128];
    size_t len;
};
void Groestl512Init(Groestl512Context& ctx);
void Groestl512Update(Groestl512Context& ctx, const unsigned char* data, size_t len);
void Groestl512Close(Groestl512Context& ctx, unsigned char out[64]);

struct Jh512Context {
    alignas(32) uint64_t h[16];  // the 128 state bytes read as little-endian words
    uint64_t bits;
    unsigned char buf[64];
    size_t len;
};
void Jh512Init(Jh512Context& ctx);
void Jh512Update(Jh512Context& ctx, const unsigned char* data, size_t len);
void Jh512Close(Jh512Context& ctx, unsigned char out[64]);

struct Keccak512Context {
    uint64_t a[25];
    unsigned char buf[72];
    size_t len;
};
void Keccak512Init(Keccak512Context& ctx);
void Keccak512Update(Keccak512Context& ctx, const unsigned char* data, size_t len);
void Keccak512Close(Keccak512Context& ctx, unsigned char out[64]);

struct Skein512Context {
    uint64_t h[8];
    uint64_t pos;  // message bytes compressed so far
    unsigned char buf[64];
    size_t len;
};
void Skein512Init(Skein512Context& ctx);
void Skein512Update(Skein512Context& ctx, const unsigned char* data, size_t len);
void Skein512Close(Skein512Context& ctx, unsigned char out[64]);

// Name of the compression code in use ("portable", or the instruction sets of the fast path).
const char* HashKitImplementation();
// The implementations: plain C++, AVX2 (with BMI1/2, AES-NI and VAES), and AVX-512 (F/VL/BW
// on top of those) for the Hash9 batch form. At start-up the fastest the CPU runs is chosen.
enum class HashKitPath { Portable, Avx2, Avx512 };
// Whether this build and CPU can run path.
bool HashKitSupports(HashKitPath path);
// Switches every function to path (tests and benchmarks compare them); false, and nothing
// changed, if the CPU cannot run it. Not safe to call while another thread hashes.
bool HashKitUse(HashKitPath path);
// True: the plain C++ code everywhere (tests compare both paths); false: the best the CPU
// offers. Not safe to call while another thread hashes.
void HashKitUsePortable(bool portable);
// Whether this CPU runs a faster path than the portable one.
bool HashKitHasFastPath();

#endif
