// The peer object over a socketpair: framing of outgoing messages, non-blocking sends with
// partial writes, parsing received bytes in any split, the size limits, the "version" payload
// and the statistics snapshot.
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "net/node.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/net/framing_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connected pair of non-blocking stream sockets: [0] for the node, [1] for the test.
struct SocketPair {
    int fd[2];
    SocketPair(int nSendBuf = 0)
    {
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
        for (int f : fd)
            fcntl(f, F_SETFL, fcntl(f, F_GETFL, 0) | O_NONBLOCK);
        if (nSendBuf > 0)
            setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &nSendBuf, sizeof(nSendBuf));
    }
    ~SocketPair()
    {
        if (fd[1] >= 0)
            close(fd[1]);
    }
    Bytes ReadAll()
    {
        Bytes v;
        unsigned char buf[65536];
        ssize_t n;
        while ((n = recv(fd[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            v.insert(v.end(), buf, buf + n);
        return v;
    }
};

// A record whose serialization fails.
struct Throws {
    template <typename Stream>
    void Serialize(Stream&, int, int) const
    {
        throw std::ios_base::failure("boom");
    }
    unsigned int GetSerializeSize(int, int) const { return 0; }
};

CAddress Addr(const char* psz)
{
    return CAddress(CService(psz, 22554));
}

TEST(CNodeFraming, EmptyPayloadIsWrittenAtOnceWithItsChecksum)
{
    SocketPair sp;
    CNode node(sp.fd[0], Addr("10.0.0.1"), "", true);
    node.PushMessage("verack");
    LOCK(node.cs_vSend);
    EXPECT_TRUE(node.vSendQueue.empty()); // written by the optimistic send, nothing left queued
    EXPECT_EQ(0u, node.nSendSize);
    Bytes v = sp.ReadAll();
    ASSERT_EQ(24u, v.size());
    EXPECT_EQ(0, memcmp(&v[0], pchMessageStart, 4));
    EXPECT_EQ("verack", std::string((const char*)&v[4]));
    const unsigned char tail[8] = {0, 0, 0, 0, 0x5d, 0xf6, 0xe0, 0xe2};
    EXPECT_EQ(0, memcmp(&v[16], tail, 8));
    EXPECT_EQ(24u, node.nBytesSent);
    EXPECT_NE(0, node.nLastSendTime);
}

TEST(CNodeFraming, PartialSendKeepsOffsetAndLaterMessagesOnlyQueue)
{
    SocketPair sp(4096);
    CNode node(sp.fd[0], Addr("10.0.0.1"), "", true);
    Bytes big(600000, 0xab);
    node.PushMessage("block", big);
    {
        LOCK(node.cs_vSend);
        ASSERT_EQ(1u, node.vSendQueue.size()); // the socket took only part of it
        size_t nFirst = node.nSendOffset;
        EXPECT_GT(nFirst, 0u);
        EXPECT_EQ(nFirst, node.nBytesSent);
    }

    uint64_t nSentBefore = node.nBytesSent;
    node.PushMessage("ping", (uint64_t)7);
    {
        LOCK(node.cs_vSend);
        EXPECT_EQ(2u, node.vSendQueue.size()); // queued behind, not written
    }
    EXPECT_EQ(nSentBefore, node.nBytesSent);

    Bytes expected = FrameMessage("block", [&] { CDataStream s(SERTYPE_NETWORK, 209); s << big; return Bytes(s.begin(), s.end()); }());
    Bytes ping = FrameMessage("ping", Bytes{7, 0, 0, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), ping.begin(), ping.end());

    Bytes got;
    for (int i = 0; i < 10000 && (got.size() < expected.size()); i++) {
        Bytes part = sp.ReadAll();
        got.insert(got.end(), part.begin(), part.end());
        LOCK(node.cs_vSend);
        if (!node.vSendQueue.empty())
            SocketSendData(&node);
    }
    EXPECT_TRUE(got == expected);
    LOCK(node.cs_vSend);
    EXPECT_TRUE(node.vSendQueue.empty());
    EXPECT_EQ(0u, node.nSendSize);
    EXPECT_EQ(0u, node.nSendOffset);
}

TEST(CNodeFraming, DropMessagesTestDropsEveryMessage)
{
    SocketPair sp;
    CNode node(sp.fd[0], Addr("10.0.0.1"), "", true);
    SetArg("-dropmessagestest", "1");
    LogTail log;
    node.PushMessage("verack");
    node.PushMessage("getaddr");
    mapArgs.erase("-dropmessagestest");
    EXPECT_TRUE(sp.ReadAll().empty());
    {
        LOCK(node.cs_vSend);
        EXPECT_TRUE(node.ssSend.empty());
    }
    std::string text = log.Text();
    size_t n1 = text.find("dropmessages DROPPING SEND MESSAGE\n");
    ASSERT_NE(std::string::npos, n1);
    EXPECT_NE(std::string::npos, text.find("dropmessages DROPPING SEND MESSAGE\n", n1 + 1));
    node.PushMessage("verack"); // the lock was released and the stream left empty
    EXPECT_EQ(24u, sp.ReadAll().size());
}

TEST(CNodeFraming, SerializationFailureAbortsAndReleasesTheLock)
{
    SocketPair sp;
    CNode node(sp.fd[0], Addr("10.0.0.1"), "", true);
    EXPECT_THROW(node.PushMessage("tx", Throws()), std::ios_base::failure);
    {
        LOCK(node.cs_vSend);
        EXPECT_TRUE(node.ssSend.empty());
    }
    std::thread other([&] { TRY_LOCK(node.cs_vSend, lock); EXPECT_TRUE((bool)lock); });
    other.join();
}

// The messages received, as (command, payload) pairs.
std::vector<std::pair<std::string, Bytes> > Received(CNode& node) EXCLUSIVE_LOCKS_REQUIRED(node.cs_vRecvMsg)
{
    std::vector<std::pair<std::string, Bytes> > v;
    for (const CNetMessage& msg : node.vRecvQueue)
        if (msg.IsFullyReceived())
            v.push_back(std::make_pair(msg.hdr.GetCommand(), Bytes(msg.payloadStream.begin(), msg.payloadStream.end())));
    return v;
}

TEST(CNodeReceive, AnySplitOfTheBytesGivesTheSameMessages)
{
    Bytes stream;
    const std::pair<const char*, size_t> parts[] = {{"verack", 0}, {"inv", 100}, {"block", 70000}, {"pong", 8}};
    for (const auto& p : parts) {
        Bytes payload(p.second);
        for (size_t i = 0; i < payload.size(); i++)
            payload[i] = (unsigned char)(i * 7);
        Bytes f = FrameMessage(p.first, payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    stream.resize(stream.size() - 3); // the last message stays incomplete

    CNode whole(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    LOCK(whole.cs_vRecvMsg);
    ASSERT_TRUE(whole.ReceiveMsgBytes((const char*)stream.data(), stream.size()));
    auto expected = Received(whole);
    ASSERT_EQ(3u, expected.size());
    EXPECT_EQ("verack", expected[0].first);
    EXPECT_TRUE(expected[0].second.empty());
    EXPECT_EQ(4u, whole.vRecvQueue.size());
    EXPECT_FALSE(whole.vRecvQueue.back().IsFullyReceived());

    for (size_t nChunk : {(size_t)1, (size_t)7, (size_t)65536}) {
        CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
        LOCK(node.cs_vRecvMsg);
        for (size_t i = 0; i < stream.size(); i += nChunk)
            ASSERT_TRUE(node.ReceiveMsgBytes((const char*)&stream[i], std::min(nChunk, stream.size() - i)));
        EXPECT_TRUE(Received(node) == expected) << "chunk " << nChunk;
        EXPECT_EQ(4u, node.vRecvQueue.size());
    }
}

TEST(CNodeReceive, HeaderSizeLimit)
{
    struct Case {
        unsigned int nSize;
        bool fAccepted;
    };
    const Case cases[] = {{MAX_SIZE, true}, {MAX_SIZE + 1, false}, {0xffffffff, false}};
    for (const Case& c : cases) {
        CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
        LOCK(node.cs_vRecvMsg);
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << CMessageHeader("block", c.nSize);
        EXPECT_EQ(c.fAccepted, node.ReceiveMsgBytes(ss.data(), ss.size())) << c.nSize;
        if (c.fAccepted) {
            // The announced size counts towards the flood limit at once; storage only comes
            // with the payload.
            EXPECT_EQ(c.nSize + 24, node.GetTotalRecvSize());
            EXPECT_EQ(0u, node.vRecvQueue.back().payloadStream.size());
        }
    }
}

// A header announcing the largest payload costs storage in proportion to the bytes that came,
// and the whole payload, fed in uneven pieces, arrives byte for byte.
TEST(CNodeReceive, PayloadStorageFollowsTheArrivingBytes)
{
    CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    LOCK(node.cs_vRecvMsg);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << CMessageHeader("block", MAX_SIZE);
    ASSERT_TRUE(node.ReceiveMsgBytes(ss.data(), ss.size()));
    Bytes payload(MAX_SIZE);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (unsigned char)(i * 31 + (i >> 16));
    ASSERT_TRUE(node.ReceiveMsgBytes((const char*)payload.data(), 1000));
    const CNetMessage& msg = node.vRecvQueue.back();
    EXPECT_LE(msg.payloadStream.size(), 65536u);
    EXPECT_EQ(MAX_SIZE + 24, node.GetTotalRecvSize());
    size_t nPos = 1000;
    for (size_t nChunk = 1; nPos < payload.size(); nChunk = nChunk * 3 + 1) {
        const size_t n = std::min(nChunk, payload.size() - nPos);
        ASSERT_TRUE(node.ReceiveMsgBytes((const char*)&payload[nPos], n));
        nPos += n;
        ASSERT_LE(msg.payloadStream.size(), std::max<size_t>(2 * nPos, 65536));
        ASSERT_EQ(nPos == payload.size(), msg.IsFullyReceived());
    }
    ASSERT_EQ(MAX_SIZE, msg.payloadStream.size());
    EXPECT_TRUE(Bytes(msg.payloadStream.begin(), msg.payloadStream.end()) == payload);
}

TEST(CNodeReceive, TotalSizeCountsEveryHeader)
{
    CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    LOCK(node.cs_vRecvMsg);
    Bytes f = FrameMessage("inv", Bytes(10));
    ASSERT_TRUE(node.ReceiveMsgBytes((const char*)f.data(), f.size()));
    EXPECT_EQ(34u, node.GetTotalRecvSize());
    ASSERT_TRUE(node.ReceiveMsgBytes((const char*)f.data(), 5)); // a header being read
    EXPECT_EQ(58u, node.GetTotalRecvSize());
    node.SetRecvVersion(60000);
    for (const CNetMessage& msg : node.vRecvQueue)
        EXPECT_EQ(60000, msg.payloadStream.GetVersion());
}

// Bytes the process holds on the heap now, small blocks and mapped ones alike.
size_t HeapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Whether HeapInUse sees the process's allocations: not under a sanitizer's own allocator.
bool HeapIsVisible()
{
    static char* volatile pSink; // volatile, so the allocation cannot be left out
    const size_t nBefore = HeapInUse();
    pSink = new char[1 << 20];
    const bool fSeen = HeapInUse() >= nBefore + (1 << 20);
    delete[] pSink;
    return fSeen;
}

// A peer sending only empty-payload headers, as fast as the socket thread reads (64 KiB a read,
// while the flood limit lets it), makes the node hold memory within a small factor of the limit,
// not some 11 bytes per byte received.
TEST(CNodeReceive, FloodOfEmptyMessagesHoldsMemoryNearTheLimit)
{
    const Bytes header = FrameMessage("verack", Bytes());
    Bytes read;
    while (read.size() + header.size() <= 65536)
        read.insert(read.end(), header.begin(), header.end());
    const double fLimit = ReceiveFloodSize();
    const bool fHeapVisible = HeapIsVisible();

    const size_t nBefore = HeapInUse();
    size_t nMessages = 0;
    {
        CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
        LOCK(node.cs_vRecvMsg);
        for (int i = 0; i < 1000 && node.CanReceiveMore(); i++)
            ASSERT_TRUE(node.ReceiveMsgBytes((const char*)read.data(), read.size()));
        ASSERT_FALSE(node.CanReceiveMore()) << "the limit was never reached";
        nMessages = node.vRecvQueue.size();
        if (fHeapVisible) {
            const double fHeld = (double)HeapInUse() - nBefore;
            EXPECT_LE(fHeld, 2 * fLimit) << nMessages << " messages hold " << fHeld << " bytes, "
                                         << fHeld / nMessages << " each";
            // The limit still lets a peer queue plenty: the count is not overly cautious.
            EXPECT_GE(fHeld, fLimit / 2) << nMessages << " messages hold " << fHeld << " bytes";
        } else {
            // A sanitizer's allocator hides the heap; the counted cost below still bounds it.
            std::cout << "heap not measurable in this build; only the counted cost is checked\n";
        }
        // Reading stopped within one read past the limit.
        EXPECT_GT(node.GetRecvQueueCost(), fLimit);
        EXPECT_LE(node.GetRecvQueueCost(), fLimit + read.size() / header.size() * RECV_MSG_OVERHEAD);
    }
    EXPECT_GT(nMessages, 1000u);
}

// The flood limit's count: each queued message's announced payload and its overhead, a header
// still being read included; reading goes on while only an incomplete message is queued.
TEST(CNodeReceive, QueueCostCountsEveryMessage)
{
    CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    LOCK(node.cs_vRecvMsg);
    EXPECT_EQ(0u, node.GetRecvQueueCost());
    EXPECT_TRUE(node.CanReceiveMore());
    const Bytes f = FrameMessage("inv", Bytes(10));
    ASSERT_TRUE(node.ReceiveMsgBytes((const char*)f.data(), f.size()));
    EXPECT_EQ(10u + RECV_MSG_OVERHEAD, node.GetRecvQueueCost());
    ASSERT_TRUE(node.ReceiveMsgBytes((const char*)f.data(), 5)); // a header being read
    EXPECT_EQ(10u + 2 * RECV_MSG_OVERHEAD, node.GetRecvQueueCost());
    EXPECT_TRUE(node.CanReceiveMore());

    // A header announcing the largest payload counts it at once, past the limit; an incomplete
    // message alone at the front does not stop reading, a complete one over the limit does.
    CNode big(INVALID_SOCKET, Addr("10.0.0.2"), "", true);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    LOCK(big.cs_vRecvMsg);
    ss << CMessageHeader("block", MAX_SIZE);
    ASSERT_TRUE(big.ReceiveMsgBytes(ss.data(), ss.size()));
    EXPECT_EQ((uint64_t)MAX_SIZE + RECV_MSG_OVERHEAD, big.GetRecvQueueCost());
    EXPECT_TRUE(big.CanReceiveMore());
    const Bytes payload(MAX_SIZE);
    ASSERT_TRUE(big.ReceiveMsgBytes((const char*)payload.data(), payload.size()));
    EXPECT_FALSE(big.CanReceiveMore());
}

TEST(CNodeVersion, PayloadLayout)
{
    SocketPair sp;
    CNode node(sp.fd[0], Addr("8.8.8.8"), "", false); // outbound: sends "version" at once
    Bytes v = sp.ReadAll();
    ASSERT_GE(v.size(), 24u);
    EXPECT_EQ("version", std::string((const char*)&v[4]));
    Bytes payload(v.begin() + 24, v.end());

    std::string strAgent = "/" + CLIENT_NAME + ":0.8.4.2/";
    EXPECT_EQ("/Pellion:0.8.4.2/", strAgent);
    ASSERT_EQ(4u + 8 + 8 + 26 + 26 + 8 + 1 + strAgent.size() + 4, payload.size());
    CDataStream ss(payload, SERTYPE_NETWORK, 209);
    int nVersion;
    uint64_t nServices, nNonce;
    int64_t nTime;
    ss >> nVersion >> nServices >> nTime;
    EXPECT_EQ(70001, nVersion);
    EXPECT_EQ(1u, nServices);
    EXPECT_LE(std::abs(nTime - GetTime()), 2);
    // addrYou: services, the 16 address bytes and the port big-endian, no time field.
    const unsigned char you[26] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 8, 8, 8, 8, 0x58, 0x1a};
    EXPECT_EQ(0, memcmp(&payload[20], you, 26));
    // addrMe: no local address known, so 0.0.0.0 port 0 with services 0.
    const unsigned char me[26] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&payload[46], me, 26));
    ss.ignore(52);
    std::string strSub;
    int nHeight;
    ss >> nNonce >> strSub >> nHeight;
    EXPECT_EQ(nLocalHostNonce, nNonce);
    EXPECT_EQ(strAgent, strSub);
    EXPECT_EQ(-1, nHeight); // no chain registered
    EXPECT_TRUE(ss.empty());
}

TEST(CNodeVersion, PeerBehindProxyGetsTheNullAddress)
{
    ASSERT_TRUE(SetProxy(NETWORK_IPV4, CService("8.8.4.4", 9050)));
    SocketPair sp;
    CNode node(sp.fd[0], CAddress(CService("8.8.4.4", 9050)), "", false);
    SetProxy(NETWORK_IPV4, CService(), 0);
    Bytes v = sp.ReadAll();
    ASSERT_GE(v.size(), 24u + 46);
    const unsigned char you[26] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&v[24 + 20], you, 26));
}

TEST(CNodeStats, SyncPeerFlagFollowsDisconnect)
{
    CNode a(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    CNode b(INVALID_SOCKET, Addr("10.0.0.2"), "", true);
    pnodeSync = &a;
    CNodeStats sa, sb;
    a.copyStats(sa);
    b.copyStats(sb);
    EXPECT_TRUE(sa.fIsSyncPeer);
    EXPECT_FALSE(sb.fIsSyncPeer);
    EXPECT_EQ("10.0.0.1:22554", sa.strPeerName);
    b.CloseSocketDisconnect(); // another peer leaves: the sync peer stays
    EXPECT_EQ(&a, pnodeSync.load());
    a.CloseSocketDisconnect();
    EXPECT_TRUE(a.fDropRequested);
    a.copyStats(sa);
    EXPECT_FALSE(sa.fIsSyncPeer);
    EXPECT_EQ(nullptr, pnodeSync.load());
}

// The message thread reads nSendSize without the send lock to decide whether a peer has room,
// while sends change it under the lock: every byte is counted once, as sent or as queued, and
// the reader never sees more than was ever queued.
TEST(CNodeThreads, SendSizeReadWhileMessagesAreQueued)
{
    SocketPair sp(4096); // a small socket buffer, so most of the messages stay queued
    CNode node(sp.fd[0], Addr("10.0.0.7"), "", true);
    const std::vector<unsigned char> payload(1000, 0x5a);
    const size_t nMessageSize = 24 + 3 + payload.size(); // header, length prefix, bytes
    const size_t nMessages = 200;

    std::atomic<bool> fStarted(false), fDone(false);
    size_t nMaxSeen = 0;
    std::thread reader([&] {
        fStarted = true;
        while (!fDone)
            nMaxSeen = std::max<size_t>(nMaxSeen, node.nSendSize); // as the message thread reads it
    });
    while (!fStarted)
        std::this_thread::yield();
    for (size_t i = 0; i < nMessages; i++)
        node.PushMessage("ping", payload);
    fDone = true;
    reader.join();

    EXPECT_LE(nMaxSeen, nMessages * nMessageSize);
    LOCK(node.cs_vSend);
    size_t nQueued = 0;
    for (const CDataStream& data : node.vSendQueue)
        nQueued += data.size();
    EXPECT_EQ(nQueued - node.nSendOffset, node.nSendSize.load());
    EXPECT_EQ(nMessages * nMessageSize, node.nBytesSent + node.nSendSize);
    EXPECT_GT(node.nSendSize.load(), 0u); // the buffer filled: the queue held bytes while read
}

// Outbound peers made on two threads at once each send a fresh nonce in their "version", and the
// nonce recorded for recognising a connection to ourselves is the last one sent.
TEST(CNodeThreads, OutboundPeersMadeAtOnceEachSendTheirOwnNonce)
{
    const int nPerThread = 40;
    std::vector<uint64_t> vSent[2];
    std::atomic<bool> fDone(false);
    std::thread watcher([&] {
        uint64_t nLast = 0;
        while (!fDone)
            nLast ^= nLocalHostNonce.load(); // the message thread's read in "version" handling
        (void)nLast;
    });
    auto make = [&](std::vector<uint64_t>& vOut) {
        for (int i = 0; i < nPerThread; i++) {
            SocketPair sp;
            CNode node(sp.fd[0], Addr("8.8.8.8"), "", false); // outbound: sends "version" at once
            const Bytes v = sp.ReadAll();
            ASSERT_GE(v.size(), 24u + 80);
            uint64_t nNonce;
            memcpy(&nNonce, &v[24 + 72], sizeof(nNonce)); // after version, services, time, two addresses
            vOut.push_back(nNonce);
        }
    };
    std::thread a(make, std::ref(vSent[0]));
    std::thread b(make, std::ref(vSent[1]));
    a.join();
    b.join();
    fDone = true;
    watcher.join();

    ASSERT_EQ((size_t)nPerThread, vSent[0].size());
    ASSERT_EQ((size_t)nPerThread, vSent[1].size());
    std::set<uint64_t> setSent(vSent[0].begin(), vSent[0].end());
    setSent.insert(vSent[1].begin(), vSent[1].end());
    EXPECT_EQ(2u * nPerThread, setSent.size()); // no nonce sent twice
    EXPECT_TRUE(nLocalHostNonce == vSent[0].back() || nLocalHostNonce == vSent[1].back());
}

} // namespace
