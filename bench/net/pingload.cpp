// Load on the socket and message threads: 100 inbound loopback peers each exchange 1,000
// ping/pong messages (20 in flight per peer) with the node. Reported: messages per second and
// the 99th-percentile round trip, against a baseline of the same clients talking to a plain
// echo server (one thread per connection, no framing, no threads to pass through) in the same
// run. The round trips are also given without each peer's first WINDOW pings ("_steady"), whose
// worst cases are connections still waiting to be accepted. Run by hand; it ends by itself.
#include "netsetup.h"

#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "test/support/net/framing_fixture.h"
#include "test/support/net/loopback_fixture.h"
#include "util/version.h"

#include <benchmark/benchmark.h>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int PEERS = 100;
const int MESSAGES = 1000;
const int WINDOW = 20;

class PongNodeCore : public CNodeCoreInterface
{
public:
    bool ProcessMessages(CNode* pnode) override
    {
        while (!pnode->vRecvQueue.empty() && pnode->vRecvQueue.front().IsFullyReceived()) {
            CNetMessage& msg = pnode->vRecvQueue.front();
            if (msg.hdr.GetCommand() == "ping" && msg.payloadStream.size() == 8) {
                uint64_t nNonce;
                msg.payloadStream >> nNonce;
                pnode->PushMessage("pong", nNonce);
            }
            pnode->vRecvQueue.pop_front();
        }
        return true;
    }
};

int ConnectTo(int nPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(nPort);
    if (connect(fd, (sockaddr*)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    timeval tv = {30, 0}; // a stuck run ends instead of hanging
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

bool ReadN(int fd, unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= r;
    }
    return true;
}

// One peer: MESSAGES pings with WINDOW in flight; the round trip of each goes into vRtt (µs),
// and of each after the first WINDOW into vRttSteady. The reply is read as a 32-byte message
// whatever its command, so the echo baseline fits.
bool RunPeer(int nPort, std::vector<double>& vRtt, std::vector<double>& vRttSteady)
{
    int fd = ConnectTo(nPort);
    if (fd < 0)
        return false;
    std::vector<std::chrono::steady_clock::time_point> vSent(MESSAGES);
    int nSent = 0;
    auto sendOne = [&] {
        const Bytes v = FrameMessage("ping", PingPayload(nSent));
        vSent[nSent] = std::chrono::steady_clock::now();
        nSent++;
        return send(fd, v.data(), v.size(), MSG_NOSIGNAL) == (ssize_t)v.size();
    };
    bool fOk = true;
    while (nSent < WINDOW && fOk)
        fOk = sendOne();
    for (int nGot = 0; nGot < MESSAGES && fOk; nGot++) {
        unsigned char msg[32];
        if (!ReadN(fd, msg, sizeof(msg))) {
            fOk = false;
            break;
        }
        uint64_t nNonce;
        memcpy(&nNonce, msg + 24, 8);
        if (nNonce >= (uint64_t)MESSAGES) {
            fOk = false;
            break;
        }
        const double dRtt = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - vSent[nNonce]).count();
        vRtt.push_back(dRtt);
        if (nNonce >= (uint64_t)WINDOW)
            vRttSteady.push_back(dRtt);
        if (nSent < MESSAGES)
            fOk = sendOne();
    }
    close(fd);
    return fOk;
}

double Percentile99(const std::vector<std::vector<double> >& vRtts)
{
    std::vector<double> vAll;
    for (const std::vector<double>& v : vRtts)
        vAll.insert(vAll.end(), v.begin(), v.end());
    if (vAll.empty())
        return 0;
    std::sort(vAll.begin(), vAll.end());
    return vAll[std::min(vAll.size() - 1, (size_t)(vAll.size() * 0.99))];
}

// Runs all peers against the port; the messages per second and the 99th-percentile round trip,
// of all pings and of those after each peer's first WINDOW.
bool RunLoad(int nPort, double& dMsgsPerSec, double& dP99, double& dP99Steady)
{
    std::vector<std::vector<double> > vRtts(PEERS), vRttsSteady(PEERS);
    std::atomic<int> nFailed(0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> vThreads;
    for (int i = 0; i < PEERS; i++)
        vThreads.emplace_back([&, i] {
            if (!RunPeer(nPort, vRtts[i], vRttsSteady[i]))
                nFailed++;
        });
    for (std::thread& t : vThreads)
        t.join();
    double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t nRtts = 0;
    for (const std::vector<double>& v : vRtts)
        nRtts += v.size();
    if (nRtts == 0)
        return false;
    dMsgsPerSec = 2.0 * nRtts / dSeconds; // each ping and its pong
    dP99 = Percentile99(vRtts);
    dP99Steady = Percentile99(vRttsSteady);
    return nFailed == 0;
}

// The baseline: an echo server with a thread per connection.
struct EchoServer {
    int fd;
    int nPort;
    std::thread acceptor;
    std::vector<std::thread> vWorkers;
    std::atomic<bool> fStop{false};
    EchoServer()
    {
        fd = ListenLoopback(nPort);
        acceptor = std::thread([this] {
            for (int i = 0; i < PEERS; i++) {
                int c = accept(fd, NULL, NULL);
                if (c < 0 || fStop)
                    return;
                vWorkers.emplace_back([c] {
                    int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    char buf[4096];
                    ssize_t n;
                    while ((n = recv(c, buf, sizeof(buf), 0)) > 0)
                        send(c, buf, n, MSG_NOSIGNAL);
                    close(c);
                });
            }
        });
    }
    ~EchoServer()
    {
        acceptor.join();
        for (std::thread& t : vWorkers)
            t.join();
        close(fd);
    }
};

void BM_PingLoad(benchmark::State& state)
{
    fDiscover = false;
    for (auto _ : state) {
        double dBaseRate = 0, dBaseP99 = 0, dBaseP99Steady = 0;
        {
            EchoServer echo;
            if (!RunLoad(echo.nPort, dBaseRate, dBaseP99, dBaseP99Steady))
                state.SkipWithError("baseline run failed");
        }

        PongNodeCore nodeCore;
        RegisterNodeCoreInterface(&nodeCore);
        std::string strError;
        if (!BindListenPort(CService("127.0.0.1", 0), strError)) {
            state.SkipWithError(strError.c_str());
            return;
        }
        sockaddr_in a;
        socklen_t len = sizeof(a);
        getsockname((int)vhListenSocket.back(), (sockaddr*)&a, &len);
        boost::thread_group threads;
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
        double dRate = 0, dP99 = 0, dP99Steady = 0;
        bool fOk = RunLoad(ntohs(a.sin_port), dRate, dP99, dP99Steady);
        threads.interrupt_all();
        threads.join_all();
        NetCleanup();
        RegisterNodeCoreInterface(nullptr);
        if (!fOk)
            state.SkipWithError("node run failed");

        state.counters["node_msgs_per_s"] = dRate;
        state.counters["node_p99_rtt_us"] = dP99;
        state.counters["echo_msgs_per_s"] = dBaseRate;
        state.counters["echo_p99_rtt_us"] = dBaseP99;
        state.counters["rate_vs_echo"] = dBaseRate > 0 ? dRate / dBaseRate : 0;
        state.counters["p99_vs_echo"] = dBaseP99 > 0 ? dP99 / dBaseP99 : 0;
        state.counters["node_p99_steady_rtt_us"] = dP99Steady;
        state.counters["echo_p99_steady_rtt_us"] = dBaseP99Steady;
        state.counters["p99_steady_vs_echo"] = dBaseP99Steady > 0 ? dP99Steady / dBaseP99Steady : 0;
    }
}
BENCHMARK(BM_PingLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
