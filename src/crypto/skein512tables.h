// Constants of Skein-512 and its UBI step on 64-bit words: the key parity, the rotations, the
// tweak's flags, and the initial chaining value, worked out at compile time by the UBI of the
// configuration block. The UBI step is also the portable compression. It and the IV sit in an
// anonymous namespace, so each file that includes this header gets its own copy, built for that
// file's instruction set. No state.
#ifndef OSTRINE_CRYPTO_SKEIN512TABLES_H
#define OSTRINE_CRYPTO_SKEIN512TABLES_H

#include "crypto/common.h"

#include <cstdint>

namespace hashkit {

inline constexpr uint64_t kSkeinParity = 0x1BD11BDAA9FC1A22ULL;
inline constexpr int kSkeinRot[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
                                        {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22}};

// Flags in the high tweak word.
inline constexpr uint64_t kSkeinFirst = 1ULL << 62;
inline constexpr uint64_t kSkeinFinal = 1ULL << 63;
inline constexpr uint64_t kSkeinTypeCfg = 4ULL << 56;
inline constexpr uint64_t kSkeinTypeMsg = 48ULL << 56;
inline constexpr uint64_t kSkeinTypeOut = 63ULL << 56;

namespace {

// Word pairs mixed by round d of each group of four: the permutation of the words is folded
// into the choice of pairs, so words never move.
#define SKEIN_MIX(a, b, r) \
    do {                   \
        v[a] += v[b];      \
        v[b] = Rotl64(v[b], r) ^ v[a]; \
    } while (0)

#define SKEIN_4ROUNDS(r0, r1, r2, r3)                                                              \
    do {                                                                                           \
        SKEIN_MIX(0, 1, kSkeinRot[r0][0]); SKEIN_MIX(2, 3, kSkeinRot[r0][1]); SKEIN_MIX(4, 5, kSkeinRot[r0][2]); SKEIN_MIX(6, 7, kSkeinRot[r0][3]); \
        SKEIN_MIX(2, 1, kSkeinRot[r1][0]); SKEIN_MIX(4, 7, kSkeinRot[r1][1]); SKEIN_MIX(6, 5, kSkeinRot[r1][2]); SKEIN_MIX(0, 3, kSkeinRot[r1][3]); \
        SKEIN_MIX(4, 1, kSkeinRot[r2][0]); SKEIN_MIX(6, 3, kSkeinRot[r2][1]); SKEIN_MIX(0, 5, kSkeinRot[r2][2]); SKEIN_MIX(2, 7, kSkeinRot[r2][3]); \
        SKEIN_MIX(6, 1, kSkeinRot[r3][0]); SKEIN_MIX(0, 7, kSkeinRot[r3][1]); SKEIN_MIX(2, 5, kSkeinRot[r3][2]); SKEIN_MIX(4, 3, kSkeinRot[r3][3]); \
    } while (0)

// Adds subkey s: key words (s + i) mod 9, tweak words s mod 3 and (s + 1) mod 3, and s.
#define SKEIN_INJECT(s)                                          \
    do {                                                         \
        for (int i_ = 0; i_ < 8; i_++) v[i_] += k[(s) % 9 + i_]; \
        v[5] += t[(s) % 3];                                      \
        v[6] += t[(s) % 3 + 1];                                  \
        v[7] += static_cast<uint64_t>(s);                        \
    } while (0)

// One UBI step: h = Threefish(key h, tweak t, block m) ^ m.
constexpr void SkeinUbiWords(uint64_t h[8], const uint64_t m[8], uint64_t t0, uint64_t t1)
{
    // Key and tweak words repeated so that no index needs a modulo.
    uint64_t k[17] = {};
    k[8] = kSkeinParity;
    for (int i = 0; i < 8; i++) {
        k[i] = k[i + 9] = h[i];
        k[8] ^= h[i];
    }
    const uint64_t t[4] = {t0, t1, t0 ^ t1, t0};
    uint64_t v[8] = {};
    for (int i = 0; i < 8; i++) v[i] = m[i] + k[i];
    v[5] += t0;
    v[6] += t1;
#pragma GCC unroll 9
    for (int s = 1; s < 19; s += 2) {
        SKEIN_4ROUNDS(0, 1, 2, 3);
        SKEIN_INJECT(s);
        SKEIN_4ROUNDS(4, 5, 6, 7);
        SKEIN_INJECT(s + 1);
    }
    for (int i = 0; i < 8; i++) h[i] = v[i] ^ m[i];
}

struct SkeinIv {
    uint64_t h[8];
    // UBI of the configuration block: schema "SHA3", version 1, output 512 bits, no tree.
    constexpr SkeinIv() : h()
    {
        const uint64_t cfg[8] = {0x0000000133414853ULL, 512, 0, 0, 0, 0, 0, 0};
        SkeinUbiWords(h, cfg, 32, kSkeinFirst | kSkeinFinal | kSkeinTypeCfg);
    }
};
constexpr SkeinIv kSkeinIv{};

#undef SKEIN_INJECT
#undef SKEIN_4ROUNDS
#undef SKEIN_MIX

} // namespace

} // namespace hashkit

#endif
