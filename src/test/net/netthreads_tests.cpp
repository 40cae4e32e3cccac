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
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>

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
        // The threads read these options; the map is written directly only once they have ended.
        mapArgs.erase("-maxsendbuffer");
        mapArgs.erase("-maxreceivebuffer");
        SetMockTime(0);
        nMessageWaitMillis = 100;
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

// A complete message wakes the message thread: a ping is answered without waiting out the
// thread's pause between passes. The pause is made longer than the client's 10 s wait for the
// pong, so only the wake-up can bring the answers.
TEST_F(NetThreads, PingIsAnsweredWithoutWaitingOutThePause)
{
    nMessageWaitMillis = 3600000;
    TestClient client(nPort);
    for (uint64_t i = 0; i <= 20; i++)
        ASSERT_TRUE(PingPong(client, i)) << "ping " << i << " waited for the pause to run out";
}

// Interruption stops both threads at once: with no peer (the message thread is inside its
// wait) and with a peer whose message is half received.
TEST_F(NetThreads, ThreadsStopAtOnceInTheirWaitAndMidMessage)
{
    for (bool fMidMessage : {false, true}) {
        SCOPED_TRACE(fMidMessage ? "mid-message" : "no peer");
        if (fMidMessage) {
            threads.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
            threads.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
        }
        std::unique_ptr<TestClient> client;
        if (fMidMessage) {
            client.reset(new TestClient(nPort));
            Bytes half = FrameMessage("block", Bytes(1000));
            half.resize(24 + 500);
            ASSERT_TRUE(client->Send(half));
            ASSERT_TRUE(WaitFor([&] {
                CNode* pnode = OnlyPeer();
                if (!pnode)
                    return false;
                LOCK(pnode->cs_vRecvMsg);
                return pnode->vRecvQueue.size() == 1 && pnode->vRecvQueue.front().nPayloadPos == 500;
            }));
        }
        // A pause longer than any bound here, and a pass of the message thread counted after the
        // change (so it read the new pause after it): the thread is then in that pause, as it is
        // nearly always, and only the interruption ends it.
        nMessageWaitMillis = 3600000;
        const int nPassesBefore = nodeCore.nPasses;
        WakeMessageHandler();
        ASSERT_TRUE(WaitFor([&] { return nodeCore.nPasses >= nPassesBefore + 1; }));
        const auto start = std::chrono::steady_clock::now();
        threads.interrupt_all();
        threads.join_all();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
            << "hang guard: a thread did not stop inside its wait";
        nMessageWaitMillis = 100;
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
        mapArgs.erase("-maxsendbuffer");
        mapArgs.erase("-maxreceivebuffer");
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

// A peer on an accepted loopback socket, listed in vNodes as the socket thread lists it; the
// listening socket's 1 MiB receive buffer lets its end hold what a test sends before a pass.
struct SocketPeer {
    int fdListen = -1;
    std::unique_ptr<TestClient> client;
    CNode* pnode = nullptr;

    SocketPeer()
    {
        int nPort = 0;
        fdListen = ListenLoopback(nPort);
        int nBuffer = 1 << 20;
        setsockopt(fdListen, SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof(nBuffer));
        client.reset(new TestClient(nPort));
        const int fd = AcceptWithin(fdListen);
        if (fd < 0)
            return;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        pnode = new CNode((SOCKET)fd, CAddress(CService("127.0.0.1", nPort)), "", true);
        LOCK(cs_vNodes);
        pnode->AddReference();
        vNodes.push_back(pnode);
    }
    ~SocketPeer() { close(fdListen); }
    // Bytes that have arrived at the node's end and wait to be read.
    int Waiting() const
    {
        int nBytes = 0;
        return ioctl((int)(SOCKET)pnode->hPeerSocket, FIONREAD, &nBytes) == 0 ? nBytes : -1;
    }
};

// One pass reads what the socket holds in steps of 64 KiB, until the socket is empty or the
// receive queue reaches the flood limit.
TEST_F(NetPasses, OnePassReadsTheSocketEmptyOrToTheFloodLimit)
{
    Bytes burst;
    for (uint64_t i = 0; i < 6000; i++) { // 192,000 bytes, three steps of 64 KiB and more
        const Bytes f = FrameMessage("ping", PingPayload(i));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    struct Case {
        const char* pszMaxReceiveBuffer;
        size_t nRead;
    };
    const Case cases[] = {
        {"5000", burst.size()}, // the default limit: everything
        {"10", 65536},          // 10,000 bytes: the first step goes past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszMaxReceiveBuffer);
        SetArg("-maxreceivebuffer", c.pszMaxReceiveBuffer);
        SocketPeer peer;
        ASSERT_NE(nullptr, peer.pnode);
        ASSERT_TRUE(peer.client->Send(burst));
        ASSERT_TRUE(WaitFor([&] { return peer.Waiting() == (int)burst.size(); })) << peer.Waiting();
        unsigned int nPrev = 1;
        SocketHandlerPass(nPrev);
        EXPECT_EQ(c.nRead, peer.pnode->nBytesReceived);
        LOCK(peer.pnode->cs_vRecvMsg);
        EXPECT_EQ(c.nRead / 32, peer.pnode->vRecvQueue.size());
        EXPECT_TRUE(peer.pnode->vRecvQueue.back().IsFullyReceived());
    }
}

// Takes at most nTake messages from the front of the receive queue per call.
class TakingNodeCore : public CNodeCoreInterface
{
public:
    int nTake = 0;
    bool ProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg) override
    {
        for (int i = 0; i < nTake && !pnode->vRecvQueue.empty(); i++)
            pnode->vRecvQueue.pop_front();
        return true;
    }
};

// What a message pass leaves: a retry soon when a peer's lock was busy or the node core took
// some work and left more, a wake-up from the socket thread when the work waits for send room,
// and neither for work the node core declined.
TEST_F(NetPasses, MessagePassAsksForARetryOrASendRoomWakeUp)
{
    TakingNodeCore nodeCore;
    RegisterNodeCoreInterface(&nodeCore);
    struct Case {
        const char* pszWhat;
        int nMessages;
        int nTake;
        bool fSendQueueFull;
        bool fRecvLockBusy;
        bool fRetrySoon;
        bool fWakeOnSendRoom;
    };
    const Case cases[] = {
        {"nothing queued", 0, 1, false, false, false, false},
        {"a message left after one taken", 2, 1, false, false, true, false},
        {"a message left, send queue full", 2, 1, true, false, false, true},
        {"a message declined", 1, 0, false, false, false, false},
        {"receive lock busy", 1, 1, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        nodeCore.nTake = c.nTake;
        CNode* pnode = AddPeer("10.0.0.1");
        for (int i = 0; i < c.nMessages; i++) {
            const Bytes ping = FrameMessage("ping", PingPayload(i));
            LOCK(pnode->cs_vRecvMsg);
            ASSERT_TRUE(pnode->ReceiveMsgBytes((const char*)ping.data(), ping.size()));
        }
        if (c.fSendQueueFull) {
            LOCK(pnode->cs_vSend);
            pnode->nSendSize = SendBufferLimit();
        }
        std::atomic<bool> fHeld(false), fRelease(false);
        std::thread holder;
        if (c.fRecvLockBusy) {
            holder = std::thread([&] {
                LOCK(pnode->cs_vRecvMsg);
                fHeld = true;
                while (!fRelease)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            ASSERT_TRUE(WaitFor([&] { return fHeld.load(); }));
        }
        EXPECT_EQ(c.fRetrySoon, MessageHandlerPass());
        fRelease = true;
        if (holder.joinable())
            holder.join();
        {
            LOCK(pnode->cs_vSend);
            EXPECT_EQ(c.fWakeOnSendRoom, pnode->fWakeOnSendRoom);
            pnode->nSendSize = 0;
        }
        NetCleanup();
    }
}

// Disconnects the peer from inside its message processing, as a send error or a ban in a handler
// does, and then goes on reading the message it holds.
class DisconnectingNodeCore : public CNodeCoreInterface
{
public:
    size_t nQueuedAfterDisconnect = 0;
    std::string strCommand;
    bool ProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg) override
    {
        CNetMessage& msg = pnode->vRecvQueue.front();
        pnode->CloseSocketDisconnect();
        nQueuedAfterDisconnect = pnode->vRecvQueue.size();
        strCommand = msg.hdr.GetCommand();
        pnode->vRecvQueue.pop_front();
        return true;
    }
};

// A disconnect leaves the receive queue alone while the node core processes it (the message it
// reads stays valid), and clears it otherwise.
TEST_F(NetPasses, DisconnectInsideProcessingKeepsTheQueue)
{
    DisconnectingNodeCore nodeCore;
    RegisterNodeCoreInterface(&nodeCore);
    const Bytes ping = FrameMessage("ping", PingPayload(1));
    CNode* pnode = AddPeer("10.0.0.1");
    {
        LOCK(pnode->cs_vRecvMsg);
        ASSERT_TRUE(pnode->ReceiveMsgBytes((const char*)ping.data(), ping.size()));
        ASSERT_TRUE(pnode->ReceiveMsgBytes((const char*)ping.data(), ping.size()));
    }
    MessageHandlerPass();
    EXPECT_EQ(2u, nodeCore.nQueuedAfterDisconnect);
    EXPECT_EQ("ping", nodeCore.strCommand);
    EXPECT_TRUE(pnode->fDropRequested);
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_EQ(1u, pnode->vRecvQueue.size());
    }
    pnode->CloseSocketDisconnect(); // outside processing: cleared
    LOCK(pnode->cs_vRecvMsg);
    EXPECT_TRUE(pnode->vRecvQueue.empty());
}

// The socket thread clears a peer's send-room flag (and wakes the message thread) only once its
// writes bring the send queue below the limit.
TEST_F(NetPasses, SendRoomWakeUpWaitsForTheQueueToFallBelowTheLimit)
{
    SetArg("-maxsendbuffer", "100"); // 100,000 bytes
    SocketPeer peer;
    ASSERT_NE(nullptr, peer.pnode);
    peer.pnode->PushMessage("block", Bytes(20000000)); // more than both sockets' buffers hold
    {
        LOCK(peer.pnode->cs_vSend);
        ASSERT_GE(peer.pnode->nSendSize, SendBufferLimit());
        peer.pnode->fWakeOnSendRoom = true;
    }
    unsigned int nPrev = 1;
    SocketHandlerPass(nPrev); // the client reads nothing: no room
    {
        LOCK(peer.pnode->cs_vSend);
        ASSERT_GE(peer.pnode->nSendSize, SendBufferLimit());
        EXPECT_TRUE(peer.pnode->fWakeOnSendRoom);
    }
    std::thread reader([&] {
        Bytes all;
        peer.client->Read(all, 24 + 20000000, 30000);
    });
    const bool fDrained = WaitFor([&] {
        SocketHandlerPass(nPrev);
        LOCK(peer.pnode->cs_vSend);
        return peer.pnode->nSendSize == 0;
    }, 30000, 1);
    reader.join();
    EXPECT_TRUE(fDrained);
    {
        LOCK(peer.pnode->cs_vSend);
        EXPECT_FALSE(peer.pnode->fWakeOnSendRoom);
    }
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
