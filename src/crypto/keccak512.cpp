// Keccak-512 as submitted to the competition's final round: rate 576 bits, capacity 1024, and
// the multi-rate padding that starts with 0x01 (not the 0x06 of the later standard).
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/keccak512_tables.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

// theta, rho and pi, chi, iota on the 25 lanes (index x + 5y) kept in locals.
void KeccakF1600Portable(uint64_t a[25])
{
    // The rounds work on local copies; a[] is read once here and written once after the last
    // round.
    uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7], a8 = a[8], a9 = a[9], a10 = a[10], a11 = a[11], a12 = a[12], a13 = a[13], a14 = a[14], a15 = a[15], a16 = a[16], a17 = a[17], a18 = a[18], a19 = a[19], a20 = a[20], a21 = a[21], a22 = a[22], a23 = a[23], a24 = a[24];
    for (int round = 0; round < 24; round++) {
        // Column parities: c0 to c4 each fold the five lanes that share one x. All five are needed
        // before any lane changes.
        const uint64_t c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
        const uint64_t c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
        const uint64_t c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
        const uint64_t c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
        const uint64_t c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
        // Theta's correction for column x is the parity of column x-1 XOR that of column x+1
        // rotated by one bit. Indexes wrap modulo 5, so d0 takes c4 and c1.
        const uint64_t d0 = c4 ^ Rotl64(c1, 1);
        const uint64_t d1 = c0 ^ Rotl64(c2, 1);
        const uint64_t d2 = c1 ^ Rotl64(c3, 1);
        const uint64_t d3 = c2 ^ Rotl64(c4, 1);
        const uint64_t d4 = c3 ^ Rotl64(c0, 1);
        // Theta, rho and pi in one step: lane (x, y) takes its correction, is rotated, and moves
        // to index y + 5((2x + 3y) mod 5). For a5, x = 0 and y = 1, giving 1 + 5 * 3 = b16.
        const uint64_t b0 = Rotl64(a0 ^ d0, kKeccak.rot[0]);
        const uint64_t b16 = Rotl64(a5 ^ d0, kKeccak.rot[5]);
        const uint64_t b7 = Rotl64(a10 ^ d0, kKeccak.rot[10]);
        const uint64_t b23 = Rotl64(a15 ^ d0, kKeccak.rot[15]);
        const uint64_t b14 = Rotl64(a20 ^ d0, kKeccak.rot[20]);
        const uint64_t b10 = Rotl64(a1 ^ d1, kKeccak.rot[1]);
        const uint64_t b1 = Rotl64(a6 ^ d1, kKeccak.rot[6]);
        const uint64_t b17 = Rotl64(a11 ^ d1, kKeccak.rot[11]);
        const uint64_t b8 = Rotl64(a16 ^ d1, kKeccak.rot[16]);
        const uint64_t b24 = Rotl64(a21 ^ d1, kKeccak.rot[21]);
        const uint64_t b20 = Rotl64(a2 ^ d2, kKeccak.rot[2]);
        const uint64_t b11 = Rotl64(a7 ^ d2, kKeccak.rot[7]);
        const uint64_t b2 = Rotl64(a12 ^ d2, kKeccak.rot[12]);
        const uint64_t b18 = Rotl64(a17 ^ d2, kKeccak.rot[17]);
        const uint64_t b9 = Rotl64(a22 ^ d2, kKeccak.rot[22]);
        const uint64_t b5 = Rotl64(a3 ^ d3, kKeccak.rot[3]);
        const uint64_t b21 = Rotl64(a8 ^ d3, kKeccak.rot[8]);
        const uint64_t b12 = Rotl64(a13 ^ d3, kKeccak.rot[13]);
        const uint64_t b3 = Rotl64(a18 ^ d3, kKeccak.rot[18]);
        const uint64_t b19 = Rotl64(a23 ^ d3, kKeccak.rot[23]);
        const uint64_t b15 = Rotl64(a4 ^ d4, kKeccak.rot[4]);
        const uint64_t b6 = Rotl64(a9 ^ d4, kKeccak.rot[9]);
        const uint64_t b22 = Rotl64(a14 ^ d4, kKeccak.rot[14]);
        const uint64_t b13 = Rotl64(a19 ^ d4, kKeccak.rot[19]);
        const uint64_t b4 = Rotl64(a24 ^ d4, kKeccak.rot[24]);
        // Chi mixes each row of five with its next two neighbours, wrapping within the row (a8
        // uses b9 and b5). Reading from b keeps lanes already written from feeding later ones.
        a0 = b0 ^ (~b1 & b2);
        a1 = b1 ^ (~b2 & b3);
        a2 = b2 ^ (~b3 & b4);
        a3 = b3 ^ (~b4 & b0);
        a4 = b4 ^ (~b0 & b1);
        a5 = b5 ^ (~b6 & b7);
        a6 = b6 ^ (~b7 & b8);
        a7 = b7 ^ (~b8 & b9);
        a8 = b8 ^ (~b9 & b5);
        a9 = b9 ^ (~b5 & b6);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
        // Iota changes lane 0 alone; without it all 24 rounds would be identical.
        a0 ^= kKeccak.rc[round];
    }
    a[0] = a0; a[1] = a1; a[2] = a2; a[3] = a3; a[4] = a4; a[5] = a5; a[6] = a6; a[7] = a7; a[8] = a8; a[9] = a9; a[10] = a10; a[11] = a11; a[12] = a12; a[13] = a13; a[14] = a14; a[15] = a15; a[16] = a16; a[17] = a17; a[18] = a18; a[19] = a19; a[20] = a20; a[21] = a21; a[22] = a22; a[23] = a23; a[24] = a24;
}

} // namespace hashkit

using namespace hashkit;

namespace {

// In bytes: 576 / 8 = 72, which is nine lanes. The other 16 lanes are the capacity and never take
// input directly.
constexpr size_t kRate = 72;

void Absorb(Keccak512Context& ctx, const unsigned char* block)
{
    // Needs 72 readable bytes at block. Lanes are little-endian whatever the host's byte order.
    for (size_t i = 0; i < kRate / 8; i++) ctx.a[i] ^= ReadLE64(block + 8 * i);
    ActiveOps().keccakf(ctx.a);
}

} // namespace

void Keccak512Init(Keccak512Context& ctx)
{
    // ctx.buf needs no clearing, since len says how much of it holds input.
    memset(ctx.a, 0, sizeof(ctx.a));
    ctx.len = 0;
}

void Keccak512Update(Keccak512Context& ctx, const unsigned char* data, size_t len)
{
    // Close relies on fewer than 72 bytes being left pending in ctx.buf.
    AbsorbBlocks<kRate>(ctx.buf, ctx.len, data, len, [&](const unsigned char* block) { Absorb(ctx, block); });
}

// Pads the pending bytes, absorbs them as the final block and writes the digest. The context is
// left used up: Init must run before another message.
void Keccak512Close(Keccak512Context& ctx, unsigned char out[64])
{
    // Zeroing comes first because it covers the bytes where both padding markers go.
    memset(ctx.buf + ctx.len, 0, kRate - ctx.len);
    ctx.buf[ctx.len] = 0x01;
    // OR, not assignment: with 71 pending bytes both markers fall on byte 71, which must become
    // 0x81.
    ctx.buf[kRate - 1] |= 0x80;
    Absorb(ctx, ctx.buf);
    // The 64-byte digest fits within the 72-byte rate, so eight lanes are enough and no further
    // permutation is needed.
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, ctx.a[i]);
}
