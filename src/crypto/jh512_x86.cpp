// JH-512 on vector registers: the bit-sliced state x0..x7 is exactly eight 128-bit words, and
// the seven kinds of bit-group swaps become shifts and shuffles within 128 bits. The same code
// runs on 256-bit registers to compress two independent states at once (one per half), and four
// as two such sets round by round. Built with -mavx2; called only when the CPU has AVX2.
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__)

#include "crypto/jh512_tables.h"

#include <immintrin.h>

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

template <int N, typename V>
inline V SwapBits(V x, uint64_t mask)
{
    const V m = Broadcast<V>(mask);
    return Or(ShiftLeft<N>(And(x, m)), And(ShiftRight<N>(x), m));
}

inline __m128i SwapBytes(__m128i x) { return _mm_shuffle_epi8(x, _mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)); }
inline __m256i SwapBytes(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(_mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)));
}
inline __m128i Swap16(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1); }
inline __m256i Swap16(__m256i x) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xb1), 0xb1); }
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

template <int K, typename V>
JH_INLINE void RoundFlagged(Flagged<V> (&s)[8], int r)
{
    SboxFlagged(s[0], s[2], s[4], s[6], LoadConstant<V>(kJhConstants.even[r]));
    SboxFlagged(s[1], s[3], s[5], s[7], LoadConstant<V>(kJhConstants.odd[r]));
    s[1] = FXor(s[1], s[2]);
    s[3] = FXor(s[3], s[4]);
    s[5] = FXor(s[5], FXor(s[0], s[6]));
    s[7] = FXor(s[7], s[0]);
    s[0] = FXor(s[0], s[3]);
    s[2] = FXor(s[2], s[5]);
    s[4] = FXor(s[4], FXor(s[1], s[7]));
    s[6] = FXor(s[6], s[1]);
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

// The 42 rounds on two sets of states, round by round, so that each set's work fills the
// other's dependency chains.
template <typename V>
inline void E8Twice(V (&s)[8], V (&t)[8])
{
    for (int r = 0; r < 42; r += 7) {
        Flagged<V> fs[8], ft[8];
        Flag(s, fs);
        Flag(t, ft);
        RoundFlagged<0>(fs, r);
        RoundFlagged<0>(ft, r);
        RoundFlagged<1>(fs, r + 1);
        RoundFlagged<1>(ft, r + 1);
        RoundFlagged<2>(fs, r + 2);
        RoundFlagged<2>(ft, r + 2);
        RoundFlagged<3>(fs, r + 3);
        RoundFlagged<3>(ft, r + 3);
        RoundFlagged<4>(fs, r + 4);
        RoundFlagged<4>(ft, r + 4);
        RoundFlagged<5>(fs, r + 5);
        RoundFlagged<5>(ft, r + 5);
        RoundFlagged<6>(fs, r + 6);
        RoundFlagged<6>(ft, r + 6);
        Unflag(fs, s);
        Unflag(ft, t);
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

// Four states, two per register set; the spills of the second set cost less than its work
// hides of the first one's dependency chains.
void Jh512Compress4X86(uint64_t* const h[4], const unsigned char* const block[4])
{
    __m256i m[2][4], s[2][8];
    for (int j = 0; j < 2; j++) {
        for (int k = 0; k < 4; k++) m[j][k] = Load2(block[2 * j], block[2 * j + 1], k);
        for (int k = 0; k < 4; k++) s[j][k] = Xor(Load2(h[2 * j], h[2 * j + 1], k), m[j][k]);
        for (int k = 4; k < 8; k++) s[j][k] = Load2(h[2 * j], h[2 * j + 1], k);
    }
    E8Twice(s[0], s[1]);
    for (int j = 0; j < 2; j++) {
        for (int k = 0; k < 4; k++) Store2(h[2 * j], h[2 * j + 1], k, s[j][k]);
        for (int k = 4; k < 8; k++) Store2(h[2 * j], h[2 * j + 1], k, Xor(s[j][k], m[j][k - 4]));
    }
}

} // namespace hashkit

#endif
