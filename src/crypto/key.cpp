/*
 * Loads, creates, encodes and uses secp256k1 keys, each CKey owning one raw OpenSSL key that it
 * frees by hand. The loading methods replace that key, drop the cached libsecp256k1 form and set
 * fSet only once the new material is accepted. Encoding and signing read the OpenSSL key, while
 * Verify uses the cached form, filled by SetPubKey or on demand by GetVerifyKey. Compact
 * signatures rest on ECDSA_SIG_recover_key_GFp: signing tries recovery ids until one returns its
 * own key, and reading runs the recovery once with the id from the header. Temporary OpenSSL
 * objects sit in unique pointers, so early returns release them.
 */
#include "crypto/key.h"

#include "crypto/hash.h"

#include <openssl/bn.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>

namespace {

struct BnCtxFree { void operator()(BN_CTX* p) const { BN_CTX_free(p); } };
struct PointFree { void operator()(EC_POINT* p) const { EC_POINT_free(p); } };
struct SigFree { void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); } };
struct KeyFree { void operator()(EC_KEY* p) const { EC_KEY_free(p); } };
struct GroupFree { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
// Wipes the number before freeing it, because SetSecret keeps the private scalar in one.
struct BnClearFree { void operator()(BIGNUM* p) const { BN_clear_free(p); } };

typedef std::unique_ptr<BN_CTX, BnCtxFree> BnCtxPtr;
typedef std::unique_ptr<EC_POINT, PointFree> PointPtr;
typedef std::unique_ptr<ECDSA_SIG, SigFree> SigPtr;
typedef std::unique_ptr<EC_KEY, KeyFree> KeyPtr;
typedef std::unique_ptr<BIGNUM, BnClearFree> BnPtr;

// Is the group that of secp256k1, whether named or given by explicit parameters?
bool IsSecp256k1Group(const EC_GROUP* group)
{
    if (group == nullptr)
        return false;
    std::unique_ptr<EC_GROUP, GroupFree> expected(EC_GROUP_new_by_curve_name(NID_secp256k1));
    BnCtxPtr ctx(BN_CTX_new());
    // EC_GROUP_cmp gives 0 for equal, 1 for different and -1 for an error, so a failed comparison
    // or allocation counts as "not secp256k1".
    return expected && ctx && EC_GROUP_cmp(group, expected.get(), ctx.get()) == 0;
}

// A key on the named secp256k1 group holding the scalar and point of a decoded key, so that keys
// read from explicit parameters behave and encode like every other key.
EC_KEY* RebuildOnNamedGroup(const EC_KEY* decoded)
{
    // These three pointers are borrowed from decoded and must not be freed here.
    const EC_GROUP* group = EC_KEY_get0_group(decoded);
    const EC_POINT* pub = EC_KEY_get0_public_key(decoded);
    const BIGNUM* priv = EC_KEY_get0_private_key(decoded);
    if (group == nullptr || pub == nullptr || priv == nullptr)
        return nullptr;
    // One form byte plus two 32-byte coordinates. The point at infinity encodes to a single byte,
    // so the length test below refuses it.
    unsigned char buf[65];
    if (EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, buf, sizeof(buf), nullptr) != sizeof(buf))
        return nullptr;
    KeyPtr key(EC_KEY_new_by_curve_name(NID_secp256k1));
    if (!key)
        return nullptr;
    const EC_GROUP* named = EC_KEY_get0_group(key.get());
    PointPtr point(EC_POINT_new(named));
    // The point crosses between group objects as bytes and is decoded again on the named group.
    // Both setters copy their argument, so decoded keeps its scalar and the local point can be
    // freed.
    if (!point || !EC_POINT_oct2point(named, point.get(), buf, sizeof(buf), nullptr)
        || !EC_KEY_set_private_key(key.get(), priv) || !EC_KEY_set_public_key(key.get(), point.get()))
        return nullptr;
    // A new key defaults to the uncompressed form; carrying the form over keeps GetPubKey's output
    // in the form of the decoded data.
    EC_KEY_set_conv_form(key.get(), EC_KEY_get_conv_form(decoded));
    return key.release();
}

} // namespace

CKeyID CPubKey::GetID() const
{
    // The hash covers the encoded bytes, so the compressed and uncompressed encodings of one point
    // have different identifiers.
    return CKeyID(ShaRipemdHash(vchPubKey));
}

int EC_KEY_regenerate_key(EC_KEY* eckey, const BIGNUM* priv_key)
{
    if (eckey == nullptr)
        return 0;
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    BnCtxPtr ctx(BN_CTX_new());
    if (!ctx)
        return 0;
    PointPtr pub_key(EC_POINT_new(group));
    if (!pub_key)
        return 0;
    // The first scalar multiplies the group's generator; the null pair means no second point is
    // added.
    if (!EC_POINT_mul(group, pub_key.get(), priv_key, nullptr, nullptr, ctx.get()))
        return 0;
    EC_KEY_set_private_key(eckey, priv_key);
    EC_KEY_set_public_key(eckey, pub_key.get());
    return 1;
}

// Computes Q = (s*R - e*G) / r modulo the order, where R is the signing point rebuilt from r and
// recid. The low bit of recid picks R's odd or even y; recid / 2 says how many times the order was
// subtracted from R's x to give r.
int ECDSA_SIG_recover_key_GFp(EC_KEY* eckey, ECDSA_SIG* ecsig, const unsigned char* msg, int msglen,
                              int recid, int check)
{
    if (eckey == nullptr || ecsig == nullptr || recid < 0)
        return 0;
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    const BIGNUM* sig_r = nullptr;
    const BIGNUM* sig_s = nullptr;
    ECDSA_SIG_get0(ecsig, &sig_r, &sig_s);

    BnCtxPtr ctx(BN_CTX_new());
    if (!ctx)
        return -1;
    BN_CTX_start(ctx.get());
    // Ends the BN_CTX frame on every return. It is declared after ctx, so it is destroyed first,
    // while the context still exists.
    struct CtxEnd {
        BN_CTX* c;
        ~CtxEnd() { BN_CTX_end(c); }
    } ctxEnd{ctx.get()};

    BIGNUM* order = BN_CTX_get(ctx.get());
    if (order == nullptr)
        return -1;
    if (!EC_GROUP_get_order(group, order, ctx.get()))
        return -2;
    BIGNUM* x = BN_CTX_get(ctx.get());
    if (x == nullptr || !BN_copy(x, order))
        return -1;
    // x = r + (recid / 2) * order. For recid 3 this is r + order, with the odd y chosen below.
    if (!BN_mul_word(x, recid / 2) || !BN_add(x, x, sig_r))
        return -1;
    BIGNUM* field = BN_CTX_get(ctx.get());
    if (field == nullptr)
        return -1;
    if (!EC_GROUP_get_curve(group, field, nullptr, nullptr, ctx.get()))
        return -2;
    // A coordinate must be below the field prime, so this recid has no point. Returning 0 lets a
    // caller trying several ids go on to the next.
    if (BN_cmp(x, field) >= 0)
        return 0;

    PointPtr R(EC_POINT_new(group));
    if (!R)
        return -2;
    // Fails when no curve point has this x, which is an ordinary outcome for a wrong recid.
    if (!EC_POINT_set_compressed_coordinates(group, R.get(), x, recid % 2, ctx.get()))
        return 0;
    // Confirms that order * R is infinity, so R lies in the group the generator spans. SignCompact
    // asks for this check; SetCompactSignature does not, and on secp256k1, whose cofactor is 1,
    // every curve point passes.
    if (check) {
        PointPtr O(EC_POINT_new(group));
        if (!O)
            return -2;
        if (!EC_POINT_mul(group, O.get(), nullptr, R.get(), order, ctx.get()))
            return -2;
        if (!EC_POINT_is_at_infinity(group, O.get()))
            return 0;
    }

    PointPtr Q(EC_POINT_new(group));
    if (!Q)
        return -2;
    const int n = EC_GROUP_get_degree(group);
    BIGNUM* e = BN_CTX_get(ctx.get());
    if (e == nullptr || !BN_bin2bn(msg, msglen, e))
        return -1;
    // A 32-byte digest on this 256-bit curve gives 256 > 256, which is false, so e is used
    // unshifted.
    if (8 * msglen > n && !BN_rshift(e, e, 8 - (n & 7)))
        return -1;
    BIGNUM* zero = BN_CTX_get(ctx.get());
    BIGNUM* rr = BN_CTX_get(ctx.get());
    BIGNUM* sor = BN_CTX_get(ctx.get());
    BIGNUM* eor = BN_CTX_get(ctx.get());
    // Once BN_CTX_get fails, later calls on that context fail too, so testing the last result
    // covers all four.
    if (eor == nullptr)
        return -1;
    BN_zero(zero);
    // Negating e turns the subtraction in the formula into the single sum computed by EC_POINT_mul
    // below.
    if (!BN_mod_sub(e, zero, e, order, ctx.get()))
        return -1;
    // There is no inverse when r is a multiple of the order, zero included; that ends as -1.
    if (!BN_mod_inverse(rr, sig_r, order, ctx.get()))
        return -1;
    if (!BN_mod_mul(sor, sig_s, rr, order, ctx.get()))
        return -1;
    if (!BN_mod_mul(eor, e, rr, order, ctx.get()))
        return -1;
    // Q = eor * G + sor * R, with eor = -e / r and sor = s / r.
    if (!EC_POINT_mul(group, Q.get(), eor, R.get(), sor, ctx.get()))
        return -2;
    if (!EC_KEY_set_public_key(eckey, Q.get()))
        return -2;
    return 1;
}

void CKey::SetCompressedPubKey(bool fCompressed)
{
    // The form decides what GetPubKey writes; the flag decides what GetSecret reports and which
    // header SignCompact uses. Changing one alone would make them disagree.
    EC_KEY_set_conv_form(pkey, fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    fCompressedPubKey = fCompressed;
}

void CKey::Reset()
{
    fCompressedPubKey = false;
    ForgetVerifyKey();
    if (pkey != nullptr)
        EC_KEY_free(pkey);
    // Assigned before the test, so a throw leaves pkey null rather than pointing at the freed key.
    pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    if (pkey == nullptr)
        throw key_error("CKey::CKey() : EC_KEY_new_by_curve_name failed");
    fSet = false;
}

// pkey must start as null, since Reset frees whatever non-null pointer it finds.
CKey::CKey() : pkey(nullptr), fSet(false), fCompressedPubKey(false), fVerifyKeyCached(false)
{
    Reset();
}

CKey::CKey(const CKey& b)
{
    // A duplicate rather than a shared pointer, because each destructor frees its own key.
    pkey = EC_KEY_dup(b.pkey);
    if (pkey == nullptr)
        throw key_error("CKey::CKey(const CKey&) : EC_KEY_dup failed");
    fSet = b.fSet;
    fCompressedPubKey = b.fCompressedPubKey;
    fVerifyKeyCached = b.fVerifyKeyCached;
    verifyKey = b.verifyKey;
}

CKey& CKey::operator=(const CKey& b)
{
    if (this == &b)
        return *this;
    // Copy into a fresh key: copying onto the held one would keep a private part that b lacks.
    KeyPtr fresh(EC_KEY_new_by_curve_name(NID_secp256k1));
    // Throws before any member changes, so a failed assignment leaves this key as it was.
    if (!fresh || !EC_KEY_copy(fresh.get(), b.pkey))
        throw key_error("CKey::operator=(const CKey&) : EC_KEY_copy failed");
    EC_KEY_free(pkey);
    pkey = fresh.release();
    fSet = b.fSet;
    fCompressedPubKey = b.fCompressedPubKey;
    fVerifyKeyCached = b.fVerifyKeyCached;
    verifyKey = b.verifyKey;
    return *this;
}

CKey::~CKey()
{
    EC_KEY_free(pkey);
}

void CKey::MakeNewKey(bool fCompressed)
{
    if (!EC_KEY_generate_key(pkey))
        throw key_error("CKey::MakeNewKey() : EC_KEY_generate_key failed");
    ForgetVerifyKey();
    // False does not switch an already compressed key back to uncompressed.
    if (fCompressed)
        SetCompressedPubKey();
    fSet = true;
}

// Decodes into the held key, checks the curve and the key pair, then swaps in a copy on the named
// group. On success the compressed flag keeps its earlier value, while the point form comes from
// the DER data. Any failure leaves an empty, reset key.
bool CKey::SetPrivKey(const CPrivKey& vchPrivKey)
{
    ForgetVerifyKey();
    const unsigned char* pbegin = vchPrivKey.data();
    if (!vchPrivKey.empty() && d2i_ECPrivateKey(&pkey, &pbegin, (long)vchPrivKey.size())
        && IsSecp256k1Group(EC_KEY_get0_group(pkey)) && EC_KEY_check_key(pkey)) {
        EC_KEY* rebuilt = RebuildOnNamedGroup(pkey);
        if (rebuilt != nullptr) {
            // The rebuilt key holds its own copies, so the decoded one can go.
            EC_KEY_free(pkey);
            pkey = rebuilt;
            fSet = true;
            return true;
        }
    }
    // The decoding may have left the held key half-built: drop it for a fresh one.
    Reset();
    return false;
}

CPrivKey CKey::GetPrivKey() const
{
    // A null output asks for the length alone; the second call writes.
    int nSize = i2d_ECPrivateKey(pkey, nullptr);
    if (nSize <= 0)
        throw key_error("CKey::GetPrivKey() : i2d_ECPrivateKey failed");
    CPrivKey vchPrivKey(nSize, 0);
    // i2d_ECPrivateKey advances the pointer it is given, so it gets a separate one.
    unsigned char* pbegin = vchPrivKey.data();
    if (i2d_ECPrivateKey(pkey, &pbegin) != nSize)
        throw key_error("CKey::GetPrivKey() : i2d_ECPrivateKey returned unexpected size");
    return vchPrivKey;
}

bool CKey::SetSecret(const CSecret& vchSecret, bool fCompressed)
{
    EC_KEY_free(pkey);
    ForgetVerifyKey();
    // Cleared before the checks below, so IsNull is true if one of them throws.
    fSet = false;
    pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    if (pkey == nullptr)
        throw key_error("CKey::SetSecret() : EC_KEY_new_by_curve_name failed");
    // An earlier compressed flag outlives the new secret: on a compressed key, SetSecret(secret,
    // false) still ends up compressed.
    if (fCompressedPubKey)
        EC_KEY_set_conv_form(pkey, POINT_CONVERSION_COMPRESSED);
    if (vchSecret.size() != 32)
        throw key_error("CKey::SetSecret() : secret must be 32 bytes");
    BnPtr bn(BN_bin2bn(vchSecret.data(), 32, nullptr));
    if (!bn)
        throw key_error("CKey::SetSecret() : BN_bin2bn failed");
    if (!EC_KEY_regenerate_key(pkey, bn.get()))
        throw key_error("CKey::SetSecret() : EC_KEY_regenerate_key failed");
    fSet = true;
    if (fCompressed || fCompressedPubKey)
        SetCompressedPubKey();
    return true;
}

CSecret CKey::GetSecret(bool& fCompressed) const
{
    const BIGNUM* bn = EC_KEY_get0_private_key(pkey);
    // A key holding only a public point has no scalar and ends here.
    if (bn == nullptr)
        throw key_error("CKey::GetSecret() : EC_KEY_get0_private_key failed");
    CSecret vchRet(32, 0);
    // Right-aligned: a scalar with leading zero bytes keeps them.
    if (BN_bn2binpad(bn, vchRet.data(), 32) != 32)
        throw key_error("CKey::GetSecret(): BN_bn2bin failed");
    fCompressed = fCompressedPubKey;
    return vchRet;
}

bool CKey::SetPubKey(const CPubKey& vchPubKey)
{
    ForgetVerifyKey();
    const std::vector<unsigned char>& vch = vchPubKey.Raw();
    if (vch.empty()) {
        Reset();
        return false;
    }
    // Every script check loads a key: let libsecp256k1 do the costly decompression of a 33-byte
    // point and hand OpenSSL the full point. Encodings it does not take (none of them a valid
    // point in either library's reading) go to OpenSSL as they are.
    secp256k1_pubkey parsed;
    // A successful parse serves twice: it supplies the full point for OpenSSL and fills the verify
    // cache below.
    bool fParsed = ParseVerifyPubKey(vch.data(), vch.size(), parsed);
    unsigned char full[65];
    const unsigned char* pbegin = vch.data();
    long nLen = (long)vch.size();
    if (fParsed) {
        SerializeUncompressedPubKey(parsed, full);
        pbegin = full;
        nLen = sizeof(full);
    }
    // Needs a held key that already has its group, which Reset provides. The call advances pbegin,
    // not the caller's data.
    if (!o2i_ECPublicKey(&pkey, &pbegin, nLen)) {
        Reset();
        return false;
    }
    // The point form follows the encoding given, as a direct decoding would set it.
    if (fParsed && vch.size() == 65 && (vch[0] == 0x06 || vch[0] == 0x07))
        EC_KEY_set_conv_form(pkey, POINT_CONVERSION_HYBRID);
    if (fParsed) {
        verifyKey = parsed;
        fVerifyKeyCached = true;
    }
    fSet = true;
    // OpenSSL was given the 65-byte point and took the uncompressed form from it, so the
    // compressed form has to be restored after decoding. A 65-byte input leaves the flag as it
    // was.
    if (vch.size() == 33)
        SetCompressedPubKey();
    return true;
}

CPubKey CKey::GetPubKey() const
{
    // The length follows the point form set on the key: 33 bytes compressed, 65 otherwise.
    int nSize = i2o_ECPublicKey(pkey, nullptr);
    if (nSize <= 0)
        throw key_error("CKey::GetPubKey() : i2o_ECPublicKey failed");
    std::vector<unsigned char> vchPubKey(nSize, 0);
    unsigned char* pbegin = vchPubKey.data();
    if (i2o_ECPublicKey(pkey, &pbegin) != nSize)
        throw key_error("CKey::GetPubKey() : i2o_ECPublicKey returned unexpected size");
    return CPubKey(vchPubKey);
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig)
{
    // An upper bound: DER integers vary in length, so the buffer is cut to the written size after
    // signing.
    int nMax = ECDSA_size(pkey);
    unsigned int nSize = nMax > 0 ? (unsigned int)nMax : 0;
    vchSig.resize(nSize);
    if (nSize == 0 || !ECDSA_sign(0, hash.begin(), hash.size(), vchSig.data(), &nSize, pkey)) {
        vchSig.clear();
        return false;
    }
    vchSig.resize(nSize);
    return true;
}

bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig)
{
    SigPtr sig(ECDSA_do_sign(hash.begin(), hash.size(), pkey));
    if (!sig)
        return false;
    vchSig.clear();
    vchSig.resize(65, 0);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    const int nBitsR = BN_num_bits(r);
    const int nBitsS = BN_num_bits(s);
    if (nBitsR > 256 || nBitsS > 256)
        return false;

    const CPubKey pubkey = GetPubKey();
    int nRecId = -1;
    // ECDSA_do_sign does not report the recovery id, so each of the four is tried until one
    // rebuilds this key.
    for (int i = 0; i < 4; i++) {
        CKey keyRec;
        keyRec.fSet = true;
        // The comparison is between encodings, so the candidate needs the same form as this key or
        // an equal point would not match.
        if (fCompressedPubKey)
            keyRec.SetCompressedPubKey();
        if (ECDSA_SIG_recover_key_GFp(keyRec.pkey, sig.get(), hash.begin(), hash.size(), i, 1) == 1
            && keyRec.GetPubKey() == pubkey) {
            nRecId = i;
            break;
        }
    }
    if (nRecId == -1)
        throw key_error("CKey::SignCompact() : unable to construct recoverable key");

    // For example, recovery id 1 with a compressed key gives 1 + 27 + 4 = 32.
    vchSig[0] = nRecId + 27 + (fCompressedPubKey ? 4 : 0);
    // BN_bn2bin drops leading zero bytes, so each number is right-aligned in its 32-byte field. A
    // 248-bit r takes 31 bytes and starts at 33 - 31 = 2, leaving byte 1 zero.
    BN_bn2bin(r, &vchSig[33 - (nBitsR + 7) / 8]);
    BN_bn2bin(s, &vchSig[65 - (nBitsS + 7) / 8]);
    return true;
}

bool CKey::SetCompactSignature(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != 65)
        return false;
    int nV = vchSig[0];
    // Headers 27 to 30 mean uncompressed and 31 to 34 compressed. A wrong length or header returns
    // before the held key is touched.
    if (nV < 27 || nV >= 35)
        return false;
    SigPtr sig(ECDSA_SIG_new());
    BnPtr r(BN_bin2bn(&vchSig[1], 32, nullptr));
    BnPtr s(BN_bin2bn(&vchSig[33], 32, nullptr));
    if (!sig || !r || !s)
        return false;
    // A zero r or s makes the recovered point infinity (or undefined): no key signed that.
    const bool fZero = BN_is_zero(r.get()) || BN_is_zero(s.get());
    if (fZero || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) {
        Reset();
        return false;
    }
    // ECDSA_SIG_set0 took ownership of both numbers; keeping them here as well would free them
    // twice.
    r.release();
    s.release();

    // Saved first because Reset clears the flag.
    const bool fWasCompressed = fCompressedPubKey;
    Reset();
    // Header 32 becomes 28 and marks the key compressed; subtracting 27 below then gives recovery
    // id 1.
    if (nV >= 31) {
        nV -= 4;
        SetCompressedPubKey();
    } else if (fWasCompressed) {
        EC_KEY_set_conv_form(pkey, POINT_CONVERSION_COMPRESSED);
        fCompressedPubKey = true;
    }
    if (ECDSA_SIG_recover_key_GFp(pkey, sig.get(), hash.begin(), hash.size(), nV - 27, 0) != 1) {
        Reset();
        return false;
    }
    // s*R = e*G recovers infinity, whose one-byte encoding any such signature would "verify".
    const EC_POINT* pub = EC_KEY_get0_public_key(pkey);
    if (pub == nullptr || EC_POINT_is_at_infinity(EC_KEY_get0_group(pkey), pub)) {
        Reset();
        return false;
    }
    fSet = true;
    return true;
}

bool CKey::GetVerifyKey(secp256k1_pubkey& pubkeyOut)
{
    // Parses the point on first use and keeps the result. The flag is set only after a successful
    // parse, so a failure is not cached.
    if (!fVerifyKeyCached) {
        const EC_GROUP* group = EC_KEY_get0_group(pkey);
        const EC_POINT* pub = EC_KEY_get0_public_key(pkey);
        if (group == nullptr || pub == nullptr)
            return false;
        unsigned char buf[65];
        if (EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, buf, sizeof(buf), nullptr) != sizeof(buf))
            return false;
        if (!ParseVerifyPubKey(buf, sizeof(buf), verifyKey))
            return false;
        fVerifyKeyCached = true;
    }
    pubkeyOut = verifyKey;
    return true;
}

bool CKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    secp256k1_pubkey pubkey;
    if (!GetVerifyKey(pubkey))
        return false;
    return VerifyLaxDERSignature(pubkey, hash.begin(), vchSig.data(), vchSig.size());
}

bool CKey::VerifyCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    CKey key;
    if (!key.SetCompactSignature(hash, vchSig))
        return false;
    // Encodings are compared, so the header's compressed marking must agree with this key's form
    // as well as the point.
    return GetPubKey() == key.GetPubKey();
}

// Derives the public key again from the secret and compares encodings, so both the point and its
// form must agree. Needs the private part: with a public key alone, GetSecret throws key_error.
bool CKey::IsValid()
{
    if (!fSet)
        return false;
    if (!EC_KEY_check_key(pkey))
        return false;
    bool fCompr;
    CSecret secret = GetSecret(fCompr);
    CKey key2;
    key2.SetSecret(secret, fCompr);
    return GetPubKey() == key2.GetPubKey();
}
