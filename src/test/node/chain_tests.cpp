/*
 * Checks when the node counts itself as still catching up, and how it turns its peers' block
 * counts into one height. Clock, tip, checkpoint table and peer filter are process-wide, so the
 * tests set them step by step and put the clock, table and filter back at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test/support/node/chain_fixture.h"
#include "node/chain.h"
#include "node/checkpoints.h"

namespace {

const Checkpoints::MapCheckpoints mapHigh = {{0, uint256(1)}, {50, uint256(2)}};
const Checkpoints::CheckpointTable tableHigh = {&mapHigh, 0, 0, 2880.0};

} // namespace

TEST(InitialBlockDownload, UntilTheTipIsRecentOrStaysUnchangedForTenSeconds)
{
    ChainFixture chain;
    const int64_t now = 1700000000;
    SetMockTime(now);
    EXPECT_TRUE(IsInitialBlockDownload()) << "no tip";

    std::vector<CBlockIndex*> v = chain.Build(3, [&](int i) { return (unsigned int)(now - 30 * 86400 + i); });
    fImporting = true;
    EXPECT_TRUE(IsInitialBlockDownload()) << "importing";
    fImporting = false;
    fReindex = true;
    EXPECT_TRUE(IsInitialBlockDownload()) << "reindexing";
    fReindex = false;

    Checkpoints::SetTableForTesting(&tableHigh);
    EXPECT_TRUE(IsInitialBlockDownload()) << "below the checkpoint estimate";
    Checkpoints::SetTableForTesting(nullptr);

    // The wait counts from when this tip is first looked at, here at mock time now, so now + 9
    // still lies within it and now + 10 does not.
    EXPECT_TRUE(IsInitialBlockDownload()) << "a month-old tip that just changed";
    SetMockTime(now + 9);
    EXPECT_TRUE(IsInitialBlockDownload()) << "nine seconds later";
    SetMockTime(now + 10);
    EXPECT_FALSE(IsInitialBlockDownload()) << "unchanged for ten seconds";

    // A new tip restarts the wait; a recent tip is never initial download.
    CBlockIndex* p = chain.Add(v[2], (unsigned int)(now - 30 * 86400 + 5));
    ChainFixture::Activate(p);
    EXPECT_TRUE(IsInitialBlockDownload());
    // By the mock clock, which stands at now + 10, this tip is one second younger than four days,
    // so no wait is needed.
    p = chain.Add(p, (unsigned int)(now + 10 - 4 * 86400 + 1));
    ChainFixture::Activate(p);
    EXPECT_FALSE(IsInitialBlockDownload());
    SetMockTime(0);
}

TEST(PeerHeights, MedianOrCheckpointEstimateWhicheverIsHigher)
{
    CMedianFilter<int> saved = cPeerBlockCounts;
    EXPECT_EQ(GetNumBlocksOfPeers(), 0);
    for (int h : {100, 300, 200})
        cPeerBlockCounts.input(h);
    EXPECT_EQ(GetNumBlocksOfPeers(), 150); // {0, 100, 200, 300}: mean of the middle two
    Checkpoints::SetTableForTesting(&tableHigh);
    // A filter that starts at 10 gives a median below the estimate of 50.
    cPeerBlockCounts = CMedianFilter<int>(8, 10);
    EXPECT_EQ(GetNumBlocksOfPeers(), 50);
    Checkpoints::SetTableForTesting(nullptr);
    cPeerBlockCounts = saved;
}
