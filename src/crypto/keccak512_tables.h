// Constants of Keccak-f[1600], derived at compile time from their definitions: round constants
// from the LFSR x^8 + x^6 + x^5 + x^4 + 1, rotation offsets from the (x, y) -> (y, 2x + 3y) walk.
#ifndef OSTRINE_CRYPTO_KECCAK512_TABLES_H
#define OSTRINE_CRYPTO_KECCAK512_TABLES_H

#include <cstdint>

namespace hashkit {

struct KeccakTables {
    uint64_t rc[24];
    int rot[25];  // by lane index x + 5y
    constexpr KeccakTables() : rc(), rot()
    {
        unsigned lfsr = 1;
        for (int i = 0; i < 24; i++)
            for (int j = 0; j < 7; j++) {
                if (lfsr & 1) rc[i] |= 1ULL << ((1 << j) - 1);
                lfsr = (lfsr & 0x80) ? ((lfsr << 1) ^ 0x171) : (lfsr << 1);
            }
        int x = 1, y = 0;
        for (int t = 0; t < 24; t++) {
            rot[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
            const int nx = y, ny = (2 * x + 3 * y) % 5;
            x = nx;
            y = ny;
        }
    }
};
inline constexpr KeccakTables kKeccak{};
static_assert(kKeccak.rc[0] == 1 && kKeccak.rc[23] == 0x8000000080008008ULL, "Keccak round constants");

} // namespace hashkit

#endif
