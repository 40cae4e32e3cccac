/*
 * These tests pin the Base58 layers from the bottom up: plain byte encoding, the checksummed form,
 * then addresses and secrets, and finally real keys. Most expected texts are fixed literals, so
 * writing and reading are checked separately and not just against each other. The address and
 * secret classes take their version bytes from the global fTestNet, which the tests share. A test
 * that depends on it opens a NetworkScope before it builds or parses anything, and leaving the
 * scope restores the flag for the next test. SampleId and SampleSecret supply the payloads behind
 * the literal texts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/base58.h"
#include "crypto/key.h"
#include "util/util.h"

namespace {


// Runs a test on one network and puts the flag back afterwards.
class NetworkScope
{
public:
    // The initializer reads the old flag before the body overwrites it. Scopes may nest: they are
    // destroyed in reverse order, so an inner one hands back the outer one's value and the outer
    // one the original.
    explicit NetworkScope(bool fTest) : fSaved(fTestNet) { fTestNet = fTest; }
    ~NetworkScope() { fTestNet = fSaved; }

private:
    bool fSaved;
};

// The identifier 01 02 ... 14 in storage order.
uint160 SampleId()
{
    uint160 id;
    // The loop fills all 20 bytes of the 160-bit value. The literal address texts below encode
    // exactly these bytes, so changing them breaks those texts.
    for (int i = 0; i < 20; i++)
        id.begin()[i] = (unsigned char)(i + 1);
    return id;
}

// The secret 10 11 ... 2f.
CSecret SampleSecret()
{
    // 32 bytes is the size of a raw secret. The fixed secret texts below were made from this
    // pattern, which ends at 0x10 + 31 = 0x2f.
    CSecret secret(32);
    for (int i = 0; i < 32; i++)
        secret[i] = (unsigned char)(0x10 + i);
    return secret;
}

} // namespace

TEST(Base58Codec, EncodesAndDecodesKnownValues)
{
    struct Case { const char* hex; const char* text; };
    // Each leading zero byte becomes one '1', and the rest is written as a base-58 number. So
    // 000001 gives "11" for the two zeros and '2' for the value 1. 0x61 is 97 = 1 * 58 + 39, and
    // digits 1 and 39 are '2' and 'g'.
    const Case cases[] = {
        {"", ""},
        {"00", "1"},
        {"0000", "11"},
        {"000001", "112"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},  // a zero byte inside the number
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"00000000000000000000", "1111111111"},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = ParseHex(c.hex);
        EXPECT_EQ(EncodeBase58(bytes), c.text) << c.hex;
        // The leftover bytes show that decoding replaces the output instead of appending to it. In
        // the empty case they must be cleared.
        std::vector<unsigned char> back = {0xde, 0xad};
        ASSERT_TRUE(DecodeBase58(c.text, back)) << c.text;
        EXPECT_EQ(back, bytes) << c.text;
    }
}

TEST(Base58Codec, WhiteSpaceAndBadCharacters)
{
    struct Case { const char* text; bool ok; const char* hex; };
    // For a refused text the hex column is empty, because a failed decode must also leave the
    // output empty. White space alone counts as an empty text and succeeds.
    const Case cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {"1", true, "00"},
        {"2", true, "01"},
        {"11 ", true, "0000"},
        {" \t\n\v\f\r2g", true, "61"},   // every C white-space character leads
        {"2g \t\r\n", true, "61"},
        {"1 1", false, ""},              // white space inside the text
        {"2g x", false, ""},
        {"0", false, ""},                // the four letters left out of the alphabet
        {"O", false, ""},
        {"I", false, ""},
        {"l", false, ""},
        {"2g+", false, ""},
        {"\xc3\xa9", false, ""},         // bytes above 0x7f
    };
    for (const Case& c : cases) {
        // Starting with a byte in the output makes a missing clear visible, both for failures and
        // for texts that decode to nothing.
        std::vector<unsigned char> out = {0xaa};
        EXPECT_EQ(DecodeBase58(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, ParseHex(c.hex)) << '"' << c.text << '"';
    }
}

TEST(Base58Codec, HighBitBytesRoundTrip)
{
    // Leading bytes with the top bit set must not lose or gain a byte through the sign handling.
    const char* const hexes[] = {"80", "ff", "ff00", "0080", "00ff", "8000000000", "00000080ff"};
    for (const char* hex : hexes) {
        const std::vector<unsigned char> bytes = ParseHex(hex);
        std::vector<unsigned char> back;
        ASSERT_TRUE(DecodeBase58(EncodeBase58(bytes), back)) << hex;
        EXPECT_EQ(back, bytes) << hex;
    }
}

TEST(Base58Check, RoundTripAndChecksumFailures)
{
    // 0x47 is version 71, followed by the same 20 bytes as SampleId. The text is therefore also
    // the main-network key address that later tests use.
    const std::vector<unsigned char> payload = ParseHex("47" "0102030405060708090a0b0c0d0e0f1011121314");
    const std::string text = EncodeBase58Check(payload);
    EXPECT_EQ(text, "Va69zgapoGopnDag15VBNgUDnBwmjFWfP4");

    std::vector<unsigned char> back;
    ASSERT_TRUE(DecodeBase58Check(text, back));
    EXPECT_EQ(back, payload);

    // Every single-character change is caught.
    for (size_t i = 0; i < text.size(); i++) {
        std::string bad = text;
        // The replacement always differs from the original character, since a 'z' becomes 'y'.
        // Both letters belong to the alphabet, so the Base58 step accepts the text and the refusal
        // has to come from the checksum.
        bad[i] = bad[i] == 'z' ? 'y' : 'z';
        back = {1};
        EXPECT_FALSE(DecodeBase58Check(bad, back)) << bad;
        EXPECT_TRUE(back.empty()) << bad;
    }

    // Fewer than four bytes cannot hold a checksum.
    for (const char* shortText : {"", "1", "111", "2g"}) {
        back = {1};
        EXPECT_FALSE(DecodeBase58Check(shortText, back)) << shortText;
        EXPECT_TRUE(back.empty());
    }

    // Only a checksum (of nothing) decodes to no bytes.
    ASSERT_TRUE(DecodeBase58Check(EncodeBase58Check(std::vector<unsigned char>()), back));
    // Empty output appears after success here and after failure above, so callers must go by the
    // return value to tell the two apart.
    EXPECT_TRUE(back.empty());
}

TEST(CBase58Data, FailedDecodeClearsVersion)
{
    CTalvaneAddress addr("Va69zgapoGopnDag15VBNgUDnBwmjFWfP4");
    std::string bad = "Va69zgapoGopnDag15VBNgUDnBwmjFWfP5";
    EXPECT_FALSE(addr.SetString(bad));
    // After the failure the object holds version 0 and no payload, so its text is the checksummed
    // form of a single zero byte. Nothing of the earlier address survives.
    EXPECT_EQ(addr.ToString(), EncodeBase58Check(std::vector<unsigned char>(1, 0)));

    // A text holding only a checksum decodes to nothing: also a failure.
    EXPECT_FALSE(addr.SetString(EncodeBase58Check(std::vector<unsigned char>())));
}

TEST(CBase58Data, OrdersByVersionThenPayload)
{
    NetworkScope net(false);
    uint160 small;         // all zero
    uint160 big = ~small;  // all ones
    // The version outranks the payload: 17 with all ones still sorts below 71 with all zeros. The
    // cast also matters to the parser, as without it this line would declare a function taking a
    // CScriptID named big.
    CTalvaneAddress scriptBig((CDestination)CScriptID(big));  // version 17
    CTalvaneAddress keySmall((CDestination)CKeyID(small));    // version 71
    CTalvaneAddress keyBig((CDestination)CKeyID(big));
    EXPECT_LT(scriptBig, keySmall);
    EXPECT_LT(keySmall, keyBig);
    EXPECT_EQ(keySmall, CTalvaneAddress((CDestination)CKeyID(small)));
    EXPECT_NE(keySmall, keyBig);

    // A payload that is a prefix of the other sorts first.
    CTalvaneAddress shortPayload(EncodeBase58Check(ParseHex("47" "00")));
    CTalvaneAddress longPayload(EncodeBase58Check(ParseHex("47" "0000")));
    EXPECT_LT(shortPayload, longPayload);

    // The set is filled out of order, so the smallest element comes first only if operator< gives
    // the order std::set needs.
    std::set<CTalvaneAddress> ordered = {keyBig, keySmall, scriptBig};
    EXPECT_EQ(*ordered.begin(), scriptBig);
}

TEST(CTalvaneAddress, EncodesPerNetwork)
{
    struct Case { bool fTest; bool fScript; const char* text; };
    const Case cases[] = {
        {false, false, "Va69zgapoGopnDag15VBNgUDnBwmjFWfP4"},   // version 71
        {false, true, "7qqappVGTXnWcp3zgRVyBumjnx2qK5ZTXS"},    // version 17
        {true, false, "ptK7Fttesw3t32GqBDUUehXyzQK3rXgpeo"},    // version 119
        {true, true, "2P5MN2ajhgN7yThRm8n7ySjJvLkvWnGcF7N"},    // version 199, 35 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CDestination dest;
        if (c.fScript)
            dest = CScriptID(SampleId());
        else
            dest = CKeyID(SampleId());
        {
            // The same identifier has a different text on each network, so the address must be
            // built, parsed and queried while the flag matches the row.
            NetworkScope net(c.fTest);
            CTalvaneAddress addr(dest);
            EXPECT_TRUE(addr.IsValid());
            EXPECT_EQ(addr.ToString(), c.text);
            EXPECT_EQ(addr.IsScript(), c.fScript);
            EXPECT_TRUE(addr.Get() == dest);

            CTalvaneAddress parsed(c.text);
            EXPECT_TRUE(parsed.IsValid());
            EXPECT_TRUE(parsed.Get() == dest);
            EXPECT_EQ(parsed, addr);
            CKeyID keyID;
            EXPECT_EQ(parsed.GetKeyID(keyID), !c.fScript);
            if (!c.fScript) {
                EXPECT_EQ(keyID, CKeyID(SampleId()));
            }
        }
        {
            // The same text on the other network decodes but is not a valid address.
            NetworkScope net(!c.fTest);
            CTalvaneAddress parsed;
            // SetString succeeds on a correct checksum, while IsValid also weighs version and
            // size. For example, version 119 read on the main network decodes well but is neither
            // 71 nor 17.
            EXPECT_TRUE(parsed.SetString(c.text));
            EXPECT_FALSE(parsed.IsValid());
            EXPECT_FALSE(parsed.IsScript());
            EXPECT_TRUE(parsed.Get() == CDestination(CNoDestination()));
            CKeyID keyID;
            EXPECT_FALSE(parsed.GetKeyID(keyID));
        }
    }
}

TEST(CTalvaneAddress, RejectsWrongPayloadAndNoDestination)
{
    NetworkScope net(false);

    // Version 71 with a 21-byte payload: decodes, but is no address.
    CTalvaneAddress longer;
    EXPECT_TRUE(longer.SetString("3B6eETegja61SFfBBZrV5nuxEJjjvGycaLXQ"));
    EXPECT_FALSE(longer.IsValid());
    EXPECT_TRUE(longer.Get() == CDestination(CNoDestination()));

    CTalvaneAddress none((CDestination)CNoDestination());
    EXPECT_FALSE(none.IsValid());
    // Set reports the refusal through its result, while the constructor above has none to give and
    // leaves an object that IsValid rejects.
    EXPECT_FALSE(none.Set(CDestination(CNoDestination())));

    // A version that belongs to no address.
    CTalvaneAddress other(EncodeBase58Check(ParseHex("00" "0102030405060708090a0b0c0d0e0f1011121314")));
    // The payload has the right 20 bytes here, so the version byte 0 alone makes it invalid.
    EXPECT_FALSE(other.IsValid());

    // Surrounding white space is accepted, inner white space is not.
    EXPECT_TRUE(CTalvaneAddress("  Va69zgapoGopnDag15VBNgUDnBwmjFWfP4\n").IsValid());
    EXPECT_FALSE(CTalvaneAddress("Va69zgapoGopnDag 15VBNgUDnBwmjFWfP4").IsValid());
}

TEST(CTalvaneAddress, TextLengths)
{
    // Every identifier gives 34 characters, 35 for test-network script identifiers.
    const uint160 zero;
    // For a given version, all zeros and all ones bound the number being encoded. A longer number
    // never gives a shorter text, so equal lengths at both ends hold for the identifiers between
    // them.
    const uint160 ones = ~zero;
    for (bool fTest : {false, true}) {
        NetworkScope net(fTest);
        for (const uint160& id : {zero, ones, SampleId()}) {
            EXPECT_EQ(CTalvaneAddress((CDestination)CKeyID(id)).ToString().size(), 34u);
            EXPECT_EQ(CTalvaneAddress((CDestination)CScriptID(id)).ToString().size(), fTest ? 35u : 34u);
        }
    }
}

TEST(CTalvaneSecret, WritesPerNetwork)
{
    struct Case { bool fTest; bool fCompressed; const char* text; };
    // A compressed secret carries one extra byte 01 after its 32 bytes, which makes the text one
    // character longer. The version byte is the same in both forms, so the flag is recovered from
    // the payload.
    const Case cases[] = {
        {false, false, "7fxDWT52mWZ1u7MaqNteYfNseVyjVa9qA7vE2NYoYVhGK9JY5D7"},   // 0xC7, 51 characters
        {false, true, "WSviCz4noTSJy13rLXcxikPYYWuQZ7KyZFXvV47NS1eiaf9sTXyc"},   // 0xC7, 52 characters
        {true, false, "9HFwyacZfw1tNVFSMCgcL4A3byYChNbrvoKPjZZqFx1szuTR2HX"},    // 0xF7
        {true, true, "dYkyejMyCqQujqgitAZpw6vvVNYidCLsNTSBLrjuzypt6YgokLJS"},    // 0xF7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            NetworkScope net(c.fTest);
            CTalvaneSecret secret(SampleSecret(), c.fCompressed);
            EXPECT_TRUE(secret.IsValid());
            EXPECT_EQ(secret.ToString(), c.text);

            CTalvaneSecret parsed;
            ASSERT_TRUE(parsed.SetString(c.text));
            // The flag starts as the opposite of the expected value, so the check below passes
            // only if GetSecret really writes it.
            bool fCompressed = !c.fCompressed;
            EXPECT_EQ(parsed.GetSecret(fCompressed), SampleSecret());
            EXPECT_EQ(fCompressed, c.fCompressed);
        }
        {
            NetworkScope net(!c.fTest);
            CTalvaneSecret parsed;
            // Unlike an address, a secret of the other network is already refused by SetString,
            // not just by IsValid.
            EXPECT_FALSE(parsed.SetString(c.text));
            EXPECT_FALSE(parsed.IsValid());
        }
    }
}

TEST(CTalvaneSecret, ReadsOlderVersions)
{
    struct Case { bool fTest; const char* text; bool ok; bool fCompressed; };
    // These versions are read but not written: the test above shows new texts using 0xC7 and 0xF7.
    // A 33-byte payload must end in 01, so the same secret ending in 02 is refused even with a
    // correct checksum.
    const Case cases[] = {
        {false, "5HwMyzCmGJXwKs6WUDphptotdQFkLaKfHjtahji9xyDjGuwGmGp", true, false},    // 0x80, 32 bytes
        {false, "KwkwcXUvNYPYnG7K59bZCPfxsfe6HQ5MztJfkoWea39BbA7HZsfg", true, true},    // 0x80, 33 ending 01
        {false, "KwkwcXUvNYPYnG7K59bZCPfxsfe6HQ5MztJfkoWea39BbA9hgdMx", false, false},  // 0x80, 33 ending 02
        {false, "WSviCz4noTSJy13rLXcxikPYYWuQZ7KyZFXvV47NS1eiafJsgVzz", false, false},  // 0xC7, 33 ending 02
        {true, "91hzZj2JrXc5Hvbo6ZichVMrH4cTVjrrdgkXnN4fJhxn41et8Km", true, false},     // 0xEF
        {true, "cN7w5SUmoc5owhaaTZQgZiB2VtwVwrB44vT8sDyA59oBquBYPxT1", true, true},
        {true, "cN7w5SUmoc5owhaaTZQgZiB2VtwVwrB44vT8sDyA59oBquJy7NAW", false, false},
        {true, "5HwMyzCmGJXwKs6WUDphptotdQFkLaKfHjtahji9xyDjGuwGmGp", false, false},    // main-network version
        {false, "91hzZj2JrXc5Hvbo6ZichVMrH4cTVjrrdgkXnN4fJhxn41et8Km", false, false},   // test-network version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetworkScope net(c.fTest);
        CTalvaneSecret parsed;
        EXPECT_EQ(parsed.SetString(c.text), c.ok);
        // A refused text has no secret to compare, so the row ends here.
        if (!c.ok)
            continue;
        bool fCompressed = !c.fCompressed;
        EXPECT_EQ(parsed.GetSecret(fCompressed), SampleSecret());
        EXPECT_EQ(fCompressed, c.fCompressed);
    }
}

TEST(CTalvaneSecret, SharedVersionIsToldApartByClassAndSize)
{
    // 0xC7 is both the main network's secret version and the test network's script version.
    const std::string mainSecret = CTalvaneSecret(SampleSecret(), true).ToString();
    std::string testScript;
    {
        NetworkScope net(true);
        // The text keeps the version byte it was built with, so it can be carried out of this
        // scope and read under either network.
        testScript = CTalvaneAddress((CDestination)CScriptID(SampleId())).ToString();
    }
    {
        NetworkScope net(false);
        ASSERT_TRUE(CTalvaneSecret().SetString(mainSecret));
        EXPECT_FALSE(CTalvaneSecret().SetString(testScript));  // 20-byte payload
        CTalvaneAddress asAddress;
        EXPECT_TRUE(asAddress.SetString(mainSecret));
        // Two things rule it out here: 0xC7 is not a main-network address version, and the payload
        // is 33 bytes instead of 20.
        EXPECT_FALSE(asAddress.IsValid());
    }
    {
        NetworkScope net(true);
        CTalvaneAddress asAddress;
        EXPECT_TRUE(asAddress.SetString(mainSecret));            // decodes under 0xC7...
        EXPECT_FALSE(asAddress.IsValid());                        // ...but 33 bytes is no address
        EXPECT_FALSE(CTalvaneSecret().SetString(mainSecret));     // nor a test-network secret
        EXPECT_TRUE(CTalvaneAddress(testScript).IsValid());
        CTalvaneSecret asSecret;
        // On the test network secrets use 0xF7 or 0xEF, so 0xC7 fails by version as well as by its
        // 20-byte size.
        EXPECT_FALSE(asSecret.SetString(testScript));
    }
}

TEST(CTalvaneSecret, TextShapes)
{
    // These are the lowest and highest payloads, so a length and first character shared by both
    // hold for the secrets between them. Neither is a usable key, yet CTalvaneSecret encodes them,
    // since it does not check the range.
    const CSecret zero(32, 0x00), ones(32, 0xff);
    struct Case { bool fTest; bool fCompressed; size_t length; char first; };
    const Case cases[] = {{false, false, 51, '7'}, {false, true, 52, 'W'}, {true, false, 51, '9'}, {true, true, 52, 'd'}};
    for (const Case& c : cases) {
        NetworkScope net(c.fTest);
        for (const CSecret& s : {zero, ones, SampleSecret()}) {
            const std::string text = CTalvaneSecret(s, c.fCompressed).ToString();
            EXPECT_EQ(text.size(), c.length) << text;
            EXPECT_EQ(text[0], c.first) << text;
        }
    }
}

TEST(CTalvaneSecret, RoundTripsRealKeys)
{
    for (bool fTest : {false, true}) {
        NetworkScope net(fTest);
        for (bool fCompressed : {false, true}) {
            CKey key;
            key.MakeNewKey(fCompressed);
            bool fKeyCompressed = false;
            const CSecret keySecret = key.GetSecret(fKeyCompressed);
            CTalvaneSecret exported(keySecret, fKeyCompressed);

            CTalvaneSecret imported;
            ASSERT_TRUE(imported.SetString(exported.ToString()));
            bool fImportedCompressed = false;
            CSecret secret = imported.GetSecret(fImportedCompressed);
            CKey restored;
            restored.SetSecret(secret, fImportedCompressed);
            // Comparing public keys covers secret and flag together: the same secret restored with
            // the wrong compression flag would give a public key of another length.
            EXPECT_EQ(restored.GetPubKey(), key.GetPubKey());
            EXPECT_EQ(restored.IsCompressed(), fCompressed);

            // Its address is valid on this network only.
            CTalvaneAddress addr((CDestination)key.GetPubKey().GetID());
            EXPECT_TRUE(CTalvaneAddress(addr.ToString()).IsValid());
            // The address was built before this flip and keeps its version byte, so its text still
            // belongs to the first network. This scope ends with each pass, which puts the flag
            // back to fTest for the next one.
            NetworkScope other(!fTest);
            EXPECT_FALSE(CTalvaneAddress(addr.ToString()).IsValid());
        }
    }
}

// The one door from a secret text to a key: only a secret of the running network whose secret
// is a valid key gives a key; every refusal leaves the key as it was and throws nothing.
TEST(CTalvaneSecret, KeyFromStringRefusesAllButAValidKeyOfThisNetwork)
{
    NetworkScope net(false);
    // Both keys come from one secret, so their public keys differ only in form. That lets the
    // table check that the compression flag reaches the resulting key.
    CKey compressed, uncompressed;
    compressed.SetSecret(SampleSecret(), true);
    uncompressed.SetSecret(SampleSecret(), false);
    const std::string compressedPub = HexStr(compressed.GetPubKey().Raw());
    const std::string uncompressedPub = HexStr(uncompressed.GetPubKey().Raw());

    std::string badChecksum = "7fxDWT52mWZ1u7MaqNteYfNseVyjVa9qA7vE2NYoYVhGK9JY5D7";
    // The last character changes from '7' to '8', both in the alphabet, so the checksum is what
    // fails.
    badChecksum.back() = '8';
    std::string testNetwork;
    {
        NetworkScope test(true);
        testNetwork = CTalvaneSecret(SampleSecret(), true).ToString();
    }
    struct Case { const char* what; std::string text; bool ok; std::string pub; };
    // The flag is false again when these texts are built, so the address, zero and too-large rows
    // carry main-network versions. Their refusal thus comes from the content: a curve secret must
    // lie above zero and below the order, which 32 bytes of 0xff exceed.
    const Case cases[] = {
        {"written form", "7fxDWT52mWZ1u7MaqNteYfNseVyjVa9qA7vE2NYoYVhGK9JY5D7", true, uncompressedPub},
        {"written form, compressed", "WSviCz4noTSJy13rLXcxikPYYWuQZ7KyZFXvV47NS1eiaf9sTXyc", true, compressedPub},
        {"older version byte 128", "5HwMyzCmGJXwKs6WUDphptotdQFkLaKfHjtahji9xyDjGuwGmGp", true, uncompressedPub},
        {"test network's secret", testNetwork, false, ""},
        {"an address's version byte", CTalvaneAddress(CKeyID(SampleId())).ToString(), false, ""},
        {"bad checksum", badChecksum, false, ""},
        {"zero secret", CTalvaneSecret(CSecret(32, 0x00), true).ToString(), false, ""},
        {"secret above the curve order", CTalvaneSecret(CSecret(32, 0xff), false).ToString(), false, ""},
        {"not Base58", "0OIl", false, ""},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh key for each row starts out null, so finding it null after a refusal shows that
        // nothing was stored.
        CKey key;
        bool fOk = false;
        // The assignment sits inside the macro so that one call gives both the result and the
        // no-throw check. If it did throw, fOk would keep its false.
        EXPECT_NO_THROW(fOk = CTalvaneSecret::KeyFromString(c.text, key));
        EXPECT_EQ(c.ok, fOk);
        if (c.ok) {
            EXPECT_EQ(c.pub, HexStr(key.GetPubKey().Raw()));
            EXPECT_TRUE(key.IsValid());
        } else {
            EXPECT_TRUE(key.IsNull()) << "a refusal leaves the key untouched";
        }
    }
}
