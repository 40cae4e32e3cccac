// JH-512 on vector registers: the bit-sliced state x0..x7 is exactly eight 128-bit words, and
// the seven kinds of bit-group swaps become shifts and shuffles within 128 bits. The same code
// runs on 256-bit registers to compress two independent states at once (one per half). Four
// messages take a layout of their own (below) with their bits side by side. Built with -mavx2;
// called only when the CPU has AVX2.
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__)

#include "crypto/jh512_tables.h"

#include <immintrin.h>

#include <utility>

namespace hashkit {

namespace {

// Operations on both register widths; all stay within each 128-bit half.
inline __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
inline __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m128i Not(__m128i a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
inline __m256i Not(__m256i a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }

template <typename V>
inline V Broadcast(uint64_t x);
template <>
inline __m128i Broadcast<__m128i>(uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
template <>
inline __m256i Broadcast<__m256i>(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }

template <typename V>
inline V LoadConstant(const uint64_t c[2]);
template <>
inline __m128i LoadConstant<__m128i>(const uint64_t c[2]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)); }
template <>
inline __m256i LoadConstant<__m256i>(const uint64_t c[2])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

template <int N>
inline __m128i ShiftLeft(__m128i x) { return _mm_slli_epi64(x, N); }
template <int N>
inline __m256i ShiftLeft(__m256i x) { return _mm256_slli_epi64(x, N); }
template <int N>
inline __m128i ShiftRight(__m128i x) { return _mm_srli_epi64(x, N); }
template <int N>
inline __m256i ShiftRight(__m256i x) { return _mm256_srli_epi64(x, N); }

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }

// The swap by one shifts left by adding the masked word to itself: an add runs on any of the
// vector pipes, a shift only on the two that also do the shuffles.
template <int N, typename V>
inline V SwapBits(V x, uint64_t mask)
{
    const V m = Broadcast<V>(mask);
    const V a = And(x, m);
    if constexpr (N == 1) return Or(Add(a, a), And(ShiftRight<N>(x), m));
    else return Or(ShiftLeft<N>(a), And(ShiftRight<N>(x), m));
}

inline __m128i SwapBytes(__m128i x) { return _mm_shuffle_epi8(x, _mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)); }
inline __m256i SwapBytes(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(_mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)));
}
inline __m128i Swap16(__m128i x) { return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2)); }
inline __m256i Swap16(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(_mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2)));
}
inline __m128i Swap32(__m128i x) { return _mm_shuffle_epi32(x, 0xb1); }
inline __m256i Swap32(__m256i x) { return _mm256_shuffle_epi32(x, 0xb1); }
inline __m128i Swap64(__m128i x) { return _mm_shuffle_epi32(x, 0x4e); }
inline __m256i Swap64(__m256i x) { return _mm256_shuffle_epi32(x, 0x4e); }

template <int K, typename V>
inline V Swap(V x)
{
    if constexpr (K == 0) return SwapBits<1>(x, 0x5555555555555555ULL);
    if constexpr (K == 1) return SwapBits<2>(x, 0x3333333333333333ULL);
    if constexpr (K == 2) return SwapBits<4>(x, 0x0f0f0f0f0f0f0f0fULL);
    if constexpr (K == 3) return SwapBytes(x);
    if constexpr (K == 4) return Swap16(x);
    if constexpr (K == 5) return Swap32(x);
    if constexpr (K == 6) return Swap64(x);
}

template <typename V>
inline void Sbox(V& m0, V& m1, V& m2, V& m3, V c)
{
    m3 = Not(m3);
    m0 = Xor(m0, AndNot(m2, c));
    const V t = Xor(c, And(m0, m1));
    m0 = Xor(m0, And(m2, m3));
    m3 = Xor(m3, AndNot(m1, m2));
    m1 = Xor(m1, And(m0, m2));
    m2 = Xor(m2, AndNot(m3, m0));
    m0 = Xor(m0, Or(m1, m3));
    m3 = Xor(m3, And(m1, m2));
    m1 = Xor(m1, And(t, m0));
    m2 = Xor(m2, t);
}

// A word, or its complement where n is set. The S-box circuit's one NOT then costs no
// instruction: an operation on complemented inputs takes the form that gives the result or its
// complement from the words as they are (~a & ~b = ~(a | b), and so on), and an XOR passes the
// complement on. The flags are known where the code is built (the rounds are unrolled from a
// state without complements), so every choice folds away; each group of seven rounds ends by
// complementing the words whose flag is set, three NOTs for the fourteen of the circuit.
template <typename V>
struct Flagged {
    V v;
    bool n;
};

#define JH_INLINE inline __attribute__((always_inline))

template <typename V>
JH_INLINE Flagged<V> FXor(Flagged<V> a, Flagged<V> b) { return {Xor(a.v, b.v), a.n != b.n}; }
template <typename V>
JH_INLINE Flagged<V> FNot(Flagged<V> a) { return {a.v, !a.n}; }
// a & b
template <typename V>
JH_INLINE Flagged<V> FAnd(Flagged<V> a, Flagged<V> b)
{
    if (!a.n && !b.n) return {And(a.v, b.v), false};
    if (a.n && !b.n) return {AndNot(a.v, b.v), false};
    if (!a.n) return {AndNot(b.v, a.v), false};
    return {Or(a.v, b.v), true};
}
// ~a & b
template <typename V>
JH_INLINE Flagged<V> FAndNot(Flagged<V> a, Flagged<V> b)
{
    if (!a.n && !b.n) return {AndNot(a.v, b.v), false};
    if (a.n && !b.n) return {And(a.v, b.v), false};
    if (!a.n) return {Or(a.v, b.v), true};
    return {AndNot(b.v, a.v), false};
}
// a | b
template <typename V>
JH_INLINE Flagged<V> FOr(Flagged<V> a, Flagged<V> b)
{
    if (!a.n && !b.n) return {Or(a.v, b.v), false};
    if (a.n && !b.n) return {AndNot(b.v, a.v), true};
    if (!a.n) return {AndNot(a.v, b.v), true};
    return {And(a.v, b.v), true};
}

template <typename V>
JH_INLINE void SboxFlagged(Flagged<V>& m0, Flagged<V>& m1, Flagged<V>& m2, Flagged<V>& m3, V constant)
{
    const Flagged<V> c{constant, false};
    m3 = FNot(m3);
    m0 = FXor(m0, FAndNot(m2, c));
    const Flagged<V> t = FXor(c, FAnd(m0, m1));
    m0 = FXor(m0, FAnd(m2, m3));
    m3 = FXor(m3, FAndNot(m1, m2));
    m1 = FXor(m1, FAnd(m0, m2));
    m2 = FXor(m2, FAndNot(m3, m0));
    m0 = FXor(m0, FOr(m1, m3));
    m3 = FXor(m3, FAnd(m1, m2));
    m1 = FXor(m1, FAnd(t, m0));
    m2 = FXor(m2, t);
}

// L on (x0, x2, x4, x6) and (x1, x3, x5, x7).
template <typename V>
JH_INLINE void LinearFlagged(Flagged<V> (&s)[8])
{
    s[1] = FXor(s[1], s[2]);
    s[3] = FXor(s[3], s[4]);
    s[5] = FXor(s[5], FXor(s[0], s[6]));
    s[7] = FXor(s[7], s[0]);
    s[0] = FXor(s[0], s[3]);
    s[2] = FXor(s[2], s[5]);
    s[4] = FXor(s[4], FXor(s[1], s[7]));
    s[6] = FXor(s[6], s[1]);
}

template <int K, typename V>
JH_INLINE void RoundFlagged(Flagged<V> (&s)[8], int r)
{
    SboxFlagged(s[0], s[2], s[4], s[6], LoadConstant<V>(kJhConstants.even[r]));
    SboxFlagged(s[1], s[3], s[5], s[7], LoadConstant<V>(kJhConstants.odd[r]));
    LinearFlagged(s);
    s[1].v = Swap<K>(s[1].v);
    s[3].v = Swap<K>(s[3].v);
    s[5].v = Swap<K>(s[5].v);
    s[7].v = Swap<K>(s[7].v);
}

template <typename V>
JH_INLINE void Flag(const V (&s)[8], Flagged<V> (&f)[8])
{
    for (int i = 0; i < 8; i++) f[i] = {s[i], false};
}
template <typename V>
JH_INLINE void Unflag(const Flagged<V> (&f)[8], V (&s)[8])
{
    for (int i = 0; i < 8; i++) s[i] = f[i].n ? Not(f[i].v) : f[i].v;
}

template <int K, typename V>
inline void Round(V (&s)[8], int r)
{
    Sbox(s[0], s[2], s[4], s[6], LoadConstant<V>(kJhConstants.even[r]));
    Sbox(s[1], s[3], s[5], s[7], LoadConstant<V>(kJhConstants.odd[r]));
    // L on (x0, x2, x4, x6) and (x1, x3, x5, x7)
    s[1] = Xor(s[1], s[2]);
    s[3] = Xor(s[3], s[4]);
    s[5] = Xor(s[5], Xor(s[0], s[6]));
    s[7] = Xor(s[7], s[0]);
    s[0] = Xor(s[0], s[3]);
    s[2] = Xor(s[2], s[5]);
    s[4] = Xor(s[4], Xor(s[1], s[7]));
    s[6] = Xor(s[6], s[1]);
    s[1] = Swap<K>(s[1]);
    s[3] = Swap<K>(s[3]);
    s[5] = Swap<K>(s[5]);
    s[7] = Swap<K>(s[7]);
}

template <typename V>
inline void E8(V (&s)[8])
{
    for (int r = 0; r < 42; r += 7) {
        Flagged<V> f[8];
        Flag(s, f);
        RoundFlagged<0>(f, r);
        RoundFlagged<1>(f, r + 1);
        RoundFlagged<2>(f, r + 2);
        RoundFlagged<3>(f, r + 3);
        RoundFlagged<4>(f, r + 4);
        RoundFlagged<5>(f, r + 5);
        RoundFlagged<6>(f, r + 6);
        Unflag(f, s);
    }
}

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
// Word k of two states or blocks, the first in the low half.
inline __m256i Load2(const void* a, const void* b, int k)
{
    return _mm256_set_m128i(Load(static_cast<const __m128i*>(b) + k), Load(static_cast<const __m128i*>(a) + k));
}
inline void Store2(void* a, void* b, int k, __m256i x)
{
    Store(static_cast<__m128i*>(a) + k, _mm256_castsi256_si128(x));
    Store(static_cast<__m128i*>(b) + k, _mm256_extracti128_si256(x, 1));
}

} // namespace

void Jh512CompressX86(uint64_t h[16], const unsigned char* block)
{
    const __m128i m0 = Load(block), m1 = Load(block + 16), m2 = Load(block + 32), m3 = Load(block + 48);
    __m128i s[8];
    s[0] = Xor(Load(h), m0);
    s[1] = Xor(Load(h + 2), m1);
    s[2] = Xor(Load(h + 4), m2);
    s[3] = Xor(Load(h + 6), m3);
    s[4] = Load(h + 8);
    s[5] = Load(h + 10);
    s[6] = Load(h + 12);
    s[7] = Load(h + 14);
    E8(s);
    Store(h, s[0]);
    Store(h + 2, s[1]);
    Store(h + 4, s[2]);
    Store(h + 6, s[3]);
    Store(h + 8, Xor(s[4], m0));
    Store(h + 10, Xor(s[5], m1));
    Store(h + 12, Xor(s[6], m2));
    Store(h + 14, Xor(s[7], m3));
}

void Jh512Compress2X86(uint64_t ha[16], uint64_t hb[16], const unsigned char* blocka, const unsigned char* blockb)
{
    const __m256i m0 = Load2(blocka, blockb, 0), m1 = Load2(blocka, blockb, 1);
    const __m256i m2 = Load2(blocka, blockb, 2), m3 = Load2(blocka, blockb, 3);
    __m256i s[8];
    s[0] = Xor(Load2(ha, hb, 0), m0);
    s[1] = Xor(Load2(ha, hb, 1), m1);
    s[2] = Xor(Load2(ha, hb, 2), m2);
    s[3] = Xor(Load2(ha, hb, 3), m3);
    s[4] = Load2(ha, hb, 4);
    s[5] = Load2(ha, hb, 5);
    s[6] = Load2(ha, hb, 6);
    s[7] = Load2(ha, hb, 7);
    E8(s);
    Store2(ha, hb, 0, s[0]);
    Store2(ha, hb, 1, s[1]);
    Store2(ha, hb, 2, s[2]);
    Store2(ha, hb, 3, s[3]);
    Store2(ha, hb, 4, Xor(s[4], m0));
    Store2(ha, hb, 5, Xor(s[5], m1));
    Store2(ha, hb, 6, Xor(s[6], m2));
    Store2(ha, hb, 7, Xor(s[7], m3));
}

namespace {

// ---- Four messages with their bits side by side ----
//
// Bit P of a 128-bit word (P = 8 * byte + bit, as the code above holds it) of message u sits in
// register half P6, lane P5, byte P1 + 2 P2 + 4 P3 + 8 P4 of the lane, and bit P0 + 2 u of the
// byte. The round's swap of the group of bits flips one bit of P, so only the swap by one is
// still a shift pair; the others are a byte shuffle, a lane swap or, for the halves, a choice of
// register. The S-box and L work bit by bit, so their code is the same; the constants are
// spread into the same places at compile time.

// A 128-bit word of the four states, the same in each: two registers.
struct alignas(32) SpreadWord {
    unsigned char b[2][32];
    constexpr SpreadWord() : b() {}
    constexpr SpreadWord(uint64_t lo, uint64_t hi) : b()
    {
        const uint64_t w[2] = {lo, hi};
        for (int half = 0; half < 2; half++)
            for (int lane = 0; lane < 2; lane++)
                for (int byte = 0; byte < 16; byte++) {
                    const int p = 64 * half + 32 * lane + 2 * byte;
                    const unsigned b0 = w[p / 64] >> (p % 64) & 1, b1 = w[p / 64] >> (p % 64 + 1) & 1;
                    b[half][16 * lane + byte] = static_cast<unsigned char>((b0 ? 0x55 : 0) | (b1 ? 0xaa : 0));
                }
    }
};

struct SpreadConstants {
    SpreadWord even[42], odd[42];
    constexpr SpreadConstants()
    {
        for (int r = 0; r < 42; r++) {
            even[r] = SpreadWord(kJhConstants.even[r][0], kJhConstants.even[r][1]);
            odd[r] = SpreadWord(kJhConstants.odd[r][0], kJhConstants.odd[r][1]);
        }
    }
};
constexpr SpreadConstants kSpreadConstants{};
// The padding block's non-zero words: 0x80 in byte 0, the bit length 512 in bytes 62 and 63;
// and their complements, for the words held complemented.
constexpr SpreadWord kSpreadPad0(0x80, 0), kSpreadPad3(0, 0x02ULL << 48);
constexpr SpreadWord kSpreadNotPad0(~0x80ULL, ~0ULL), kSpreadNotPad3(~0ULL, ~(0x02ULL << 48));

inline __m256i LoadSpread(const SpreadWord& w, int half) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(w.b[half])); }

template <int K>
JH_INLINE __m256i SpreadSwap(__m256i x)
{
    if constexpr (K == 0) return SwapBits<1>(x, 0x5555555555555555ULL);
    if constexpr (K == 1) return SwapBytes(x);
    if constexpr (K == 2) return Swap16(x);
    if constexpr (K == 3) return Swap32(x);
    if constexpr (K == 4) return Swap64(x);
    if constexpr (K == 5) return _mm256_permute2x128_si256(x, x, 0x01);
}

// L and the swap of one half; the swap of the halves (K = 6) exchanges the odd words' registers.
template <int K, typename V>
JH_INLINE void SpreadLinear(Flagged<V> (&x)[8])
{
    LinearFlagged(x);
    if constexpr (K != 6) {
        x[1].v = SpreadSwap<K>(x[1].v);
        x[3].v = SpreadSwap<K>(x[3].v);
        x[5].v = SpreadSwap<K>(x[5].v);
        x[7].v = SpreadSwap<K>(x[7].v);
    }
}

// A round on both halves: the four S-boxes first, even before odd (this order measured fastest:
// the halves' chains overlap without spilling more), then L and the swaps.
template <int K, typename V>
JH_INLINE void SpreadRound(Flagged<V> (&a)[8], Flagged<V> (&b)[8], int r)
{
    SboxFlagged(a[0], a[2], a[4], a[6], LoadSpread(kSpreadConstants.even[r], 0));
    SboxFlagged(b[0], b[2], b[4], b[6], LoadSpread(kSpreadConstants.even[r], 1));
    SboxFlagged(a[1], a[3], a[5], a[7], LoadSpread(kSpreadConstants.odd[r], 0));
    SboxFlagged(b[1], b[3], b[5], b[7], LoadSpread(kSpreadConstants.odd[r], 1));
    SpreadLinear<K>(a);
    SpreadLinear<K>(b);
    if constexpr (K == 6) {
        std::swap(a[1], b[1]);
        std::swap(a[3], b[3]);
        std::swap(a[5], b[5]);
        std::swap(a[7], b[7]);
    }
}

// Words 4, 5 and 7 are held complemented: seven rounds of the circuit started from these flags
// end with the same ones, so no group needs a NOT.
constexpr bool kComplemented[8] = {false, false, false, false, true, true, false, true};

template <typename V>
JH_INLINE void FlagComplemented(const V (&s)[8], Flagged<V> (&f)[8])
{
    for (int i = 0; i < 8; i++) f[i] = {s[i], kComplemented[i]};
}
template <typename V>
JH_INLINE void UnflagComplemented(const Flagged<V> (&f)[8], V (&s)[8])
{
    for (int i = 0; i < 8; i++) s[i] = f[i].n != kComplemented[i] ? Not(f[i].v) : f[i].v;
}

// The 42 rounds on the two halves a and b, round by round; words as kComplemented says.
template <typename V>
inline void SpreadE8(V (&a)[8], V (&b)[8])
{
    for (int r = 0; r < 42; r += 7) {
        Flagged<V> fa[8], fb[8];
        FlagComplemented(a, fa);
        FlagComplemented(b, fb);
        SpreadRound<0>(fa, fb, r);
        SpreadRound<1>(fa, fb, r + 1);
        SpreadRound<2>(fa, fb, r + 2);
        SpreadRound<3>(fa, fb, r + 3);
        SpreadRound<4>(fa, fb, r + 4);
        SpreadRound<5>(fa, fb, r + 5);
        SpreadRound<6>(fa, fb, r + 6);
        UnflagComplemented(fa, a);
        UnflagComplemented(fb, b);
    }
}

// Two registers trade groups of S bits: x keeps its low groups (where mask is set) and takes
// y's low groups as its high ones; y gets x's high groups as its low ones and keeps its high
// ones. Done twice, it gives the registers back.
template <int S>
inline void TradeBits(__m256i& x, __m256i& y, uint64_t mask)
{
    const __m256i m = Broadcast<__m256i>(mask);
    const __m256i lo = Or(And(x, m), AndNot(m, ShiftLeft<S>(y)));
    const __m256i hi = Or(And(ShiftRight<S>(x), m), AndNot(m, y));
    x = lo;
    y = hi;
}

// Bits 1 and 2 of each byte trade places with the number of the input: r[u] then holds, in
// bit b0 + 2 u' of each byte, bit b0 + 2 u of input u' (for u, u' < 4).
inline void TradeInputBits(__m256i (&r)[4])
{
    TradeBits<2>(r[0], r[1], 0x3333333333333333ULL);
    TradeBits<2>(r[2], r[3], 0x3333333333333333ULL);
    TradeBits<4>(r[0], r[2], 0x0f0f0f0f0f0f0f0fULL);
    TradeBits<4>(r[1], r[3], 0x0f0f0f0f0f0f0f0fULL);
}
inline void UntradeInputBits(__m256i (&r)[4])
{
    TradeBits<4>(r[0], r[2], 0x0f0f0f0f0f0f0f0fULL);
    TradeBits<4>(r[1], r[3], 0x0f0f0f0f0f0f0f0fULL);
    TradeBits<2>(r[0], r[1], 0x3333333333333333ULL);
    TradeBits<2>(r[2], r[3], 0x3333333333333333ULL);
}

// Words k and k + 1 of four 64-byte inputs into the layout: a = word k, b = word k + 1.
inline void Spread(const unsigned char* const in[4], int k, __m256i (&a)[2], __m256i (&b)[2])
{
    __m256i y[4];
    for (int u = 0; u < 4; u++) y[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[u] + 16 * k));
    TradeInputBits(y);
    // Bytes of the four registers side by side: q[n] holds bytes 4n..4n+3 of both words.
    const __m256i l01 = _mm256_unpacklo_epi8(y[0], y[1]), h01 = _mm256_unpackhi_epi8(y[0], y[1]);
    const __m256i l23 = _mm256_unpacklo_epi8(y[2], y[3]), h23 = _mm256_unpackhi_epi8(y[2], y[3]);
    const __m256i q0 = _mm256_unpacklo_epi16(l01, l23), q1 = _mm256_unpackhi_epi16(l01, l23);
    const __m256i q2 = _mm256_unpacklo_epi16(h01, h23), q3 = _mm256_unpackhi_epi16(h01, h23);
    a[0] = _mm256_permute2x128_si256(q0, q1, 0x20);
    a[1] = _mm256_permute2x128_si256(q2, q3, 0x20);
    b[0] = _mm256_permute2x128_si256(q0, q1, 0x31);
    b[1] = _mm256_permute2x128_si256(q2, q3, 0x31);
}

// The inverse: words a and b in the layout to bytes 16k..16k+31 of four outputs.
inline void Gather(const __m256i (&a)[2], const __m256i (&b)[2], unsigned char* const out[4], int k)
{
    // Per lane, byte 4j + u goes to 4u + j: each 32-bit group then holds four bytes of one register.
    const __m256i byOutput = _mm256_broadcastsi128_si256(_mm_set_epi8(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0));
    const __m256i q0 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(a[0], b[0], 0x20), byOutput);
    const __m256i q1 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(a[0], b[0], 0x31), byOutput);
    const __m256i q2 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(a[1], b[1], 0x20), byOutput);
    const __m256i q3 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(a[1], b[1], 0x31), byOutput);
    const __m256i u0 = _mm256_unpacklo_epi32(q0, q1), u1 = _mm256_unpackhi_epi32(q0, q1);
    const __m256i u2 = _mm256_unpacklo_epi32(q2, q3), u3 = _mm256_unpackhi_epi32(q2, q3);
    __m256i y[4] = {_mm256_unpacklo_epi64(u0, u2), _mm256_unpackhi_epi64(u0, u2), _mm256_unpacklo_epi64(u1, u3),
                    _mm256_unpackhi_epi64(u1, u3)};
    UntradeInputBits(y);
    for (int u = 0; u < 4; u++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[u] + 16 * k), y[u]);
}

// The initial state in the layout, words as kComplemented says.
struct SpreadIv {
    SpreadWord w[8];
    SpreadIv()
    {
        for (int k = 0; k < 8; k++) {
            const uint64_t flip = kComplemented[k] ? ~0ULL : 0;
            w[k] = SpreadWord(kJh512Iv[2 * k] ^ flip, kJh512Iv[2 * k + 1] ^ flip);
        }
    }
};

} // namespace

// JH-512 of four 64-byte messages: the message block, then the padding block, all in the
// layout above; the inputs and the outputs are converted once.
void Jh512Of64x4X86(const unsigned char* const in[4], unsigned char* const out[4])
{
    static const SpreadIv iv;  // built on the first call (a thread-safe local static)
    __m256i m[4][2], s[2][8];
    Spread(in, 0, m[0], m[1]);
    Spread(in, 2, m[2], m[3]);
    for (int h = 0; h < 2; h++) {
        for (int k = 0; k < 4; k++) s[h][k] = Xor(LoadSpread(iv.w[k], h), m[k][h]);
        for (int k = 4; k < 8; k++) s[h][k] = LoadSpread(iv.w[k], h);
    }
    SpreadE8(s[0], s[1]);
    for (int h = 0; h < 2; h++) {
        for (int k = 0; k < 4; k++) s[h][k + 4] = Xor(s[h][k + 4], m[k][h]);
        s[h][0] = Xor(s[h][0], LoadSpread(kSpreadPad0, h));
        s[h][3] = Xor(s[h][3], LoadSpread(kSpreadPad3, h));
    }
    SpreadE8(s[0], s[1]);
    __m256i o[4][2];
    for (int h = 0; h < 2; h++) {
        o[0][h] = Xor(s[h][4], LoadSpread(kSpreadNotPad0, h));
        o[1][h] = Not(s[h][5]);
        o[2][h] = s[h][6];
        o[3][h] = Xor(s[h][7], LoadSpread(kSpreadNotPad3, h));
    }
    Gather(o[0], o[1], out, 0);
    Gather(o[2], o[3], out, 2);
}

} // namespace hashkit

#endif
