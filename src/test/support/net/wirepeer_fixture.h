// A test-side peer that speaks the wire protocol to a running node: it connects over TCP
// (optionally from a chosen local address), does the version/verack handshake, sends framed
// messages and reads the node's messages with a deadline. Framing, parsing and the version
// message are the network layer's own (a CNode that is never put into vNodes), so the bytes are
// those a real peer sends. Messages carry this process's pchMessageStart, so the test selects the
// node's network first (test/support/node/nodeenv_fixture.h does so for the test network). One
// thread uses a WirePeer at a time; it owns its CNode and socket.
#ifndef OSTRINE_TEST_SUPPORT_WIREPEER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WIREPEER_FIXTURE_H

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "primitives/block.h"
#include "crypto/hash.h"
#include "net/net.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

// One complete message from the node, its payload at the protocol version agreed so far.
struct WireMessage {
    std::string strCommand;
    CDataStream payload;
    WireMessage() : payload(SERTYPE_NETWORK, PROTOCOL_VERSION) {}
};

class WirePeer
{
public:
    WirePeer() {}
    ~WirePeer() = default;
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    // Connects to addrTo within nMillis, from pSource when given (an address of this machine),
    // and sends our "version" at once, as an outbound peer does. False with the reason in
    // strError when no TCP connection was made.
    bool Connect(const CService& addrTo, const CNetAddr* pSource = nullptr, int nMillis = 10000)
    {
        strError.clear();
        struct sockaddr_storage sa;
        socklen_t nLen = sizeof(sa);
        if (!addrTo.GetSockAddr((struct sockaddr*)&sa, &nLen))
            return Fail("unsupported address " + addrTo.ToString());
        SOCKET hSocket = (SOCKET)socket(((struct sockaddr*)&sa)->sa_family, SOCK_STREAM, IPPROTO_TCP);
        if (hSocket == INVALID_SOCKET)
            return Fail("socket: " + std::string(strerror(errno)));
        if (pSource) {
            struct sockaddr_storage saSource;
            socklen_t nSourceLen = sizeof(saSource);
            if (!CService(*pSource, 0).GetSockAddr((struct sockaddr*)&saSource, &nSourceLen) ||
                bind((int)hSocket, (struct sockaddr*)&saSource, nSourceLen) != 0) {
                const std::string strWhy = strerror(errno);
                CloseSocket(hSocket);
                return Fail("bind to " + pSource->ToString() + ": " + strWhy);
            }
        }
        if (nReceiveBuffer > 0)
            setsockopt((int)hSocket, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof(nReceiveBuffer));
        fcntl((int)hSocket, F_SETFL, fcntl((int)hSocket, F_GETFL, 0) | O_NONBLOCK);
        if (connect((int)hSocket, (struct sockaddr*)&sa, nLen) != 0 && errno != EINPROGRESS) {
            const std::string strWhy = strerror(errno);
            CloseSocket(hSocket);
            return Fail("connect to " + addrTo.ToString() + ": " + strWhy);
        }
        struct pollfd pfd = {(int)hSocket, POLLOUT, 0};
        int nSocketError = 0;
        socklen_t nErrLen = sizeof(nSocketError);
        if (poll(&pfd, 1, nMillis) != 1 || getsockopt((int)hSocket, SOL_SOCKET, SO_ERROR, &nSocketError, &nErrLen) != 0 ||
            nSocketError != 0) {
            CloseSocket(hSocket);
            return Fail("connect to " + addrTo.ToString() + " failed: " + strerror(nSocketError ? nSocketError : ETIMEDOUT));
        }
        struct sockaddr_storage saLocal;
        socklen_t nLocalLen = sizeof(saLocal);
        if (getsockname((int)hSocket, (struct sockaddr*)&saLocal, &nLocalLen) == 0)
            addrLocal.SetSockAddr((struct sockaddr*)&saLocal);
        pnode.reset(new CNode(hSocket, CAddress(addrTo), "", false));
        fClosed = false;
        // A node that drops the connection at once may make this write fail; Handshake and
        // WaitClosed tell that apart from a node that listens.
        Flush(nMillis);
        return true;
    }

    // Waits for the node's "version" and "verack", answering the first with our "verack"; from
    // then on both directions use the lower of the two versions, as the node does.
    bool Handshake(int nMillis = 10000)
    {
        WireMessage msg;
        if (!WaitFor("version", msg, nMillis))
            return Fail("no version from the node: " + strError);
        CAddress addrMe, addrFrom;
        int64_t nTime = 0;
        uint64_t nNonce = 0;
        msg.payload >> nPeerVersion >> nPeerServices >> nTime >> addrMe >> addrFrom >> nNonce >> strPeerUserAgent >>
            nPeerStartHeight;
        pnode->nVersion = nPeerVersion;
        Send("verack");
        {
            LOCK(pnode->cs_vSend);
            pnode->ssSend.SetVersion(std::min(nPeerVersion, PROTOCOL_VERSION));
        }
        if (!WaitFor("verack", msg, nMillis))
            return Fail("no verack from the node: " + strError);
        LOCK(pnode->cs_vRecvMsg);
        pnode->SetRecvVersion(std::min(nPeerVersion, PROTOCOL_VERSION));
        return true;
    }

    // Connect and Handshake.
    bool Open(const CService& addrTo, const CNetAddr* pSource = nullptr, int nMillis = 10000)
    {
        return Connect(addrTo, pSource, nMillis) && Handshake(nMillis);
    }

    // Frames and sends one message with the arguments serialized in order; false if the bytes
    // could not all be written within 10 seconds (the node is gone or not reading).
    template <typename... Args>
    bool Send(const char* pszCommand, const Args&... args)
    {
        if (!pnode)
            return Fail("not connected");
        pnode->PushMessage(pszCommand, args...);
        return Flush(10000);
    }

    // The first message, in arrival order, that pred accepts; messages it passes over stay
    // queued for later calls. False after nMillis or when the node closes the connection.
    bool WaitFor(const std::function<bool(const WireMessage&)>& pred, WireMessage& msgOut, int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        for (;;) {
            for (std::deque<WireMessage>::iterator it = vBacklog.begin(); it != vBacklog.end(); ++it) {
                if (pred(*it)) {
                    msgOut = std::move(*it);
                    vBacklog.erase(it);
                    return true;
                }
            }
            const int nLeft = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (nLeft <= 0)
                return Fail("timed out; seen: " + SeenText());
            if (!ReadSome(nLeft))
                return false;
        }
    }

    // The first message with the command.
    bool WaitFor(const std::string& strCommand, WireMessage& msgOut, int nMillis)
    {
        return WaitFor([&](const WireMessage& m) { return m.strCommand == strCommand; }, msgOut, nMillis);
    }

    // Sends "ping" with a fresh nonce and waits for its "pong": the node handles a peer's
    // messages in order, so every message sent before has then been processed.
    bool Sync(int nMillis = 10000)
    {
        uint64_t nNonce = GetRand(std::numeric_limits<uint64_t>::max()) | 1;
        if (!Send("ping", nNonce))
            return false;
        WireMessage msg;
        return WaitFor(
            [&](const WireMessage& m) {
                if (m.strCommand != "pong" || m.payload.size() != sizeof(uint64_t))
                    return false;
                uint64_t nEcho = 0;
                memcpy(&nEcho, &m.payload[0], sizeof(nEcho));
                return nEcho == nNonce;
            },
            msg, nMillis);
    }

    // Offers a block as a peer does: "inv" of it, then the block once the node asks for it with
    // "getdata". The inventory is announced again each second until asked, since a node that is
    // still importing asks for nothing.
    bool SendBlockWhenAsked(const CBlock& block, int nMillis = 30000)
    {
        const CInv inv(INV_BLOCK, block.GetHash());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Send("inv", std::vector<CInv>(1, inv)))
                return false;
            WireMessage msg;
            if (WaitFor([&](const WireMessage& m) { return m.strCommand == "getdata" && Holds(m, inv); }, msg, 1000))
                return Send("block", block);
            if (fClosed)
                return false;
        }
        return Fail("the node never asked for block " + inv.hashItem.ToString());
    }

    // Waits for the node to close the connection, reading (and keeping) what it still sends.
    bool WaitClosed(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (!fClosed) {
            const int nLeft = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (nLeft <= 0)
                return Fail("still connected; seen: " + SeenText());
            ReadSome(nLeft);
        }
        return true;
    }

    bool IsClosed() const { return fClosed; }

    // Our end of the connection, as the node names this peer in its log.
    CService LocalAddress() const { return addrLocal; }

    // Whether an "inv", "getdata" or "notfound" message lists the item.
    static bool Holds(const WireMessage& msg, const CInv& inv)
    {
        for (const CInv& item : Inventory(msg))
            if (item.nInvType == inv.nInvType && item.hashItem == inv.hashItem)
                return true;
        return false;
    }

    // The entries of an "inv", "getdata" or "notfound" message.
    static std::vector<CInv> Inventory(const WireMessage& msg)
    {
        CDataStream ss(msg.payload);
        std::vector<CInv> vInv;
        ss >> vInv;
        return vInv;
    }

    // Commands received so far, in order and with runs counted ("block x500"), for failure
    // messages.
    std::string SeenText() const
    {
        std::string s;
        for (size_t i = 0; i < vSeen.size();) {
            size_t nRun = 1;
            while (i + nRun < vSeen.size() && vSeen[i + nRun] == vSeen[i])
                nRun++;
            s += (s.empty() ? "" : " ") + vSeen[i] + (nRun > 1 ? " x" + std::to_string(nRun) : "");
            i += nRun;
        }
        return s.empty() ? "nothing" : s;
    }

    // The connected socket, for a test that drives the bytes itself (no other call meanwhile).
    SOCKET Socket() const { return pnode ? (SOCKET)pnode->hPeerSocket : INVALID_SOCKET; }

    // What the node announced in its "version".
    int nPeerVersion = 0;
    uint64_t nPeerServices = 0;
    std::string strPeerUserAgent;
    int nPeerStartHeight = -1;

    // The reason of the last failure.
    std::string strError;

    // When set before Connect, the socket's receive buffer in bytes: a small one makes the
    // node's sends back up as soon as this peer stops reading.
    int nReceiveBuffer = 0;

private:
    bool Fail(const std::string& strWhy)
    {
        strError = strWhy;
        return false;
    }

    // Writes what is queued, waiting for the socket to take it.
    bool Flush(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        for (;;) {
            {
                LOCK(pnode->cs_vSend);
                SocketSendData(pnode.get());
                if (pnode->vSendQueue.empty())
                    return true;
            }
            if (pnode->hPeerSocket == INVALID_SOCKET) {
                fClosed = true;
                return Fail("connection closed while sending");
            }
            const int nLeft = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (nLeft <= 0)
                return Fail("send timed out");
            struct pollfd pfd = {(int)(SOCKET)pnode->hPeerSocket, POLLOUT, 0};
            poll(&pfd, 1, nLeft);
        }
    }

    // Reads what arrives within nMillis into complete messages; false once the connection is
    // closed (by the node, or here on bytes that are no valid message).
    bool ReadSome(int nMillis)
    {
        if (fClosed)
            return Fail("connection closed; seen: " + SeenText());
        struct pollfd pfd = {(int)(SOCKET)pnode->hPeerSocket, POLLIN, 0};
        if (poll(&pfd, 1, nMillis) != 1)
            return true;
        char buf[0x10000];
        const ssize_t n = recv((int)(SOCKET)pnode->hPeerSocket, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (n <= 0)
            return Close(n == 0 ? "closed by the node" : std::string("recv: ") + strerror(errno));
        LOCK(pnode->cs_vRecvMsg);
        if (!pnode->ReceiveMsgBytes(buf, (unsigned int)n))
            return Close("unreadable message header");
        while (!pnode->vRecvQueue.empty() && pnode->vRecvQueue.front().IsFullyReceived()) {
            CNetMessage& netmsg = pnode->vRecvQueue.front();
            if (memcmp(netmsg.hdr.pchMessageStart, pchMessageStart, sizeof(pchMessageStart)) != 0 || !netmsg.hdr.IsValid())
                return Close("invalid message header");
            const uint256 hash = Hash2(netmsg.payloadStream.begin(), netmsg.payloadStream.end());
            unsigned int nChecksum = 0;
            memcpy(&nChecksum, &hash, sizeof(nChecksum));
            if (nChecksum != netmsg.hdr.nChecksum)
                return Close("checksum mismatch in " + netmsg.hdr.GetCommand());
            WireMessage msg;
            msg.strCommand = netmsg.hdr.GetCommand();
            msg.payload = netmsg.payloadStream;
            vSeen.push_back(msg.strCommand);
            vBacklog.push_back(std::move(msg));
            pnode->vRecvQueue.pop_front();
        }
        return true;
    }

    bool Close(const std::string& strWhy)
    {
        fClosed = true;
        SOCKET hSocket = pnode->hPeerSocket.exchange(INVALID_SOCKET);
        CloseSocket(hSocket);
        return Fail(strWhy + "; seen: " + SeenText());
    }

    std::unique_ptr<CNode> pnode;
    CService addrLocal;
    std::deque<WireMessage> vBacklog;
    std::vector<std::string> vSeen;
    bool fClosed = true;
};

#endif // OSTRINE_TEST_SUPPORT_WIREPEER_FIXTURE_H
