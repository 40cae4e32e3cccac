// The ARX functions of Hash9 (BLAKE, BMW, Keccak, Skein) written once over a word type: a 64-bit
// integer for one message, or the 64-bit lanes of a vector register for four (V4, AVX2) or
// eight (V8, AVX-512) messages at once, plus the one-shot forms over a 64-byte digest with the
// padding folded in (on the AVX2 build, BLAKE's and Skein's four-lane forms read their
// constants from tables of broadcast words). No state. Included only by the vector translation
// units, inside their anonymous namespace, so each gets its own copy built for its instruction
// set (an inline function shared between files built with different flags could be emitted by
// either and picked by the linker for all callers).
#ifndef OSTRINE_CRYPTO_HASH9_CORES_H
#define OSTRINE_CRYPTO_HASH9_CORES_H

#if !defined(__x86_64__) || !defined(__AVX2__)
#error "hash9_cores.h is for the x86-64 vector builds"
#endif

#include "crypto/blake512_tables.h"
#include "crypto/keccak512_tables.h"
#include "crypto/skein512tables.h"
#include "crypto/ops.h"

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#define HASHKIT_INLINE inline __attribute__((always_inline))
// The cores: one copy per word type. Hash9 runs every function once per message, so each core
// is kept out of line rather than copied into every caller. The one-shot forms over one message
// or four take the core's body inline instead, so that the constants of the padding and of the
// initial chaining value fold into it (each such form is itself one out-of-line copy). Each
// starts on a cache line, so that how fast it runs does not depend on where the linker happens
// to place it (measured: the four-lane BMW took 87 or 104 ns a message by its placement alone).
#define HASHKIT_CORE __attribute__((noinline, aligned(64)))

// Instruction scheduling before register allocation, weighing register pressure, for the
// cores whose live words outnumber the 16 AVX2 registers: without it the allocator spills
// several times over (measured: the four-lane BMW stored 237 vectors a compression and took
// 86 ns a message; with it 90 and 73 ns).
#if defined(__AVX512VL__) || defined(__clang__)
#define HASHKIT_SCHED_PRESSURE
#else
#define HASHKIT_SCHED_PRESSURE __attribute__((optimize("schedule-insns", "sched-pressure")))
#endif

// Whether the one-shot form over Io's lanes takes the core's body inline (one lane or four) or
// calls the shared out-of-line core (eight).
template <typename Io>
constexpr bool kFoldCore = Io::kLanes <= 4;

namespace hashkit {
namespace {

// x86-64 is little-endian.
HASHKIT_INLINE uint64_t ReadLE(const unsigned char* p)
{
    uint64_t x;
    memcpy(&x, p, 8);
    return x;
}
HASHKIT_INLINE uint64_t ReadBE(const unsigned char* p) { return __builtin_bswap64(ReadLE(p)); }
HASHKIT_INLINE void WriteLE(unsigned char* p, uint64_t x) { memcpy(p, &x, 8); }
HASHKIT_INLINE void WriteBE(unsigned char* p, uint64_t x) { WriteLE(p, __builtin_bswap64(x)); }

// ~a & b
HASHKIT_INLINE uint64_t AndNot(uint64_t a, uint64_t b) { return ~a & b; }
HASHKIT_INLINE uint64_t Shl(uint64_t x, int n) { return x << n; }
HASHKIT_INLINE uint64_t Shr(uint64_t x, int n) { return x >> n; }
// Rotations by a constant (after inlining) 0 < n < 64.
HASHKIT_INLINE uint64_t Rotl(uint64_t x, int n) { return (x << n) | (x >> ((64 - n) & 63)); }
HASHKIT_INLINE uint64_t Xor3(uint64_t a, uint64_t b, uint64_t c) { return a ^ b ^ c; }
// a ^ (~b & c)
HASHKIT_INLINE uint64_t XorAndNot(uint64_t a, uint64_t b, uint64_t c) { return a ^ (~b & c); }

// Byte shuffles that rotate each 64-bit lane left by 8k bits (index k), and that reverse the
// bytes of each lane; 64 bytes, so that 512-bit registers can load them too.
struct ByteMasks {
    alignas(64) unsigned char rot[8][64];
    alignas(64) unsigned char bswap[64];
    constexpr ByteMasks() : rot(), bswap()
    {
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 64; i++) rot[k][i] = static_cast<unsigned char>(((i & ~7) | ((i - k) & 7)) & 15);
        for (int i = 0; i < 64; i++) bswap[i] = static_cast<unsigned char>(((i & ~7) | (7 - (i & 7))) & 15);
    }
};
constexpr ByteMasks kByteMasks{};

HASHKIT_INLINE __m256i LoadMask(const unsigned char* m) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(m)); }

// Four 64-bit lanes; the operators act lane by lane.
struct V4 {
    __m256i v;
    V4() = default;
    explicit V4(__m256i x) : v(x) {}
    V4(uint64_t c) : v(_mm256_set1_epi64x(static_cast<long long>(c))) {}  // the same word in every lane
};
HASHKIT_INLINE V4 operator+(V4 a, V4 b) { return V4(_mm256_add_epi64(a.v, b.v)); }
HASHKIT_INLINE V4 operator-(V4 a, V4 b) { return V4(_mm256_sub_epi64(a.v, b.v)); }
HASHKIT_INLINE V4 operator^(V4 a, V4 b) { return V4(_mm256_xor_si256(a.v, b.v)); }
HASHKIT_INLINE V4 operator&(V4 a, V4 b) { return V4(_mm256_and_si256(a.v, b.v)); }
HASHKIT_INLINE V4 operator|(V4 a, V4 b) { return V4(_mm256_or_si256(a.v, b.v)); }
HASHKIT_INLINE V4& operator+=(V4& a, V4 b) { return a = a + b; }
HASHKIT_INLINE V4& operator^=(V4& a, V4 b) { return a = a ^ b; }
HASHKIT_INLINE V4 AndNot(V4 a, V4 b) { return V4(_mm256_andnot_si256(a.v, b.v)); }
HASHKIT_INLINE V4 Shl(V4 x, int n) { return V4(_mm256_slli_epi64(x.v, n)); }
HASHKIT_INLINE V4 Shr(V4 x, int n) { return V4(_mm256_srli_epi64(x.v, n)); }
// The immediate rotates want a constant at the call, which clang checks before inlining; it
// turns a rotate by a vector of one constant into the immediate form itself.
#if defined(__AVX512VL__) && defined(__clang__)
HASHKIT_INLINE V4 Rotl(V4 x, int n) { return V4(_mm256_rolv_epi64(x.v, _mm256_set1_epi64x(n))); }
#elif defined(__AVX512VL__)
HASHKIT_INLINE V4 Rotl(V4 x, int n) { return V4(_mm256_rol_epi64(x.v, n)); }
#endif
#if defined(__AVX512VL__)
HASHKIT_INLINE V4 Xor3(V4 a, V4 b, V4 c) { return V4(_mm256_ternarylogic_epi64(a.v, b.v, c.v, 0x96)); }
HASHKIT_INLINE V4 XorAndNot(V4 a, V4 b, V4 c) { return V4(_mm256_ternarylogic_epi64(a.v, b.v, c.v, 0xd2)); }
#else
HASHKIT_INLINE V4 Rotl(V4 x, int n)
{
    if (n == 32) return V4(_mm256_shuffle_epi32(x.v, 0xb1));
    if (n % 8 == 0) return V4(_mm256_shuffle_epi8(x.v, LoadMask(kByteMasks.rot[n / 8])));
    // By one: the left shift is an add, which any of the four vector pipes takes.
    if (n == 1) return V4(_mm256_or_si256(_mm256_add_epi64(x.v, x.v), _mm256_srli_epi64(x.v, 63)));
    return V4(_mm256_or_si256(_mm256_slli_epi64(x.v, n), _mm256_srli_epi64(x.v, 64 - n)));
}
HASHKIT_INLINE V4 Xor3(V4 a, V4 b, V4 c) { return a ^ b ^ c; }
HASHKIT_INLINE V4 XorAndNot(V4 a, V4 b, V4 c) { return a ^ AndNot(b, c); }
#endif

// Whether W is four lanes built for AVX2 alone (no rotate instruction, no three-input logic):
// some cores take an order of their own there, which the AVX-512 builds keep out of.
#if defined(__AVX512VL__)
template <typename W>
constexpr bool kAvx2Lanes = false;
#else
template <typename W>
constexpr bool kAvx2Lanes = std::is_same_v<W, V4>;
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__)
// Eight 64-bit lanes: one rotate instruction, and three-input logic.
struct V8 {
    __m512i v;
    V8() = default;
    explicit V8(__m512i x) : v(x) {}
    V8(uint64_t c) : v(_mm512_set1_epi64(static_cast<long long>(c))) {}
};
HASHKIT_INLINE V8 operator+(V8 a, V8 b) { return V8(_mm512_add_epi64(a.v, b.v)); }
HASHKIT_INLINE V8 operator-(V8 a, V8 b) { return V8(_mm512_sub_epi64(a.v, b.v)); }
HASHKIT_INLINE V8 operator^(V8 a, V8 b) { return V8(_mm512_xor_si512(a.v, b.v)); }
HASHKIT_INLINE V8 operator&(V8 a, V8 b) { return V8(_mm512_and_si512(a.v, b.v)); }
HASHKIT_INLINE V8 operator|(V8 a, V8 b) { return V8(_mm512_or_si512(a.v, b.v)); }
HASHKIT_INLINE V8& operator+=(V8& a, V8 b) { return a = a + b; }
HASHKIT_INLINE V8& operator^=(V8& a, V8 b) { return a = a ^ b; }
HASHKIT_INLINE V8 AndNot(V8 a, V8 b) { return V8(_mm512_andnot_si512(a.v, b.v)); }
HASHKIT_INLINE V8 Shl(V8 x, int n) { return V8(_mm512_slli_epi64(x.v, static_cast<unsigned>(n))); }
HASHKIT_INLINE V8 Shr(V8 x, int n) { return V8(_mm512_srli_epi64(x.v, static_cast<unsigned>(n))); }
#if defined(__clang__)
HASHKIT_INLINE V8 Rotl(V8 x, int n) { return V8(_mm512_rolv_epi64(x.v, _mm512_set1_epi64(n))); }
#else
HASHKIT_INLINE V8 Rotl(V8 x, int n) { return V8(_mm512_rol_epi64(x.v, n)); }
#endif
HASHKIT_INLINE V8 Xor3(V8 a, V8 b, V8 c) { return V8(_mm512_ternarylogic_epi64(a.v, b.v, c.v, 0x96)); }
HASHKIT_INLINE V8 XorAndNot(V8 a, V8 b, V8 c) { return V8(_mm512_ternarylogic_epi64(a.v, b.v, c.v, 0xd2)); }
#endif

template <typename W>
HASHKIT_INLINE W Rotr(W x, int n) { return Rotl(x, 64 - n); }

// ---- Loading and storing words: one message, or several transposed into lanes ----

// Words of 64-byte blocks in the byte order of the function.
struct One {
    using W = uint64_t;
    static constexpr int kLanes = 1;
    const unsigned char* in;
    unsigned char* out;
    HASHKIT_INLINE void LoadLE(W w[8]) const
    {
        for (int i = 0; i < 8; i++) w[i] = ReadLE(in + 8 * i);
    }
    HASHKIT_INLINE void LoadBE(W w[8]) const
    {
        for (int i = 0; i < 8; i++) w[i] = ReadBE(in + 8 * i);
    }
    HASHKIT_INLINE void StoreLE(const W w[8]) const
    {
        for (int i = 0; i < 8; i++) WriteLE(out + 8 * i, w[i]);
    }
    HASHKIT_INLINE void StoreBE(const W w[8]) const
    {
        for (int i = 0; i < 8; i++) WriteBE(out + 8 * i, w[i]);
    }
};

// 4 x 4 words: word j of row i to word i of row j.
HASHKIT_INLINE void Transpose4(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3)
{
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    r0 = _mm256_permute2x128_si256(t0, t2, 0x20);
    r1 = _mm256_permute2x128_si256(t1, t3, 0x20);
    r2 = _mm256_permute2x128_si256(t0, t2, 0x31);
    r3 = _mm256_permute2x128_si256(t1, t3, 0x31);
}

struct Four {
    using W = V4;
    static constexpr int kLanes = 4;
    const unsigned char* in[4];
    unsigned char* out[4];
    template <bool Swap>
    HASHKIT_INLINE void Load(W w[8]) const
    {
        for (int half = 0; half < 2; half++) {
            __m256i r[4];
            for (int l = 0; l < 4; l++) {
                r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[l] + 32 * half));
                if (Swap) r[l] = _mm256_shuffle_epi8(r[l], LoadMask(kByteMasks.bswap));
            }
            Transpose4(r[0], r[1], r[2], r[3]);
            for (int k = 0; k < 4; k++) w[4 * half + k] = V4(r[k]);
        }
    }
    template <bool Swap>
    HASHKIT_INLINE void Store(const W w[8]) const
    {
        for (int half = 0; half < 2; half++) {
            __m256i r[4];
            for (int k = 0; k < 4; k++) r[k] = w[4 * half + k].v;
            Transpose4(r[0], r[1], r[2], r[3]);
            for (int l = 0; l < 4; l++) {
                if (Swap) r[l] = _mm256_shuffle_epi8(r[l], LoadMask(kByteMasks.bswap));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[l] + 32 * half), r[l]);
            }
        }
    }
    HASHKIT_INLINE void LoadLE(W w[8]) const { Load<false>(w); }
    HASHKIT_INLINE void LoadBE(W w[8]) const { Load<true>(w); }
    HASHKIT_INLINE void StoreLE(const W w[8]) const { Store<false>(w); }
    HASHKIT_INLINE void StoreBE(const W w[8]) const { Store<true>(w); }
};

#if defined(__AVX512F__) && defined(__AVX512BW__)
// 8 x 8 words: word j of r[i] to word i of r[j]. Pairs of words, then 128-bit units twice.
HASHKIT_INLINE void Transpose8(__m512i r[8])
{
    __m512i t[8], u[8];
    for (int k = 0; k < 4; k++) {
        t[2 * k] = _mm512_unpacklo_epi64(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm512_unpackhi_epi64(r[2 * k], r[2 * k + 1]);
    }
    // u[4h + 0, 1]: words 0 and 4, 2 and 6 of rows 4h..4h+3; u[4h + 2, 3]: words 1 and 5, 3 and 7.
    for (int h = 0; h < 2; h++) {
        u[4 * h + 0] = _mm512_shuffle_i64x2(t[4 * h], t[4 * h + 2], 0x88);
        u[4 * h + 1] = _mm512_shuffle_i64x2(t[4 * h], t[4 * h + 2], 0xdd);
        u[4 * h + 2] = _mm512_shuffle_i64x2(t[4 * h + 1], t[4 * h + 3], 0x88);
        u[4 * h + 3] = _mm512_shuffle_i64x2(t[4 * h + 1], t[4 * h + 3], 0xdd);
    }
    r[0] = _mm512_shuffle_i64x2(u[0], u[4], 0x88);
    r[4] = _mm512_shuffle_i64x2(u[0], u[4], 0xdd);
    r[2] = _mm512_shuffle_i64x2(u[1], u[5], 0x88);
    r[6] = _mm512_shuffle_i64x2(u[1], u[5], 0xdd);
    r[1] = _mm512_shuffle_i64x2(u[2], u[6], 0x88);
    r[5] = _mm512_shuffle_i64x2(u[2], u[6], 0xdd);
    r[3] = _mm512_shuffle_i64x2(u[3], u[7], 0x88);
    r[7] = _mm512_shuffle_i64x2(u[3], u[7], 0xdd);
}

struct Eight {
    using W = V8;
    static constexpr int kLanes = 8;
    const unsigned char* in[8];
    unsigned char* out[8];
    template <bool Swap>
    HASHKIT_INLINE void Load(W w[8]) const
    {
        const __m512i bswap = _mm512_load_si512(kByteMasks.bswap);
        __m512i r[8];
        for (int l = 0; l < 8; l++) {
            r[l] = _mm512_loadu_si512(in[l]);
            if (Swap) r[l] = _mm512_shuffle_epi8(r[l], bswap);
        }
        Transpose8(r);
        for (int k = 0; k < 8; k++) w[k] = V8(r[k]);
    }
    template <bool Swap>
    HASHKIT_INLINE void Store(const W w[8]) const
    {
        const __m512i bswap = _mm512_load_si512(kByteMasks.bswap);
        __m512i r[8];
        for (int k = 0; k < 8; k++) r[k] = w[k].v;
        Transpose8(r);
        for (int l = 0; l < 8; l++) {
            if (Swap) r[l] = _mm512_shuffle_epi8(r[l], bswap);
            _mm512_storeu_si512(out[l], r[l]);
        }
    }
    HASHKIT_INLINE void LoadLE(W w[8]) const { Load<false>(w); }
    HASHKIT_INLINE void LoadBE(W w[8]) const { Load<true>(w); }
    HASHKIT_INLINE void StoreLE(const W w[8]) const { Store<false>(w); }
    HASHKIT_INLINE void StoreBE(const W w[8]) const { Store<true>(w); }
};
#endif

// ---- BLAKE-512 ----

// The compression; the padding words of a one-shot form fold into the message terms.
template <typename W>
HASHKIT_INLINE void BlakeBlockBody(W h[8], const W m[16], uint64_t bits)
{
    W v[16];
    for (int i = 0; i < 8; i++) v[i] = h[i];
    for (int i = 0; i < 4; i++) v[8 + i] = W(kBlakePi[i]);
    v[12] = W(bits ^ kBlakePi[4]);
    v[13] = W(bits ^ kBlakePi[5]);
    v[14] = W(kBlakePi[6]);
    v[15] = W(kBlakePi[7]);
#define BLAKE_G(a, b, c, d, x, y)                          \
    do {                                                   \
        v[a] += v[b] + (m[s[x]] ^ W(kBlakePi[s[y]]));      \
        v[d] = Rotr(v[d] ^ v[a], 32);                      \
        v[c] += v[d];                                      \
        v[b] = Rotr(v[b] ^ v[c], 25);                      \
        v[a] += v[b] + (m[s[y]] ^ W(kBlakePi[s[x]]));      \
        v[d] = Rotr(v[d] ^ v[a], 16);                      \
        v[c] += v[d];                                      \
        v[b] = Rotr(v[b] ^ v[c], 11);                      \
    } while (0)
#pragma GCC unroll 16
    for (int r = 0; r < 16; r++) {
        const unsigned char* s = kBlakeSigma[r % 10];
        BLAKE_G(0, 4, 8, 12, 0, 1);
        BLAKE_G(1, 5, 9, 13, 2, 3);
        BLAKE_G(2, 6, 10, 14, 4, 5);
        BLAKE_G(3, 7, 11, 15, 6, 7);
        BLAKE_G(0, 5, 10, 15, 8, 9);
        BLAKE_G(1, 6, 11, 12, 10, 11);
        BLAKE_G(2, 7, 8, 13, 12, 13);
        BLAKE_G(3, 4, 9, 14, 14, 15);
    }
#undef BLAKE_G
    for (int i = 0; i < 8; i++) h[i] ^= v[i] ^ v[i + 8];
}

template <typename W>
HASHKIT_CORE void BlakeBlock(W h[8], const W m[16], uint64_t bits) { BlakeBlockBody(h, m, bits); }

constexpr uint64_t kBlakeIv[8] = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL,
                                  0xA54FF53A5F1D36F1ULL, 0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL,
                                  0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};

// A message of 64 or 80 bytes (Hash9's digests and block headers) in one block, on the integer
// units, which it keeps busy. Every message term of round r is m[s[x]] ^ pi[s[y]]; the padding
// words' terms are constants, read from a table in memory so that they reach the additions as
// memory operands rather than as 64-bit immediates that take an integer unit of their own to
// load. The message words' terms are formed up front on the vector units, which are idle here,
// into a table by word and round: each word is broadcast and xored with the constants it
// meets, and the rounds read their terms as memory operands too. Rounds 10-15 repeat the
// permutations, and so the terms, of rounds 0-5.
struct BlakeFixedTerms {
    uint64_t c[10][16];                // round, term: pi[s[y]] ^ (the padding word s[x], 0 for a message word)
    alignas(32) uint64_t byWord[10][12];  // message word w, round: the pi[s[y]] its term takes
    constexpr explicit BlakeFixedTerms(int bytes) : c(), byWord()
    {
        uint64_t pad[16] = {};
        pad[bytes / 8] = 0x8000000000000000ULL;
        pad[13] |= 1;
        pad[15] = 8 * static_cast<uint64_t>(bytes);
        for (int r = 0; r < 10; r++)
            for (int x = 0; x < 16; x++) {
                const unsigned char* s = kBlakeSigma[r];
                c[r][x] = kBlakePi[s[x ^ 1]] ^ pad[s[x]];
                if (s[x] < bytes / 8) byWord[s[x]][r] = kBlakePi[s[x ^ 1]];
            }
    }
};
inline constexpr BlakeFixedTerms kBlakeTerms64{64};
inline constexpr BlakeFixedTerms kBlakeTerms80{80};

// Word j of the four 64-bit words of x in every lane.
HASHKIT_INLINE __m256i BroadcastWord(__m256i x, int j)
{
    switch (j) {
    case 0: return _mm256_permute4x64_epi64(x, 0x00);
    case 1: return _mm256_permute4x64_epi64(x, 0x55);
    case 2: return _mm256_permute4x64_epi64(x, 0xaa);
    default: return _mm256_permute4x64_epi64(x, 0xff);
    }
}

// The sixteen rounds of a one-message compression over v[16]; the caller defines BLAKE_TERM(x),
// the term of word x of round r, whose permutation row is s.
#define BLAKE_G1(a, b, cc, d, x, y)                   \
    do {                                              \
        v[a] += v[b] + BLAKE_TERM(x);                 \
        v[d] = Rotr(v[d] ^ v[a], 32);                 \
        v[cc] += v[d];                                \
        v[b] = Rotr(v[b] ^ v[cc], 25);                \
        v[a] += v[b] + BLAKE_TERM(y);                 \
        v[d] = Rotr(v[d] ^ v[a], 16);                 \
        v[cc] += v[d];                                \
        v[b] = Rotr(v[b] ^ v[cc], 11);                \
    } while (0)
#define BLAKE_SIXTEEN_ROUNDS()                        \
    _Pragma("GCC unroll 16") for (int r = 0; r < 16; r++) \
    {                                                 \
        const unsigned char* s = kBlakeSigma[r % 10]; \
        BLAKE_G1(0, 4, 8, 12, 0, 1);                  \
        BLAKE_G1(1, 5, 9, 13, 2, 3);                  \
        BLAKE_G1(2, 6, 10, 14, 4, 5);                 \
        BLAKE_G1(3, 7, 11, 15, 6, 7);                 \
        BLAKE_G1(0, 5, 10, 15, 8, 9);                 \
        BLAKE_G1(1, 6, 11, 12, 10, 11);               \
        BLAKE_G1(2, 7, 8, 13, 12, 13);                \
        BLAKE_G1(3, 4, 9, 14, 14, 15);                \
    }

// The compression of a message of kWords 64-bit words (8 or 10) and its padding, from the IV.
template <int kWords, const BlakeFixedTerms& K>
HASHKIT_INLINE void BlakeCompressFixed(const unsigned char* in, unsigned char* out)
{
    static_assert(kWords == 8 || kWords == 10, "64 or 80 bytes");
    alignas(32) uint64_t t[kWords][12];
    {
        const __m256i bswap = LoadMask(kByteMasks.bswap);
        __m256i q[3];
        q[0] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bswap);
        q[1] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), bswap);
        if constexpr (kWords > 8)
            q[2] = _mm256_shuffle_epi8(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 64))), bswap);
        else
            q[2] = _mm256_setzero_si256();
#pragma GCC unroll 10
        for (int w = 0; w < kWords; w++) {
            const __m256i mw = BroadcastWord(q[w / 4], w % 4);
            for (int k = 0; k < 3; k++)
                _mm256_store_si256(reinterpret_cast<__m256i*>(&t[w][4 * k]),
                                   _mm256_xor_si256(mw, _mm256_load_si256(reinterpret_cast<const __m256i*>(&K.byWord[w][4 * k]))));
        }
    }
    // The first round takes its message terms on the integer units: the table's stores are not
    // yet done when it starts (measured: one round so is faster than none or two).
    constexpr int kEarlyRounds = 1;
    uint64_t m[kWords];
    for (int w = 0; w < kWords; w++) m[w] = ReadBE(in + 8 * w);
    const uint64_t(*c)[16] = K.c;
    const uint64_t* pi = kBlakePi;
    const uint64_t* iv = kBlakeIv;
    // The compiler is not to fold the tables into immediates, nor the terms back into xors.
    __asm__("" : "+r"(c), "+r"(pi), "+r"(iv), "+m"(t));
    uint64_t v[16], h[8];
    for (int i = 0; i < 8; i++) v[i] = h[i] = iv[i];
    for (int i = 0; i < 4; i++) v[8 + i] = pi[i];
    v[12] = 64 * kWords ^ pi[4];
    v[13] = 64 * kWords ^ pi[5];
    v[14] = pi[6];
    v[15] = pi[7];
#define BLAKE_TERM(x) (s[x] >= kWords ? c[r % 10][x] : r < kEarlyRounds ? m[s[x]] ^ c[r % 10][x] : t[s[x]][r % 10])
    BLAKE_SIXTEEN_ROUNDS();
#undef BLAKE_TERM
    for (int i = 0; i < 8; i++) WriteBE(out + 8 * i, h[i] ^ v[i] ^ v[i + 8]);
}

// The compression of one block of any message on one message: m, the 16 message words,
// whose terms are m[s[x]] ^ pi[s[y]] with pi read from memory for the same reason.
HASHKIT_INLINE void BlakeCompressOne(uint64_t h[8], const uint64_t* m, uint64_t bits)
{
    const uint64_t* pi = kBlakePi;
    // The compiler is not to fold the table into immediates.
    __asm__("" : "+r"(pi));
    uint64_t v[16];
    for (int i = 0; i < 8; i++) v[i] = h[i];
    for (int i = 0; i < 4; i++) v[8 + i] = pi[i];
    v[12] = bits ^ pi[4];
    v[13] = bits ^ pi[5];
    v[14] = pi[6];
    v[15] = pi[7];
#define BLAKE_TERM(x) (m[s[x]] ^ pi[s[(x) ^ 1]])
    BLAKE_SIXTEEN_ROUNDS();
#undef BLAKE_TERM
    for (int i = 0; i < 8; i++) h[i] ^= v[i] ^ v[i + 8];
}

#if !defined(__AVX512F__)
// Four messages of 64 or 80 bytes in the lanes of 256-bit registers. The round terms'
// constants (pi, and the padding words folded into it) are read from a table of broadcast
// words as memory operands: as immediates each took an integer move, a move to a vector
// register and a broadcast on the two shuffle pipes that the rotations need.
struct BlakeFixedTermsX4 {
    alignas(32) uint64_t c[10][16][4];  // BlakeFixedTerms::c in every lane
    alignas(32) uint64_t iv[8][4];
    alignas(32) uint64_t pi[8][4];
    constexpr explicit BlakeFixedTermsX4(const BlakeFixedTerms& k) : c(), iv(), pi()
    {
        for (int l = 0; l < 4; l++) {
            for (int r = 0; r < 10; r++)
                for (int x = 0; x < 16; x++) c[r][x][l] = k.c[r][x];
            for (int i = 0; i < 8; i++) {
                iv[i][l] = kBlakeIv[i];
                pi[i][l] = kBlakePi[i];
            }
        }
    }
};
inline constexpr BlakeFixedTermsX4 kBlakeTerms64x4{kBlakeTerms64};
inline constexpr BlakeFixedTermsX4 kBlakeTerms80x4{kBlakeTerms80};

// h = the compression of m[0..kWords) and the padding from the IV, in four lanes.
template <int kWords, const BlakeFixedTermsX4& K>
HASHKIT_INLINE void BlakeCompressFixedX4(const V4 m[kWords], V4 h[8])
{
    const BlakeFixedTermsX4* k = &K;
    // The compiler is not to fold the table into immediates.
    __asm__("" : "+r"(k));
    auto at = [](const uint64_t* p) { return V4(_mm256_load_si256(reinterpret_cast<const __m256i*>(p))); };
    V4 v[16];
    for (int i = 0; i < 8; i++) v[i] = at(k->iv[i]);
    for (int i = 0; i < 4; i++) v[8 + i] = at(k->pi[i]);
    v[12] = at(k->pi[4]) ^ V4(64 * kWords);
    v[13] = at(k->pi[5]) ^ V4(64 * kWords);
    v[14] = at(k->pi[6]);
    v[15] = at(k->pi[7]);
#define BLAKE_TERM(x) (s[x] >= kWords ? at(k->c[r % 10][x]) : m[s[x]] ^ at(k->c[r % 10][x]))
    BLAKE_SIXTEEN_ROUNDS();
#undef BLAKE_TERM
    for (int i = 0; i < 8; i++) h[i] = at(k->iv[i]) ^ v[i] ^ v[i + 8];
}

HASHKIT_CORE void Blake512Of64x4(const Four& io)
{
    V4 m[8], h[8];
    io.LoadBE(m);
    BlakeCompressFixedX4<8, kBlakeTerms64x4>(m, h);
    io.StoreBE(h);
}

// Four 80-byte block headers, step 0 of Hash9: words 0-7 as a 64-byte load, 8 and 9 from a
// 16-byte load of each.
[[maybe_unused]] HASHKIT_CORE void Blake512Of80x4(const unsigned char* const in[4], unsigned char* const out[4])
{
    V4 m[10], h[8];
    Four io;
    for (int l = 0; l < 4; l++) {
        io.in[l] = in[l];
        io.out[l] = out[l];
    }
    io.LoadBE(m);
    auto tail = [&](int l) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + 64)); };
    // Lanes 0 and 2 in one register, 1 and 3 in the other: the unpacks pair them in lane order.
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(tail(0)), tail(2), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(tail(1)), tail(3), 1);
    const __m256i bswap = LoadMask(kByteMasks.bswap);
    m[8] = V4(_mm256_shuffle_epi8(_mm256_unpacklo_epi64(a, b), bswap));
    m[9] = V4(_mm256_shuffle_epi8(_mm256_unpackhi_epi64(a, b), bswap));
    BlakeCompressFixedX4<10, kBlakeTerms80x4>(m, h);
    io.StoreBE(h);
}
#endif

#undef BLAKE_SIXTEEN_ROUNDS
#undef BLAKE_G1


HASHKIT_CORE void Blake512Of64One(const unsigned char* in, unsigned char* out) { BlakeCompressFixed<8, kBlakeTerms64>(in, out); }

// An 80-byte block header, step 0 of Hash9.
[[maybe_unused]] HASHKIT_CORE void Blake512Of80One(const unsigned char* in, unsigned char* out)
{
    BlakeCompressFixed<10, kBlakeTerms80>(in, out);
}

template <typename Io>
HASHKIT_CORE void Blake512Of64(const Io& io)
{
    if constexpr (Io::kLanes == 1) {
        Blake512Of64One(io.in, io.out);
    } else {
        using W = typename Io::W;
        W m[16], h[8];
        io.LoadBE(m);
        m[8] = W(0x8000000000000000ULL);
        for (int i = 9; i < 16; i++) m[i] = W(0);
        m[13] = W(1);
        m[15] = W(512);
        for (int i = 0; i < 8; i++) h[i] = W(kBlakeIv[i]);
        if constexpr (kFoldCore<Io>) BlakeBlockBody(h, m, 512);
        else BlakeBlock(h, m, 512);
        io.StoreBE(h);
    }
}

// One message of n < 112 bytes: a single block with the padding.
[[maybe_unused]] HASHKIT_CORE void Blake512Short(const unsigned char* data, size_t n, unsigned char out[64])
{
    unsigned char b[128] = {};
    memcpy(b, data, n);
    b[n] = 0x80;
    b[111] |= 0x01;
    WriteBE(b + 120, 8 * static_cast<uint64_t>(n));
    uint64_t m[16], h[8];
    for (int i = 0; i < 16; i++) m[i] = ReadBE(b + 8 * i);
    const uint64_t* iv = kBlakeIv;
    __asm__("" : "+r"(iv));
    for (int i = 0; i < 8; i++) h[i] = iv[i];
    BlakeCompressOne(h, m, 8 * static_cast<uint64_t>(n));
    for (int i = 0; i < 8; i++) WriteBE(out + 8 * i, h[i]);
}

// Io::kLanes messages of n < 112 bytes each.
template <typename Io>
void Blake512ShortLanes(const unsigned char* const data[], size_t n, unsigned char* const out[])
{
    constexpr int kLanes = Io::kLanes;
    alignas(64) unsigned char b[kLanes][128] = {};
    Io lo, hi, io;
    for (int l = 0; l < kLanes; l++) {
        memcpy(b[l], data[l], n);
        b[l][n] = 0x80;
        b[l][111] |= 0x01;
        WriteBE(b[l] + 120, 8 * static_cast<uint64_t>(n));
        lo.in[l] = b[l];
        hi.in[l] = b[l] + 64;
        io.out[l] = out[l];
    }
    typename Io::W m[16], h[8];
    lo.LoadBE(m);
    hi.LoadBE(m + 8);
    for (int i = 0; i < 8; i++) h[i] = typename Io::W(kBlakeIv[i]);
    BlakeBlock(h, m, 8 * static_cast<uint64_t>(n));
    io.StoreBE(h);
}

// ---- BMW-512 ----

template <typename W>
HASHKIT_INLINE W BmwS(W x, int i)
{
    switch (i) {
    case 0: return Xor3(Shr(x, 1), Shl(x, 3), Rotl(x, 4)) ^ Rotl(x, 37);
    case 1: return Xor3(Shr(x, 1), Shl(x, 2), Rotl(x, 13)) ^ Rotl(x, 43);
    case 2: return Xor3(Shr(x, 2), Shl(x, 1), Rotl(x, 19)) ^ Rotl(x, 53);
    case 3: return Xor3(Shr(x, 2), Shl(x, 2), Rotl(x, 28)) ^ Rotl(x, 59);
    case 4: return Shr(x, 1) ^ x;
    default: return Shr(x, 2) ^ x;
    }
}

// The constant of expansion step j (16 <= j < 32). On AVX2 lanes it is read whole from a
// table, as a memory operand: as a broadcast each took a move from an integer register and a
// shuffle.
struct BmwStepConsts {
    alignas(32) uint64_t k[16][4];
    constexpr BmwStepConsts() : k()
    {
        for (int j = 16; j < 32; j++)
            for (int l = 0; l < 4; l++) k[j - 16][l] = static_cast<uint64_t>(j) * 0x0555555555555555ULL;
    }
};
inline constexpr BmwStepConsts kBmwStep{};

template <typename W>
HASHKIT_INLINE W BmwStepConst(const __m256i* table, int j)
{
    if constexpr (kAvx2Lanes<W>) return W(_mm256_load_si256(table + (j - 16)));
    else return W(static_cast<uint64_t>(j) * 0x0555555555555555ULL);
}

template <typename W>
HASHKIT_SCHED_PRESSURE HASHKIT_CORE void BmwCompress(W h[16], const W m[16])
{
    W t[16];
    for (int i = 0; i < 16; i++) t[i] = m[i] ^ h[i];
    W q[32];
    q[0] = t[5] - t[7] + t[10] + t[13] + t[14];
    q[1] = t[6] - t[8] + t[11] + t[14] - t[15];
    q[2] = t[0] + t[7] + t[9] - t[12] + t[15];
    q[3] = t[0] - t[1] + t[8] - t[10] + t[13];
    q[4] = t[1] + t[2] + t[9] - t[11] - t[14];
    q[5] = t[3] - t[2] + t[10] - t[12] + t[15];
    q[6] = t[4] - t[0] - t[3] - t[11] + t[13];
    q[7] = t[1] - t[4] - t[5] - t[12] - t[14];
    q[8] = t[2] - t[5] - t[6] + t[13] - t[15];
    q[9] = t[0] - t[3] + t[6] - t[7] + t[14];
    q[10] = t[8] - t[1] - t[4] - t[7] + t[15];
    q[11] = t[8] - t[0] - t[2] - t[5] + t[9];
    q[12] = t[1] + t[3] - t[6] - t[9] + t[10];
    q[13] = t[2] + t[4] + t[7] + t[10] + t[11];
    q[14] = t[3] - t[5] + t[8] - t[11] - t[12];
    q[15] = t[12] - t[4] - t[6] - t[9] + t[13];
#pragma GCC unroll 16
    for (int j = 0; j < 16; j++) q[j] = BmwS(q[j], j % 5) + h[(j + 1) & 15];
    // The message-dependent term of expansion step j.
    W add[16];
    const __m256i* stepConsts = reinterpret_cast<const __m256i*>(kBmwStep.k);
    // The compiler is not to fold the table back into broadcasts.
    if constexpr (kAvx2Lanes<W>) __asm__("" : "+r"(stepConsts));
#pragma GCC unroll 16
    for (int j = 16; j < 32; j++) {
        const int a = (j - 16) & 15, b = (j - 13) & 15, c = (j - 6) & 15;
        add[j - 16] = (Rotl(m[a], a + 1) + Rotl(m[b], b + 1) - Rotl(m[c], c + 1)
                       + BmwStepConst<W>(stepConsts, j)) ^ h[(j - 9) & 15];
    }
    if constexpr (kAvx2Lanes<W>) {
        // Both steps of the first expansion in one pass over q[0..15], each word read once.
        W s16 = add[0], s17 = add[1];
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++) {
            s16 += BmwS(q[k], (k + 1) % 4);
            if (k) s17 += BmwS(q[k], k % 4);
        }
        q[16] = s16;
        q[17] = s17 + BmwS(s16, 0);
    } else {
#pragma GCC unroll 2
    for (int j = 16; j < 18; j++) {
        q[j] = BmwS(q[j - 16], 1) + BmwS(q[j - 15], 2) + BmwS(q[j - 14], 3) + BmwS(q[j - 13], 0)
             + BmwS(q[j - 12], 1) + BmwS(q[j - 11], 2) + BmwS(q[j - 10], 3) + BmwS(q[j - 9], 0)
             + BmwS(q[j - 8], 1) + BmwS(q[j - 7], 2) + BmwS(q[j - 6], 3) + BmwS(q[j - 5], 0)
             + BmwS(q[j - 4], 1) + BmwS(q[j - 3], 2) + BmwS(q[j - 2], 3) + BmwS(q[j - 1], 0)
             + add[j - 16];
    }
    }
    // The second expansion: unrolled on four lanes, which gain from it; as a loop on one word
    // (the smaller code wins) and on eight lanes (measured there as it is).
#define BMW_EXPAND2(j)                                                                       \
    q[j] = q[j - 16] + Rotl(q[j - 15], 5) + q[j - 14] + Rotl(q[j - 13], 11)                 \
         + q[j - 12] + Rotl(q[j - 11], 27) + q[j - 10] + Rotl(q[j - 9], 32)                 \
         + q[j - 8] + Rotl(q[j - 7], 37) + q[j - 6] + Rotl(q[j - 5], 43)                    \
         + q[j - 4] + Rotl(q[j - 3], 53) + BmwS(q[j - 2], 4) + BmwS(q[j - 1], 5) + add[j - 16]
    if constexpr (kAvx2Lanes<W>) {
        // The words at even distance enter unrotated: a running sum for each parity of j
        // takes two operations a step instead of six. A rotate by r of a word that was already
        // rotated by r + 32 (in the first expansion's s0, s1, s3, or a step before) is a dword
        // shuffle of that, one operation instead of three; has() says where (it decides only
        // the speed: the compiler finds the earlier rotate by itself).
        const auto has = [](int k, int r) {
            switch (r) {
            case 37: return (k % 4 == 3 && k <= 15) || (k % 4 == 0 && k >= 1 && k <= 16) || k >= 11;
            case 43: return (k % 4 == 0 && k <= 15) || (k % 4 == 1 && k <= 16) || k >= 13;
            default: return (k % 4 == 2 && k <= 15) || (k % 4 == 3 && k <= 16);  // 59
            }
        };
        const auto rot = [&](int k, int r) { return has(k, r + 32) ? Rotl(Rotl(q[k], r + 32), 32) : Rotl(q[k], r); };
        W even[2];
#pragma GCC unroll 14
        for (int j = 18; j < 32; j++) {
            W& e = even[j & 1];
            if (j < 20) e = q[j - 16] + q[j - 14] + q[j - 12] + q[j - 10] + q[j - 8] + q[j - 6] + q[j - 4];
            else e = e - q[j - 18] + q[j - 4];
            q[j] = e + rot(j - 15, 5) + rot(j - 13, 11) + rot(j - 11, 27) + Rotl(q[j - 9], 32)
                 + Rotl(q[j - 7], 37) + Rotl(q[j - 5], 43) + Rotl(q[j - 3], 53) + add[j - 16]
                 + BmwS(q[j - 2], 4) + BmwS(q[j - 1], 5);
        }
    } else if constexpr (std::is_same_v<W, V4>) {
#pragma GCC unroll 14
        for (int j = 18; j < 32; j++) BMW_EXPAND2(j);
    } else {
#pragma GCC unroll 1
        for (int j = 18; j < 32; j++) BMW_EXPAND2(j);
    }
#undef BMW_EXPAND2
    const W xl = Xor3(Xor3(q[16], q[17], q[18]), Xor3(q[19], q[20], q[21]), q[22] ^ q[23]);
    const W xh = Xor3(Xor3(xl, q[24], q[25]), Xor3(q[26], q[27], q[28]), Xor3(q[29], q[30], q[31]));
    h[0] = Xor3(Shl(xh, 5), Shr(q[16], 5), m[0]) + Xor3(xl, q[24], q[0]);
    h[1] = Xor3(Shr(xh, 7), Shl(q[17], 8), m[1]) + Xor3(xl, q[25], q[1]);
    h[2] = Xor3(Shr(xh, 5), Shl(q[18], 5), m[2]) + Xor3(xl, q[26], q[2]);
    h[3] = Xor3(Shr(xh, 1), Shl(q[19], 5), m[3]) + Xor3(xl, q[27], q[3]);
    h[4] = Xor3(Shr(xh, 3), q[20], m[4]) + Xor3(xl, q[28], q[4]);
    h[5] = Xor3(Shl(xh, 6), Shr(q[21], 6), m[5]) + Xor3(xl, q[29], q[5]);
    h[6] = Xor3(Shr(xh, 4), Shl(q[22], 6), m[6]) + Xor3(xl, q[30], q[6]);
    h[7] = Xor3(Shr(xh, 11), Shl(q[23], 2), m[7]) + Xor3(xl, q[31], q[7]);
    h[8] = Rotl(h[4], 9) + Xor3(xh, q[24], m[8]) + Xor3(Shl(xl, 8), q[23], q[8]);
    h[9] = Rotl(h[5], 10) + Xor3(xh, q[25], m[9]) + Xor3(Shr(xl, 6), q[16], q[9]);
    h[10] = Rotl(h[6], 11) + Xor3(xh, q[26], m[10]) + Xor3(Shl(xl, 6), q[17], q[10]);
    h[11] = Rotl(h[7], 12) + Xor3(xh, q[27], m[11]) + Xor3(Shl(xl, 4), q[18], q[11]);
    h[12] = Rotl(h[0], 13) + Xor3(xh, q[28], m[12]) + Xor3(Shr(xl, 3), q[19], q[12]);
    h[13] = Rotl(h[1], 14) + Xor3(xh, q[29], m[13]) + Xor3(Shr(xl, 4), q[20], q[13]);
    h[14] = Rotl(h[2], 15) + Xor3(xh, q[30], m[14]) + Xor3(Shr(xl, 7), q[21], q[14]);
    h[15] = Rotl(h[3], 16) + Xor3(xh, q[31], m[15]) + Xor3(Shr(xl, 2), q[22], q[15]);
}

template <typename Io>
HASHKIT_CORE void Bmw512Of64(const Io& io)
{
    using W = typename Io::W;
    W m[16], h[16];
    io.LoadLE(m);
    m[8] = W(0x80);
    for (int i = 9; i < 15; i++) m[i] = W(0);
    m[15] = W(512);
    for (int i = 0; i < 16; i++) h[i] = W(0x8081828384858687ULL + 0x0808080808080808ULL * i);
    // Final compression: the chaining value as message under a constant chaining value.
    W fin[16];
    for (int i = 0; i < 16; i++) fin[i] = W(0xAAAAAAAAAAAAAAA0ULL + i);
    // BMW gains nothing from folding the constants: two inline copies of the core spill
    // registers on four lanes, and on one the larger code costs more than it saves where Hash9
    // runs the nine steps one after the other.
    BmwCompress(h, m);
    BmwCompress(fin, h);
    io.StoreLE(fin + 8);
}

// ---- Keccak-512 ----

// The 24 rounds on the state in 25 named words. kOut512: only the first eight words are
// wanted (a 64-byte digest), so the last round computes only them, and the first round
// starts from a state whose constant words the compiler folds in.
template <typename W, bool kOut512 = false>
HASHKIT_INLINE void KeccakFBody(W a[25])
{
    W a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7], a8 = a[8];
    W a9 = a[9], a10 = a[10], a11 = a[11], a12 = a[12], a13 = a[13], a14 = a[14], a15 = a[15], a16 = a[16];
    W a17 = a[17], a18 = a[18], a19 = a[19], a20 = a[20], a21 = a[21], a22 = a[22], a23 = a[23], a24 = a[24];
#define KECCAK_ROUND(rc_)                                \
    do {                                                 \
        const W c0 = Xor3(Xor3(a0, a5, a10), a15, a20);  \
        const W c1 = Xor3(Xor3(a1, a6, a11), a16, a21);  \
        const W c2 = Xor3(Xor3(a2, a7, a12), a17, a22);  \
        const W c3 = Xor3(Xor3(a3, a8, a13), a18, a23);  \
        const W c4 = Xor3(Xor3(a4, a9, a14), a19, a24);  \
        const W d0 = c4 ^ Rotl(c1, 1);                   \
        const W d1 = c0 ^ Rotl(c2, 1);                   \
        const W d2 = c1 ^ Rotl(c3, 1);                   \
        const W d3 = c2 ^ Rotl(c4, 1);                   \
        const W d4 = c3 ^ Rotl(c0, 1);                   \
        const W b0 = a0 ^ d0;                            \
        const W b16 = Rotl(a5 ^ d0, kKeccak.rot[5]);     \
        const W b7 = Rotl(a10 ^ d0, kKeccak.rot[10]);    \
        const W b23 = Rotl(a15 ^ d0, kKeccak.rot[15]);   \
        const W b14 = Rotl(a20 ^ d0, kKeccak.rot[20]);   \
        const W b10 = Rotl(a1 ^ d1, kKeccak.rot[1]);     \
        const W b1 = Rotl(a6 ^ d1, kKeccak.rot[6]);      \
        const W b17 = Rotl(a11 ^ d1, kKeccak.rot[11]);   \
        const W b8 = Rotl(a16 ^ d1, kKeccak.rot[16]);    \
        const W b24 = Rotl(a21 ^ d1, kKeccak.rot[21]);   \
        const W b20 = Rotl(a2 ^ d2, kKeccak.rot[2]);     \
        const W b11 = Rotl(a7 ^ d2, kKeccak.rot[7]);     \
        const W b2 = Rotl(a12 ^ d2, kKeccak.rot[12]);    \
        const W b18 = Rotl(a17 ^ d2, kKeccak.rot[17]);   \
        const W b9 = Rotl(a22 ^ d2, kKeccak.rot[22]);    \
        const W b5 = Rotl(a3 ^ d3, kKeccak.rot[3]);      \
        const W b21 = Rotl(a8 ^ d3, kKeccak.rot[8]);     \
        const W b12 = Rotl(a13 ^ d3, kKeccak.rot[13]);   \
        const W b3 = Rotl(a18 ^ d3, kKeccak.rot[18]);    \
        const W b19 = Rotl(a23 ^ d3, kKeccak.rot[23]);   \
        const W b15 = Rotl(a4 ^ d4, kKeccak.rot[4]);     \
        const W b6 = Rotl(a9 ^ d4, kKeccak.rot[9]);      \
        const W b22 = Rotl(a14 ^ d4, kKeccak.rot[14]);   \
        const W b13 = Rotl(a19 ^ d4, kKeccak.rot[19]);   \
        const W b4 = Rotl(a24 ^ d4, kKeccak.rot[24]);    \
        a0 = XorAndNot(b0, b1, b2) ^ W(rc_);             \
        a1 = XorAndNot(b1, b2, b3);                      \
        a2 = XorAndNot(b2, b3, b4);                      \
        a3 = XorAndNot(b3, b4, b0);                      \
        a4 = XorAndNot(b4, b0, b1);                      \
        a5 = XorAndNot(b5, b6, b7);                      \
        a6 = XorAndNot(b6, b7, b8);                      \
        a7 = XorAndNot(b7, b8, b9);                      \
        a8 = XorAndNot(b8, b9, b5);                      \
        a9 = XorAndNot(b9, b5, b6);                      \
        a10 = XorAndNot(b10, b11, b12);                  \
        a11 = XorAndNot(b11, b12, b13);                  \
        a12 = XorAndNot(b12, b13, b14);                  \
        a13 = XorAndNot(b13, b14, b10);                  \
        a14 = XorAndNot(b14, b10, b11);                  \
        a15 = XorAndNot(b15, b16, b17);                  \
        a16 = XorAndNot(b16, b17, b18);                  \
        a17 = XorAndNot(b17, b18, b19);                  \
        a18 = XorAndNot(b18, b19, b15);                  \
        a19 = XorAndNot(b19, b15, b16);                  \
        a20 = XorAndNot(b20, b21, b22);                  \
        a21 = XorAndNot(b21, b22, b23);                  \
        a22 = XorAndNot(b22, b23, b24);                  \
        a23 = XorAndNot(b23, b24, b20);                  \
        a24 = XorAndNot(b24, b20, b21);                  \
    } while (0)
    if constexpr (kOut512) {
        KECCAK_ROUND(kKeccak.rc[0]);
        for (int round = 1; round < 23; round++) KECCAK_ROUND(kKeccak.rc[round]);
        const W c0 = Xor3(Xor3(a0, a5, a10), a15, a20);
        const W c1 = Xor3(Xor3(a1, a6, a11), a16, a21);
        const W c2 = Xor3(Xor3(a2, a7, a12), a17, a22);
        const W c3 = Xor3(Xor3(a3, a8, a13), a18, a23);
        const W c4 = Xor3(Xor3(a4, a9, a14), a19, a24);
        const W d0 = c4 ^ Rotl(c1, 1);
        const W d1 = c0 ^ Rotl(c2, 1);
        const W d2 = c1 ^ Rotl(c3, 1);
        const W d3 = c2 ^ Rotl(c4, 1);
        const W d4 = c3 ^ Rotl(c0, 1);
        const W b0 = a0 ^ d0;
        const W b1 = Rotl(a6 ^ d1, kKeccak.rot[6]);
        const W b2 = Rotl(a12 ^ d2, kKeccak.rot[12]);
        const W b3 = Rotl(a18 ^ d3, kKeccak.rot[18]);
        const W b4 = Rotl(a24 ^ d4, kKeccak.rot[24]);
        const W b5 = Rotl(a3 ^ d3, kKeccak.rot[3]);
        const W b6 = Rotl(a9 ^ d4, kKeccak.rot[9]);
        const W b7 = Rotl(a10 ^ d0, kKeccak.rot[10]);
        const W b8 = Rotl(a16 ^ d1, kKeccak.rot[16]);
        const W b9 = Rotl(a22 ^ d2, kKeccak.rot[22]);
        a[0] = XorAndNot(b0, b1, b2) ^ W(kKeccak.rc[23]);
        a[1] = XorAndNot(b1, b2, b3);
        a[2] = XorAndNot(b2, b3, b4);
        a[3] = XorAndNot(b3, b4, b0);
        a[4] = XorAndNot(b4, b0, b1);
        a[5] = XorAndNot(b5, b6, b7);
        a[6] = XorAndNot(b6, b7, b8);
        a[7] = XorAndNot(b7, b8, b9);
    } else {
        for (int round = 0; round < 24; round++) KECCAK_ROUND(kKeccak.rc[round]);
        a[0] = a0; a[1] = a1; a[2] = a2; a[3] = a3; a[4] = a4; a[5] = a5; a[6] = a6; a[7] = a7; a[8] = a8;
        a[9] = a9; a[10] = a10; a[11] = a11; a[12] = a12; a[13] = a13; a[14] = a14; a[15] = a15; a[16] = a16;
        a[17] = a17; a[18] = a18; a[19] = a19; a[20] = a20; a[21] = a21; a[22] = a22; a[23] = a23; a[24] = a24;
    }
#undef KECCAK_ROUND
}

template <typename W>
HASHKIT_CORE void KeccakF(W a[25]) { KeccakFBody(a); }

template <typename Io>
HASHKIT_CORE void Keccak512Of64(const Io& io)
{
    using W = typename Io::W;
    // The 64 bytes and the padding (0x01 after them, 0x80 in the last byte of the rate) fill
    // the first nine lanes of the zero state.
    W a[25];
    io.LoadLE(a);
    a[8] = W(0x8000000000000001ULL);
    for (int i = 9; i < 25; i++) a[i] = W(0);
    if constexpr (kFoldCore<Io>) KeccakFBody<W, true>(a);
    else KeccakF(a);
    io.StoreLE(a);
}

#if !defined(__AVX512VL__)
// One round on four AVX2 lanes from src to dst, output row by row: each row's five words are
// stored as they are formed and folded into the next round's column sums c, so that of the
// state only c and the row at hand stay in registers. The 25 words do not fit the 16 registers;
// this way every word is stored once and read once as an operand of its theta xor, instead of
// the spills and reloads the register allocator picks for the whole state. Only the rows below
// kRows are formed, and of the last of them its first kLastRowWords words (a 64-byte digest
// wants eight words of the last round).
template <int kRows = 5, int kLastRowWords = 5>
HASHKIT_INLINE void KeccakRoundRows(const V4* src, V4* dst, V4 c[5], uint64_t rc)
{
    V4 d[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; x++) d[x] = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
    for (int y = 0; y < kRows; y++) {
        // Row y's words after rho and pi: word x comes from lane (x + 3y) % 5 + 5x.
        V4 b[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++) {
            const int i = (x + 3 * y) % 5 + 5 * x;
            const V4 t = src[i] ^ d[i % 5];
            b[x] = i ? Rotl(t, kKeccak.rot[i]) : t;
        }
        const int words = y == kRows - 1 ? kLastRowWords : 5;
#pragma GCC unroll 5
        for (int x = 0; x < words; x++) {
            V4 o = XorAndNot(b[x], b[(x + 1) % 5], b[(x + 2) % 5]);
            if (y == 0 && x == 0) o ^= V4(rc);
            dst[5 * y + x] = o;
            c[x] = y ? c[x] ^ o : o;
        }
    }
}

// The 24 rounds on four AVX2 lanes, of whose result only the first eight words are wanted
// (a 64-byte digest). The first round reads the caller's state, whose constant words fold in;
// the rest alternate between two buffers that stay in memory.
HASHKIT_INLINE void KeccakF512Avx2(V4 a[25])
{
    alignas(32) V4 s[2][25];
    V4 c[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; x++) c[x] = Xor3(Xor3(a[x], a[x + 5], a[x + 10]), a[x + 15], a[x + 20]);
    KeccakRoundRows(a, s[0], c, kKeccak.rc[0]);
#pragma GCC unroll 1
    for (int round = 1; round < 23; round += 2) {
        // The buffers are to stay in memory: without this the compiler holds them as 50 values.
        __asm__("" : "+m"(s));
        KeccakRoundRows(s[0], s[1], c, kKeccak.rc[round]);
        __asm__("" : "+m"(s));
        KeccakRoundRows(s[1], s[0], c, kKeccak.rc[round + 1]);
    }
    __asm__("" : "+m"(s));
    KeccakRoundRows<2, 3>(s[0], a, c, kKeccak.rc[23]);
}

// Four lanes on AVX2 take the rounds row by row, scheduled with the register pressure weighed
// (the one-message form is measured faster as it is).
template <>
HASHKIT_SCHED_PRESSURE HASHKIT_CORE void Keccak512Of64<Four>(const Four& io)
{
    V4 a[25];
    io.LoadLE(a);
    a[8] = V4(0x8000000000000001ULL);
    for (int i = 9; i < 25; i++) a[i] = V4(0);
    KeccakF512Avx2(a);
    io.StoreLE(a);
}
#endif

// ---- Skein-512 ----

// One MIX, and four rounds of them with the rotation rows r0-r3, on the words v.
#define SKEIN_MIX(a, b, r)              \
    do {                                \
        v[a] += v[b];                   \
        v[b] = Rotl(v[b], r) ^ v[a];    \
    } while (0)
#define SKEIN_4ROUNDS(r0, r1, r2, r3)                                                                              \
    do {                                                                                                           \
        SKEIN_MIX(0, 1, kSkeinRot[r0][0]); SKEIN_MIX(2, 3, kSkeinRot[r0][1]);                                      \
        SKEIN_MIX(4, 5, kSkeinRot[r0][2]); SKEIN_MIX(6, 7, kSkeinRot[r0][3]);                                      \
        SKEIN_MIX(2, 1, kSkeinRot[r1][0]); SKEIN_MIX(4, 7, kSkeinRot[r1][1]);                                      \
        SKEIN_MIX(6, 5, kSkeinRot[r1][2]); SKEIN_MIX(0, 3, kSkeinRot[r1][3]);                                      \
        SKEIN_MIX(4, 1, kSkeinRot[r2][0]); SKEIN_MIX(6, 3, kSkeinRot[r2][1]);                                      \
        SKEIN_MIX(0, 5, kSkeinRot[r2][2]); SKEIN_MIX(2, 7, kSkeinRot[r2][3]);                                      \
        SKEIN_MIX(6, 1, kSkeinRot[r3][0]); SKEIN_MIX(0, 7, kSkeinRot[r3][1]);                                      \
        SKEIN_MIX(2, 5, kSkeinRot[r3][2]); SKEIN_MIX(4, 3, kSkeinRot[r3][3]);                                      \
    } while (0)

// h = Threefish(key h, tweak t0 t1, block m) ^ m; a null m is the zero block.
template <typename W>
HASHKIT_INLINE void SkeinUbiBody(W h[8], const W* m, uint64_t t0, uint64_t t1)
{
    W k[17];
    k[8] = W(kSkeinParity);
    for (int i = 0; i < 8; i++) {
        k[i] = k[i + 9] = h[i];
        k[8] ^= h[i];
    }
    const uint64_t t[4] = {t0, t1, t0 ^ t1, t0};
    W v[8];
    for (int i = 0; i < 8; i++) v[i] = m ? m[i] + k[i] : k[i];
    v[5] += W(t0);
    v[6] += W(t1);
#define SKEIN_INJECT(s)                                            \
    do {                                                           \
        for (int i_ = 0; i_ < 8; i_++) v[i_] += k[(s) % 9 + i_];   \
        v[5] += W(t[(s) % 3]);                                     \
        v[6] += W(t[(s) % 3 + 1]);                                 \
        v[7] += W(static_cast<uint64_t>(s));                       \
    } while (0)
#pragma GCC unroll 9
    for (int s = 1; s < 19; s += 2) {
        SKEIN_4ROUNDS(0, 1, 2, 3);
        SKEIN_INJECT(s);
        SKEIN_4ROUNDS(4, 5, 6, 7);
        SKEIN_INJECT(s + 1);
    }
#undef SKEIN_INJECT
    for (int i = 0; i < 8; i++) h[i] = m ? v[i] ^ m[i] : v[i];
}

template <typename W>
HASHKIT_CORE void SkeinUbi(W h[8], const W* m, uint64_t t0, uint64_t t1) { SkeinUbiBody(h, m, t0, t1); }

#if !defined(__AVX512F__)
// The message block of a 64-byte message in four lanes. Its key (the IV) and tweak are
// constants, so each subkey, tweak and injection number included, is one table row of broadcast
// words added as memory operands.
struct SkeinMsgSubkeys {
    alignas(32) uint64_t k[19][8][4];
    constexpr SkeinMsgSubkeys() : k()
    {
        uint64_t key[9] = {};
        key[8] = kSkeinParity;
        for (int i = 0; i < 8; i++) {
            key[i] = kSkeinIv.h[i];
            key[8] ^= key[i];
        }
        const uint64_t t0 = 64, t1 = kSkeinTypeMsg | kSkeinFirst | kSkeinFinal;
        const uint64_t t[3] = {t0, t1, t0 ^ t1};
        // Subkey s: key words (s + i) mod 9, tweak words s mod 3 and (s + 1) mod 3, and s.
        for (int s = 0; s < 19; s++)
            for (int i = 0; i < 8; i++) {
                const uint64_t add = i == 5 ? t[s % 3] : i == 6 ? t[(s + 1) % 3] : i == 7 ? static_cast<uint64_t>(s) : 0;
                for (int l = 0; l < 4; l++) k[s][i][l] = key[(s + i) % 9] + add;
            }
    }
};
inline constexpr SkeinMsgSubkeys kSkeinMsgSubkeys{};

HASHKIT_CORE void Skein512Of64x4(const Four& io)
{
    V4 m[8], v[8], h[8];
    io.LoadLE(m);
    const SkeinMsgSubkeys* k = &kSkeinMsgSubkeys;
    // The compiler is not to fold the table into immediates.
    __asm__("" : "+r"(k));
    auto at = [](const uint64_t* p) { return V4(_mm256_load_si256(reinterpret_cast<const __m256i*>(p))); };
    for (int i = 0; i < 8; i++) v[i] = m[i] + at(k->k[0][i]);
#pragma GCC unroll 9
    for (int s = 1; s < 19; s += 2) {
        SKEIN_4ROUNDS(0, 1, 2, 3);
        for (int i = 0; i < 8; i++) v[i] += at(k->k[s][i]);
        SKEIN_4ROUNDS(4, 5, 6, 7);
        for (int i = 0; i < 8; i++) v[i] += at(k->k[s + 1][i]);
    }
    for (int i = 0; i < 8; i++) h[i] = v[i] ^ m[i];
    SkeinUbiBody<V4>(h, nullptr, 8, kSkeinTypeOut | kSkeinFirst | kSkeinFinal);  // output block 0
    io.StoreLE(h);
}
#endif
#undef SKEIN_4ROUNDS
#undef SKEIN_MIX

template <typename Io>
HASHKIT_CORE void Skein512Of64(const Io& io)
{
    using W = typename Io::W;
    W m[8], h[8];
    io.LoadLE(m);
    for (int i = 0; i < 8; i++) h[i] = W(kSkein512Iv[i]);
    if constexpr (kFoldCore<Io>) {
        SkeinUbiBody(h, m, 64, kSkeinTypeMsg | kSkeinFirst | kSkeinFinal);
        SkeinUbiBody<W>(h, nullptr, 8, kSkeinTypeOut | kSkeinFirst | kSkeinFinal);  // output block 0
    } else {
        SkeinUbi(h, m, 64, kSkeinTypeMsg | kSkeinFirst | kSkeinFinal);
        SkeinUbi<W>(h, nullptr, 8, kSkeinTypeOut | kSkeinFirst | kSkeinFinal);
    }
    io.StoreLE(h);
}

// The one-shot forms of a batch's function on their own, for the tests and benchmarks that
// compare them per function; F is an entry of the including file's function table.
template <const auto& F>
void Of64Of(const unsigned char* in, unsigned char* out) { F.one(One{in, out}); }
template <const auto& F>
void Of64x4Of(const unsigned char* const in[4], unsigned char* const out[4])
{
    Four io;
    for (int l = 0; l < 4; l++) {
        io.in[l] = in[l];
        io.out[l] = out[l];
    }
    F.four(io);
}

} // namespace
} // namespace hashkit

#endif
