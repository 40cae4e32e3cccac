// The socket and message threads against real loopback sockets: accepting, framing in both
// directions, the inbound limit, bans, hostile headers, time-outs, the sync-peer choice and
// the deletion of dropped peers only once nothing holds them.
#include <gtest/gtest.h>

#include "net/connections.h"
#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "test/support/net/loopback_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>

namespace {

// Listens on 127.0.0.1 (ephemeral port) and runs the socket and message threads.
class NetThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fDiscover = false;
        RegisterNodeCoreInterface(&nodeCore);
        std::string strError;
        ASSERT_TRUE(BindListenPort(CService("127.0.0.1", 0), strError)) << strError;
        nPort = LocalPort((int)vhListenSocket.back());
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
    }
    void TearDown() override
    {
        threads.interrupt_all();
        threads.join_all();
        NetCleanup();
        RegisterNodeCoreInterface(nullptr);
        SetMockTime(0);
        nMaxConnections = 125;
        CNode::ClearBanned();
    }
    size_t PeerCount()
    {
        LOCK(cs_vNodes);
        return vNodes.size();
    }
    CNode* OnlyPeer()
    {
        LOCK(cs_vNodes);
        return vNodes.size() == 1 ? vNodes[0] : nullptr;
    }
    bool PingPong(TestClient& client, uint64_t nNonce)
    {
        if (!client.Send(FrameMessage("ping", PingPayload(nNonce))))
            return false;
        std::string strCommand;
        Bytes payload;
        return client.ReadMessage(strCommand, payload) && strCommand == "pong" && payload == PingPayload(nNonce);
    }

    PingPongNodeCore nodeCore;
    boost::thread_group threads;
    int nPort = 0;
};

TEST_F(NetThreads, AcceptsAndAnswersInEitherFeed)
{
    LogTail log;
    TestClient client(nPort);
    ASSERT_TRUE(client.fConnected);
    EXPECT_TRUE(PingPong(client, 42));
    EXPECT_NE(std::string::npos, log.Text().find("accepted connection 127.0.0.1:"));
    CNode* pnode = OnlyPeer();
    ASSERT_NE(nullptr, pnode);
    EXPECT_TRUE(pnode->fIncoming);

    // One byte at a time, then many messages in one write.
    Bytes ping = FrameMessage("ping", PingPayload(7));
    for (unsigned char c : ping)
        ASSERT_TRUE(client.Send(Bytes{c}));
    std::string strCommand;
    Bytes payload;
    ASSERT_TRUE(client.ReadMessage(strCommand, payload));
    EXPECT_EQ(PingPayload(7), payload);

    Bytes burst;
    for (uint64_t i = 0; i < 2000; i++) {
        Bytes f = FrameMessage("ping", PingPayload(i));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(client.Send(burst)); // 64 KiB and more at once
    for (uint64_t i = 0; i < 2000; i++) {
        ASSERT_TRUE(client.ReadMessage(strCommand, payload)) << i;
        ASSERT_EQ(PingPayload(i), payload);
    }
}

TEST_F(NetThreads, HostileHeadersDropOnlyThatPeer)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool fDropped;
    };
    Bytes oversized = FrameMessage("block", Bytes());
    uint32_t nTooBig = MAX_SIZE + 1;
    memcpy(&oversized[16], &nTooBig, 4);
    Bytes badMagic = FrameMessage("ping", PingPayload(1));
    badMagic[0] ^= 0xff;
    const Case cases[] = {
        {"size above the limit", oversized, true},
        {"wrong message start", badMagic, true}, // the protocol handler refuses it
    };
    TestClient good(nPort);
    ASSERT_TRUE(PingPong(good, 1));
    for (const Case& c : cases) {
        LogTail log;
        TestClient bad(nPort);
        ASSERT_TRUE(bad.Send(c.bytes));
        EXPECT_EQ(c.fDropped, bad.WaitClosed(5000)) << c.what;
        EXPECT_NE(std::string::npos, log.Text().find("disconnecting node 127.0.0.1:")) << c.what;
        EXPECT_TRUE(PingPong(good, 2)) << c.what; // the others are still served
    }
}

TEST_F(NetThreads, InboundLimitKeepsOutboundSlotsFree)
{
    nMaxConnections = OUTBOUND_SLOT_COUNT + 2;
    TestClient a(nPort), b(nPort);
    ASSERT_TRUE(PingPong(a, 1));
    ASSERT_TRUE(PingPong(b, 2));
    TestClient c(nPort);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(2u, PeerCount());
    EXPECT_TRUE(PingPong(a, 3));
}

TEST_F(NetThreads, PeerThatNeverReadsIsBoundedAndOthersAreServed)
{
    SetArg("-maxsendbuffer", "10");    // 10,000 bytes
    SetArg("-maxreceivebuffer", "10"); // 10,000 bytes
    TestClient flooder(nPort);
    ASSERT_TRUE(PingPong(flooder, 1));
    CNode* pnode = OnlyPeer();
    ASSERT_NE(nullptr, pnode);
    fcntl(flooder.fd, F_SETFL, fcntl(flooder.fd, F_GETFL, 0) | O_NONBLOCK);
    Bytes burst;
    for (uint64_t i = 0; i < 2000; i++) {
        Bytes f = FrameMessage("ping", PingPayload(i));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    // Keep writing without reading until the node stops taking bytes.
    size_t nStalls = 0;
    for (int i = 0; i < 20000 && nStalls < 100; i++) {
        if (send(flooder.fd, burst.data(), burst.size(), MSG_NOSIGNAL) <= 0) {
            nStalls++;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(100u, nStalls);
    {
        LOCK(pnode->cs_vSend);
        EXPECT_LE(pnode->nSendSize, SendBufferLimit() + 32);
    }
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_LE(pnode->GetTotalRecvSize(), ReceiveFloodSize() + 65536 + 24);
    }
    TestClient other(nPort);
    EXPECT_TRUE(PingPong(other, 2));
    mapArgs.erase("-maxsendbuffer");
    mapArgs.erase("-maxreceivebuffer");
}

TEST_F(NetThreads, AddedNodeMayComeInAtTheLimit)
{
    nMaxConnections = OUTBOUND_SLOT_COUNT + 1;
    TestClient a(nPort);
    ASSERT_TRUE(PingPong(a, 1));
    {
        LOCK(cs_setservAddNodeAddresses);
        setservAddNodeAddresses.insert(CNetAddr("127.0.0.1"));
    }
    TestClient b(nPort);
    EXPECT_TRUE(PingPong(b, 2));
    EXPECT_EQ(2u, PeerCount());
    LOCK(cs_setservAddNodeAddresses);
    setservAddNodeAddresses.clear();
}

TEST_F(NetThreads, FewerConnectionsThanOutboundSlotsAcceptsNoInbound)
{
    nMaxConnections = 10;
    TestClient c(nPort);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(0u, PeerCount());
}

TEST_F(NetThreads, BannedAddressIsRefused)
{
    {
        LOCK(CNode::cs_setBanned);
        CNode::setBanned[CNetAddr("127.0.0.1")] = GetTime() + 1000;
    }
    LogTail log;
    TestClient c(nPort);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return log.Text().find("dropped (banned)\n") != std::string::npos; }));
    EXPECT_NE(std::string::npos, log.Text().find("connection from 127.0.0.1:"));
    EXPECT_EQ(0u, PeerCount());
}

TEST_F(NetThreads, SilentOutboundPeerIsDroppedAfterSixtySeconds)
{
    int nSilentPort;
    int fdSilent = ListenLoopback(nSilentPort);
    CNode* pnode = ConnectNode(CAddress(CService("127.0.0.1", nSilentPort)));
    ASSERT_NE(nullptr, pnode);
    {
        LOCK(cs_vNodes);
        pnode->ReleaseReference(); // the caller's reference, as a one-off test caller
        pnode->fOpenedByUs = true;
        pnode->AddReference();
    }
    EXPECT_EQ(0, pnode->nLastRecvTime);
    LogTail log;
    SetMockTime(GetTime() + 61);
    EXPECT_TRUE(WaitFor([&] { return PeerCount() == 0; }));
    EXPECT_NE(std::string::npos, log.Text().find("socket no message in first 60 seconds, 0 1\n"));
    close(fdSilent);
}

TEST_F(NetThreads, InactivityTimeouts)
{
    // A peer that stopped sending while our sends go through.
    {
        TestClient client(nPort);
        ASSERT_TRUE(PingPong(client, 1));
        CNode* pnode = OnlyPeer();
        ASSERT_NE(nullptr, pnode);
        LogTail log;
        SetMockTime(GetTime() + 5401);
        pnode->PushMessage("verack");
        EXPECT_TRUE(WaitFor([&] { return PeerCount() == 0; }));
        EXPECT_NE(std::string::npos, log.Text().find("socket inactivity timeout\n"));
        SetMockTime(0);
    }
    // A peer that stopped reading: our queue never empties.
    {
        TestClient client(nPort);
        ASSERT_TRUE(PingPong(client, 1));
        CNode* pnode = OnlyPeer();
        ASSERT_NE(nullptr, pnode);
        pnode->PushMessage("block", Bytes(20000000));
        {
            LOCK(pnode->cs_vSend);
            ASSERT_FALSE(pnode->vSendQueue.empty());
        }
        LogTail log;
        SetMockTime(GetTime() + 5401);
        EXPECT_TRUE(WaitFor([&] { return PeerCount() == 0; }));
        EXPECT_NE(std::string::npos, log.Text().find("socket not sending\n"));
    }
}

// Single passes of the two loops, with no threads running.
class NetPasses : public ::testing::Test
{
protected:
    void TearDown() override
    {
        NetCleanup();
        RegisterNodeCoreInterface(nullptr);
        pnodeSync = nullptr;
    }
    static CNode* AddPeer(const char* ip)
    {
        CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService(ip, 22554)), "", true);
        LOCK(cs_vNodes);
        pnode->AddReference();
        vNodes.push_back(pnode);
        return pnode;
    }
};

TEST_F(NetPasses, DroppedPeerIsDeletedOnlyWhenFree)
{
    CNode* pnode = AddPeer("10.0.0.1");
    {
        LOCK(cs_vNodes);
        pnode->AddReference(); // as if the message thread were working on it
    }
    pnode->fDropRequested = true;
    unsigned int nPrev = 1;
    SocketHandlerPass(nPrev);
    {
        LOCK(cs_vNodes);
        EXPECT_TRUE(vNodes.empty());
        ASSERT_EQ(1u, vNodesDisconnected.size());
    }
    SocketHandlerPass(nPrev);
    EXPECT_EQ(1u, vNodesDisconnected.size()); // still referenced

    {
        LOCK(cs_vNodes);
        pnode->ReleaseReference();
    }
    for (CCriticalSection* pcs : {&pnode->cs_vSend, &pnode->cs_vRecvMsg, &pnode->cs_inventory}) {
        std::atomic<bool> fHeld(false), fRelease(false);
        std::thread holder([&] {
            LOCK(*pcs);
            fHeld = true;
            while (!fRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!fHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SocketHandlerPass(nPrev);
        EXPECT_EQ(1u, vNodesDisconnected.size()); // a busy lock keeps it
        fRelease = true;
        holder.join();
    }
    SocketHandlerPass(nPrev);
    EXPECT_TRUE(vNodesDisconnected.empty());
}

TEST_F(NetPasses, ConnectionCountIsNotifiedOncePerChange)
{
    std::vector<int> vCounts;
    boost::signals2::scoped_connection conn =
        uiInterface.NotifyNumConnectionsChanged.connect([&](int n) { vCounts.push_back(n); });
    unsigned int nPrev = 0;
    SocketHandlerPass(nPrev);
    EXPECT_TRUE(vCounts.empty());
    CNode* a = AddPeer("10.0.0.1");
    AddPeer("10.0.0.2");
    SocketHandlerPass(nPrev);
    SocketHandlerPass(nPrev);
    a->fDropRequested = true;
    SocketHandlerPass(nPrev);
    EXPECT_EQ((std::vector<int>{2, 1}), vCounts);
}

TEST_F(NetPasses, SyncPeerIsTheEligiblePeerHeardFromLongestAgo)
{
    struct Peer {
        const char* ip;
        int64_t nLastRecv;
        bool fLight;
        bool fAddrFetch;
        int nVersion;
        int nHeight;
    };
    const Peer peers[] = {
        {"10.0.0.1", 100, true, false, 70001, 0},  // light peer
        {"10.0.0.2", 100, false, true, 70001, 0},  // address fetch only
        {"10.0.0.3", 100, false, false, 32100, 0}, // version in the excluded range
        {"10.0.0.4", 100, false, false, 70001, -200}, // too far behind (best height -1)
        {"10.0.0.5", 300, false, false, 70001, 0},
        {"10.0.0.6", 200, false, false, 70001, 0}, // heard from longest ago among the eligible
        {"10.0.0.7", 200, false, false, 70001, 0}, // a tie keeps the earlier one
    };
    std::vector<CNode*> vPeers;
    for (const Peer& p : peers) {
        CNode* pnode = AddPeer(p.ip);
        pnode->nLastRecvTime = p.nLastRecv;
        pnode->fLightPeer = p.fLight;
        pnode->fAddrFetchOnly = p.fAddrFetch;
        pnode->nVersion = p.nVersion;
        pnode->nAnnouncedHeight = p.nHeight;
        pnode->fHandshakeDone = true;
        vPeers.push_back(pnode);
    }
    MessageHandlerPass();
    EXPECT_EQ(vPeers[5], pnodeSync.load());
    EXPECT_TRUE(vPeers[5]->fSyncStartPending);
    EXPECT_FALSE(vPeers[6]->fSyncStartPending);

    vPeers[5]->CloseSocketDisconnect();
    EXPECT_EQ(nullptr, pnodeSync.load());
    MessageHandlerPass();
    EXPECT_EQ(vPeers[6], pnodeSync.load());
}

TEST(BindListenPort, SecondBindOfAPortInUseFails)
{
    fDiscover = false;
    std::string strError;
    ASSERT_TRUE(BindListenPort(CService("127.0.0.1", 0), strError));
    int nPort = LocalPort((int)vhListenSocket.back());
    EXPECT_FALSE(BindListenPort(CService("127.0.0.1", nPort), strError));
    EXPECT_EQ(strprintf("Unable to bind to 127.0.0.1:%d on this computer. Talvane is probably already running.", nPort),
              strError);
    NetCleanup();
}

} // namespace
