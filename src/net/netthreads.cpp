// The socket and message threads, the listening sockets and the clean-up at exit.
#include "net/netthreads.h"

#include "net/connections.h"
#include "net/localaddr.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>


static bool IsTransientSocketError(int nErr)
{
    return nErr == EAGAIN || nErr == EWOULDBLOCK || nErr == EMSGSIZE || nErr == EINTR || nErr == EINPROGRESS;
}

// The socket thread's wait for its sockets, and the shorter wait while a peer was left out of
// the poll set because the message thread held one of its locks: that lock is released within
// milliseconds, and waiting out the full time would leave the peer's bytes unread.
static const int SOCKET_WAIT_MILLIS = 50;
static const int SOCKET_WAIT_LOCK_BUSY_MILLIS = 2;
// The message thread's pause between passes, and the shorter one after a pass that found a
// peer's lock busy or left work the node core could go on with at once.
static const int MESSAGE_WAIT_MILLIS = 100;
static const int MESSAGE_WAIT_RETRY_MILLIS = 2;
std::atomic<int> nMessageWaitMillis{MESSAGE_WAIT_MILLIS};

// Wakes the message thread before its pause is up: set when a complete message was queued for a
// peer, or a write made room in a send queue the node core waits on. Guarded by csMessageWake.
static boost::mutex csMessageWake;
static boost::condition_variable condMessageWake;
static bool fMessageWake = false;

void WakeMessageHandler()
{
    {
        boost::lock_guard<boost::mutex> lock(csMessageWake);
        fMessageWake = true;
    }
    condMessageWake.notify_one();
}

// Waits up to nMillis or until woken; an interruption point.
static void WaitForMessageWork(int nMillis)
{
    boost::unique_lock<boost::mutex> lock(csMessageWake);
    condMessageWake.wait_for(lock, boost::chrono::milliseconds(nMillis), [] { return fMessageWake; });
    fMessageWake = false;
}

// Drops flagged and unused peers from vNodes, and deletes disconnected ones nobody holds.
static void CollectDroppedPeers()
{
    LOCK(cs_vNodes);
    std::vector<CNode*> vNodesCopy = vNodes;
    for (CNode* pnode : vNodesCopy) {
        bool fUnused = false;
        if (!pnode->fDropRequested && pnode->GetRefCount() <= 0) {
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            TRY_LOCK(pnode->cs_vSend, lockSend);
            fUnused = lockRecv && lockSend && pnode->vRecvQueue.empty() && pnode->nSendSize == 0 && pnode->ssSend.empty();
        }
        if (pnode->fDropRequested || fUnused) {
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
            pnode->outboundSlot.Release();
            pnode->CloseSocketDisconnect();
            if (pnode->fOpenedByUs || pnode->fIncoming)
                pnode->ReleaseReference();
            vNodesDisconnected.push_back(pnode);
        }
    }

    std::list<CNode*> vDisconnectedCopy = vNodesDisconnected;
    for (CNode* pnode : vDisconnectedCopy) {
        if (pnode->GetRefCount() > 0)
            continue;
        bool fDelete = false;
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    TRY_LOCK(pnode->cs_inventory, lockInv);
                    fDelete = (bool)lockInv;
                }
            }
        }
        if (fDelete) {
            vNodesDisconnected.remove(pnode);
            delete pnode;
        }
    }
}

static void AcceptConnection(SOCKET hListenSocket)
{
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    int nFd = accept(hListenSocket, (struct sockaddr*)&sockaddr, &len);
    SOCKET hSocket = nFd < 0 ? INVALID_SOCKET : (SOCKET)nFd;
    CAddress addr;
    int nInbound = 0;

    if (hSocket != INVALID_SOCKET) {
        if (!addr.SetSockAddr((const struct sockaddr*)&sockaddr))
            OutputDebugStringF("Warning: Unknown socket family\n");
    }
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            if (pnode->fIncoming)
                nInbound++;
    }

    if (hSocket == INVALID_SOCKET) {
        int nErr = errno;
        if (nErr != EAGAIN && nErr != EWOULDBLOCK)
            OutputDebugStringF("socket error accept failed: %d\n", nErr);
        return;
    }
    if (nInbound >= nMaxConnections - OUTBOUND_SLOT_COUNT) {
        bool fAddedNode;
        {
            LOCK(cs_setservAddNodeAddresses);
            fAddedNode = setservAddNodeAddresses.count(addr) > 0;
        }
        // An added node may still come in at the limit; any other socket is closed here.
        if (!fAddedNode) {
            CloseSocket(hSocket);
            return;
        }
    }
    if (CNode::IsBanned(addr)) {
        OutputDebugStringF("connection from %s dropped (banned)\n", addr.ToString().c_str());
        CloseSocket(hSocket);
        return;
    }
    int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags != -1)
        fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK);
    OutputDebugStringF("accepted connection %s\n", addr.ToString().c_str());
    CNode* pnode = new CNode(hSocket, addr, "", true);
    LOCK(cs_vNodes);
    pnode->AddReference();
    vNodes.push_back(pnode);
}

// One read of up to 64 KiB; false when the socket is closed or has nothing more for now.
static bool ReadFromSocket(CNode* pnode, char* pchBuf, size_t nBufSize) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg)
{
    SOCKET hSocket = pnode->hPeerSocket;
    if (hSocket == INVALID_SOCKET)
        return false;
    ssize_t nBytes = recv(hSocket, pchBuf, nBufSize, MSG_DONTWAIT);
    if (nBytes > 0) {
        if (!pnode->ReceiveMsgBytes(pchBuf, (unsigned int)nBytes))
            pnode->CloseSocketDisconnect();
        pnode->nLastRecvTime = GetTime();
        pnode->nBytesReceived += nBytes;
        return (size_t)nBytes == nBufSize;
    }
    if (nBytes == 0) {
        if (!pnode->fDropRequested)
            OutputDebugStringF("socket closed\n");
        pnode->CloseSocketDisconnect();
    } else {
        int nErr = errno;
        if (!IsTransientSocketError(nErr)) {
            if (!pnode->fDropRequested)
                OutputDebugStringF("socket recv error %d\n", nErr);
            pnode->CloseSocketDisconnect();
        }
    }
    return false;
}

// Reads what the socket has, in steps of 64 KiB, until it is empty or the receive queue reaches
// the flood limit; wakes the message thread when a message was completed.
static void ReceiveFromPeer(CNode* pnode)
{
    bool fCompleted = false;
    {
        TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
        if (!lockRecv)
            return;
        // Messages complete in order: the first not yet complete is the one to watch.
        std::deque<CNetMessage>& queue = pnode->vRecvQueue;
        const size_t nFirstOpen = queue.size() - (!queue.empty() && !queue.back().IsFullyReceived() ? 1 : 0);
        char pchBuf[0x10000];
        while (ReadFromSocket(pnode, pchBuf, sizeof(pchBuf)) && pnode->CanReceiveMore()) {
        }
        fCompleted = queue.size() > nFirstOpen && queue[nFirstOpen].IsFullyReceived();
    }
    if (fCompleted)
        WakeMessageHandler();
}

// Writes the peer's send queue; wakes the message thread when that made the room it waits for.
static void SendToPeer(CNode* pnode)
{
    bool fWake = false;
    {
        TRY_LOCK(pnode->cs_vSend, lockSend);
        if (!lockSend)
            return;
        SocketSendData(pnode);
        if (pnode->fWakeOnSendRoom && pnode->nSendSize < SendBufferLimit()) {
            pnode->fWakeOnSendRoom = false;
            fWake = true;
        }
    }
    if (fWake)
        WakeMessageHandler();
}

static void CheckTimeouts(CNode* pnode)
{
    int64_t nNow = GetTime();
    if (nNow - pnode->nConnectTime <= 60)
        return;
    if (pnode->nLastRecvTime == 0 || pnode->nLastSendTime == 0) {
        OutputDebugStringF("socket no message in first 60 seconds, %d %d\n", pnode->nLastRecvTime != 0,
                           pnode->nLastSendTime != 0);
        pnode->fDropRequested = true;
    } else if (nNow - pnode->nLastSendTime > 90 * 60 && nNow - pnode->nLastQueueEmptyTime > 90 * 60) {
        OutputDebugStringF("socket not sending\n");
        pnode->fDropRequested = true;
    } else if (nNow - pnode->nLastRecvTime > 90 * 60) {
        OutputDebugStringF("socket inactivity timeout\n");
        pnode->fDropRequested = true;
    }
}

void SocketHandlerPass(unsigned int& nPrevNodeCount)
{
    CollectDroppedPeers();

    unsigned int nNodeCount;
    {
        LOCK(cs_vNodes);
        nNodeCount = vNodes.size();
    }
    if (nNodeCount != nPrevNodeCount) {
        nPrevNodeCount = nNodeCount;
        uiInterface.NotifyNumConnectionsChanged(nNodeCount);
    }

    // poll with the semantics of select: descriptors of any size, errors always reported.
    std::vector<struct pollfd> vPoll;
    for (SOCKET hListen : vhListenSocket)
        vPoll.push_back({(int)hListen, POLLIN, 0});
    size_t nListen = vPoll.size();
    bool fLockBusy = false;
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            SOCKET hSocket = pnode->hPeerSocket;
            if (hSocket == INVALID_SOCKET)
                continue;
            short nEvents = 0;
            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (!lockSend)
                    fLockBusy = true;
                else if (!pnode->vSendQueue.empty())
                    nEvents = POLLOUT;
            }
            if (nEvents == 0) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (!lockRecv)
                    fLockBusy = true;
                else if (pnode->CanReceiveMore())
                    nEvents = POLLIN;
            }
            vPoll.push_back({(int)hSocket, nEvents, 0});
        }
    }

    const int nWait = fLockBusy ? SOCKET_WAIT_LOCK_BUSY_MILLIS : SOCKET_WAIT_MILLIS;
    int nRet = vPoll.empty() ? poll(NULL, 0, nWait) : poll(vPoll.data(), vPoll.size(), nWait);
    boost::this_thread::interruption_point();
    if (nRet < 0) {
        if (!vPoll.empty()) {
            OutputDebugStringF("socket select error %d\n", errno);
            for (struct pollfd& pfd : vPoll)
                pfd.revents = POLLIN;
        }
        for (struct pollfd& pfd : vPoll)
            pfd.revents &= ~(POLLOUT | POLLERR | POLLHUP | POLLNVAL);
        MilliSleep(50);
    }
    std::map<int, short> mapReady;
    for (size_t i = nListen; i < vPoll.size(); i++)
        mapReady[vPoll[i].fd] |= vPoll[i].revents;

    for (size_t i = 0; i < nListen; i++)
        if (vPoll[i].revents & POLLIN)
            AcceptConnection(vhListenSocket[i]);

    std::vector<CNode*> vNodesCopy;
    {
        LOCK(cs_vNodes);
        vNodesCopy = vNodes;
        for (CNode* pnode : vNodesCopy)
            pnode->AddReference();
    }
    for (CNode* pnode : vNodesCopy) {
        boost::this_thread::interruption_point();
        SOCKET hSocket = pnode->hPeerSocket;
        if (hSocket == INVALID_SOCKET)
            continue;
        std::map<int, short>::const_iterator it = mapReady.find((int)hSocket);
        short nReady = it == mapReady.end() ? 0 : it->second;
        if (nReady & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            ReceiveFromPeer(pnode);
        if (pnode->hPeerSocket != INVALID_SOCKET && (nReady & POLLOUT))
            SendToPeer(pnode);
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend && pnode->vSendQueue.empty())
                pnode->nLastQueueEmptyTime = GetTime();
        }
        CheckTimeouts(pnode);
    }
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodesCopy)
            pnode->ReleaseReference();
    }
}

void ThreadSocketHandler()
{
    unsigned int nPrevNodeCount = 0;
    while (true) {
        SocketHandlerPass(nPrevNodeCount);
        MilliSleep(10);
    }
}

// Picks the block-sync peer when there is none among the current peers.
static void ChooseSyncPeer(const std::vector<CNode*>& vNodesCopy, bool fHaveSyncPeer)
{
    CNodeCoreInterface& nodeCore = GetNodeCoreInterface();
    if (fHaveSyncPeer || nodeCore.IsImportingOrReindexing())
        return;
    int nBestHeight = nodeCore.GetBestHeight();
    CNode* pnodeNewSync = NULL;
    double dBestScore = 0;
    for (CNode* pnode : vNodesCopy) {
        if (pnode->fLightPeer || pnode->fAddrFetchOnly || pnode->fDropRequested || !pnode->fHandshakeDone)
            continue;
        if (pnode->nAnnouncedHeight < nBestHeight - 143)
            continue;
        if (pnode->nVersion >= 32000 && pnode->nVersion < 32400)
            continue;
        double dScore = -(double)pnode->nLastRecvTime;
        if (pnodeNewSync == NULL || dScore > dBestScore) {
            pnodeNewSync = pnode;
            dBestScore = dScore;
        }
    }
    if (pnodeNewSync) {
        pnodeNewSync->fSyncStartPending = true;
        pnodeSync = pnodeNewSync;
    }
}

// Marks the peer's receive queue as being processed for the node core's call (cs_vRecvMsg held),
// also when an interruption leaves it.
class ProcessingRecvQueue
{
public:
    // Lives inside the caller's cs_vRecvMsg scope, which the analysis cannot tie to a member.
    explicit ProcessingRecvQueue(CNode* pnodeIn) NO_THREAD_SAFETY_ANALYSIS : pnode(pnodeIn) { pnode->fProcessingRecvQueue = true; }
    ~ProcessingRecvQueue() NO_THREAD_SAFETY_ANALYSIS { pnode->fProcessingRecvQueue = false; }

private:
    CNode* pnode;
};

// Whether the node core left work for the peer that it could go on with: data requests not yet
// answered, or a complete message not yet taken (both stop at the send limit); cs_vRecvMsg held.
static bool HasWorkLeft(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg)
{
    if (pnode->fDropRequested)
        return false;
    return !pnode->vGetDataPending.empty() ||
           (!pnode->vRecvQueue.empty() && pnode->vRecvQueue.front().IsFullyReceived());
}

bool MessageHandlerPass()
{
    std::vector<CNode*> vNodesCopy;
    bool fHaveSyncPeer = false;
    {
        LOCK(cs_vNodes);
        vNodesCopy = vNodes;
        for (CNode* pnode : vNodesCopy) {
            pnode->AddReference();
            if (pnode == pnodeSync.load())
                fHaveSyncPeer = true;
        }
    }
    ChooseSyncPeer(vNodesCopy, fHaveSyncPeer);

    CNode* pnodeTrickle = NULL;
    if (!vNodesCopy.empty())
        pnodeTrickle = vNodesCopy[GetRand(vNodesCopy.size())];
    CNodeCoreInterface& nodeCore = GetNodeCoreInterface();
    bool fRetrySoon = false;
    for (CNode* pnode : vNodesCopy) {
        if (pnode->fDropRequested)
            continue;
        bool fWorkLeft = false, fProgress = false;
        {
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            if (!lockRecv) {
                fRetrySoon = true;
            } else {
                const size_t nMessagesBefore = pnode->vRecvQueue.size();
                const size_t nRequestsBefore = pnode->vGetDataPending.size();
                bool fOk;
                {
                    ProcessingRecvQueue processing(pnode);
                    fOk = nodeCore.ProcessMessages(pnode);
                }
                if (!fOk)
                    pnode->CloseSocketDisconnect();
                fWorkLeft = HasWorkLeft(pnode);
                fProgress = pnode->vRecvQueue.size() < nMessagesBefore ||
                            pnode->vGetDataPending.size() < nRequestsBefore;
            }
        }
        boost::this_thread::interruption_point();
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (!lockSend) {
                fRetrySoon = true;
            } else {
                nodeCore.SendMessages(pnode, pnode == pnodeTrickle);
                // Work held back by a full send queue waits for the socket thread's writes; work
                // left with room again (the queue drained meanwhile) is taken up at once, unless
                // the node core declined it without taking anything.
                if (fWorkLeft && pnode->nSendSize >= SendBufferLimit())
                    pnode->fWakeOnSendRoom = true;
                else if (fWorkLeft && fProgress)
                    fRetrySoon = true;
            }
        }
        boost::this_thread::interruption_point();
    }
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodesCopy)
            pnode->ReleaseReference();
    }
    return fRetrySoon;
}

void ThreadMessageHandler()
{
    setpriority(PRIO_PROCESS, 0, 2);
    while (true) {
        const bool fRetrySoon = MessageHandlerPass();
        WaitForMessageWork(fRetrySoon ? MESSAGE_WAIT_RETRY_MILLIS : nMessageWaitMillis.load());
    }
}

bool BindListenPort(const CService& addrBind, std::string& strError)
{
    strError = "";
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrBind.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        strError = strprintf("Error: bind address family for %s not supported", addrBind.ToString().c_str());
        OutputDebugStringF("%s\n", strError.c_str());
        return false;
    }
    int nFd = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (nFd < 0) {
        strError = strprintf("Error: Couldn't open socket for incoming connections (socket returned error %d)", errno);
        OutputDebugStringF("%s\n", strError.c_str());
        return false;
    }
    SOCKET hListenSocket = (SOCKET)nFd;
    int nOne = 1;
    setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, (void*)&nOne, sizeof(int));
    int nFlags = fcntl(nFd, F_GETFL, 0);
    if (nFlags == -1 || fcntl(nFd, F_SETFL, nFlags | O_NONBLOCK) == -1) {
        strError = strprintf("Error: Couldn't set properties on socket for incoming connections (error %d)", errno);
        OutputDebugStringF("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }
    if (addrBind.IsIPv6())
        setsockopt(nFd, IPPROTO_IPV6, IPV6_V6ONLY, (void*)&nOne, sizeof(int));
    if (bind(nFd, (struct sockaddr*)&sockaddr, len) == -1) {
        int nErr = errno;
        if (nErr == EADDRINUSE)
            strError = strprintf(_("Unable to bind to %s on this computer. Talvane is probably already running.").c_str(),
                                 addrBind.ToString().c_str());
        else
            strError = strprintf(_("Unable to bind to %s on this computer (bind returned error %d, %s)").c_str(),
                                 addrBind.ToString().c_str(), nErr, strerror(nErr));
        OutputDebugStringF("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }
    OutputDebugStringF("Bound to %s\n", addrBind.ToString().c_str());
    if (listen(nFd, 128) == -1) {
        strError = strprintf("Error: Listening for incoming connections failed (listen returned error %d)", errno);
        OutputDebugStringF("%s\n", strError.c_str());
        CloseSocket(hListenSocket);
        return false;
    }
    vhListenSocket.push_back(hListenSocket);
    if (addrBind.IsRoutable() && fDiscover)
        AddLocal(addrBind, LOCAL_SCORE_BIND);
    return true;
}

