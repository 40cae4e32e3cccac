/*
 * Computes a seeded 32-bit hash that is fast rather than cryptographic. Whole words are mixed into
 * the running state first, then the leftover bytes, then the length, and a last scramble spreads
 * the differences over the result.
 */
#include "crypto/hash.h"

// r must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
static inline uint32_t ROTL32(uint32_t x, int8_t r)
{
    return (x << r) | (x >> (32 - r));
}

unsigned int MurmurHash3(unsigned int nHashSeed, const std::vector<unsigned char>& vDataToHash)
{
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    const size_t nLen = vDataToHash.size();
    const unsigned char* pData = vDataToHash.data();
    const size_t nBlocks = nLen / 4;

    uint32_t h1 = nHashSeed;

    // Whole 4-byte blocks, each read as a little-endian word.
    for (size_t i = 0; i < nBlocks; i++) {
        const unsigned char* p = pData + 4 * i;
        uint32_t k1 = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        k1 *= c1;
        k1 = ROTL32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = ROTL32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    // Tail of 1 to 3 bytes.
    const unsigned char* tail = pData + 4 * nBlocks;
    uint32_t k1 = 0;
    // For 7 bytes, tail points at byte 4 and case 3 falls through to take bytes 6, 5 and 4. A
    // multiple of 4, zero included, matches no case, so tail is not read.
    switch (nLen & 3) {
    case 3:
        k1 ^= (uint32_t)tail[2] << 16;
        [[fallthrough]];
    case 2:
        k1 ^= (uint32_t)tail[1] << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = ROTL32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // Finish.
    h1 ^= (uint32_t)nLen;
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}
