// Two ostrine-testnode processes on loopback: a node that imported a chain and listens, and an
// empty node that connects to it, downloads the chain through the peer protocol and reaches the
// same tip; both stop in order on SIGTERM and report the same tip.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "test/node/nodeenv_fixture.h"
#include "test/e2e/peernodes_fixture.h"
#include "test/support/util_fixture.h"

namespace {

std::vector<std::string> BaseArgs(const boost::filesystem::path& datadir, const boost::filesystem::path& tipfile)
{
    return {"-testnet", "-datadir=" + datadir.string(), "-tipfile=" + tipfile.string(), "-dnsseed=0", "-upnp=0", "-discover=0"};
}

} // namespace

TEST(TwoNodes, EmptyNodeDownloadsTheChainOfItsPeer)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    ASSERT_GT(vChain.size(), 2u);
    // The fixture starts after the genesis block.
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    const std::string strTip = std::to_string(vChain.size()) + " " + vChain.back().GetHash().ToString() + "\n";

    const boost::filesystem::path dirA = dir.path() / "a", dirB = dir.path() / "b";
    boost::filesystem::create_directories(dirA);
    boost::filesystem::create_directories(dirB);
    const boost::filesystem::path tipA = dir.path() / "tip_a.txt", tipB = dir.path() / "tip_b.txt";

    // Node A listens on a port of this process's own range; a port another program holds makes
    // A fail at its bind, and the next one is tried.
    // The first port is held here, so the retry is always taken.
    const auto PortOfTry = [](int nTry) { return 20000 + (int)((getpid() * 7 + nTry) % 20000); };
    const int hHeld = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hHeld, 0);
    struct sockaddr_in addrHeld = {};
    addrHeld.sin_family = AF_INET;
    addrHeld.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addrHeld.sin_port = htons((uint16_t)PortOfTry(0));
    const bool fHeld = bind(hHeld, (struct sockaddr*)&addrHeld, sizeof(addrHeld)) == 0 && listen(hHeld, 1) == 0;
    int nBindRefusals = 0;

    std::unique_ptr<Child> nodeA;
    int nPort = 0;
    for (int nTry = 0; nTry < 20 && !nodeA; nTry++) {
        nPort = PortOfTry(nTry);
        std::vector<std::string> vArgs = BaseArgs(dirA, tipA);
        vArgs.push_back("-loadblock=" + pathImport.string());
        vArgs.push_back("-listen");
        vArgs.push_back("-bind=127.0.0.1");
        vArgs.push_back("-port=" + std::to_string(nPort));
        auto child = std::make_unique<Child>(vArgs);
        // Either the import finishes (bound and running) or the process ends with its error.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool fRunning = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ReadTextFile(tipA) == strTip) {
                fRunning = true;
                break;
            }
            if (child->Wait(20))
                break;
        }
        if (fRunning) {
            nodeA = std::move(child);
            break;
        }
        ASSERT_TRUE(child->Wait(10000)) << "node A neither finished its import nor ended; tip " << ReadTextFile(tipA);
        ASSERT_NE(child->result.strErr.find("Unable to bind to 127.0.0.1:" + std::to_string(nPort)), std::string::npos)
            << child->result.strErr;
        EXPECT_EQ(child->result.nStatus, 1);
        nBindRefusals++;
    }
    close(hHeld);
    ASSERT_TRUE(nodeA) << "node A never came up";
    if (fHeld) {
        EXPECT_GE(nBindRefusals, 1);
    }

    std::vector<std::string> vArgsB = BaseArgs(dirB, tipB);
    vArgsB.push_back("-connect=127.0.0.1:" + std::to_string(nPort));
    vArgsB.push_back("-listen=0");
    Child nodeB(vArgsB);
    EXPECT_TRUE(WaitUntil([&] { return ReadTextFile(tipB) == strTip; }, 60000)) << "node B is at " << ReadTextFile(tipB);

    nodeB.Signal(SIGTERM);
    nodeA->Signal(SIGTERM);
    ASSERT_TRUE(nodeB.Wait(30000));
    ASSERT_TRUE(nodeA->Wait(30000));
    EXPECT_EQ(nodeA->result.nStatus, 0) << nodeA->result.strErr;
    EXPECT_EQ(nodeB.result.nStatus, 0) << nodeB.result.strErr;
    EXPECT_EQ(nodeA->result.strOut, "tip " + strTip);
    EXPECT_EQ(nodeB.result.strOut, "tip " + strTip);
}
