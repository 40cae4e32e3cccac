// Signing inputs of every standard output form, and merging partly signed input scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/key.h"
#include "script/keystore.h"
#include "primitives/transaction.h"
#include "script/script.h"

namespace {

// Checks SignSignature and CombineSignatures by round trip: Funding puts the script under test at
// output 1 of a transaction, Spending builds a transaction whose input 1 spends it, signing fills
// in that input script, and Verifies runs the result through the interpreter. Pushes splits a
// finished input script into items that the tests count and compare. Signing writes into the
// transaction it is given, so separate signers work on separate spending transactions. A failed
// signing can still leave part of an input script, and the multisig merging tests start from such
// parts.
const unsigned int STANDARD_FLAGS = VERIFY_P2SH | VERIFY_STRICTENC;

// The items an input script pushes, in order; empty when it does not decode or holds a
// non-push.
std::vector<valtype> Pushes(const CScript& script)
{
    std::vector<valtype> items;
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    valtype data;
    while (pc < script.end()) {
        // GetOp moves pc past the operation it reads, which is what ends the loop. OP_0 lies below
        // OP_PUSHDATA4 and gives an empty item, but OP_1NEGATE and OP_1 to OP_16 lie above it, so
        // a script using them gives an empty result. A size of 0 therefore does not prove that the
        // script itself is empty.
        if (!script.GetOp(pc, opcode, data) || opcode > OP_PUSHDATA4)
            return {};
        items.push_back(data);
    }
    return items;
}

// The output holds only a hash of the redeem script's bytes, so the spender has to push exactly
// the same bytes.
CScript PayToScript(const CScript& redeem)
{
    CScript s;
    s.SetDestination(CScriptID(ShaRipemdHash(redeem)));
    return s;
}

CScript Multisig(int m, const std::vector<CKey>& keys)
{
    CScript s;
    // A function that returns a value cannot use ASSERT_TRUE. A refusal is recorded as a test
    // failure, and the script is returned all the same.
    EXPECT_TRUE(s.SetMultisig(m, keys));
    return s;
}

// A transaction paying to the output scripts under test, and one spending a single output of it.
struct SpendFixture {
    std::vector<CKey> keys;

    // Even indexes are compressed keys and odd ones uncompressed, so a test picks the form of
    // public key by its index. The tests on key sizes and on the named cases depend on this
    // pattern.
    SpendFixture() : keys(4)
    {
        keys[0].MakeNewKey(true);
        keys[1].MakeNewKey(false);
        keys[2].MakeNewKey(true);
        keys[3].MakeNewKey(false);
    }

    // Output 0 is a plain OP_1, so the script under test sits at index 1 and code that looked at
    // the wrong output would find a different script.
    static CTransaction Funding(const CScript& scriptPubKey)
    {
        CTransaction txFrom;
        txFrom.vout.push_back(CTxOut(5 * 100000, CScript() << OP_1));
        txFrom.vout.push_back(CTxOut(7 * 100000, scriptPubKey));
        return txFrom;
    }

    // Input 1 is the one to sign, and it spends output 1 of txFrom. Input 0 names an unrelated
    // transaction and stays unsigned. Two calls with the same txFrom give equal transactions, so a
    // signature made on one also verifies on the other.
    static CTransaction Spending(const CTransaction& txFrom)
    {
        CTransaction txTo;
        txTo.nVersion = 2;
        txTo.strTxComment = "signed in turn";
        txTo.vin.push_back(CTxIn(COutPoint(uint256(77), 0)));
        txTo.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 1)));
        txTo.vout.push_back(CTxOut(6 * 100000, CScript() << OP_2));
        return txTo;
    }

    // The input script is a parameter and is not read from txTo, so a script can be checked
    // against a changed copy of its transaction. The 1 is the input index that Spending sets up;
    // the final 0 asks for no particular hash type.
    static bool Verifies(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo)
    {
        return VerifyScript(scriptSig, scriptPubKey, txTo, 1, STANDARD_FLAGS, 0);
    }
};

// GoogleTest builds a new fixture object for every test, so the SpendFixture constructor runs each
// time and no test sees the keys of another.
class SignSignatureTest : public ::testing::Test, public SpendFixture
{
};

} // namespace

TEST_F(SignSignatureTest, SignsEveryStandardFormSoThatItVerifies)
{
    CBasicKeyStore store;
    for (const CKey& key : keys)
        ASSERT_TRUE(store.AddKey(key));

    CScript pkh0, pkh1;
    pkh0.SetDestination(keys[0].GetPubKey().GetID());
    pkh1.SetDestination(keys[1].GetPubKey().GetID());
    const CScript multi23 = Multisig(2, {keys[0], keys[1], keys[2]});
    const CScript multi11 = Multisig(1, {keys[3]});
    // A pay-to-script-hash output shows only a hash, so the signer must find the script itself in
    // the store. These are the three redeem scripts used by the last three cases.
    for (const CScript& redeem : {pkh1, multi23, CScript() << keys[2].GetPubKey() << OP_CHECKSIG})
        ASSERT_TRUE(store.AddCScript(redeem));

    struct Case {
        const char* name;
        CScript scriptPubKey;
        // For a 2-of-3 multisig this is 3: the empty extra element and two signatures. Under
        // pay-to-script-hash the pushed redeem script makes it 4.
        size_t nPushes; // items of the input script
    };
    const Case cases[] = {
        {"pay-to-key, compressed", CScript() << keys[0].GetPubKey() << OP_CHECKSIG, 1},
        {"pay-to-key, uncompressed", CScript() << keys[1].GetPubKey() << OP_CHECKSIG, 1},
        {"pay-to-key-hash, compressed", pkh0, 2},
        {"pay-to-key-hash, uncompressed", pkh1, 2},
        {"1-of-1 multisig", multi11, 2},
        {"2-of-3 multisig", multi23, 3},
        {"pay-to-script-hash of pay-to-key-hash", PayToScript(pkh1), 3},
        {"pay-to-script-hash of 2-of-3 multisig", PayToScript(multi23), 4},
        {"pay-to-script-hash of pay-to-key", PayToScript(CScript() << keys[2].GetPubKey() << OP_CHECKSIG), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransaction txFrom = Funding(c.scriptPubKey);
        CTransaction txTo = Spending(txFrom);
        // This overload is given the whole funding transaction and finds the output script through
        // the prevout of input 1. The tests that pass a script directly skip that lookup.
        ASSERT_TRUE(SignSignature(store, txFrom, txTo, 1));
        EXPECT_TRUE(txTo.vin[0].scriptSig.empty()); // other inputs are left alone
        const CScript& scriptSig = txTo.vin[1].scriptSig;
        EXPECT_EQ(Pushes(scriptSig).size(), c.nPushes);
        EXPECT_TRUE(Verifies(scriptSig, c.scriptPubKey, txTo));

        // The signature covers the transaction: changing an output breaks it.
        CTransaction txChanged = txTo;
        // Only the copy changes. scriptSig still refers to the input script in txTo, so the same
        // signature is now checked against a different transaction.
        txChanged.vout[0].nValue++;
        EXPECT_FALSE(Verifies(scriptSig, c.scriptPubKey, txChanged));
    }
}

TEST_F(SignSignatureTest, PayToKeyHashInputIsSignatureThenStoredPublicKey)
{
    CBasicKeyStore store;
    for (const CKey& key : keys)
        ASSERT_TRUE(store.AddKey(key));
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        CScript pkh;
        pkh.SetDestination(keys[i].GetPubKey().GetID());
        CTransaction txTo = Spending(Funding(pkh));
        ASSERT_TRUE(SignSignature(store, pkh, txTo, 1));
        std::vector<valtype> items = Pushes(txTo.vin[1].scriptSig);
        ASSERT_EQ(items.size(), 2u);
        // The hash type is one byte placed after the DER signature. No type was passed to
        // SignSignature, so this also fixes the default.
        EXPECT_EQ(items[0].back(), SIGHASH_ALL);
        EXPECT_EQ(items[0][0], 0x30); // DER sequence
        // The public key comes last because the output script duplicates and hashes the top of the
        // stack before it checks the signature.
        EXPECT_EQ(items[1], keys[i].GetPubKey().Raw());
        EXPECT_EQ(items[1].size(), i == 0 ? 33u : 65u);
    }
}

TEST_F(SignSignatureTest, AppendsOnlyTheLowByteOfTheHashType)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    const CScript scriptPubKey = CScript() << keys[0].GetPubKey() << OP_CHECKSIG;
    const int types[] = {SIGHASH_ALL, SIGHASH_NONE, SIGHASH_SINGLE, SIGHASH_ALL | SIGHASH_ANYONECANPAY,
                         SIGHASH_NONE | SIGHASH_ANYONECANPAY};
    for (int nHashType : types) {
        SCOPED_TRACE(nHashType);
        CTransaction txTo = Spending(Funding(scriptPubKey));
        // SIGHASH_SINGLE signs the output that has the same index as the input. Input 1 needs
        // vout[1], and Spending makes only vout[0].
        txTo.vout.push_back(CTxOut(1, CScript() << OP_3)); // an output for SINGLE to sign
        ASSERT_TRUE(SignSignature(store, scriptPubKey, txTo, 1, nHashType));
        std::vector<valtype> items = Pushes(txTo.vin[1].scriptSig);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].back(), (unsigned char)nHashType);
        EXPECT_TRUE(Verifies(txTo.vin[1].scriptSig, scriptPubKey, txTo));
    }
}

TEST_F(SignSignatureTest, FailsWithoutTheKeysOrScripts)
{
    CBasicKeyStore store;
    // Key 0 is the only key held. The redeem script below pays to that key but is not put in the
    // store, so its case fails for want of the script and not of the key.
    ASSERT_TRUE(store.AddKey(keys[0]));
    CScript pkhMissing;
    pkhMissing.SetDestination(keys[1].GetPubKey().GetID());
    CScript p2pkMissing = CScript() << keys[1].GetPubKey() << OP_CHECKSIG;
    CScript redeem;
    redeem.SetDestination(keys[0].GetPubKey().GetID());

    struct Case {
        const char* name;
        CScript scriptPubKey;
        // For the 2-of-2 multisig this is 2: the empty extra element and the signature by key 0.
        size_t nItemsLeft; // what the input script holds afterwards
    };
    const Case cases[] = {
        {"pay-to-key of a key not held", p2pkMissing, 0},
        {"pay-to-key-hash of a key not held", pkhMissing, 0},
        {"pay-to-script-hash of a script not held", PayToScript(redeem), 0},
        {"nonstandard", CScript() << OP_1, 0},
        {"2-of-2 multisig with one key: left partly signed", Multisig(2, {keys[1], keys[0]}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransaction txTo = Spending(Funding(c.scriptPubKey));
        // An old input script is put in place first, to show that a failed signing replaces it and
        // does not leave it standing.
        txTo.vin[1].scriptSig = CScript() << OP_NOP;
        EXPECT_FALSE(SignSignature(store, c.scriptPubKey, txTo, 1));
        EXPECT_EQ(Pushes(txTo.vin[1].scriptSig).size(), c.nItemsLeft);
        if (c.nItemsLeft == 0) {
            // The count above cannot tell these apart, since Pushes also gives no items for the
            // OP_NOP put there before. Only this line shows that the old script is gone.
            EXPECT_TRUE(txTo.vin[1].scriptSig.empty());
        }
    }
}

TEST_F(SignSignatureTest, RefusesAPayToScriptHashRedeemScript)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[0]));
    CScript inner;
    inner.SetDestination(keys[0].GetPubKey().GetID());
    const CScript redeem = PayToScript(inner); // itself pay-to-script-hash
    ASSERT_TRUE(store.AddCScript(redeem));
    const CScript scriptPubKey = PayToScript(redeem);

    CTransaction txTo = Spending(Funding(scriptPubKey));
    EXPECT_FALSE(SignSignature(store, scriptPubKey, txTo, 1));
    // The redeem script is found and pushed, and nothing is signed for it. The cast to valtype
    // selects the operator that pushes the script's bytes as one data item.
    EXPECT_EQ(txTo.vin[1].scriptSig, CScript() << static_cast<const valtype&>(redeem));
}

TEST_F(SignSignatureTest, PartialMultisigHalvesCombineIntoAValidInput)
{
    const CScript multi = Multisig(2, {keys[0], keys[1], keys[2]});
    for (bool fScriptHash : {false, true}) {
        SCOPED_TRACE(fScriptHash ? "under pay-to-script-hash" : "bare multisig");
        const CScript scriptPubKey = fScriptHash ? PayToScript(multi) : multi;

        // Two parties, each with one key of the three.
        CBasicKeyStore store1, store3;
        ASSERT_TRUE(store1.AddKey(keys[0]));
        ASSERT_TRUE(store3.AddKey(keys[2]));
        ASSERT_TRUE(store1.AddCScript(multi));
        ASSERT_TRUE(store3.AddCScript(multi));

        CTransaction txFrom = Funding(scriptPubKey);
        // Both parties sign equal transactions. Input scripts are not part of what is signed, so
        // sig3, made on tx3, still verifies when the merge is done on tx1.
        CTransaction tx1 = Spending(txFrom), tx3 = Spending(txFrom);
        // False means that the input is not complete, not that nothing was written: one signature
        // of the two is left in the input script and is read back below.
        EXPECT_FALSE(SignSignature(store1, txFrom, tx1, 1));
        EXPECT_FALSE(SignSignature(store3, txFrom, tx3, 1));
        const CScript sig1Script = tx1.vin[1].scriptSig, sig3Script = tx3.vin[1].scriptSig;

        std::vector<valtype> half3 = Pushes(sig3Script);
        ASSERT_EQ(half3.size(), fScriptHash ? 3u : 2u); // OP_0, one signature (, redeem script)
        EXPECT_TRUE(half3[0].empty());
        const valtype sig3 = half3[1];
        // Item 0 is the empty extra element, so the signature is item 1. It was made by keys[0],
        // and sig3 by keys[2].
        const valtype sig1 = Pushes(sig1Script)[1];
        EXPECT_FALSE(SpendFixture::Verifies(sig3Script, scriptPubKey, tx3));

        CScript expected = CScript() << OP_0 << sig1 << sig3;
        if (fScriptHash)
            expected << static_cast<const valtype&>(multi);
        // Either order gives the same script, with the signatures in key order.
        const CScript combined = CombineSignatures(scriptPubKey, tx1, 1, sig3Script, sig1Script);
        // The third party's script is passed first here, yet the signature of keys[0] must come
        // first in the result, as OP_CHECKMULTISIG matches signatures in the order of the keys.
        EXPECT_EQ(combined, expected);
        EXPECT_EQ(CombineSignatures(scriptPubKey, tx1, 1, sig1Script, sig3Script), expected);
        EXPECT_TRUE(SpendFixture::Verifies(combined, scriptPubKey, tx1));

        // Combining a complete script with a partial one keeps it complete.
        EXPECT_EQ(CombineSignatures(scriptPubKey, tx1, 1, combined, sig3Script), expected);
    }
}

TEST_F(SignSignatureTest, CombineMultisigPlacesAndDropsSignatures)
{
    const CScript multi22 = Multisig(2, {keys[0], keys[1]});
    CBasicKeyStore store0, store1;
    ASSERT_TRUE(store0.AddKey(keys[0]));
    ASSERT_TRUE(store1.AddKey(keys[1]));
    CTransaction txFrom = Funding(multi22);
    CTransaction tx0 = Spending(txFrom), tx1 = Spending(txFrom);
    // The result is not tested, because one key of two cannot complete the input. What counts is
    // the partial script, whose item 1 is taken below.
    SignSignature(store0, txFrom, tx0, 1);
    SignSignature(store1, txFrom, tx1, 1);
    const valtype sig0 = Pushes(tx0.vin[1].scriptSig)[1];
    const valtype sig1 = Pushes(tx1.vin[1].scriptSig)[1];

    // A signature by key 0 of another transaction verifies for no key here.
    CTransaction txOther = tx0;
    // The lock time is part of what is signed, so this signature is well formed and made by key 0
    // but does not match tx0.
    txOther.nLockTime = 99;
    txOther.vin[1].scriptSig.clear();
    SignSignature(store0, txFrom, txOther, 1);
    const valtype sigOther = Pushes(txOther.vin[1].scriptSig)[1];

    struct Case {
        const char* name;
        CScript a, b;
        CScript expected;
    };
    // In these rows the result has the empty extra element and two signature slots, one for each
    // required signature, with OP_0 filling a slot that has none. With sigOther and sig1 given,
    // sigOther matches neither key and is dropped, so the result is OP_0, sig1, OP_0.
    const Case cases[] = {
        {"the same single signature on both sides counts once", CScript() << OP_0 << sig0,
         CScript() << OP_0 << sig0, CScript() << OP_0 << sig0 << OP_0},
        {"signatures given out of key order are put in key order", CScript() << OP_0 << sig1,
         CScript() << OP_0 << sig0, CScript() << OP_0 << sig0 << sig1},
        {"a signature that verifies for no key disappears", CScript() << OP_0 << sigOther << sig1,
         CScript() << OP_0, CScript() << OP_0 << sig1 << OP_0},
        {"it disappears from the second script too", CScript() << OP_0 << sig0,
         CScript() << OP_0 << sigOther, CScript() << OP_0 << sig0 << OP_0},
        {"two empty scripts give placeholders only", CScript(), CScript(), CScript() << OP_0 << OP_0 << OP_0},
        {"operations that push nothing add nothing", CScript() << OP_0 << sig1 << OP_NOP, CScript() << sig0,
         CScript() << OP_0 << sig0 << sig1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CombineSignatures(multi22, tx0, 1, c.a, c.b), c.expected);
    }
}

TEST_F(SignSignatureTest, CombineKeepsTheCompleteSingleKeyScript)
{
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(keys[1]));
    CScript pkh;
    pkh.SetDestination(keys[1].GetPubKey().GetID());
    const CScript p2pk = CScript() << keys[1].GetPubKey() << OP_CHECKSIG;
    // Only the pay-to-script-hash round needs this script; the other two are signed with the key
    // alone.
    ASSERT_TRUE(store.AddCScript(pkh));
    const CScript p2sh = PayToScript(pkh);

    for (const CScript& scriptPubKey : {pkh, p2pk, p2sh}) {
        SCOPED_TRACE(scriptPubKey.ToString());
        CTransaction txTo = Spending(Funding(scriptPubKey));
        ASSERT_TRUE(SignSignature(store, scriptPubKey, txTo, 1));
        // A copy, so that it stays as the reference whatever happens to txTo. The three checks put
        // an empty script on either side and then the same script on both.
        const CScript complete = txTo.vin[1].scriptSig;
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, CScript(), complete), complete);
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, complete, CScript()), complete);
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, complete, complete), complete);
    }
}

TEST_F(SignSignatureTest, CombineOfNonstandardKeepsTheLongerScript)
{
    // This matches no standard form, so there are no signatures to sort out and the number of
    // items decides: two items win over one, on whichever side they stand.
    const CScript scriptPubKey = CScript() << OP_DROP << OP_1;
    CTransaction txTo = Spending(Funding(scriptPubKey));
    const CScript shorter = CScript() << valtype{1};
    const CScript longer = CScript() << valtype{2} << valtype{3};
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, shorter, longer), longer);
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, longer, shorter), longer);
    // As many items on both sides: the first wins.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, CScript() << valtype{4}, shorter), CScript() << valtype{4});
    // Items are pushed again in the shortest form.
    const unsigned char longForm[] = {OP_PUSHDATA1, 0x01, 0x05};
    // The three bytes decode to the single item 5, which is pushed again as a length byte and the
    // value. The result is thus a byte shorter than the input it came from.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 1, CScript(longForm, longForm + 3), CScript()),
              CScript() << valtype{5});
}

TEST(SignSignatureDeathTest, InputIndexMustExist)
{
    CBasicKeyStore store;
    CTransaction txFrom;
    txFrom.vout.push_back(CTxOut(1, CScript() << OP_1));
    CTransaction txTo;
    // The prevout asks for output 3 of a transaction that has only output 0, for the second check.
    // The first check uses input index 1 where only input 0 exists.
    txTo.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 3)));
    // EXPECT_DEATH runs the call in a child process and searches its error output for the text
    // given, so this text has to follow the wording of the assertion in SignSignature.
    EXPECT_DEATH(SignSignature(store, CScript() << OP_1, txTo, 1), "nIn < txTo.vin.size()");
    EXPECT_DEATH(SignSignature(store, txFrom, txTo, 0), "txin.prevout.n < txFrom.vout.size()");
}
