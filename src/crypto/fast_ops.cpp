// The fast compression table for x86-64 CPUs with AVX2, AES-NI and VAES; null elsewhere.
#include "crypto/ops.h"

namespace hashkit {

#if defined(__x86_64__)

void Groestl512CompressX86(uint64_t h[16], const unsigned char* block);
void Groestl512OutputX86(const uint64_t h[16], unsigned char out[64]);
void Jh512CompressX86(uint64_t h[16], const unsigned char* block);

namespace {

const Ops kX86Ops = {
    "avx2+vaes",
    Blake512CompressPortable,
    Bmw512CompressPortable,
    Groestl512CompressX86,
    Groestl512OutputX86,
    Jh512CompressX86,
    KeccakF1600Portable,
    Skein512CompressPortable,
};

} // namespace

const Ops* FastOps()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("aes") && __builtin_cpu_supports("vaes"))
        return &kX86Ops;
    return nullptr;
}

#else

const Ops* FastOps() { return nullptr; }

#endif

} // namespace hashkit
