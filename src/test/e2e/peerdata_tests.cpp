// Data requests to a running ostrine-testnode from a peer that reads slowly: the node stops
// answering while its send queue for the peer is over -maxsendbuffer and answers the rest of the
// requests, in order, as the queue drains.
#include <gtest/gtest.h>

#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/net/wirepeer_fixture.h"

TEST(PeerData, RequestsHeldBackByAFullSendQueueAreAnsweredInOrderLater)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    PeerNode node(dir.path(), "a");
    // A send queue of 10,000 bytes holds a few dozen of these blocks.
    ASSERT_TRUE(node.Start({"-loadblock=" + pathImport.string(), "-maxsendbuffer=10"}, {"127.0.0.1"})) << node.strError;
    ASSERT_TRUE(node.WaitForTip(TipLine(60, vChain.back()))) << node.Tip();

    // The whole chain 800 times over in one request: some 14 MB of answers, more than the two
    // sockets' buffers hold, so most of them wait for the queue to drain.
    WirePeer slow;
    slow.nReceiveBuffer = 4096;
    ASSERT_TRUE(slow.Open(CService("127.0.0.1", node.nPort))) << slow.strError;
    std::vector<CInv> vRequest;
    for (int nRound = 0; nRound < 800; nRound++)
        for (const CBlock& block : vChain)
            vRequest.push_back(CInv(INV_BLOCK, block.GetHash()));
    ASSERT_TRUE(slow.Send("getdata", vRequest));
    // The slow peer reads nothing while the node runs a few passes of its message thread (each
    // round trip of another peer takes one): its socket fills and the answers back up.
    WirePeer other;
    ASSERT_TRUE(other.Open(CService("127.0.0.1", node.nPort))) << other.strError;
    for (int nPass = 0; nPass < 5; nPass++)
        ASSERT_TRUE(other.Sync()) << other.strError;

    for (size_t i = 0; i < vRequest.size(); i++) {
        WireMessage msg;
        ASSERT_TRUE(slow.WaitFor("block", msg, 60000)) << "answer " << i << ": " << slow.strError;
        CBlock block;
        msg.payload >> block;
        ASSERT_EQ(block.GetHash(), vRequest[i].hashItem) << "answer " << i;
    }
    // Nothing more is owed: a ping is answered with no block before its pong.
    ASSERT_TRUE(slow.Sync()) << slow.strError;
    WireMessage msg;
    EXPECT_FALSE(slow.WaitFor("block", msg, 0));

    EXPECT_TRUE(node.Stop()) << node.strError;
}
