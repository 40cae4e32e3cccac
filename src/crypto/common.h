// Byte-order and rotation helpers shared by the hash kit. Header-only, no state.
#ifndef OSTRINE_CRYPTO_COMMON_H
#define OSTRINE_CRYPTO_COMMON_H

#include <cstddef>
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

// Feeds len bytes into a hash of kBlock-byte blocks: tops up the partial block held in buf
// (buffered bytes of it), hands every full block to compress(block) in order and keeps the
// rest. A full last block is compressed at once, so the padding always starts a fresh block.
template <size_t kBlock, typename Compress>
inline void AbsorbBlocks(unsigned char* buf, size_t& buffered, const unsigned char* data, size_t len,
                         Compress compress)
{
    if (buffered) {
        size_t n = kBlock - buffered < len ? kBlock - buffered : len;
        memcpy(buf + buffered, data, n);
        buffered += n;
        data += n;
        len -= n;
        if (buffered < kBlock) return;
        compress(static_cast<const unsigned char*>(buf));
        buffered = 0;
    }
    while (len >= kBlock) {
        compress(data);
        data += kBlock;
        len -= kBlock;
    }
    memcpy(buf, data, len);
    buffered = len;
}

constexpr uint64_t Rotl64(uint64_t x, int n) { return (x << n) | (x >> ((64 - n) & 63)); }
constexpr uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << ((64 - n) & 63)); }

} // namespace hashkit

#endif
