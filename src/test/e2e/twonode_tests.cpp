// Two ostrine-testnode processes on loopback: a node that imported a chain and listens, and an
// empty node that connects to it, downloads the chain through the peer protocol and reaches the
// same tip; both stop in order on SIGTERM and report the same tip.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"

TEST(TwoNodes, EmptyNodeDownloadsTheChainOfItsPeer)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    ASSERT_GT(vChain.size(), 2u);
    // The fixture starts after the genesis block.
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    const std::string strTip = TipLine((int)vChain.size(), vChain.back());

    // Node A listens on a port of this process's own range; a port another program holds makes
    // A fail at its bind, and the next one is tried. The first port is held here, so the retry
    // is always taken.
    const int hHeld = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hHeld, 0);
    struct sockaddr_in addrHeld = {};
    addrHeld.sin_family = AF_INET;
    addrHeld.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addrHeld.sin_port = htons((uint16_t)PeerNode::UpcomingPort());
    const bool fHeld = bind(hHeld, (struct sockaddr*)&addrHeld, sizeof(addrHeld)) == 0 && listen(hHeld, 1) == 0;

    PeerNode nodeA(dir.path(), "a");
    const bool fStarted = nodeA.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"});
    close(hHeld);
    ASSERT_TRUE(fStarted) << "node A never came up: " << nodeA.strError;
    for (const PeerNode::BindRefusal& refusal : nodeA.vBindRefusals) {
        EXPECT_NE(refusal.strErr.find("Unable to bind to 127.0.0.1:" + std::to_string(refusal.nPort)), std::string::npos)
            << refusal.strErr;
        EXPECT_EQ(refusal.nStatus, 1);
    }
    if (fHeld) {
        EXPECT_GE(nodeA.vBindRefusals.size(), 1u);
    }
    ASSERT_TRUE(nodeA.WaitForTip(strTip)) << "node A did not finish its import; tip " << nodeA.Tip();

    PeerNode nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA.nPort), "-listen=0"})) << nodeB.strError;
    EXPECT_TRUE(nodeB.WaitForTip(strTip)) << "node B is at " << nodeB.Tip();

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    EXPECT_EQ(nodeA.child->result.strOut, "tip " + strTip);
    EXPECT_EQ(nodeB.child->result.strOut, "tip " + strTip);
}
