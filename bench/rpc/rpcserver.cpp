// getblockcount through the JSON-RPC server in this process (4 workers) over 4 keep-alive
// loopback connections, each sending its requests one after another, against a plain Boost.Asio
// server (4 threads, one connection each) that answers every request with the same reply bytes,
// measured with the same clients in the same run. Counters: requests per second and the 99th
// percentile latency of each server, and "x_asio_rate" (ours / the plain server's; goal at least
// 0.5) and "x_asio_p99" (goal at most 2).
// RPCServer_UnderAttack: the same load while clients try to stall the server (one row per
// attack), against the same load with no attacker in the same run: "x_idle_rate" (under attack /
// idle) and "x_idle_p99" (goal for both: near 1).
#include "rpc/http.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "node/main.h"
#include "test/support/rpc/rpcserver_fixture.h"

#include "../benchutil.h"
#include "rpcload.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const int nConnections = 4;
const int nRequestsPerConnection = 2000;

// Serves each connection in a worker of its own: reads a request's headers and body, writes the
// fixed reply, until the client closes.
class FixedReplyServer
{
public:
    explicit FixedReplyServer(const std::string& strReplyIn)
        : strReply(strReplyIn), acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        Accept();
        for (int i = 0; i < nConnections; i++)
            vWorkers.emplace_back([this] { io.run(); });
    }
    ~FixedReplyServer()
    {
        boost::system::error_code ec;
        acceptor.close(ec);
        io.stop();
        for (std::thread& t : vWorkers)
            t.join();
    }
    int port() const { return acceptor.local_endpoint().port(); }

private:
    void Accept()
    {
        acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec)
                return;
            Accept();
            Serve(socket);
        });
    }
    void Serve(tcp::socket& socket)
    {
        asio::streambuf buf;
        boost::system::error_code ec;
        for (;;) {
            const size_t nHeaders = asio::read_until(socket, buf, "\r\n\r\n", ec);
            if (ec)
                return;
            const std::string strHeaders(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + nHeaders);
            buf.consume(nHeaders);
            const size_t nLen = strHeaders.find("Content-Length: ");
            const size_t nBody = nLen == std::string::npos ? 0 : (size_t)atoll(strHeaders.c_str() + nLen + 16);
            if (buf.size() < nBody)
                asio::read(socket, buf, asio::transfer_exactly(nBody - buf.size()), ec);
            if (ec)
                return;
            buf.consume(nBody);
            asio::write(socket, asio::buffer(strReply), ec);
            if (ec)
                return;
        }
    }

    const std::string strReply;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::vector<std::thread> vWorkers;
};

// nConnections clients, connected first, then started together.
LoadResult RunLoad(int nPort, const std::string& strRequest)
{
    RawHTTPClients vClients = ConnectClients(nPort, nConnections);
    return RunLoad(vClients, strRequest, nRequestsPerConnection);
}

void RPCServer_GetBlockCount(benchmark::State& state)
{
    RPCServerScope server({{"-rpcuser", "bench"}, {"-rpcpassword", "bench-password"}, {"-rpcthreads", "4"}});
    const std::string strBody = "{\"method\":\"getblockcount\",\"params\":[],\"id\":1}";
    const std::string strRequest = RawPost(strBody, BasicAuthHeader("bench", "bench-password"));
    int nHeight;
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }
    // The same reply bytes our server sends (its date aside).
    FixedReplyServer plain(HTTPReply(HTTP_OK, JSONRPCReply(nHeight, json::Value(), 1), true));

    std::vector<double> vRate, vP99, vPlainRate, vPlainP99;
    int nFailed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const LoadResult baseline = RunLoad(plain.port(), strRequest);
        state.ResumeTiming();
        const LoadResult ours = RunLoad(server.port(), strRequest);
        vRate.push_back(ours.dRate);
        vP99.push_back(ours.dP99Micros);
        vPlainRate.push_back(baseline.dRate);
        vPlainP99.push_back(baseline.dP99Micros);
        nFailed += ours.nFailed + baseline.nFailed;
    }
    if (nFailed)
        state.SkipWithError("a request failed");
    state.counters["requests_per_s"] = Median(vRate);
    state.counters["p99_us"] = Median(vP99);
    state.counters["asio_requests_per_s"] = Median(vPlainRate);
    state.counters["asio_p99_us"] = Median(vPlainP99);
    state.counters["x_asio_rate"] = Median(vRate) / Median(vPlainRate);
    state.counters["x_asio_p99"] = Median(vP99) / Median(vPlainP99);
}
BENCHMARK(RPCServer_GetBlockCount)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clients that try to stall the server while the load runs; stopped and closed on destruction.
class Attackers
{
public:
    enum Kind { PARTIAL_LINE, UNAUTHENTICATED_OPEN, SLOWLORIS, WRONG_PASSWORDS };

    Attackers(Kind kind, int nPort)
    {
        if (kind == WRONG_PASSWORDS) {
            // 64 clients, each guessing again as soon as its 401 came.
            const std::string strGuess = RawPost("{}", BasicAuthHeader("bench", "wrong"));
            for (int i = 0; i < 64; i++)
                vThreads.emplace_back([this, nPort, strGuess] {
                    while (!fStop) {
                        RawHTTPClient client(nPort, "127.0.0.1", "127.0.0.2");
                        if (!client.Send(strGuess))
                            return;
                        client.ReadReply(5000);
                    }
                });
            return;
        }
        const int nClients = kind == SLOWLORIS ? 200 : 4;
        const std::string strSend = kind == PARTIAL_LINE ? "POST / HT"
                                  : kind == UNAUTHENTICATED_OPEN ? "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
                                                                 : "P";
        for (int i = 0; i < nClients; i++) {
            vClients.emplace_back(new RawHTTPClient(nPort, "127.0.0.1", "127.0.0.2"));
            vClients.back()->Send(strSend);
        }
    }
    ~Attackers()
    {
        fStop = true;
        for (std::thread& t : vThreads)
            t.join();
    }

private:
    std::atomic<bool> fStop{false};
    RawHTTPClients vClients;
    std::vector<std::thread> vThreads;
};

void RPCServer_UnderAttack(benchmark::State& state)
{
    RPCServerScope server({{"-rpcuser", "bench"}, {"-rpcpassword", "bench-password"}, {"-rpcthreads", "4"}});
    const std::string strRequest =
        RawPost("{\"method\":\"getblockcount\",\"params\":[],\"id\":1}", BasicAuthHeader("bench", "bench-password"));
    std::vector<double> vRate, vP99, vIdleRate, vIdleP99;
    int nFailed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const LoadResult idle = RunLoad(server.port(), strRequest);
        std::unique_ptr<Attackers> attackers(new Attackers((Attackers::Kind)state.range(0), server.port()));
        state.ResumeTiming();
        const LoadResult attacked = RunLoad(server.port(), strRequest);
        state.PauseTiming();
        attackers.reset();
        state.ResumeTiming();
        vRate.push_back(attacked.dRate);
        vP99.push_back(attacked.dP99Micros);
        vIdleRate.push_back(idle.dRate);
        vIdleP99.push_back(idle.dP99Micros);
        nFailed += attacked.nFailed + idle.nFailed;
    }
    if (nFailed)
        state.SkipWithError("a request failed");
    static const char* const pszNames[] = {"partial request line x4", "401 kept open x4", "slowloris x200",
                                           "wrong passwords x64"};
    state.SetLabel(pszNames[state.range(0)]);
    state.counters["requests_per_s"] = Median(vRate);
    state.counters["p99_us"] = Median(vP99);
    state.counters["x_idle_rate"] = Median(vRate) / Median(vIdleRate);
    state.counters["x_idle_p99"] = Median(vP99) / Median(vIdleP99);
}
BENCHMARK(RPCServer_UnderAttack)->DenseRange(0, 3)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
