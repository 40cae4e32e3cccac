// Constants of JH-512, derived at compile time. The round constants are defined on the 256
// four-bit elements of the state (C0 = the first 256 fraction bits of sqrt(2), C(r+1) = R6 of
// C(r) with zero constants). The code works on the bit-sliced state instead: eight 128-bit
// words, where each round permutes only the odd words by swapping bit groups of size 2^(r mod 7).
// That relabels the elements every round, so each round's constant is carried through the
// same relabeling; after 42 rounds the labels are back in place.
#ifndef OSTRINE_CRYPTO_JH512_TABLES_H
#define OSTRINE_CRYPTO_JH512_TABLES_H

#include <cstdint>

namespace hashkit {

namespace jhgen {

inline constexpr unsigned char kS0[16] = {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14};

// The linear map L on a pair of elements, most significant bit first.
constexpr void L(unsigned char& a, unsigned char& b)
{
    const unsigned a0 = a >> 3 & 1, a1 = a >> 2 & 1, a2 = a >> 1 & 1, a3 = a & 1;
    const unsigned b0 = b >> 3 & 1, b1 = b >> 2 & 1, b2 = b >> 1 & 1, b3 = b & 1;
    const unsigned d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const unsigned c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    a = static_cast<unsigned char>(c0 << 3 | c1 << 2 | c2 << 1 | c3);
    b = static_cast<unsigned char>(d0 << 3 | d1 << 2 | d2 << 1 | d3);
}

// The permutation P_d on n = 2^d entries: out[i] = in[src[i]].
template <int N>
struct Perm {
    int src[N];
    constexpr Perm() : src()
    {
        int a[N] = {}, w[N] = {};
        for (int i = 0; i < N; i++) a[i] = i;
        for (int i = 0; i < N / 4; i++) {  // pi: swap the last two of each four
            w[4 * i] = a[4 * i];
            w[4 * i + 1] = a[4 * i + 1];
            w[4 * i + 2] = a[4 * i + 3];
            w[4 * i + 3] = a[4 * i + 2];
        }
        for (int i = 0; i < N / 2; i++) {  // P': even entries first, then odd
            a[i] = w[2 * i];
            a[i + N / 2] = w[2 * i + 1];
        }
        for (int i = 0; i < N / 2; i++) src[i] = a[i];  // phi: swap pairs of the second half
        for (int i = N / 4; i < N / 2; i++) {
            src[2 * i] = a[2 * i + 1];
            src[2 * i + 1] = a[2 * i];
        }
    }
};

struct Tables {
    // Per round, the constant bits of the even words (x0, x2, x4, x6) and of the odd words,
    // as two little-endian 64-bit halves each.
    uint64_t even[42][2];
    uint64_t odd[42][2];
    bool relabeling_closes;

    constexpr Tables() : even(), odd(), relabeling_closes(false)
    {
        // Round constants as 64 elements of 4 bits, most significant first.
        unsigned char c[64] = {};
        const uint64_t c0[4] = {0x6a09e667f3bcc908ULL, 0xb2fb1366ea957d3eULL, 0x3adec17512775099ULL,
                                0xda2f590b0667322aULL};
        for (int i = 0; i < 64; i++) c[i] = static_cast<unsigned char>(c0[i / 16] >> (60 - 4 * (i % 16)) & 15);
        constexpr Perm<64> p6{};
        constexpr Perm<256> p8{};
        int sigma[128] = {};  // bit j of the sliced words holds elements 2 sigma(j) and 2 sigma(j) + 1
        for (int j = 0; j < 128; j++) sigma[j] = j;
        for (int r = 0; r < 42; r++) {
            for (int j = 0; j < 128; j++) {
                const unsigned be = c[(2 * sigma[j]) / 4] >> (3 - (2 * sigma[j]) % 4) & 1;
                const unsigned bo = c[(2 * sigma[j] + 1) / 4] >> (3 - (2 * sigma[j] + 1) % 4) & 1;
                const int word = j / 64, pos = (j / 8 % 8) * 8 + 7 - j % 8;
                even[r][word] |= static_cast<uint64_t>(be) << pos;
                odd[r][word] |= static_cast<uint64_t>(bo) << pos;
            }
            // Follow the elements through this round's permutation in both forms.
            int where[256] = {};
            for (int m = 0; m < 256; m++) where[p8.src[m]] = m;
            const int flip = 1 << (r % 7);
            int next[128] = {};
            for (int j = 0; j < 128; j++) {
                const int pe = where[2 * sigma[j]];
                const int po = where[2 * sigma[j ^ flip] + 1];
                if (pe % 2 != 0 || po != pe + 1) return;
                next[j] = pe / 2;
            }
            for (int j = 0; j < 128; j++) sigma[j] = next[j];
            // Next constant: S0 on every element, L on pairs, then P6.
            unsigned char v[64] = {};
            for (int i = 0; i < 64; i++) v[i] = kS0[c[i]];
            for (int i = 0; i < 32; i++) L(v[2 * i], v[2 * i + 1]);
            for (int i = 0; i < 64; i++) c[i] = v[p6.src[i]];
        }
        bool identity = true;
        for (int j = 0; j < 128; j++) identity = identity && sigma[j] == j;
        relabeling_closes = identity;
    }
};

} // namespace jhgen

inline constexpr jhgen::Tables kJhConstants{};
static_assert(kJhConstants.relabeling_closes, "JH bit-sliced rounds must match the element form");

} // namespace hashkit

#endif
