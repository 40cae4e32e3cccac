// Keccak-512 as submitted to the competition's final round: rate 576 bits, capacity 1024, and
// the multi-rate padding that starts with 0x01 (not the 0x06 of the later standard).
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/keccak512_tables.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

void KeccakF1600Portable(uint64_t a[25])
{
    for (int round = 0; round < 24; round++) {
        uint64_t c[5], b[25];
        for (int x = 0; x < 5; x++) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; x++) {
            const uint64_t d = c[(x + 4) % 5] ^ Rotl64(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
        }
        // rho and pi: B[y, 2x + 3y] = rot(A[x, y])
        for (int x = 0; x < 5; x++)
            for (int y = 0; y < 5; y++)
                b[y + 5 * ((2 * x + 3 * y) % 5)] = Rotl64(a[x + 5 * y], kKeccak.rot[x + 5 * y]);
        for (int y = 0; y < 25; y += 5)
            for (int x = 0; x < 5; x++) a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
        a[0] ^= kKeccak.rc[round];
    }
}

} // namespace hashkit

using namespace hashkit;

namespace {

constexpr size_t kRate = 72;

void Absorb(Keccak512Context& ctx, const unsigned char* block)
{
    for (size_t i = 0; i < kRate / 8; i++) ctx.a[i] ^= ReadLE64(block + 8 * i);
    ActiveOps().keccakf(ctx.a);
}

} // namespace

void Keccak512Init(Keccak512Context& ctx)
{
    memset(ctx.a, 0, sizeof(ctx.a));
    ctx.len = 0;
}

void Keccak512Update(Keccak512Context& ctx, const unsigned char* data, size_t len)
{
    if (ctx.len) {
        size_t n = kRate - ctx.len < len ? kRate - ctx.len : len;
        memcpy(ctx.buf + ctx.len, data, n);
        ctx.len += n;
        data += n;
        len -= n;
        if (ctx.len < kRate) return;
        Absorb(ctx, ctx.buf);
        ctx.len = 0;
    }
    while (len >= kRate) {
        Absorb(ctx, data);
        data += kRate;
        len -= kRate;
    }
    memcpy(ctx.buf, data, len);
    ctx.len = len;
}

void Keccak512Close(Keccak512Context& ctx, unsigned char out[64])
{
    memset(ctx.buf + ctx.len, 0, kRate - ctx.len);
    ctx.buf[ctx.len] = 0x01;
    ctx.buf[kRate - 1] |= 0x80;
    Absorb(ctx, ctx.buf);
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, ctx.a[i]);
}
