// Byte-order and rotation helpers shared by the hash kit. Header-only, no state.
#ifndef OSTRINE_CRYPTO_COMMON_H
#define OSTRINE_CRYPTO_COMMON_H

#include <cstdint>
#include <cstring>

namespace hashkit {

inline uint64_t ReadLE64(const unsigned char* p)
{
    uint64_t x;
    memcpy(&x, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

inline void WriteLE64(unsigned char* p, uint64_t x)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    memcpy(p, &x, 8);
}

inline uint64_t ReadBE64(const unsigned char* p)
{
    uint64_t x;
    memcpy(&x, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

inline void WriteBE64(unsigned char* p, uint64_t x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    memcpy(p, &x, 8);
}

constexpr uint64_t Rotl64(uint64_t x, int n) { return (x << n) | (x >> ((64 - n) & 63)); }
constexpr uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << ((64 - n) & 63)); }

} // namespace hashkit

#endif
