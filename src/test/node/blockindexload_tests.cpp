// Loading the block index at start-up from a block tree that lost records: the load fails with an
// error line (start-up then offers to rebuild), and never leaves an index that stops the process
// later on.
#include <gtest/gtest.h>

#include "node/main.h"
#include "node/nodestores.h"
#include "node/txdb.h"
#include "util/strencodings.h"
#include "test/support/core/util_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/nodeenv_fixture.h"

namespace {

class BlockIndexLoadTest : public ::testing::Test
{
protected:
    void SetUp() override { NodeEnv::Reset(); }
    void TearDown() override { NodeEnv::Reset(); }

    // Stores on disk, as the start-up opens them: wiped for a new chain, kept for a restart.
    static void OpenStores(bool fWipe) { OpenNodeStores(CNodeStoreOptions::OnDisk(1 << 20, 1 << 22, fWipe)); }

    // The linear fixture chain stored from scratch, its coins flushed to the coin database.
    static void StoreLinearChain()
    {
        OpenStores(true);
        ASSERT_TRUE(LoadBlockIndex());
        ASSERT_TRUE(InitBlockIndex());
        NodeEnv::ProcessAll(LinearChain());
        LOCK(cs_main);
        ASSERT_EQ(nBestHeight, 60);
        ASSERT_TRUE(pcoinsTip->Flush());
    }

    // The whole in-memory index as text, one line per entry in hash order: what the chain's
    // walks read of it (links, height, work, counts, status, positions, the header's own hash,
    // candidacy), then the tip and the genesis entry.
    static std::vector<std::string> IndexText()
    {
        LOCK(cs_main);
        std::vector<std::string> v;
        auto hashOf = [](const CBlockIndex* p) { return p ? p->GetBlockHash().ToString() : std::string("none"); };
        for (const auto& item : mapBlockIndex) {
            const CBlockIndex* p = item.second;
            v.push_back(strprintf("%s header=%s prev=%s next=%s height=%d work=%s tx=%u chaintx=%u status=%u file=%d data=%u "
                                  "undo=%u valid=%d",
                                  item.first.ToString().c_str(), p->GetBlockHeader().GetHash().ToString().c_str(),
                                  hashOf(p->pprev).c_str(), hashOf(p->pnext).c_str(), p->nHeight,
                                  p->nChainWork.ToString().c_str(), p->nTx, p->nChainTx, p->nStatus, p->nFile, p->nDataPos,
                                  p->nUndoPos, (int)setBlockIndexValid.count(const_cast<CBlockIndex*>(p))));
        }
        v.push_back(strprintf("best=%s height=%d work=%s genesis=%s", hashBestChain.ToString().c_str(), nBestHeight.load(),
                              nBestChainWork.ToString().c_str(), hashOf(pindexGenesisBlock).c_str()));
        return v;
    }

    // The hash of the block at a height of the linear chain (0: the genesis block).
    static uint256 HashAt(int nHeight) { return nHeight == 0 ? hashGenesisBlock : LinearChain()[nHeight - 1].GetHash(); }
};

} // namespace

TEST_F(BlockIndexLoadTest, AMissingRecordFailsTheLoad)
{
    struct Case {
        const char* name;
        int nHeight; // of the block whose record goes
    };
    for (const Case& c : {Case{"the tip's parent", 59}, Case{"the middle", 30}, Case{"height 1", 1}, Case{"the genesis block", 0}}) {
        SCOPED_TRACE(c.name);
        StoreLinearChain();
        ASSERT_TRUE(pblocktree->Exists(std::make_pair('b', HashAt(c.nHeight))));
        ASSERT_TRUE(pblocktree->Erase(std::make_pair('b', HashAt(c.nHeight))));

        // A restart over the same stores.
        {
            LOCK(cs_main);
            UnloadBlockIndex();
        }
        OpenStores(false);
        LogCapture log;
        EXPECT_FALSE(LoadBlockIndex());
        EXPECT_TRUE(log.Contains("ERROR: LoadBlockIndex() : no record for block " + HashAt(c.nHeight).ToString() +
                                 ", the parent of " + HashAt(c.nHeight + 1).ToString()))
            << log.Written();
        NodeEnv::Reset();
    }
}

// The same stores with every record in place load the whole chain.
TEST_F(BlockIndexLoadTest, EveryRecordInPlaceLoadsTheChain)
{
    StoreLinearChain();
    {
        LOCK(cs_main);
        UnloadBlockIndex();
    }
    OpenStores(false);
    ASSERT_TRUE(LoadBlockIndex());
    ASSERT_TRUE(InitBlockIndex());
    ASSERT_TRUE(VerifyDB());
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.size(), 61u);
    EXPECT_EQ(nBestHeight, 60);
    EXPECT_EQ(hashBestChain, HashAt(60));
    EXPECT_EQ(pindexGenesisBlock->GetBlockHash(), HashAt(0));
    CValidationState state;
    EXPECT_TRUE(ConnectBestBlock(state));
    EXPECT_EQ(nBestHeight, 60);
}

// A restart over stores that took the linear chain, a longer fork that became the best chain and
// the bad blocks on the old tip loads the index as block processing left it: every entry with
// its links, height, chain work and counts, the tip, and the candidates.
TEST_F(BlockIndexLoadTest, RestartLoadsTheIndexThatProcessingBuilt)
{
    StoreLinearChain();
    NodeEnv::ProcessAll(ForkChain());
    for (const auto& item : BadBlocks())
        NodeEnv::Process(item.second); // refused or stored on a side branch, as each one's fault decides
    std::vector<std::string> vBefore;
    {
        LOCK(cs_main);
        ASSERT_EQ(hashBestChain, ForkChain().back().GetHash());
        ASSERT_TRUE(pcoinsTip->Flush());
    }
    vBefore = IndexText();
    ASSERT_GT(vBefore.size(), 64u) << "more entries than one hashing batch";

    {
        LOCK(cs_main);
        UnloadBlockIndex();
    }
    OpenStores(false);
    ASSERT_TRUE(LoadBlockIndex());
    ASSERT_TRUE(InitBlockIndex());
    EXPECT_EQ(IndexText(), vBefore);
}
