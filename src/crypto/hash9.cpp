// The chained hash: each step starts its function afresh on the previous 64-byte digest.
#include "crypto/hash9.h"

#include "crypto/hash512.h"
#include "crypto/ops.h"

#include <cstring>

namespace {

// Tests bit 3 of the first byte alone: 0x0f gives true, 0x17 false.
inline bool Selector(const unsigned char digest[64]) { return (digest[0] & 8) != 0; }

} // namespace

void Hash9Digest(const unsigned char* data, size_t len, unsigned char out[32])
{
    // A null entry means that no whole-chain routine is active, and the steps below run one by
    // one.
    if (auto fast = hashkit::ActiveOps().hash9) {
        fast(data, len, out);
        return;
    }
    // The digest alternates between a and b, so a step does not overwrite the input it is reading.
    // Both branches of a selector step write the same buffer, so the next step need not know which
    // one ran.
    unsigned char a[64], b[64];
    Blake512Context blake;
    Bmw512Context bmw;
    Groestl512Context groestl;
    Jh512Context jh;
    Keccak512Context keccak;
    Skein512Context skein;

    Blake512Init(blake);
    Blake512Update(blake, data, len);
    Blake512Close(blake, a);

    Bmw512Init(bmw);
    Bmw512Update(bmw, a, 64);
    Bmw512Close(bmw, b);

    if (Selector(b)) {
        Groestl512Init(groestl);
        Groestl512Update(groestl, b, 64);
        Groestl512Close(groestl, a);
    } else {
        Skein512Init(skein);
        Skein512Update(skein, b, 64);
        Skein512Close(skein, a);
    }

    // Init is needed again here because the branch above may have already closed this context.
    Groestl512Init(groestl);
    Groestl512Update(groestl, a, 64);
    Groestl512Close(groestl, b);

    Jh512Init(jh);
    Jh512Update(jh, b, 64);
    Jh512Close(jh, a);

    if (Selector(a)) {
        Blake512Init(blake);
        Blake512Update(blake, a, 64);
        Blake512Close(blake, b);
    } else {
        Bmw512Init(bmw);
        Bmw512Update(bmw, a, 64);
        Bmw512Close(bmw, b);
    }

    Keccak512Init(keccak);
    Keccak512Update(keccak, b, 64);
    Keccak512Close(keccak, a);

    Skein512Init(skein);
    Skein512Update(skein, a, 64);
    Skein512Close(skein, b);

    // The choice depends on the Skein digest just written to b, so it cannot be made earlier.
    if (Selector(b)) {
        Keccak512Init(keccak);
        Keccak512Update(keccak, b, 64);
        Keccak512Close(keccak, a);
    } else {
        Jh512Init(jh);
        Jh512Update(jh, b, 64);
        Jh512Close(jh, a);
    }
    memcpy(out, a, 32);
}

void Hash9DigestMany(const unsigned char* data, size_t len, size_t count, unsigned char* out)
{
    if (auto fast = hashkit::ActiveOps().hash9_many) {
        fast(data, len, count, out);
        return;
    }
    // With len 80, message 2 is read at data + 160 and its digest goes to out + 64. A count of 0
    // writes nothing.
    for (size_t i = 0; i < count; i++) Hash9Digest(data + i * len, len, out + 32 * i);
}
