// The Hash9 batch form for x86-64 CPUs with AVX-512 F/VL/BW and VAES (besides what the AVX2 path
// needs): the ARX functions run eight messages in the 64-bit lanes of 512-bit registers, with
// one-instruction rotates and three-input logic; JH keeps four states per register (one per
// 128-bit lane) and runs two sets of four states side by side; Groestl holds P and Q of two
// messages per register, in the row form the AES instructions need, and runs two such sets at
// once so that one set's work fills the other's AES latency. Messages are grouped by the
// function each selector step gives them, as in the AVX2 batch form. Built with the flags of
// flags.cmake; called only when the CPU has them (fast_ops.cpp).
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__) && defined(__BMI2__) && defined(__AES__) && defined(__VAES__) \
    && defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512BW__)

// GCC 12's 512-bit intrinsics start many results from a deliberately undefined register, which
// it then reports as used uninitialized wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/hash512.h"
#include "crypto/hash9_cores.h"
#include "crypto/jh512_tables.h"

#include <immintrin.h>

#include <cstring>

namespace hashkit {

void Hash9X86(const unsigned char* data, size_t len, unsigned char out[32]);
void Groestl512CompressX86(uint64_t h[16], const unsigned char* block);
void Groestl512OutputX86(const uint64_t h[16], unsigned char out[64]);
void Jh512CompressX86(uint64_t h[16], const unsigned char* block);

namespace {

using Z = __m512i;

HASHKIT_INLINE Z Xor(Z a, Z b) { return _mm512_xor_si512(a, b); }
template <int F>
HASHKIT_INLINE Z Logic(Z a, Z b, Z c) { return _mm512_ternarylogic_epi64(a, b, c, F); }
HASHKIT_INLINE Z Xor3(Z a, Z b, Z c) { return Logic<0x96>(a, b, c); }
HASHKIT_INLINE Z Load128x4(const void* p) { return _mm512_broadcast_i32x4(_mm_loadu_si128(static_cast<const __m128i*>(p))); }

// 4 x 4 units of 128 bits: unit k of r[l] to unit l of r[k].
HASHKIT_INLINE void Transpose128(Z r[4])
{
    const Z t0 = _mm512_shuffle_i64x2(r[0], r[1], 0x44), t1 = _mm512_shuffle_i64x2(r[0], r[1], 0xee);
    const Z t2 = _mm512_shuffle_i64x2(r[2], r[3], 0x44), t3 = _mm512_shuffle_i64x2(r[2], r[3], 0xee);
    r[0] = _mm512_shuffle_i64x2(t0, t2, 0x88);
    r[1] = _mm512_shuffle_i64x2(t0, t2, 0xdd);
    r[2] = _mm512_shuffle_i64x2(t1, t3, 0x88);
    r[3] = _mm512_shuffle_i64x2(t1, t3, 0xdd);
}

// ---- Groestl-512 ----

constexpr int kShiftP[8] = {0, 1, 2, 3, 4, 5, 6, 11};
constexpr int kShiftQ[8] = {1, 3, 5, 11, 0, 2, 4, 6};

// Index of the byte that AES ShiftRows moves to position s.
constexpr int AesShiftRowsInverse(int s) { return 4 * (((s / 4) - (s % 4)) & 3) + s % 4; }

// The offset the MixBytes below leaves in every byte: 0x1b, and 0x1b doubled once more.
constexpr unsigned kMixOffset = 0x1b ^ 0x36;

// Per row, the byte shuffle that undoes AES ShiftRows and does the row's ShiftBytes, and per
// round and row what AddRoundConstant adds (byte j of a row = column j), from round 1 on also
// taking out the offset the previous MixBytes left. A row register holds four 128-bit rows:
// P, Q, P, Q (two messages' compressions), or P four times (output transforms).
struct GroestlTables {
    alignas(64) unsigned char mask[8][64];
    alignas(64) unsigned char c[14][8][64];
    constexpr explicit GroestlTables(bool withQ) : mask(), c()
    {
        for (int row = 0; row < 8; row++)
            for (int i = 0; i < 64; i++) {
                const bool q = withQ && (i / 16) % 2 == 1;
                const int j = i % 16;
                mask[row][i] = static_cast<unsigned char>(AesShiftRowsInverse((j + (q ? kShiftQ : kShiftP)[row]) & 15));
                for (int round = 0; round < 14; round++) {
                    const unsigned cr = ((static_cast<unsigned>(j) << 4) ^ static_cast<unsigned>(round)) & 0xff;
                    unsigned v = q ? (row == 7 ? 0xff ^ cr : 0xff) : (row == 0 ? cr : 0);
                    if (round > 0) v ^= kMixOffset;
                    c[round][row][i] = static_cast<unsigned char>(v);
                }
            }
    }
};
constexpr GroestlTables kGroestlPQ{true};
constexpr GroestlTables kGroestlPP{false};

HASHKIT_INLINE Z LoadZ(const unsigned char* p) { return _mm512_load_si512(p); }

// MixBytes on rows, plus kMixOffset in every byte (doubling as a + a, then 0x1b put back where
// the top bit was clear by a byte shuffle of a vector of 0x1b, which gives 0 where it was set): b_i = 2a_i + 2a_(i+1) + 3a_(i+2) + 4a_(i+3)
// + 5a_(i+4) + 3a_(i+5) + 5a_(i+6) + 7a_(i+7), evaluated as X1 + 2 (X2 + 2 X4) with the sums
// of the rows whose factor has that bit. With p_k = a_k + a_(k+1) and r_k = p_k + p_(k+3)
// (indices mod 8): X4 = r_(i+3), X2 = a_(i+2) + p_(i+6) + r_(i+5), X1 = a_(i+2) + p_(i+6) +
// p_(i+4).
HASHKIT_INLINE void MixBytesOffset(Z a[8], Z k1b)
{
    Z p[8], r[8], b[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) p[k] = Xor(a[k], a[(k + 1) & 7]);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) r[k] = Xor(p[k], p[(k + 3) & 7]);
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        const Z x1 = Xor3(a[(i + 2) & 7], p[(i + 6) & 7], p[(i + 4) & 7]);
        const Z x2 = Xor3(a[(i + 2) & 7], p[(i + 6) & 7], r[(i + 5) & 7]);
        const Z y = r[(i + 3) & 7];
        const Z t = Xor3(x2, _mm512_add_epi8(y, y), _mm512_shuffle_epi8(k1b, y));
        b[i] = Xor3(x1, _mm512_add_epi8(t, t), _mm512_shuffle_epi8(k1b, t));
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) a[i] = b[i];
}

// The 14 rounds on N independent sets of eight row registers, round by round, so the sets'
// instructions interleave. Leaves kMixOffset in every byte.
template <int N>
HASHKIT_INLINE void GroestlPermute(Z (*s)[8], const GroestlTables& t)
{
    const Z k1b = _mm512_set1_epi8(0x1b);
    const Z zero = _mm512_setzero_si512();
#pragma GCC unroll 1
    for (int round = 0; round < 14; round++) {
#pragma GCC unroll 4
        for (int n = 0; n < N; n++) {
#pragma GCC unroll 8
            for (int r = 0; r < 8; r++)
                s[n][r] = _mm512_shuffle_epi8(_mm512_aesenclast_epi128(Xor(s[n][r], LoadZ(t.c[round][r])), zero), LoadZ(t.mask[r]));
            MixBytesOffset(s[n], k1b);
        }
    }
}

// Transposes 8 x 8 units of 16 bits in each 128-bit lane: unit k of out[i] = unit i of in[k].
HASHKIT_INLINE void Transpose16(Z a[8])
{
    const Z t0 = _mm512_unpacklo_epi16(a[0], a[1]), t1 = _mm512_unpackhi_epi16(a[0], a[1]);
    const Z t2 = _mm512_unpacklo_epi16(a[2], a[3]), t3 = _mm512_unpackhi_epi16(a[2], a[3]);
    const Z t4 = _mm512_unpacklo_epi16(a[4], a[5]), t5 = _mm512_unpackhi_epi16(a[4], a[5]);
    const Z t6 = _mm512_unpacklo_epi16(a[6], a[7]), t7 = _mm512_unpackhi_epi16(a[6], a[7]);
    const Z s0 = _mm512_unpacklo_epi32(t0, t2), s1 = _mm512_unpackhi_epi32(t0, t2);
    const Z s2 = _mm512_unpacklo_epi32(t1, t3), s3 = _mm512_unpackhi_epi32(t1, t3);
    const Z s4 = _mm512_unpacklo_epi32(t4, t6), s5 = _mm512_unpackhi_epi32(t4, t6);
    const Z s6 = _mm512_unpacklo_epi32(t5, t7), s7 = _mm512_unpackhi_epi32(t5, t7);
    a[0] = _mm512_unpacklo_epi64(s0, s4);
    a[1] = _mm512_unpackhi_epi64(s0, s4);
    a[2] = _mm512_unpacklo_epi64(s1, s5);
    a[3] = _mm512_unpackhi_epi64(s1, s5);
    a[4] = _mm512_unpacklo_epi64(s2, s6);
    a[5] = _mm512_unpackhi_epi64(s2, s6);
    a[6] = _mm512_unpacklo_epi64(s3, s7);
    a[7] = _mm512_unpackhi_epi64(s3, s7);
}

// Bytes of a column pair (16 bytes: column 2k, then 2k + 1) grouped by row, and back.
alignas(16) constexpr unsigned char kByRow[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
alignas(16) constexpr unsigned char kByColumn[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};

// Column pairs 4-7 of the block of a 64-byte message: 0x80, zeros and the block count 1; in
// the P lanes also the initial chaining value (the output size 512 in column 15, row 6).
struct GroestlPadding {
    alignas(64) unsigned char pair[4][64];
    constexpr GroestlPadding() : pair()
    {
        for (int lane = 0; lane < 4; lane++) {
            pair[0][16 * lane] = 0x80;
            pair[3][16 * lane + 15] = 0x01;
            if (lane % 2 == 0) pair[3][16 * lane + 14] = 0x02;
        }
    }
};
constexpr GroestlPadding kGroestlPadding{};

// Groestl-512 of 4N 64-byte messages: N sets of P and Q for two messages, then the output
// transforms with four states per register.
template <int N>
HASHKIT_INLINE void Groestl512Lanes(const unsigned char* const in[4 * N], unsigned char* const out[4 * N])
{
    const Z byRow = Load128x4(kByRow), byColumn = Load128x4(kByColumn);
    const Z offset = _mm512_set1_epi8(static_cast<char>(kMixOffset));
    // Rows of P and Q input for messages 2n and 2n + 1 of each half; h ^ m differs from m only
    // in the padding.
    Z s[2 * N][8], s0[2 * N][8];
    for (int n = 0; n < 2 * N; n++) {
        for (int k = 0; k < 4; k++) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2 * n] + 16 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2 * n + 1] + 16 * k));
            const Z ab = _mm512_castsi256_si512(_mm256_set_m128i(b, a));
            s[n][k] = _mm512_shuffle_epi8(_mm512_shuffle_i64x2(ab, ab, 0x50), byRow);
        }
        for (int k = 4; k < 8; k++) s[n][k] = _mm512_shuffle_epi8(LoadZ(kGroestlPadding.pair[k - 4]), byRow);
        Transpose16(s[n]);
        for (int k = 0; k < 8; k++) s0[n][k] = s[n][k];
    }
    // Two sets in flight at a time: with four the registers run out and nothing is gained.
    for (int n = 0; n < 2 * N; n += 2) {
        if (n + 1 < 2 * N) GroestlPermute<2>(s + n, kGroestlPQ);
        else GroestlPermute<1>(s + n, kGroestlPQ);
    }
    // h = P(h ^ m) ^ (h ^ m) ^ Q(m) ^ m: the P and Q lanes of each message, four messages per
    // register.
    Z h[N][8], t[N][8];
    for (int n = 0; n < N; n++)
        for (int k = 0; k < 8; k++) {
            const Z a = Xor3(s[2 * n][k], s0[2 * n][k], offset), b = Xor3(s[2 * n + 1][k], s0[2 * n + 1][k], offset);
            h[n][k] = t[n][k] = Xor(_mm512_shuffle_i64x2(a, b, 0x88), _mm512_shuffle_i64x2(a, b, 0xdd));
        }
    GroestlPermute<N>(t, kGroestlPP);
    for (int n = 0; n < N; n++) {
        for (int k = 0; k < 8; k++) t[n][k] = Xor3(t[n][k], h[n][k], offset);
        Transpose16(t[n]);
        for (int k = 4; k < 8; k++) {
            const Z c = _mm512_shuffle_epi8(t[n][k], byColumn);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * n + 0] + 16 * (k - 4)), _mm512_extracti32x4_epi32(c, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * n + 1] + 16 * (k - 4)), _mm512_extracti32x4_epi32(c, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * n + 2] + 16 * (k - 4)), _mm512_extracti32x4_epi32(c, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * n + 3] + 16 * (k - 4)), _mm512_extracti32x4_epi32(c, 3));
        }
    }
}

void Groestl512Of64(const One& io)
{
    alignas(32) uint64_t h[16] = {};
    alignas(16) unsigned char b[128] = {};
    h[15] = 0x0002000000000000ULL;
    memcpy(b, io.in, 64);
    b[64] = 0x80;
    b[127] = 1;
    Groestl512CompressX86(h, b);
    Groestl512OutputX86(h, io.out);
}
void Groestl512Of64(const Four& io) { Groestl512Lanes<1>(io.in, io.out); }
void Groestl512Of64(const Eight& io) { Groestl512Lanes<2>(io.in, io.out); }

// ---- JH-512 ----

template <uint64_t Mask, int Shift>
HASHKIT_INLINE Z SwapBits(Z x)
{
    const Z m = _mm512_set1_epi64(static_cast<long long>(Mask));
    return Logic<0xf8>(_mm512_slli_epi64(_mm512_and_si512(x, m), Shift), _mm512_srli_epi64(x, Shift), m);  // a | (b & c)
}

alignas(16) constexpr unsigned char kSwapBytes[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};

template <int K>
HASHKIT_INLINE Z Swap(Z x)
{
    if constexpr (K == 0) return SwapBits<0x5555555555555555ULL, 1>(x);
    if constexpr (K == 1) return SwapBits<0x3333333333333333ULL, 2>(x);
    if constexpr (K == 2) return SwapBits<0x0f0f0f0f0f0f0f0fULL, 4>(x);
    if constexpr (K == 3) return _mm512_shuffle_epi8(x, Load128x4(kSwapBytes));
    if constexpr (K == 4) return _mm512_rol_epi32(x, 16);
    if constexpr (K == 5) return _mm512_rol_epi64(x, 32);
    if constexpr (K == 6) return _mm512_shuffle_epi32(x, _MM_PERM_BADC);
}

// The S-box layer, each step one three-input instruction.
HASHKIT_INLINE void JhSbox(Z& m0, Z& m1, Z& m2, Z& m3, Z c)
{
    m3 = _mm512_ternarylogic_epi64(m3, m3, m3, 0x55);  // ~m3
    m0 = Logic<0xd2>(m0, m2, c);                        // m0 ^ (~m2 & c)
    const Z t = Logic<0x78>(c, m0, m1);                 // c ^ (m0 & m1)
    m0 = Logic<0x78>(m0, m2, m3);
    m3 = Logic<0xd2>(m3, m1, m2);
    m1 = Logic<0x78>(m1, m0, m2);
    m2 = Logic<0xd2>(m2, m3, m0);
    m0 = Logic<0x1e>(m0, m1, m3);                       // m0 ^ (m1 | m3)
    m3 = Logic<0x78>(m3, m1, m2);
    m1 = Logic<0x78>(m1, t, m0);
    m2 = Xor(m2, t);
}

template <int K>
HASHKIT_INLINE void JhRound(Z (&s)[8], Z even, Z odd)
{
    JhSbox(s[0], s[2], s[4], s[6], even);
    JhSbox(s[1], s[3], s[5], s[7], odd);
    s[1] = Xor(s[1], s[2]);
    s[3] = Xor(s[3], s[4]);
    s[5] = Xor3(s[5], s[0], s[6]);
    s[7] = Xor(s[7], s[0]);
    s[0] = Xor(s[0], s[3]);
    s[2] = Xor(s[2], s[5]);
    s[4] = Xor3(s[4], s[1], s[7]);
    s[6] = Xor(s[6], s[1]);
    s[1] = Swap<K>(s[1]);
    s[3] = Swap<K>(s[3]);
    s[5] = Swap<K>(s[5]);
    s[7] = Swap<K>(s[7]);
}

template <int K, int N>
HASHKIT_INLINE void JhRounds(Z (*s)[8], int r)
{
    const Z even = Load128x4(kJhConstants.even[r]), odd = Load128x4(kJhConstants.odd[r]);
#pragma GCC unroll 2
    for (int n = 0; n < N; n++) JhRound<K>(s[n], even, odd);
}

// E8 on N sets of four states, the sets interleaved round by round.
template <int N>
HASHKIT_INLINE void JhE8(Z (*s)[8])
{
#pragma GCC unroll 1
    for (int r = 0; r < 42; r += 7) {
        JhRounds<0, N>(s, r);
        JhRounds<1, N>(s, r + 1);
        JhRounds<2, N>(s, r + 2);
        JhRounds<3, N>(s, r + 3);
        JhRounds<4, N>(s, r + 4);
        JhRounds<5, N>(s, r + 5);
        JhRounds<6, N>(s, r + 6);
    }
}

// JH-512 of 4N 64-byte messages: the message block, then the padding block (0x80, zeros and
// the bit length 512), on states held four to a register.
template <int N>
HASHKIT_INLINE void Jh512Lanes(const unsigned char* const in[4 * N], unsigned char* const out[4 * N])
{
    Z s[N][8], m[N][4];
    for (int n = 0; n < N; n++) {
        for (int l = 0; l < 4; l++) m[n][l] = _mm512_loadu_si512(in[4 * n + l]);
        Transpose128(m[n]);
        for (int k = 0; k < 8; k++) s[n][k] = Load128x4(kJh512Iv + 2 * k);
        for (int k = 0; k < 4; k++) s[n][k] = Xor(s[n][k], m[n][k]);
    }
    JhE8<N>(s);
    const Z pad0 = _mm512_set_epi64(0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80);
    const Z pad3 = _mm512_set_epi64(0x0002000000000000LL, 0, 0x0002000000000000LL, 0, 0x0002000000000000LL, 0,
                                    0x0002000000000000LL, 0);
    for (int n = 0; n < N; n++) {
        for (int k = 0; k < 4; k++) s[n][4 + k] = Xor(s[n][4 + k], m[n][k]);
        s[n][0] = Xor(s[n][0], pad0);
        s[n][3] = Xor(s[n][3], pad3);
    }
    JhE8<N>(s);
    for (int n = 0; n < N; n++) {
        s[n][4] = Xor(s[n][4], pad0);
        s[n][7] = Xor(s[n][7], pad3);
        Transpose128(s[n] + 4);
        for (int l = 0; l < 4; l++) _mm512_storeu_si512(out[4 * n + l], s[n][4 + l]);
    }
}

void Jh512Of64(const One& io)
{
    alignas(32) uint64_t h[16];
    alignas(16) unsigned char pad[64] = {};
    pad[0] = 0x80;
    pad[62] = 0x02;
    memcpy(h, kJh512Iv, sizeof(h));
    Jh512CompressX86(h, io.in);
    Jh512CompressX86(h, pad);
    memcpy(io.out, h + 8, 64);
}
void Jh512Of64(const Four& io) { Jh512Lanes<1>(io.in, io.out); }
void Jh512Of64(const Eight& io) { Jh512Lanes<2>(io.in, io.out); }

// ---- Hash9 ----

inline bool Selector(const unsigned char digest[64]) { return (digest[0] & 8) != 0; }

// Up to kBatch messages go through the steps together; the more there are, the fewer lanes
// the two groups of a selector step leave empty.
constexpr int kBatch = 64;

struct Function {
    void (*one)(const One&);
    void (*four)(const Four&);
    void (*eight)(const Eight&);
};

const Function kBlakeFn = {Blake512Of64<One>, Blake512Of64<Four>, Blake512Of64<Eight>};
const Function kBmwFn = {Bmw512Of64<One>, Bmw512Of64<Four>, Bmw512Of64<Eight>};
const Function kGroestlFn = {Groestl512Of64, Groestl512Of64, Groestl512Of64};
const Function kJhFn = {Jh512Of64, Jh512Of64, Jh512Of64};
const Function kKeccakFn = {Keccak512Of64<One>, Keccak512Of64<Four>, Keccak512Of64<Eight>};
const Function kSkeinFn = {Skein512Of64<One>, Skein512Of64<Four>, Skein512Of64<Eight>};

using Digests = unsigned char[kBatch][64];

// Fills the lanes of io with the messages idx[i...], repeating the last where they run out.
template <typename Io>
HASHKIT_INLINE Io Lanes(const int* idx, int i, int n, const Digests& src, Digests& dst)
{
    Io io;
    for (int l = 0; l < Io::kLanes; l++) {
        const int j = idx[i + l < n ? i + l : n - 1];
        io.in[l] = src[j];
        io.out[l] = dst[j];
    }
    return io;
}

// Runs f from src to dst for the messages listed in idx: eight at a time, a rest of two to four
// in four lanes, a last single one alone.
void RunGroup(const Function& f, const int* idx, int n, const Digests& src, Digests& dst)
{
    int i = 0;
    for (; n - i > 4; i += 8) f.eight(Lanes<Eight>(idx, i, n, src, dst));
    if (n - i >= 2) {
        f.four(Lanes<Four>(idx, i, n, src, dst));
        i = n;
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

// Step 0 over messages of len < 112 bytes: one padded block each, eight or four at a time.
template <typename Io>
int BlakeShortLanes(const unsigned char* data, size_t len, int i, int n, Digests& dst)
{
    for (; n - i >= Io::kLanes; i += Io::kLanes) {
        const unsigned char* in[Io::kLanes];
        unsigned char* o[Io::kLanes];
        for (int l = 0; l < Io::kLanes; l++) {
            in[l] = data + (i + l) * len;
            o[l] = dst[i + l];
        }
        Blake512ShortLanes<Io>(in, len, o);
    }
    return i;
}

void Hash9Batch(const unsigned char* data, size_t len, int n, unsigned char* out)
{
    alignas(64) Digests a, b;
    int i = 0;
    if (len < 112) i = BlakeShortLanes<Four>(data, len, BlakeShortLanes<Eight>(data, len, 0, n, a), n, a);
    for (; i < n; i++) {
        Blake512Context ctx;
        Blake512Init(ctx);
        Blake512Update(ctx, data + i * len, len);
        Blake512Close(ctx, a[i]);
    }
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

extern const Of64 kOf64Avx512[kFunctions] = {Of64Of<kBlakeFn>, Of64Of<kBmwFn>, Of64Of<kGroestlFn>,
                                             Of64Of<kJhFn>, Of64Of<kKeccakFn>, Of64Of<kSkeinFn>};
extern const Of64x4 kOf64x4Avx512[kFunctions] = {Of64x4Of<kBlakeFn>, Of64x4Of<kBmwFn>, Of64x4Of<kGroestlFn>,
                                                 Of64x4Of<kJhFn>, Of64x4Of<kKeccakFn>, Of64x4Of<kSkeinFn>};

void Hash9ManyAvx512(const unsigned char* data, size_t len, size_t count, unsigned char* out)
{
    if (count == 1) {
        Hash9X86(data, len, out);
        return;
    }
    while (count) {
        const int n = count < static_cast<size_t>(kBatch) ? static_cast<int>(count) : kBatch;
        Hash9Batch(data, len, n, out);
        data += n * len;
        out += 32 * n;
        count -= n;
    }
}

} // namespace hashkit

#endif
