// The fast tables for x86-64: AVX2 with BMI1/2, AES-NI and VAES; and on top of those AVX-512
// F/VL/BW for the batch form. Each is offered only when the CPU has the instructions and the
// operating system saves the registers they use (CPUID and XGETBV); null elsewhere.
#include "crypto/ops.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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
void Hash9ManyAvx512(const unsigned char* data, size_t len, size_t count, unsigned char* out);
extern const Of64 kOf64X86[kFunctions];
extern const Of64x4 kOf64x4X86[kFunctions];
extern const Of64 kOf64Avx512[kFunctions];
extern const Of64x4 kOf64x4Avx512[kFunctions];

namespace {

const Ops kAvx2Ops = {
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
    kOf64X86,
    kOf64x4X86,
};

// One message at a time gains nothing from the wider registers: the AVX2 code, and the batch
// form eight lanes wide. Its one-shot tables are the forms its batch runs for a rest of one to
// four messages.
const Ops kAvx512Ops = {
    "avx512+vaes",
    Blake512CompressPortable,
    Bmw512CompressX86,
    Groestl512CompressX86,
    Groestl512OutputX86,
    Jh512CompressX86,
    KeccakF1600X86,
    Skein512CompressX86,
    Hash9X86,
    Hash9ManyAvx512,
    kOf64Avx512,
    kOf64x4Avx512,
};

struct CpuFeatures {
    bool avx2 = false;    // with BMI1/2, AES-NI and VAES, and the YMM state enabled
    bool avx512 = false;  // and AVX-512 F/VL/BW, with the opmask and ZMM states enabled
};

CpuFeatures Detect()
{
    CpuFeatures f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28), aes = c & (1u << 25);
    if (!osxsave || !avx || !aes) return f;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const bool ymmState = (lo & 0x06) == 0x06;  // SSE and AVX state
    const bool zmmState = (lo & 0xe6) == 0xe6;  // and opmask, upper ZMM0-15, ZMM16-31
    if (!ymmState || __get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8), vaes = c & (1u << 9);
    const bool avx512f = b & (1u << 16), avx512bw = b & (1u << 30), avx512vl = b & (1u << 31);
    f.avx2 = avx2 && bmi1 && bmi2 && vaes;
    f.avx512 = f.avx2 && zmmState && avx512f && avx512bw && avx512vl;
    return f;
}

const CpuFeatures& Features()
{
    static const CpuFeatures features = Detect();
    return features;
}

} // namespace

const Ops* Avx2Ops() { return Features().avx2 ? &kAvx2Ops : nullptr; }
const Ops* Avx512Ops() { return Features().avx512 ? &kAvx512Ops : nullptr; }

#else

const Ops* Avx2Ops() { return nullptr; }
const Ops* Avx512Ops() { return nullptr; }

#endif

const Ops* FastOps()
{
    if (const Ops* ops = Avx512Ops()) return ops;
    return Avx2Ops();
}

} // namespace hashkit
