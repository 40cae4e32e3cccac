// Tables of Groestl-512 computed at compile time: the AES S-box (inverse in GF(2^8) followed by
// the affine map) and, for the portable code, the S-box merged with MixBytes for each row.
#ifndef OSTRINE_CRYPTO_GROESTL512_TABLES_H
#define OSTRINE_CRYPTO_GROESTL512_TABLES_H

#include <cstdint>

namespace hashkit {

constexpr unsigned GfMul(unsigned a, unsigned b)
{
    unsigned r = 0;
    for (int i = 0; i < 8; i++) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & 0x100) a ^= 0x11b;
    }
    return r;
}

struct SBox {
    unsigned char s[256];
    constexpr SBox() : s()
    {
        for (unsigned x = 0; x < 256; x++) {
            unsigned inv = 0;
            if (x) {
                // x^254 is the inverse of x.
                unsigned p = 1, base = x;
                for (unsigned e = 254; e; e >>= 1) {
                    if (e & 1) p = GfMul(p, base);
                    base = GfMul(base, base);
                }
                inv = p;
            }
            unsigned y = inv;
            for (int k = 1; k <= 4; k++) y ^= ((inv << k) | (inv >> (8 - k))) & 0xff;
            s[x] = static_cast<unsigned char>(y ^ 0x63);
        }
    }
};
inline constexpr SBox kSBox{};

// MixBytes multiplies each column by the circulant matrix with first row kMix.
inline constexpr unsigned char kGroestlMix[8] = {2, 2, 3, 4, 5, 3, 5, 7};

// kGroestlT[r][x]: the output column (row i in byte i) that S(x) in input row r adds.
struct GroestlT {
    uint64_t t[8][256];
    constexpr GroestlT() : t()
    {
        for (int r = 0; r < 8; r++)
            for (unsigned x = 0; x < 256; x++) {
                uint64_t w = 0;
                for (int i = 0; i < 8; i++)
                    w |= static_cast<uint64_t>(GfMul(kSBox.s[x], kGroestlMix[(r - i) & 7])) << (8 * i);
                t[r][x] = w;
            }
    }
};
inline constexpr GroestlT kGroestlT{};

// Left rotation of each row in P and in Q (ShiftBytes of the 1024-bit permutations).
inline constexpr int kGroestlShiftP[8] = {0, 1, 2, 3, 4, 5, 6, 11};
inline constexpr int kGroestlShiftQ[8] = {1, 3, 5, 11, 0, 2, 4, 6};

} // namespace hashkit

#endif
