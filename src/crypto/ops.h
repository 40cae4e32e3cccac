// Compression functions of the hash kit, one table per implementation. The active table is
// chosen at start-up from the CPU's features; the padding and buffering code calls through it.
#ifndef OSTRINE_CRYPTO_OPS_H
#define OSTRINE_CRYPTO_OPS_H

#include <cstddef>
#include <cstdint>

namespace hashkit {

// The six functions, in the order of the one-shot tables below.
enum class Fn { Blake, Bmw, Groestl, Jh, Keccak, Skein };
constexpr int kFunctions = 6;

// One 64-byte message to its 64-byte digest (the form of Hash9's steps 1 to 8, padding folded
// in), and four such messages at once.
using Of64 = void (*)(const unsigned char* in, unsigned char* out);
using Of64x4 = void (*)(const unsigned char* const in[4], unsigned char* const out[4]);

struct Ops {
    const char* name;
    // bits: the message bits up to the end of this block, 0 for a block of padding only.
    void (*blake512)(uint64_t h[8], const unsigned char* block, uint64_t bits);
    void (*bmw512)(uint64_t h[16], const uint64_t m[16]);
    void (*groestl512)(uint64_t h[16], const unsigned char* block);
    // The output transform: the last 64 bytes of P(h) ^ h.
    void (*groestl512_out)(const uint64_t h[16], unsigned char out[64]);
    void (*jh512)(uint64_t h[16], const unsigned char* block);
    void (*keccakf)(uint64_t a[25]);
    void (*skein512)(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1);
    // Hash9 whole, and over count messages of len bytes each (out: 32 bytes apiece); null to
    // chain the functions above.
    void (*hash9)(const unsigned char* data, size_t len, unsigned char out[32]);
    void (*hash9_many)(const unsigned char* data, size_t len, size_t count, unsigned char* out);
    // Tables of kFunctions one-shot forms that Hash9 runs, indexed by Fn; null to go through
    // the context API (tests and benchmarks reach them through HashOf64 and HashOf64x4).
    const Of64* of64;
    const Of64x4* of64x4;
};

extern const Ops kPortableOps;
// Null where the build or the CPU lacks them; FastOps is the fastest of them.
const Ops* Avx2Ops();
const Ops* Avx512Ops();
const Ops* FastOps();

extern const Ops* g_ops;
inline const Ops& ActiveOps() { return *g_ops; }

// Function f over one 64-byte message, and over four, on the active table.
void HashOf64(Fn f, const unsigned char* in, unsigned char* out);
void HashOf64x4(Fn f, const unsigned char* const in[4], unsigned char* const out[4]);

// Initial chaining values that take a compression to derive.
extern const uint64_t kSkein512Iv[8];
extern const uint64_t kJh512Iv[16];

void Blake512CompressPortable(uint64_t h[8], const unsigned char* block, uint64_t bits);
void Bmw512CompressPortable(uint64_t h[16], const uint64_t m[16]);
void Groestl512CompressPortable(uint64_t h[16], const unsigned char* block);
void Groestl512OutputPortable(const uint64_t h[16], unsigned char out[64]);
void Jh512CompressPortable(uint64_t h[16], const unsigned char* block);
void KeccakF1600Portable(uint64_t a[25]);
void Skein512CompressPortable(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1);

} // namespace hashkit

#endif
