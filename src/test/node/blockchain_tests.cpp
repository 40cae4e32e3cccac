// Importing the committed fixture chains through ProcessBlock: the linear chain reaches its tip,
// the fork reorganises and sends the abandoned branch's transactions back to the memory pool,
// every broken block is refused with its reason and score, and connecting then disconnecting
// each block restores the coin view exactly.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/logtail_fixture.h"

namespace {

// Fixture index i holds the block of height i + 1, because the genesis block is not in the list:
// LinearChain()[57] is height 58 and back() is height 60.
TEST(Blockchain, LinearFixtureReachesItsTip)
{
    NodeEnv env;
    ASSERT_EQ(LinearChain().size(), 60u);
    NodeEnv::ProcessAll(LinearChain());
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 60);
    EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
    EXPECT_EQ(pindexBest->nChainTx, 1u + 60u + 8u); // genesis, coinbases, eight spends
    const CCoinsStats stats = NodeEnv::Stats();
    EXPECT_EQ(stats.nHeight, 60);
    // 60 coinbases of 300,000 coins (the genesis output is not in the set), less the one fee of
    // 1,000 base units that no coinbase may claim below height 2,881.
    EXPECT_EQ(stats.nTotalAmount, 60 * 30000000000LL - 1000);
}

// Only heights 1 to 3 are loaded, so index 1 (height 2) is a repeat, and index 10 (height 11)
// names a parent, height 10, that the node does not have. The repeat counts as invalid but scores
// 0.
TEST(Blockchain, KnownBlockAndOrphanWithoutPeer)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain(), 3);
    LogTail log;
    CValidationState state;
    EXPECT_FALSE(NodeEnv::Process(LinearChain()[1], &state));
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.GetDoS(), 0);
    EXPECT_NE(log.Text().find("ProcessBlock() : already have block 2 " + LinearChain()[1].GetHash().ToString()), std::string::npos);

    // Without a peer an orphan is dropped, yet the call succeeds.
    CValidationState stateOrphan;
    EXPECT_TRUE(NodeEnv::Process(LinearChain()[10], &stateOrphan));
    EXPECT_TRUE(stateOrphan.IsValid());
    EXPECT_NE(log.Text().find("ProcessBlock: ORPHAN BLOCK, prev=" + LinearChain()[9].GetHash().ToString()), std::string::npos);
    LOCK(cs_main);
    EXPECT_EQ(OrphanBlockCount(), 0u);
    EXPECT_EQ(mapBlockIndex.count(LinearChain()[10].GetHash()), 0u);
    EXPECT_EQ(nBestHeight, 3);
}

// The fork leaves the linear chain after height 58 and has three blocks, heights 59 to 61. The
// switch therefore removes two blocks, adds three and moves the tip from 60 to 61.
TEST(Blockchain, ForkReorganisesAndReturnsAbandonedTransactionsToThePool)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    const CBlock& linear59 = LinearChain()[58];
    ASSERT_EQ(linear59.vtx.size(), 3u);
    const uint256 hashConflicting = linear59.vtx[1].GetHash(); // the fork spends its input elsewhere
    const uint256 hashReturning = linear59.vtx[2].GetHash();

    LogTail log;
    // The first two fork blocks only tie the linear chain's work: no switch.
    NodeEnv::ProcessAll(ForkChain(), 1);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
    }
    NodeEnv::ProcessAll({ForkChain()[1]});
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
    }
    NodeEnv::ProcessAll({ForkChain()[2]});
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 61);
    EXPECT_EQ(hashBestChain, ForkChain().back().GetHash());
    // The disconnected range starts with the hash of the fork point, height 58, which itself stays
    // connected.
    EXPECT_NE(log.Text().find("REORGANIZE: Disconnect 2 blocks; " + LinearChain()[57].GetHash().ToString() + ".."),
              std::string::npos);
    EXPECT_NE(log.Text().find("REORGANIZE: Connect 3 blocks; .." + ForkChain().back().GetHash().ToString()), std::string::npos);
    EXPECT_TRUE(mempool.exists(hashReturning));
    EXPECT_FALSE(mempool.exists(hashConflicting));
    // Size 1 shows that the abandoned coinbases did not go to the pool either; a coinbase is valid
    // only inside its own block.
    EXPECT_EQ(mempool.size(), 1u);
    EXPECT_FALSE(LinearChain()[58].GetHash() == FindBlockByHeight(59)->GetBlockHash());
    EXPECT_EQ(FindBlockByHeight(58)->pnext, FindBlockByHeight(59));
}

struct BadCase {
    const char* name;
    const char* text;
    int nDoS;
    bool fStored; // failed only when connected: stored and marked failed
};

// The prefix of each text tells how far the block gets. The CheckBlock, CheckTransaction and
// AcceptBlock rows fail before the block is indexed, so fStored is false; the ConnectBlock and
// CScriptCheck rows fail after it, so fStored is true. The two timestamp rows are refused with
// score 0, which is why refusal and score are checked apart. The overpaying coinbase claims one
// base unit above its limit.
const BadCase BAD_CASES[] = {
    {"no-transactions", "CheckBlock() : size limits failed", 100, false},
    {"bad-proof-of-work", "CheckBlock() : proof of work failed", 50, false},
    {"future-time", "CheckBlock() : block timestamp too far in the future", 0, false},
    {"first-not-coinbase", "CheckBlock() : first tx is not coinbase", 100, false},
    {"two-coinbases", "CheckBlock() : more than one coinbase", 100, false},
    {"negative-output", "CTransaction::CheckTransaction() : txout.nValue negative", 100, false},
    {"duplicate-transaction", "CheckBlock() : duplicate transaction", 100, false},
    {"too-many-sigops", "CheckBlock() : out-of-bounds SigOpCount", 100, false},
    {"merkle-mismatch", "CheckBlock() : hashMerkleRoot mismatch", 100, false},
    {"wrong-bits", "AcceptBlock() : incorrect proof of work", 100, false},
    {"too-early", "AcceptBlock() : block's timestamp is too early", 0, false},
    {"non-final", "AcceptBlock() : contains a non-final transaction", 10, false},
    {"height-mismatch", "AcceptBlock() : block height mismatch in coinbase", 100, false},
    {"missing-inputs", "ConnectBlock() : inputs missing/spent", 100, true},
    {"coinbase-pays-too-much", "ConnectBlock() : coinbase pays too much (actual=30000000001 vs limit=30000000000)", 100, true},
    {"bad-signature", "CScriptCheck() : ", 100, true},
    {"double-spend", "ConnectBlock() : inputs missing/spent", 100, true},
};

TEST(Blockchain, EveryBrokenBlockIsRefusedWithItsReasonAndScore)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    const CCoinsStats statsBefore = NodeEnv::Stats();
    // Equal sizes here, together with the lookup of each distinct name below, make the test fail
    // when the fixture gains a broken block that has no row.
    ASSERT_EQ(BadBlocks().size(), sizeof(BAD_CASES) / sizeof(BAD_CASES[0]));
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BadBlocks().count(c.name), 1u);
        const CBlock& block = BadBlocks().at(c.name);
        // Opened anew for each row and before the block is processed: missing-inputs and
        // double-spend expect the same text, and one must not pass on the other's line.
        LogTail log;
        CValidationState state;
        EXPECT_FALSE(NodeEnv::Process(block, &state));
        EXPECT_TRUE(state.IsInvalid());
        EXPECT_EQ(state.GetDoS(), c.nDoS);
        EXPECT_NE(log.Text().find(std::string("ERROR: ") + c.text), std::string::npos) << log.Text();
        if (std::string(c.name) == "bad-signature") {
            EXPECT_NE(log.Text().find(block.vtx[1].GetHash().ToString() + " VerifySignature failed"), std::string::npos);
        }
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
        std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(block.GetHash());
        if (c.fStored) {
            // Asserted because the next lines dereference mi. The failed block stays known, but it
            // must be out of setBlockIndexValid, which holds the candidates for the best chain.
            ASSERT_TRUE(mi != mapBlockIndex.end());
            EXPECT_TRUE(mi->second->nStatus & BLOCK_FAILED_VALID);
            EXPECT_EQ(setBlockIndexValid.count(mi->second), 0u);
        } else {
            EXPECT_TRUE(mi == mapBlockIndex.end());
        }
    }
    const CCoinsStats statsAfter = NodeEnv::Stats();
    EXPECT_EQ(statsAfter.hashSerialized, statsBefore.hashSerialized);
    EXPECT_FALSE(ShutdownRequested());
}

TEST(Blockchain, ConnectThenDisconnectRestoresTheCoinViewExactly)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    // Held to the end, since the walk reads pindexBest and the view reads through to pcoinsTip.
    // The view is never flushed here, so the changes stay inside it.
    LOCK(cs_main);
    // Walk back from the tip: for each block, disconnect on a cache and connect again; the coins
    // the block touched must be identical to the tip's and the best block must come back.
    CCoinsViewCache view(*pcoinsTip, true);
    for (CBlockIndex* pindex = pindexBest; pindex->pprev; pindex = pindex->pprev) {
        CBlock block;
        ASSERT_TRUE(block.ReadFromDisk(pindex));
        // Records both the coins that the block's transactions created and those its inputs draw
        // on, as they stand with the block connected. Hashes the view does not find are left out.
        std::map<uint256, CCoins> before;
        for (const CTransaction& tx : block.vtx) {
            CCoins coins;
            if (view.GetCoins(tx.GetHash(), coins))
                before[tx.GetHash()] = coins;
            for (const CTxIn& txin : tx.vin)
                if (view.GetCoins(txin.prevout.hash, coins))
                    before[txin.prevout.hash] = coins;
        }
        CValidationState state;
        bool fClean = false;
        // In the first round the view's best block goes from 60 to 59, back to 60 and to 59 again.
        // The next round needs it there, because it starts by disconnecting 59.
        ASSERT_TRUE(block.DisconnectBlock(state, pindex, view, &fClean));
        EXPECT_TRUE(fClean) << pindex->nHeight;
        EXPECT_EQ(view.GetBestBlock(), pindex->pprev);
        ASSERT_TRUE(block.ConnectBlock(state, pindex, view)) << pindex->nHeight;
        EXPECT_EQ(view.GetBestBlock(), pindex);
        for (const auto& item : before) {
            CCoins coins;
            ASSERT_TRUE(view.GetCoins(item.first, coins));
            EXPECT_EQ(coins, item.second) << pindex->nHeight;
        }
        // Move the cache below this block for the next step.
        ASSERT_TRUE(block.DisconnectBlock(state, pindex, view, &fClean));
    }
}

TEST(Blockchain, DisconnectWithoutUndoDataFailsAndLeavesTheView)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain(), 5);
    LOCK(cs_main);
    CBlock block;
    ASSERT_TRUE(block.ReadFromDisk(pindexBest));
    const unsigned int nStatus = pindexBest->nStatus;
    // Clearing the flag in the shared index entry makes the undo data count as absent although it
    // was written. The saved status is put back at the end.
    pindexBest->nStatus &= ~BLOCK_HAVE_UNDO;
    CCoinsViewCache view(*pcoinsTip, true);
    LogTail log;
    CValidationState state;
    EXPECT_FALSE(block.DisconnectBlock(state, pindexBest, view));
    EXPECT_NE(log.Text().find("DisconnectBlock() : no undo data available"), std::string::npos);
    EXPECT_EQ(view.GetBestBlock(), pindexBest);
    // An empty cache shows that the refusal comes before any coin is fetched into the view.
    EXPECT_EQ(view.GetCacheSize(), 0u);
    pindexBest->nStatus = nStatus;
}

} // namespace

namespace {

TEST(Blockchain, ScriptChecksOnWorkerThreadsGiveTheSameVerdicts)
{
    NodeEnv env;
    boost::thread_group workers;
    // Three workers and the block-processing thread, which runs checks too, make up the 4 set
    // below.
    for (int i = 0; i < 3; i++)
        workers.create_thread(&ThreadScriptCheck);
    nScriptCheckThreads = 4;
    NodeEnv::ProcessAll(LinearChain());
    CValidationState state;
    // EXPECT rather than ASSERT from here on: an early return would skip the joins below and leave
    // the workers running after env is gone.
    EXPECT_FALSE(NodeEnv::Process(BadBlocks().at("bad-signature"), &state));
    EXPECT_EQ(state.GetDoS(), 100);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
    }
    // The workers wait for checks until they are interrupted, so a join without the interrupt
    // would not return. The thread count goes back to 0 once they have stopped, so that it does
    // not outlast them.
    workers.interrupt_all();
    workers.join_all();
    nScriptCheckThreads = 0;
}

} // namespace
