// Skein-512-512 version 1.3: UBI chaining over Threefish-512, plain hashing (no key, no tree).
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/ops.h"

#include <cstring>

namespace hashkit {

namespace {

constexpr uint64_t kKeyParity = 0x1BD11BDAA9FC1A22ULL;
constexpr int kRot[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
                            {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22}};

// Flags in the high tweak word.
constexpr uint64_t kFirst = 1ULL << 62;
constexpr uint64_t kFinal = 1ULL << 63;
constexpr uint64_t kTypeCfg = 4ULL << 56;
constexpr uint64_t kTypeMsg = 48ULL << 56;
constexpr uint64_t kTypeOut = 63ULL << 56;

// Word pairs mixed by round d of each group of four: the permutation of the words is folded
// into the choice of pairs, so words never move.
#define SKEIN_MIX(a, b, r) \
    do {                   \
        v[a] += v[b];      \
        v[b] = Rotl64(v[b], r) ^ v[a]; \
    } while (0)

#define SKEIN_4ROUNDS(r0, r1, r2, r3)                                                              \
    do {                                                                                           \
        SKEIN_MIX(0, 1, kRot[r0][0]); SKEIN_MIX(2, 3, kRot[r0][1]); SKEIN_MIX(4, 5, kRot[r0][2]); SKEIN_MIX(6, 7, kRot[r0][3]); \
        SKEIN_MIX(2, 1, kRot[r1][0]); SKEIN_MIX(4, 7, kRot[r1][1]); SKEIN_MIX(6, 5, kRot[r1][2]); SKEIN_MIX(0, 3, kRot[r1][3]); \
        SKEIN_MIX(4, 1, kRot[r2][0]); SKEIN_MIX(6, 3, kRot[r2][1]); SKEIN_MIX(0, 5, kRot[r2][2]); SKEIN_MIX(2, 7, kRot[r2][3]); \
        SKEIN_MIX(6, 1, kRot[r3][0]); SKEIN_MIX(0, 7, kRot[r3][1]); SKEIN_MIX(2, 5, kRot[r3][2]); SKEIN_MIX(4, 3, kRot[r3][3]); \
    } while (0)

// Adds subkey s: key words (s + i) mod 9, tweak words s mod 3 and (s + 1) mod 3, and s.
#define SKEIN_INJECT(s)                                          \
    do {                                                         \
        for (int i_ = 0; i_ < 8; i_++) v[i_] += k[(s) % 9 + i_]; \
        v[5] += t[(s) % 3];                                      \
        v[6] += t[(s) % 3 + 1];                                  \
        v[7] += static_cast<uint64_t>(s);                        \
    } while (0)

// One UBI step: h = Threefish(key h, tweak t, block m) ^ m.
constexpr void Ubi(uint64_t h[8], const uint64_t m[8], uint64_t t0, uint64_t t1)
{
    // Key and tweak words repeated so that no index needs a modulo.
    uint64_t k[17] = {};
    k[8] = kKeyParity;
    for (int i = 0; i < 8; i++) {
        k[i] = k[i + 9] = h[i];
        k[8] ^= h[i];
    }
    const uint64_t t[4] = {t0, t1, t0 ^ t1, t0};
    uint64_t v[8] = {};
    for (int i = 0; i < 8; i++) v[i] = m[i] + k[i];
    v[5] += t0;
    v[6] += t1;
#pragma GCC unroll 9
    for (int s = 1; s < 19; s += 2) {
        SKEIN_4ROUNDS(0, 1, 2, 3);
        SKEIN_INJECT(s);
        SKEIN_4ROUNDS(4, 5, 6, 7);
        SKEIN_INJECT(s + 1);
    }
    for (int i = 0; i < 8; i++) h[i] = v[i] ^ m[i];
}

struct Iv {
    uint64_t h[8];
    // UBI of the configuration block: schema "SHA3", version 1, output 512 bits, no tree.
    constexpr Iv() : h()
    {
        const uint64_t cfg[8] = {0x0000000133414853ULL, 512, 0, 0, 0, 0, 0, 0};
        Ubi(h, cfg, 32, kFirst | kFinal | kTypeCfg);
    }
};
constexpr Iv kSkeinIv{};

} // namespace

const uint64_t kSkein512Iv[8] = {kSkeinIv.h[0], kSkeinIv.h[1], kSkeinIv.h[2], kSkeinIv.h[3],
                                 kSkeinIv.h[4], kSkeinIv.h[5], kSkeinIv.h[6], kSkeinIv.h[7]};

void Skein512CompressPortable(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1)
{
    uint64_t m[8];
    for (int i = 0; i < 8; i++) m[i] = ReadLE64(block + 8 * i);
    Ubi(h, m, t0, t1);
}

} // namespace hashkit

using namespace hashkit;

void Skein512Init(Skein512Context& ctx)
{
    memcpy(ctx.h, kSkeinIv.h, sizeof(ctx.h));
    ctx.pos = 0;
    ctx.len = 0;
}

void Skein512Update(Skein512Context& ctx, const unsigned char* data, size_t len)
{
    // The last block carries the final flag, so a full buffer waits until more data comes.
    auto compress = ActiveOps().skein512;
    if (len == 0) return;
    if (ctx.len + len <= 64) {
        memcpy(ctx.buf + ctx.len, data, len);
        ctx.len += len;
        return;
    }
    if (ctx.len) {
        const size_t n = 64 - ctx.len;
        memcpy(ctx.buf + ctx.len, data, n);
        data += n;
        len -= n;
        ctx.pos += 64;
        compress(ctx.h, ctx.buf, ctx.pos, kTypeMsg | (ctx.pos == 64 ? kFirst : 0));
        ctx.len = 0;
    }
    while (len > 64) {
        ctx.pos += 64;
        compress(ctx.h, data, ctx.pos, kTypeMsg | (ctx.pos == 64 ? kFirst : 0));
        data += 64;
        len -= 64;
    }
    memcpy(ctx.buf, data, len);
    ctx.len = len;
}

void Skein512Close(Skein512Context& ctx, unsigned char out[64])
{
    auto compress = ActiveOps().skein512;
    memset(ctx.buf + ctx.len, 0, 64 - ctx.len);
    const bool first = ctx.pos == 0;
    ctx.pos += ctx.len;
    compress(ctx.h, ctx.buf, ctx.pos, kTypeMsg | kFinal | (first ? kFirst : 0));
    unsigned char counter[64] = {};  // output block 0
    compress(ctx.h, counter, 8, kTypeOut | kFirst | kFinal);
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, ctx.h[i]);
}
