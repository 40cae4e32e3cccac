// getwork through the JSON-RPC server in this process (4 workers) over 4 keep-alive loopback
// connections, with 1,000 transactions in the memory pool (signed at run time from a coinbase of
// the linear fixture chain: one fans out to 999 outputs, each spent by one more), against
// getblockcount on the same server and connections in the same run. Each getwork request hands
// out a fresh extra nonce, so the template's Merkle root is made again every time (from the
// coinbase and the branch the template keeps); the template itself is built once, before the
// timing, and so is getblocktemplate's. Counters: the request rates and "x_getblockcount"
// (getwork's rate / getblockcount's), "gbt_x_getblockcount" the same for getblocktemplate,
// whose replies carry all 1,000 transactions.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "../wallet/benchwallet.h"
#include "rpcload.h"

#include "node/main.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/listedpeer_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"

namespace {

const unsigned int N_POOL = 1000;
const int N_CONNECTIONS = 4;
const int N_REQUESTS_PER_CONNECTION = 100;
const int N_TEMPLATE_REQUESTS_PER_CONNECTION = 10; // each reply is some 400 kB

bool Accept(CTransaction& tx)
{
    CValidationState state;
    return mempool.accept(state, tx, true, false, nullptr);
}

// Fills the pool from output 0 of txFunding (paying fixture key 0); false when one is refused.
bool FillPool(const CTransaction& txFunding)
{
    LOCK(cs_main);
    CTransaction txRoot;
    txRoot.vin.push_back(CTxIn(COutPoint(txFunding.GetHash(), 0)));
    const int64_t nEach = txFunding.vout[0].nValue / (N_POOL - 1);
    for (unsigned int i = 0; i < N_POOL - 1; i++)
        txRoot.vout.push_back(CTxOut(nEach, FixtureP2PKH(1)));
    SignSignature(FixtureKeyStore(), txFunding, txRoot, 0);
    if (!Accept(txRoot))
        return false;
    for (unsigned int i = 0; i < N_POOL - 1; i++) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(txRoot.GetHash(), i)));
        tx.vout.push_back(CTxOut(nEach, FixtureP2PKH(2)));
        SignSignature(FixtureKeyStore(), txRoot, tx, 0);
        if (!Accept(tx))
            return false;
    }
    return mempool.size() == N_POOL;
}

void GetWork_1000PoolTransactions(benchmark::State& state)
{
    std::unique_ptr<CWallet> pwallet = NewBenchWallet();
    pwallet->TopUpKeyPool();
    pwalletMain = pwallet.get(); // the server's payout key comes from it
    // Just after the fixture tip, so the chain does not count as downloading.
    SetMockTime((int64_t)LinearChain().back().nTime + 100);
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    ListedPeer peer;
    if (!FillPool(LinearChain()[9].vtx[0])) { // block 10's coinbase
        state.SkipWithError("a pool transaction was refused");
        return;
    }
    {
        RPCServerScope server({{"-rpcuser", "bench"}, {"-rpcpassword", "bench-password"}, {"-rpcthreads", "4"}});
        const std::string strAuth = BasicAuthHeader("bench", "bench-password");
        const std::string strGetWork = RawPost("{\"method\":\"getwork\",\"params\":[],\"id\":1}", strAuth);
        const std::string strGetBlockCount = RawPost("{\"method\":\"getblockcount\",\"params\":[],\"id\":1}", strAuth);
        const std::string strGetBlockTemplate = RawPost("{\"method\":\"getblocktemplate\",\"params\":[],\"id\":1}", strAuth);
        RawHTTPClients vClients = ConnectClients(server.port(), N_CONNECTIONS);
        if (RunLoad(vClients, strGetWork, 1).nFailed != 0 || RunLoad(vClients, strGetBlockTemplate, 1).nFailed != 0) { // builds the templates
            state.SkipWithError("getwork or getblocktemplate failed");
        } else {
            std::vector<double> vWork, vCount, vTemplate;
            int nFailed = 0;
            for (auto _ : state) {
                const LoadResult work = RunLoad(vClients, strGetWork, N_REQUESTS_PER_CONNECTION);
                state.PauseTiming();
                const LoadResult count = RunLoad(vClients, strGetBlockCount, N_REQUESTS_PER_CONNECTION);
                const LoadResult templ = RunLoad(vClients, strGetBlockTemplate, N_TEMPLATE_REQUESTS_PER_CONNECTION);
                state.ResumeTiming();
                vWork.push_back(work.dRate);
                vCount.push_back(count.dRate);
                vTemplate.push_back(templ.dRate);
                nFailed += work.nFailed + count.nFailed + templ.nFailed;
            }
            if (nFailed)
                state.SkipWithError("a request failed");
            state.counters["getwork_per_s"] = Median(vWork);
            state.counters["getblockcount_per_s"] = Median(vCount);
            state.counters["x_getblockcount"] = Median(vWork) / Median(vCount);
            state.counters["getblocktemplate_per_s"] = Median(vTemplate);
            state.counters["gbt_x_getblockcount"] = Median(vTemplate) / Median(vCount);
            state.counters["template_tx"] = (double)nLastBlockTx;
        }
    }
    mempool.clear();
    SetMockTime(0);
    pwalletMain = nullptr;
}
BENCHMARK(GetWork_1000PoolTransactions)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
