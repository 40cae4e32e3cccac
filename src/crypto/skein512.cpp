// Skein-512-512 version 1.3: UBI chaining over Threefish-512, plain hashing (no key, no tree).
#include "crypto/hash512.h"

#include "crypto/common.h"
#include "crypto/ops.h"
#include "crypto/skein512tables.h"

#include <cstring>

namespace hashkit {

// Gives other files a linkable copy of the initial value, as kSkeinIv is private to each file that
// includes the tables.
const uint64_t kSkein512Iv[8] = {kSkeinIv.h[0], kSkeinIv.h[1], kSkeinIv.h[2], kSkeinIv.h[3],
                                 kSkeinIv.h[4], kSkeinIv.h[5], kSkeinIv.h[6], kSkeinIv.h[7]};

void Skein512CompressPortable(uint64_t h[8], const unsigned char* block, uint64_t t0, uint64_t t1)
{
    uint64_t m[8];
    for (int i = 0; i < 8; i++) m[i] = ReadLE64(block + 8 * i);
    SkeinUbiWords(h, m, t0, t1);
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
    // Exactly 64 bytes stay buffered: they may be the last block, which only Skein512Close can
    // flag as final.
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
        // The position counts message bytes including this block, so 64 here identifies the first
        // block.
        compress(ctx.h, ctx.buf, ctx.pos, kSkeinTypeMsg | (ctx.pos == 64 ? kSkeinFirst : 0));
        ctx.len = 0;
    }
    // Strictly greater, so 1 to 64 bytes always remain for the buffer: 128 bytes into an empty
    // context compress one block and keep 64.
    while (len > 64) {
        ctx.pos += 64;
        compress(ctx.h, data, ctx.pos, kSkeinTypeMsg | (ctx.pos == 64 ? kSkeinFirst : 0));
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
    // Must be read before the position advances: a 10-byte message has compressed nothing yet, and
    // its only block needs both the first and final flags.
    const bool first = ctx.pos == 0;
    // Adds the real bytes, not the zero padding: a 100-byte message ends at 100, an empty one at
    // 0.
    ctx.pos += ctx.len;
    compress(ctx.h, ctx.buf, ctx.pos, kSkeinTypeMsg | kSkeinFinal | (first ? kSkeinFirst : 0));
    unsigned char counter[64] = {};  // output block 0
    // The output step uses the chaining value as key and counts the 8 bytes of the block number.
    compress(ctx.h, counter, 8, kSkeinTypeOut | kSkeinFirst | kSkeinFinal);
    for (int i = 0; i < 8; i++) WriteLE64(out + 8 * i, ctx.h[i]);
}
