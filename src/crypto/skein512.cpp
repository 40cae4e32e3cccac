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
constexpr int kPerm[8] = {2, 1, 4, 7, 6, 5, 0, 3};

// Flags in the high tweak word.
constexpr uint64_t kFirst = 1ULL << 62;
constexpr uint64_t kFinal = 1ULL << 63;
constexpr uint64_t kTypeCfg = 4ULL << 56;
constexpr uint64_t kTypeMsg = 48ULL << 56;
constexpr uint64_t kTypeOut = 63ULL << 56;

// One UBI step: h = Threefish(key h, tweak t, block m) ^ m.
constexpr void Ubi(uint64_t h[8], const uint64_t m[8], uint64_t t0, uint64_t t1)
{
    uint64_t k[9] = {};
    k[8] = kKeyParity;
    for (int i = 0; i < 8; i++) {
        k[i] = h[i];
        k[8] ^= h[i];
    }
    const uint64_t t[3] = {t0, t1, t0 ^ t1};
    uint64_t v[8] = {};
    for (int i = 0; i < 8; i++) v[i] = m[i];
    for (int d = 0; d < 72; d++) {
        if (d % 4 == 0) {
            const int s = d / 4;
            for (int i = 0; i < 8; i++) v[i] += k[(s + i) % 9];
            v[5] += t[s % 3];
            v[6] += t[(s + 1) % 3];
            v[7] += static_cast<uint64_t>(s);
        }
        uint64_t e[8] = {};
        for (int j = 0; j < 4; j++) {
            e[2 * j] = v[2 * j] + v[2 * j + 1];
            e[2 * j + 1] = Rotl64(v[2 * j + 1], kRot[d % 8][j]) ^ e[2 * j];
        }
        for (int i = 0; i < 8; i++) v[i] = e[kPerm[i]];
    }
    for (int i = 0; i < 8; i++) v[i] += k[(18 + i) % 9];
    v[5] += t[18 % 3];
    v[6] += t[19 % 3];
    v[7] += 18;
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
