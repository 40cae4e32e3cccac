// One connected peer (CNode): its socket, the framed messages waiting to be sent, the messages
// received and being parsed, its announced version, and the relay state the node core keeps on
// it; the process-wide peer list vNodes; the ban list and request scheduling.
// Locks: cs_vNodes guards vNodes and every peer's nRefCount and outbound slot. Per peer:
// cs_vSend (ssSend and the send queue), cs_vRecvMsg (the receive queue), cs_inventory (known and
// queued inventory), cs_filter (the connection filter), cs_addrOutbox (vAddrOutbox and
// addrSeenAs); the node core's per-peer state is under cs_main. CNode::cs_setBanned guards the
// ban map and is taken alone. Statistics counters and flags are atomics, read without a lock.
// CNode's fields are grouped below by what guards them.
#ifndef OSTRINE_NET_NODE_H
#define OSTRINE_NET_NODE_H

#include "util/limitedmap.h"
#include "util/mruset.h"
#include "net/netbase.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

class CBlockIndex;
class CBloomFilter;
class CNode;

// Guards vNodes and each listed peer's nRefCount and outbound slot (defined in node.cpp).
extern CCriticalSection cs_vNodes;

// The send stream's version until the peer's own is known.
static const int INIT_PROTO_VERSION = 209;

// Bytes of received messages a peer may have queued, as GetRecvQueueCost counts them, before we
// stop reading from it.
unsigned int ReceiveFloodSize();
// Bytes of unsent messages a peer may have queued before the node core stops answering it.
unsigned int SendBufferLimit();

// One message being received: the 24 header bytes, then the payload the header announces.
class CNetMessage
{
public:
    bool fInData;
    CDataStream ssHeader;
    CMessageHeader hdr;
    unsigned int nHeaderPos;
    CDataStream payloadStream;
    unsigned int nPayloadPos;

    CNetMessage(int nTypeIn, int nVersionIn)
        : fInData(false), ssHeader(nTypeIn, nVersionIn), nHeaderPos(0), payloadStream(nTypeIn, nVersionIn), nPayloadPos(0)
    {
        ssHeader.resize(CMessageHeader::HEADER_SIZE);
    }

    bool IsFullyReceived() const { return fInData && nPayloadPos == hdr.nMessageSize; }
    void ApplyVersion(int nVersionIn)
    {
        ssHeader.SetVersion(nVersionIn);
        payloadStream.SetVersion(nVersionIn);
    }

    // Bytes consumed, or -1 for a header that cannot be read or announces more than MAX_SIZE.
    int readHeader(const char* pch, unsigned int nBytes);
    int readData(const char* pch, unsigned int nBytes);
};

// What the flood limit counts for one queued message besides its payload: the message object in
// the receive queue, the buffer of its 24 header bytes (a stream's smallest block, 64 bytes),
// and the allocator's header (16 bytes) of each of the queue's block, the header buffer and the
// payload buffer. An empty message measures some 272 bytes on the heap, which this counts as
// 288; counting only the 24 header bytes let a peer sending empty messages make the node hold
// 11 bytes per byte counted.
static const unsigned int RECV_MSG_OVERHEAD = sizeof(CNetMessage) + 64 + 3 * 16;

// A copy of one peer's statistics for "getpeerinfo".
class CNodeStats
{
public:
    uint64_t nPeerServices = 0;
    int64_t nLastSendTime = 0;
    int64_t nLastRecvTime = 0;
    int64_t nConnectTime = 0;
    std::string strPeerName;
    int nVersion = 0;
    std::string strUserAgent;
    bool fIncoming = false;
    int nAnnouncedHeight = -1;
    int nBanScore = 0;
    uint64_t nBytesSent = 0;
    uint64_t nBytesReceived = 0;
    bool fIsSyncPeer = false;
};

class CNode
{
public:
    // Set before the peer is shared (by the constructor, on the thread that creates it) and
    // read-only after.
    CAddress addr;
    std::string strPeerName;
    bool fIncoming;

    // Atomics, read and written without a lock. hPeerSocket is closed from several threads and
    // taken with exchange; fOpenedByUs is set by the outbound logic under cs_vNodes.
    std::atomic<SOCKET> hPeerSocket;
    std::atomic<uint64_t> nBytesSent;
    std::atomic<uint64_t> nBytesReceived;
    std::atomic<int64_t> nLastSendTime;
    std::atomic<int64_t> nLastRecvTime;
    std::atomic<int64_t> nLastQueueEmptyTime;
    std::atomic<int64_t> nConnectTime;
    std::atomic<bool> fAddrFetchOnly;
    std::atomic<bool> fOpenedByUs;
    std::atomic<bool> fHandshakeDone;
    std::atomic<bool> fDropRequested;
    std::atomic<bool> fWantsTxRelay;
    std::atomic<bool> fSyncStartPending;

    // Guarded by cs_vSend: the message being composed and the framed messages not yet written.
    CCriticalSection cs_vSend;
    CDataStream ssSend GUARDED_BY(cs_vSend);
    // Bytes in vSendQueue not yet written: changed under cs_vSend, read without it by the message
    // thread to decide whether the peer has room for more.
    std::atomic<size_t> nSendSize;
    size_t nSendOffset GUARDED_BY(cs_vSend); // bytes of vSendQueue's front already written
    std::deque<CDataStream> vSendQueue GUARDED_BY(cs_vSend);
    // The message thread left work for this peer that waits for the send queue to fall below
    // SendBufferLimit; the socket thread wakes it when a write gets it there.
    bool fWakeOnSendRoom GUARDED_BY(cs_vSend);

    // Guarded by cs_vRecvMsg: the messages being received and the data requests still to answer
    // (vGetDataPending also needs cs_main, which every user of it holds).
    CCriticalSection cs_vRecvMsg;
    std::deque<CNetMessage> vRecvQueue GUARDED_BY(cs_vRecvMsg);
    int nParseVersion GUARDED_BY(cs_vRecvMsg);
    // Set while the message thread has the node core process the queue, so that a disconnect
    // from inside it leaves the queue alone.
    bool fProcessingRecvQueue GUARDED_BY(cs_vRecvMsg);
    std::deque<CInv> vGetDataPending GUARDED_BY(cs_vRecvMsg);

    // Guarded by cs_vNodes (before the peer is listed only its creator holds it, and takes
    // cs_vNodes anyway).
    int nRefCount GUARDED_BY(cs_vNodes);
    CSemaphoreGrant outboundSlot GUARDED_BY(cs_vNodes);

    // Guarded by cs_main: the peer's handshake and the node core's per-peer state. Only the
    // message thread writes them (but a checkpoint relayed from another thread under cs_main sets
    // hashKnownCheckpoint), and that thread also reads them without cs_main. No GUARDED_BY:
    // cs_main belongs to the node layer above net, which a net-layer field cannot name.
    uint64_t nPeerServices;
    int nVersion;
    std::string strUserAgent;
    bool fLightPeer;
    int nAnnouncedHeight;
    int nBanScore;
    bool fAwaitingAddr;
    uint256 hashInvContinue;
    CBlockIndex* pindexLastGetBlocksFrom;
    uint256 hashLastGetBlocksStop;
    std::set<uint256> setKnown; // alerts the peer has been sent or has sent us
    uint256 hashKnownCheckpoint;
    std::multimap<int64_t, CInv> mapRequestsDue; // by due time, microseconds

    // Guarded by cs_filter: the connection filter (null without one).
    CCriticalSection cs_filter;
    CBloomFilter* pConnFilter GUARDED_BY(cs_filter) PT_GUARDED_BY(cs_filter);

    // Guarded by cs_addrOutbox: address advertisement runs from other threads than the node
    // core's send step (PushAddress, TakeAddrOutbox, AdvertizeLocal).
    CCriticalSection cs_addrOutbox;
    std::vector<CAddress> vAddrOutbox GUARDED_BY(cs_addrOutbox);
    std::set<CAddress> setAddrsKnownToPeer GUARDED_BY(cs_addrOutbox);
    CService addrSeenAs GUARDED_BY(cs_addrOutbox);

    // Guarded by cs_inventory: the inventory the peer knows and the inventory queued for it.
    CCriticalSection cs_inventory;
    mruset<CInv> setInvKnownToPeer GUARDED_BY(cs_inventory);
    std::vector<CInv> vInvOutbox GUARDED_BY(cs_inventory);

    // The ban list of all peers, guarded by cs_setBanned (taken alone).
    static CCriticalSection cs_setBanned;
    static std::map<CNetAddr, int64_t> setBanned GUARDED_BY(cs_setBanned);

    CNode(SOCKET hSocketIn, const CAddress& addrIn, const std::string& addrNameIn = "", bool fInboundIn = false);
    ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    int GetRefCount() EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes);
    CNode* AddReference() EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes)
    {
        nRefCount++;
        return this;
    }
    void ReleaseReference() EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes) { nRefCount--; }

    // Receiving (cs_vRecvMsg held).
    bool ReceiveMsgBytes(const char* pch, unsigned int nBytes) EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    // Announced payload bytes plus 24 per queued message (a header still being read counts 24).
    unsigned int GetTotalRecvSize() EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    // What the queue costs in memory as the flood limit counts it: per message its announced
    // payload and RECV_MSG_OVERHEAD.
    uint64_t GetRecvQueueCost() EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    // Whether the socket thread reads more from this peer: while no complete message waits at
    // the front of the queue, or the queue's cost stays within ReceiveFloodSize.
    bool CanReceiveMore() EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);
    void SetRecvVersion(int nVersionIn) EXCLUSIVE_LOCKS_REQUIRED(cs_vRecvMsg);

    // Sending: BeginMessage takes cs_vSend, EndMessage or AbortMessage releases it.
    void BeginMessage(const char* pszCommand) ACQUIRE(cs_vSend);
    void AbortMessage() RELEASE(cs_vSend);
    void EndMessage() RELEASE(cs_vSend);

    template <typename... Args>
    void PushMessage(const char* pszCommand, const Args&... args)
    {
        BeginMessage(pszCommand);
        try {
            (void)std::initializer_list<int>{(ssSend << args, 0)...};
        } catch (...) {
            AbortMessage();
            throw;
        }
        EndMessage();
    }

    void PushVersion();
    void PushGetBlocks(CBlockIndex* pindexFrom, uint256 hashEndMark);

    // Address and inventory bookkeeping.
    void PushAddress(const CAddress& addrIn);
    // Moves the queued addresses into vOut (the node core's send step).
    void TakeAddrOutbox(std::vector<CAddress>& vOut);
    void AddInventoryKnown(const CInv& inv);
    void PushInventory(const CInv& inv);
    void AskFor(const CInv& inv);

    bool Misbehaving(int nPenalty);
    static bool IsBanned(const CNetAddr& ip);
    static void ClearBanned();

    void CloseSocketDisconnect();
    // Call with cs_main held (the node core's handshake fields) and with a reference or cs_vNodes.
    void copyStats(CNodeStats& stats);
};

// Writes queued buffers to the socket without blocking; cs_vSend held.
void SocketSendData(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vSend);

CNode* FindNode(const CNetAddr& ip);
CNode* FindNode(const std::string& strName);
CNode* FindNode(const CService& ip);

// The connected peers, guarded by cs_vNodes.
extern std::vector<CNode*> vNodes GUARDED_BY(cs_vNodes);
// The services this node offers; constant after start-up.
extern uint64_t nLocalServices;
// The block-sync peer chosen by the message thread; atomic, not a reference.
extern std::atomic<CNode*> pnodeSync;
// Time each item was last scheduled for request from any peer, in microseconds; guarded by
// cs_main, which lives in the node layer above net and so cannot be named with GUARDED_BY here.
extern limitedmap<CInv, int64_t> mapAlreadyAskedFor;
// Nonce of the last "version" we sent, to recognise a connection to ourselves. Written by
// PushVersion (on the message thread, and on the connecting thread when an outbound peer is
// constructed) and read by the message thread: atomic, no lock.
extern std::atomic<uint64_t> nLocalHostNonce;

#endif // OSTRINE_NET_NODE_H
