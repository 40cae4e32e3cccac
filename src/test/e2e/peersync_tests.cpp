// Block download between ostrine-testnode processes when the peer a node downloads from goes
// away: the node picks another of its peers and finishes from there.
#include <gtest/gtest.h>

#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/core/tempdir_fixture.h"

TEST(PeerSync, ANewSyncPeerIsChosenWhenTheFirstGoes)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathHalf = dir.path() / "half.dat", pathAll = dir.path() / "all.dat";
    WriteBlockRecords(pathHalf, std::vector<CBlock>(vChain.begin(), vChain.begin() + 30));
    WriteBlockRecords(pathAll, vChain);

    // B downloads from A1, which has half the chain.
    PeerNode nodeA1(dir.path(), "a1"), nodeA2(dir.path(), "a2"), nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeA1.Start({"-loadblock=" + pathHalf.string()}, {"127.0.0.1"})) << nodeA1.strError;
    ASSERT_TRUE(nodeA1.WaitForTip(TipLine(30, vChain[29]))) << nodeA1.Tip();
    ASSERT_TRUE(nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA1.nPort)}, {"127.0.0.1"})) << nodeB.strError;
    ASSERT_TRUE(nodeB.WaitForTip(TipLine(30, vChain[29]))) << nodeB.Tip();

    // A2 imports the whole chain on its own first, so that it announces no block to B; then it
    // connects to B, and B keeps downloading from A1 while A1 is there.
    ASSERT_TRUE(nodeA2.Start({"-loadblock=" + pathAll.string(), "-exitafterimport"})) << nodeA2.strError;
    ASSERT_TRUE(nodeA2.child->Wait(120000)) << "hang guard";
    ASSERT_EQ(nodeA2.Tip(), TipLine(60, vChain[59]));
    ASSERT_TRUE(nodeA2.Start({"-connect=127.0.0.1:" + std::to_string(nodeB.nPort)})) << nodeA2.strError;
    ASSERT_TRUE(nodeB.WaitForLog("receive version message: version 70001, blocks=60")) << nodeB.Log();
    EXPECT_EQ(nodeB.Tip(), TipLine(30, vChain[29]));

    // Without A1, B asks A2 and reaches its tip.
    ASSERT_TRUE(nodeA1.Stop()) << nodeA1.strError;
    EXPECT_TRUE(nodeB.WaitForTip(TipLine(60, vChain[59]))) << nodeB.Tip();
    EXPECT_NE(nodeA2.Log().find("getblocks 31 to "), std::string::npos) << nodeA2.Log();

    EXPECT_TRUE(nodeA2.Stop()) << nodeA2.strError;
    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
}
