// Checking a stored private key against its public key: the verdict of every kind of damage, the
// fast reader agreeing with the OpenSSL reference byte for byte, and which forms the fast reader
// takes (counted, so a form silently falling back to the slow path shows).
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/key.h"
#include "test/support/core/bytes_fixture.h"
#include "util/util.h"

namespace {

const char* const ONE = "0000000000000000000000000000000000000000000000000000000000000001";
const char* const ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char* const ORDER_PLUS_ONE = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142";
const char* const ZERO = "0000000000000000000000000000000000000000000000000000000000000000";
const char* const G_COMPRESSED = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char* const G_UNCOMPRESSED =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

const char* VerdictName(StoredKeyCheck v)
{
    switch (v) {
    case StoredKeyCheck::OK: return "OK";
    case StoredKeyCheck::CORRUPT: return "CORRUPT";
    case StoredKeyCheck::PUBKEY_MISMATCH: return "PUBKEY_MISMATCH";
    case StoredKeyCheck::INVALID: return "INVALID";
    }
    return "?";
}

CPrivKey Priv(const Bytes& b) { return CPrivKey(b.begin(), b.end()); }
Bytes Raw(const CPrivKey& p) { return Bytes(p.begin(), p.end()); }

// The SEC 1 structure with a named curve, written by hand so that any field can be wrong.
Bytes NamedDER(const Bytes& secret, const Bytes& pub)
{
    Bytes bits = Cat(Bytes{0x03, (unsigned char)(pub.size() + 1), 0x00}, pub);
    Bytes body = Cat(Cat(Cat(Bytes{0x02, 0x01, 0x01, 0x04, (unsigned char)secret.size()}, secret),
                         ParseHex("a00706052b8104000a")),
                     Cat(Bytes{0xa1, (unsigned char)bits.size()}, bits));
    return Cat(Bytes{0x30, (unsigned char)body.size()}, body);
}

// key's DER as OpenSSL writes it after adjusting the OpenSSL key: the curve spelled out, another
// point form, no public key.
Bytes RewrittenDER(const CKey& key, bool fExplicit, point_conversion_form_t form, bool fNoPubKey = false)
{
    const CPrivKey named = key.GetPrivKey();
    const unsigned char* p = named.data();
    std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> eckey(d2i_ECPrivateKey(nullptr, &p, named.size()), EC_KEY_free);
    if (!eckey)
        return Bytes();
    if (fExplicit)
        EC_KEY_set_asn1_flag(eckey.get(), 0);
    EC_KEY_set_conv_form(eckey.get(), form);
    if (fNoPubKey)
        EC_KEY_set_enc_flags(eckey.get(), EC_PKEY_NO_PUBKEY);
    const int n = i2d_ECPrivateKey(eckey.get(), nullptr);
    Bytes der(n > 0 ? n : 0);
    unsigned char* q = der.data();
    i2d_ECPrivateKey(eckey.get(), &q);
    return der;
}

// A key of another curve, in OpenSSL's DER.
Bytes OtherCurveDER()
{
    std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> other(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1), EC_KEY_free);
    EC_KEY_generate_key(other.get());
    const int n = i2d_ECPrivateKey(other.get(), nullptr);
    Bytes der(n);
    unsigned char* q = der.data();
    i2d_ECPrivateKey(other.get(), &q);
    return der;
}

CKey KeyOf(const std::string& secretHex, bool fCompressed)
{
    const Bytes b = ParseHex(secretHex);
    CKey key;
    key.SetSecret(CSecret(b.begin(), b.end()), fCompressed);
    return key;
}

struct Outcome {
    StoredKeyCheck verdict;
    CSecret secret;
    bool fCompressed = false;
};

Outcome Fast(const Bytes& pub, const Bytes& der)
{
    Outcome o;
    o.verdict = CheckStoredPrivKey(CPubKey(pub), Priv(der), o.secret, o.fCompressed);
    return o;
}

Outcome Reference(const Bytes& pub, const Bytes& der)
{
    Outcome o;
    o.verdict = CheckStoredPrivKeyWithCKey(CPubKey(pub), Priv(der), o.secret, o.fCompressed);
    return o;
}

// The fast check and the reference give the same verdict, and on OK the same secret and flag.
::testing::AssertionResult Agree(const Bytes& pub, const Bytes& der)
{
    const Outcome f = Fast(pub, der);
    const Outcome r = Reference(pub, der);
    if (f.verdict != r.verdict)
        return ::testing::AssertionFailure() << "fast " << VerdictName(f.verdict) << ", reference " << VerdictName(r.verdict)
                                             << " for der " << HexStr(der) << " under " << HexStr(pub);
    if (f.verdict == StoredKeyCheck::OK && (f.secret != r.secret || f.fCompressed != r.fCompressed))
        return ::testing::AssertionFailure() << "secret or compressed flag differ for der " << HexStr(der);
    return ::testing::AssertionSuccess();
}

TEST(StoredKeyCheck, VerdictOfEachKindOfRecord)
{
    CKey plain;
    plain.MakeNewKey(false);
    CKey compressed;
    compressed.MakeNewKey(true);
    CKey other;
    other.MakeNewKey(false);
    bool fUnused;
    const Bytes plainPub = plain.GetPubKey().Raw();
    const Bytes plainPubCompressed = KeyOf(HexStr(Raw(plain.GetSecret(fUnused))), true).GetPubKey().Raw();
    const Bytes compressedPub = compressed.GetPubKey().Raw();
    const Bytes plainDER = Raw(plain.GetPrivKey());
    const Bytes compressedDER = Raw(compressed.GetPrivKey());

    Bytes scalarFlipped = plainDER;
    scalarFlipped[10] ^= 0x40; // inside the scalar: the public point no longer matches it
    Bytes pointOffCurve = plainDER;
    pointOffCurve.back() ^= 0x01;
    Bytes xAboveField = ParseHex(G_COMPRESSED);
    std::fill(xAboveField.begin() + 1, xAboveField.end(), 0xff);
    // A secret below 2^248 written in 31 bytes, and the same scalar in 33 bytes with a zero in front.
    const Bytes smallSecret = ParseHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const Bytes smallPub = KeyOf(HexStr(smallSecret), false).GetPubKey().Raw();
    const Bytes secret31(smallSecret.begin() + 1, smallSecret.end());
    const Bytes secret33 = Cat(Bytes{0x00}, Raw(plain.GetSecret(fUnused)));
    const Bytes hybridDER = RewrittenDER(plain, false, POINT_CONVERSION_HYBRID);
    const Bytes explicitPlainDER = RewrittenDER(plain, true, POINT_CONVERSION_UNCOMPRESSED);
    const Bytes explicitCompressedDER = RewrittenDER(compressed, true, POINT_CONVERSION_COMPRESSED);
    const Bytes noPubPlainDER = RewrittenDER(plain, false, POINT_CONVERSION_UNCOMPRESSED, true);
    const Bytes noPubCompressedDER = RewrittenDER(compressed, false, POINT_CONVERSION_COMPRESSED, true);
    for (const Bytes* der : {&hybridDER, &explicitPlainDER, &explicitCompressedDER, &noPubPlainDER, &noPubCompressedDER})
        ASSERT_FALSE(der->empty());
    Bytes hybridPub = plainPub;
    hybridPub[0] = 0x06 | (plainPub[64] & 1);

    struct Case {
        const char* name;
        Bytes pub;
        Bytes der;
        StoredKeyCheck verdict;
        bool fCompressed; // of an OK row
    };
    const Case cases[] = {
        {"uncompressed key as written", plainPub, plainDER, StoredKeyCheck::OK, false},
        {"compressed key as written", compressedPub, compressedDER, StoredKeyCheck::OK, true},
        {"curve spelled out, uncompressed", plainPub, explicitPlainDER, StoredKeyCheck::OK, false},
        {"curve spelled out, compressed", compressedPub, explicitCompressedDER, StoredKeyCheck::OK, true},
        {"scalar 1 and the generator", ParseHex(G_COMPRESSED), NamedDER(ParseHex(ONE), ParseHex(G_COMPRESSED)), StoredKeyCheck::OK, true},
        {"no public key inside, uncompressed", plainPub, noPubPlainDER, StoredKeyCheck::OK, false},
        {"no public key inside, compressed", compressedPub, noPubCompressedDER, StoredKeyCheck::OK, true},
        {"a 31-byte secret", smallPub, NamedDER(secret31, smallPub), StoredKeyCheck::OK, false},
        {"a 33-byte secret with a zero in front", plainPub, NamedDER(secret33, plainPub), StoredKeyCheck::OK, false},
        {"a byte after the structure", plainPub, Cat(plainDER, Bytes{0x00}), StoredKeyCheck::OK, false},
        // Refused: the record's public key is another key's, or the same point in the other form.
        {"another key's public key", other.GetPubKey().Raw(), plainDER, StoredKeyCheck::PUBKEY_MISMATCH, false},
        {"compressed public key over an uncompressed DER", plainPubCompressed, plainDER, StoredKeyCheck::PUBKEY_MISMATCH, false},
        {"uncompressed public key over a compressed DER", KeyOf(HexStr(Raw(compressed.GetSecret(fUnused))), false).GetPubKey().Raw(),
         compressedDER, StoredKeyCheck::PUBKEY_MISMATCH, false},
        {"no public key", Bytes(), plainDER, StoredKeyCheck::PUBKEY_MISMATCH, false},
        // Refused: the secret loaded afresh gives the uncompressed form, not the hybrid one.
        {"hybrid public key", hybridPub, hybridDER, StoredKeyCheck::INVALID, false},
        // Refused: not a key of secp256k1 whose point is its scalar's.
        {"empty", plainPub, Bytes(), StoredKeyCheck::CORRUPT, false},
        {"ten bytes", plainPub, Bytes(10, 1), StoredKeyCheck::CORRUPT, false},
        {"cut short", plainPub, Bytes(plainDER.begin(), plainDER.end() - 10), StoredKeyCheck::CORRUPT, false},
        {"scalar does not match the point", plainPub, scalarFlipped, StoredKeyCheck::CORRUPT, false},
        {"point off the curve", plainPub, pointOffCurve, StoredKeyCheck::CORRUPT, false},
        {"x of the point above the field", xAboveField, NamedDER(ParseHex(ONE), xAboveField), StoredKeyCheck::CORRUPT, false},
        {"zero secret", ParseHex(G_COMPRESSED), NamedDER(ParseHex(ZERO), ParseHex(G_COMPRESSED)), StoredKeyCheck::CORRUPT, false},
        {"secret equal to the order", ParseHex(G_COMPRESSED), NamedDER(ParseHex(ORDER), ParseHex(G_COMPRESSED)), StoredKeyCheck::CORRUPT, false},
        // n + 1 times G is G: only the range check refuses it.
        {"secret one above the order", ParseHex(G_UNCOMPRESSED), NamedDER(ParseHex(ORDER_PLUS_ONE), ParseHex(G_UNCOMPRESSED)),
         StoredKeyCheck::CORRUPT, false},
        {"another curve", plainPub, OtherCurveDER(), StoredKeyCheck::CORRUPT, false},
    };
    for (const Case& c : cases) {
        const Outcome f = Fast(c.pub, c.der);
        EXPECT_EQ(VerdictName(c.verdict), std::string(VerdictName(f.verdict))) << c.name;
        EXPECT_TRUE(Agree(c.pub, c.der)) << c.name;
        if (c.verdict == StoredKeyCheck::OK) {
            EXPECT_EQ(c.fCompressed, f.fCompressed) << c.name;
            // The secret gives the stored public key back in the stored form.
            CKey loaded;
            loaded.SetSecret(f.secret, f.fCompressed);
            EXPECT_EQ(HexStr(c.pub), HexStr(loaded.GetPubKey().Raw())) << c.name;
        }
    }
}

// Every single-byte damage of each written form: the fast reader decides exactly as OpenSSL.
TEST(StoredKeyCheck, AgreesWithTheReferenceOnDamagedBytes)
{
    CKey plain;
    plain.MakeNewKey(false);
    CKey compressed;
    compressed.MakeNewKey(true);
    struct Form {
        const char* name;
        Bytes pub;
        Bytes der;
    };
    const Form forms[] = {
        {"uncompressed", plain.GetPubKey().Raw(), Raw(plain.GetPrivKey())},
        {"compressed", compressed.GetPubKey().Raw(), Raw(compressed.GetPrivKey())},
        {"compressed, curve spelled out", compressed.GetPubKey().Raw(), RewrittenDER(compressed, true, POINT_CONVERSION_COMPRESSED)},
    };
    for (const Form& form : forms) {
        ASSERT_TRUE(Agree(form.pub, form.der)) << form.name;
        for (size_t i = 0; i < form.der.size(); i++) {
            for (unsigned char mask : {0x01, 0x80}) {
                Bytes damaged = form.der;
                damaged[i] ^= mask;
                EXPECT_TRUE(Agree(form.pub, damaged)) << form.name << ", byte " << i << " ^ " << (int)mask;
            }
        }
        // The record's public key damaged instead.
        for (size_t i = 0; i < form.pub.size(); i++) {
            Bytes damaged = form.pub;
            damaged[i] ^= 0x01;
            EXPECT_TRUE(Agree(damaged, form.der)) << form.name << ", public key byte " << i;
        }
    }
}

// The forms this program writes, and those of older builds that spell the curve out, never go to
// the slow OpenSSL path; a form the fast reader does not take does, once per record.
TEST(StoredKeyCheck, WrittenFormsTakeTheFastReader)
{
    CKey plain;
    plain.MakeNewKey(false);
    CKey compressed;
    compressed.MakeNewKey(true);
    struct Case {
        const char* name;
        Bytes pub;
        Bytes der;
        uint64_t nWithCKey;
    };
    const Case cases[] = {
        {"uncompressed as written", plain.GetPubKey().Raw(), Raw(plain.GetPrivKey()), 0},
        {"compressed as written", compressed.GetPubKey().Raw(), Raw(compressed.GetPrivKey()), 0},
        {"uncompressed, curve spelled out", plain.GetPubKey().Raw(), RewrittenDER(plain, true, POINT_CONVERSION_UNCOMPRESSED), 0},
        {"compressed, curve spelled out", compressed.GetPubKey().Raw(), RewrittenDER(compressed, true, POINT_CONVERSION_COMPRESSED), 0},
        {"another key's public key", compressed.GetPubKey().Raw(), Raw(plain.GetPrivKey()), 0},
        {"no public key inside", plain.GetPubKey().Raw(), RewrittenDER(plain, false, POINT_CONVERSION_UNCOMPRESSED, true), 1},
    };
    for (const Case& c : cases) {
        for (int nRecords : {1, 3}) {
            const uint64_t nBefore = StoredKeyChecksWithCKey();
            for (int i = 0; i < nRecords; i++)
                Fast(c.pub, c.der);
            EXPECT_EQ(c.nWithCKey * nRecords, StoredKeyChecksWithCKey() - nBefore) << c.name << ", " << nRecords << " records";
        }
    }
}

} // namespace
