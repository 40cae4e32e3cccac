// Checking a stored private key against the public key it is stored under, as the wallet loader
// does for every plain key record. The DER forms a CKey writes are read here and checked with
// one libsecp256k1 public-key derivation; every other form is left to OpenSSL through CKey, whose
// verdict is the reference for both paths.
#include "crypto/key.h"

#include "util/random.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The context that derives public keys, blinded once with random bytes. libsecp256k1 takes it
// const, so any number of threads may use it at once.
const secp256k1_context* DeriveContext()
{
    static const secp256k1_context* ctx = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        unsigned char seed[32];
        GetRandBytes(seed, sizeof(seed));
        // Blinding only hardens against side channels; it cannot fail for a context of its
        // own and a 32-byte seed, and the derivations are right either way.
        const int fBlinded = secp256k1_context_randomize(c, seed);
        (void)fBlinded;
        OPENSSL_cleanse(seed, sizeof(seed));
        return c;
    }();
    return ctx;
}

// One DER element: its tag, where its contents start and how long they are.
struct Element {
    unsigned char tag;
    const unsigned char* data;
    size_t len;
};

// Reads the element at p[*pos] (before end), advancing *pos past it. Only the minimal DER length
// forms up to 0xffff are taken: anything else is left to OpenSSL, which decides for itself.
bool ReadElement(const unsigned char* p, size_t* pos, size_t end, Element& out)
{
    if (end - *pos < 2)
        return false;
    out.tag = p[(*pos)++];
    size_t len = p[(*pos)++];
    if (len == 0x81) {
        if (*pos >= end || p[*pos] < 0x80)
            return false;
        len = p[(*pos)++];
    } else if (len == 0x82) {
        if (end - *pos < 2 || p[*pos] == 0)
            return false;
        len = ((size_t)p[*pos] << 8) | p[*pos + 1];
        *pos += 2;
    } else if (len >= 0x80) {
        return false;
    }
    if (len > end - *pos)
        return false;
    out.data = p + *pos;
    out.len = len;
    *pos += len;
    return true;
}

std::atomic<uint64_t> nChecksWithCKey{0};

// The curve as CKey::GetPrivKey names it: the object identifier of secp256k1.
const unsigned char NAMED_SECP256K1[] = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x0a};

// Parameter blocks that spell secp256k1 out, as files of older builds hold them: each distinct
// block is judged once by OpenSSL and remembered. cs_explicitGroups is a leaf, held only over
// the list, never over OpenSSL's check.
std::mutex cs_explicitGroups;
std::vector<std::vector<unsigned char> > vExplicitGroups;
const size_t MAX_EXPLICIT_GROUPS = 16;

bool IsExplicitSecp256k1(const unsigned char* params, size_t len)
{
    {
        std::lock_guard<std::mutex> lock(cs_explicitGroups);
        for (const std::vector<unsigned char>& v : vExplicitGroups)
            if (v.size() == len && memcmp(v.data(), params, len) == 0)
                return true;
    }
    const unsigned char* p = params;
    EC_GROUP* group = d2i_ECPKParameters(nullptr, &p, (long)len);
    if (group == nullptr)
        return false;
    EC_GROUP* expected = EC_GROUP_new_by_curve_name(NID_secp256k1);
    BN_CTX* bnctx = BN_CTX_new();
    // The whole block must be the parameters: trailing bytes would be read differently inside
    // a private key.
    const bool fSecp256k1 = p == params + len && expected && bnctx && EC_GROUP_cmp(group, expected, bnctx) == 0;
    BN_CTX_free(bnctx);
    EC_GROUP_free(expected);
    EC_GROUP_free(group);
    if (fSecp256k1) {
        std::lock_guard<std::mutex> lock(cs_explicitGroups);
        if (vExplicitGroups.size() < MAX_EXPLICIT_GROUPS)
            vExplicitGroups.emplace_back(params, params + len);
    }
    return fSecp256k1;
}

// Splits an SEC 1 private key of secp256k1 in the forms this reader takes: version 1, a 32-byte
// scalar, the curve (named, or spelled out and known to OpenSSL as secp256k1) and the public key
// in compressed or uncompressed form, nothing after. False means "not one of these forms", not
// "bad key": the caller then asks OpenSSL.
bool SplitPrivKey(const CPrivKey& der, const unsigned char*& secret, const unsigned char*& pub, size_t& pubLen)
{
    const unsigned char* p = der.data();
    size_t pos = 0;
    Element seq, version, scalar, params, pubkey;
    if (!ReadElement(p, &pos, der.size(), seq) || seq.tag != 0x30 || pos != der.size())
        return false;
    const unsigned char* q = seq.data;
    pos = 0;
    if (!ReadElement(q, &pos, seq.len, version) || version.tag != 0x02 || version.len != 1 || version.data[0] != 1)
        return false;
    if (!ReadElement(q, &pos, seq.len, scalar) || scalar.tag != 0x04 || scalar.len != 32)
        return false;
    if (!ReadElement(q, &pos, seq.len, params) || params.tag != 0xa0)
        return false;
    if (!ReadElement(q, &pos, seq.len, pubkey) || pubkey.tag != 0xa1 || pos != seq.len)
        return false;
    const bool fNamed = params.len == sizeof(NAMED_SECP256K1) && memcmp(params.data, NAMED_SECP256K1, params.len) == 0;
    if (!fNamed && (params.len == 0 || params.data[0] != 0x30 || !IsExplicitSecp256k1(params.data, params.len)))
        return false;
    // [1] holds a BIT STRING without unused bits: 0x03, its length, 0x00, then the point.
    Element bits;
    size_t bpos = 0;
    if (!ReadElement(pubkey.data, &bpos, pubkey.len, bits) || bits.tag != 0x03 || bpos != pubkey.len || bits.len < 1
        || bits.data[0] != 0)
        return false;
    pub = bits.data + 1;
    pubLen = bits.len - 1;
    const bool fCompressedForm = pubLen == 33 && (pub[0] == 0x02 || pub[0] == 0x03);
    const bool fUncompressedForm = pubLen == 65 && pub[0] == 0x04;
    if (!fCompressedForm && !fUncompressedForm)
        return false;
    secret = scalar.data;
    return true;
}

} // namespace

StoredKeyCheck CheckStoredPrivKeyWithCKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, CSecret& vchSecretOut,
                                          bool& fCompressedOut)
{
    CKey key;
    key.SetPubKey(vchPubKey);
    if (!key.SetPrivKey(vchPrivKey))
        return StoredKeyCheck::CORRUPT;
    if (key.GetPubKey() != vchPubKey)
        return StoredKeyCheck::PUBKEY_MISMATCH;
    if (!key.IsValid())
        return StoredKeyCheck::INVALID;
    vchSecretOut = key.GetSecret(fCompressedOut);
    return StoredKeyCheck::OK;
}

StoredKeyCheck CheckStoredPrivKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, CSecret& vchSecretOut,
                                  bool& fCompressedOut)
{
    const unsigned char* secret = nullptr;
    const unsigned char* pub = nullptr;
    size_t pubLen = 0;
    if (!SplitPrivKey(vchPrivKey, secret, pub, pubLen)) {
        nChecksWithCKey++;
        return CheckStoredPrivKeyWithCKey(vchPubKey, vchPrivKey, vchSecretOut, fCompressedOut);
    }

    // OpenSSL's key check: the scalar lies in 1 .. n-1, the point is on the curve and the
    // scalar's public point is that point. The point need not be parsed: bytes equal to the
    // derived point's encoding in the same form are a point of the curve.
    const secp256k1_context* ctx = DeriveContext();
    secp256k1_pubkey derived;
    if (!secp256k1_ec_seckey_verify(ctx, secret) || !secp256k1_ec_pubkey_create(ctx, &derived, secret))
        return StoredKeyCheck::CORRUPT;
    unsigned char derivedBytes[65];
    size_t derivedLen = pubLen;
    secp256k1_ec_pubkey_serialize(ctx, derivedBytes, &derivedLen,
                                  &derived, pubLen == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    if (derivedLen != pubLen || memcmp(derivedBytes, pub, pubLen) != 0)
        return StoredKeyCheck::CORRUPT;

    // The key's public key takes the point form of the DER data.
    const std::vector<unsigned char>& stored = vchPubKey.Raw();
    if (stored.size() != pubLen || !std::equal(stored.begin(), stored.end(), pub))
        return StoredKeyCheck::PUBKEY_MISMATCH;
    // The stored key is this point in this form, so the secret loaded afresh with the
    // compressed flag of a 33-byte stored key gives it again: the key is valid.
    vchSecretOut.assign(secret, secret + 32);
    fCompressedOut = pubLen == 33;
    return StoredKeyCheck::OK;
}

uint64_t StoredKeyChecksWithCKey()
{
    return nChecksWithCKey.load();
}
