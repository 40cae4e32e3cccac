// Signature verification: the lenient DER reading that the network's signatures have always been
// held to, and the check itself through libsecp256k1.
#include "crypto/key.h"

#include <cstring>

namespace {

// Reads one BER/DER length at p[*pos], advancing *pos. The definite short and long forms are
// taken (up to eight length bytes, leading zero bytes allowed); the indefinite form is not. The
// length must fit in the bytes left before end.
bool ReadLength(const unsigned char* p, size_t* pos, size_t end, size_t* length)
{
    if (*pos >= end)
        return false;
    unsigned char b = p[(*pos)++];
    if (!(b & 0x80)) {
        *length = b;
    } else {
        size_t nBytes = b & 0x7f;
        if (nBytes == 0 || nBytes > 8 || nBytes > end - *pos)
            return false;
        static_assert(sizeof(size_t) >= 8, "eight length bytes must fit");
        size_t n = 0;
        for (size_t i = 0; i < nBytes; i++)
            n = (n << 8) | p[(*pos)++];
        *length = n;
    }
    return *length <= end - *pos;
}

// Reads an INTEGER element at p[*pos] into a 32-byte big-endian number.
bool ReadInteger(const unsigned char* p, size_t* pos, size_t end, unsigned char out[32])
{
    if (*pos >= end || p[*pos] != 0x02)
        return false;
    (*pos)++;
    size_t len;
    if (!ReadLength(p, pos, end, &len) || len == 0)
        return false;
    const unsigned char* v = p + *pos;
    *pos += len;
    // A negative r or s is never valid.
    if (v[0] & 0x80)
        return false;
    while (len > 0 && v[0] == 0) {
        v++;
        len--;
    }
    if (len > 32)
        return false;
    memset(out, 0, 32);
    memcpy(out + 32 - len, v, len);
    return true;
}

const secp256k1_context* VerifyContext()
{
    static const secp256k1_context* ctx = [] {
        secp256k1_selftest();
        return secp256k1_context_static;
    }();
    return ctx;
}

} // namespace

bool ParseLaxDERSignature(const unsigned char* sig, size_t len, unsigned char rs[64])
{
    size_t pos = 0;
    if (sig == nullptr || len == 0 || sig[pos++] != 0x30)
        return false;
    size_t seqlen;
    if (!ReadLength(sig, &pos, len, &seqlen))
        return false;
    // Bytes after the sequence are ignored; bytes inside it after s are not allowed.
    const size_t seqend = pos + seqlen;
    if (!ReadInteger(sig, &pos, seqend, rs) || !ReadInteger(sig, &pos, seqend, rs + 32))
        return false;
    return pos == seqend;
}

bool VerifyLaxDERSignature(const secp256k1_pubkey& pubkey, const unsigned char digest[32],
                           const unsigned char* sig, size_t len)
{
    unsigned char rs[64];
    if (!ParseLaxDERSignature(sig, len, rs))
        return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_ecdsa_signature parsed;
    // Refuses r or s at or above the group order.
    if (!secp256k1_ecdsa_signature_parse_compact(ctx, &parsed, rs))
        return false;
    // s and n - s are equally valid here; libsecp256k1 takes only the lower one.
    secp256k1_ecdsa_signature_normalize(ctx, &parsed, &parsed);
    return secp256k1_ecdsa_verify(ctx, &parsed, digest, &pubkey) == 1;
}

bool ParseVerifyPubKey(const unsigned char* pub, size_t len, secp256k1_pubkey& out)
{
    return secp256k1_ec_pubkey_parse(VerifyContext(), &out, pub, len) == 1;
}

void SerializeUncompressedPubKey(const secp256k1_pubkey& pubkey, unsigned char out[65])
{
    size_t len = 65;
    secp256k1_ec_pubkey_serialize(VerifyContext(), out, &len, &pubkey, SECP256K1_EC_UNCOMPRESSED);
}
