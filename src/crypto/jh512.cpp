// JH-512 with 42 rounds: padding, buffering and the portable bit-sliced compression function.
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/jh512_tables.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

namespace {

// The two 4-bit S-boxes in sliced form; each bit of c picks S1 over S0 for that element.
#define JH_SBOX(m0, m1, m2, m3, c)   \
    do {                             \
        uint64_t t_ = 0;             \
        m3 = ~m3;                    \
        m0 ^= ~m2 & (c);             \
        t_ = (c) ^ (m0 & m1);        \
        m0 ^= m2 & m3;               \
        m3 ^= ~m1 & m2;              \
        m1 ^= m0 & m2;               \
        m2 ^= m0 & ~m3;              \
        m0 ^= m1 | m3;               \
        m3 ^= m1 & m2;               \
        m1 ^= t_ & m0;               \
        m2 ^= t_;                    \
    } while (0)

// The first four lines must read m0..m3 before they change, and the last four read the updated
// m4..m7. Reordering the two groups breaks the map, which has to match jhgen::L, from which the
// round constants are derived.
#define JH_L(m0, m1, m2, m3, m4, m5, m6, m7) \
    do {                                     \
        m4 ^= m1;                            \
        m5 ^= m2;                            \
        m6 ^= m0 ^ m3;                       \
        m7 ^= m0;                            \
        m0 ^= m5;                            \
        m1 ^= m6;                            \
        m2 ^= m4 ^ m7;                       \
        m3 ^= m4;                            \
    } while (0)

// Exchanges neighboring n-bit groups; mask selects the lower group of each pair. With n = 4, 0xa5
// becomes 0x5a.
constexpr uint64_t SwapBits(uint64_t x, uint64_t mask, int n) { return ((x & mask) << n) | ((x >> n) & mask); }

// Swaps groups of 2^k bits for k = 0 to 5. Groups of 64 bits span two words, so E8 handles k = 6
// itself.
constexpr uint64_t Swap(uint64_t x, int k)
{
    switch (k) {
    case 0: return SwapBits(x, 0x5555555555555555ULL, 1);
    case 1: return SwapBits(x, 0x3333333333333333ULL, 2);
    case 2: return SwapBits(x, 0x0f0f0f0f0f0f0f0fULL, 4);
    case 3: return SwapBits(x, 0x00ff00ff00ff00ffULL, 8);
    case 4: return SwapBits(x, 0x0000ffff0000ffffULL, 16);
    default: return Rotl64(x, 32);
    }
}

// E8 on the state x_k = words s[2k], s[2k + 1].
constexpr void E8(uint64_t s[16])
{
    for (int r = 0; r < 42; r++) {
        const int k = r % 7;
        // The two 64-bit halves of the sliced words don't interact before the swap for k = 6, so
        // each half runs on its own.
        for (int w = 0; w < 2; w++) {
            uint64_t x0 = s[w], x1 = s[2 + w], x2 = s[4 + w], x3 = s[6 + w];
            uint64_t x4 = s[8 + w], x5 = s[10 + w], x6 = s[12 + w], x7 = s[14 + w];
            JH_SBOX(x0, x2, x4, x6, kJhConstants.even[r][w]);
            JH_SBOX(x1, x3, x5, x7, kJhConstants.odd[r][w]);
            JH_L(x0, x2, x4, x6, x1, x3, x5, x7);
            if (k < 6) {
                x1 = Swap(x1, k);
                x3 = Swap(x3, k);
                x5 = Swap(x5, k);
                x7 = Swap(x7, k);
            }
            s[w] = x0; s[2 + w] = x1; s[4 + w] = x2; s[6 + w] = x3;
            s[8 + w] = x4; s[10 + w] = x5; s[12 + w] = x6; s[14 + w] = x7;
        }
        // Exchanges the halves of x1, x3, x5 and x7. This has to wait until both passes over w
        // have stored their results.
        if (k == 6) {
            for (int i = 1; i < 8; i += 2) {
                const uint64_t t = s[2 * i];
                s[2 * i] = s[2 * i + 1];
                s[2 * i + 1] = t;
            }
        }
    }
}

struct Iv {
    uint64_t h[16];
    // The chaining value after the zero block from the state that holds the output size.
    constexpr Iv() : h()
    {
        h[0] = 0x02;  // 512 as two big-endian bytes: 0x02, 0x00
        // A zero block would change nothing in either XOR of the compression, so E8 alone gives
        // the chaining value.
        E8(h);
    }
};
constexpr Iv kJhIv{};

} // namespace

// Gives code outside this file access to the initial value; the four-message vector code builds
// its spread state from it.
alignas(32) const uint64_t kJh512Iv[16] = {
    kJhIv.h[0], kJhIv.h[1], kJhIv.h[2], kJhIv.h[3], kJhIv.h[4], kJhIv.h[5], kJhIv.h[6], kJhIv.h[7],
    kJhIv.h[8], kJhIv.h[9], kJhIv.h[10], kJhIv.h[11], kJhIv.h[12], kJhIv.h[13], kJhIv.h[14], kJhIv.h[15]};

void Jh512CompressPortable(uint64_t h[16], const unsigned char* block)
{
    uint64_t m[8];
    for (int i = 0; i < 8; i++) {
        m[i] = ReadLE64(block + 8 * i);
        h[i] ^= m[i];
    }
    E8(h);
    // The same block goes into the first half before E8 and into the second half after it, hence
    // the copy in m.
    for (int i = 0; i < 8; i++) h[8 + i] ^= m[i];
}

} // namespace hashkit

using namespace hashkit;

void Jh512Init(Jh512Context& ctx)
{
    memcpy(ctx.h, kJhIv.h, sizeof(ctx.h));
    ctx.bits = 0;
    ctx.len = 0;
}

void Jh512Update(Jh512Context& ctx, const unsigned char* data, size_t len)
{
    auto compress = ActiveOps().jh512;
    // The count is in bits and wraps modulo 2^64.
    ctx.bits += 8 * static_cast<uint64_t>(len);
    AbsorbBlocks<64>(ctx.buf, ctx.len, data, len, [&](const unsigned char* block) { compress(ctx.h, block); });
}

void Jh512Close(Jh512Context& ctx, unsigned char out[64])
{
    auto compress = ActiveOps().jh512;
    unsigned char* b = ctx.buf;
    size_t n = ctx.len;
    // At least 512 bits of padding: a 1 bit, zeros, and the 128-bit length at the end.
    b[n++] = 0x80;
    // True when the buffer held data before the 0x80. That block is zero-filled and compressed,
    // and the length gets a block of its own: 3 bytes give n = 4, 60 zeros, then a second block.
    // An empty message has n = 1 and needs just one block.
    if (n > 1) {
        memset(b + n, 0, 64 - n);
        compress(ctx.h, b);
        n = 0;
    }
    memset(b + n, 0, 56 - n);
    WriteBE64(b + 48, 0);
    WriteBE64(b + 56, ctx.bits);
    compress(ctx.h, b);
    // The digest is the second half of the state. The context isn't reset here, so call Jh512Init
    // before reusing it.
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, ctx.h[8 + i]);
}
