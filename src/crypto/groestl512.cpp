// Groestl-512: padding, buffering and the portable permutations P and Q (table driven).
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/groestl512_tables.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

namespace {

inline unsigned Byte(uint64_t w, int row) { return static_cast<unsigned>(w >> (8 * row)) & 0xff; }

// Permutes the state in place. Each word is a column with row r in bits 8r to 8r+7, which is why
// callers load and store it little-endian.
void Rounds(uint64_t a[16], bool q)
{
    const int* shift = q ? kGroestlShiftQ : kGroestlShiftP;
    uint64_t t[16];
    for (int round = 0; round < 14; round++) {
        for (int j = 0; j < 16; j++) {
            const uint64_t c = static_cast<uint64_t>((j << 4) ^ round);
            // P changes only row 0; Q inverts every row and mixes c into row 7. For j = 3, round =
            // 2, c is 0x32 and Q XORs in 0xcdffffffffffffff.
            a[j] ^= q ? ~(c << 56) : c;
        }
        for (int j = 0; j < 16; j++) {
            uint64_t w = 0;
            // Reads columns still needed by later j, so results go to t until the round ends.
            for (int r = 0; r < 8; r++) w ^= kGroestlT.t[r][Byte(a[(j + shift[r]) & 15], r)];
            t[j] = w;
        }
        memcpy(a, t, sizeof(t));
    }
}

} // namespace

// Computes h = P(h ^ m) ^ Q(m) ^ h.
void Groestl512CompressPortable(uint64_t h[16], const unsigned char* block)
{
    uint64_t p[16], q[16];
    for (int j = 0; j < 16; j++) {
        q[j] = ReadLE64(block + 8 * j);
        p[j] = h[j] ^ q[j];
    }
    Rounds(p, false);
    Rounds(q, true);
    for (int j = 0; j < 16; j++) h[j] ^= p[j] ^ q[j];
}

void Groestl512OutputPortable(const uint64_t h[16], unsigned char out[64])
{
    uint64_t p[16];
    memcpy(p, h, sizeof(p));
    Rounds(p, false);
    for (int j = 0; j < 8; j++) WriteLE64(out + 8 * j, p[8 + j] ^ h[8 + j]);
}

} // namespace hashkit

using namespace hashkit;

void Groestl512Init(Groestl512Context& ctx)
{
    memset(ctx.h, 0, sizeof(ctx.h));
    ctx.h[15] = 0x0002000000000000ULL;  // the output size, 512, in the last state bytes
    ctx.blocks = 0;
    ctx.len = 0;
}

void Groestl512Update(Groestl512Context& ctx, const unsigned char* data, size_t len)
{
    auto compress = ActiveOps().groestl512;
    AbsorbBlocks<128>(ctx.buf, ctx.len, data, len, [&](const unsigned char* block) {
        compress(ctx.h, block);
        // Close needs this count for the length field.
        ctx.blocks++;
    });
}

// Requires ctx.len below 128. It overwrites h and buf, so Init must run before the context is
// reused.
void Groestl512Close(Groestl512Context& ctx, unsigned char out[64])
{
    const Ops& ops = ActiveOps();
    unsigned char* b = ctx.buf;
    size_t n = ctx.len;
    b[n++] = 0x80;
    // The length field counts blocks, the padding blocks included.
    uint64_t blocks = ctx.blocks + (n > 120 ? 2 : 1);
    // The count needs the last 8 bytes: 119 buffered bytes give n = 120 and fit one block, 120
    // give n = 121 and take two.
    if (n > 120) {
        memset(b + n, 0, 128 - n);
        ops.groestl512(ctx.h, b);
        n = 0;
    }
    memset(b + n, 0, 120 - n);
    WriteBE64(b + 120, blocks);
    ops.groestl512(ctx.h, b);
    ops.groestl512_out(ctx.h, out);
}
