// getblockcount through the JSON-RPC server in this process (4 workers) over 4 keep-alive
// loopback connections, each sending its requests one after another, against a plain Boost.Asio
// server (4 threads, one connection each) that answers every request with the same reply bytes,
// measured with the same clients in the same run. Counters: requests per second and the 99th
// percentile latency of each server, and "x_asio_rate" (ours / the plain server's; goal at least
// 0.5) and "x_asio_p99" (goal at most 2).
#include "rpc/http.h"
#include "rpc/talvanerpc.h"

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

} // namespace
