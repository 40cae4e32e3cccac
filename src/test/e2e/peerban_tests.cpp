// Misbehaviour scores and bans in a running ostrine-testnode. Peers on 127.0.0.0/8 are local,
// and a local peer is never scored, so the test moves into a network namespace of its own whose
// loopback device also carries 198.18.0.1 to 198.18.0.3 (a range set aside for testing): peers
// from there are scored like peers elsewhere, and nothing outside the namespace can reach them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/net/wirepeer_fixture.h"

namespace {

// Moves this thread, and the processes it starts, into a new network namespace with its
// loopback device up and carrying 198.18.0.1 to 198.18.0.3 as well.
bool EnterOwnNetwork(std::string& strError)
{
    if (unshare(CLONE_NEWNET) != 0) {
        strError = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool fOk = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    fOk = fOk && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    for (int i = 1; i <= 3 && fOk; i++) {
        memset(&ifr, 0, sizeof(ifr));
        snprintf(ifr.ifr_name, IFNAMSIZ, "lo:%d", i);
        struct sockaddr_in* psin = (struct sockaddr_in*)&ifr.ifr_addr;
        psin->sin_family = AF_INET;
        psin->sin_addr.s_addr = htonl(0xC6120000u | (unsigned int)i); // 198.18.0.i
        fOk = ioctl(fd, SIOCSIFADDR, &ifr) == 0;
        psin->sin_addr.s_addr = htonl(0xFFFFFFFFu);
        fOk = fOk && ioctl(fd, SIOCSIFNETMASK, &ifr) == 0;
    }
    if (!fOk)
        strError = std::string("configuring lo: ") + strerror(errno);
    if (fd >= 0)
        close(fd);
    return fOk;
}

} // namespace

TEST(PeerBan, ScoresAddUpToTheBanScoreThenTheAddressIsRefused)
{
    std::string strError;
    if (!EnterOwnNetwork(strError))
        GTEST_SKIP() << "needs a network namespace of its own: " << strError;

    const CNetAddr ADDR_NODE("198.18.0.1"), ADDR_BAD("198.18.0.2"), ADDR_OTHER("198.18.0.3");
    TempDir dir;
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, LinearChain());
    PeerNode node(dir.path(), "a");
    // A threshold above the 100 of one broken block, so that a second offence is needed.
    ASSERT_TRUE(node.Start({"-loadblock=" + pathImport.string(), "-banscore=110"}, {"198.18.0.1", "127.0.0.1"}))
        << node.strError;
    ASSERT_TRUE(node.WaitForTip(TipLine(60, LinearChain().back()))) << node.Tip();

    // Each of these blocks builds on the tip and breaks one rule: scores 100 and 10.
    const CBlock& blockTwoCoinbases = BadBlocks().at("two-coinbases");
    const CBlock& blockMerkle = BadBlocks().at("merkle-mismatch");
    const CBlock& blockNonFinal = BadBlocks().at("non-final");

    // A peer on a local address is only warned about.
    WirePeer local;
    ASSERT_TRUE(local.Open(CService("127.0.0.1", node.nPort))) << local.strError;
    ASSERT_TRUE(local.SendBlockWhenAsked(blockMerkle)) << local.strError;
    ASSERT_TRUE(local.Sync()) << "the local peer was dropped: " << local.strError;
    std::string strLog = node.Log();
    EXPECT_NE(strLog.find("ERROR: CheckBlock() : hashMerkleRoot mismatch"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Warning: Local node " + local.LocalAddress().ToString() + " misbehaving (delta: 100)!"),
              std::string::npos)
        << strLog;

    // Elsewhere the scores add up: 100 stays below the threshold, 110 reaches it.
    const CService addrNode(ADDR_NODE, node.nPort);
    WirePeer bad;
    ASSERT_TRUE(bad.Open(addrNode, &ADDR_BAD)) << bad.strError;
    const std::string strBad = bad.LocalAddress().ToString();
    ASSERT_TRUE(bad.Send("block", blockTwoCoinbases));
    ASSERT_TRUE(bad.Sync()) << "dropped below the threshold: " << bad.strError;
    strLog = node.Log();
    EXPECT_NE(strLog.find("ERROR: CheckBlock() : more than one coinbase"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Misbehaving: " + strBad + " (0 -> 100)\n"), std::string::npos) << strLog;

    ASSERT_TRUE(bad.Send("block", blockNonFinal));
    EXPECT_TRUE(bad.WaitClosed(10000)) << bad.strError;
    strLog = node.Log();
    EXPECT_NE(strLog.find("ERROR: AcceptBlock() : contains a non-final transaction"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Misbehaving: " + strBad + " (100 -> 110) DISCONNECTING\n"), std::string::npos) << strLog;

    // The ban is on the address, whatever the port: a new connection from it is dropped at
    // once, before the node says anything.
    WirePeer again;
    ASSERT_TRUE(again.Connect(addrNode, &ADDR_BAD)) << again.strError;
    EXPECT_TRUE(again.WaitClosed(10000)) << again.strError;
    EXPECT_EQ(again.SeenText(), "nothing");
    EXPECT_TRUE(node.WaitForLog("connection from " + again.LocalAddress().ToString() + " dropped (banned)\n")) << node.Log();

    // Other addresses are still served.
    WirePeer other;
    ASSERT_TRUE(other.Open(addrNode, &ADDR_OTHER)) << other.strError;
    EXPECT_TRUE(other.Sync()) << other.strError;

    EXPECT_TRUE(node.Stop()) << node.strError;
}
