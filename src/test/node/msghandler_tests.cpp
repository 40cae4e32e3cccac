// The peer protocol driven through one peer object over a socketpair: framed messages go into
// its receive queue, ProcessMessages and SendMessages run as the message thread would run them,
// and what the node wrote is read back from the other end.
#include <gtest/gtest.h>

#include "test/support/core/bytes_fixture.h"
#include "test/support/net/framing_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "crypto/hash.h"
#include "script/keystore.h"
#include "node/main.h"
#include "net/net.h"
#include "node/msghandler.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/nullwallet_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each test feeds framed bytes to one CNode and checks what comes of them: ban score, flags,
// queues, log text, or the replies read back from the other descriptor. Process queues a frame and
// runs the handler, SendPass runs the sender, and Sent turns the written bytes into command and
// payload pairs. Connect must come first where a test needs an established peer, and it throws the
// handshake replies away. Table tests call TearDown and SetUp themselves to get a fresh peer for
// each row, while chain state in env lasts for the whole test. Import, debug and listening flags,
// mock time and vNodes are process globals, so whatever a test changes there has to be put back.
typedef std::pair<std::string, Bytes> Message;

// A "version" payload as a peer of nVersion sends it (addresses without their time).
Bytes VersionPayload(int nVersion, uint64_t nNonce = 42, bool fWithRelay = false, unsigned char fRelay = 1)
{
    // The conditional has type int, so -1 stays distinct from the byte values 0 to 255. A payload
    // without the relay byte can therefore be told apart from one whose relay byte is 0.
    return ::VersionPayload(nVersion, GetTime(), CAddress(CService("10.1.1.1", 22554)), CAddress(CService("10.0.0.9", 22554)),
                            nNonce, "/peer:1/", 7, fWithRelay ? fRelay : -1);
}

// The chain vector starts at height 1, not at genesis: CoinbaseAt(5) reads LinearChain()[4].
// Height 0 has no entry and must not be passed.
const CTransaction& CoinbaseAt(int nHeight) { return LinearChain()[nHeight - 1].vtx[0]; }

// The ids of inventory entries, after checking that all are of the type.
std::vector<uint256> Ids(const std::vector<CInv>& vInv, int nType = INV_TX)
{
    std::vector<uint256> v;
    for (const CInv& inv : vInv) {
        // A wrong type is reported but the id is still kept, so the caller's comparison of the
        // whole list remains meaningful.
        EXPECT_EQ(nType, inv.nInvType);
        v.push_back(inv.hashItem);
    }
    return v;
}

// Keeps a peer in vNodes for the scope, as the network would while it is connected.
struct InPeerList {
    // Not owned: the destructor takes the pointer off the list and leaves the node itself alone.
    CNode* pnode;
    explicit InPeerList(CNode* pnodeIn) : pnode(pnodeIn)
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
    // A guard declared in a test body runs this before the fixture's TearDown deletes the peer, so
    // vNodes never keeps a pointer to a deleted node. For a locally declared node, declare the
    // guard after it, as locals are destroyed in reverse order.
    ~InPeerList()
    {
        LOCK(cs_vNodes);
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
    }
};

// A wallet that holds chosen transactions, each with its from-me flag; it records lookups.
class StubWallet : public NullWallet
{
public:
    // The value is what GetTransaction reports as fFromMe; an id without an entry counts as not
    // held.
    std::map<uint256, bool> mapHeld;
    // Every id asked for, in call order and including misses, so a test can show when the sender
    // consulted the wallet and when it did not.
    std::vector<uint256> vLookedUp;

    // On a miss fFromMe is left as the caller set it. The transaction argument is not filled in
    // either way, so this stub only suits callers that need the result and the flag.
    bool GetTransaction(const uint256& hash, CMerkleTx&, bool& fFromMe) override
    {
        vLookedUp.push_back(hash);
        std::map<uint256, bool>::const_iterator it = mapHeld.find(hash);
        if (it == mapHeld.end())
            return false;
        fFromMe = it->second;
        return true;
    }
};

// Owns the socketpair and the peer. SetUp and TearDown are written to be called repeatedly within
// one test, as strict pairs: a loop starts with TearDown to drop the peer that the framework or
// the previous row made, and the framework's final TearDown drops the last one.
class Peer : public ::testing::Test
{
protected:
    // Built with the fixture object and not by SetUp, so blocks processed before a loop are still
    // there after the peer has been replaced.
    NodeEnv env;
    // fd[0] is handed to the CNode and fd[1] is the remote side that the test reads; TearDown
    // closes only fd[1] itself.
    int fd[2];
    // Replaced by each SetUp, so a copy of this pointer must not be held across a TearDown.
    CNode* pnode = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
        // Nobody runs the two ends concurrently, so a blocking read or write would hang the test
        // on an empty or full socket.
        for (int f : fd)
            fcntl(f, F_SETFL, fcntl(f, F_GETFL, 0) | O_NONBLOCK);
        // Asks for 8,388,608 bytes so that large replies mostly fit in one go. The kernel may
        // grant less, which is why Sent still has to loop.
        int nBuf = 8 << 20;
        setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &nBuf, sizeof(nBuf));
        setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &nBuf, sizeof(nBuf));
        // The last argument makes the peer inbound: the node then speaks only after the peer's
        // "version" arrives, which is the order VersionHandshake expects.
        pnode = new CNode(fd[0], CAddress(CService("10.0.0.9", 22554)), "", true);
    }
    void TearDown() override
    {
        delete pnode;
        close(fd[1]);
        // Bans are static and keyed by address, and every peer made here uses the same one.
        // Without this, a row that reaches 100 points would leave the next peer banned.
        CNode::ClearBanned();
        // Ends any mock time, so that GetTime in the following test or row follows the real clock
        // again.
        SetMockTime(0);
    }

    // Queues the bytes without handling them, which lets a test put several messages in front of a
    // single ProcessMessages call.
    void Receive(const Bytes& frame)
    {
        LOCK(pnode->cs_vRecvMsg);
        // A failing ASSERT here returns from this helper only; the test goes on with the failure
        // recorded.
        ASSERT_TRUE(pnode->ReceiveMsgBytes((const char*)frame.data(), frame.size()));
    }
    // Handles whatever is already queued, not just this frame. The result is that of the whole
    // walk: a message that fails on its own still gives true, while a foreign message start gives
    // false.
    bool Process(const Bytes& frame)
    {
        Receive(frame);
        LOCK(pnode->cs_vRecvMsg);
        return ProcessMessages(pnode);
    }
    // Completes the handshake of a peer of nVersion and discards what it caused to be sent.
    void Connect(int nVersion = PROTOCOL_VERSION)
    {
        // The order matters: a "verack" ahead of the "version" is refused and costs a point, as
        // EnvelopeAndOrderFaults shows.
        Process(FrameMessage("version", VersionPayload(nVersion)));
        Process(FrameMessage("verack", Bytes()));
        // Works only for versions that the node stores unchanged; 10300, for instance, is stored
        // as 300 and would fail here.
        ASSERT_EQ(nVersion, pnode->nVersion);
        Sent();
    }
    // Alternates between flushing the node's send queue and draining the socket, because each
    // frees room for the other. The bytes are split into messages only at the end, since one frame
    // may span several reads of 65,536 bytes.
    std::vector<Message> Sent()
    {
        Bytes v;
        unsigned char buf[65536];
        // What did not fit into the socket's buffer is written as the socket thread would.
        while (true) {
            bool fQueued;
            {
                LOCK(pnode->cs_vSend);
                SocketSendData(pnode);
                // Noted under the same lock as the flush, so it tells whether this very attempt
                // left data behind.
                fQueued = !pnode->vSendQueue.empty();
            }
            ssize_t n;
            bool fRead = false;
            while ((n = recv(fd[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
                v.insert(v.end(), buf, buf + n);
                fRead = true;
            }
            // Both conditions are needed. Queued data means another flush is due now that the
            // socket has been drained, and a round that read something is followed by one more
            // that has to come up empty.
            if (!fQueued && !fRead)
                break;
        }
        return SplitFrames(v);
    }
    // One send pass for the peer, as the message thread runs it; what it wrote.
    std::vector<Message> SendPass(bool fTrickle)
    {
        {
            // The lock is held for SendMessages alone and released before Sent, which takes it
            // again for its own flushing.
            LOCK(pnode->cs_vSend);
            SendMessages(pnode, fTrickle);
        }
        return Sent();
    }
    // The payloads of the messages with this command, read as vectors of T, joined.
    template <typename T>
    static std::vector<T> Items(const std::vector<Message>& v, const std::string& strCommand)
    {
        // Joining hides how the items were divided among messages, and a message with an empty
        // list leaves no trace. Tests that care about either check Commands or read the messages
        // one by one.
        std::vector<T> vAll;
        for (const Message& m : v) {
            if (m.first != strCommand)
                continue;
            // Read at PROTOCOL_VERSION, under which an address carries its time, so this suits
            // peers connected at the current version. A payload too short for its count throws out
            // of the test.
            CDataStream ss(m.second, SERTYPE_NETWORK, PROTOCOL_VERSION);
            std::vector<T> vPart;
            ss >> vPart;
            vAll.insert(vAll.end(), vPart.begin(), vPart.end());
        }
        return vAll;
    }
    std::vector<CInv> Outbox()
    {
        LOCK(pnode->cs_inventory);
        // Returns a copy made under the lock, so callers can walk it while the peer goes on
        // changing its own queue.
        return pnode->vInvOutbox;
    }
    static std::vector<std::string> Commands(const std::vector<Message>& v)
    {
        std::vector<std::string> vCmd;
        for (const Message& m : v)
            vCmd.push_back(m.first);
        return vCmd;
    }
};

TEST_F(Peer, VersionHandshake)
{
    struct Case {
        const char* name;
        int nVersion;
        bool fWithRelay;
        unsigned char fRelay;
        bool fDropped;
        int nStored;
        // The lower of the peer's stored version and ours: 80000 is cut to PROTOCOL_VERSION, while
        // 10300 is first stored as 300 and then used as 300.
        int nSendVersion;
        // Relay is off only when the byte is present and zero. Rows without the byte also have
        // fRelay 0, yet expect true, because that value is never put into their payload.
        bool fWantsTx;
    };
    const Case cases[] = {
        {"obsolete", 208, false, 0, true, 208, 209, true},
        {"oldest accepted", 209, false, 0, false, 209, 209, true},
        {"10300 stored as 300", 10300, false, 0, false, 300, 300, true},
        {"newer than ours", 80000, true, 1, false, 80000, PROTOCOL_VERSION, true},
        {"relay byte zero", PROTOCOL_VERSION, true, 0, false, PROTOCOL_VERSION, PROTOCOL_VERSION, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LogTail log;
        const bool fRet = Process(FrameMessage("version", VersionPayload(c.nVersion, 42, c.fWithRelay, c.fRelay)));
        // Even the obsolete peer gives true: it is got rid of through fDropRequested, not by
        // failing the walk.
        EXPECT_TRUE(fRet);
        EXPECT_EQ(c.fDropped, (bool)pnode->fDropRequested);
        EXPECT_EQ(c.nStored, pnode->nVersion);
        const std::vector<std::string> vCmd = Commands(Sent());
        if (c.fDropped) {
            EXPECT_NE(log.Text().find("partner 10.0.0.9:22554 using obsolete version 208; disconnecting"), std::string::npos);
            EXPECT_TRUE(vCmd.empty());
            // A dropped peer gets no reply and finishes no handshake, so the remaining checks,
            // including the row's send version and relay flag, do not apply to it.
            continue;
        }
        EXPECT_EQ(vCmd, (std::vector<std::string>{"version", "verack"})); // inbound: ours first
        EXPECT_EQ(c.fWantsTx, (bool)pnode->fWantsTxRelay);
        EXPECT_TRUE(pnode->fHandshakeDone);
        EXPECT_EQ(7, pnode->nAnnouncedHeight);
        EXPECT_EQ("/peer:1/", pnode->strUserAgent);
        {
            LOCK(pnode->cs_vSend);
            EXPECT_EQ(c.nSendVersion, pnode->ssSend.GetVersion());
        }
        Process(FrameMessage("verack", Bytes()));
        {
            LOCK(pnode->cs_vRecvMsg);
            // Checked only after the "verack", whereas the send side is already expected to have
            // switched after the "version" alone.
            EXPECT_EQ(c.nSendVersion, pnode->nParseVersion);
        }
        EXPECT_EQ(0, pnode->nBanScore);
    }
}

TEST_F(Peer, SelfConnectionOnlyWithANonceAboveOne)
{
    for (uint64_t nNonce : {(uint64_t)0, (uint64_t)1, (uint64_t)0x1234567}) {
        SCOPED_TRACE(nNonce);
        TearDown();
        SetUp();
        // The node's own nonce is made equal to the one the peer sends in all three rounds, so a
        // match alone does not decide. For 0 and 1 the equality must be disregarded, and only
        // 0x1234567 counts as a connection to self.
        nLocalHostNonce = nNonce;
        LogTail log;
        Process(FrameMessage("version", VersionPayload(PROTOCOL_VERSION, nNonce)));
        const bool fSelf = nNonce > 1;
        EXPECT_EQ(fSelf, (bool)pnode->fDropRequested);
        EXPECT_EQ(fSelf, log.Text().find("connected to self at 10.0.0.9:22554, disconnecting") != std::string::npos);
    }
}

TEST_F(Peer, EnvelopeAndOrderFaults)
{
    // Before "version": scored and refused.
    LogTail log;
    // The refused message costs one point but does not end the walk, hence true.
    EXPECT_TRUE(Process(FrameMessage("verack", Bytes())));
    EXPECT_EQ(1, pnode->nBanScore);
    EXPECT_NE(log.Text().find("ProcessMessage(verack, 0 bytes) FAILED"), std::string::npos);

    // Uses the same peer, which shows that an early "verack" does not spoil a later handshake. The
    // point it cost stays, so the totals below start from 1.
    Connect();
    // A second "version" scores 1 more and changes nothing.
    Process(FrameMessage("version", VersionPayload(300)));
    EXPECT_EQ(2, pnode->nBanScore);
    EXPECT_EQ(PROTOCOL_VERSION, pnode->nVersion);

    // A bad checksum skips only that message.
    Receive(FrameMessage("ping", Ser((uint64_t)5), true));
    // This one call walks both queued pings: it has to step over the damaged one with nonce 5 and
    // still answer nonce 6.
    EXPECT_TRUE(Process(FrameMessage("ping", Ser((uint64_t)6))));
    std::vector<Message> vSent = Sent();
    ASSERT_EQ(1u, vSent.size());
    EXPECT_EQ(Message("pong", Ser((uint64_t)6)), vSent[0]);
    EXPECT_NE(log.Text().find("CHECKSUM ERROR"), std::string::npos);

    // Unknown and unused commands are ignored without a score.
    EXPECT_TRUE(Process(FrameMessage("whatever", Bytes{1, 2, 3})));
    EXPECT_TRUE(Process(FrameMessage("headers", Bytes{0})));
    EXPECT_EQ(2, pnode->nBanScore);
    {
        LOCK(pnode->cs_vRecvMsg);
        // Ignored messages are still taken off the queue; otherwise the next walk would meet them
        // again.
        EXPECT_TRUE(pnode->vRecvQueue.empty());
    }

    // A foreign message start ends the walk and asks for the disconnect.
    Bytes bad = FrameMessage("ping", Ser((uint64_t)7));
    // Inverting all eight bits makes the first byte differ from the expected one whatever the
    // network's start bytes are.
    bad[0] ^= 0xff;
    EXPECT_FALSE(Process(bad));
    EXPECT_NE(log.Text().find("PROCESSMESSAGE: INVALID MESSAGESTART"), std::string::npos);
}

TEST_F(Peer, MalformedPayloads)
{
    // One inventory entry on the wire: 4 bytes of type and 32 of hash. After a count of 2 it
    // leaves the reader 36 bytes short.
    const Bytes vInv(36, 0);
    struct Case {
        const char* name;
        const char* pszCommand;
        // Left empty for rows whose payload is too long to write out; the loop after the table
        // builds those.
        Bytes payload;
        int nScore;
        const char* pszLog;
    };
    // Filled by deserializing, because the constructor caps the size it computes. The stream gives
    // 36,001 data bytes, one over the protocol's limit of 36,000, then 5 hash functions, a zero
    // tweak and zero flags.
    CBloomFilter bigFilter(1, 0.5, 0, 0);
    {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << std::vector<unsigned char>(36001, 0xff) << (uint32_t)5 << (uint32_t)0 << (unsigned char)0;
        ss >> bigFilter;
    }
    // Payloads that cannot be parsed score nothing, while well-formed ones that break a limit or a
    // rule do. In the oversized count, 0xfe announces four little-endian bytes, so 01 00 00 02
    // reads as 0x02000001, or 33,554,433, one more than the largest size the reader accepts.
    std::vector<Case> cases = {
        {"truncated inv", "inv", Cat(Bytes{2}, vInv), 0, "normally caused by a message being shorter than its stated length"},
        {"oversized count", "inv", Bytes{0xfe, 0x01, 0x00, 0x00, 0x02}, 0, "Exception 'ReadCompactSize() : size too large' caught"},
        {"inv of 50,001", "inv", Bytes(), 20, "message inv size() = 50001"},
        {"getdata of 50,001", "getdata", Bytes(), 20, "message getdata size() = 50001"},
        {"addr of 1,001", "addr", Bytes(), 20, "message addr size() = 1001"},
        {"oversized filter", "filterload", Ser(bigFilter), 100, "Misbehaving: 10.0.0.9:22554 (0 -> 100) DISCONNECTING"},
        {"filteradd of 521 bytes", "filteradd", Ser(Bytes(521, 1)), 100, "(0 -> 100)"},
        {"filteradd without a filter", "filteradd", Ser(Bytes(20, 1)), 100, "(0 -> 100)"},
        {"unsigned alert", "alert", Bytes{0, 0}, 10, "(0 -> 10)"},
    };
    for (Case& c : cases) {
        if (c.payload.empty()) {
            // One more than the accepted number in each case: 1,000 addresses or 50,000 inventory
            // entries.
            const unsigned int nCount = std::string(c.pszCommand) == "addr" ? 1001 : 50001;
            CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
            // Writing the count and then the items gives the same bytes as serializing a vector of
            // them.
            WriteCompactSize(ss, nCount);
            for (unsigned int i = 0; i < nCount; i++) {
                if (nCount == 1001)
                    ss << CAddress(CService("10.2.0.1", 22554));
                else
                    ss << CInv(INV_TX, uint256(i));
            }
            c.payload.assign(ss.begin(), ss.end());
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Connect();
        LogTail log;
        Process(FrameMessage(c.pszCommand, c.payload));
        EXPECT_EQ(c.nScore, pnode->nBanScore);
        EXPECT_NE(log.Text().find(c.pszLog), std::string::npos) << log.Text();
        // The ban comes with 100 points; 10 or 20 leave the address usable.
        EXPECT_EQ(c.nScore >= 100, CNode::IsBanned(pnode->addr));
        // Nothing was queued or requested for the refused items.
        EXPECT_TRUE(pnode->mapRequestsDue.empty());
        {
            LOCK(pnode->cs_vRecvMsg);
            EXPECT_TRUE(pnode->vGetDataPending.empty());
        }
        {
            LOCK(pnode->cs_filter);
            // Covers the oversized "filterload" as well: it must be turned down before it is
            // installed on the peer.
            EXPECT_EQ(nullptr, pnode->pConnFilter);
        }
    }
}

TEST_F(Peer, PingIsAnsweredOnlyAboveVersion60000)
{
    // The two versions on either side of the boundary: 60000 is the last that gets no "pong",
    // 60001 the first that does.
    for (int nVersion : {60000, 60001}) {
        SCOPED_TRACE(nVersion);
        TearDown();
        SetUp();
        Connect(nVersion);
        Process(FrameMessage("ping", Ser((uint64_t)0xabcdef)));
        const std::vector<Message> vSent = Sent();
        if (nVersion == 60000) {
            EXPECT_TRUE(vSent.empty());
        } else {
            ASSERT_EQ(1u, vSent.size());
            EXPECT_EQ(Message("pong", Ser((uint64_t)0xabcdef)), vSent[0]);
        }
    }
}

TEST_F(Peer, GetDataAnswers)
{
    // Only three blocks are connected, so the first block and the tip have different hashes and
    // the "block" and "inv" answers cannot be confused.
    NodeEnv::ProcessAll(LinearChain(), 3);
    Connect();
    const uint256 hashBlock1 = LinearChain()[0].GetHash();
    {
        LOCK(cs_main);
        ASSERT_EQ(1u, mapBlockIndex.count(hashBlock1));
    }
    // Puts the peer in the state that a "getblocks" answer cut off at its limit leaves behind,
    // without needing 500 blocks.
    pnode->hashInvContinue = hashBlock1;
    {
        LOCK(cs_main);
        // The tip is marked as already known to the peer, yet the "inv" below must still name it.
        // This announcement has to go round the known set, or the peer would never learn that
        // there is more to fetch.
        pnode->AddInventoryKnown(CInv(INV_BLOCK, hashBestChain));
    }

    // The unknown entries stand before and after the one that can be served, so the answers also
    // show that a miss does not stop the rest of the list.
    const std::vector<CInv> vAsk = {CInv(INV_BLOCK, uint256(77)), CInv(INV_BLOCK, hashBlock1),
                                    CInv(INV_FILTERED_BLOCK, hashBlock1), CInv(INV_TX, uint256(78))};
    Process(FrameMessage("getdata", Ser(vAsk)));
    const std::vector<Message> vSent = Sent();
    // Unknown block: nothing; filtered block without a filter: nothing; unknown transaction:
    // "notfound"; the continuation block: the block, then the tip at once.
    ASSERT_EQ(Commands(vSent), (std::vector<std::string>{"block", "inv", "notfound"}));
    EXPECT_EQ(vSent[0].second, Ser(LinearChain()[0]));
    {
        LOCK(cs_main);
        EXPECT_EQ(vSent[1].second, Ser(std::vector<CInv>{CInv(INV_BLOCK, hashBestChain)}));
    }
    EXPECT_EQ(vSent[2].second, Ser(std::vector<CInv>{CInv(INV_TX, uint256(78))}));
    // The continuation works once: the later request for the same block brings a "merkleblock" and
    // no further "inv".
    EXPECT_EQ(0, pnode->hashInvContinue);
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_TRUE(pnode->vGetDataPending.empty());
    }

    // With a filter that matches nothing, a filtered block is the header and the root alone.
    {
        LOCK(pnode->cs_filter);
        pnode->pConnFilter = new CBloomFilter(10, 0.0001, 0, FILTER_UPDATE_NONE);
    }
    Process(FrameMessage("getdata", Ser(std::vector<CInv>{CInv(INV_FILTERED_BLOCK, hashBlock1)})));
    const std::vector<Message> vFiltered = Sent();
    ASSERT_EQ(Commands(vFiltered), (std::vector<std::string>{"merkleblock"}));
    // An 80-byte header, a 4-byte transaction count, a 1-byte hash count with one 32-byte hash,
    // and a 1-byte length with one byte of flags: 119 bytes in all.
    EXPECT_EQ(vFiltered[0].second.size(), 80u + 4 + 1 + 32 + 1 + 1);
}

TEST_F(Peer, GetBlocksStopsBeforeAndGetHeadersAtTheStopBlock)
{
    // The chain goes on past the stop block at height 4, so it is the stop hash and not the tip
    // that ends both answers.
    NodeEnv::ProcessAll(LinearChain(), 6);
    Connect();
    CBlockLocator locator(std::vector<uint256>{hashGenesisBlock});
    const uint256 hashStop = LinearChain()[3].GetHash();
    Process(FrameMessage("getblocks", Cat(Ser(locator), Ser(hashStop))));
    {
        LOCK(pnode->cs_inventory);
        // A "getblocks" answer is only queued, so it is looked for in the outbox and not on the
        // socket. From genesis to the stop at height 4 it holds heights 1, 2 and 3.
        ASSERT_EQ(3u, pnode->vInvOutbox.size());
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(LinearChain()[i].GetHash(), pnode->vInvOutbox[i].hashItem);
    }
    Process(FrameMessage("getheaders", Cat(Ser(locator), Ser(hashStop))));
    std::vector<Message> vSent = Sent();
    ASSERT_EQ(Commands(vSent), (std::vector<std::string>{"headers"}));
    CDataStream ss(vSent[0].second, SERTYPE_NETWORK, PROTOCOL_VERSION);
    // Each header on the wire is followed by a zero transaction count, so the list can be read as
    // blocks without transactions.
    std::vector<CBlock> vHeaders;
    ss >> vHeaders;
    // Heights 1 to 4: unlike "getblocks", this answer includes the stop block itself.
    ASSERT_EQ(4u, vHeaders.size());
    EXPECT_EQ(hashStop, vHeaders[3].GetHash());

    // An empty locator with an unknown stop hash gets no answer.
    Process(FrameMessage("getheaders", Cat(Ser(CBlockLocator()), Ser(uint256(99)))));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Peer, AddressesGoOutInBatchesOnTheTricklePass)
{
    Connect();
    for (int i = 0; i < 2500; i++) {
        CAddress addr(CService(strprintf("10.3.%d.%d", i / 250, i % 250 + 1), 22554));
        addr.nLastSeen = GetTime();
        pnode->PushAddress(addr);
    }
    {
        LOCK(pnode->cs_vSend);
        SendMessages(pnode, false);
    }
    EXPECT_TRUE(Sent().empty());
    {
        LOCK(pnode->cs_addrOutbox);
        EXPECT_EQ(2500u, pnode->vAddrOutbox.size());
    }
    {
        LOCK(pnode->cs_vSend);
        SendMessages(pnode, true);
    }
    std::vector<size_t> vSizes;
    for (const Message& m : Sent()) {
        ASSERT_EQ("addr", m.first);
        CDataStream ss(m.second, SERTYPE_NETWORK, PROTOCOL_VERSION);
        std::vector<CAddress> v;
        ss >> v;
        vSizes.push_back(v.size());
    }
    // The sender keeps to the limit that the receiving side enforces: an "addr" with 1,001 entries
    // would earn the sender 20 points.
    EXPECT_EQ(vSizes, (std::vector<size_t>{1000, 1000, 500}));
}

TEST_F(Peer, KeepAlivePingAndDueRequests)
{
    Connect();
    // Nothing ever written: no ping.
    pnode->nLastSendTime = 0;
    {
        LOCK(pnode->cs_vSend);
        SendMessages(pnode, false);
    }
    EXPECT_TRUE(Sent().empty());

    // One second more than 30 minutes without a write, which is enough to call for the keep-alive
    // ping.
    pnode->nLastSendTime = GetTime() - 1801;
    const CInv invDue(INV_TX, uint256(5)), invLater(INV_TX, uint256(6)), invHad(INV_BLOCK, hashGenesisBlock);
    // The map is keyed by due time in microseconds, hence the factor of 1,000,000. Two entries are
    // due by a few microseconds and the third only in a minute.
    pnode->mapRequestsDue.insert(std::make_pair(GetTime() * 1000000 - 10, invDue));
    pnode->mapRequestsDue.insert(std::make_pair(GetTime() * 1000000 - 5, invHad));
    pnode->mapRequestsDue.insert(std::make_pair((GetTime() + 60) * 1000000, invLater));
    {
        LOCK(pnode->cs_vSend);
        SendMessages(pnode, false);
    }
    const std::vector<Message> vSent = Sent();
    ASSERT_EQ(Commands(vSent), (std::vector<std::string>{"ping", "getdata"}));
    EXPECT_EQ(vSent[0].second, Ser((uint64_t)0));
    // The genesis request was due too, but the node already has that block, so it leaves the map
    // without being sent.
    EXPECT_EQ(vSent[1].second, Ser(std::vector<CInv>{invDue}));
    ASSERT_EQ(1u, pnode->mapRequestsDue.size());
    EXPECT_EQ(pnode->mapRequestsDue.begin()->second.hashItem, invLater.hashItem);
}

TEST_F(Peer, TransactionInventoryTricklesAndBlocksGoAtOnce)
{
    Connect();
    std::vector<CInv> vPushed;
    for (int i = 0; i < 40; i++)
        vPushed.push_back(CInv(INV_TX, uint256(1000 + i)));
    // The block is queued behind all 40 transactions, so its leaving on the first pass shows that
    // held-back transactions do not hold it up.
    vPushed.push_back(CInv(INV_BLOCK, uint256(999)));
    for (const CInv& inv : vPushed)
        pnode->PushInventory(inv);

    auto Pass = [&](bool fTrickle) {
        {
            LOCK(pnode->cs_vSend);
            SendMessages(pnode, fTrickle);
        }
        std::vector<CInv> vSent;
        for (const Message& m : Sent()) {
            EXPECT_EQ("inv", m.first);
            CDataStream ss(m.second, SERTYPE_NETWORK, PROTOCOL_VERSION);
            std::vector<CInv> v;
            ss >> v;
            vSent.insert(vSent.end(), v.begin(), v.end());
        }
        return vSent;
    };
    // Some transactions may go along with the block. Which ones depends on a salt, so the checks
    // below rest on totals and not on particular ids.
    const std::vector<CInv> vFirst = Pass(false);
    ASSERT_FALSE(vFirst.empty());
    EXPECT_EQ(INV_BLOCK, vFirst.back().nInvType); // in queue order, the block last
    size_t nWaiting;
    {
        LOCK(pnode->cs_inventory);
        nWaiting = pnode->vInvOutbox.size();
        // Sent and waiting together make up all 41 entries, so the pass neither loses nor
        // duplicates one.
        EXPECT_EQ(vPushed.size(), vFirst.size() + nWaiting);
        for (const CInv& inv : pnode->vInvOutbox)
            EXPECT_EQ(INV_TX, inv.nInvType);
    }
    // The salted choice is the same on the next ordinary pass: the waiting ones keep waiting.
    EXPECT_TRUE(Pass(false).empty());
    // The trickle pass sends them all.
    EXPECT_EQ(nWaiting, Pass(true).size());
    LOCK(pnode->cs_inventory);
    EXPECT_TRUE(pnode->vInvOutbox.empty());
}

TEST_F(Peer, InventoryIsRequestedOnlyWhenNewAndNotImporting)
{
    struct Case {
        const char* name;
        CInv inv;
        bool fImport;
        bool fRequested;
    };
    const Case cases[] = {
        {"new transaction", CInv(INV_TX, uint256(11)), false, true},
        {"new block", CInv(INV_BLOCK, uint256(12)), false, true},
        {"new block while importing", CInv(INV_BLOCK, uint256(13)), true, false},
        {"filtered block", CInv(INV_FILTERED_BLOCK, uint256(14)), false, false},
        {"known block", CInv(INV_BLOCK, hashGenesisBlock), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Connect();
        // Set only around the one message, after the handshake, and cleared before the checks. It
        // is global, and blocks announced in later tests would otherwise go unrequested.
        fImporting = c.fImport;
        Process(FrameMessage("inv", Ser(std::vector<CInv>{c.inv})));
        fImporting = false;
        EXPECT_EQ(c.fRequested ? 1u : 0u, pnode->mapRequestsDue.size());
        LOCK(pnode->cs_inventory);
        // The peer plainly has what it announces, so the entry is recorded even when the node has
        // no wish to request it.
        EXPECT_EQ(1u, pnode->setInvKnownToPeer.count(c.inv));
    }
}

TEST_F(Peer, BlockWhileImportingIsIgnoredWithoutScore)
{
    Connect();
    fImporting = true;
    LogTail log;
    Process(FrameMessage("block", Ser(LinearChain()[0])));
    fImporting = false;
    {
        LOCK(cs_main);
        EXPECT_EQ(0u, mapBlockIndex.count(LinearChain()[0].GetHash()));
    }
    EXPECT_EQ(0, pnode->nBanScore);
    // The message is dropped before it is even logged as received.
    EXPECT_EQ(log.Text().find("received block"), std::string::npos);

    // The same block is then accepted from the same peer, so the refusal during the import left
    // nothing behind that would block it.
    Process(FrameMessage("block", Ser(LinearChain()[0])));
    {
        LOCK(cs_main);
        EXPECT_EQ(1u, mapBlockIndex.count(LinearChain()[0].GetHash()));
    }
}

TEST_F(Peer, FilterCommandsSwitchTransactionRelayOn)
{
    // No "verack" follows: the "version" alone is enough for the filter commands to be obeyed.
    Process(FrameMessage("version", VersionPayload(PROTOCOL_VERSION, 42, true, 0)));
    EXPECT_FALSE(pnode->fWantsTxRelay);
    // There is no filter to clear here, but the command still turns relay on for a peer that had
    // asked for none.
    Process(FrameMessage("filterclear", Bytes()));
    EXPECT_TRUE(pnode->fWantsTxRelay);
    {
        LOCK(pnode->cs_filter);
        EXPECT_EQ(nullptr, pnode->pConnFilter);
    }

    CBloomFilter filter(10, 0.001, 3, FILTER_UPDATE_ALL);
    Process(FrameMessage("filterload", Ser(filter)));
    {
        LOCK(pnode->cs_filter);
        ASSERT_NE(nullptr, pnode->pConnFilter);
    }
    // 520 bytes is the largest element accepted; MalformedPayloads sends one byte more and gets
    // 100 points.
    Process(FrameMessage("filteradd", Ser(Bytes(520, 7))));
    {
        LOCK(pnode->cs_filter);
        EXPECT_TRUE(pnode->pConnFilter->contains(Bytes(520, 7)));
    }
    EXPECT_EQ(0, pnode->nBanScore);
}

TEST_F(Peer, AddrBatchLimitsAndOutstandingRequest)
{
    // A batch of 1,000 is full, so more may follow and the request stays open. With 999 the peer
    // has evidently run out and the flag is cleared.
    for (unsigned int nCount : {999u, 1000u}) {
        SCOPED_TRACE(nCount);
        TearDown();
        SetUp();
        Connect();
        pnode->fAwaitingAddr = true;
        std::vector<CAddress> vAddr;
        for (unsigned int i = 0; i < nCount; i++) {
            CAddress addr(CService(strprintf("10.4.%u.%u", i / 250, i % 250 + 1), 22554));
            addr.nLastSeen = 100000000; // too old to believe: replaced by five days ago
            vAddr.push_back(addr);
        }
        Process(FrameMessage("addr", Ser(vAddr)));
        EXPECT_EQ(0, pnode->nBanScore);
        EXPECT_EQ(nCount == 1000, pnode->fAwaitingAddr);
        LOCK(pnode->cs_addrOutbox);
        // The sender counts as knowing every address it sent, which keeps them from being sent
        // straight back.
        EXPECT_EQ(nCount, pnode->setAddrsKnownToPeer.size());
    }
}

TEST_F(Peer, TransactionWithTrailingBytesIsKeptWithoutThem)
{
    Connect();
    CTransaction tx;
    // The input names a transaction that exists nowhere, so the message ends up among the orphans,
    // where its stored bytes can be measured.
    tx.vin.push_back(CTxIn(COutPoint(uint256(4242), 0)));
    tx.vout.push_back(CTxOut(1000, CScript() << OP_TRUE));
    const Bytes txBytes = Ser(tx);
    LogTail log;
    Process(FrameMessage("tx", Cat(txBytes, Bytes{1, 2, 3})));
    EXPECT_NE(log.Text().find(strprintf("truncating oversized TX %s (%u -> %u)", tx.GetHash().ToString().c_str(),
                                        (unsigned int)txBytes.size() + 3, (unsigned int)txBytes.size())),
              std::string::npos);
    LOCK(cs_main);
    ASSERT_EQ(1u, mapOrphanTransactions.count(tx.GetHash())); // its input is unknown
    // The stored size must equal the clean serialization, without the 3 extra bytes that the
    // payload carried.
    EXPECT_EQ(txBytes.size(), mapOrphanTransactions[tx.GetHash()]->size());
}

TEST_F(Peer, OwnSentTransactionsWaitForTheTricklePass)
{
    Connect();
    // The salt lives for the process: find ids that its digest lets through at once (about one
    // in four; fewer than three of 200 would take odds below 1e-20).
    for (int i = 0; i < 200; i++)
        pnode->PushInventory(CInv(INV_TX, uint256(5000 + i)));
    // Only ids that the salt lets through are of use below: one that it held back would wait for
    // the trickle pass anyway and say nothing about the wallet.
    const std::vector<uint256> vAtOnce = Ids(Items<CInv>(SendPass(false), "inv"));
    ASSERT_GE(vAtOnce.size(), 3u);

    // A fresh peer has no record of these ids; the old one already knows them and would not be
    // sent them again.
    TearDown();
    SetUp();
    Connect();
    const uint256 hashSent = vAtOnce[0], hashReceived = vAtOnce[1], hashForeign = vAtOnce[2];
    StubWallet wallet;
    wallet.mapHeld[hashSent] = true;
    wallet.mapHeld[hashReceived] = false;
    RegisterWallet(&wallet);
    for (const uint256& hash : {hashSent, hashReceived, hashForeign})
        pnode->PushInventory(CInv(INV_TX, hash));
    const std::vector<uint256> vFirst = Ids(Items<CInv>(SendPass(false), "inv"));
    const std::vector<uint256> vWaiting = Ids(Outbox());
    const std::vector<uint256> vTrickle = Ids(Items<CInv>(SendPass(true), "inv"));
    // Done before the checks, so that the wallet, a local object, is no longer registered when the
    // test ends or leaves early.
    UnregisterWallet(&wallet);

    // Held but received, and not held at all: out at once. Sent by the wallet: on the trickle pass.
    EXPECT_EQ(vFirst, (std::vector<uint256>{hashReceived, hashForeign}));
    EXPECT_EQ(vWaiting, std::vector<uint256>{hashSent});
    EXPECT_EQ(vTrickle, std::vector<uint256>{hashSent});
    // The trickle pass sends without asking the wallet.
    EXPECT_EQ(wallet.vLookedUp, (std::vector<uint256>{hashSent, hashReceived, hashForeign}));
}

TEST_F(Peer, OwnAddressIsAdvertisedOnceADay)
{
    Connect();
    {
        LOCK(cs_mapLocalHost);
        // Removes local addresses left by earlier tests, so that the one added below is the only
        // candidate to advertise.
        mapLocalHost.clear();
    }
    fNoListen = false;
    const CService addrLocal("8.8.8.8", 22554);
    ASSERT_TRUE(AddLocal(addrLocal, LOCAL_SCORE_MANUAL)); // before the peer is listed: not pushed
    InPeerList listed(pnode);
    const CAddress addrOther(CService("10.5.0.1", 22554));

    auto Queued = [&] {
        LOCK(pnode->cs_addrOutbox);
        return pnode->vAddrOutbox;
    };
    auto Known = [&](const CAddress& addr) {
        LOCK(pnode->cs_addrOutbox);
        return pnode->setAddrsKnownToPeer.count(addr) != 0;
    };
    auto MarkKnown = [&](const CAddress& addr) {
        LOCK(pnode->cs_addrOutbox);
        pnode->setAddrsKnownToPeer.insert(addr);
    };
    auto AddrSent = [&] {
        std::vector<CService> v;
        for (const CAddress& addr : Items<CAddress>(SendPass(true), "addr"))
            v.push_back(addr);
        return v;
    };

    // Past any advertisement earlier in the process; the tip is old and has not changed for more
    // than 10 seconds, so the node is out of initial download.
    const int64_t nStart = GetTime() + 2 * 24 * 60 * 60;
    SetMockTime(nStart - 20);
    // Called for its side effect: it notes the current tip at 20 seconds before nStart. The call
    // at nStart then finds the tip unchanged for longer than the 10 seconds required.
    IsInitialBlockDownload();
    SetMockTime(nStart);
    ASSERT_FALSE(IsInitialBlockDownload());

    // An ordinary pass only queues the address; it takes the trickle pass run by AddrSent to put
    // it on the wire.
    SendPass(false);
    ASSERT_EQ(1u, Queued().size());
    EXPECT_EQ(addrLocal, (CService)Queued()[0]);
    EXPECT_EQ(AddrSent(), std::vector<CService>{addrLocal});
    // A marker in the peer's known set: whether it is still there tells if the daily reset has
    // run.
    MarkKnown(addrOther);

    // Exactly a day later: not yet.
    SetMockTime(nStart + 24 * 60 * 60);
    SendPass(false);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(Known(addrOther));

    // Over a day: what the peer knows is forgotten and the address, known to it, goes again.
    SetMockTime(nStart + 24 * 60 * 60 + 1);
    SendPass(false);
    EXPECT_FALSE(Known(addrOther));
    // The address entered the known set when it was first sent, so it can go out again only
    // because that set was emptied.
    EXPECT_EQ(AddrSent(), std::vector<CService>{addrLocal});

    // Not listening: the sets are still forgotten, nothing is advertised.
    MarkKnown(addrOther);
    fNoListen = true;
    // The last round ran at nStart + 86,401 seconds, and this is nStart + 172,802. The gap is
    // 86,401 seconds, again one more than a day.
    SetMockTime(nStart + 2 * 24 * 60 * 60 + 2);
    SendPass(false);
    fNoListen = false;
    EXPECT_FALSE(Known(addrOther));
    EXPECT_TRUE(Queued().empty());

    LOCK(cs_mapLocalHost);
    mapLocalHost.clear();
}

TEST_F(Peer, MempoolCommandAnnouncesThePoolUpTo50000)
{
    // The whole chain is connected so that the coinbases at heights 5 to 7 are buried deeply
    // enough to be spent.
    NodeEnv::ProcessAll(LinearChain());
    Connect();
    Process(FrameMessage("mempool", Bytes()));
    EXPECT_TRUE(Sent().empty()); // empty pool: no "inv"

    std::vector<uint256> vPool;
    for (int nHeight : {5, 6, 7}) {
        const CTransaction tx = SpendFixtureOutput(CoinbaseAt(nHeight), 0, 1000);
        CValidationState state;
        LOCK(cs_main);
        ASSERT_TRUE(CTransaction(tx).AcceptToMemoryPool(state, true, true));
        vPool.push_back(tx.GetHash());
    }
    // The answer lists the pool in order of id, not in order of arrival.
    std::sort(vPool.begin(), vPool.end());
    std::vector<Message> vSent;
    Process(FrameMessage("mempool", Bytes()));
    vSent = Sent();
    ASSERT_EQ(Commands(vSent), std::vector<std::string>{"inv"});
    EXPECT_EQ(Ids(Items<CInv>(vSent, "inv")), vPool);

    // With a filter only the matching transactions are announced.
    CBloomFilter filter(10, 0.0001, 0, FILTER_UPDATE_NONE);
    filter.insert(vPool[1]);
    Process(FrameMessage("filterload", Ser(filter)));
    Process(FrameMessage("mempool", Bytes()));
    EXPECT_EQ(Ids(Items<CInv>(Sent(), "inv")), std::vector<uint256>{vPool[1]});
    // Without this the filter would also thin out the answer for the large pool below.
    Process(FrameMessage("filterclear", Bytes()));

    // A pool of more than 50,000 transactions: the first 50,000 ids in one "inv".
    {
        LOCK2(cs_main, mempool.cs);
        const CScript script = FixtureP2PKH(1);
        // The three transactions accepted above are still in the pool, so 49,998 are added. Each
        // spends a different made-up output, which gives it its own id, and addUnchecked does not
        // mind that those outputs do not exist.
        for (unsigned int i = 0; mempool.size() < 50001; i++) {
            CTransaction tx;
            tx.vin.push_back(CTxIn(COutPoint(uint256(i + 1), 0)));
            tx.vout.push_back(CTxOut(1, script));
            mempool.addUnchecked(tx.GetHash(), tx);
        }
    }
    std::vector<uint256> vAll;
    mempool.queryHashes(vAll);
    Process(FrameMessage("mempool", Bytes()));
    vSent = Sent();
    ASSERT_EQ(Commands(vSent), std::vector<std::string>{"inv"});
    // Drops the one id beyond the limit. queryHashes returns the ids in the order that the answer
    // uses, so the first 50,000 can be compared directly.
    vAll.resize(50000);
    EXPECT_EQ(Ids(Items<CInv>(vSent, "inv")), vAll);
}

TEST_F(Peer, GetBlocksAnnouncesAtMost500AndGetHeadersAnswersAtMost2000)
{
    Connect();
    ChainFixture chain;
    // Makes heights 0 to 2100, with v[i] at height i and v[2100] as the tip. The chain is built
    // once and outlives the peers that the loop replaces.
    const std::vector<CBlockIndex*> v = chain.Build(2101, [](int i) { return 1373480000u + 60 * i; });
    struct Case {
        const char* pszCommand;
        int nLocatorHeight;
        size_t nAnswered; // from the block after the locator's
        bool fContinue;   // the last announced block becomes the continuation
    };
    // The answer starts one above the locator: after 1999 come heights 2000 to 2100, which are
    // 101, and after 1000 come 1001 to 2100, which are 1,100. From 0 the limits of 500 and 2,000
    // apply.
    const Case cases[] = {
        {"getblocks", 0, 500, true},
        {"getblocks", 1999, 101, false}, // up to the tip
        {"getblocks", 2100, 0, false},   // the locator names the tip
        {"getheaders", 0, 2000, false},
        {"getheaders", 1000, 1100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszCommand) + " after " + std::to_string(c.nLocatorHeight));
        TearDown();
        SetUp();
        Connect();
        CBlockLocator locator(std::vector<uint256>{v[c.nLocatorHeight]->GetBlockHash()});
        LogTail log;
        // A zero stop hash matches no block, so only the limit or the tip ends the answer.
        Process(FrameMessage(c.pszCommand, Cat(Ser(locator), Ser(uint256(0)))));
        const std::vector<Message> vSent = Sent();
        std::vector<uint256> vAnswered; // for headers: each header's parent
        if (std::string(c.pszCommand) == "getblocks") {
            EXPECT_TRUE(vSent.empty());
            for (const CInv& inv : Outbox())
                vAnswered.push_back(inv.hashItem);
            // For the first row this is v[0 + 500], the last block announced. When the answer
            // reaches the tip, the field stays zero.
            EXPECT_EQ(c.fContinue ? v[c.nLocatorHeight + c.nAnswered]->GetBlockHash() : uint256(0), pnode->hashInvContinue);
            if (c.fContinue) {
                EXPECT_NE(log.Text().find("  getblocks stopping at limit"), std::string::npos);
            }
        } else {
            ASSERT_EQ(Commands(vSent), std::vector<std::string>{"headers"});
            for (const CBlock& header : Items<CBlock>(vSent, "headers")) {
                EXPECT_TRUE(header.vtx.empty());
                vAnswered.push_back(header.hashPrevBlock);
            }
        }
        ASSERT_EQ(c.nAnswered, vAnswered.size());
        const bool fHeaders = std::string(c.pszCommand) == "getheaders";
        // For "getblocks" entry i is the block at locator height + 1 + i. For "getheaders" it is
        // that block's parent, one lower: after 1000, entry 0 is v[1000], named as parent by the
        // header of height 1001.
        for (size_t i = 0; i < vAnswered.size(); i++)
            ASSERT_EQ(v[c.nLocatorHeight + 1 + i - (fHeaders ? 1 : 0)]->GetBlockHash(), vAnswered[i]) << i;
    }
}

TEST_F(Peer, OrphanChainIsAcceptedInOrderWhenItsRootArrives)
{
    NodeEnv::ProcessAll(LinearChain());
    Connect();
    struct Case {
        const char* name;
        int nCoinbaseHeight;
        bool fBadChild; // the child's signature does not cover it
    };
    const Case cases[] = {
        {"grandchild, child, then parent", 5, false},
        {"the child turns out invalid", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second peer that hears of every relayed transaction.
        CNode listener(INVALID_SOCKET, CAddress(CService("10.0.0.10", 22554)));
        // Set by hand, as this peer never sends a "version" that would settle it.
        listener.fWantsTxRelay = true;
        InPeerList listed(&listener);

        const CTransaction txParent = SpendFixtureOutput(CoinbaseAt(c.nCoinbaseHeight), 0, 30000000000LL);
        CTransaction txChild = SpendFixtureOutput(txParent, 0, 30000000000LL, 2);
        if (c.fBadChild)
            txChild.vout[0].nValue -= 1;
        // Built after the child has been altered, because changing the child's output also changes
        // its id and the grandchild has to refer to the final one.
        const CTransaction txGrandchild = SpendFixtureOutput(txChild, 0, 30000000000LL, 3);

        LogTail log;
        // Descendants are sent first, so both must wait as orphans until the parent arrives.
        Process(FrameMessage("tx", Ser(txGrandchild)));
        Process(FrameMessage("tx", Ser(txChild)));
        {
            LOCK(cs_main);
            EXPECT_EQ(0u, mempool.size());
            EXPECT_EQ(2u, mapOrphanTransactions.size());
        }
        // This single message has to set off the whole chain: accepting the parent frees the
        // child, and accepting the child frees the grandchild.
        Process(FrameMessage("tx", Ser(txParent)));
        const std::string strLog = log.Text();
        std::vector<uint256> vRelayed;
        {
            LOCK(listener.cs_inventory);
            for (const CInv& inv : listener.vInvOutbox)
                vRelayed.push_back(inv.hashItem);
        }
        // The orphan's failure is never charged to the peer that sent it.
        EXPECT_EQ(0, pnode->nBanScore);
        LOCK(cs_main);
        if (!c.fBadChild) {
            EXPECT_EQ(vRelayed, (std::vector<uint256>{txParent.GetHash(), txChild.GetHash(), txGrandchild.GetHash()}));
            EXPECT_EQ(3u, mempool.size());
            EXPECT_TRUE(mapOrphanTransactions.empty());
            EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
            const size_t nChild = strLog.find("   accepted orphan tx " + txChild.GetHash().ToString());
            const size_t nGrandchild = strLog.find("   accepted orphan tx " + txGrandchild.GetHash().ToString());
            ASSERT_NE(std::string::npos, nChild);
            ASSERT_NE(std::string::npos, nGrandchild);
            // Compares positions in the log: a child must be accepted before the transaction that
            // spends it.
            EXPECT_LT(nChild, nGrandchild);
        } else {
            // The invalid child is dropped; its own child still lacks an input and stays.
            EXPECT_EQ(vRelayed, std::vector<uint256>{txParent.GetHash()});
            EXPECT_EQ(1u, mempool.size());
            EXPECT_NE(std::string::npos, strLog.find("   removed orphan tx " + txChild.GetHash().ToString()));
            EXPECT_EQ(0u, mapOrphanTransactions.count(txChild.GetHash()));
            EXPECT_EQ(1u, mapOrphanTransactions.count(txGrandchild.GetHash()));
            EXPECT_EQ(std::string::npos, strLog.find("accepted orphan tx"));
        }
        // The pool and the orphans belong to the node and not to the peer, so they are emptied
        // here before the next row counts them.
        mempool.clear();
        while (!mapOrphanTransactions.empty())
            EraseOrphanTx(mapOrphanTransactions.begin()->first);
    }
}

// Inventory of a type this node does not know (found by fuzzing the handler) is logged without its text (which throws for
// such types): it neither fails the message nor reaches the user's warning.
TEST_F(Peer, UnknownInventoryTypesFailNoMessage)
{
    const CInv invUnknown(0, uint256(7)), invNegative(-254, uint256(8)), invNew(INV_TX, uint256(9));
    struct Case {
        const char* name;
        const char* pszCommand;
        std::vector<CInv> vInv;
        // Switches on fDebug and fDebugNet together, so that the logging paths which describe an
        // inventory entry are run as well.
        bool fDebugLog;
        size_t nRequested; // entries then due for "getdata" to the peer
    };
    // In the third row invNew is asked for, not offered, so nothing becomes due. In the last row
    // it comes after both unknown types, so its request shows that they did not cut the list
    // short.
    const Case cases[] = {
        {"one unknown entry asked for", "getdata", {invUnknown}, false, 0},
        {"one negative type asked for", "getdata", {invNegative}, false, 0},
        {"unknown entries asked for with -debugnet", "getdata", {invUnknown, invNew}, true, 0},
        {"announced with -debug: later entries still requested", "inv", {invUnknown, invNegative, invNew}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Connect();
        // The warning is global and may hold text from earlier; it is emptied so that the check
        // below sees only what this message caused.
        SetMiscWarning("");
        fDebug = fDebugNet = c.fDebugLog;
        LogTail log;
        EXPECT_TRUE(Process(FrameMessage(c.pszCommand, Ser(c.vInv))));
        const std::string strLog = log.Text();
        EXPECT_EQ(std::string::npos, strLog.find("FAILED")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("EXCEPTION")) << strLog;
        EXPECT_EQ("", GetMiscWarning());
        {
            LOCK(pnode->cs_vRecvMsg);
            // Entries of an unknown type are used up like others and do not stay pending.
            EXPECT_TRUE(pnode->vGetDataPending.empty());
        }
        EXPECT_EQ(c.nRequested, pnode->mapRequestsDue.size());
        if (c.nRequested) {
            EXPECT_EQ(invNew.hashItem, pnode->mapRequestsDue.begin()->second.hashItem);
        }
        EXPECT_EQ(0, pnode->nBanScore);
    }
    // Global flags: left on, they would change the logging of every later test in the process.
    fDebug = fDebugNet = false;
}

} // namespace
