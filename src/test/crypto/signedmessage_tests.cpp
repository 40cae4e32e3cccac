// Signed messages and signed payloads: the fixed prefix, and each outcome of a verification
// told apart (the RPC commands and the dialog word each outcome differently).
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/signedmessage.h"
#include "test/support/core/keys_fixture.h"
#include "util/strencodings.h"

#include <string>
#include <vector>

TEST(SignedMessage, FixedPrefix)
{
    // Moved here with the prefix from the chain parameters' fixed values.
    EXPECT_EQ(strMessageMagic.size(), 28u);
    // The prefix goes into the hash of each message, so changing even one character of it makes
    // signatures made earlier recover a different key.
    EXPECT_EQ(strMessageMagic, "Dazuzedezuv Signed Message:\n");
    // Length-prefixed prefix, then the length-prefixed message, hashed twice.
    const std::string strBytes = std::string(1, char(28)) + strMessageMagic + std::string(1, char(3)) + "abc";
    // Both lengths, 28 and 3, are below 253, so each length prefix is a single byte and char() is
    // enough to build it by hand.
    EXPECT_EQ(SignedMessageHash("abc"), Hash2(strBytes.begin(), strBytes.end()));
}

TEST(SignedMessage, VerificationTellsEachOutcome)
{
    CKey key = FixtureKey(1);
    std::string strSig;
    ASSERT_TRUE(SignMessage(key, "pay the baker", strSig));
    std::vector<unsigned char> vchSig = DecodeBase64(strSig.c_str());
    ASSERT_EQ(vchSig.size(), 65u);
    // A compact signature is one header byte and 64 bytes of r and s. Without its last byte it
    // still encodes to well-formed base64, so that case gets past decoding and fails at key
    // recovery.
    vchSig.pop_back();
    const CKeyID keyID = key.GetPubKey().GetID();

    struct Case {
        std::string strSig, strMessage;
        MessageVerifyResult result;
    };
    const Case cases[] = {
        {strSig, "pay the baker", MessageVerifyResult::VERIFIED},
        {strSig, "pay the bakes", MessageVerifyResult::OTHER_KEY}, // another message recovers another key
        {"not*base64", "pay the baker", MessageVerifyResult::MALFORMED_BASE64},
        {EncodeBase64(vchSig.data(), vchSig.size()), "pay the baker", MessageVerifyResult::NO_KEY_RECOVERED}, // 64 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(c.result), int(VerifyMessage(keyID, c.strSig, c.strMessage))) << c.strSig << " / " << c.strMessage;
    // Signature and message are intact here, so recovery succeeds and yields key 1; only the
    // comparison with the ID of key 2 fails.
    EXPECT_EQ(int(MessageVerifyResult::OTHER_KEY),
              int(VerifyMessage(FixtureKey(2).GetPubKey().GetID(), strSig, "pay the baker")));
}

// A DER signature does not let the verifier recover one signing key, so the public key is passed
// in, and a wrong key and a changed payload give the same BAD_SIGNATURE.
TEST(SignedPayload, VerifiesOnlyTheSignedBytesUnderTheSigningKey)
{
    CKey key = FixtureKey(1);
    const std::vector<unsigned char> vchPayload = {1, 2, 3, 4};
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(SignPayload(key, vchPayload, vchSig));
    // Unlike a signed message, the payload is hashed as it stands, without the prefix or a length.
    EXPECT_TRUE(key.Verify(Hash2(vchPayload.begin(), vchPayload.end()), vchSig)) << "DER over Hash2 of the payload";

    const std::string strPub = HexStr(key.GetPubKey().Raw());
    const std::string strOtherPub = HexStr(FixtureKey(2).GetPubKey().Raw());
    const std::vector<unsigned char> vchOther = {1, 2, 3, 5};
    struct Case {
        std::string strPub;
        std::vector<unsigned char> vchPayload;
        PayloadVerifyResult result;
    };
    // All rows share one valid signature. "04ab" is good hex, but 04 announces a 65-byte point and
    // only 2 bytes are there.
    const Case cases[] = {
        {strPub, vchPayload, PayloadVerifyResult::VERIFIED},
        {strPub, vchOther, PayloadVerifyResult::BAD_SIGNATURE},
        {strOtherPub, vchPayload, PayloadVerifyResult::BAD_SIGNATURE},
        {"04ab", vchPayload, PayloadVerifyResult::BAD_PUBKEY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(c.result), int(VerifyPayload(c.strPub, c.vchPayload, vchSig))) << c.strPub;
}
