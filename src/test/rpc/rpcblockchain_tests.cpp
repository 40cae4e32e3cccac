// The blockchain commands through the command table, on a node core that imported the linear
// fixture chain (and a side block of the fork chain): difficulty figures, block objects and
// their keys, heights, the fee setting, unspent outputs with and without the memory pool, coin
// statistics, the pool listing, help texts, safe mode and the read fault of a lost block file.
#include "rpc/rpcblockchain.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "util/options.h"
#include "util/streams.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace json;

namespace {

// Heights count from 1 here because the fixture chain leaves out the genesis block:
// LinearBlock(30) is LinearChain()[29]. Height 0 would index before the first element, so the
// tests use hashGenesisBlock for it.
const CBlock& LinearBlock(int nHeight) { return LinearChain()[nHeight - 1]; }

class BlockchainRPC : public ::testing::Test
{
protected:
    NodeEnv env;
    // Runs before each test of the fixture, after env is constructed, so every test starts with
    // the linear chain processed and its tip at height 60. The literal heights and confirmation
    // counts below depend on that.
    void SetUp() override { NodeEnv::ProcessAll(LinearChain()); }

    // Takes the transaction by value because the pool call is made on a transaction that is not
    // const, while the tests keep theirs const. The result is false on refusal; callers assert it,
    // since their later expectations need the transaction in the pool.
    static bool Accept(CTransaction tx)
    {
        LOCK(cs_main);
        CValidationState state;
        return tx.AcceptToMemoryPool(state, true, true, nullptr);
    }
    // Looks the block up with at(), which throws for an unknown hash; operator[] would quietly add
    // a null entry to the node's index. The lock covers only the lookup, and the returned pointer
    // is still owned by the index.
    static const CBlockIndex* IndexOf(const CBlock& block)
    {
        LOCK(cs_main);
        return mapBlockIndex.at(block.GetHash());
    }
};

TEST(GetDifficulty, ReferenceExponentIsThirty)
{
    struct Case {
        unsigned int nBits;
        double dDifficulty;
    };
    // The top byte of nBits is the exponent, the rest the mantissa, and difficulty is 0x1e00ffff's
    // target divided by the given one. One exponent less makes the target 256 times smaller, hence
    // 256.0. 0x1b0404cb lies three steps below, which gives 256^3 = 16777216, times the mantissa
    // ratio 65535 / 263371.
    const Case cases[] = {
        {0x1e00ffff, 1.0},
        {0x1d00ffff, 256.0},
        {0x1f00ffff, 0.00390625},
        {0x1e0fffff, 65535.0 / 1048575.0},
        {0x1b0404cb, 65535.0 / 263371.0 * 16777216.0},
    };
    for (const Case& c : cases) {
        CBlockIndex index;
        index.nBits = c.nBits;
        EXPECT_DOUBLE_EQ(GetDifficulty(&index), c.dDifficulty) << std::hex << c.nBits;
    }
}

TEST(BlockchainRPCNoChain, NoTipGivesMinusOneAndDifficultyOne)
{
    NodeEnv::Reset();
    // Held to the end of the test because pindexBest and nBestHeight are touched directly here,
    // not only through commands.
    LOCK(cs_main);
    ASSERT_EQ(pindexBest, nullptr);
    // A process starts at -1; unloading an index leaves 0 behind.
    nBestHeight = -1;
    // Without an argument the function takes the best block, and with no best block it answers
    // 1.0, the same figure that the command must then report.
    EXPECT_EQ(GetDifficulty(), 1.0);
    EXPECT_EQ(RPCResult("getblockcount").get_int(), -1);
    EXPECT_EQ(RPCResult("getdifficulty").get_real(), 1.0);
}

TEST_F(BlockchainRPC, CountDifficultyAndHeights)
{
    EXPECT_EQ(RPCResult("getblockcount").get_int(), 60);
    const CBlockIndex* ptip = IndexOf(LinearBlock(60));
    // An exact comparison of doubles is right here: both sides come from the same computation on
    // the same block, so the reply must carry the value unrounded.
    EXPECT_EQ(RPCResult("getdifficulty").get_real(), GetDifficulty(ptip));

    struct Case {
        // A Value, so that the table can also pass a string. The string "1" is refused for its
        // type and is not converted, although the number 1 is a valid height. The valid heights
        // run from 0 to the tip at 60, which makes 61 and -1 the nearest ones outside.
        Value index;
        int nCode; // 0: the hash below
        std::string text;
    };
    const Case cases[] = {
        {0, 0, hashGenesisBlock.GetHex()},
        {1, 0, LinearBlock(1).GetHash().GetHex()},
        {60, 0, LinearBlock(60).GetHash().GetHex()},
        {61, -1, "Block number out of range."},
        {-1, -1, "Block number out of range."},
        {"1", -1, "value is type str, expected int"},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("getblockhash", Array{c.index});
        if (c.nCode == 0) {
            EXPECT_FALSE(r.fError) << r.strMessage;
            EXPECT_EQ(r.result.get_str(), c.text);
        } else {
            EXPECT_EQ(r.nCode, c.nCode) << write(c.index);
            EXPECT_EQ(r.strMessage, c.text);
        }
    }
}

TEST_F(BlockchainRPC, BlockObjectKeysAndValues)
{
    const CBlock& block = LinearBlock(30);
    const CBlockIndex* pindex = IndexOf(block);
    const Object obj = RPCResult("getblock", Array{block.GetHash().GetHex()}).get_obj();
    // KeysOf joins the names in reply order, so this line fails on a missing, added or moved key.
    // A block in the middle of the chain is used because it has both neighbours and therefore
    // shows the full set.
    EXPECT_EQ(KeysOf(obj), "hash,confirmations,size,height,version,merkleroot,tx,time,nonce,bits,difficulty,"
                           "previousblockhash,nextblockhash");
    // The expected size is that of the block serialised in network form, measured here
    // independently of the command.
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << block;
    Array txids;
    for (const CTransaction& tx : block.vtx)
        txids.push_back(tx.GetHash().GetHex());
    EXPECT_EQ(find_value(obj, "hash").get_str(), block.GetHash().GetHex());
    // The block itself counts as the first confirmation: 60 - 30 + 1 = 31.
    EXPECT_EQ(find_value(obj, "confirmations").get_int(), 31);
    EXPECT_EQ(find_value(obj, "size").get_int(), (int)ss.size());
    EXPECT_EQ(find_value(obj, "height").get_int(), 30);
    EXPECT_EQ(find_value(obj, "version").get_int(), block.nVersion);
    EXPECT_EQ(find_value(obj, "merkleroot").get_str(), block.hashMerkleRoot.GetHex());
    // Compares the whole array, so the ids must stand in block order, with the coinbase first.
    EXPECT_EQ(find_value(obj, "tx"), Value(txids));
    EXPECT_EQ(find_value(obj, "time").get_int64(), (int64_t)block.nTime);
    EXPECT_EQ(find_value(obj, "nonce").get_uint64(), (uint64_t)block.nNonce);
    // Compact bits are printed as eight hex digits with leading zeros; a plain hex conversion
    // would drop a zero in front.
    EXPECT_EQ(find_value(obj, "bits").get_str(), strprintf("%08x", block.nBits));
    EXPECT_EQ(find_value(obj, "difficulty").get_real(), GetDifficulty(pindex));
    EXPECT_EQ(find_value(obj, "previousblockhash").get_str(), LinearBlock(29).GetHash().GetHex());
    EXPECT_EQ(find_value(obj, "nextblockhash").get_str(), LinearBlock(31).GetHash().GetHex());
}

TEST_F(BlockchainRPC, ChainEndsAndSideBlocks)
{
    // Fatal on failure, because the third row below needs this block in the index. It does not
    // outgrow the chain of 60, so the tip and the confirmations of the main chain stay as they
    // were.
    ASSERT_TRUE(NodeEnv::Process(ForkChain()[0])); // stored at height 59, off the main chain
    struct Case {
        uint256 hash;
        int nConfirmations;
        const char* keys;
    };
    // The keys common to all three blocks; each row adds only its neighbours. Genesis has no
    // predecessor, and the tip has no successor. The side block names its predecessor but no
    // successor, and has 0 confirmations, while genesis has 60 - 0 + 1 = 61.
    const char* const pszAll = "hash,confirmations,size,height,version,merkleroot,tx,time,nonce,bits,difficulty";
    const Case cases[] = {
        {hashGenesisBlock, 61, ",nextblockhash"},
        {LinearBlock(60).GetHash(), 1, ",previousblockhash"},
        {ForkChain()[0].GetHash(), 0, ",previousblockhash"},
    };
    for (const Case& c : cases) {
        const Object obj = RPCResult("getblock", Array{c.hash.GetHex()}).get_obj();
        EXPECT_EQ(KeysOf(obj), std::string(pszAll) + c.keys) << c.hash.GetHex();
        EXPECT_EQ(find_value(obj, "confirmations").get_int(), c.nConfirmations) << c.hash.GetHex();
    }
}

TEST_F(BlockchainRPC, BlockHashIsReadLeniently)
{
    const std::string strHash = LinearBlock(7).GetHash().GetHex();
    const Value hashHex = Value(strHash);
    // Leading blanks and tabs are skipped before an optional 0x or 0X, and each spelling must lead
    // to the same block. The reply gives the hash in its plain form, not as it was typed.
    for (const std::string& strGiven : {"0x" + strHash, "  " + strHash, "\t0X" + strHash}) {
        const RPCOutcome r = CallInProcess("getblock", Array{strGiven});
        ASSERT_FALSE(r.fError) << strGiven << ": " << r.strMessage;
        EXPECT_EQ(find_value(r.result.get_obj(), "hash"), hashHex);
    }
    struct Case {
        Value hash;
        int nCode;
        const char* message;
    };
    // A hash that can be read but is not in the index gives -5. A number never gets as far as the
    // lookup: the type check refuses it with -1.
    const Case cases[] = {
        {uint256(12345).GetHex(), -5, "Block not found"},
        {"", -5, "Block not found"},
        {7, -1, "value is type int, expected str"},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("getblock", Array{c.hash});
        EXPECT_EQ(r.nCode, c.nCode) << write(c.hash);
        EXPECT_EQ(r.strMessage, c.message);
    }
}

TEST_F(BlockchainRPC, BlockLostFromItsFileIsAnError)
{
    // The tip's record is cut off its block file: the index still knows the block.
    const CBlockIndex* ptip = IndexOf(LinearBlock(60));
    // The position is copied before the file is cut. Truncating at nPos ends the file where the
    // block's data would begin, so the later read finds nothing there.
    const CDiskBlockPos pos = ptip->GetBlockPos();
    boost::filesystem::resize_file(GetBlockFilePath(pos.nFile, "blk"), pos.nPos);
    const RPCOutcome r = CallInProcess("getblock", Array{LinearBlock(60).GetHash().GetHex()});
    EXPECT_EQ(r.nCode, -1);
    EXPECT_EQ(r.strMessage, "Can't read block from disk");
    // The block before the tip must still be readable; this shows that the cut removed the tip's
    // record alone and that the error above is not a general read failure.
    EXPECT_FALSE(CallInProcess("getblock", Array{LinearBlock(59).GetHash().GetHex()}).fError);
}

TEST_F(BlockchainRPC, SetTxFeeChangesTheFeeOnlyWhenAccepted)
{
    struct Case {
        Value amount;
        int nCode; // 0: accepted
        const char* message;
        int64_t nFee; // the fee afterwards
    };
    // The rows depend on their order, since the fee is a global that lasts from one call to the
    // next. The three refusals expect the 50000 set by the first row. One coin is 100000 units, so
    // 0.5 gives 50000, and 0.000025 gives 2.5 units, rounded up to 3. Zero is accepted both as an
    // integer and as a real.
    const Case cases[] = {
        {0.5, 0, "", 50000},
        {-1, -3, "Invalid amount", 50000},
        {21000001.0, -3, "Invalid amount", 50000},
        {"0.1", -1, "value is type str, expected real", 50000},
        {0, 0, "", 0},
        {1, 0, "", 100000},
        {0.0, 0, "", 0},
        {0.000025, 0, "", 3},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("settxfee", Array{c.amount});
        if (c.nCode == 0) {
            EXPECT_FALSE(r.fError) << write(c.amount) << ": " << r.strMessage;
            EXPECT_EQ(r.result, Value(true));
        } else {
            EXPECT_EQ(r.nCode, c.nCode) << write(c.amount);
            EXPECT_EQ(r.strMessage, c.message);
        }
        // Checked after refusals too, so that a command which reports an error but has already
        // stored the amount is caught.
        EXPECT_EQ(nTransactionFee, c.nFee) << write(c.amount);
    }
    // The last row leaves the global at 3. It is put back to 0 for the tests that follow; the safe
    // mode test expects 0 at its end.
    nTransactionFee = 0;
}

TEST_F(BlockchainRPC, UnspentOutputsWithAndWithoutThePool)
{
    const CTransaction& txCoinbase = LinearBlock(5).vtx[0];
    // Pays 1000 units, which the reply further down shows as 0.01, and leaves the rest of the
    // coinbase output as the fee. The output goes to fixture key 1, whose script and address are
    // compared below.
    const CTransaction tx = SpendFixtureOutput(txCoinbase, 0, 1000);
    ASSERT_TRUE(Accept(tx));
    const std::string strCoinbase = txCoinbase.GetHash().GetHex();
    const std::string strTx = tx.GetHash().GetHex();
    const std::string strTip = LinearBlock(60).GetHash().GetHex();

    // Spent by the pool: gone with the pool, still there without it.
    EXPECT_TRUE(RPCResult("gettxout", Array{strCoinbase, 0}).is_null());
    // Passing true must act like leaving the parameter out, as the call before it does: the pool
    // is included by default.
    EXPECT_TRUE(RPCResult("gettxout", Array{strCoinbase, 0, true}).is_null());
    // With false, the answer comes from the confirmed coins alone, where the output is still
    // unspent. It has 60 - 5 + 1 = 56 confirmations.
    const Object confirmed = RPCResult("gettxout", Array{strCoinbase, 0, false}).get_obj();
    EXPECT_EQ(KeysOf(confirmed), "bestblock,confirmations,value,scriptPubKey,version,coinbase");
    EXPECT_EQ(find_value(confirmed, "bestblock").get_str(), strTip);
    EXPECT_EQ(find_value(confirmed, "confirmations").get_int(), 56);
    EXPECT_EQ(find_value(confirmed, "value"), ValueFromAmount(txCoinbase.vout[0].nValue));
    EXPECT_EQ(find_value(confirmed, "version").get_int(), txCoinbase.nVersion);
    EXPECT_EQ(find_value(confirmed, "coinbase"), Value(true));

    // A pool output: no confirmations, not in the coin set.
    const Object pooled = RPCResult("gettxout", Array{strTx, 0}).get_obj();
    // Even for an output that exists only in the pool, bestblock names the chain's tip.
    EXPECT_EQ(find_value(pooled, "bestblock").get_str(), strTip);
    EXPECT_EQ(find_value(pooled, "confirmations").get_int(), 0);
    EXPECT_EQ(find_value(pooled, "value").get_real(), 0.01);
    EXPECT_EQ(find_value(pooled, "version").get_int(), 1);
    EXPECT_EQ(find_value(pooled, "coinbase"), Value(false));
    const Object script = find_value(pooled, "scriptPubKey").get_obj();
    EXPECT_EQ(KeysOf(script), "asm,hex,reqSigs,type,addresses");
    EXPECT_EQ(find_value(script, "hex").get_str(), HexStr(FixtureP2PKH(1)));
    EXPECT_EQ(find_value(script, "type").get_str(), "pubkeyhash");
    EXPECT_EQ(find_value(script, "addresses"),
              Value(Array{FixtureAddress(1)}));
    EXPECT_TRUE(RPCResult("gettxout", Array{strTx, 0, false}).is_null());

    // Outputs that are not there; the coinbase of block 1 was spent in block 22.
    const Array nulls[] = {
        {strTx, 1}, {strTx, -1}, {strCoinbase, (int)txCoinbase.vout.size(), false},
        {LinearBlock(1).vtx[0].GetHash().GetHex(), 0}, {uint256(99).GetHex(), 0},
    };
    // An output that cannot be found is answered with null, not with an error. That holds for an
    // index past the last output, a negative index, a spent output and an unknown transaction id
    // alike.
    for (const Array& params : nulls)
        EXPECT_TRUE(RPCResult("gettxout", params).is_null()) << write(params);

    struct Case {
        Array params;
        const char* message;
    };
    // Parameter types are strict: a numeric string does not pass as an index, nor 1 as true. All
    // of these are refused with -1, in contrast to the null replies above.
    const Case refusals[] = {
        {{strTx, "0"}, "value is type str, expected int"},
        {{strTx, 0, 1}, "value is type int, expected bool"},
        {{1, 0}, "value is type int, expected str"},
    };
    for (const Case& c : refusals) {
        const RPCOutcome r = CallInProcess("gettxout", c.params);
        EXPECT_EQ(r.nCode, -1) << write(c.params);
        EXPECT_EQ(r.strMessage, c.message);
    }
}

TEST_F(BlockchainRPC, CoinSetStatisticsAreTheDatabasesOwn)
{
    const CCoinsStats stats = NodeEnv::Stats();
    // Stops the test unless the statistics cover the whole chain; otherwise the comparisons could
    // agree on figures of a chain that was not fully imported.
    ASSERT_EQ(stats.nHeight, 60);
    const Object obj = RPCResult("gettxoutsetinfo").get_obj();
    EXPECT_EQ(KeysOf(obj), "height,bestblock,transactions,txouts,bytes_serialized,hash_serialized,total_amount");
    EXPECT_EQ(find_value(obj, "height").get_int(), stats.nHeight);
    EXPECT_EQ(find_value(obj, "bestblock").get_str(), stats.hashBlock.GetHex());
    // The line before compares the command with the statistics; this one ties the hash to the
    // fixture's tip, so an error shared by both would still show.
    EXPECT_EQ(find_value(obj, "bestblock").get_str(), LinearBlock(60).GetHash().GetHex());
    EXPECT_EQ(find_value(obj, "transactions").get_uint64(), stats.nTransactions);
    EXPECT_EQ(find_value(obj, "txouts").get_uint64(), stats.nTransactionOutputs);
    EXPECT_EQ(find_value(obj, "bytes_serialized").get_uint64(), stats.nSerializedSize);
    EXPECT_EQ(find_value(obj, "hash_serialized").get_str(), stats.hashSerialized.GetHex());
    EXPECT_EQ(find_value(obj, "total_amount"), ValueFromAmount(stats.nTotalAmount));
}

TEST_F(BlockchainRPC, PoolIdsInAscendingOrder)
{
    // An empty pool gives an empty array, not null.
    EXPECT_EQ(RPCResult("getrawmempool"), Value(Array()));
    std::vector<std::string> vExpected;
    // Each transaction spends the coinbase of a different block, so none of them conflicts with or
    // depends on another and the pool can hold all four. They are collected in order of
    // acceptance, which need not be the order of their ids.
    for (int nHeight : {5, 6, 7, 8}) {
        const CTransaction tx = SpendFixtureOutput(LinearBlock(nHeight).vtx[0], 0, 1000);
        ASSERT_TRUE(Accept(tx));
        vExpected.push_back(tx.GetHash().GetHex());
    }
    // Ascending as 256-bit numbers: the hex text is most significant digit first.
    std::sort(vExpected.begin(), vExpected.end());
    Array expected;
    for (const std::string& str : vExpected)
        expected.push_back(str);
    EXPECT_EQ(RPCResult("getrawmempool"), Value(expected));
}

TEST_F(BlockchainRPC, HelpTextsAndParameterCounts)
{
    struct Case {
        const char* command;
        Array wrongParams;
        const char* help;
    };
    const std::string strTx = uint256(1).GetHex();
    // Each help text is expected twice: from the table's help and as the error message for a wrong
    // number of parameters. Commands with required parameters are tried with too few or too many,
    // and gettxout with both: it takes two or three, so one and four are refused. The count is
    // judged first, so the ids need not exist.
    const Case cases[] = {
        {"getblockcount", {1}, "getblockcount\nReturns the number of blocks in the longest block chain."},
        {"getdifficulty", {1}, "getdifficulty\nReturns the proof-of-work difficulty as a multiple of the minimum difficulty."},
        {"getrawmempool", {1}, "getrawmempool\nReturns all transaction ids in memory pool."},
        {"getblock", {}, "getblock <hash>\nReturns details of a block with given block-hash."},
        {"getblock", {strTx, 1}, "getblock <hash>\nReturns details of a block with given block-hash."},
        {"getblockhash", {}, "getblockhash <index>\nReturns hash of block in best-block-chain at <index>."},
        {"settxfee", {1, 2}, "settxfee <amount>\n<amount> is a real and is rounded to the nearest 0.00000001"},
        {"gettxoutsetinfo", {1}, "gettxoutsetinfo\nReturns statistics about the unspent transaction output set."},
        {"gettxout", {strTx}, "gettxout <txid> <n> [includemempool=true]\nReturns details about an unspent transaction output."},
        {"gettxout", {strTx, 0, true, 1},
         "gettxout <txid> <n> [includemempool=true]\nReturns details about an unspent transaction output."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableRPC.help(c.command), c.help);
        const RPCOutcome r = CallInProcess(c.command, c.wrongParams);
        EXPECT_EQ(r.nCode, -1) << c.command << " " << write(c.wrongParams);
        EXPECT_EQ(r.strMessage, c.help);
    }
}

TEST_F(BlockchainRPC, SafeModeRefusesBlockReadsAndTheFee)
{
    // Switches the safe mode state on through an option, so no real chain fault is needed; the
    // refusals then carry the text "Safe mode: test".
    SetArg("-testsafemode", "1");
    const std::string strHash = LinearBlock(1).GetHash().GetHex();
    const std::string strTx = LinearBlock(1).vtx[0].GetHash().GetHex();
    struct Case {
        const char* command;
        Array params;
        bool fAllowed;
    };
    // Allowed means only that the command runs without an error. The gettxout row asks for an
    // output already spent in block 22, and its null reply counts as success.
    const Case cases[] = {
        {"getblockcount", {}, true}, {"getdifficulty", {}, true}, {"getrawmempool", {}, true},
        {"gettxoutsetinfo", {}, true}, {"gettxout", {strTx, 0}, true}, {"getblock", {strHash}, false},
        {"getblockhash", {1}, false}, {"settxfee", {1}, false},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess(c.command, c.params);
        EXPECT_EQ(r.fError, !c.fAllowed) << c.command << ": " << r.strMessage;
        if (!c.fAllowed) {
            EXPECT_EQ(r.nCode, -2) << c.command;
            EXPECT_EQ(r.strMessage, "Safe mode: test");
        }
    }
    // The option map is shared by the whole process, so the switch has to be removed or later
    // tests would run in safe mode. The checks above are non-fatal, so a failed one does not skip
    // this line.
    mapArgs.erase("-testsafemode");
    // The refused settxfee must not have changed the fee. This relies on the fee being 0 when the
    // test starts.
    EXPECT_EQ(nTransactionFee, 0);
}

} // namespace
