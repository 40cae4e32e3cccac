// One connected peer (CNode): its socket, the framed messages waiting to be sent, the messages
// received and being parsed, its announced version, and the relay state the node core keeps on
// it; the process-wide peer list vNodes; the ban list and request scheduling.
// Locks: cs_vNodes guards vNodes and every peer's nRefCount. Per peer: cs_vSend (ssSend and the
// send queue), cs_vRecvMsg (the receive queue), cs_inventory (known and queued inventory),
// cs_filter (the connection filter), cs_addrOutbox (vAddrOutbox and addrSeenAs). CNode::cs_setBanned
// guards the ban map and is taken alone. Statistics counters are atomics, read without a lock.
#ifndef OSTRINE_NET_NODE_H
#define OSTRINE_NET_NODE_H

#include "util/limitedmap.h"
#include "util/mruset.h"
#include "net/netbase.h"
#include "net/protocol.h"
#include "util/serialize.h"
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

// The send stream's version until the peer's own is known.
static const int INIT_PROTO_VERSION = 209;

// Bytes of received messages a peer may have queued before we stop reading from it.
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
    uint64_t nPeerServices;
    std::atomic<SOCKET> hPeerSocket; // closed from several threads: taken with exchange
    CDataStream ssSend;
    size_t nSendSize;
    size_t nSendOffset;
    std::atomic<uint64_t> nBytesSent;
    std::deque<CDataStream> vSendQueue;
    CCriticalSection cs_vSend;

    std::deque<CInv> vGetDataPending;
    std::deque<CNetMessage> vRecvQueue;
    CCriticalSection cs_vRecvMsg;
    std::atomic<uint64_t> nBytesReceived;
    int nParseVersion;

    std::atomic<int64_t> nLastSendTime;
    std::atomic<int64_t> nLastRecvTime;
    std::atomic<int64_t> nLastQueueEmptyTime;
    std::atomic<int64_t> nConnectTime;
    CAddress addr;
    std::string strPeerName;
    CService addrSeenAs; // guarded by cs_addrOutbox
    int nVersion;
    std::string strUserAgent;
    std::atomic<bool> fAddrFetchOnly;
    bool fLightPeer;
    bool fIncoming;
    std::atomic<bool> fOpenedByUs; // set by the outbound logic under cs_vNodes
    std::atomic<bool> fHandshakeDone;
    std::atomic<bool> fDropRequested;
    std::atomic<bool> fWantsTxRelay;
    CSemaphoreGrant outboundSlot; // moved in and released under cs_vNodes
    CCriticalSection cs_filter;
    CBloomFilter* pConnFilter;
    int nRefCount;
    int nBanScore;
    uint256 hashInvContinue;
    CBlockIndex* pindexLastGetBlocksFrom;
    uint256 hashLastGetBlocksStop;
    int nAnnouncedHeight;
    std::atomic<bool> fSyncStartPending;

    // Address advertisement runs from other threads than the node core's send step: both take
    // cs_addrOutbox around vAddrOutbox (PushAddress, TakeAddrOutbox) and addrSeenAs.
    CCriticalSection cs_addrOutbox;
    std::vector<CAddress> vAddrOutbox;
    std::set<CAddress> setAddrsKnownToPeer;
    bool fAwaitingAddr;
    std::set<uint256> setKnown;
    uint256 hashKnownCheckpoint;

    mruset<CInv> setInvKnownToPeer;
    std::vector<CInv> vInvOutbox;
    CCriticalSection cs_inventory;
    std::multimap<int64_t, CInv> mapRequestsDue;

    static std::map<CNetAddr, int64_t> setBanned;
    static CCriticalSection cs_setBanned;

    CNode(SOCKET hSocketIn, const CAddress& addrIn, const std::string& addrNameIn = "", bool fInboundIn = false);
    ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    int GetRefCount();
    CNode* AddReference()
    {
        nRefCount++;
        return this;
    }
    void ReleaseReference() { nRefCount--; }

    // Receiving (cs_vRecvMsg held).
    bool ReceiveMsgBytes(const char* pch, unsigned int nBytes);
    unsigned int GetTotalRecvSize();
    void SetRecvVersion(int nVersionIn);

    // Sending: BeginMessage takes cs_vSend, EndMessage or AbortMessage releases it.
    void BeginMessage(const char* pszCommand);
    void AbortMessage();
    void EndMessage();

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
    void copyStats(CNodeStats& stats);
};

// Writes queued buffers to the socket without blocking; cs_vSend held.
void SocketSendData(CNode* pnode);

CNode* FindNode(const CNetAddr& ip);
CNode* FindNode(const std::string& strName);
CNode* FindNode(const CService& ip);

extern std::vector<CNode*> vNodes;
extern CCriticalSection cs_vNodes;
extern uint64_t nLocalServices;
// The block-sync peer chosen by the message thread; not a reference.
extern std::atomic<CNode*> pnodeSync;
// Time each item was last scheduled for request from any peer, in microseconds.
extern limitedmap<CInv, int64_t> mapAlreadyAskedFor;
// Nonce of the last "version" we sent, to recognise a connection to ourselves.
extern uint64_t nLocalHostNonce;

#endif // OSTRINE_NET_NODE_H
