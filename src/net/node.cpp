// The peer object: framing of outgoing messages, non-blocking sends, parsing of received bytes,
// inventory bookkeeping, request scheduling, misbehaviour and the "version" and "getblocks"
// messages the network composes itself.
#include "net/node.h"

#include "crypto/hash.h"
#include "net/bloom.h"
#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/nodecoreinterface.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

// Peers in use. An entry must not also be in vNodesDisconnected, because NetCleanup deletes the
// members of both lists.
std::vector<CNode*> vNodes;
CCriticalSection cs_vNodes;
uint64_t nLocalServices = SERVICE_FULL_NODE;
// Holds at most one peer. CloseSocketDisconnect resets it when that peer is dropped, so it does
// not go on naming a closed connection.
std::atomic<CNode*> pnodeSync(nullptr);
// Latest scheduled request time for each item, in microseconds, shared by all peers. AskFor treats
// an item missing from this bounded map as never requested, so it gets no two-minute delay.
limitedmap<CInv, int64_t> mapAlreadyAskedFor(50000);
// Nonce of the most recent "version" message; each PushVersion call overwrites it.
std::atomic<uint64_t> nLocalHostNonce(0);

// Defined here, beside vNodes, so that the clean-up object at the end of this file is destroyed
// before any of them.
std::list<CNode*> vNodesDisconnected;
std::vector<SOCKET> vhListenSocket;
CCountingSemaphore* semOutbound = NULL;
int nMaxConnections = 125;

// Maps an address to the second at which its ban ends. Expired entries stay in the map, so
// presence alone does not mean banned; IsBanned compares the time.
std::map<CNetAddr, int64_t> CNode::setBanned;
CCriticalSection CNode::cs_setBanned;

// Keeps handed-out request times strictly increasing across all peers (callers hold cs_main).
static int64_t nLastTime = 0;

// ---------------------------------------------------------------------------------------------
// What the network asks of the node core (defaults until it registers)

bool CNodeCoreInterface::ProcessMessages(CNode*) { return true; }
bool CNodeCoreInterface::SendMessages(CNode*, bool) { return true; }
int CNodeCoreInterface::GetBestHeight() { return -1; }
bool CNodeCoreInterface::IsImportingOrReindexing() { return false; }
std::vector<uint256> CNodeCoreInterface::GetLocatorHashes(const CBlockIndex*) { return std::vector<uint256>(); }
void CNodeCoreInterface::OnStopNode() {}

static CNodeCoreInterface defaultNodeCore;
static std::atomic<CNodeCoreInterface*> pNodeCore(&defaultNodeCore);

// Null restores the default object, so the pointer is never null. Ownership is not taken: the
// registered object must outlive its registration and every use of a reference obtained from
// GetNodeCoreInterface.
void RegisterNodeCoreInterface(CNodeCoreInterface* pInterface)
{
    pNodeCore = pInterface ? pInterface : &defaultNodeCore;
}

CNodeCoreInterface& GetNodeCoreInterface()
{
    return *pNodeCore.load();
}

// ---------------------------------------------------------------------------------------------
// Limits

unsigned int ReceiveFloodSize()
{
    // The option counts units of 1000 bytes, so the default of 5000 gives 5,000,000 bytes.
    // CanReceiveMore compares the queue's cost with this figure.
    return 1000u * (unsigned int)GetArg("-maxreceivebuffer", (int64_t)5000);
}

unsigned int SendBufferLimit()
{
    return 1000u * (unsigned int)GetArg("-maxsendbuffer", (int64_t)1000);
}

// ---------------------------------------------------------------------------------------------
// Construction and references

CNode::CNode(SOCKET hSocketIn, const CAddress& addrIn, const std::string& addrNameIn, bool fInboundIn)
    : addr(addrIn), strPeerName(addrNameIn == "" ? addrIn.ToString() : addrNameIn), fIncoming(fInboundIn),
      hPeerSocket(hSocketIn), nBytesSent(0), nBytesReceived(0), nLastSendTime(0), nLastRecvTime(0),
      nLastQueueEmptyTime(GetTime()), nConnectTime(GetTime()), fAddrFetchOnly(false), fOpenedByUs(false),
      fHandshakeDone(false), fDropRequested(false), fWantsTxRelay(false), fSyncStartPending(false),
      ssSend(SERTYPE_NETWORK, INIT_PROTO_VERSION), nSendSize(0), nSendOffset(0), fWakeOnSendRoom(false),
      nParseVersion(INIT_PROTO_VERSION), fProcessingRecvQueue(false),
      nRefCount(0), nPeerServices(0), nVersion(0), fLightPeer(false), nAnnouncedHeight(-1), nBanScore(0),
      fAwaitingAddr(false), pindexLastGetBlocksFrom(NULL), pConnFilter(NULL), setInvKnownToPeer(SendBufferLimit() / 1000)
{
    // Makes a failed serialisation throw rather than leave a damaged message in the buffer. It has
    // to be set before PushVersion below, which already writes to ssSend.
    ssSend.exceptions(STREAM_BADBIT | STREAM_FAILBIT);
    // Done in the constructor body, when every member PushVersion uses is initialised. An outbound
    // peer therefore has its "version" at the head of the send queue, or partly on the wire,
    // before any other code sees the object. Inbound peers and objects without a socket send
    // nothing here.
    if (hPeerSocket != INVALID_SOCKET && !fIncoming)
        PushVersion();
}

CNode::~CNode()
{
    // The exchange takes the socket out of the object, so one already closed by
    // CloseSocketDisconnect or NetCleanup is seen here as INVALID_SOCKET and its descriptor
    // number, perhaps reused by then, is not closed again.
    SOCKET hSocket = hPeerSocket.exchange(INVALID_SOCKET);
    CloseSocket(hSocket);
    delete pConnFilter;
    pConnFilter = NULL;
}

int CNode::GetRefCount()
{
    assert(nRefCount >= 0);
    return nRefCount;
}

// ---------------------------------------------------------------------------------------------
// Receiving

int CNetMessage::readHeader(const char* pch, unsigned int nBytes)
{
    // Returns the number of bytes used, or -1 for a header that cannot be accepted. A header may
    // arrive in pieces: nHeaderPos remembers how much is there, and bytes beyond the header are
    // left for the caller to pass to readData.
    unsigned int nRemaining = CMessageHeader::HEADER_SIZE - nHeaderPos;
    unsigned int nCopy = std::min(nRemaining, nBytes);
    memcpy(&ssHeader[nHeaderPos], pch, nCopy);
    nHeaderPos += nCopy;
    if (nHeaderPos < CMessageHeader::HEADER_SIZE)
        return nCopy;

    try {
        // Parses a copy, because reading from a stream consumes it.
        CDataStream ss(ssHeader);
        ss >> hdr;
    } catch (std::exception&) {
        return -1;
    }
    // Bounded before the payload buffer is allocated.
    if (hdr.nMessageSize > MAX_SIZE)
        return -1;
    // Set only once the size has been checked. From here ReceiveMsgBytes sends bytes to readData,
    // and the queue totals may rely on hdr.nMessageSize.
    fInData = true;
    return nCopy;
}

int CNetMessage::readData(const char* pch, unsigned int nBytes)
{
    unsigned int nRemaining = hdr.nMessageSize - nPayloadPos;
    unsigned int nCopy = std::min(nRemaining, nBytes);
    // The buffer grows with the bytes that arrive (at least doubling, never past the announced
    // size), so a header announcing a large payload costs nothing until the payload comes.
    const uint64_t nNeeded = (uint64_t)nPayloadPos + nCopy;
    // For a 1,000,000-byte payload whose first piece is 1,000 bytes, the buffer becomes 65,536
    // bytes, then 131,072 once more is needed, and ends at exactly 1,000,000. Doubling keeps the
    // number of reallocations small.
    if (payloadStream.size() < nNeeded) {
        const uint64_t nGrown = std::min<uint64_t>(hdr.nMessageSize, std::max<uint64_t>(2 * (uint64_t)payloadStream.size(), 65536));
        payloadStream.resize(std::max(nNeeded, nGrown));
    }
    // With nothing to copy the buffer may be empty, and then there is no element to index.
    if (nCopy > 0)
        memcpy(&payloadStream[nPayloadPos], pch, nCopy);
    nPayloadPos += nCopy;
    return nCopy;
}

bool CNode::ReceiveMsgBytes(const char* pch, unsigned int nBytes)
{
    // One read from the socket may hold the end of one message, several whole ones and the start
    // of another. Each turn feeds the last queued message and moves on by what it used; a new
    // message is started only when the last is complete. False means a bad header, after which the
    // message boundaries in the stream are lost.
    while (nBytes > 0) {
        if (vRecvQueue.empty() || vRecvQueue.back().IsFullyReceived())
            vRecvQueue.push_back(CNetMessage(SERTYPE_NETWORK, nParseVersion));
        CNetMessage& msg = vRecvQueue.back();
        int nHandled = msg.fInData ? msg.readData(pch, nBytes) : msg.readHeader(pch, nBytes);
        if (nHandled < 0)
            return false;
        pch += nHandled;
        nBytes -= nHandled;
    }
    return true;
}

unsigned int CNode::GetTotalRecvSize()
{
    // Counts the announced payload size as soon as the header is parsed, even though the payload
    // may not have arrived yet.
    unsigned int nTotal = 0;
    for (const CNetMessage& msg : vRecvQueue)
        nTotal += (msg.fInData ? msg.hdr.nMessageSize : 0) + CMessageHeader::HEADER_SIZE;
    return nTotal;
}

uint64_t CNode::GetRecvQueueCost()
{
    // Like GetTotalRecvSize, but charges RECV_MSG_OVERHEAD per message in place of the header
    // size, so that a flood of tiny or empty messages also reaches the limit. The 64-bit sum
    // leaves room for many large announced sizes.
    uint64_t nCost = 0;
    for (const CNetMessage& msg : vRecvQueue)
        nCost += (msg.fInData ? msg.hdr.nMessageSize : 0) + RECV_MSG_OVERHEAD;
    return nCost;
}

bool CNode::CanReceiveMore()
{
    // An incomplete front message keeps reading allowed whatever its size. Otherwise a single
    // message larger than the limit could never be completed, and so never processed to make room.
    return vRecvQueue.empty() || !vRecvQueue.front().IsFullyReceived() || GetRecvQueueCost() <= ReceiveFloodSize();
}

void CNode::SetRecvVersion(int nVersionIn)
{
    // The new version covers messages still to be created as well as those already queued, since
    // the peer may have sent more before the version was settled.
    nParseVersion = nVersionIn;
    for (CNetMessage& msg : vRecvQueue)
        msg.ApplyVersion(nVersionIn);
}

// ---------------------------------------------------------------------------------------------
// Sending

void CNode::BeginMessage(const char* pszCommand)
{
    // The lock stays held on return, until EndMessage or AbortMessage releases it, so messages
    // from different threads cannot mix in ssSend. Each call needs exactly one of those two.
    cs_vSend.lock();
    // The previous message must have been moved out or cleared, or its bytes would run into this
    // one.
    assert(ssSend.size() == 0);
    // The size is written as zero for now; EndMessage fills in the size and checksum once the
    // payload is known.
    ssSend << CMessageHeader(pszCommand, 0);
    if (fDebug)
        OutputDebugStringF("sending: %s ", pszCommand);
}

void CNode::AbortMessage()
{
    // Empties the buffer before unlocking, as the next BeginMessage asserts that it is empty.
    ssSend.clear();
    cs_vSend.unlock();
    if (fDebug)
        OutputDebugStringF("(aborted)\n");
}

void CNode::EndMessage()
{
    if (IsArgSet("-dropmessagestest")) {
        int64_t nDrop = GetArg("-dropmessagestest", (int64_t)0);
        // A value of zero or below drops every message. AbortMessage has already released
        // cs_vSend, hence the direct return.
        if (nDrop <= 0 || GetRand((uint64_t)nDrop) == 0) {
            OutputDebugStringF("dropmessages DROPPING SEND MESSAGE\n");
            AbortMessage();
            return;
        }
    }

    // The size field covers the payload only, not the header.
    unsigned int nSize = ssSend.size() - CMessageHeader::HEADER_SIZE;
    memcpy(&ssSend[CMessageHeader::MESSAGE_SIZE_OFFSET], &nSize, sizeof(nSize));

    // The checksum is the first four bytes of the payload's hash. It too leaves out the header, so
    // writing the size beforehand does not affect it.
    uint256 hash = Hash2(ssSend.begin() + CMessageHeader::HEADER_SIZE, ssSend.end());
    unsigned int nChecksum = 0;
    memcpy(&nChecksum, &hash, sizeof(nChecksum));
    assert(ssSend.size() >= CMessageHeader::CHECKSUM_OFFSET + sizeof(nChecksum));
    memcpy(&ssSend[CMessageHeader::CHECKSUM_OFFSET], &nChecksum, sizeof(nChecksum));

    if (fDebug)
        OutputDebugStringF("(%d bytes)\n", nSize);

    vSendQueue.push_back(CDataStream(SERTYPE_NETWORK, ssSend.GetVersion()));
    CDataStream& data = vSendQueue.back();
    // Moving avoids copying the payload. The lines after it set ssSend up again with the same
    // type, version and exception mask, ready for the next message.
    data = std::move(ssSend);
    ssSend.SetType(data.GetType());
    ssSend.SetVersion(data.GetVersion());
    ssSend.exceptions(STREAM_BADBIT | STREAM_FAILBIT);
    nSendSize += data.size();

    // Tries to send at once only when nothing was waiting. If older messages are queued, the
    // socket has already refused bytes, and the socket thread continues in order.
    if (vSendQueue.size() == 1)
        SocketSendData(this);

    cs_vSend.unlock();
}

void SocketSendData(CNode* pnode)
{
    // Sends from the front of the queue until the socket takes no more. The caller holds cs_vSend.
    // nSendOffset is the part of the front message already sent: if 600 of 1,000 bytes are
    // accepted, it becomes 600 and the next call resumes there.
    std::deque<CDataStream>::iterator it = pnode->vSendQueue.begin();
    while (it != pnode->vSendQueue.end()) {
        const CDataStream& data = *it;
        // An empty message, or one already sent in full, must not be in the queue.
        assert(data.size() > pnode->nSendOffset);
        ssize_t nBytes = send(pnode->hPeerSocket, data.data() + pnode->nSendOffset, data.size() - pnode->nSendOffset,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nBytes > 0) {
            pnode->nLastSendTime = GetTime();
            pnode->nBytesSent += nBytes;
            pnode->nSendOffset += nBytes;
            if (pnode->nSendOffset == data.size()) {
                pnode->nSendOffset = 0;
                // nSendSize drops only when a whole message is gone, so a partly sent one still
                // counts in full.
                pnode->nSendSize -= data.size();
                ++it;
            } else {
                break; // partial write: the socket thread continues later
            }
        } else {
            if (nBytes < 0) {
                int nErr = errno;
                // These errors leave the connection open and the message queued for another try;
                // other errors drop the peer.
                if (nErr != EAGAIN && nErr != EWOULDBLOCK && nErr != EMSGSIZE && nErr != EINTR && nErr != EINPROGRESS) {
                    OutputDebugStringF("socket send error %d\n", nErr);
                    pnode->CloseSocketDisconnect();
                }
            }
            break;
        }
    }
    if (it == pnode->vSendQueue.end()) {
        assert(pnode->nSendOffset == 0);
        assert(pnode->nSendSize == 0);
    }
    // Removes only the messages sent in full. Erasing once at the end keeps the iterator valid
    // during the loop.
    pnode->vSendQueue.erase(pnode->vSendQueue.begin(), it);
}

// ---------------------------------------------------------------------------------------------
// Disconnection and statistics

void CNode::CloseSocketDisconnect()
{
    // Set even if the socket is already gone. The exchange below then lets only one of several
    // concurrent callers log and close the descriptor.
    fDropRequested = true;
    SOCKET hSocket = hPeerSocket.exchange(INVALID_SOCKET);
    if (hSocket != INVALID_SOCKET) {
        OutputDebugStringF("disconnecting node %s\n", strPeerName.c_str());
        CloseSocket(hSocket);
    }
    {
        // Not while the node core walks the queue: the lock is recursive, so a send error or a
        // ban inside its handlers would free the message it is reading. The node's deletion
        // frees the queue then.
        TRY_LOCK(cs_vRecvMsg, lockRecv);
        if (lockRecv && !fProcessingRecvQueue)
            vRecvQueue.clear();
    }
    // compare_exchange_strong overwrites its first argument on failure, hence the local copy. The
    // sync peer is cleared only if it is this one, so dropping another peer does not disturb it.
    CNode* pThis = this;
    pnodeSync.compare_exchange_strong(pThis, nullptr);
}

void CNode::copyStats(CNodeStats& stats)
{
    // The handshake fields are the node core's, under cs_main, which the caller holds; the
    // counters are atomics and the rest is fixed at construction.
    stats.nPeerServices = nPeerServices;
    stats.nLastSendTime = nLastSendTime;
    stats.nLastRecvTime = nLastRecvTime;
    stats.nConnectTime = nConnectTime;
    stats.strPeerName = strPeerName;
    stats.nVersion = nVersion;
    stats.strUserAgent = strUserAgent;
    stats.fIncoming = fIncoming;
    stats.nAnnouncedHeight = nAnnouncedHeight;
    stats.nBanScore = nBanScore;
    stats.nBytesSent = nBytesSent;
    stats.nBytesReceived = nBytesReceived;
    stats.fIsSyncPeer = (pnodeSync.load() == this);
}

CNode* FindNode(const CNetAddr& ip)
{
    // The lock ends with the call and no reference is taken, so a caller that goes on using the
    // pointer must hold cs_vNodes itself. The same holds for the two overloads below.
    LOCK(cs_vNodes);
    // Compares the address without the port, so with several connections from one host the first
    // in vNodes is returned.
    for (CNode* pnode : vNodes)
        if ((CNetAddr)pnode->addr == ip)
            return pnode;
    return NULL;
}

CNode* FindNode(const std::string& strName)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->strPeerName == strName)
            return pnode;
    return NULL;
}

CNode* FindNode(const CService& addr)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if ((CService)pnode->addr == addr)
            return pnode;
    return NULL;
}

// ---------------------------------------------------------------------------------------------
// Addresses, inventory and requests

void CNode::PushAddress(const CAddress& addrIn)
{
    LOCK(cs_addrOutbox);
    // Filters only against what the peer is known to have. Queueing does not mark the address as
    // known, so pushing it twice may queue it twice.
    if (addrIn.IsValid() && !setAddrsKnownToPeer.count(addrIn))
        vAddrOutbox.push_back(addrIn);
}

void CNode::TakeAddrOutbox(std::vector<CAddress>& vOut)
{
    LOCK(cs_addrOutbox);
    // Cleared first, so that the swap leaves the outbox empty rather than filled with the caller's
    // old contents.
    vOut.clear();
    vOut.swap(vAddrOutbox);
}

void CNode::AddInventoryKnown(const CInv& inv)
{
    LOCK(cs_inventory);
    setInvKnownToPeer.insert(inv);
}

void CNode::PushInventory(const CInv& inv)
{
    LOCK(cs_inventory);
    // As with addresses, queueing does not mark the item as known; AddInventoryKnown does that.
    if (!setInvKnownToPeer.count(inv))
        vInvOutbox.push_back(inv);
}

void CNode::AskFor(const CInv& inv)
{
    int64_t nRequestTime;
    limitedmap<CInv, int64_t>::const_iterator it = mapAlreadyAskedFor.find(inv);
    nRequestTime = (it != mapAlreadyAskedFor.end()) ? it->second : 0;
    if (fDebugNet)
        OutputDebugStringF("askfor %s   %lld (%s)\n", inv.ToString().c_str(), (long long)nRequestTime,
                           DateTimeStrFormat("%H:%M:%S", nRequestTime / 1000000).c_str());

    // Request times are in microseconds and GetTime counts seconds. When GetTime gives 1000, the
    // first request gets 999000000 and the next, in the same second, 999000001, which keeps
    // requests in the order they were made.
    int64_t nNow = (GetTime() - 1) * 1000000;
    nLastTime = std::max(nNow, nLastTime + 1);
    nNow = nLastTime;

    // An item asked for before is scheduled at least two minutes after its last scheduled time,
    // whichever peer that was for: 999000000 becomes 1119000000. This gives the earlier peer time
    // to answer. For a new item the stored time counts as 0, so nNow wins.
    nRequestTime = std::max(nRequestTime + 2 * 60 * 1000000, nNow);
    if (it != mapAlreadyAskedFor.end())
        mapAlreadyAskedFor.update(it, nRequestTime);
    else
        mapAlreadyAskedFor.insert(std::make_pair(inv, nRequestTime));
    mapRequestsDue.insert(std::make_pair(nRequestTime, inv));
}

// ---------------------------------------------------------------------------------------------
// Misbehaviour and bans

bool CNode::Misbehaving(int nPenalty)
{
    // A local peer is only warned about: its score does not change and it is never banned here.
    if (addr.IsLocal()) {
        OutputDebugStringF("Warning: Local node %s misbehaving (delta: %d)!\n", strPeerName.c_str(), nPenalty);
        return false;
    }
    int nOld = nBanScore;
    nBanScore += nPenalty;
    // Reaching the threshold is enough: with the default of 100, going from 90 to 100 bans. The
    // result is true only when the peer was banned and disconnected.
    if (nBanScore < GetArg("-banscore", (int64_t)100)) {
        OutputDebugStringF("Misbehaving: %s (%d -> %d)\n", addr.ToString().c_str(), nOld, nBanScore);
        return false;
    }
    int64_t nBanTime = GetTime() + GetArg("-bantime", (int64_t)60 * 60 * 24);
    OutputDebugStringF("Misbehaving: %s (%d -> %d) DISCONNECTING\n", addr.ToString().c_str(), nOld, nBanScore);
    {
        LOCK(cs_setBanned);
        // A new entry starts at 0. An existing ban is only ever extended, so a shorter -bantime
        // cannot cut it short.
        int64_t& nUntil = setBanned[(CNetAddr)addr];
        if (nUntil < nBanTime)
            nUntil = nBanTime;
    }
    CloseSocketDisconnect();
    return true;
}

bool CNode::IsBanned(const CNetAddr& ip)
{
    LOCK(cs_setBanned);
    std::map<CNetAddr, int64_t>::const_iterator it = setBanned.find(ip);
    // The ban is over once the clock reaches the stored second.
    return it != setBanned.end() && GetTime() < it->second;
}

void CNode::ClearBanned()
{
    LOCK(cs_setBanned);
    setBanned.clear();
}

// ---------------------------------------------------------------------------------------------
// Handshake and block requests

void CNode::PushVersion()
{
    int64_t nTime = fIncoming ? GetAdjustedTime() : GetTime();
    // A peer that is not routable, or that is one of our proxies, is described by an all-zero
    // address instead of its own.
    CAddress addrYou = (addr.IsRoutable() && !IsProxy(addr)) ? addr : CAddress(CService("0.0.0.0", 0));
    CAddress addrMe = GetLocalAddress(&addr);
    uint64_t nNonce = 0;
    GetRandBytes((unsigned char*)&nNonce, sizeof(nNonce));
    // Stored before the message is queued, so the value is in place by the time any receiver can
    // see the nonce.
    nLocalHostNonce = nNonce;
    int nBestHeight = GetNodeCoreInterface().GetBestHeight();
    OutputDebugStringF("send version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", PROTOCOL_VERSION,
                       nBestHeight, addrMe.ToString().c_str(), addrYou.ToString().c_str(), addr.ToString().c_str());
    PushMessage("version", PROTOCOL_VERSION, nLocalServices, nTime, addrYou, addrMe, nNonce,
                FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()), nBestHeight);
}

void CNode::PushGetBlocks(CBlockIndex* pindexFrom, uint256 hashEndMark)
{
    // Only the immediately preceding request is remembered: asking for A, A, B, A sends A, B and
    // A.
    if (pindexFrom == pindexLastGetBlocksFrom && hashEndMark == hashLastGetBlocksStop)
        return;
    pindexLastGetBlocksFrom = pindexFrom;
    hashLastGetBlocksStop = hashEndMark;

    // Fetched before BeginMessage, so cs_vSend is not held during the call into the node core.
    std::vector<uint256> vHave = GetNodeCoreInterface().GetLocatorHashes(pindexFrom);
    BeginMessage("getblocks");
    try {
        int nLocatorVersion = ssSend.GetVersion();
        ssSend << nLocatorVersion << vHave << hashEndMark;
    } catch (...) {
        // Without this, an exception would leave cs_vSend locked and half a message in ssSend.
        AbortMessage();
        throw;
    }
    EndMessage();
}

// ---------------------------------------------------------------------------------------------
// Clean-up at exit

void NetCleanup()
{
    // Reference counts are not consulted, so this may run only after both network threads have
    // ended and nobody uses a peer any more.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        SOCKET hSocket = pnode->hPeerSocket.exchange(INVALID_SOCKET);
        CloseSocket(hSocket);
    }
    for (SOCKET& hListen : vhListenSocket)
        if (hListen != INVALID_SOCKET && close((int)hListen) != 0)
            OutputDebugStringF("closesocket(hListenSocket) failed with error %d\n", errno);
    vhListenSocket.clear();
    for (CNode* pnode : vNodes)
        delete pnode;
    for (CNode* pnode : vNodesDisconnected)
        delete pnode;
    vNodes.clear();
    vNodesDisconnected.clear();
    // Setting the pointer to null and clearing the lists lets the function run a second time, when
    // it finds nothing left to close or delete.
    delete semOutbound;
    semOutbound = NULL;
}

class CNetCleanup
{
public:
    // Runs at static destruction, so exits that did not call NetCleanup still release the sockets
    // and peers; after an explicit call it has nothing left to do.
    ~CNetCleanup() { NetCleanup(); }
} instance_of_cnetcleanup;
