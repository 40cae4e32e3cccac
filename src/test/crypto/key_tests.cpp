/*
 * Checks the key class, the public-key class and the lax signature parser, mostly on secp256k1, in
 * two ways: against fixed vectors and against OpenSSL's own answers. The helpers in the unnamed
 * namespace build the inputs: random digests, secrets from hex, canonical DER for arbitrary
 * integers, and looser spellings of that DER. Fixed tests lean on the secret 1, whose public key
 * is the curve generator, so expected encodings are known constants. The differential tests take
 * real signatures or keys, alter them, ask OpenSSL for the verdict and require the key class to
 * give the same one. Failure tests often start from a key that already holds something, so that
 * they show what a refused load leaves behind.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/key.h"
#include "test/support/core/bytes_fixture.h"
#include "util/streams.h"
#include "util/util.h"

namespace {

std::string HexOf(const unsigned char* p, size_t n) { return HexStr(p, p + n); }

std::string HexOf(const Bytes& v) { return HexOf(v.data(), v.size()); }

// The digest differs on each run, so tests that use it can compare results with each other but not
// with stored signatures.
uint256 RandomHash()
{
    uint256 h;
    RAND_bytes(h.begin(), h.size());
    return h;
}

CSecret SecretOf(const std::string& hex)
{
    Bytes v = ParseHex(hex);
    return CSecret(v.begin(), v.end());
}

// Turns a thrown key_error into its text, so a test can compare exact messages. When nothing is
// thrown the result is an empty string, which makes a comparison with a real message fail. Other
// exception types are not caught here and end the test.
template <typename F>
std::string KeyErrorText(F f)
{
    try {
        f();
    } catch (const key_error& e) {
        return e.what();
    }
    return "";
}

// The generator in both encodings, which is also the public key of secret 1. The compressed form
// is 02, for an even y, followed by the 32 bytes of x; the uncompressed form is 04, x and y.
const char* const G_COMPRESSED = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char* const G_UNCOMPRESSED =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const char* const ONE = "0000000000000000000000000000000000000000000000000000000000000001";
// The group order n in big-endian hex. Valid r and s lie between 1 and n - 1.
const char* const ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// The reference the verification path must agree with: OpenSSL's own ECDSA check.
bool OpenSSLVerify(const CPubKey& pubkey, const uint256& hash, const Bytes& sig)
{
    // The key must carry its curve before the bytes are decoded, because a bare point encoding
    // does not name one. The smart pointer keeps ownership; p is only a second handle, needed
    // because the decoder takes a pointer to a pointer.
    std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> key(EC_KEY_new_by_curve_name(NID_secp256k1), EC_KEY_free);
    EC_KEY* p = key.get();
    const unsigned char* pbegin = pubkey.Raw().data();
    if (!o2i_ECPublicKey(&p, &pbegin, pubkey.Raw().size()))
        return false;
    // ECDSA_verify returns 1 for a good signature, 0 for a bad one and -1 for an error such as
    // malformed DER. Comparing with 1 counts errors as refusals; a plain truth test would take -1
    // as success.
    return ECDSA_verify(0, hash.begin(), hash.size(), sig.data(), sig.size(), key.get()) == 1;
}

// Canonical DER of one INTEGER, negative values in two's complement.
Bytes DERInteger(const BIGNUM* v)
{
    ASN1_INTEGER* a = BN_to_ASN1_INTEGER(v, nullptr);
    // The first call only measures and the second writes. The writing call advances the pointer it
    // is given, so it gets p and not the vector's own pointer. Examples of the output: 128 becomes
    // 02 02 00 80, zero becomes 02 01 00 and -1 becomes 02 01 ff.
    int n = i2d_ASN1_INTEGER(a, nullptr);
    Bytes der(n);
    unsigned char* p = der.data();
    i2d_ASN1_INTEGER(a, &p);
    ASN1_INTEGER_free(a);
    return der;
}

// Canonical DER of the pair (r, s) (OpenSSL's i2d_ECDSA_SIG refuses negative values).
Bytes CanonicalDER(const BIGNUM* r, const BIGNUM* s)
{
    Bytes body = DERInteger(r);
    Bytes ds = DERInteger(s);
    body.insert(body.end(), ds.begin(), ds.end());
    Bytes der{0x30};
    // Lengths from 128 need the marker 0x81 before the length byte. With one length byte the body
    // must stay below 256 bytes. Two integers of 33 content bytes give 2 * (2 + 33) = 70, which
    // still takes the short form.
    if (body.size() >= 0x80)
        der.push_back(0x81);
    der.push_back((unsigned char)body.size());
    der.insert(der.end(), body.begin(), body.end());
    return der;
}

typedef std::unique_ptr<BIGNUM, decltype(&BN_free)> BnPtr;
BnPtr Bn(const std::string& hex)
{
    // Starting from a null pointer makes BN_hex2bn allocate the number, which the returned pointer
    // then owns.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return BnPtr(b, BN_free);
}
BnPtr BnCopy(const BIGNUM* b) { return BnPtr(BN_dup(b), BN_free); }

// DER-like encoding with the lax features the network accepts.
struct Lax {
    // The extra zeros go in front of the integer's content and are counted in its length. The
    // trailer goes after the whole sequence and is counted nowhere.
    int extraZerosR = 0;
    int extraZerosS = 0;
    int lengthBytes = 0;        // 0: short form; n: long form with n length bytes
    Bytes trailer;
};

// Writes a DER length in the chosen form. For len 0x44, zero length bytes give 44, one gives 81 44
// and two give 82 00 44. The short form holds only lengths below 128, so the caller must keep to
// that when lengthBytes is 0.
Bytes EncodeLength(size_t len, int lengthBytes)
{
    Bytes out;
    if (lengthBytes == 0) {
        out.push_back((unsigned char)len);
        return out;
    }
    out.push_back(0x80 | lengthBytes);
    // The bytes go out most significant first. Positions from 8 upwards are written as zero
    // without shifting, since shifting a 64-bit value by 64 or more is undefined.
    for (int i = lengthBytes - 1; i >= 0; i--)
        out.push_back(i < 8 ? (unsigned char)(len >> (8 * i)) : 0);
    return out;
}

// Expects canonical input with short-form lengths, because it reads at fixed offsets: the length
// of r is at 3 and r starts at 4, then the length of s is at 5 + lr and s starts at 6 + lr. A
// long-form header would shift all of these.
Bytes LaxDER(const Bytes& canonical, const Lax& lax)
{
    // Take the canonical integers apart.
    size_t lr = canonical[3];
    Bytes r(canonical.begin() + 4, canonical.begin() + 4 + lr);
    size_t ls = canonical[5 + lr];
    Bytes s(canonical.begin() + 6 + lr, canonical.begin() + 6 + lr + ls);
    r.insert(r.begin(), lax.extraZerosR, 0);
    s.insert(s.begin(), lax.extraZerosS, 0);
    Bytes body;
    for (const Bytes* v : {&r, &s}) {
        body.push_back(0x02);
        Bytes len = EncodeLength(v->size(), lax.lengthBytes);
        body.insert(body.end(), len.begin(), len.end());
        body.insert(body.end(), v->begin(), v->end());
    }
    Bytes out{0x30};
    // The outer length can only be worked out now, after padding and longer inner lengths have
    // made the body grow. The trailer is appended later, so it stays outside the sequence.
    Bytes len = EncodeLength(body.size(), lax.lengthBytes);
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), lax.trailer.begin(), lax.trailer.end());
    return out;
}

// Raw (r, s) of a fresh OpenSSL signature.
struct RawSig {
    // The deleter is a plain function pointer, so the type has no default constructor and each
    // member has to name BN_free even while it is empty.
    BnPtr r{nullptr, BN_free};
    BnPtr s{nullptr, BN_free};
};

RawSig SignRaw(const CKey& key, const uint256& hash)
{
    // Sign through a DER signature and read it back, to stay on the public interface.
    CKey k(key);
    Bytes der;
    EXPECT_TRUE(k.Sign(hash, der));
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, der.size());
    const BIGNUM* r;
    const BIGNUM* s;
    // These pointers are borrowed from sig and die with it, so both numbers are duplicated before
    // ECDSA_SIG_free.
    ECDSA_SIG_get0(sig, &r, &s);
    RawSig out;
    out.r = BnCopy(r);
    out.s = BnCopy(s);
    ECDSA_SIG_free(sig);
    return out;
}

} // namespace

TEST(PubKey, ValidOnlyFor33And65Bytes)
{
    struct Case { size_t size; bool valid; bool compressed; };
    const Case cases[] = {
        {0, false, false}, {32, false, false}, {33, true, true}, {34, false, false},
        {64, false, false}, {65, true, false}, {66, false, false},
    };
    for (const Case& c : cases) {
        // The filler is 0x02 at every size, even at 65 bytes where that is not an uncompressed
        // prefix, and that case still counts as valid. Validity here is a matter of length, not of
        // whether the bytes decode to a point.
        CPubKey pub(Bytes(c.size, 0x02));
        EXPECT_EQ(pub.IsValid(), c.valid) << c.size;
        EXPECT_EQ(pub.IsCompressed(), c.compressed) << c.size;
    }
}

// Both encodings describe one point, yet their ids differ because the hash covers the encoded
// bytes. A key therefore has to keep its form, or its id changes.
TEST(PubKey, IdIsHash160OfTheEncoding)
{
    CPubKey compressed(ParseHex(G_COMPRESSED));
    CPubKey uncompressed(ParseHex(G_UNCOMPRESSED));
    // Bytes in storage order: the digest as RIPEMD-160 wrote it.
    EXPECT_EQ(HexOf(compressed.GetID().begin(), 20), "751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_EQ(HexOf(uncompressed.GetID().begin(), 20), "91b24bf9f5288532960ac687abb035127b1d28a5");
    EXPECT_NE(compressed.GetID(), uncompressed.GetID());
}

TEST(PubKey, SerializesAsAByteVector)
{
    CPubKey pub(ParseHex(G_COMPRESSED));
    CDataStream ss(SERTYPE_DISK, 0);
    ss << pub;
    // The leading 21 is hex for 33, the one-byte length in front of the key bytes, which is why
    // the serialized size is 34.
    EXPECT_EQ(HexOf(Bytes(ss.begin(), ss.end())), std::string("21") + G_COMPRESSED);
    EXPECT_EQ(GetSerializeSize(pub, SERTYPE_DISK, 0), 34u);
    CPubKey back;
    ss >> back;
    EXPECT_EQ(back, pub);
}

// A public key is the secret times the generator, so secret 1 must give the generator itself. This
// checks both encodings without relying on any signing code.
TEST(KeySecret, SecretOneGivesTheGenerator)
{
    CKey key;
    EXPECT_TRUE(key.SetSecret(SecretOf(ONE), false));
    EXPECT_FALSE(key.IsNull());
    EXPECT_EQ(HexOf(key.GetPubKey().Raw()), G_UNCOMPRESSED);
    EXPECT_TRUE(key.IsValid());

    CKey compressed;
    compressed.SetSecret(SecretOf(ONE), true);
    EXPECT_TRUE(compressed.IsCompressed());
    EXPECT_EQ(HexOf(compressed.GetPubKey().Raw()), G_COMPRESSED);
    bool fCompressed = false;
    // The number 1 needs a single byte, so the export has to pad it with 31 zeros to return the
    // full 32-byte secret.
    EXPECT_EQ(HexOf(compressed.GetSecret(fCompressed).data(), 32), ONE);   // leading zeros kept
    EXPECT_TRUE(fCompressed);
}

// A wrong length is reported by an exception, not by a false return. The sizes tried are empty and
// one byte to either side of 32.
TEST(KeySecret, SecretMustBe32Bytes)
{
    for (size_t n : {0, 31, 33}) {
        CKey key;
        EXPECT_EQ(KeyErrorText([&] { key.SetSecret(CSecret(n, 1)); }), "CKey::SetSecret() : secret must be 32 bytes") << n;
    }
}

// Passing false means that compression is not requested, not that the uncompressed form is. Code
// that reuses a key and wants the long form has to call SetCompressedPubKey(false).
TEST(KeySecret, EarlierCompressedFlagIsKept)
{
    CKey key;
    key.MakeNewKey(true);
    key.SetSecret(SecretOf(ONE), false);
    EXPECT_TRUE(key.IsCompressed());
    EXPECT_EQ(HexOf(key.GetPubKey().Raw()), G_COMPRESSED);
    key.MakeNewKey(false);          // a false argument does not clear the flag either
    EXPECT_TRUE(key.IsCompressed());
    EXPECT_EQ(key.GetPubKey().Raw().size(), 33u);
}

TEST(KeyErrors, MissingPartsThrowTheirTexts)
{
    CKey empty;
    EXPECT_TRUE(empty.IsNull());
    bool f;
    EXPECT_EQ(KeyErrorText([&] { empty.GetSecret(f); }), "CKey::GetSecret() : EC_KEY_get0_private_key failed");
    EXPECT_EQ(KeyErrorText([&] { empty.GetPubKey(); }), "CKey::GetPubKey() : i2o_ECPublicKey failed");
    EXPECT_EQ(KeyErrorText([&] { empty.GetPrivKey(); }), "CKey::GetPrivKey() : i2d_ECPrivateKey failed");
    EXPECT_FALSE(empty.IsValid());

    // With only a public part the outcomes differ by method: reading the secret throws, while
    // signing returns false and leaves the output empty. Callers have to handle both.
    CKey pubOnly;
    ASSERT_TRUE(pubOnly.SetPubKey(CPubKey(ParseHex(G_COMPRESSED))));
    EXPECT_EQ(KeyErrorText([&] { pubOnly.GetSecret(f); }), "CKey::GetSecret() : EC_KEY_get0_private_key failed");
    Bytes sig;
    EXPECT_FALSE(pubOnly.Sign(uint256(1), sig));
    EXPECT_TRUE(sig.empty());
}

TEST(KeyPubKey, LoadsBothEncodingsAndSwitchesForm)
{
    CKey key;
    ASSERT_TRUE(key.SetPubKey(CPubKey(ParseHex(G_COMPRESSED))));
    EXPECT_TRUE(key.IsCompressed());
    EXPECT_EQ(HexOf(key.GetPubKey().Raw()), G_COMPRESSED);
    // Changes only how the point is written. The point stays loaded, so the full y appears without
    // another SetPubKey.
    key.SetCompressedPubKey(false);
    EXPECT_FALSE(key.IsCompressed());
    EXPECT_EQ(HexOf(key.GetPubKey().Raw()), G_UNCOMPRESSED);

    CKey fresh;
    ASSERT_TRUE(fresh.SetPubKey(CPubKey(ParseHex(G_UNCOMPRESSED))));
    EXPECT_FALSE(fresh.IsCompressed());
    EXPECT_EQ(HexOf(fresh.GetPubKey().Raw()), G_UNCOMPRESSED);
}

// The hybrid form is 06 or 07, for even or odd y, followed by x and y in full. It is 65 bytes long
// and so not compressed, and it must come back as it was given: rewriting it as 04 would change
// the bytes and with them the id.
TEST(KeyPubKey, HybridEncodingKeepsItsForm)
{
    Bytes hybrid = ParseHex(G_UNCOMPRESSED);
    hybrid[0] = 0x06;                        // y of the generator is even
    CKey key;
    ASSERT_TRUE(key.SetPubKey(CPubKey(hybrid)));
    EXPECT_EQ(key.GetPubKey().Raw(), hybrid);
    EXPECT_FALSE(key.IsCompressed());
    CKey signer;
    signer.SetSecret(SecretOf(ONE));
    uint256 hash = RandomHash();
    Bytes sig;
    ASSERT_TRUE(signer.Sign(hash, sig));
    EXPECT_TRUE(key.Verify(hash, sig));

    hybrid[0] = 0x07;                        // wrong parity
    EXPECT_FALSE(key.SetPubKey(CPubKey(hybrid)));
}

TEST(KeyPubKey, RefusesInvalidPointsAndResets)
{
    // Each case breaks one rule: a changed last byte of y leaves the curve, 05 is no known prefix,
    // an x of all ff bytes exceeds the field prime, and the last two are one byte short and one
    // byte long.
    Bytes offCurve = ParseHex(G_UNCOMPRESSED);
    offCurve[64] ^= 1;
    Bytes badPrefix = ParseHex(G_COMPRESSED);
    badPrefix[0] = 0x05;
    Bytes xTooBig(33, 0xff);
    xTooBig[0] = 0x02;
    Bytes shortKey = ParseHex(G_COMPRESSED);
    shortKey.pop_back();
    Bytes longKey = ParseHex(G_UNCOMPRESSED);
    longKey.push_back(0);
    const Bytes cases[] = {Bytes(), offCurve, badPrefix, xTooBig, shortKey, longKey};
    for (const Bytes& c : cases) {
        CKey key;
        // The key starts out full and compressed, so the checks after the refused load prove that
        // both the old key and the flag were cleared.
        key.MakeNewKey(true);
        EXPECT_FALSE(key.SetPubKey(CPubKey(c))) << HexOf(c);
        EXPECT_TRUE(key.IsNull());
        EXPECT_FALSE(key.IsCompressed());
    }
}

TEST(KeyPrivKey, RoundTripsThroughNamedCurveDER)
{
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        CPrivKey der = key.GetPrivKey();
        CKey loaded;
        ASSERT_TRUE(loaded.SetPrivKey(der));
        EXPECT_FALSE(loaded.IsNull());
        // The form is set explicitly before comparing, so the test does not depend on which form
        // loading restores. After that the key must also encode to identical DER.
        loaded.SetCompressedPubKey(fCompressed);
        EXPECT_EQ(loaded.GetPubKey(), key.GetPubKey());
        EXPECT_TRUE(loaded.IsValid());
        EXPECT_EQ(loaded.GetPrivKey(), der);
    }
}

TEST(KeyPrivKey, ReadsTheExplicitParametersForm)
{
    CKey key;
    key.MakeNewKey(false);
    CPrivKey named = key.GetPrivKey();

    // Write the same key with the curve spelled out, as older builds did.
    const unsigned char* p = named.data();
    EC_KEY* eckey = d2i_ECPrivateKey(nullptr, &p, named.size());
    ASSERT_NE(eckey, nullptr);
    // Clearing this flag makes OpenSSL write the field, coefficients, generator and order in full
    // in place of the curve's identifier.
    EC_KEY_set_asn1_flag(eckey, 0);
    int n = i2d_ECPrivateKey(eckey, nullptr);
    CPrivKey explicitForm(n, 0);
    unsigned char* q = explicitForm.data();
    ASSERT_EQ(i2d_ECPrivateKey(eckey, &q), n);
    EC_KEY_free(eckey);
    ASSERT_GT(explicitForm.size(), named.size() + 100);   // the parameters really are inside

    CKey loaded;
    ASSERT_TRUE(loaded.SetPrivKey(explicitForm));
    EXPECT_EQ(loaded.GetPubKey(), key.GetPubKey());
    EXPECT_TRUE(loaded.IsValid());
    EXPECT_EQ(loaded.GetPrivKey(), named);               // written back in the named form
    uint256 hash = RandomHash();
    Bytes sig;
    ASSERT_TRUE(loaded.Sign(hash, sig));
    EXPECT_TRUE(key.Verify(hash, sig));
}

TEST(KeyPrivKey, RefusesBadDataAndOtherCurves)
{
    CKey key;
    key.MakeNewKey(false);
    CPrivKey der = key.GetPrivKey();
    CPrivKey truncated(der.begin(), der.end() - 10);
    CPrivKey flipped = der;
    // The sequence header takes two bytes, the version three and the octet string header two, so
    // the scalar starts at index 7 and index 10 is its fourth byte.
    flipped[10] ^= 0x40;     // inside the scalar: the public key no longer matches

    EC_KEY* other = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    EC_KEY_generate_key(other);
    int n = i2d_ECPrivateKey(other, nullptr);
    CPrivKey otherCurve(n, 0);
    unsigned char* q = otherCurve.data();
    i2d_ECPrivateKey(other, &q);
    EC_KEY_free(other);

    // The foreign key is well-formed DER for a different curve, so parsing alone cannot reject it.
    // The last case is twenty bytes of 0x30: a sequence that claims 48 bytes when only 18 follow.
    const CPrivKey cases[] = {CPrivKey(), truncated, flipped, otherCurve, CPrivKey(20, 0x30)};
    for (const CPrivKey& c : cases) {
        CKey k;
        k.MakeNewKey(true);
        EXPECT_FALSE(k.SetPrivKey(c));
        EXPECT_TRUE(k.IsNull());
        EXPECT_FALSE(k.IsCompressed());
        EXPECT_EQ(KeyErrorText([&] { k.GetPubKey(); }), "CKey::GetPubKey() : i2o_ECPublicKey failed");
    }
}

TEST(KeyCopy, CopiesAreIndependentAndExact)
{
    CKey a;
    a.MakeNewKey(true);
    CKey b(a);
    EXPECT_EQ(b.GetPubKey(), a.GetPubKey());
    EXPECT_TRUE(b.IsCompressed());

    CKey pubOnly;
    pubOnly.SetPubKey(CPubKey(ParseHex(G_UNCOMPRESSED)));
    // Assigns a key with less content over one with more, the case where a copy that transfers
    // only the parts present would leave the old secret in b.
    b = pubOnly;
    EXPECT_EQ(HexOf(b.GetPubKey().Raw()), G_UNCOMPRESSED);
    EXPECT_FALSE(b.IsCompressed());
    bool f;
    // The private part of the overwritten key must not survive the assignment.
    EXPECT_EQ(KeyErrorText([&] { b.GetSecret(f); }), "CKey::GetSecret() : EC_KEY_get0_private_key failed");
    EXPECT_EQ(a.GetSecret(f).size(), 32u);

    uint256 hash = RandomHash();
    Bytes sig;
    ASSERT_TRUE(a.Sign(hash, sig));
    CKey c;
    c = a;
    EXPECT_TRUE(c.Verify(hash, sig));
    c.MakeNewKey(true);
    EXPECT_FALSE(c.Verify(hash, sig));       // a new key forgets the old public key
    EXPECT_TRUE(a.Verify(hash, sig));
}

TEST(KeySign, SignsAndVerifies)
{
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        uint256 hash = RandomHash();
        Bytes sig;
        ASSERT_TRUE(key.Sign(hash, sig));
        // The largest encoding is 2 + 2 * (2 + 33) = 72 bytes, when r and s both need a leading
        // zero to stay positive. Shorter values give shorter signatures, hence an upper bound and
        // not an exact size.
        EXPECT_LE(sig.size(), 72u);
        EXPECT_TRUE(key.Verify(hash, sig));
        EXPECT_TRUE(OpenSSLVerify(key.GetPubKey(), hash, sig));

        CKey verifier;
        verifier.SetPubKey(key.GetPubKey());
        EXPECT_TRUE(verifier.Verify(hash, sig));
        uint256 other = hash;
        other.begin()[0] ^= 1;
        EXPECT_FALSE(verifier.Verify(other, sig));
        EXPECT_FALSE(verifier.Verify(hash, Bytes()));
        // The first two bytes read as a sequence of 48 bytes, which fits, but the next byte is
        // 0x30 where an integer tag 0x02 is required.
        EXPECT_FALSE(verifier.Verify(hash, Bytes(72, 0x30)));
        EXPECT_FALSE(CKey().Verify(hash, sig));          // no public key
    }
}

TEST(KeyCompact, SignsAndRecovers)
{
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        for (int i = 0; i < 8; i++) {
            uint256 hash = RandomHash();
            Bytes sig;
            ASSERT_TRUE(key.SignCompact(hash, sig));
            ASSERT_EQ(sig.size(), 65u);
            // The header is 27 plus a recovery id from 0 to 3, plus 4 when the key is compressed.
            // Id 2 with a compressed key gives 33. The other 64 bytes are r and s, 32 each.
            if (fCompressed) {
                EXPECT_GE(sig[0], 31);
                EXPECT_LE(sig[0], 34);
            } else {
                EXPECT_GE(sig[0], 27);
                EXPECT_LE(sig[0], 30);
            }
            CKey recovered;
            ASSERT_TRUE(recovered.SetCompactSignature(hash, sig));
            EXPECT_EQ(recovered.GetPubKey(), key.GetPubKey());
            EXPECT_EQ(recovered.IsCompressed(), fCompressed);
            EXPECT_TRUE(key.VerifyCompact(hash, sig));
            uint256 other = hash;
            other.begin()[5] ^= 0x10;
            // The recovered key is (s*R - e*G) / r, where e is the digest. Another digest still
            // tends to yield a key, but a different one, so the check has to compare keys and not
            // merely see recovery succeed.
            EXPECT_FALSE(key.VerifyCompact(other, sig));
        }
    }
}

TEST(KeyCompact, HeaderAndSizeAreChecked)
{
    CKey key;
    key.MakeNewKey(true);
    uint256 hash = RandomHash();
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));
    CPubKey before = key.GetPubKey();

    // 26 and 35 lie just outside the accepted range of 27 to 34. The copy already holds a key, to
    // show that this early refusal leaves it in place.
    for (int header : {0, 26, 35, 255}) {
        Bytes bad = sig;
        bad[0] = header;
        CKey k(key);
        EXPECT_FALSE(k.SetCompactSignature(hash, bad)) << header;
        EXPECT_EQ(k.GetPubKey(), before);                 // untouched by the early checks
    }
    for (size_t n : {0, 64, 66}) {
        Bytes bad = sig;
        bad.resize(n, 0);
        CKey k;
        EXPECT_FALSE(k.SetCompactSignature(hash, bad)) << n;
        EXPECT_FALSE(key.VerifyCompact(hash, bad));
    }
}

// Both objects hold the same secret and so the same point; only the form differs. The compact
// header records the form, so a signature made as compressed does not verify for the uncompressed
// key.
TEST(KeyCompact, CompressedMarkerMustMatchTheKeyForm)
{
    CKey compressed;
    compressed.SetSecret(SecretOf("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1"), true);
    CKey uncompressed;
    bool f;
    uncompressed.SetSecret(compressed.GetSecret(f), false);
    uncompressed.SetCompressedPubKey(false);
    uint256 hash = RandomHash();
    Bytes sig;
    ASSERT_TRUE(compressed.SignCompact(hash, sig));
    EXPECT_TRUE(compressed.VerifyCompact(hash, sig));
    EXPECT_FALSE(uncompressed.VerifyCompact(hash, sig));
}

TEST(KeyCompact, RecoveryOfNullKeyOrBadIdFails)
{
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The signature takes ownership of both numbers, so they must not be freed separately. They
    // are then set to 1 in place through the borrowed pointers.
    ECDSA_SIG_set0(sig, BN_new(), BN_new());
    BN_one((BIGNUM*)ECDSA_SIG_get0_r(sig));
    BN_one((BIGNUM*)ECDSA_SIG_get0_s(sig));
    unsigned char digest[32] = {1};
    EXPECT_EQ(ECDSA_SIG_recover_key_GFp(nullptr, sig, digest, 32, 0, 1), 0);
    EC_KEY* eckey = EC_KEY_new_by_curve_name(NID_secp256k1);
    EXPECT_EQ(ECDSA_SIG_recover_key_GFp(eckey, sig, digest, 32, 4, 1), 0);   // x = r + 2n beyond the field
    // For x = 1 the curve equation gives y^2 = 1 + 7 = 8, which has a square root in this field,
    // so id 0 recovers a key.
    EXPECT_EQ(ECDSA_SIG_recover_key_GFp(eckey, sig, digest, 32, 0, 1), 1);   // x = 1 lies on the curve
    EC_KEY_free(eckey);
    ECDSA_SIG_free(sig);
}

TEST(LaxDER, ReadsWhatTheNetworkAccepts)
{
    // r = 0x01..., s = 0x7f..., as minimal integers.
    const std::string r = "0102030405060708091011121314151617181920212223242526272829303132";
    const std::string s = "7f02030405060708091011121314151617181920212223242526272829303132";
    struct Case { const char* der; bool ok; const char* why; };
    const std::string rs = "0220" + r + "0220" + s;
    // Each row holds the bytes, the expected verdict and the reason. The base length 0x44 is 2 *
    // (2 + 32) = 68, and rows that add bytes inside the sequence raise it: two extra zeros in r
    // give 0x22 for r and 0x46 outside. Extra bytes are accepted after the sequence but not inside
    // it after s.
    const std::string cases[][3] = {
        {"3044" + rs, "1", "canonical"},
        {"3044" + rs + "0000ff", "1", "bytes after the sequence"},
        {"308144" + rs, "1", "long-form sequence length"},
        {"30820044" + rs, "1", "long form with a leading zero byte"},
        {"30880000000000000044" + rs, "1", "eight length bytes"},
        {"3046022200" + std::string("00") + r + "0220" + s, "1", "superfluous zeros in r"},
        {"3046" "028121" "00" + r + "0220" + s, "1", "long-form integer length"},
        {"3007020101020200" "05", "1", "short integers"},
        {"3044" + rs.substr(0, rs.size() - 2), "0", "truncated"},
        {"3045" + rs, "0", "sequence longer than the data"},
        {"3045" + rs + "00", "0", "a byte inside the sequence after s"},
        {"3144" + rs, "0", "not a sequence"},
        {"3080" + rs + "0000", "0", "indefinite length"},
        {"3089000000000000000044" + rs, "0", "nine length bytes"},
        {"30ff" + rs, "0", "length form 0xff"},
        {"3044" "0320" + r + "0220" + s, "0", "r not an integer"},
        {"3044" "0220" + r + "0420" + s, "0", "s not an integer"},
        {"3044" "0220" "81" + r.substr(2) + "0220" + s, "0", "negative r"},
        {"3044" "0220" + r + "0220" "ff" + s.substr(2), "0", "negative s"},
        {"3045" "0221" "01" + r + "0220" + s, "0", "r wider than 256 bits"},
        {"3024" "0200" "0220" + s, "0", "empty integer"},
        {"30", "0", "no length"},
        {"", "0", "nothing"},
        {"3000", "0", "empty sequence"},
        {"3003020101", "0", "s missing"},
    };
    for (const auto& c : cases) {
        Bytes der = ParseHex(c[0]);
        unsigned char out[64];
        bool ok = ParseLaxDERSignature(der.data(), der.size(), out);
        EXPECT_EQ(ok, c[1] == "1") << c[2];
        if (!ok)
            continue;
        // This row encodes r = 1 and s = 0005 in hex. The parser output is always two 32-byte
        // fields, so short values must appear right-aligned with zeros in front.
        if (c[2] == "short integers") {
            EXPECT_EQ(HexOf(out, 64), std::string(62, '0') + "01" + std::string(60, '0') + "0005") << c[2];
        } else {
            EXPECT_EQ(HexOf(out, 64), r + s) << c[2];
        }
    }
}

TEST(LaxDER, NeverReadsPastTheBuffer)
{
    // Every prefix of a valid signature with a long-form length: each one must be refused
    // without touching bytes beyond it (run under the address sanitizer build).
    Bytes der = ParseHex("30820044" "0220" "0102030405060708091011121314151617181920212223242526272829303132"
                        "0220" "7f02030405060708091011121314151617181920212223242526272829303132");
    for (size_t n = 0; n < der.size(); n++) {
        // The buffer is exactly n bytes on the heap, so reading one byte too many leaves the
        // allocation, where the sanitizer can see it. Passing the full vector with a smaller n
        // would hide that.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[n ? n : 1]);
        std::copy(der.begin(), der.begin() + n, exact.get());
        unsigned char out[64];
        EXPECT_FALSE(ParseLaxDERSignature(exact.get(), n, out)) << n;
    }
}

// Our verification path against OpenSSL's check of the canonical encoding of the same (r, s),
// over valid, tampered, high-S, zero, out-of-range, negative and malformed signatures.
class SignatureDifferential : public ::testing::Test
{
protected:
    BnPtr order = Bn(ORDER);

    // The expected verdict guards the reference itself: if OpenSSL disagreed with the arithmetic,
    // the first check would fail instead of both sides being wrong together. The key under test is
    // then compared with the reference, first on the canonical bytes and then on the lax ones.
    void ExpectAgreement(CKey& verifier, const CPubKey& pub, const uint256& hash, const BIGNUM* r,
                         const BIGNUM* s, bool expected, const std::string& what)
    {
        Bytes canonical = CanonicalDER(r, s);
        ASSERT_FALSE(canonical.empty()) << what;
        bool reference = OpenSSLVerify(pub, hash, canonical);
        EXPECT_EQ(reference, expected) << what;
        EXPECT_EQ(verifier.Verify(hash, canonical), reference) << what;
        // The same pair in every lax spelling the network accepts gives the same answer.
        if (canonical.size() >= 8 && canonical[1] < 0x80) {
            // The values are extra zeros in r, extra zeros in s, length bytes and trailer. Each of
            // the first five changes one feature and the last combines them all.
            const Lax spellings[] = {
                {1, 0, 0, {}}, {0, 3, 0, {}}, {0, 0, 1, {}}, {0, 0, 2, {}}, {0, 0, 0, {0x01, 0x02}}, {2, 2, 1, {0x00}},
            };
            for (const Lax& lax : spellings) {
                Bytes sig = LaxDER(canonical, lax);
                EXPECT_FALSE(OpenSSLVerify(pub, hash, sig)) << what;   // today's OpenSSL refuses these
                EXPECT_EQ(verifier.Verify(hash, sig), reference) << what << " lax " << HexOf(sig);
            }
        }
    }
};

TEST_F(SignatureDifferential, AgreesOnConstructedPairs)
{
    for (int round = 0; round < 6; round++) {
        CKey key;
        key.MakeNewKey(round % 2 == 0);
        CPubKey pub = key.GetPubKey();
        CKey verifier;
        ASSERT_TRUE(verifier.SetPubKey(pub));
        uint256 hash = RandomHash();
        RawSig sig = SignRaw(key, hash);
        const BIGNUM* r = sig.r.get();
        const BIGNUM* s = sig.s.get();

        BnPtr highS(BN_new(), BN_free);
        // For a valid (r, s) the pair (r, n - s) is valid too, because negating s negates the
        // computed point and leaves its x unchanged. Verification is expected to accept this high
        // form.
        BN_sub(highS.get(), order.get(), s);
        BnPtr zero(BN_new(), BN_free);
        BN_zero(zero.get());
        BnPtr rPlusN(BN_new(), BN_free);
        // Adding n changes nothing modulo n, so only an explicit range check refuses r + n and s +
        // n. Code that reduced the values first would accept them.
        BN_add(rPlusN.get(), r, order.get());
        BnPtr sPlusN(BN_new(), BN_free);
        BN_add(sPlusN.get(), s, order.get());
        BnPtr negR = BnCopy(r);
        BN_set_negative(negR.get(), 1);
        BnPtr negS = BnCopy(s);
        BN_set_negative(negS.get(), 1);
        BnPtr wide = Bn("1" + std::string(64, '0'));      // 2^256
        BnPtr one = Bn("1");
        BnPtr rFlip = BnCopy(r);
        // Flipping bit 3 changes r by exactly 8, so the result is sure to differ from the
        // original.
        BN_is_bit_set(rFlip.get(), 3) ? BN_clear_bit(rFlip.get(), 3) : BN_set_bit(rFlip.get(), 3);
        uint256 tampered = hash;
        tampered.begin()[31] ^= 0x80;

        ExpectAgreement(verifier, pub, hash, r, s, true, "valid");
        ExpectAgreement(verifier, pub, hash, r, highS.get(), true, "high S");
        ExpectAgreement(verifier, pub, tampered, r, s, false, "tampered digest");
        ExpectAgreement(verifier, pub, hash, rFlip.get(), s, false, "tampered r");
        ExpectAgreement(verifier, pub, hash, zero.get(), s, false, "zero r");
        ExpectAgreement(verifier, pub, hash, r, zero.get(), false, "zero s");
        ExpectAgreement(verifier, pub, hash, order.get(), s, false, "r = n");
        ExpectAgreement(verifier, pub, hash, r, order.get(), false, "s = n");
        ExpectAgreement(verifier, pub, hash, rPlusN.get(), s, false, "r + n");
        ExpectAgreement(verifier, pub, hash, r, sPlusN.get(), false, "s + n");
        ExpectAgreement(verifier, pub, hash, wide.get(), s, false, "r = 2^256");
        ExpectAgreement(verifier, pub, hash, negR.get(), s, false, "negative r");
        ExpectAgreement(verifier, pub, hash, r, negS.get(), false, "negative s");
        ExpectAgreement(verifier, pub, hash, one.get(), one.get(), false, "r = s = 1");
    }
}

TEST_F(SignatureDifferential, AgreesOnMutatedBytes)
{
    // Random byte changes of real signatures: what OpenSSL takes we take, and what we read as
    // (r, s) verifies exactly when OpenSSL verifies the canonical form of that pair.
    for (int round = 0; round < 40; round++) {
        CKey key;
        key.MakeNewKey(round % 2 == 1);
        CPubKey pub = key.GetPubKey();
        CKey verifier;
        ASSERT_TRUE(verifier.SetPubKey(pub));
        uint256 hash = RandomHash();
        Bytes sig;
        ASSERT_TRUE(key.Sign(hash, sig));
        for (int m = 0; m < 25; m++) {
            Bytes mutated = sig;
            unsigned char rnd[4];
            RAND_bytes(rnd, sizeof(rnd));
            // The first random byte picks the kind of change, the second the position and the
            // third the new value or bit. Truncation removes at least one byte, and an insertion
            // goes before an existing byte. Overwriting may put back the same value, so some
            // mutants stay valid and the verdict has to be computed, not assumed false.
            switch (rnd[0] % 4) {
            case 0: mutated[rnd[1] % mutated.size()] ^= (unsigned char)(1 << (rnd[2] % 8)); break;
            case 1: mutated[rnd[1] % mutated.size()] = rnd[2]; break;
            case 2: mutated.resize(rnd[1] % mutated.size()); break;
            case 3: mutated.insert(mutated.begin() + rnd[1] % mutated.size(), rnd[2]); break;
            }
            bool ours = verifier.Verify(hash, mutated);
            bool raw = OpenSSLVerify(pub, hash, mutated);
            // This holds in one direction only. OpenSSL insists on canonical DER, so a mutant it
            // refuses may still be a lax spelling that the key accepts.
            if (raw) {
                EXPECT_TRUE(ours) << HexOf(mutated);
            }
            unsigned char rs[64];
            bool expected = false;
            // When parsing fails, expected stays false, so Verify has to refuse too. Otherwise the
            // pair is re-encoded canonically, which takes the spelling out of the question and
            // leaves OpenSSL to judge only r and s.
            if (ParseLaxDERSignature(mutated.data(), mutated.size(), rs)) {
                BnPtr r(BN_bin2bn(rs, 32, nullptr), BN_free);
                BnPtr s(BN_bin2bn(rs + 32, 32, nullptr), BN_free);
                expected = OpenSSLVerify(pub, hash, CanonicalDER(r.get(), s.get()));
            }
            EXPECT_EQ(ours, expected) << HexOf(mutated);
        }
    }
}

TEST(PubKeyDifferential, LoadsExactlyWhatOpenSSLLoads)
{
    // SetPubKey decompresses through libsecp256k1; the result must be OpenSSL's own decoding.
    for (int round = 0; round < 300; round++) {
        CKey key;
        // The remainder of the round selects the form: 0 compressed, 1 uncompressed, 2 hybrid. The
        // hybrid step below reads byte 64, which exists because those keys were made uncompressed.
        key.MakeNewKey(round % 3 == 0);
        Bytes enc = key.GetPubKey().Raw();
        if (round % 3 == 2)
            enc[0] = 0x06 | (enc[64] & 1);          // hybrid form
        unsigned char rnd[3];
        RAND_bytes(rnd, sizeof(rnd));
        // About a quarter of the encodings stay intact and the others get one flipped bit. Some of
        // these still decode: turning prefix 02 into 03 gives the negated point, and a changed x
        // may happen to lie on the curve. So refusal cannot be assumed either.
        if (rnd[0] % 4 != 0)
            enc[rnd[1] % enc.size()] ^= (unsigned char)(1 << (rnd[2] % 8));

        EC_KEY* ref = EC_KEY_new_by_curve_name(NID_secp256k1);
        const unsigned char* p = enc.data();
        bool refOk = o2i_ECPublicKey(&ref, &p, enc.size()) != nullptr;
        Bytes refOut;
        if (refOk) {
            // OpenSSL remembers the form it decoded and writes the same one back, so this
            // comparison covers the prefix as well as the coordinates.
            int n = i2o_ECPublicKey(ref, nullptr);
            refOut.resize(n);
            unsigned char* q = refOut.data();
            i2o_ECPublicKey(ref, &q);
        }
        EC_KEY_free(ref);

        CKey loaded;
        EXPECT_EQ(loaded.SetPubKey(CPubKey(enc)), refOk) << HexOf(enc);
        if (refOk) {
            EXPECT_EQ(HexOf(loaded.GetPubKey().Raw()), HexOf(refOut));
        }
    }
}

// Signatures that recover the point at infinity (r or s zero, or R = e*G with s = 1) carry no
// key: recovery refuses them and leaves the key null, even a key that held one before.
TEST(KeyCompact, RefusesSignaturesThatRecoverNoKey)
{
    uint256 hashNonZero;
    for (unsigned int i = 0; i < 32; i++)
        hashNonZero.begin()[i] = (unsigned char)(0x11 + i);
    CKey eG; // the point e*G for the digest above, read as a big-endian number
    eG.SetSecret(SecretOf(HexStr(hashNonZero.begin(), hashNonZero.end())), true);
    const Bytes point = eG.GetPubKey().Raw();
    ASSERT_EQ(point.size(), 33u);
    const Bytes x(point.begin() + 1, point.end());
    // The prefix 02 or 03 gives the parity of y, so the header becomes 27 or 28. That makes
    // recovery rebuild R as exactly e*G, with the same x and the same y.
    const unsigned char header = (unsigned char)(27 + (point[0] - 2));
    Bytes one(32, 0);
    one[31] = 1;

    struct Case { const char* why; uint256 hash; Bytes r; Bytes s; };
    // In the first case s*R - e*G is e*G - e*G, the point at infinity, and with s and the digest
    // both zero it is zero minus zero. With s zero and a real digest the formula gives a finite
    // point, so s itself has to be refused. A zero r has no inverse to divide by.
    const Case cases[] = {
        {"R = e*G and s = 1", hashNonZero, x, one},
        {"s zero with a zero digest", uint256(0), x, Bytes(32, 0)},
        {"s zero", hashNonZero, x, Bytes(32, 0)},
        {"r zero", hashNonZero, Bytes(32, 0), one},
    };
    for (const Case& c : cases) {
        Bytes sig;
        sig.push_back(header);
        sig.insert(sig.end(), c.r.begin(), c.r.end());
        sig.insert(sig.end(), c.s.begin(), c.s.end());
        CKey fresh;
        EXPECT_FALSE(fresh.SetCompactSignature(c.hash, sig)) << c.why;
        EXPECT_TRUE(fresh.IsNull()) << c.why;
        // A refusal at this stage clears the key, unlike a bad header byte, which leaves the
        // earlier key in place. Callers cannot count on the old key after a failed recovery.
        CKey used;
        used.MakeNewKey(true);
        EXPECT_FALSE(used.SetCompactSignature(c.hash, sig)) << c.why;
        EXPECT_TRUE(used.IsNull()) << c.why;
        // No key, not even the one-byte encoding of infinity, verifies such a signature.
        CKey verifier;
        if (verifier.SetPubKey(CPubKey(Bytes(1, 0x00)))) {
            EXPECT_FALSE(verifier.VerifyCompact(c.hash, sig)) << c.why;
        }
        EXPECT_FALSE(eG.VerifyCompact(c.hash, sig)) << c.why;
    }
}
