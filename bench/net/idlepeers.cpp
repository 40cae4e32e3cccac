// What an idle node costs: the socket and message threads with 100 inbound loopback peers that,
// after one ping and its pong (so that the first-minute rule does not drop them), send nothing
// for 60 seconds. Reported: the process's CPU seconds over the window (user and system), and
// the same per second; compare builds by running each. Run by hand; it ends by itself.
#include "netsetup.h"

#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "test/support/net/framing_fixture.h"
#include "test/support/net/loopback_fixture.h"

#include <benchmark/benchmark.h>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int PEERS = 100;
const int SECONDS = 60;

double ProcessCpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

size_t PeerCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

void BM_IdlePeers(benchmark::State& state)
{
    fDiscover = false;
    PingPongNodeCore nodeCore;
    RegisterNodeCoreInterface(&nodeCore);
    for (auto _ : state) {
        std::string strError;
        if (!BindListenPort(CService("127.0.0.1", 0), strError)) {
            state.SkipWithError(strError.c_str());
            return;
        }
        const int nPort = LocalPort((int)vhListenSocket.back());
        boost::thread_group threads;
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
        threads.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
        std::vector<std::unique_ptr<TestClient> > vClients;
        bool fAll = true;
        for (int i = 0; i < PEERS && fAll; i++) {
            vClients.emplace_back(new TestClient(nPort));
            std::string strCommand;
            Bytes payload;
            fAll = vClients.back()->Send(FrameMessage("ping", PingPayload(i))) &&
                   vClients.back()->ReadMessage(strCommand, payload) && strCommand == "pong";
        }
        fAll = fAll && WaitFor([] { return PeerCount() == (size_t)PEERS; }, 10000);

        const double dCpuStart = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(SECONDS));
        const double dCpu = ProcessCpuSeconds() - dCpuStart;
        const size_t nPeersAtEnd = PeerCount();

        threads.interrupt_all();
        threads.join_all();
        vClients.clear();
        NetCleanup();
        RegisterNodeCoreInterface(nullptr);
        if (!fAll || nPeersAtEnd != (size_t)PEERS)
            state.SkipWithError("not every idle peer stayed connected over the window");
        state.counters["cpu_s"] = dCpu;
        state.counters["cpu_ms_per_s"] = dCpu * 1e3 / SECONDS;
    }
}
BENCHMARK(BM_IdlePeers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
