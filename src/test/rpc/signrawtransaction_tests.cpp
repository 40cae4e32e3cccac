// signrawtransaction through the command table on the linear fixture chain, signing with fixture
// keys given in the call: merging versions, pay-to-script-hash in two steps, the signature-hash
// types, given previous outputs, the refusals, and the wiping of the given keys; and signing with
// the process's wallet when no keys are given, refused while it is encrypted and locked.
#include "node/main.h"
#include "rpc/rpcprotocol.h"
#include "script/script.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <memory>

using namespace json;

namespace {

// Builds unsigned transactions over the fixture chain, sends them as JSON text to
// signrawtransaction and checks the hex and the completeness flag that come back. Keys and PrevOut
// compose the parameters, Sign makes the call and decodes the reply, and Verifies runs a signed
// input against the output script it spends, independently of the command's own flag. The third
// parameter decides whose keys sign: an array means those keys alone, even when it is empty, while
// null or nothing means the wallet in pwalletMain, which must then be unlocked.
std::string ScriptHex(const CScript& script)
{
    return HexStr(script.begin(), script.end());
}

// The coinbase of linear block h (paying fixture key 0).
const CTransaction& Coinbase(int h)
{
    return LinearBlock(h).vtx[0];
}

// The inputs are made from the outpoints alone and start with empty scripts. Nothing checks that
// the outpoints exist or that the values add up, so tests can also refer to outputs the node has
// never seen.
CTransaction Unsigned(const std::vector<COutPoint>& vPrevouts, const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevouts)
        tx.vin.push_back(CTxIn(prevout));
    tx.vout = vOut;
    return tx;
}

// The hash-type byte of the first push of an input script (0 when it has none).
int FirstSigHashByte(const CScript& scriptSig)
{
    // In a pay-to-pubkey-hash input the first push is the signature, and its last byte is the hash
    // type: a signature made with ALL|ANYONECANPAY ends in 0x81. An empty script makes GetOp fail,
    // and an opcode without data leaves the vector empty; both give 0.
    CScript::const_iterator pc = scriptSig.begin();
    opcodetype op;
    std::vector<unsigned char> vch;
    if (!scriptSig.GetOp(pc, op, vch) || vch.empty())
        return 0;
    return vch.back();
}

bool Verifies(const CTransaction& tx, unsigned int nIn, const CScript& scriptPubKey)
{
    // The P2SH flag makes the redeem script run as well, not only its hash comparison. The final 0
    // does not tie the check to one hash type, so an ALL|ANYONECANPAY signature verifies here too.
    // The caller must make sure that input nIn exists.
    return VerifyScript(tx.vin[nIn].scriptSig, scriptPubKey, tx, nIn, VERIFY_P2SH | VERIFY_STRICTENC, 0);
}

// The transaction and the flag are filled in only when the call succeeded, so tests look at
// r.fError first.
struct Signed {
    RPCOutcome r;
    CTransaction tx;
    bool fComplete = false;
};

Signed Sign(const std::string& strParams)
{
    Signed s;
    s.r = CallTable("signrawtransaction", strParams);
    // An error carries no result object to take apart, so the outcome goes back with the other
    // members at their defaults.
    if (s.r.fError)
        return s;
    const Object& o = s.r.result.get_obj();
    // Expectations rather than assertions, because a fatal gtest assertion cannot be used in a
    // function that returns a value. The order is checked as well, since the members are read by
    // index below.
    EXPECT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].name_, "hex");
    EXPECT_EQ(o[1].name_, "complete");
    s.tx = TxFromHex(o[0].value_.get_str());
    s.fComplete = o[1].value_.get_bool();
    return s;
}

std::string Keys(std::initializer_list<int> keys)
{
    // The opening bracket makes the size 1, so a comma is added only from the second key on: {0,
    // 1} gives two quoted secrets with one comma between them, and an empty list gives "[]", which
    // asks for signing without any key.
    std::string str = "[";
    for (int n : keys)
        str += (str.size() > 1 ? "," : "") + Quoted(FixtureSecretText(n));
    return str + "]";
}

// strExtra is placed just before the closing brace, so it has to bring its own leading comma, as
// in ,"redeemScript":"..." for a script hash output.
std::string PrevOut(const uint256& txid, int nOut, const CScript& scriptPubKey, const std::string& strExtra = "")
{
    return "{\"txid\":" + Quoted(txid.GetHex()) + ",\"vout\":" + std::to_string(nOut) + ",\"scriptPubKey\":" +
           Quoted(ScriptHex(scriptPubKey)) + strExtra + "}";
}

class SignRawTest : public RawTxChainTest
{
protected:
    // Spends the coinbases of blocks 10 and 11 to fixture key 1.
    CTransaction TwoInputs() const
    {
        // Both coinbases pay fixture key 0, so that one key can complete the transaction.
        return Unsigned({COutPoint(Coinbase(10).GetHash(), 0), COutPoint(Coinbase(11).GetHash(), 0)},
                        {CTxOut(FIXTURE_BLOCK_VALUE, FixtureP2PKH(1))});
    }
};

// A file-backed wallet as pwalletMain holding fixture key 0 (the payee of the linear coinbases),
// on a node core with the linear fixture chain.
class SignWithWalletTest : public WalletFileTest
{
protected:
    // The base class comes first because it provides pwallet. The chain is processed before the
    // key is added, and pwalletMain is set last, so the command sees a wallet only once it holds
    // the key. The pointer does not own the wallet.
    void SetUp() override
    {
        WalletFileTest::SetUp();
        env = std::make_unique<NodeEnv>();
        NodeEnv::ProcessAll(LinearChain());
        ASSERT_TRUE(pwallet->AddKey(FixtureKey(0)));
        pwalletMain = pwallet.get();
    }
    // Undoes SetUp backwards. pwalletMain is cleared before the base class lets go of the wallet,
    // so it never points at a destroyed one, and the node core goes before the base class is torn
    // down.
    void TearDown() override
    {
        pwalletMain = nullptr;
        mempool.clear();
        env.reset();
        WalletFileTest::TearDown();
    }
    // Spends the coinbases of blocks 10 and 11 to fixture key 1.
    static CTransaction TwoInputs()
    {
        return Unsigned({COutPoint(Coinbase(10).GetHash(), 0), COutPoint(Coinbase(11).GetHash(), 0)},
                        {CTxOut(FIXTURE_BLOCK_VALUE, FixtureP2PKH(1))});
    }
    // A fatal assertion returns from this helper only; the calling test continues with its next
    // step.
    static void ExpectSignedByTheWallet(const Signed& s, const std::string& strWhat)
    {
        ASSERT_FALSE(s.r.fError) << strWhat << ": " << s.r.strMessage;
        EXPECT_TRUE(s.fComplete) << strWhat;
        // Verifies indexes the inputs without a range check, so the count has to be right before
        // it is called.
        ASSERT_EQ(s.tx.vin.size(), 2u) << strWhat;
        EXPECT_TRUE(Verifies(s.tx, 0, FixtureP2PKH(0))) << strWhat;
        EXPECT_TRUE(Verifies(s.tx, 1, FixtureP2PKH(0))) << strWhat;
    }

    // Held by pointer so that it can be created after the base class's SetUp and destroyed before
    // its TearDown.
    std::unique_ptr<NodeEnv> env;
};

const PassphraseString PASSPHRASE("sign passphrase");
const std::string PASSPHRASE_HINT = "\nrequires wallet passphrase to be set with walletpassphrase first";

} // namespace

TEST_F(SignRawTest, VersionsSignedForDifferentInputsMergeToComplete)
{
    const CTransaction tx = TwoInputs();
    CTransaction txA = tx, txB = tx;
    // Each version gets one signature, for a different input. A signature covers the outpoints and
    // outputs but not the other inputs' scripts, so both stay valid once they are put together.
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), Coinbase(10), txA, 0));
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), Coinbase(11), txB, 1));

    // No key at all: only the merge.
    const Signed s = Sign("[" + Quoted(RawHex(txA) + RawHex(txB)) + ", null, []]");
    // The two serialized versions were passed as one hex string, back to back, and the empty key
    // array rules out any new signature.
    ASSERT_FALSE(s.r.fError) << s.r.strMessage;
    EXPECT_TRUE(s.fComplete);
    ASSERT_EQ(s.tx.vin.size(), 2u);
    EXPECT_EQ(s.tx.vin[0].scriptSig, txA.vin[0].scriptSig);
    EXPECT_EQ(s.tx.vin[1].scriptSig, txB.vin[1].scriptSig);

    // Either version alone is incomplete.
    const Signed sA = Sign("[" + Quoted(RawHex(txA)) + ", null, []]");
    EXPECT_FALSE(sA.fComplete);
    // Comparing the whole serialization shows that the existing signature was neither dropped nor
    // changed.
    EXPECT_EQ(RawHex(sA.tx), RawHex(txA));
}

TEST_F(SignRawTest, GivenKeysSignChainAndPoolOutputs)
{
    const CTransaction tx = TwoInputs();
    const Signed sRight = Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({0}) + "]");
    ASSERT_FALSE(sRight.r.fError) << sRight.r.strMessage;
    EXPECT_TRUE(sRight.fComplete);
    EXPECT_TRUE(Verifies(sRight.tx, 0, FixtureP2PKH(0)));
    EXPECT_TRUE(Verifies(sRight.tx, 1, FixtureP2PKH(0)));

    // Neither key matches the hash in the outputs. That is not an error: the transaction comes
    // back byte for byte with the flag at false.
    const Signed sWrong = Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({1, 2})  + "]");
    EXPECT_FALSE(sWrong.fComplete);
    EXPECT_EQ(RawHex(sWrong.tx), RawHex(tx));

    // An output of a pool transaction is found through the pool.
    const CTransaction txPool = SpendFixtureOutput(Coinbase(12), 0, 500000, 3);
    // The parent must be accepted into the pool first, since the child's previous output can be
    // found nowhere else.
    ASSERT_FALSE(CallTable("sendrawtransaction", "[" + Quoted(RawHex(txPool)) + "]").fError);
    const CTransaction txChild = Unsigned({COutPoint(txPool.GetHash(), 0)}, {CTxOut(400000, FixtureP2PKH(4))});
    const Signed sChild = Sign("[" + Quoted(RawHex(txChild)) + ", null, " + Keys({3}) + "]");
    EXPECT_TRUE(sChild.fComplete);
    EXPECT_TRUE(Verifies(sChild.tx, 0, FixtureP2PKH(3)));
}

TEST_F(SignRawTest, UnknownPreviousOutputsLeaveTheTransactionUnchanged)
{
    CTransaction tx = Unsigned({COutPoint(uint256(12345), 0)}, {CTxOut(1000, FixtureP2PKH(1))});
    tx.vin[0].scriptSig << OP_1; // kept as the first version has it
    const Signed s = Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({0, 1}) + "]");
    // A previous output that cannot be found does not fail the call; its input simply counts as
    // unsigned.
    ASSERT_FALSE(s.r.fError) << s.r.strMessage;
    EXPECT_FALSE(s.fComplete);
    EXPECT_EQ(RawHex(s.tx), RawHex(tx));
    // The wallet's path (no keys given) changes nothing either.
    const Signed sNoKeys = Sign("[" + Quoted(RawHex(tx)) + "]");
    EXPECT_FALSE(sNoKeys.fComplete);
    EXPECT_EQ(RawHex(sNoKeys.tx), RawHex(tx));
}

TEST_F(SignRawTest, ScriptHashMultisigCompletesOverTwoCalls)
{
    // An output the node does not know, described in the call.
    const uint256 txidFrom(0xfeed);
    // This output is on no chain and in no pool, so its script and redeem script have to come with
    // each call.
    const CTransaction tx = Unsigned({COutPoint(txidFrom, 1)}, {CTxOut(5000, FixtureP2PKH(1))});
    const std::string strPrev =
        "[" + PrevOut(txidFrom, 1, FixtureP2SH(), ",\"redeemScript\":" + Quoted(ScriptHex(FixtureMultisigRedeem()))) + "]";

    const Signed s1 = Sign("[" + Quoted(RawHex(tx)) + ", " + strPrev + ", " + Keys({2}) + "]");
    ASSERT_FALSE(s1.r.fError) << s1.r.strMessage;
    // The redeem script asks for two signatures and the call had one key, so the reply holds a
    // partly signed input that does not verify yet.
    EXPECT_FALSE(s1.fComplete);
    EXPECT_FALSE(Verifies(s1.tx, 0, FixtureP2SH()));

    // Continues from the first reply, whose input script carries the signature of key 2. The
    // redeem script is given again, and key 4 adds the second signature.
    const Signed s2 = Sign("[" + Quoted(RawHex(s1.tx)) + ", " + strPrev + ", " + Keys({4}) + "]");
    ASSERT_FALSE(s2.r.fError) << s2.r.strMessage;
    EXPECT_TRUE(s2.fComplete);
    EXPECT_TRUE(Verifies(s2.tx, 0, FixtureP2SH()));

    // With keys the redeem script is required; the wallet's path does not read it.
    const std::string strPrevBare = "[" + PrevOut(txidFrom, 1, FixtureP2SH()) + "]";
    ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", " + strPrevBare + ", " + Keys({2}) + "]").r, ERR_TYPE, "Missing redeemScript",
                "no redeemScript");
    const Signed sWallet = Sign("[" + Quoted(RawHex(tx)) + ", " + strPrevBare + "]");
    // A missing redeem script is no error here, because no keys were given; the input merely stays
    // incomplete.
    ASSERT_FALSE(sWallet.r.fError) << sWallet.r.strMessage;
    EXPECT_FALSE(sWallet.fComplete);
    ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(txidFrom, 1, FixtureP2SH(), ",\"redeemScript\":\"x\"") + "], " +
                     Keys({2}) + "]").r,
                ERR_INVALID_PARAMETER, "redeemScript must be hexadecimal string (not 'x')", "bad redeemScript");
}

TEST_F(SignRawTest, SignatureHashTypesByName)
{
    // One input, two outputs: every type can sign input 0.
    const CTransaction tx = Unsigned({COutPoint(Coinbase(15).GetHash(), 0)},
                                     {CTxOut(1000, FixtureP2PKH(1)), CTxOut(2000, FixtureP2PKH(2))});
    // ALL, NONE and SINGLE are 1, 2 and 3, and ANYONECANPAY adds the bit 0x80, so
    // SINGLE|ANYONECANPAY is 0x03 | 0x80 = 0x83. A null parameter means ALL.
    const std::pair<const char*, int> cases[] = {
        {"null", 0x01},
        {"\"ALL\"", 0x01},
        {"\"NONE\"", 0x02},
        {"\"SINGLE\"", 0x03},
        {"\"ALL|ANYONECANPAY\"", 0x81},
        {"\"NONE|ANYONECANPAY\"", 0x82},
        {"\"SINGLE|ANYONECANPAY\"", 0x83},
    };
    for (const std::pair<const char*, int>& c : cases) {
        const Signed s = Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({0}) + ", " + c.first + "]");
        ASSERT_FALSE(s.r.fError) << c.first << ": " << s.r.strMessage;
        EXPECT_TRUE(s.fComplete) << c.first;
        // Completeness alone would not show which type was used, so the byte is read from the
        // signature itself.
        EXPECT_EQ(FirstSigHashByte(s.tx.vin[0].scriptSig), c.second) << c.first;
    }
    // Names must match exactly: lower case is refused, and so is a combination that is not in the
    // list above.
    for (const char* bad : {"\"all\"", "\"ALL|NONE\"", "\"\""})
        ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({0}) + ", " + bad + "]").r, ERR_INVALID_PARAMETER,
                    "Invalid sighash param", bad);
}

TEST_F(SignRawTest, SingleLeavesInputsPastTheLastOutputToMerging)
{
    CTransaction tx = TwoInputs();
    // SINGLE ties input n to output n. With two inputs and one output, input 0 can be signed but
    // input 1 has no output 1, so it is left empty and the transaction incomplete, without an
    // error.
    const Signed s = Sign("[" + Quoted(RawHex(tx)) + ", null, " + Keys({0}) + ", \"SINGLE\"]");
    ASSERT_FALSE(s.r.fError) << s.r.strMessage;
    EXPECT_FALSE(s.fComplete);
    EXPECT_EQ(FirstSigHashByte(s.tx.vin[0].scriptSig), 0x03);
    EXPECT_TRUE(s.tx.vin[1].scriptSig.empty());

    // A signature for input 1 from another version still merges in.
    CTransaction txOther = tx;
    // Signed with the default type, which does not need an output of the same index.
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), Coinbase(11), txOther, 1));
    const Signed sMerged = Sign("[" + Quoted(RawHex(tx) + RawHex(txOther)) + ", null, " + Keys({0}) + ", \"SINGLE\"]");
    EXPECT_TRUE(sMerged.fComplete);
    // The SINGLE signature for input 0 comes from this call and the one for input 1 unchanged from
    // the other version, which together complete the transaction.
    EXPECT_EQ(sMerged.tx.vin[1].scriptSig, txOther.vin[1].scriptSig);
}

TEST_F(SignRawTest, ALaterVersionWithFewerInputsCountsAsEmptyForTheRest)
{
    // The second version holds input 0 alone, signed ALL|ANYONECANPAY, which stays valid with
    // input 1 added; the rest of the first version's inputs get nothing from it.
    const CTransaction tx = TwoInputs();
    // Takes over the outputs of the longer version as they are, because the ALL part of the
    // signature covers them; with other outputs it would not verify after merging.
    CTransaction txShort = Unsigned({tx.vin[0].prevout}, tx.vout);
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), Coinbase(10), txShort, 0, SIGHASH_ALL | SIGHASH_ANYONECANPAY));

    const Signed sMerge = Sign("[" + Quoted(RawHex(tx) + RawHex(txShort)) + ", null, []]");
    ASSERT_FALSE(sMerge.r.fError) << sMerge.r.strMessage;
    EXPECT_FALSE(sMerge.fComplete);
    EXPECT_EQ(sMerge.tx.vin[0].scriptSig, txShort.vin[0].scriptSig);
    EXPECT_TRUE(Verifies(sMerge.tx, 0, FixtureP2PKH(0)));
    // The short version has no input 1 to offer, and without keys nothing else can fill it.
    EXPECT_TRUE(sMerge.tx.vin[1].scriptSig.empty());

    // Key 0 signs input 1 as well (input 0's new signature and the merged one both verify).
    const Signed sFull = Sign("[" + Quoted(RawHex(tx) + RawHex(txShort)) + ", null, " + Keys({0}) + "]");
    EXPECT_TRUE(sFull.fComplete);
}

TEST_F(SignRawTest, GivenPreviousOutputs)
{
    const CTransaction& txSplit = LinearBlock(57).vtx[1]; // outputs 0 and 1 spent in block 59, 2 unspent
    const uint256 hashSplit = txSplit.GetHash();
    const CScript scriptStored = txSplit.vout[2].scriptPubKey;
    // Spends output 0, which the chain already shows as spent, so the script in the call is the
    // only one to sign for.
    const CTransaction tx = Unsigned({COutPoint(hashSplit, 0)}, {CTxOut(1000, FixtureP2PKH(1))});

    // A script for a spent index replaces it silently and is what gets signed.
    const Signed sSpent = Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(hashSplit, 0, FixtureP2PKH(5)) + "], " + Keys({5}) + "]");
    ASSERT_FALSE(sSpent.r.fError) << sSpent.r.strMessage;
    // Key 5 does not fit a stored script here but the one from the call, which shows that the
    // given script was used.
    EXPECT_TRUE(sSpent.fComplete);
    EXPECT_TRUE(Verifies(sSpent.tx, 0, FixtureP2PKH(5)));

    // The stored unspent output must match.
    ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(hashSplit, 2, FixtureP2PKH(5)) + "], " + Keys({5}) + "]").r, ERR_DECODE,
                "Previous output scriptPubKey mismatch:\n" + scriptStored.ToString() + "\nvs:\n" + FixtureP2PKH(5).ToString(),
                "mismatch");
    // Repeating the stored script is accepted; only a different one is an error.
    EXPECT_FALSE(Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(hashSplit, 2, scriptStored) + "], []]").r.fError);

    // Past the stored outputs the coins are extended; the largest index a transaction can have
    // is still accepted, one more is refused before anything is sized by it.
    const CTransaction txFar = Unsigned({COutPoint(hashSplit, 111110)}, {CTxOut(1000, FixtureP2PKH(1))});
    const Signed sFar = Sign("[" + Quoted(RawHex(txFar)) + ", [" + PrevOut(hashSplit, 111110, FixtureP2PKH(6)) + "], " + Keys({6}) + "]");
    // Index 111110 is far past the three outputs of the transaction and needs a list of 111111
    // entries, which the command still builds and signs from.
    ASSERT_FALSE(sFar.r.fError) << sFar.r.strMessage;
    EXPECT_TRUE(sFar.fComplete);
    ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(hashSplit, 111111, FixtureP2PKH(6)) + "], []]").r, ERR_INVALID_PARAMETER,
                "Invalid parameter, vout too large", "vout 111111");
    ExpectRPCError(Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(hashSplit, 2147483647, FixtureP2PKH(6)) + "], []]").r,
                ERR_INVALID_PARAMETER, "Invalid parameter, vout too large", "vout 2^31-1");
}

TEST_F(SignRawTest, RefusalsAndTheirOrder)
{
    const std::string strHex = RawHex(TwoInputs());
    const std::string strTxid = Coinbase(10).GetHash().GetHex();
    const std::string strScript = ScriptHex(FixtureP2PKH(0));
    struct Case {
        std::string params;
        int nCode;
        std::string message;
    };
    // Where a row has more than one fault, the message shows which check comes first. A text vout
    // beside a numeric scriptPubKey reports the script, and a vout of -1 beside the script "zz"
    // reports the vout, so hex digits are checked after the sign. Cutting two hex digits removes
    // one whole byte, which leaves valid hex but a truncated transaction.
    const Case cases[] = {
        {"[1]", ERR_TYPE, "Expected type str, got int"},
        {"[" + Quoted(strHex) + ", \"x\"]", ERR_TYPE, "Expected type array, got str"},
        {"[" + Quoted(strHex) + ", null, {}]", ERR_TYPE, "Expected type array, got obj"},
        {"[" + Quoted(strHex) + ", null, null, 1]", ERR_TYPE, "Expected type str, got int"},
        {"[\"0x00\"]", ERR_INVALID_PARAMETER, "argument 1 must be hexadecimal string (not '0x00')"},
        {"[" + Quoted(strHex.substr(0, strHex.size() - 2)) + "]", ERR_DECODE, "TX decode failed"},
        {"[" + Quoted(strHex + "0100") + "]", ERR_DECODE, "TX decode failed"}, // a cut second version
        {"[" + Quoted(strHex) + ", null, [\"notakey\"]]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(strHex) + ", null, [" + Quoted(CheckpointMasterKeyText(false)) + "]]", ERR_INVALID_ADDRESS_OR_KEY,
         "Invalid private key"}, // the other network's secret
        {"[" + Quoted(strHex) + ", null, [1]]", ERR_MISC, "value is type int, expected str"},
        {"[" + Quoted(strHex) + ", [1]]", ERR_DECODE, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        // Members in the order scriptPubKey, txid, vout.
        {"[" + Quoted(strHex) + ", [{}]]", ERR_TYPE, "Missing scriptPubKey"},
        {"[" + Quoted(strHex) + ", [{\"vout\":\"0\",\"scriptPubKey\":1}]]", ERR_TYPE, "Expected type str for scriptPubKey, got int"},
        {"[" + Quoted(strHex) + ", [{\"vout\":\"0\",\"scriptPubKey\":\"00\"}]]", ERR_TYPE, "Missing txid"},
        {"[" + Quoted(strHex) + ", [{\"txid\":" + Quoted(strTxid) + ",\"vout\":\"0\",\"scriptPubKey\":\"00\"}]]", ERR_TYPE,
         "Expected type int for vout, got str"},
        {"[" + Quoted(strHex) + ", [{\"txid\":\"0x1\",\"vout\":0,\"scriptPubKey\":\"00\"}]]", ERR_INVALID_PARAMETER,
         "txid must be hexadecimal string (not '0x1')"},
        {"[" + Quoted(strHex) + ", [{\"txid\":" + Quoted(strTxid) + ",\"vout\":-1,\"scriptPubKey\":\"zz\"}]]", ERR_DECODE,
         "vout must be positive"},
        {"[" + Quoted(strHex) + ", [{\"txid\":" + Quoted(strTxid) + ",\"vout\":0,\"scriptPubKey\":\"zz\"}]]", ERR_INVALID_PARAMETER,
         "scriptPubKey must be hexadecimal string (not 'zz')"},
        // Keys are read before previous outputs.
        {"[" + Quoted(strHex) + ", [{}], [\"notakey\"]]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(strHex) + ", [{\"txid\":" + Quoted(strTxid) + ",\"vout\":0,\"scriptPubKey\":" + Quoted(strScript) + "}], [], \"x\"]",
         ERR_INVALID_PARAMETER, "Invalid sighash param"},
    };
    for (const Case& c : cases)
        ExpectRPCError(Sign(c.params).r, c.nCode, c.message, c.params);
}

TEST_F(SignRawTest, GivenKeyStringsAreWipedAfterTheCall)
{
    const std::string strHex = RawHex(TwoInputs());
    for (bool fFailing : {false, true}) { // wiped however the call ends
        // Kept in a local array and passed as such, not as text, so that the test can look at the
        // same strings after the call.
        Array params = ParamsOf("[" + Quoted(strHex) + ", null, " + Keys({0, 1}) + "]");
        // A previous output without members makes the call fail. Keys are read before previous
        // outputs, so by then the command has already taken them in, and the failure must not keep
        // them from being cleared.
        if (fFailing)
            params[1] = ParamsOf("[{}]");
        const RPCOutcome r = CallTable("signrawtransaction", params);
        EXPECT_EQ(r.fError, fFailing) << r.strMessage;
        const Array& keys = params[2].get_array();
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].get_str(), "");
        EXPECT_EQ(keys[1].get_str(), "");
        // Only the key strings are cleared; the transaction's hex must survive in the caller's
        // array.
        EXPECT_EQ(params[0].get_str(), strHex); // the rest is the caller's
    }
}

TEST_F(SignWithWalletTest, WalletKeysSignWhenNoKeysAreGiven)
{
    const std::string strHex = Quoted(RawHex(TwoInputs()));
    ExpectSignedByTheWallet(Sign("[" + strHex + "]"), "no keys");
    // A null key parameter counts as none given, unlike an empty array, which turns the wallet
    // off.
    ExpectSignedByTheWallet(Sign("[" + strHex + ", null, null]"), "null keys");

    // Given keys are the only ones: the wallet's key 0 is not used beside them.
    const Signed sGiven = Sign("[" + strHex + ", null, " + Keys({1}) + "]");
    // A given key that matches nothing is no error, even though the wallet could have signed.
    ASSERT_FALSE(sGiven.r.fError) << sGiven.r.strMessage;
    EXPECT_FALSE(sGiven.fComplete);
    EXPECT_EQ(RawHex(sGiven.tx), RawHex(TwoInputs()));

    // Encrypted and unlocked, the wallet still signs.
    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    // Encrypting leaves the wallet locked, so it has to be unlocked before it can sign.
    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    ExpectSignedByTheWallet(Sign("[" + strHex + "]"), "unlocked");
}

TEST_F(SignWithWalletTest, TheWalletsRedeemScriptsServeScriptHashOutputs)
{
    // Two of the keys named in the redeem script, which are enough to satisfy it.
    ASSERT_TRUE(pwallet->AddKey(FixtureKey(2)));
    ASSERT_TRUE(pwallet->AddKey(FixtureKey(3)));
    ASSERT_TRUE(pwallet->AddCScript(FixtureMultisigRedeem()));
    const uint256 txidFrom(0xbeef);
    const CTransaction tx = Unsigned({COutPoint(txidFrom, 0)}, {CTxOut(5000, FixtureP2PKH(1))});

    // The call describes the output with its script hash only. The redeem script has to come from
    // the wallet, where it was added above, just like the keys.
    const Signed s = Sign("[" + Quoted(RawHex(tx)) + ", [" + PrevOut(txidFrom, 0, FixtureP2SH()) + "]]");
    ASSERT_FALSE(s.r.fError) << s.r.strMessage;
    EXPECT_TRUE(s.fComplete);
    EXPECT_TRUE(Verifies(s.tx, 0, FixtureP2SH()));
}

TEST_F(SignWithWalletTest, ALockedWalletRefusesOnlyTheWalletsPath)
{
    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(pwallet->IsLocked());
    const CTransaction tx = TwoInputs();
    const std::string strHex = Quoted(RawHex(tx));
    const std::string strUnlock = "Error: Please enter the wallet passphrase with walletpassphrase first.";
    struct Case {
        std::string params;
        int nCode;
        std::string message;
    };
    // The broken hex is reported even though the wallet is locked, while a bad previous output or
    // hash type is hidden behind the unlock error. Moving the gate would change what these rows
    // report.
    const Case cases[] = {
        {"[" + strHex + "]", ERR_UNLOCK_NEEDED, strUnlock},
        {"[" + strHex + ", null, null, \"ALL\"]", ERR_UNLOCK_NEEDED, strUnlock},
        // The gate comes after the hex and before the previous outputs and the hash type.
        {"[\"0x00\"]", ERR_INVALID_PARAMETER, "argument 1 must be hexadecimal string (not '0x00')"},
        {"[" + strHex + ", [{}]]", ERR_UNLOCK_NEEDED, strUnlock},
        {"[" + strHex + ", null, null, \"x\"]", ERR_UNLOCK_NEEDED, strUnlock},
    };
    for (const Case& c : cases)
        ExpectRPCError(Sign(c.params).r, c.nCode, c.message, c.params);

    // An empty key array uses no key and needs no unlock.
    const Signed sNone = Sign("[" + strHex + ", null, []]");
    // With an empty array the command never turns to the wallet, so the locked state does not
    // matter and the transaction comes back as it was.
    ASSERT_FALSE(sNone.r.fError) << sNone.r.strMessage;
    EXPECT_FALSE(sNone.fComplete);
    EXPECT_EQ(RawHex(sNone.tx), RawHex(tx));
    // Given keys sign while the wallet stays locked.
    ExpectSignedByTheWallet(Sign("[" + strHex + ", null, " + Keys({0}) + "]"), "given key 0");
    // Signing with given keys must not unlock the wallet as a side effect.
    EXPECT_TRUE(pwallet->IsLocked());
}

TEST_F(SignWithWalletTest, UsageTextEndsWithThePassphraseHintOnceEncrypted)
{
    const std::string strFirstLine = "signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,"
                                     "\"redeemScript\":hex},...] [<privatekey1>,...] [sighashtype=\"ALL\"]\n";
    const std::string strLastLine = "\n  complete : 1 if transaction has a complete set of signature (0 if not)";
    // The unencrypted state has to come first, as the same wallet is encrypted in the second round
    // and stays so.
    for (bool fEncrypted : {false, true}) {
        if (fEncrypted) {
            ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
        }
        const std::string strEnding = strLastLine + (fEncrypted ? PASSPHRASE_HINT : "");
        // No parameters at all is too few, and the command answers with its usage text as the
        // error message.
        const RPCOutcome rCount = CallTable("signrawtransaction", "[]");
        ASSERT_TRUE(rCount.fError);
        EXPECT_EQ(rCount.nCode, ERR_MISC);
        EXPECT_EQ(rCount.strMessage.substr(0, strFirstLine.size()), strFirstLine);
        // Keeps the unsigned subtraction below from wrapping around when the message is shorter
        // than the expected ending.
        ASSERT_GE(rCount.strMessage.size(), strEnding.size());
        EXPECT_EQ(rCount.strMessage.substr(rCount.strMessage.size() - strEnding.size()), strEnding) << fEncrypted;
        const Value help = RPCResult("help", Array{"signrawtransaction"});
        // The help command must give the very text of the error, hint included, so the two cannot
        // drift apart.
        EXPECT_EQ(help.get_str(), rCount.strMessage);
    }
}
