// BLAKE-512 with 16 rounds: padding, buffering and the portable compression function.
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/ops.h"
#include "crypto/blake512_tables.h"

#include <cstring>

namespace hashkit {

// Mixes one 128-byte block into h in place. The bits argument counts the message bits up to the
// end of this block, leaving out padding; it is 0 for a block that holds no message bits.
void Blake512CompressPortable(uint64_t h[8], const unsigned char* block, uint64_t bits)
{
    uint64_t m[16];
    for (int i = 0; i < 16; i++) m[i] = ReadBE64(block + 8 * i);
    uint64_t v[16];
    for (int i = 0; i < 8; i++) v[i] = h[i];
    for (int i = 0; i < 4; i++) v[8 + i] = kBlakePi[i];  // the salt is zero
    v[12] = bits ^ kBlakePi[4];
    v[13] = bits ^ kBlakePi[5];
    v[14] = kBlakePi[6];  // high half of the counter: messages stay below 2^64 bits
    v[15] = kBlakePi[7];

// Uses v, m and s from the surrounding scope. Each message word is xored with the constant picked
// by the other index, and the second half swaps the two roles.
#define BLAKE_G(a, b, c, d, x, y)                              \
    do {                                                       \
        v[a] += v[b] + (m[s[x]] ^ kBlakePi[s[y]]);             \
        v[d] = Rotr64(v[d] ^ v[a], 32);                        \
        v[c] += v[d];                                          \
        v[b] = Rotr64(v[b] ^ v[c], 25);                        \
        v[a] += v[b] + (m[s[y]] ^ kBlakePi[s[x]]);             \
        v[d] = Rotr64(v[d] ^ v[a], 16);                        \
        v[c] += v[d];                                          \
        v[b] = Rotr64(v[b] ^ v[c], 11);                        \
    } while (0)

#pragma GCC unroll 16
    for (int r = 0; r < 16; r++) {
        // Rounds 10 to 15 use rows 0 to 5 again.
        const unsigned char* s = kBlakeSigma[r % 10];
        BLAKE_G(0, 4, 8, 12, 0, 1);
        BLAKE_G(1, 5, 9, 13, 2, 3);
        BLAKE_G(2, 6, 10, 14, 4, 5);
        BLAKE_G(3, 7, 11, 15, 6, 7);
        // The four calls above mix the columns of the 4x4 state; these four mix its diagonals.
        BLAKE_G(0, 5, 10, 15, 8, 9);
        BLAKE_G(1, 6, 11, 12, 10, 11);
        BLAKE_G(2, 7, 8, 13, 12, 13);
        BLAKE_G(3, 4, 9, 14, 14, 15);
    }
#undef BLAKE_G
    for (int i = 0; i < 8; i++) h[i] ^= v[i] ^ v[i + 8];
}

} // namespace hashkit

using namespace hashkit;

void Blake512Init(Blake512Context& ctx)
{
    // The initial value is SHA-512's.
    static const uint64_t iv[8] = {
        0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
        0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};
    memcpy(ctx.h, iv, sizeof(iv));
    ctx.bits = 0;
    ctx.len = 0;
}

void Blake512Update(Blake512Context& ctx, const unsigned char* data, size_t len)
{
    auto compress = ActiveOps().blake512;
    AbsorbBlocks<128>(ctx.buf, ctx.len, data, len, [&](const unsigned char* block) {
        // Raised before the call, since the counter must include the block being compressed.
        ctx.bits += 1024;
        compress(ctx.h, block, ctx.bits);
    });
}

// Leaves h and the buffer altered, so the context needs Blake512Init before another message.
void Blake512Close(Blake512Context& ctx, unsigned char out[64])
{
    auto compress = ActiveOps().blake512;
    const uint64_t total = ctx.bits + 8 * ctx.len;
    unsigned char* b = ctx.buf;
    size_t n = ctx.len;
    // There is room for this byte because AbsorbBlocks leaves fewer than 128 bytes buffered.
    b[n] = 0x80;
    if (n < 112) {
        memset(b + n + 1, 0, 111 - n);
        // An OR, because with 111 bytes buffered this is the same byte as the 0x80 marker and must
        // become 0x81.
        b[111] |= 0x01;
        WriteBE64(b + 112, 0);
        WriteBE64(b + 120, total);
        // With nothing buffered the block is pure padding, so its counter is 0.
        compress(ctx.h, b, n ? total : 0);
    } else {
        // From 112 bytes on, the 16-byte length no longer fits. This block takes the last message
        // bytes and the full count; the next holds only padding and takes 0.
        memset(b + n + 1, 0, 127 - n);
        compress(ctx.h, b, total);
        memset(b, 0, 112);
        b[111] = 0x01;
        WriteBE64(b + 112, 0);
        WriteBE64(b + 120, total);
        compress(ctx.h, b, 0);
    }
    for (int i = 0; i < 8; i++) WriteBE64(out + 8 * i, ctx.h[i]);
}
