// The socket and message threads, the listening sockets and the clean-up at exit.
#include "net/netthreads.h"

#include "net/connections.h"
#include "net/localaddr.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "util/uiinterface.h"
#include "util/util.h"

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
    pnode->AddReference();
    LOCK(cs_vNodes);
    vNodes.push_back(pnode);
}

static void ReceiveFromPeer(CNode* pnode)
{
    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
    if (!lockRecv)
        return;
    char pchBuf[0x10000];
    SOCKET hSocket = pnode->hPeerSocket;
    if (hSocket == INVALID_SOCKET)
        return;
    ssize_t nBytes = recv(hSocket, pchBuf, sizeof(pchBuf), MSG_DONTWAIT);
    if (nBytes > 0) {
        if (!pnode->ReceiveMsgBytes(pchBuf, (unsigned int)nBytes))
            pnode->CloseSocketDisconnect();
        pnode->nLastRecvTime = GetTime();
        pnode->nBytesReceived += nBytes;
    } else if (nBytes == 0) {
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
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            SOCKET hSocket = pnode->hPeerSocket;
            if (hSocket == INVALID_SOCKET)
                continue;
            short nEvents = 0;
            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (lockSend && !pnode->vSendQueue.empty())
                    nEvents = POLLOUT;
            }
            if (nEvents == 0) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv && pnode->CanReceiveMore())
                    nEvents = POLLIN;
            }
            vPoll.push_back({(int)hSocket, nEvents, 0});
        }
    }

    int nRet = vPoll.empty() ? poll(NULL, 0, 50) : poll(vPoll.data(), vPoll.size(), 50);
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
        if (pnode->hPeerSocket != INVALID_SOCKET && (nReady & POLLOUT)) {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend)
                SocketSendData(pnode);
        }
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

void MessageHandlerPass()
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
    for (CNode* pnode : vNodesCopy) {
        if (pnode->fDropRequested)
            continue;
        {
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            if (lockRecv && !nodeCore.ProcessMessages(pnode))
                pnode->CloseSocketDisconnect();
        }
        boost::this_thread::interruption_point();
        {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend)
                nodeCore.SendMessages(pnode, pnode == pnodeTrickle);
        }
        boost::this_thread::interruption_point();
    }
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodesCopy)
            pnode->ReleaseReference();
    }
}

void ThreadMessageHandler()
{
    setpriority(PRIO_PROCESS, 0, 2);
    while (true) {
        MessageHandlerPass();
        MilliSleep(100);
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

