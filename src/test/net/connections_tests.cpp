// Outbound connections against loopback listeners: ConnectNode and OpenNetworkConnection, the
// one-shot queue, single attempts, -connect and -addnode, and StartNode with StopNode.
#include <gtest/gtest.h>

#include "net/addrman.h"
#include "net/connections.h"
#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "test/support/net/loopback_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/util.h"

#include <boost/thread/thread.hpp>

namespace {

// A loopback port with nothing listening (bound, never listened on, so connects are refused).
struct ClosedPort {
    int fd;
    int nPort;
    ClosedPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr*)&a, sizeof(a));
        nPort = LocalPort(fd);
    }
    ~ClosedPort() { close(fd); }
};

class Outbound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fDiscover = false;
        fdListen = ListenLoopback(nPort);
        strDest = strprintf("127.0.0.1:%d", nPort);
    }
    void TearDown() override
    {
        close(fdListen);
        NetCleanup();
        LOCK(cs_vOneShots);
        vOneShots.clear();
    }
    static size_t PeerCount()
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }
    // The first message a freshly accepted connection receives.
    bool AcceptVersion(TestClient& peer)
    {
        peer.fd = AcceptWithin(fdListen);
        std::string strCommand;
        Bytes payload;
        return peer.fd >= 0 && peer.ReadMessage(strCommand, payload) && strCommand == "version";
    }

    int fdListen = -1;
    int nPort = 0;
    std::string strDest;
};

TEST_F(Outbound, ConnectNodeSendsVersionAndReusesTheConnection)
{
    LogTail log;
    CAddress addr(CService("127.0.0.1", nPort));
    CNode* pnode = ConnectNode(addr);
    ASSERT_NE(nullptr, pnode);
    TestClient peer;
    EXPECT_TRUE(AcceptVersion(peer));
    EXPECT_FALSE(pnode->fIncoming);
    {
        LOCK(cs_vNodes);
        EXPECT_EQ(1, pnode->GetRefCount());
    }
    EXPECT_NE(std::string::npos, log.Text().find("trying connection 127.0.0.1:" + std::to_string(nPort)));
    EXPECT_NE(std::string::npos, log.Text().find("connected 127.0.0.1:" + std::to_string(nPort)));

    EXPECT_EQ(pnode, ConnectNode(addr)); // the same address and port: the connected peer
    {
        LOCK(cs_vNodes);
        EXPECT_EQ(2, pnode->GetRefCount());
    }
    // Another port of a connected address is refused by OpenNetworkConnection.
    EXPECT_FALSE(OpenNetworkConnection(CAddress(CService("127.0.0.1", nPort + 1))));
    EXPECT_EQ(1u, PeerCount());
}

TEST_F(Outbound, OneShotQueue)
{
    ClosedPort closed;
    std::string strBad = strprintf("127.0.0.1:%d", closed.nPort);
    CCountingSemaphore sem(1);
    semOutbound = &sem;

    // A failed destination goes to the back of the queue.
    AddOneShot(strBad);
    AddOneShot(strDest);
    ProcessOneShot();
    {
        LOCK(cs_vOneShots);
        ASSERT_EQ(2u, vOneShots.size());
        EXPECT_EQ(strDest, vOneShots.front());
        EXPECT_EQ(strBad, vOneShots.back());
    }
    // A reachable one becomes an address-fetch peer holding the slot.
    ProcessOneShot();
    CNode* pnode = FindNode(strDest);
    ASSERT_NE(nullptr, pnode);
    EXPECT_TRUE(pnode->fAddrFetchOnly);
    EXPECT_TRUE(pnode->fOpenedByUs);
    EXPECT_FALSE(sem.try_wait()); // the only slot is with the peer
    // With no free slot the destination is lost.
    ProcessOneShot();
    {
        LOCK(cs_vOneShots);
        EXPECT_TRUE(vOneShots.empty());
    }
    // Dropping the peer gives back its slot and its reference; it is then deleted.
    pnode->fDropRequested = true;
    unsigned int nPrev = 0;
    SocketHandlerPass(nPrev);
    SocketHandlerPass(nPrev);
    EXPECT_TRUE(vNodesDisconnected.empty());
    EXPECT_TRUE(sem.try_wait());
    semOutbound = NULL;
}

TEST_F(Outbound, SingleAttemptIsReleasedWhenDropped)
{
    ClosedPort closed;
    EXPECT_FALSE(ConnectNodeOnce(strprintf("127.0.0.1:%d", closed.nPort)));
    EXPECT_EQ(0u, PeerCount());

    ASSERT_TRUE(ConnectNodeOnce(strDest));
    CNode* pnode = FindNode(strDest);
    ASSERT_NE(nullptr, pnode);
    {
        LOCK(cs_vNodes);
        EXPECT_EQ(1, pnode->GetRefCount());
    }
    pnode->CloseSocketDisconnect();
    unsigned int nPrev = 0;
    SocketHandlerPass(nPrev);
    {
        LOCK(cs_vNodes);
        EXPECT_TRUE(vNodes.empty());
    }
    SocketHandlerPass(nPrev);
    EXPECT_TRUE(vNodesDisconnected.empty()); // deleted, not leaked
}

TEST(AddedNodes, ANameRotatesOverItsAddressesAndIsSkippedWhileConnected)
{
    std::vector<CService> vMulti = {CService("10.0.0.1", 22554), CService("10.0.0.2", 22554), CService("10.0.0.3", 22554)};
    std::vector<CService> vSingle = {CService("10.0.1.1", 22554)};
    std::list<std::vector<CService> > lGroups = {vMulti, vSingle};
    struct Case {
        unsigned int nPass;
        const char* pszMultiTarget;
    };
    const Case cases[] = {{0, "10.0.0.1:22554"}, {1, "10.0.0.2:22554"}, {2, "10.0.0.3:22554"}, {3, "10.0.0.1:22554"}};
    for (const Case& c : cases) {
        std::vector<CService> v = AddedNodeTargets(lGroups, c.nPass);
        ASSERT_EQ(2u, v.size());
        EXPECT_EQ(c.pszMultiTarget, v[0].ToString()) << c.nPass;
        EXPECT_EQ("10.0.1.1:22554", v[1].ToString());
    }
    // One connected address of a name takes the whole name out of the pass.
    CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("10.0.0.2", 22554)), "", false);
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode->AddReference());
    }
    std::vector<CService> v = AddedNodeTargets(lGroups, 0);
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ("10.0.1.1:22554", v[0].ToString());
    NetCleanup();
}

TEST(FixedSeeds, DefaultPortAndOneToTwoWeeksOld)
{
    int64_t nNow = GetTime();
    std::vector<CAddress> v = FixedSeedAddresses();
    ASSERT_EQ(2u, v.size());
    for (const CAddress& a : v) {
        EXPECT_EQ(GetDefaultPort(), a.GetPort());
        EXPECT_EQ((uint64_t)SERVICE_FULL_NODE, a.nServiceBits);
        EXPECT_LE((int64_t)a.nLastSeen, nNow - 7 * 86400);
        EXPECT_GE((int64_t)a.nLastSeen, nNow - 14 * 86400 - 1);
        EXPECT_FALSE(a.IsRoutable()); // placeholders: never dialled
    }
    CAddrMan empty;
    EXPECT_FALSE(empty.Add(v, CNetAddr("127.0.0.1")));
    EXPECT_EQ(0, empty.size());
}

TEST(DNSSeeds, BehindANameProxyTheSeedsBecomeOneShots)
{
    ASSERT_TRUE(SetNameProxy(CService("127.0.0.1", 9050)));
    LogTail log;
    ThreadDNSAddressSeed();
    SetNameProxy(CService(), 0);
    std::deque<std::string> vQueued;
    {
        LOCK(cs_vOneShots);
        vQueued.swap(vOneShots);
    }
    ASSERT_EQ(12u, vQueued.size());
    EXPECT_EQ("seed-a.invalid", vQueued.front());
    EXPECT_NE(std::string::npos, log.Text().find("Loading addresses from DNS seeds (could take a while)\n"));
    EXPECT_NE(std::string::npos, log.Text().find("0 addresses found from DNS seeds\n"));

    fTestNet = true; // the test network has no seeds
    ASSERT_TRUE(SetNameProxy(CService("127.0.0.1", 9050)));
    ThreadDNSAddressSeed();
    SetNameProxy(CService(), 0);
    fTestNet = false;
    LOCK(cs_vOneShots);
    EXPECT_TRUE(vOneShots.empty());
}

// StartNode with everything that could leave the machine switched off.
class NodeStartStop : public Outbound
{
protected:
    void SetUp() override
    {
        Outbound::SetUp();
        SetArg("-dnsseed", "0");
        SetArg("-upnp", "0");
        fNoListen = false;
        std::string strError;
        ASSERT_TRUE(BindListenPort(CService("127.0.0.1", 0), strError)) << strError;
    }
    void TearDown() override
    {
        mapMultiArgs.erase("-connect");
        mapMultiArgs.erase("-addnode");
        Outbound::TearDown();
    }
    boost::thread_group threads;
};

TEST_F(NodeStartStop, ConnectListAndAddedNodesThenStopJoinsEveryThread)
{
    // The added node listens on another loopback address: a node opens one connection per
    // address, so an added node sharing the -connect peer's address would be skipped whenever
    // the -connect peer is connected first.
    int nAddPort;
    int fdAdd = ListenLoopback(nAddPort, 0x7f000002);
    std::string strAdd = strprintf("127.0.0.2:%d", nAddPort);
    mapMultiArgs["-connect"] = {strDest};
    mapMultiArgs["-addnode"] = {strAdd};
    LogTail log;

    StartNode(threads);
    TestClient viaConnect;
    EXPECT_TRUE(AcceptVersion(viaConnect));
    TestClient viaAddNode;
    viaAddNode.fd = AcceptWithin(fdAdd);
    EXPECT_GE(viaAddNode.fd, 0); // "addcon" connects its list also with -connect
    EXPECT_TRUE(WaitFor([&] { return FindNode(strAdd) != nullptr && FindNode(strDest) != nullptr; }));
    {
        LOCK(cs_setservAddNodeAddresses);
        EXPECT_EQ(1u, setservAddNodeAddresses.count(CNetAddr("127.0.0.2")));
    }
    CNode* pAdded = FindNode(CService("127.0.0.2", nAddPort));
    ASSERT_NE(nullptr, pAdded);
    // The connecting thread marks the peer as its own just after listing it.
    EXPECT_TRUE(WaitFor([&] { return pAdded->fOpenedByUs.load(); })) << "hang guard: the added node was never marked as opened by us";

    threads.interrupt_all();
    threads.join_all();
    EXPECT_TRUE(StopNode());
    std::string text = log.Text();
    for (const char* psz : {"DNS seeding disabled\n", "net thread interrupt\n", "msghand thread interrupt\n",
                            "opencon thread interrupt\n", "addcon thread interrupt\n", "dumpaddr thread stop\n",
                            "StopNode()\n", "Flushed 0 addresses to peers.dat"})
        EXPECT_NE(std::string::npos, text.find(psz)) << psz;
    EXPECT_TRUE(boost::filesystem::exists(GetDataDir() / "peers.dat"));
    close(fdAdd);
}

} // namespace
