// Loopback helpers for the network tests: a raw client socket with bounded waits, listening and
// accepting on 127.0.0.1, and a protocol handler that answers "ping" with "pong". A TestClient
// belongs to one thread; PingPongHooks' counters are atomic because the message thread runs the
// hooks.
#ifndef OSTRINE_TEST_SUPPORT_LOOPBACK_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_LOOPBACK_FIXTURE_H

#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/net/framing_fixture.h"
#include "util/version.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A listening socket on 127.0.0.1 with an ephemeral port.
inline int ListenLoopback(int& nPort, uint32_t nAddr = INADDR_LOOPBACK)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(nAddr);
    bind(fd, (sockaddr*)&a, sizeof(a));
    listen(fd, 128);
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    nPort = ntohs(a.sin_port);
    return fd;
}

inline int LocalPort(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

// Accepts one connection on a listening socket within nMillis; -1 on time-out.
inline int AcceptWithin(int fdListen, int nMillis = 10000)
{
    pollfd p = {fdListen, POLLIN, 0};
    if (poll(&p, 1, nMillis) <= 0)
        return -1;
    return accept(fdListen, NULL, NULL);
}

// A blocking client connection to 127.0.0.1:nPort.
class TestClient
{
public:
    // Adopts an accepted socket.
    TestClient() : fd(-1), fConnected(false) {}
    explicit TestClient(int nPort)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(nPort);
        fConnected = connect(fd, (sockaddr*)&a, sizeof(a)) == 0;
    }
    ~TestClient() { Close(); }
    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    bool Send(const Bytes& v)
    {
        size_t nDone = 0;
        while (nDone < v.size()) {
            ssize_t n = send(fd, v.data() + nDone, v.size() - nDone, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            nDone += n;
        }
        return true;
    }
    // Reads exactly n bytes within nMillis; false on time-out or close.
    bool Read(Bytes& v, size_t n, int nMillis = 10000)
    {
        v.resize(n);
        size_t nDone = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (nDone < n) {
            int nLeft = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (nLeft <= 0)
                return false;
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, nLeft) <= 0)
                return false;
            ssize_t r = recv(fd, v.data() + nDone, n - nDone, 0);
            if (r <= 0)
                return false;
            nDone += r;
        }
        return true;
    }
    // Reads one framed message; false on time-out or close.
    bool ReadMessage(std::string& strCommand, Bytes& payload, int nMillis = 10000)
    {
        Bytes hdr;
        if (!Read(hdr, 24, nMillis))
            return false;
        strCommand = std::string((const char*)&hdr[4], strnlen((const char*)&hdr[4], 12));
        uint32_t nSize;
        memcpy(&nSize, &hdr[16], 4);
        return Read(payload, nSize, nMillis);
    }
    // True once the other end has closed the connection (within nMillis).
    bool WaitClosed(int nMillis = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                ssize_t r = recv(fd, buf, sizeof(buf), 0);
                if (r <= 0)
                    return true;
            }
        }
        return false;
    }

    int fd;
    bool fConnected;
};

// Answers each complete "ping" with a "pong" carrying its nonce, as the node core does, and
// stops taking messages while the peer's unsent bytes reach the send-buffer limit.
class PingPongNodeCore : public CNodeCoreInterface
{
public:
    std::atomic<int> nProcessed{0};
    std::atomic<int> nSendCalls{0};

    bool ProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg) override
    {
        while (!pnode->vRecvQueue.empty() && !pnode->fDropRequested) {
            CNetMessage& msg = pnode->vRecvQueue.front();
            if (!msg.IsFullyReceived())
                break;
            {
                LOCK(pnode->cs_vSend);
                if (pnode->nSendSize >= SendBufferLimit())
                    break;
            }
            if (memcmp(msg.hdr.pchMessageStart, pchMessageStart, 4) != 0)
                return false;
            if (msg.hdr.GetCommand() == "ping" && msg.payloadStream.size() == 8) {
                uint64_t nNonce;
                msg.payloadStream >> nNonce;
                pnode->PushMessage("pong", nNonce);
            }
            nProcessed++;
            pnode->vRecvQueue.pop_front();
        }
        return true;
    }
    bool SendMessages(CNode*, bool) override
    {
        nSendCalls++;
        return true;
    }
    // Asked once per message-thread pass while there is no sync peer: counts the passes.
    std::atomic<int> nPasses{0};
    bool IsImportingOrReindexing() override
    {
        nPasses++;
        return false;
    }
};

#endif // OSTRINE_TEST_SUPPORT_LOOPBACK_FIXTURE_H
