// Hash9 for x86-64 CPUs with AVX2, BMI2, AES-NI and VAES. Steps 1-8 always hash one 64-byte
// digest, so each function gets a one-shot form with its padding folded in as constants and no
// context (hash9_cores.h has those of the ARX functions, for one message or four in the lanes
// of a 256-bit register). The batch form groups the messages of each selector step by the
// function they take, so the lanes of a four-way call always run the same function. Built with
// -mavx2 -mbmi -mbmi2 -maes -mvaes (flags.cmake); called only when the CPU has them
// (fast_ops.cpp).
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__) && defined(__BMI2__) && defined(__AES__) && defined(__VAES__)

#include "crypto/hash512.h"
#include "crypto/hash9_cores.h"

#include <immintrin.h>

#include <cstring>

namespace hashkit {

void Groestl512CompressX86(uint64_t h[16], const unsigned char* block);
void Groestl512OutputX86(const uint64_t h[16], unsigned char out[64]);
// Groestl-512 of one, four, and two 64-byte messages.
void Groestl512Of64X86(const unsigned char* in, unsigned char* out);
void Groestl512Of64x4X86(const unsigned char* const in[4], unsigned char* const out[4]);
void Groestl512Of64x2X86(const unsigned char* const in[2], unsigned char* const out[2]);
void Jh512CompressX86(uint64_t h[16], const unsigned char* block);
void Jh512Compress2X86(uint64_t ha[16], uint64_t hb[16], const unsigned char* blocka, const unsigned char* blockb);
// JH-512 of four 64-byte messages.
void Jh512Of64x4X86(const unsigned char* const in[4], unsigned char* const out[4]);

namespace {

// ---- Groestl-512 and JH-512 over their vector cores ----

void Groestl512Of64(const One& io) { Groestl512Of64X86(io.in, io.out); }

void Groestl512Of64(const Four& io) { Groestl512Of64x4X86(io.in, io.out); }

// The padding block of a 64-byte message: 0x80, zeros, and the bit length 512 at the end.
struct JhPad {
    unsigned char b[64];
    constexpr JhPad() : b()
    {
        b[0] = 0x80;
        b[62] = 0x02;
    }
};
constexpr JhPad kJhPad{};

void Jh512Of64(const One& io)
{
    alignas(32) uint64_t h[16];
    memcpy(h, kJh512Iv, sizeof(h));
    Jh512CompressX86(h, io.in);
    Jh512CompressX86(h, kJhPad.b);
    memcpy(io.out, h + 8, 64);
}

// Two messages, one per half of the 256-bit registers.
void Jh512Of64x2(const unsigned char* const in[2], unsigned char* const out[2])
{
    alignas(32) uint64_t h[2][16];
    for (int l = 0; l < 2; l++) memcpy(h[l], kJh512Iv, sizeof(h[l]));
    Jh512Compress2X86(h[0], h[1], in[0], in[1]);
    Jh512Compress2X86(h[0], h[1], kJhPad.b, kJhPad.b);
    memcpy(out[0], h[0] + 8, 64);
    memcpy(out[1], h[1] + 8, 64);
}

void Jh512Of64(const Four& io) { Jh512Of64x4X86(io.in, io.out); }

// ---- Hash9 ----

// Step 0: BLAKE over the whole input.
void Blake512Any(const unsigned char* data, size_t len, unsigned char out[64])
{
    if (len == 80) {
        Blake512Of80One(data, out);
        return;
    }
    if (len < 112) {
        Blake512Short(data, len, out);
        return;
    }
    Blake512Context ctx;
    Blake512Init(ctx);
    Blake512Update(ctx, data, len);
    Blake512Close(ctx, out);
}

inline bool Selector(const unsigned char digest[64]) { return (digest[0] & 8) != 0; }

template <void (*F)(const One&)>
HASHKIT_INLINE void Step(const unsigned char* in, unsigned char* out)
{
    F(One{in, out});
}

void Hash9One(const unsigned char* data, size_t len, unsigned char out[32])
{
    alignas(32) unsigned char a[64], b[64];
    Blake512Any(data, len, a);
    Step<Bmw512Of64<One>>(a, b);
    if (Selector(b)) Step<Groestl512Of64>(b, a);
    else Step<Skein512Of64<One>>(b, a);
    Step<Groestl512Of64>(a, b);
    Step<Jh512Of64>(b, a);
    if (Selector(a)) Step<Blake512Of64<One>>(a, b);
    else Step<Bmw512Of64<One>>(a, b);
    Step<Keccak512Of64<One>>(b, a);
    Step<Skein512Of64<One>>(a, b);
    if (Selector(b)) Step<Keccak512Of64<One>>(b, a);
    else Step<Jh512Of64>(b, a);
    memcpy(out, a, 32);
}

// Up to kBatch messages go through the steps together; the more there are, the fewer lanes
// the two groups of a selector step leave empty.
constexpr int kBatch = 64;

// JH and Groestl run messages in pairs, so a rest of two costs half a four-lane call; the
// four-lane ARX cores have no cheaper form for two.
struct Function {
    void (*one)(const One&);
    void (*four)(const Four&);
    void (*two)(const unsigned char* const in[2], unsigned char* const out[2]);
};

const Function kBlakeFn = {Blake512Of64<One>, Blake512Of64x4, nullptr};
const Function kBmwFn = {Bmw512Of64<One>, Bmw512Of64<Four>, nullptr};
const Function kGroestlFn = {Groestl512Of64, Groestl512Of64, Groestl512Of64x2X86};
const Function kJhFn = {Jh512Of64, Jh512Of64, Jh512Of64x2};
const Function kKeccakFn = {Keccak512Of64<One>, Keccak512Of64<Four>, nullptr};
const Function kSkeinFn = {Skein512Of64<One>, Skein512Of64x4, nullptr};

using Digests = unsigned char[kBatch][64];

// Runs f from src to dst for the messages listed in idx: four at a time; a rest of two or three
// in four lanes padded with a repeat, or in pairs where f has them; a last single one alone.
void RunGroup(const Function& f, const int* idx, int n, const Digests& src, Digests& dst)
{
    int i = 0;
    while (n - i >= 4 || (n - i >= 2 && !f.two)) {
        Four io;
        for (int l = 0; l < 4; l++) {
            const int j = idx[i + l < n ? i + l : n - 1];
            io.in[l] = src[j];
            io.out[l] = dst[j];
        }
        f.four(io);
        i += n - i < 4 ? n - i : 4;
    }
    if (n - i >= 2) {
        const unsigned char* in[2] = {src[idx[i]], src[idx[i + 1]]};
        unsigned char* out[2] = {dst[idx[i]], dst[idx[i + 1]]};
        f.two(in, out);
        i += 2;
    }
    if (i < n) f.one(One{src[idx[i]], dst[idx[i]]});
}

void RunAll(const Function& f, int n, const Digests& src, Digests& dst)
{
    int idx[kBatch];
    for (int i = 0; i < n; i++) idx[i] = i;
    RunGroup(f, idx, n, src, dst);
}

// Messages whose digest has the selector bit go through f, the others through g.
void RunSelected(const Function& f, const Function& g, int n, const Digests& src, Digests& dst)
{
    int yes[kBatch], no[kBatch], ny = 0, nn = 0;
    for (int i = 0; i < n; i++) {
        if (Selector(src[i])) yes[ny++] = i;
        else no[nn++] = i;
    }
    RunGroup(f, yes, ny, src, dst);
    RunGroup(g, no, nn, src, dst);
}

// Step 0 four inputs at a time through hashFour(in, len, out), as far as whole fours go; returns
// how many inputs it hashed.
template <typename HashFour>
int Step0FourAtATime(const unsigned char* data, size_t len, int n, Digests& a, HashFour hashFour)
{
    int i = 0;
    for (; n - i >= 4; i += 4) {
        const unsigned char* in[4];
        unsigned char* o[4];
        for (int l = 0; l < 4; l++) {
            in[l] = data + (i + l) * len;
            o[l] = a[i + l];
        }
        hashFour(in, len, o);
    }
    return i;
}

// Step 0 of four headers, or of four inputs under 112 bytes, in the form Step0FourAtATime calls.
void Blake512Of80Four(const unsigned char* const in[4], size_t, unsigned char* const out[4]) { Blake512Of80x4(in, out); }
void Blake512ShortFour(const unsigned char* const in[4], size_t len, unsigned char* const out[4]) { Blake512ShortLanes<Four>(in, len, out); }

void Hash9Batch(const unsigned char* data, size_t len, int n, unsigned char* out)
{
    alignas(32) Digests a, b;
    int i = 0;
    if (len == 80) i = Step0FourAtATime(data, len, n, a, Blake512Of80Four);
    else if (len < 112) i = Step0FourAtATime(data, len, n, a, Blake512ShortFour);
    for (; i < n; i++) Blake512Any(data + i * len, len, a[i]);
    RunAll(kBmwFn, n, a, b);
    RunSelected(kGroestlFn, kSkeinFn, n, b, a);
    RunAll(kGroestlFn, n, a, b);
    RunAll(kJhFn, n, b, a);
    RunSelected(kBlakeFn, kBmwFn, n, a, b);
    RunAll(kKeccakFn, n, b, a);
    RunAll(kSkeinFn, n, a, b);
    RunSelected(kKeccakFn, kJhFn, n, b, a);
    for (int k = 0; k < n; k++) memcpy(out + 32 * k, a[k], 32);
}

} // namespace

void Hash9X86(const unsigned char* data, size_t len, unsigned char out[32]) { Hash9One(data, len, out); }

void Hash9ManyX86(const unsigned char* data, size_t len, size_t count, unsigned char* out)
{
    while (count) {
        const int n = count < static_cast<size_t>(kBatch) ? static_cast<int>(count) : kBatch;
        Hash9Batch(data, len, n, out);
        data += n * len;
        out += 32 * n;
        count -= n;
    }
}


extern const Of64 kOf64X86[kFunctions] = {Of64Of<kBlakeFn>, Of64Of<kBmwFn>, Of64Of<kGroestlFn>,
                                          Of64Of<kJhFn>, Of64Of<kKeccakFn>, Of64Of<kSkeinFn>};
extern const Of64x4 kOf64x4X86[kFunctions] = {Of64x4Of<kBlakeFn>, Of64x4Of<kBmwFn>, Of64x4Of<kGroestlFn>,
                                              Of64x4Of<kJhFn>, Of64x4Of<kKeccakFn>, Of64x4Of<kSkeinFn>};

// Compression functions of the context API over the same cores.
void Bmw512CompressX86(uint64_t h[16], const uint64_t m[16]) { BmwCompress(h, m); }

void KeccakF1600X86(uint64_t a[25]) { KeccakF(a); }

void Skein512CompressX86(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1)
{
    uint64_t m[8];
    for (int i = 0; i < 8; i++) m[i] = ReadLE(block + 8 * i);
    SkeinUbi(h, m, t0, t1);
}

} // namespace hashkit

#endif
