// Scripts with real signatures: the signature opcodes, the signed code, strict encoding of
// signatures and keys, and pay-to-script-hash spends.
#include <gtest/gtest.h>

#include "crypto/key.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "test/support/core/interpreter_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/scripttext_fixture.h"
#include "util/util.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs scripts with freshly made signatures through the interpreter and checks both the verdict
// and the reason for a failure. The encoding tests call the canonical-form checks directly and
// compare what they log. The tests with keys share one credit and spend pair: Prepare builds it,
// Sign hashes its spending transaction, and Run or RunError then evaluates an input script against
// its output script, so Prepare has to come first. Changing the pair between Sign and Run shows
// what a signature covers. The pay-to-script-hash tests add a redeem script, whose hash is
// RIPEMD-160 over SHA-256, and those without keys use Verify and VerifyError.
valtype Hash160Of(const valtype& data)
{
    unsigned char sha[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), sha);
    valtype out(RIPEMD160_DIGEST_LENGTH);
    RIPEMD160(sha, sizeof(sha), out.data());
    return out;
}

// Gives the 23-byte template: OP_HASH160, a length byte of 20, the 20 hash bytes and OP_EQUAL.
// OnlyTheExactTemplateIsPayToScriptHash takes the hash out by these offsets.
CScript PayToScriptHash(const CScript& redeem)
{
    return CScript() << OP_HASH160 << Hash160Of(valtype(redeem.begin(), redeem.end())) << OP_EQUAL;
}

// ---------------------------------------------------------------------------------------
// Strict encoding. Each row is a signature or key with the line that its refusal logs.

struct EncodingCase
{
    // Only printed when a check fails. The bytes under test are passed separately, so a label such
    // as "73 bytes" will do as well.
    const char* hex;
    const char* error; // nullptr: canonical
};

// Reads two digits at a time, so "3006" gives 0x30 and 0x06, and an empty string gives no bytes. A
// last odd digit is ignored. Spaces would shift the pairs, so the caller has to remove them first.
valtype FromHex(const std::string& hex)
{
    valtype out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void ExpectEncodingRule(bool (*test)(const valtype&), const EncodingCase& c, const valtype& vch)
{
    // Set up before the call, because the text compared below must be exactly what this one check
    // logs.
    LogTail log;
    bool fCanonical = test(vch);
    EXPECT_EQ(fCanonical, c.error == nullptr) << c.hex;
    // A refusal must log its own line and nothing else, which also shows which rule was met first.
    // A canonical value must log nothing.
    if (c.error)
        EXPECT_EQ(log.Text(), std::string("ERROR: ") + c.error + "\n") << c.hex;
    else
        EXPECT_EQ(log.Text(), "") << c.hex;
}

// The shortest good signature has 9 bytes, and its length marker is 6 because the type byte, the
// marker itself and the hash type are not counted. The bad rows are small changes to it. With a
// lenR of 4, for example, the length of S would be at index 5 + 4 = 9, just past the end, hence "S
// length misplaced".
TEST(StrictEncoding, SignatureRulesInOrder)
{
    // 30 <len> 02 <lenR> <R> 02 <lenS> <S> <hashtype>
    const EncodingCase cases[] = {
        {"300602010102010101", nullptr},
        {"300602010102010181", nullptr},   // ALL | ANYONECANPAY
        {"300602010102010183", nullptr},   // SINGLE | ANYONECANPAY
        {"3007020200810201 0101", nullptr}, // R padded because its top bit is set
        {"3007020101020200 8101", nullptr}, // S likewise
        {"3005020101020101", "Non-canonical signature: too short"},
        {"", "Non-canonical signature: too short"},
        {"300602010102010100", "Non-canonical signature: unknown hashtype byte"},
        {"300602010102010104", "Non-canonical signature: unknown hashtype byte"},
        {"300602010102010180", "Non-canonical signature: unknown hashtype byte"},
        {"300602010102010184", "Non-canonical signature: unknown hashtype byte"},
        {"310602010102010101", "Non-canonical signature: wrong type"},
        {"300702010102010101", "Non-canonical signature: wrong length marker"},
        {"300602040102010101", "Non-canonical signature: S length misplaced"},
        {"300602010102020101", "Non-canonical signature: R+S length mismatch"},
        {"300603010102010101", "Non-canonical signature: R value type mismatch"},
        {"300602000202010101", "Non-canonical signature: R length is zero"},
        {"300602018102010101", "Non-canonical signature: R value negative"},
        {"30070202000102010101", "Non-canonical signature: R value excessively padded"},
        {"300602010103010101", "Non-canonical signature: S value type mismatch"},
        {"300602020101020001", "Non-canonical signature: S length is zero"},
        {"300602010102018101", "Non-canonical signature: S value negative"},
        {"30070201010202000101", "Non-canonical signature: S value excessively padded"},
    };
    for (const EncodingCase& c : cases) {
        std::string hex = c.hex;
        // Some rows have a space before the hash type for reading. Only the local copy is
        // stripped; messages still show the row as written.
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        ExpectEncodingRule(IsCanonicalSignature, c, FromHex(hex));
    }

    // 73 bytes is the longest canonical form: R and S of 33 bytes each
    valtype vch73 = FromHex("304602210081");
    // R is 00 81 followed by 31 more bytes, 33 in all. The leading 00 is required because 0x81 has
    // its top bit set, so this is the longest R that is not excessively padded.
    vch73.insert(vch73.end(), 31, 0x01);
    valtype s = FromHex("02210081");
    vch73.insert(vch73.end(), s.begin(), s.end());
    vch73.insert(vch73.end(), 31, 0x01);
    // The hash type completes the sum: 2 bytes of header, 2 + 33 for R, 2 + 33 for S and 1 here
    // make 73. The marker 0x46 is 70, the two integers with their headers.
    vch73.push_back(0x01);
    ASSERT_EQ(vch73.size(), 73u);
    ExpectEncodingRule(IsCanonicalSignature, {"73 bytes", nullptr}, vch73);
    valtype vch74 = vch73;
    vch74.push_back(0x01);
    // The extra byte also makes the length marker wrong, but "too long" is what gets logged, so
    // the size is tested before the marker.
    ExpectEncodingRule(IsCanonicalSignature, {"74 bytes", "Non-canonical signature: too long"}, vch74);
}

TEST(StrictEncoding, PublicKeyRulesInOrder)
{
    struct Case
    {
        unsigned char prefix;
        size_t size;
        const char* error;
    };
    // The size is tested first: below 33 bytes the prefix does not matter. After that 0x04 demands
    // 65 bytes, 0x02 and 0x03 demand 33, and other prefixes are refused even at one of those
    // sizes.
    const Case cases[] = {
        {0x02, 33, nullptr},
        {0x03, 33, nullptr},
        {0x04, 65, nullptr},
        {0x02, 32, "Non-canonical public key: too short"},
        {0x04, 0, "Non-canonical public key: too short"},
        {0x04, 33, "Non-canonical public key: invalid length for uncompressed key"},
        {0x04, 66, "Non-canonical public key: invalid length for uncompressed key"},
        {0x02, 65, "Non-canonical public key: invalid length for compressed key"},
        {0x03, 34, "Non-canonical public key: invalid length for compressed key"},
        {0x06, 65, "Non-canonical public key: compressed nor uncompressed"},
        {0x07, 65, "Non-canonical public key: compressed nor uncompressed"},
        {0x00, 33, "Non-canonical public key: compressed nor uncompressed"},
    };
    for (const Case& c : cases) {
        // The body is plain filler, so a row depends only on its prefix and size.
        valtype vch(c.size, 0x11);
        // The row of size 0 has no first byte to write.
        if (!vch.empty())
            vch[0] = c.prefix;
        // Kept in a named string because the EncodingCase below holds only a pointer to its
        // characters, which must stay valid during the call.
        std::string what = strprintf("prefix %02x size %u", c.prefix, (unsigned int)c.size);
        ExpectEncodingRule(IsCanonicalPubKey, {what.c_str(), c.error}, vch);
    }
}

// ---------------------------------------------------------------------------------------
// Signature opcodes with real keys.

class SignedScripts : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            // Keys 0 and 2 are compressed and key 1 is not, so tests that use several keys mix
            // both forms.
            keys[i].MakeNewKey(i != 1); // one uncompressed key among them
            pubkeys[i] = keys[i].GetPubKey();
        }
    }

    // Prepares txSpend for the given output script and signs input 0 over scriptCode.
    valtype Sign(CKey& key, const CScript& scriptCode, int nHashType = SIGHASH_ALL)
    {
        // Hashes the spending transaction as it stands now, so Prepare must have run, and a
        // covered field changed later makes the signature fail.
        uint256 hash = SignatureHash(scriptCode, pair.txSpend, 0, nHashType);
        valtype vchSig;
        // Sign returns a value, so it cannot use ASSERT_TRUE; a failure here is recorded and the
        // test goes on.
        EXPECT_TRUE(key.Sign(hash, vchSig));
        // The verifier learns the hash type from this last byte and uses it to compute the hash
        // again, so it has to agree with the type hashed above.
        vchSig.push_back((unsigned char)nHashType);
        return vchSig;
    }

    // Replaces both transactions, so edits that a test made to the earlier pair are gone. A
    // signature needed afterwards has to be made again.
    void Prepare(const CScript& scriptPubKey) { pair = BuildSpendPair(scriptPubKey); }

    bool Run(const CScript& scriptSig, unsigned int flags = ALL_FLAGS, int nHashType = 0)
    {
        // This happens after signing, which does no harm: the signature hash does not include the
        // input scripts as they stand in the transaction.
        pair.txSpend.vin[0].scriptSig = scriptSig;
        return VerifyScript(scriptSig, pair.txCredit.vout[0].scriptPubKey, pair.txSpend, 0, flags, nHashType);
    }

    // Run, giving why it failed.
    ScriptError RunError(const CScript& scriptSig, unsigned int flags = ALL_FLAGS, int nHashType = 0)
    {
        pair.txSpend.vin[0].scriptSig = scriptSig;
        return VerifyInput(scriptSig, pair.txCredit.vout[0].scriptPubKey, pair.txSpend, flags, nHashType);
    }

    // keys[i] and pubkeys[i] belong together; SetUp fills both before each test.
    CKey keys[3];
    CPubKey pubkeys[3];
    // The state that Prepare, Sign, Run and RunError share. Some tests edit it between those calls
    // on purpose.
    SpendPair pair;
};

// Takes a copy, so the caller keeps the good signature. The last byte is the hash type and is left
// alone; flipping the lowest bit of S changes its value but no length or sign bit. The failure
// therefore comes from the signature check and not from the encoding rules.
valtype Tampered(valtype vchSig)
{
    vchSig[vchSig.size() - 2] ^= 0x01; // last byte of S
    return vchSig;
}

TEST_F(SignedScripts, PayToPublicKey)
{
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    valtype vchSig = Sign(keys[0], scriptPubKey);
    EXPECT_TRUE(Run(CScript() << vchSig));
    EXPECT_TRUE(Run(CScript() << vchSig, 0));
    EXPECT_EQ(RunError(CScript() << Tampered(vchSig)), SCRIPT_ERR_EVAL_FALSE);
    // A sound signature by a key other than the one in the script. OP_CHECKSIG pushes false, and
    // as nothing follows, that is the final result.
    EXPECT_EQ(RunError(CScript() << Sign(keys[1], scriptPubKey)), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, PayToPublicKeyHash)
{
    for (int i : {0, 1}) {
        CScript scriptPubKey = CScript() << OP_DUP << OP_HASH160 << pubkeys[i].GetID() << OP_EQUALVERIFY << OP_CHECKSIG;
        Prepare(scriptPubKey);
        valtype vchSig = Sign(keys[i], scriptPubKey);
        // The signature goes below the key, since OP_DUP and OP_HASH160 work on the top of the
        // stack. The loop covers a compressed and an uncompressed key.
        EXPECT_TRUE(Run(CScript() << vchSig << pubkeys[i])) << i;
        // another key does not hash to the identifier
        EXPECT_EQ(RunError(CScript() << Sign(keys[2], scriptPubKey) << pubkeys[2]), SCRIPT_ERR_EQUALVERIFY) << i;
        EXPECT_EQ(RunError(CScript() << Tampered(vchSig) << pubkeys[i]), SCRIPT_ERR_EVAL_FALSE) << i;
    }
}

TEST_F(SignedScripts, BadSignaturePushesFalseAndTheScriptGoesOn)
{
    // OP_NOT turns the result round: a bad signature makes the script succeed and a good one makes
    // it fail. If a bad signature stopped the script at once, the first check below would fail.
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG << OP_NOT;
    Prepare(scriptPubKey);
    EXPECT_TRUE(Run(CScript() << Tampered(Sign(keys[0], scriptPubKey))));
    EXPECT_EQ(RunError(CScript() << Sign(keys[0], scriptPubKey)), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, CheckSigVerifyPopsOrFails)
{
    // After the check the script demands an empty stack, so it passes only if the signature, the
    // key and the result have all been taken off.
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIGVERIFY << OP_DEPTH << OP_0 << OP_EQUAL;
    Prepare(scriptPubKey);
    valtype vchSig = Sign(keys[0], scriptPubKey);
    EXPECT_TRUE(Run(CScript() << vchSig));
    EXPECT_EQ(RunError(CScript() << Tampered(vchSig)), SCRIPT_ERR_CHECKSIGVERIFY);
}

TEST_F(SignedScripts, SignatureCoversTheInputIndexAndTheOutputs)
{
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    valtype vchSig = Sign(keys[0], scriptPubKey);
    // The signature is left as it was. Run hashes the changed transaction and gets another value,
    // so the check gives false.
    pair.txSpend.vout[0].nValue -= 1;
    EXPECT_EQ(RunError(CScript() << vchSig), SCRIPT_ERR_EVAL_FALSE);

    // SIGHASH_NONE leaves the outputs free
    Prepare(scriptPubKey);
    valtype vchNone = Sign(keys[0], scriptPubKey, SIGHASH_NONE);
    pair.txSpend.vout[0].nValue -= 1;
    EXPECT_TRUE(Run(CScript() << vchNone));
}

TEST_F(SignedScripts, RequiredHashTypeMustMatchTheSignature)
{
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    valtype vchAll = Sign(keys[0], scriptPubKey, SIGHASH_ALL);
    valtype vchAnyone = Sign(keys[0], scriptPubKey, SIGHASH_ALL | SIGHASH_ANYONECANPAY);
    EXPECT_TRUE(Run(CScript() << vchAll, ALL_FLAGS, SIGHASH_ALL));
    EXPECT_TRUE(Run(CScript() << vchAnyone, ALL_FLAGS, 0));
    // The signature itself is good, as the line above shows. It fails because its type byte also
    // carries the ANYONECANPAY bit and so differs from the type required.
    EXPECT_EQ(RunError(CScript() << vchAnyone, ALL_FLAGS, SIGHASH_ALL), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, CodeSeparatorMovesTheStartOfTheSignedCode)
{
    CScript scriptPubKey = CScript() << OP_1 << OP_DROP << OP_CODESEPARATOR << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    // Exactly what follows the separator up to the end of the script. Once OP_CODESEPARATOR has
    // run, these are the bytes that OP_CHECKSIG hashes.
    CScript tail = CScript() << pubkeys[0] << OP_CHECKSIG;
    EXPECT_TRUE(Run(CScript() << Sign(keys[0], tail)));
    // the whole script is not what was signed
    EXPECT_EQ(RunError(CScript() << Sign(keys[0], scriptPubKey)), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, CodeSeparatorInOneScriptDoesNotAffectTheOther)
{
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    valtype vchSig = Sign(keys[0], scriptPubKey);
    // The separator runs in the input script, but OP_CHECKSIG is in the output script, whose
    // signed code still starts at its own first byte.
    EXPECT_TRUE(Run(CScript() << OP_CODESEPARATOR << vchSig, 0));
}

TEST_F(SignedScripts, SignatureIsRemovedFromTheSignedCode)
{
    // The output script carries the signature itself; it signs the script without it.
    CScript scriptCode = CScript() << OP_DROP << pubkeys[0] << OP_CHECKSIG;
    // The final output script contains a signature that can only be made once the spending
    // transaction exists. The pair is therefore built with an empty push in the signature's place.
    CScript placeholder = CScript() << OP_0 << OP_DROP << pubkeys[0] << OP_CHECKSIG;
    Prepare(placeholder);
    valtype vchSig = Sign(keys[0], scriptCode);
    CScript scriptPubKey = CScript() << vchSig << OP_DROP << pubkeys[0] << OP_CHECKSIG;
    // Only the output script is exchanged. Calling Prepare again would replace the spending
    // transaction that has just been signed. The interpreter is handed the script directly, so the
    // swap is enough.
    pair.txCredit.vout[0].scriptPubKey = scriptPubKey;
    // OP_DROP removes the copy pushed by the output script and leaves the one from the input.
    // OP_CHECKSIG then cuts the signature's push out of the code, which leaves scriptCode, the
    // bytes that were signed.
    EXPECT_TRUE(Run(CScript() << vchSig, 0));
}

TEST_F(SignedScripts, MultisigTwoOfThreeInKeyOrder)
{
    CScript scriptPubKey = CScript() << OP_2 << pubkeys[0] << pubkeys[1] << pubkeys[2] << OP_3 << OP_CHECKMULTISIG;
    Prepare(scriptPubKey);
    valtype sig0 = Sign(keys[0], scriptPubKey);
    valtype sig1 = Sign(keys[1], scriptPubKey);
    valtype sig2 = Sign(keys[2], scriptPubKey);

    EXPECT_TRUE(Run(CScript() << OP_0 << sig0 << sig1));
    EXPECT_TRUE(Run(CScript() << OP_0 << sig0 << sig2));
    EXPECT_TRUE(Run(CScript() << OP_0 << sig1 << sig2));
    // The keys are gone through once, in step with the signatures. A key that has been passed is
    // not tried again, so signatures in the wrong order run out of keys.
    EXPECT_EQ(RunError(CScript() << OP_0 << sig1 << sig0), SCRIPT_ERR_EVAL_FALSE)
        << "signatures in the reverse order of their keys";
    EXPECT_EQ(RunError(CScript() << OP_0 << sig0 << sig0), SCRIPT_ERR_EVAL_FALSE) << "one key's signature twice";
    // The script takes two signatures and then one extra element from the input. Here OP_0 is
    // counted as a signature, and nothing is left for the extra element.
    EXPECT_EQ(RunError(CScript() << OP_0 << sig0), SCRIPT_ERR_INVALID_STACK_OPERATION) << "one signature of two";
    EXPECT_EQ(RunError(CScript() << sig0 << sig1), SCRIPT_ERR_INVALID_STACK_OPERATION)
        << "the extra element is missing";
    // the extra element is not looked at
    EXPECT_TRUE(Run(CScript() << OP_1 << sig0 << sig1, 0));
}

TEST_F(SignedScripts, MultisigTwoOfTwoInReverseOrderFails)
{
    // With as many signatures as keys there is no key to spare, so a single mismatch already
    // decides the result.
    CScript scriptPubKey = CScript() << OP_2 << pubkeys[0] << pubkeys[1] << OP_2 << OP_CHECKMULTISIG;
    Prepare(scriptPubKey);
    valtype sig0 = Sign(keys[0], scriptPubKey);
    valtype sig1 = Sign(keys[1], scriptPubKey);
    EXPECT_TRUE(Run(CScript() << OP_0 << sig0 << sig1));
    EXPECT_EQ(RunError(CScript() << OP_0 << sig1 << sig0), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, CheckMultisigVerifyPopsOrFails)
{
    // As with OP_CHECKSIGVERIFY above, the empty stack test shows that counts, keys, signature and
    // extra element are all taken off.
    CScript scriptPubKey = CScript() << OP_1 << pubkeys[0] << pubkeys[1] << OP_2 << OP_CHECKMULTISIGVERIFY
                                     << OP_DEPTH << OP_0 << OP_EQUAL;
    Prepare(scriptPubKey);
    EXPECT_TRUE(Run(CScript() << OP_0 << Sign(keys[1], scriptPubKey)));
    // Key 2 is not among the two keys of the script, so its signature matches neither.
    EXPECT_EQ(RunError(CScript() << OP_0 << Sign(keys[2], scriptPubKey)), SCRIPT_ERR_CHECKMULTISIGVERIFY);
}

TEST_F(SignedScripts, CodeSeparatorInASkippedBranchDoesNotMoveTheSignedCode)
{
    // OP_0 makes OP_IF skip the separator. It still stands in the script but is not run, so the
    // signed code goes on starting at the first byte, and a signature over the tail alone fails.
    CScript scriptPubKey = CScript() << OP_0 << OP_IF << OP_CODESEPARATOR << OP_ENDIF << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);
    EXPECT_TRUE(Run(CScript() << Sign(keys[0], scriptPubKey)));
    EXPECT_EQ(RunError(CScript() << Sign(keys[0], CScript() << pubkeys[0] << OP_CHECKSIG)), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, MultisigRemovesItsSignaturesInTheirShortestPushForm)
{
    // The output script carries the signature; it signs the script without that push.
    CScript code = CScript() << OP_DROP << OP_1 << pubkeys[0] << OP_1 << OP_CHECKMULTISIG;
    // The OP_0 in front keeps the signature's place while the spending transaction is built; the
    // real output script is set once the signature is known.
    Prepare(CScript() << OP_0 << code);
    valtype vchSig = Sign(keys[0], code);
    // Up to 75 bytes are pushed with a single length byte. The test needs this, because only then
    // does the push below differ from the one made with OP_PUSHDATA1.
    ASSERT_LT(vchSig.size(), 76u);
    CScript withSig = CScript() << vchSig;
    // Appends the raw operations of code, so that they run as part of the script and are not
    // pushed as data.
    withSig.insert(withSig.end(), code.begin(), code.end());
    pair.txCredit.vout[0].scriptPubKey = withSig;
    EXPECT_TRUE(Run(CScript() << OP_0 << vchSig, 0));

    // the same bytes pushed with OP_PUSHDATA1 are not the signature's push and stay signed
    CScript withPushData1 = CScript() << OP_PUSHDATA1;
    // The length and the data are added as raw bytes, since the push operator would pick the
    // shortest form again.
    withPushData1.push_back((unsigned char)vchSig.size());
    withPushData1.insert(withPushData1.end(), vchSig.begin(), vchSig.end());
    withPushData1.insert(withPushData1.end(), code.begin(), code.end());
    pair.txCredit.vout[0].scriptPubKey = withPushData1;
    // The push that is looked for starts with the length byte alone and is not found behind
    // OP_PUSHDATA1. The signed code keeps those bytes and no longer equals code, so the same
    // signature fails.
    EXPECT_EQ(RunError(CScript() << OP_0 << vchSig, 0), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, StrictEncodingMultisigMovesPastANonCanonicalKey)
{
    // the key tested first is not canonical: that pairing is false, the next key matches
    CScript scriptPubKey = CScript() << OP_1 << pubkeys[0] << valtype(33, 0x05) << OP_2 << OP_CHECKMULTISIG;
    Prepare(scriptPubKey);
    // The second key has the 33 bytes of a compressed key but starts with 0x05, which no canonical
    // key does. One signature against two keys can afford one mismatch, so the script still
    // succeeds.
    EXPECT_TRUE(Run(CScript() << OP_0 << Sign(keys[0], scriptPubKey), VERIFY_STRICTENC));
}

// The signature with an extra 0x00 in front of R: valid DER for a lax reader, not canonical.
valtype PadR(const valtype& vchSig)
{
    // The first four bytes are the type, the total length, the type of R and the length of R. Both
    // lengths grow by one with the inserted byte: 30 44 02 20 becomes 30 45 02 21 00. R keeps its
    // value.
    valtype out(vchSig.begin(), vchSig.begin() + 4);
    out[1] += 1;
    out[3] += 1;
    out.push_back(0x00);
    out.insert(out.end(), vchSig.begin() + 4, vchSig.end());
    return out;
}

TEST_F(SignedScripts, StrictEncodingMakesNonCanonicalSignaturesFalse)
{
    CScript scriptPubKey = CScript() << pubkeys[0] << OP_CHECKSIG;
    Prepare(scriptPubKey);

    // hash-type byte 4 signs like ALL but is not a known type
    valtype vchType4 = Sign(keys[0], scriptPubKey, 4);
    // Sign used type 4 for the hash and as the last byte, so the verifier computes the same hash
    // and the signature holds when the encoding is not checked.
    EXPECT_TRUE(Run(CScript() << vchType4, 0));
    EXPECT_EQ(RunError(CScript() << vchType4, VERIFY_STRICTENC), SCRIPT_ERR_EVAL_FALSE);

    valtype vchPadded = PadR(Sign(keys[0], scriptPubKey));
    // The numbers R and S are unchanged, so without the strict flag the signature still verifies.
    EXPECT_TRUE(Run(CScript() << vchPadded, 0));
    EXPECT_EQ(RunError(CScript() << vchPadded, VERIFY_STRICTENC), SCRIPT_ERR_EVAL_FALSE);

    // the check is false and the script goes on
    CScript scriptNot = CScript() << pubkeys[0] << OP_CHECKSIG << OP_NOT;
    Prepare(scriptNot);
    // Prepare and Sign were done again for the new script. The unknown type makes the check false,
    // and OP_NOT makes that true, which would not happen if the script were stopped.
    EXPECT_TRUE(Run(CScript() << Sign(keys[0], scriptNot, 4), VERIFY_STRICTENC));
}

// ---------------------------------------------------------------------------------------
// Pay-to-script-hash.

TEST_F(SignedScripts, PayToScriptHashRunsTheRedeemScript)
{
    CScript redeem = CScript() << pubkeys[0] << OP_CHECKSIG;
    CScript scriptPubKey = PayToScriptHash(redeem);
    ASSERT_TRUE(scriptPubKey.IsPayToScriptHash());
    Prepare(scriptPubKey);
    valtype vchSig = Sign(keys[0], redeem); // signs the redeem script
    valtype redeemPush(redeem.begin(), redeem.end());

    // With the flag, the hash is compared first and then the pushed bytes are run as a script on
    // what lies below them, here the signature.
    EXPECT_TRUE(Run(CScript() << vchSig << redeemPush, VERIFY_P2SH));
    // Without the flag the matching hash is the whole test, and the signature is never looked at.
    EXPECT_TRUE(Run(CScript() << vchSig << redeemPush, 0));
    // a bad signature only matters when the redeem script is run
    EXPECT_EQ(RunError(CScript() << Tampered(vchSig) << redeemPush, VERIFY_P2SH), SCRIPT_ERR_EVAL_FALSE);
    EXPECT_TRUE(Run(CScript() << Tampered(vchSig) << redeemPush, 0));
    // a redeem script that does not hash to the output fails either way
    CScript other = CScript() << pubkeys[1] << OP_CHECKSIG;
    // No flag is needed for this failure, since OP_EQUAL in the output script itself gives false.
    EXPECT_EQ(RunError(CScript() << vchSig << valtype(other.begin(), other.end()), 0), SCRIPT_ERR_EVAL_FALSE);
}

TEST_F(SignedScripts, PayToScriptHashMultisig)
{
    CScript redeem = CScript() << OP_2 << pubkeys[0] << pubkeys[1] << pubkeys[2] << OP_3 << OP_CHECKMULTISIG;
    Prepare(PayToScriptHash(redeem));
    valtype redeemBytes(redeem.begin(), redeem.end());
    // The signatures cover the redeem script, not the output script, and follow the order of keys
    // 0 and 2. The redeem script is pushed last so that it is on top for the hash test.
    EXPECT_TRUE(Run(CScript() << OP_0 << Sign(keys[0], redeem) << Sign(keys[2], redeem) << redeemBytes));
    EXPECT_EQ(RunError(CScript() << OP_0 << Sign(keys[2], redeem) << Sign(keys[0], redeem) << redeemBytes),
              SCRIPT_ERR_EVAL_FALSE);
}

TEST(PayToScriptHash, InputScriptMustBePushOnly)
{
    // A redeem script that gives true whatever is on the stack, so the extra pushes below cannot
    // change the result and only the rule on the input script is tested.
    CScript redeem = CScript() << OP_1;
    valtype redeemBytes(redeem.begin(), redeem.end());
    CScript scriptPubKey = PayToScriptHash(redeem);
    EXPECT_TRUE(Verify(CScript() << redeemBytes, scriptPubKey, VERIFY_P2SH));
    EXPECT_EQ(VerifyError(CScript() << OP_NOP << redeemBytes, scriptPubKey, VERIFY_P2SH), SCRIPT_ERR_SIG_PUSHONLY);
    EXPECT_TRUE(Verify(CScript() << OP_NOP << redeemBytes, scriptPubKey, 0));
    // OP_1NEGATE, OP_RESERVED and the small integers count as pushes
    EXPECT_TRUE(Verify(CScript() << OP_1NEGATE << OP_16 << redeemBytes, scriptPubKey, VERIFY_P2SH));
}

TEST(PayToScriptHash, RedeemScriptResultDecides)
{
    struct Case
    {
        const char* redeem;
        // Pushed before the redeem script, so these are the values it finds on the stack when it
        // runs.
        const char* args;
        bool ok;
        ScriptError error;
        const char* why;
    };
    const Case cases[] = {
        {"1", "", true, SCRIPT_ERR_OK, "a redeem script that leaves true"},
        {"0", "", false, SCRIPT_ERR_EVAL_FALSE, "a redeem script that leaves false"},
        {"", "", false, SCRIPT_ERR_EVAL_FALSE, "an empty redeem script leaves an empty stack"},
        {"DROP", "1", false, SCRIPT_ERR_EVAL_FALSE, "a redeem script that empties the stack"},
        {"ADD 5 EQUAL", "2 3", true, SCRIPT_ERR_OK, "the redeem script runs on the remaining pushes"},
        {"ADD 5 EQUAL", "2 4", false, SCRIPT_ERR_EVAL_FALSE, "the redeem script sees the pushes it is given"},
        {"1 IF", "", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "a redeem script with an open conditional"},
        {"RETURN", "", false, SCRIPT_ERR_OP_RETURN, "a redeem script that fails"},
    };
    for (const Case& c : cases) {
        CScript redeem = ParseScriptText(c.redeem);
        // With "2 3" and "ADD 5 EQUAL" the input pushes 2, 3 and the redeem script. Once the hash
        // matches, the redeem script adds 2 and 3 and compares the sum with 5. An empty redeem
        // script is pushed as an empty item, and its hash matches in the same way.
        CScript scriptSig = ParseScriptText(c.args) << valtype(redeem.begin(), redeem.end());
        CScript scriptPubKey = PayToScriptHash(redeem);
        EXPECT_EQ(Verify(scriptSig, scriptPubKey, VERIFY_P2SH), c.ok) << c.why;
        EXPECT_EQ(VerifyError(scriptSig, scriptPubKey, VERIFY_P2SH), c.error) << c.why;
        // without the flag only the hash is tested
        EXPECT_TRUE(Verify(scriptSig, scriptPubKey, 0)) << c.why;
    }
}

TEST(PayToScriptHash, OnlyTheExactTemplateIsPayToScriptHash)
{
    CScript redeem = CScript() << OP_0; // would fail as a redeem script
    valtype redeemBytes(redeem.begin(), redeem.end());
    CScript p2sh = PayToScriptHash(redeem);
    // The control: under the exact template the redeem script is run and leaves false. Success in
    // the checks below therefore means that it was not run.
    EXPECT_EQ(VerifyError(CScript() << redeemBytes, p2sh, VERIFY_P2SH), SCRIPT_ERR_EVAL_FALSE);

    // one byte more: a plain script, the hash test alone decides
    CScript longer = p2sh;
    // OP_NOP does not change the outcome of the hash test, but the script now has 24 bytes and no
    // longer fits the template.
    longer << OP_NOP;
    EXPECT_TRUE(Verify(CScript() << redeemBytes, longer, VERIFY_P2SH));

    // the same hash pushed with OP_PUSHDATA1
    CScript pushdata1 = CScript() << OP_HASH160 << OP_PUSHDATA1;
    // The length byte that OP_PUSHDATA1 expects, added raw. The next line takes the hash from
    // p2sh, where it fills bytes 2 to 21 behind OP_HASH160 and its length byte.
    pushdata1.push_back(20);
    pushdata1.insert(pushdata1.end(), p2sh.begin() + 2, p2sh.begin() + 22);
    pushdata1 << OP_EQUAL;
    // The stack ends up the same as with the short push, so the hash test passes. The bytes differ
    // from the template, and the redeem script that would fail is left as plain data.
    EXPECT_TRUE(Verify(CScript() << redeemBytes, pushdata1, VERIFY_P2SH));
}

} // namespace
