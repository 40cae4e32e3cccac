/*
 * Checks the checkpoint lookups and the sync progress estimate against a small table whose hashes
 * are computed, then looks at the tables the two networks really carry. A fixture installs the
 * test table through a global setting and takes it out again, so the tests that use it must derive
 * from that fixture. Block checks compare a height and a hash, while the last-checkpoint search
 * looks for listed hashes in a block index the test fills by hand. Both are repeated with the
 * option switched off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "test/support/node/chain_fixture.h"
#include "node/checkpoints.h"
#include "test/support/core/util_fixture.h"

namespace {

// Distinct for each height and never zero here: height 0 gives 17 and height 889 gives 889002684,
// so uint256(0) matches no entry.
uint256 HashAt(int nHeight) { return uint256((uint64_t)nHeight * 1000003 + 17); }

// A table with the main network's heights and figures; the hashes are made up.
const Checkpoints::MapCheckpoints mapTest = {
    {0, HashAt(0)}, {889, HashAt(889)}, {1568, HashAt(1568)}, {4678, HashAt(4678)}, {5815, HashAt(5815)},
};
// The zero means no transactions are counted up to the last checkpoint, so the progress test can
// treat all of a tip's transactions as later ones.
const Checkpoints::CheckpointTable tableTest = {&mapTest, 1445634720, 0, 2880.0};

class CheckpointTableFixture : public ::testing::Test
{
protected:
    CheckpointTableFixture() { Checkpoints::SetTableForTesting(&tableTest); }
    ~CheckpointTableFixture() override { Checkpoints::SetTableForTesting(nullptr); }
    ArgsGuard args;
};

// An index entry with a hash of its own, for GetLastCheckpoint.
CBlockIndex* Entry(const uint256& hash, int nHeight)
{
    LOCK(cs_main);
    CBlockIndex* p = new CBlockIndex();
    p->nHeight = nHeight;
    // phashBlock points at the key inside the map node, which stays in place while other entries
    // are added. The hash must be new: for a duplicate, insert keeps the old entry and p is not in
    // the index.
    p->phashBlock = &mapBlockIndex.insert(std::make_pair(hash, p)).first->first;
    return p;
}

} // namespace

TEST_F(CheckpointTableFixture, ListedHeightsMustMatch)
{
    struct Case { int nHeight; uint256 hash; bool fOk; };
    const Case cases[] = {
        {889, HashAt(889), true},
        {889, HashAt(890), false},
        {890, HashAt(12345), true}, // not listed
        {0, HashAt(0), true},
        {5815, uint256(0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Checkpoints::CheckBlock(c.nHeight, c.hash), c.fOk) << c.nHeight;
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 5815);

    SetArg("-checkpoints", "0"); // keeps -datadir, unlike a fresh command line
    // With the option off even the two mismatching cases pass.
    for (const Case& c : cases)
        EXPECT_TRUE(Checkpoints::CheckBlock(c.nHeight, c.hash)) << c.nHeight;
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    // The hardened checkpoint ignores the option.
    LogCapture log;
    EXPECT_EQ(Checkpoints::GetLatestHardenedCheckpoint(), HashAt(5815));
    EXPECT_TRUE(log.Contains("GetLatestHardenedCheckpoint\n"));
}

TEST_F(CheckpointTableFixture, LastCheckpointIsTheHighestPresent)
{
    ChainFixture chain; // empties the index before and after
    CBlockIndex* p0 = Entry(HashAt(0), 0);
    CBlockIndex* p1568 = Entry(HashAt(1568), 1568);
    // Height 4678 is listed, but the search goes by hash, so the answer stays at 1568.
    Entry(uint256(4678), 4678); // not the listed hash
    {
        LOCK(cs_main);
        EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), p1568);
    }
    std::map<uint256, CBlockIndex*> only0 = {{HashAt(0), p0}};
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(only0), p0);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(std::map<uint256, CBlockIndex*>()), nullptr);
    SetArg("-checkpoints", "0"); // keeps -datadir, unlike a fresh command line
    {
        LOCK(cs_main);
        EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), nullptr);
    }
}

TEST_F(CheckpointTableFixture, ProgressWeighsLaterTransactionsFiveTimes)
{
    EXPECT_EQ(Checkpoints::GuessVerificationProgress(nullptr), 0.0);
    CBlockIndex tip;
    tip.nChainTx = 1000;
    const int64_t now = (int64_t)time(nullptr);
    struct Case { int64_t nAge; double fExpected; double fTolerance; const char* why; };
    // 1000 transactions weigh 5000; a day adds 2880 expected ones weighing 14400, giving 5000 /
    // 19400.
    const Case cases[] = {
        {0, 1.0, 1e-3, "a tip of now"},
        {86400, 5000.0 / (5000.0 + 14400.0), 1e-3, "one day old: about 0.258"},
        {-86400, 5000.0 / (5000.0 - 14400.0), 1e-2, "a tip in the future: above 1 (unclamped)"},
    };
    for (const Case& c : cases) {
        tip.nTime = (unsigned int)(now - c.nAge);
        EXPECT_NEAR(Checkpoints::GuessVerificationProgress(&tip), c.fExpected, std::fabs(c.fExpected) * c.fTolerance) << c.why;
    }
    tip.nTime = (unsigned int)(now - 86400);
    EXPECT_NEAR(Checkpoints::GuessVerificationProgress(&tip), 0.258, 0.001);
}

TEST(CheckpointTables, NetworksListOnlyTheirGenesisBlock)
{
    ArgsGuard args;
    // fTestNet is global, so it is put back after the loop; EXPECT failures do not leave the test
    // early.
    const bool fSaved = fTestNet;
    for (bool fTest : {false, true}) {
        fTestNet = fTest;
        EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0) << fTest;
        EXPECT_EQ(Checkpoints::Table().mapCheckpoints->size(), 1u);
        EXPECT_EQ(Checkpoints::Table().mapCheckpoints->begin()->second,
                  uint256(fTest ? GENESIS_HASH_TESTNET : GENESIS_HASH_MAIN));
    }
    fTestNet = fSaved;
    EXPECT_EQ(Checkpoints::data.nTimeLastCheckpoint, 1445634720);
    EXPECT_EQ(Checkpoints::dataTestnet.nTimeLastCheckpoint, 1373481000);
}
