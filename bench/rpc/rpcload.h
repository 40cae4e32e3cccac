// The load of the JSON-RPC benchmarks: keep-alive loopback clients, each sending the same request
// one after another from a thread of its own, started together; the request rate over all of
// them and the 99th percentile latency. The clients belong to the calling thread between runs.
#ifndef OSTRINE_BENCH_RPC_RPCLOAD_H
#define OSTRINE_BENCH_RPC_RPCLOAD_H

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../benchutil.h"
#include "test/support/rpc/rpcserver_fixture.h"

struct LoadResult {
    double dRate = 0;      // requests per second over all connections
    double dP99Micros = 0; // 99th percentile of the request latencies
    int nFailed = 0;       // replies that were not a 200 with a result
};

typedef std::vector<std::unique_ptr<RawHTTPClient> > RawHTTPClients;

inline RawHTTPClients ConnectClients(int nPort, int nConnections)
{
    RawHTTPClients vClients;
    for (int i = 0; i < nConnections; i++)
        vClients.emplace_back(new RawHTTPClient(nPort));
    return vClients;
}

inline LoadResult RunLoad(RawHTTPClients& vClients, const std::string& strRequest, int nRequestsPerConnection)
{
    const size_t nConnections = vClients.size();
    std::vector<std::vector<double> > vLatencies(nConnections);
    std::atomic<int> nFailed(0);
    std::atomic<bool> fGo(false);
    std::vector<std::thread> vThreads;
    for (size_t i = 0; i < nConnections; i++) {
        vThreads.emplace_back([&, i] {
            while (!fGo)
                std::this_thread::yield();
            RawHTTPClient& client = *vClients[i];
            vLatencies[i].reserve(nRequestsPerConnection);
            for (int n = 0; n < nRequestsPerConnection; n++) {
                const BenchClock::time_point start = BenchClock::now();
                const bool fSent = client.Send(strRequest);
                const std::string strReply = fSent ? client.ReadReply(10000) : std::string();
                vLatencies[i].push_back(SecondsSince(start) * 1e6);
                if (strReply.compare(0, 15, "HTTP/1.1 200 OK") != 0 || strReply.find("\"result\":") == std::string::npos)
                    nFailed++;
            }
        });
    }
    const BenchClock::time_point start = BenchClock::now();
    fGo = true;
    for (std::thread& t : vThreads)
        t.join();
    const double dSeconds = SecondsSince(start);
    std::vector<double> vAll;
    for (const std::vector<double>& v : vLatencies)
        vAll.insert(vAll.end(), v.begin(), v.end());
    std::sort(vAll.begin(), vAll.end());
    LoadResult result;
    result.dRate = vAll.size() / dSeconds;
    result.dP99Micros = vAll[(size_t)(vAll.size() * 0.99)];
    result.nFailed = nFailed;
    return result;
}

#endif // OSTRINE_BENCH_RPC_RPCLOAD_H
