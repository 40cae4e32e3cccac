// JH-512 on 128-bit registers: the bit-sliced state x0..x7 is exactly eight SSE registers, and
// the seven kinds of bit-group swaps become shifts and shuffles. Built with -mavx2 for the
// three-operand forms; called only when the CPU has AVX2.
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__)

#include "crypto/jh512_tables.h"

#include <immintrin.h>

namespace hashkit {

namespace {

inline __m128i SwapBits(__m128i x, uint64_t mask, int n)
{
    const __m128i m = _mm_set1_epi64x(static_cast<long long>(mask));
    return _mm_or_si128(_mm_slli_epi64(_mm_and_si128(x, m), n), _mm_and_si128(_mm_srli_epi64(x, n), m));
}

template <int K>
inline __m128i Swap(__m128i x)
{
    if constexpr (K == 0) return SwapBits(x, 0x5555555555555555ULL, 1);
    if constexpr (K == 1) return SwapBits(x, 0x3333333333333333ULL, 2);
    if constexpr (K == 2) return SwapBits(x, 0x0f0f0f0f0f0f0f0fULL, 4);
    if constexpr (K == 3) return _mm_shuffle_epi8(x, _mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    if constexpr (K == 4) return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1);
    if constexpr (K == 5) return _mm_shuffle_epi32(x, 0xb1);
    if constexpr (K == 6) return _mm_shuffle_epi32(x, 0x4e);
}

inline void Sbox(__m128i& m0, __m128i& m1, __m128i& m2, __m128i& m3, __m128i c)
{
    m3 = _mm_xor_si128(m3, _mm_set1_epi32(-1));
    m0 = _mm_xor_si128(m0, _mm_andnot_si128(m2, c));
    const __m128i t = _mm_xor_si128(c, _mm_and_si128(m0, m1));
    m0 = _mm_xor_si128(m0, _mm_and_si128(m2, m3));
    m3 = _mm_xor_si128(m3, _mm_andnot_si128(m1, m2));
    m1 = _mm_xor_si128(m1, _mm_and_si128(m0, m2));
    m2 = _mm_xor_si128(m2, _mm_andnot_si128(m3, m0));
    m0 = _mm_xor_si128(m0, _mm_or_si128(m1, m3));
    m3 = _mm_xor_si128(m3, _mm_and_si128(m1, m2));
    m1 = _mm_xor_si128(m1, _mm_and_si128(t, m0));
    m2 = _mm_xor_si128(m2, t);
}

struct State {
    __m128i x0, x1, x2, x3, x4, x5, x6, x7;
};

template <int K>
inline void Round(State& s, int r)
{
    const __m128i ce = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kJhConstants.even[r]));
    const __m128i co = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kJhConstants.odd[r]));
    Sbox(s.x0, s.x2, s.x4, s.x6, ce);
    Sbox(s.x1, s.x3, s.x5, s.x7, co);
    // L on (x0, x2, x4, x6) and (x1, x3, x5, x7)
    s.x1 = _mm_xor_si128(s.x1, s.x2);
    s.x3 = _mm_xor_si128(s.x3, s.x4);
    s.x5 = _mm_xor_si128(s.x5, _mm_xor_si128(s.x0, s.x6));
    s.x7 = _mm_xor_si128(s.x7, s.x0);
    s.x0 = _mm_xor_si128(s.x0, s.x3);
    s.x2 = _mm_xor_si128(s.x2, s.x5);
    s.x4 = _mm_xor_si128(s.x4, _mm_xor_si128(s.x1, s.x7));
    s.x6 = _mm_xor_si128(s.x6, s.x1);
    s.x1 = Swap<K>(s.x1);
    s.x3 = Swap<K>(s.x3);
    s.x5 = Swap<K>(s.x5);
    s.x7 = Swap<K>(s.x7);
}

} // namespace

void Jh512CompressX86(uint64_t h[16], const unsigned char* block)
{
    __m128i* hv = reinterpret_cast<__m128i*>(h);
    const __m128i* mv = reinterpret_cast<const __m128i*>(block);
    const __m128i m0 = _mm_loadu_si128(mv), m1 = _mm_loadu_si128(mv + 1);
    const __m128i m2 = _mm_loadu_si128(mv + 2), m3 = _mm_loadu_si128(mv + 3);
    State s;
    s.x0 = _mm_xor_si128(_mm_load_si128(hv), m0);
    s.x1 = _mm_xor_si128(_mm_load_si128(hv + 1), m1);
    s.x2 = _mm_xor_si128(_mm_load_si128(hv + 2), m2);
    s.x3 = _mm_xor_si128(_mm_load_si128(hv + 3), m3);
    s.x4 = _mm_load_si128(hv + 4);
    s.x5 = _mm_load_si128(hv + 5);
    s.x6 = _mm_load_si128(hv + 6);
    s.x7 = _mm_load_si128(hv + 7);
    for (int r = 0; r < 42; r += 7) {
        Round<0>(s, r);
        Round<1>(s, r + 1);
        Round<2>(s, r + 2);
        Round<3>(s, r + 3);
        Round<4>(s, r + 4);
        Round<5>(s, r + 5);
        Round<6>(s, r + 6);
    }
    _mm_store_si128(hv, s.x0);
    _mm_store_si128(hv + 1, s.x1);
    _mm_store_si128(hv + 2, s.x2);
    _mm_store_si128(hv + 3, s.x3);
    _mm_store_si128(hv + 4, _mm_xor_si128(s.x4, m0));
    _mm_store_si128(hv + 5, _mm_xor_si128(s.x5, m1));
    _mm_store_si128(hv + 6, _mm_xor_si128(s.x6, m2));
    _mm_store_si128(hv + 7, _mm_xor_si128(s.x7, m3));
}

} // namespace hashkit

#endif
