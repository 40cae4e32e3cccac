// BMW-512 (final tweaked version): padding, buffering, the final compression with the
// constant chaining value, and the portable compression function.
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

namespace {

// S0 to S3 xor two shifts with two rotations; S4 and S5 use one shift and the word itself. S0 to
// S4 take turns on the first sixteen expansion words, and S5 appears only in the last fourteen
// steps.
inline uint64_t S0(uint64_t x) { return (x >> 1) ^ (x << 3) ^ Rotl64(x, 4) ^ Rotl64(x, 37); }
inline uint64_t S1(uint64_t x) { return (x >> 1) ^ (x << 2) ^ Rotl64(x, 13) ^ Rotl64(x, 43); }
inline uint64_t S2(uint64_t x) { return (x >> 2) ^ (x << 1) ^ Rotl64(x, 19) ^ Rotl64(x, 53); }
inline uint64_t S3(uint64_t x) { return (x >> 2) ^ (x << 2) ^ Rotl64(x, 28) ^ Rotl64(x, 59); }
inline uint64_t S4(uint64_t x) { return (x >> 1) ^ x; }
inline uint64_t S5(uint64_t x) { return (x >> 2) ^ x; }

// The message-dependent term of expansion step j (16 <= j < 32).
inline uint64_t AddElement(const uint64_t m[16], const uint64_t h[16], int j)
{
    // Indices wrap modulo 16 and each word is rotated by its own index plus one, so by 1 to 16
    // bits. Step 16 takes m[0], m[3], m[10] and h[7]; step 30 takes m[14], m[1], m[8] and h[5].
    const int a = (j - 16) & 15, b = (j - 13) & 15, c = (j - 6) & 15;
    return (Rotl64(m[a], a + 1) + Rotl64(m[b], b + 1) - Rotl64(m[c], c + 1)
            + static_cast<uint64_t>(j) * 0x0555555555555555ULL) ^ h[(j - 9) & 15];
}

} // namespace

// Expands message and chaining value into 32 words q, then folds them into a new h. The old h is
// read throughout the expansion and is overwritten only at the end. m must not overlap h, because
// message words are still read after h[0] has been written.
void Bmw512CompressPortable(uint64_t h[16], const uint64_t m[16])
{
    uint64_t t[16];
    for (int i = 0; i < 16; i++) t[i] = m[i] ^ h[i];
    uint64_t q[32];
    q[0] = t[5] - t[7] + t[10] + t[13] + t[14];
    q[1] = t[6] - t[8] + t[11] + t[14] - t[15];
    q[2] = t[0] + t[7] + t[9] - t[12] + t[15];
    q[3] = t[0] - t[1] + t[8] - t[10] + t[13];
    q[4] = t[1] + t[2] + t[9] - t[11] - t[14];
    q[5] = t[3] - t[2] + t[10] - t[12] + t[15];
    q[6] = t[4] - t[0] - t[3] - t[11] + t[13];
    q[7] = t[1] - t[4] - t[5] - t[12] - t[14];
    q[8] = t[2] - t[5] - t[6] + t[13] - t[15];
    q[9] = t[0] - t[3] + t[6] - t[7] + t[14];
    q[10] = t[8] - t[1] - t[4] - t[7] + t[15];
    q[11] = t[8] - t[0] - t[2] - t[5] + t[9];
    q[12] = t[1] + t[3] - t[6] - t[9] + t[10];
    q[13] = t[2] + t[4] + t[7] + t[10] + t[11];
    q[14] = t[3] - t[5] + t[8] - t[11] - t[12];
    q[15] = t[12] - t[4] - t[6] - t[9] + t[13];
    for (int j = 0; j < 16; j++) {
        uint64_t w = q[j];
        // Chosen by position modulo 5, so q[15] gets S0 again; the chaining word added is the next
        // one, with q[15] wrapping round to h[0].
        switch (j % 5) {
        case 0: w = S0(w); break;
        case 1: w = S1(w); break;
        case 2: w = S2(w); break;
        case 3: w = S3(w); break;
        default: w = S4(w); break;
        }
        q[j] = w + h[(j + 1) & 15];
    }
    // Two steps run all sixteen preceding words through S0 to S3.
    for (int j = 16; j < 18; j++) {
        q[j] = S1(q[j - 16]) + S2(q[j - 15]) + S3(q[j - 14]) + S0(q[j - 13])
             + S1(q[j - 12]) + S2(q[j - 11]) + S3(q[j - 10]) + S0(q[j - 9])
             + S1(q[j - 8]) + S2(q[j - 7]) + S3(q[j - 6]) + S0(q[j - 5])
             + S1(q[j - 4]) + S2(q[j - 3]) + S3(q[j - 2]) + S0(q[j - 1])
             + AddElement(m, h, j);
    }
    // The other fourteen steps are lighter: of the sixteen preceding words, seven are added as
    // they are, seven are rotated, and the nearest two go through S4 and S5.
    for (int j = 18; j < 32; j++) {
        q[j] = q[j - 16] + Rotl64(q[j - 15], 5) + q[j - 14] + Rotl64(q[j - 13], 11)
             + q[j - 12] + Rotl64(q[j - 11], 27) + q[j - 10] + Rotl64(q[j - 9], 32)
             + q[j - 8] + Rotl64(q[j - 7], 37) + q[j - 6] + Rotl64(q[j - 5], 43)
             + q[j - 4] + Rotl64(q[j - 3], 53) + S4(q[j - 2]) + S5(q[j - 1])
             + AddElement(m, h, j);
    }
    // xl folds the first eight expanded words, and xh folds all sixteen.
    const uint64_t xl = q[16] ^ q[17] ^ q[18] ^ q[19] ^ q[20] ^ q[21] ^ q[22] ^ q[23];
    const uint64_t xh = xl ^ q[24] ^ q[25] ^ q[26] ^ q[27] ^ q[28] ^ q[29] ^ q[30] ^ q[31];
    h[0] = ((xh << 5) ^ (q[16] >> 5) ^ m[0]) + (xl ^ q[24] ^ q[0]);
    h[1] = ((xh >> 7) ^ (q[17] << 8) ^ m[1]) + (xl ^ q[25] ^ q[1]);
    h[2] = ((xh >> 5) ^ (q[18] << 5) ^ m[2]) + (xl ^ q[26] ^ q[2]);
    h[3] = ((xh >> 1) ^ (q[19] << 5) ^ m[3]) + (xl ^ q[27] ^ q[3]);
    h[4] = ((xh >> 3) ^ q[20] ^ m[4]) + (xl ^ q[28] ^ q[4]);
    h[5] = ((xh << 6) ^ (q[21] >> 6) ^ m[5]) + (xl ^ q[29] ^ q[5]);
    h[6] = ((xh >> 4) ^ (q[22] << 6) ^ m[6]) + (xl ^ q[30] ^ q[6]);
    h[7] = ((xh >> 11) ^ (q[23] << 2) ^ m[7]) + (xl ^ q[31] ^ q[7]);
    // The upper half rotates words of the new lower half, h[4] to h[7] and then h[0] to h[3], so
    // those eight assignments must come first.
    h[8] = Rotl64(h[4], 9) + (xh ^ q[24] ^ m[8]) + ((xl << 8) ^ q[23] ^ q[8]);
    h[9] = Rotl64(h[5], 10) + (xh ^ q[25] ^ m[9]) + ((xl >> 6) ^ q[16] ^ q[9]);
    h[10] = Rotl64(h[6], 11) + (xh ^ q[26] ^ m[10]) + ((xl << 6) ^ q[17] ^ q[10]);
    h[11] = Rotl64(h[7], 12) + (xh ^ q[27] ^ m[11]) + ((xl << 4) ^ q[18] ^ q[11]);
    h[12] = Rotl64(h[0], 13) + (xh ^ q[28] ^ m[12]) + ((xl >> 3) ^ q[19] ^ q[12]);
    h[13] = Rotl64(h[1], 14) + (xh ^ q[29] ^ m[13]) + ((xl >> 4) ^ q[20] ^ q[13]);
    h[14] = Rotl64(h[2], 15) + (xh ^ q[30] ^ m[14]) + ((xl >> 7) ^ q[21] ^ q[14]);
    h[15] = Rotl64(h[3], 16) + (xh ^ q[31] ^ m[15]) + ((xl >> 2) ^ q[22] ^ q[15]);
}

} // namespace hashkit

using namespace hashkit;

namespace {

void CompressBlock(Bmw512Context& ctx, const unsigned char* block)
{
    uint64_t m[16];
    for (int i = 0; i < 16; i++) m[i] = ReadLE64(block + 8 * i);
    ActiveOps().bmw512(ctx.h, m);
}

} // namespace

// Adding 0x08 to each byte never carries into the next, so word 1 is 0x88898a8b8c8d8e8f and word
// 15 is 0xf8f9fafbfcfdfeff.
void Bmw512Init(Bmw512Context& ctx)
{
    // Bytes 0x80, 0x81, ..., 0xff as little-endian words.
    for (int i = 0; i < 16; i++) ctx.h[i] = 0x8081828384858687ULL + 0x0808080808080808ULL * i;
    ctx.bits = 0;
    ctx.len = 0;
}

void Bmw512Update(Bmw512Context& ctx, const unsigned char* data, size_t len)
{
    // Counted for the whole input at once, since the compression takes no counter and only
    // Bmw512Close reads the total.
    ctx.bits += 8 * static_cast<uint64_t>(len);
    AbsorbBlocks<128>(ctx.buf, ctx.len, data, len, [&](const unsigned char* block) { CompressBlock(ctx, block); });
}

void Bmw512Close(Bmw512Context& ctx, unsigned char out[64])
{
    unsigned char* b = ctx.buf;
    size_t n = ctx.len;
    b[n++] = 0x80;
    // The 8-byte length needs offset 120 free. With 119 bytes buffered the marker ends exactly
    // there and one block is enough; with 120 the length moves to a second block.
    if (n > 120) {
        memset(b + n, 0, 128 - n);
        CompressBlock(ctx, b);
        n = 0;
    }
    memset(b + n, 0, 120 - n);
    WriteLE64(b + 120, ctx.bits);
    CompressBlock(ctx, b);
    // Final compression: the chaining value as message under a constant chaining value.
    uint64_t fin[16];
    for (int i = 0; i < 16; i++) fin[i] = 0xAAAAAAAAAAAAAAA0ULL + i;
    // The roles are swapped here: fin is the state that gets overwritten and ctx.h is only read as
    // the message.
    ActiveOps().bmw512(fin, ctx.h);
    // The digest is the upper half of the final state, words 8 to 15.
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, fin[8 + i]);
}
