// Compression functions of the hash kit, one table per implementation. The active table is
// chosen at start-up from the CPU's features; the padding and buffering code calls through it.
#ifndef OSTRINE_CRYPTO_OPS_H
#define OSTRINE_CRYPTO_OPS_H

#include <cstddef>
#include <cstdint>

namespace hashkit {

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
};

extern const Ops kPortableOps;
// Null where the build or the CPU lacks them; FastOps is the fastest of them.
const Ops* Avx2Ops();
const Ops* Avx512Ops();
const Ops* FastOps();

extern const Ops* g_ops;
inline const Ops& ActiveOps() { return *g_ops; }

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
