// The fast table for x86-64 CPUs with AVX2, BMI1/2, AES-NI and VAES; null elsewhere.
#include "crypto/ops.h"

namespace hashkit {

#if defined(__x86_64__)

void Groestl512CompressX86(uint64_t h[16], const unsigned char* block);
void Groestl512OutputX86(const uint64_t h[16], unsigned char out[64]);
void Jh512CompressX86(uint64_t h[16], const unsigned char* block);
void Bmw512CompressX86(uint64_t h[16], const uint64_t m[16]);
void KeccakF1600X86(uint64_t a[25]);
void Skein512CompressX86(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1);
void Hash9X86(const unsigned char* data, size_t len, unsigned char out[32]);
void Hash9ManyX86(const unsigned char* data, size_t len, size_t count, unsigned char* out);

namespace {

const Ops kX86Ops = {
    "avx2+bmi2+vaes",
    Blake512CompressPortable,
    Bmw512CompressX86,
    Groestl512CompressX86,
    Groestl512OutputX86,
    Jh512CompressX86,
    KeccakF1600X86,
    Skein512CompressX86,
    Hash9X86,
    Hash9ManyX86,
};

} // namespace

const Ops* FastOps()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
        && __builtin_cpu_supports("aes") && __builtin_cpu_supports("vaes"))
        return &kX86Ops;
    return nullptr;
}

#else

const Ops* FastOps() { return nullptr; }

#endif

} // namespace hashkit
