// getblocktemplate and submitblock through the command table on the linear fixture chain: usage
// texts, the request's mode, the reply's keys and values, the dependencies of a pool chain
// signed at run time, the 5-second template cache under mock time, the refusals, and blocks of
// the fork fixture chain submitted whole.
#include "crypto/bignum.h"
#include "node/main.h"
#include "node/miner.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpcutil.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/rpc/mining_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace json;

namespace {

// Compared as a whole with the reply, so a change of one character in the command's help needs the
// same change here. The adjacent literals join into one string, and each line but the last
// therefore carries its own newline.
const char* const GETBLOCKTEMPLATE_HELP =
    "getblocktemplate [params]\n"
    "Returns data needed to construct a block to work on:\n"
    "  \"version\" : block version\n"
    "  \"previousblockhash\" : hash of current highest block\n"
    "  \"transactions\" : contents of non-coinbase transactions that should be included in the next block\n"
    "  \"coinbaseaux\" : data that should be included in coinbase\n"
    "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation award and transaction fees\n"
    "  \"target\" : hash target\n"
    "  \"mintime\" : minimum timestamp appropriate for next block\n"
    "  \"curtime\" : current timestamp\n"
    "  \"mutable\" : list of ways the block template may be changed\n"
    "  \"noncerange\" : range of valid nonces\n"
    "  \"sigoplimit\" : limit of sigops in blocks\n"
    "  \"sizelimit\" : limit of block size\n"
    "  \"bits\" : compressed target of next block\n"
    "  \"height\" : height of the next block\n"
    "See the published block-template protocol specification.";

const char* const SUBMITBLOCK_HELP = "submitblock <hex data> [optional-params-obj]\n"
                                     "[optional-params-obj] parameter is currently ignored.\n"
                                     "Attempts to submit new block to network.\n"
                                     "See the published block-template protocol specification.";

// The checks are non-fatal: after a mismatch the calling loop goes on to its next row, and strWhat
// tells which call failed. The flag is checked besides the code and the message, so a result
// cannot pass as an error.
void ExpectError(const RPCOutcome& r, int nCode, const std::string& strMessage, const std::string& strWhat)
{
    EXPECT_TRUE(r.fError) << strWhat;
    EXPECT_EQ(r.nCode, nCode) << strWhat;
    EXPECT_EQ(r.strMessage, strMessage) << strWhat;
}

// Gives the block in network serialisation as hex, the form in which submitblock takes it.
std::string BlockHex(const CBlock& block)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

std::string TxHex(const CTransaction& tx)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

// The lock covers only the reading of the global; the index entry is used after its release. The
// result is null when there is no chain, so callers need the fixture's chain in place before they
// dereference it.
const CBlockIndex* Tip()
{
    LOCK(cs_main);
    return pindexBest;
}

// The "hash" members of a template's transactions, in order.
std::vector<std::string> HashesOf(const Object& templ)
{
    // The coinbase is not among the listed transactions, so a template without pool transactions
    // gives an empty vector. The tests use that as the sign of an empty pool or of a template
    // built before the pool changed.
    std::vector<std::string> v;
    for (const Value& entry : find_value(templ, "transactions").get_array())
        v.push_back(find_value(entry.get_obj(), "hash").get_str());
    return v;
}

class BlockTemplateTest : public MiningRPCTest
{
protected:
    // Returns a copy, so a test can hold one reply, ask for another and compare the two.
    Object Template(const Array& params = Array()) { return RPCResult("getblocktemplate", params).get_obj(); }
};

TEST_F(BlockTemplateTest, UsageTextsAndWrongCounts)
{
    EXPECT_EQ(RPCResult("help", Array{"getblocktemplate"}).get_str(), GETBLOCKTEMPLATE_HELP);
    EXPECT_EQ(RPCResult("help", Array{"submitblock"}).get_str(), SUBMITBLOCK_HELP);
    // A wrong number of parameters is answered with the full help text as an ERR_MISC error;
    // submitblock is tried below and above its range of one to two.
    ExpectError(CallInProcess("getblocktemplate", Array{Object(), Object()}), ERR_MISC, GETBLOCKTEMPLATE_HELP, "two");
    ExpectError(CallInProcess("submitblock"), ERR_MISC, SUBMITBLOCK_HELP, "none");
    ExpectError(CallInProcess("submitblock", Array{"00", Object(), 1}), ERR_MISC, SUBMITBLOCK_HELP, "three");
    ExpectError(CallInProcess("submitblock", Array{5}), ERR_MISC, "value is type int, expected str", "a number");
}

TEST_F(BlockTemplateTest, OnlyTheTemplateModeIsServed)
{
    const Object proposal{Pair("mode", "proposal")};
    const Object numeric{Pair("mode", 1)};
    struct Case {
        Array params;
        int nCode; // 0: a template
        const char* message;
    };
    // A missing or null mode counts as "template", and other request members do not matter. With
    // the mode given twice, "template" followed by "proposal" is served. A request that is not an
    // object fails the type check with ERR_MISC, before any mode is looked at.
    const Case cases[] = {
        {Array(), 0, ""},
        {Array{Object()}, 0, ""},
        {Array{Object{Pair("mode", Value())}}, 0, ""},
        {Array{Object{Pair("mode", "template"), Pair("capabilities", Array{"longpoll"})}}, 0, ""},
        {Array{Object{Pair("mode", "template"), Pair("mode", "proposal")}}, 0, ""}, // the first member counts
        {Array{proposal}, ERR_INVALID_PARAMETER, "Invalid mode"},
        {Array{numeric}, ERR_INVALID_PARAMETER, "Invalid mode"},
        {Array{Object{Pair("mode", "")}}, ERR_INVALID_PARAMETER, "Invalid mode"},
        {Array{"template"}, ERR_MISC, "value is type str, expected obj"},
        {Array{Array()}, ERR_MISC, "value is type array, expected obj"},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("getblocktemplate", c.params);
        const std::string strWhat = write(Value(c.params));
        if (c.nCode == 0)
            EXPECT_EQ(r.result.type(), obj_type) << strWhat << ": " << r.strMessage;
        else
            ExpectError(r, c.nCode, c.message, strWhat);
    }
    // The mode is judged before the node's readiness.
    peer.reset();
    // With the peer gone, a valid request would get ERR_NOT_CONNECTED. That "Invalid mode" comes
    // back instead shows which check runs first.
    ExpectError(CallInProcess("getblocktemplate", Array{proposal}), ERR_INVALID_PARAMETER, "Invalid mode", "no peer");
    ExpectError(CallInProcess("getblocktemplate", Array{numeric}), ERR_INVALID_PARAMETER, "Invalid mode", "no peer");
}

TEST_F(BlockTemplateTest, CoinbaseOnlyTemplateKeysAndValues)
{
    const Object templ = Template();
    EXPECT_EQ(KeysOf(templ), "version,previousblockhash,transactions,coinbaseaux,coinbasevalue,target,mintime,mutable,"
                             "noncerange,sigoplimit,sizelimit,curtime,bits,height");
    const CBlockIndex* ptip = Tip();
    EXPECT_EQ(find_value(templ, "version").get_int(), CBlockHeader().nVersion);
    EXPECT_EQ(find_value(templ, "previousblockhash").get_str(), ptip->GetBlockHash().GetHex());
    EXPECT_TRUE(find_value(templ, "transactions").get_array().empty());
    EXPECT_EQ(write(find_value(templ, "coinbaseaux")), "{\"flags\":\"062f503253482f\"}"); // a push of "/P2SH/"
    // The next block has height 61, and with an empty pool its coinbase may claim the block reward
    // alone, so the fee part is 0.
    EXPECT_EQ(find_value(templ, "coinbasevalue").get_int64(), _GetBlockValue(61, 0));
    // The reply's own bits are parsed and used to check two members. Formatting them again must
    // give the same text, which proves the fixed form, and expanding them must give the full
    // target, which proves that both describe one value.
    const unsigned int nBits = std::stoul(find_value(templ, "bits").get_str(), nullptr, 16);
    EXPECT_EQ(find_value(templ, "bits").get_str(), HexBits(nBits));
    EXPECT_EQ(find_value(templ, "target").get_str(), CBigNum().SetCompact(nBits).getuint256().GetHex());
    // A block's time must be greater than the median time of the blocks before it, so the smallest
    // permitted time is the median plus one.
    EXPECT_EQ(find_value(templ, "mintime").get_int64(), ptip->GetMedianTimePast() + 1);
    EXPECT_EQ(write(find_value(templ, "mutable")), "[\"time\",\"transactions\",\"prevblock\"]");
    // The lowest and the highest 32-bit nonce, eight hex digits each, written together without a
    // separator.
    EXPECT_EQ(find_value(templ, "noncerange").get_str(), "00000000ffffffff");
    EXPECT_EQ(find_value(templ, "sigoplimit").get_int(), 20000);
    EXPECT_EQ(find_value(templ, "sizelimit").get_int(), 1000000);
    // Exact equality is possible because the clock is mocked; with the real one the value could
    // move between the call and the check.
    EXPECT_EQ(find_value(templ, "curtime").get_int64(), StartTime());
    EXPECT_EQ(find_value(templ, "height").get_int(), 61);

    // A later call keeps the template and updates its time.
    SetMockTime(StartTime() + 3);
    const Object again = Template();
    EXPECT_EQ(find_value(again, "curtime").get_int64(), StartTime() + 3);
    // Checked again on the second reply because the list must come out the same each time; one
    // kept between calls and appended to would now hold six entries.
    EXPECT_EQ(write(find_value(again, "mutable")), "[\"time\",\"transactions\",\"prevblock\"]");
}

// A pool chain: a parent with three outputs, a child of one of them, a child of the other two,
// and an unrelated spend of the chain.
TEST_F(BlockTemplateTest, DependsNamesTheTemplatePositionsOfSpentParents)
{
    const int64_t nFee = 1000;
    const CTransaction& coinbase = SpendableCoinbase();
    // Integer division can leave up to 2 units over. If the amount after the fee were 100, each
    // output would get 33 and the remaining 1 would go to the miner, which is why the parent's fee
    // is worked out separately below.
    const int64_t nThird = (coinbase.vout[0].nValue - nFee) / 3;
    const CTransaction parent = SpendFixtureOutput(
        coinbase, 0, std::vector<CTxOut>(3, CTxOut(nThird, FixtureP2PKH(1))));
    const CTransaction childOfOne = SpendFixtureOutput(parent, 0, nThird - nFee, 2);
    // Built by hand because it has two inputs. Both inputs and the output are set before signing,
    // since a signature covers them; each input then needs a signature of its own, made against
    // the parent output it spends.
    CTransaction childOfTwo;
    childOfTwo.vin = {CTxIn(COutPoint(parent.GetHash(), 1)), CTxIn(COutPoint(parent.GetHash(), 2))};
    childOfTwo.vout = {CTxOut(2 * nThird - nFee, FixtureP2PKH(3))};
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), parent, childOfTwo, 0));
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), parent, childOfTwo, 1));
    const CTransaction& other = SpendableCoinbase(1);
    // The fourth transaction must spend a different coin; with the same coinbase it would conflict
    // with the parent and the pool would refuse it.
    ASSERT_NE(other.GetHash(), coinbase.GetHash());
    const CTransaction unrelated = SpendFixtureOutput(other, 0, other.vout[0].nValue - nFee, 4);
    // The parent goes in first because the children spend outputs that exist nowhere but in the
    // pool.
    for (const CTransaction* ptx : std::vector<const CTransaction*>{&parent, &childOfOne, &childOfTwo, &unrelated})
        ASSERT_TRUE(AcceptToPool(*ptx)) << ptx->GetHash().ToString();

    const Object templ = Template();
    const std::vector<std::string> vHashes = HashesOf(templ);
    ASSERT_EQ(vHashes.size(), 4u);
    std::map<std::string, int> mapPosition; // 1-based, as "depends" counts
    for (size_t i = 0; i < vHashes.size(); i++)
        mapPosition[vHashes[i]] = (int)i + 1;
    const int nParent = mapPosition[parent.GetHash().GetHex()];
    // operator[] yields 0 for a hash that is not in the template, and positions start at 1, so
    // this catches a missing parent before its number is used in the expected texts.
    ASSERT_GT(nParent, 0);

    const int64_t nParentFee = coinbase.vout[0].nValue - 3 * nThird; // the fee and the rounding
    struct Case {
        const CTransaction* ptx;
        std::string depends;
        int64_t nFee;
    };
    // "depends" holds one number per input that spends a transaction of the template, without
    // removing repeats: childOfTwo names its parent twice, for example [1,1]. Inputs from
    // confirmed coins add nothing, so the parent and the unrelated spend have empty lists.
    const Case cases[] = {
        {&parent, "[]", nParentFee},
        {&childOfOne, strprintf("[%d]", nParent), nFee},
        {&childOfTwo, strprintf("[%d,%d]", nParent, nParent), nFee},
        {&unrelated, "[]", nFee},
    };
    const Array& transactions = find_value(templ, "transactions").get_array();
    for (const Case& c : cases) {
        const std::string strHash = c.ptx->GetHash().GetHex();
        // Entries are found by hash, so the test does not fix the order in which the template
        // arranges its transactions. The position counts from 1, the array from 0.
        const Object& entry = transactions.at(mapPosition.at(strHash) - 1).get_obj();
        EXPECT_EQ(KeysOf(entry), "data,hash,depends,fee,sigops");
        EXPECT_EQ(find_value(entry, "data").get_str(), TxHex(*c.ptx));
        EXPECT_EQ(write(find_value(entry, "depends")), c.depends) << strHash;
        EXPECT_EQ(find_value(entry, "fee").get_int64(), c.nFee) << strHash;
        EXPECT_EQ(find_value(entry, "sigops").get_int64(), (int64_t)c.ptx->GetLegacySigOpCount()) << strHash;
    }
    // The coinbase may claim the reward plus all fees: the parent's, which includes the rounding
    // rest, and nFee for each of the other three transactions.
    EXPECT_EQ(find_value(templ, "coinbasevalue").get_int64(), _GetBlockValue(61, nParentFee + 3 * nFee));
}

TEST_F(BlockTemplateTest, TemplateRebuiltForANewTipOrAPoolChangeAfterFiveSeconds)
{
    // This first call builds the empty template at the start time, and the 5 seconds count from
    // here. The transaction enters the pool only afterwards, so its appearance in a reply shows
    // that the template was rebuilt.
    EXPECT_TRUE(HashesOf(Template()).empty());
    const CTransaction tx = SpendFixtureOutput(SpendableCoinbase(), 0, 100000);
    ASSERT_TRUE(AcceptToPool(tx));
    SetMockTime(StartTime() + 5);
    EXPECT_TRUE(HashesOf(Template()).empty()); // not more than 5 s: the same transactions
    SetMockTime(StartTime() + 6);
    EXPECT_EQ(HashesOf(Template()), std::vector<std::string>{tx.GetHash().GetHex()});

    // A new tip gives a new template at once.
    NodeEnv::ProcessAll(ForkChain());
    // The mock clock still stands at 6 seconds, the moment of the last rebuild, so only the new
    // tip can have caused this one. The fork chain ends at height 61, hence 62 for the next block.
    const Object templ = Template();
    EXPECT_EQ(find_value(templ, "previousblockhash").get_str(), ForkChain().back().GetHash().GetHex());
    EXPECT_EQ(find_value(templ, "height").get_int(), 62);
}

TEST_F(BlockTemplateTest, RefusedWithoutPeerOrKeyAndAfterAFailedTestConnection)
{
    // Each condition is broken alone and mended before the next one, so every error can have only
    // one cause.
    peer.reset();
    ExpectError(CallInProcess("getblocktemplate"), ERR_NOT_CONNECTED, "Dazuzedezuv is not connected!", "no peer");
    peer = std::make_unique<ListedPeer>();
    pMiningKey = nullptr;
    ExpectError(CallInProcess("getblocktemplate"), ERR_WALLET, "Error: no mining key (start with -server)", "no key");
    pMiningKey = &key;
    // Makes the fixture's key source behave as if it had no key left. This differs from the
    // missing key above: the object is there, but it fails when asked, and the error code is
    // another one.
    key.nKey = -1;
    ExpectError(CallInProcess("getblocktemplate"), ERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first",
                "empty key pool");
    key.nKey = 9;

    // A pool transaction with no outputs: every template fails its test connection, and the
    // failure leaves no template behind.
    const CTransaction txBad = SpendFixtureOutput(SpendableCoinbase(), 0, std::vector<CTxOut>());
    {
        // addUnchecked skips the acceptance rules, which would refuse a transaction without
        // outputs; it is the way to get one into the pool. Both locks are taken together, as the
        // pool is changed directly.
        LOCK2(cs_main, mempool.cs);
        mempool.addUnchecked(txBad.GetHash(), txBad);
    }
    ExpectError(CallInProcess("getblocktemplate"), ERR_MISC, "CreateNewBlock() : ConnectBlock failed", "bad pool");
    mempool.clear();
    // The clock has not moved since the failure, yet the call succeeds with an empty template, so
    // the failed attempt is not held for the 5 seconds.
    EXPECT_TRUE(HashesOf(Template()).empty());
}

// Blocks of the fork chain, which the node lacks, submitted with what may follow their hex.
TEST_F(BlockTemplateTest, SubmittedBlocksAreDecodedAndProcessed)
{
    const std::vector<CBlock>& fork = ForkChain();
    struct Case {
        std::string hex;
        Array extra;
        int nCode;           // 0: a result
        const char* result;  // "null", "rejected", or the error message
    };
    // The rows build on one another: the first three add the fork's blocks in chain order, and the
    // fourth sends the third block again, which is then known and gives "rejected". Text after a
    // complete block is ignored, but cutting 20 hex digits, 10 bytes, off the end leaves a block
    // that cannot be decoded. A rejected block is a normal result; only a failed decoding is an
    // error.
    const Case cases[] = {
        {BlockHex(fork[0]), Array(), 0, "null"},
        {BlockHex(fork[1]) + "0", Array(), 0, "null"},                  // a lone digit after the block
        {BlockHex(fork[2]) + "zz12", Array{Object()}, 0, "null"},       // other characters, and an ignored object
        {BlockHex(fork[2]), Array(), 0, "rejected"},                    // known now
        {BlockHex(LinearChain()[29]), Array{5}, 0, "rejected"},         // any second parameter is ignored
        {BlockHex(LinearChain()[29]), Array{Value()}, 0, "rejected"},
        {BlockHex(fork[0]).substr(0, BlockHex(fork[0]).size() - 20), Array(), ERR_DECODE, "Block decode failed"},
        {"", Array(), ERR_DECODE, "Block decode failed"},
    };
    for (const Case& c : cases) {
        // The extra parameters are appended one by one; passing the array itself would make it a
        // single second parameter.
        Array params{c.hex};
        params.insert(params.end(), c.extra.begin(), c.extra.end());
        const RPCOutcome r = CallInProcess("submitblock", params);
        // A block's hex is long, so a failure message shows only its first 16 digits and its
        // length, which tells the whole, extended and cut forms apart.
        const std::string strWhat = c.hex.substr(0, 16) + "... " + std::to_string(c.hex.size());
        if (c.nCode != 0) {
            ExpectError(r, c.nCode, c.result, strWhat);
            continue;
        }
        EXPECT_FALSE(r.fError) << strWhat << ": " << r.strMessage;
        // The std::string makes this a comparison of text; two plain character pointers would be
        // compared by address.
        EXPECT_EQ(write(r.result), c.result == std::string("null") ? "null" : "\"rejected\"") << strWhat;
    }
    // The fork's third block stands at height 61 and overtakes the linear chain's tip at 60, so
    // the submitted blocks were really connected and not merely stored.
    EXPECT_EQ(Tip()->GetBlockHash(), fork[2].GetHash());
}

// The kept template's "transactions", byte for byte, as a template built afresh for the same tip,
// pool and time gives them when every entry is serialised and hashed anew; and a second call
// within 5 s, after the pool changed, serves the same reply with only what its time moved.
TEST_F(BlockTemplateTest, KeptTransactionsEqualAFreshTemplatesEntries)
{
    const int64_t nFee = 1000;
    const int nChildren = 6;
    // A fatal failure inside a helper ends only the helper. The macro ends this test as well,
    // which would otherwise go on with a half-filled pool.
    ASSERT_NO_FATAL_FAILURE(PoolParentAndChildren(nChildren, nFee));
    // Far enough on that the pool change rebuilds whatever template an earlier test left.
    SetMockTime(StartTime() + 200);
    const Object first = Template();
    ASSERT_EQ(find_value(first, "transactions").get_array().size(), (size_t)nChildren + 1) << "a template for this pool";

    // The caller owns the template that is returned, so it goes straight into a unique_ptr. It is
    // built directly, past the command and its kept template, for the same tip, pool and time.
    std::unique_ptr<CBlockTemplate> fresh(CreateNewBlock(key));
    ASSERT_TRUE(fresh);
    Array expected;
    // Maps each transaction to its position in the block. The coinbase takes 0, so the first
    // listed transaction has 1, the same count that "depends" uses.
    std::map<uint256, int64_t> mapIndex;
    for (size_t i = 0; i < fresh->block.vtx.size(); i++) {
        const CTransaction& tx = fresh->block.vtx[i];
        // Recorded before the coinbase is skipped and as the loop advances, so an input can match
        // only transactions placed earlier. That is enough, because a block must hold a parent
        // before its children. With the parent at 1, a child's input from it adds 1 to that
        // child's list.
        mapIndex[tx.GetHash()] = (int64_t)i;
        if (i == 0)
            continue;
        Array depends;
        for (const CTxIn& in : tx.vin)
            if (mapIndex.count(in.prevout.hash))
                depends.push_back(mapIndex[in.prevout.hash]);
        // The fee and signature operation lists run parallel to the block's transactions, coinbase
        // included, so both take the index i without an offset. The order of the pairs matters, as
        // the comparison is made on the written text.
        expected.push_back(Object{Pair("data", TxHex(tx)), Pair("hash", tx.GetHash().GetHex()), Pair("depends", depends),
                                  Pair("fee", fresh->vFeePerTx[i]), Pair("sigops", fresh->vSigOpsPerTx[i])});
    }
    EXPECT_EQ(write(find_value(first, "transactions")), write(expected));

    // Within 5 s and with the pool changed, the kept template answers: all but "curtime" as before.
    const CTransaction& other = SpendableCoinbase(1);
    // The new transaction is unrelated to the others and would show up in any rebuilt template.
    // Only 3 seconds have passed since the kept one was made, so it must not appear yet.
    ASSERT_TRUE(AcceptToPool(SpendFixtureOutput(other, 0, other.vout[0].nValue - nFee, 3)));
    SetMockTime(StartTime() + 203);
    Object again = Template();
    for (Pair& pair : again)
        if (pair.name_ == "curtime") {
            EXPECT_EQ(pair.value_.get_int64(), StartTime() + 203);
            // After the new time has been checked, it is set back to the first reply's, so that
            // one comparison of the whole text covers every other member, including their order.
            pair.value_ = StartTime() + 200;
        }
    EXPECT_EQ(write(again), write(first));
}

} // namespace
