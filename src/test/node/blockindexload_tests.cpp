// Loading the block index at start-up from a block tree that lost records: the load fails with an
// error line (start-up then offers to rebuild), and never leaves an index that stops the process
// later on.
#include <gtest/gtest.h>

#include "node/main.h"
#include "node/nodestores.h"
#include "node/txdb.h"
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
        UnloadBlockIndex();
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
    UnloadBlockIndex();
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
