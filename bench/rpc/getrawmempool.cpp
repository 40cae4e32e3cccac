// getrawmempool through the command table over a pool of 10,000 transactions (signed at run time
// from an output of the linear fixture chain: one fans out to 100 outputs, each of those to 99,
// and the leaves spend them), against mempool.queryHashes alone on the same pool.
// "x_queryHashes" is the command's median time divided by the query's, run in turn.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "node/main.h"
#include "rpc/rpctable.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/node/nodeenv_fixture.h"

namespace {

const unsigned int N_POOL = 10000;

// Accepts tx into the pool; false when refused.
bool Accept(CTransaction& tx)
{
    CValidationState state;
    return mempool.accept(state, tx, true, false, nullptr);
}

// Spends output nOut of txFrom (paying fixture key 0 or 1) to nOutputs outputs of key 1.
CTransaction FanOut(const CTransaction& txFrom, unsigned int nOut, int nOutputs)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), nOut)));
    const int64_t nEach = txFrom.vout[nOut].nValue / nOutputs;
    for (int i = 0; i < nOutputs; i++)
        tx.vout.push_back(CTxOut(nEach, FixtureP2PKH(1)));
    SignSignature(FixtureKeyStore(), txFrom, tx, 0);
    return tx;
}

// Fills the pool with N_POOL transactions; false when one is refused.
bool FillPool(const CTransaction& txFunding)
{
    LOCK(cs_main);
    CTransaction txRoot = FanOut(txFunding, 0, 100);
    if (!Accept(txRoot))
        return false;
    std::vector<CTransaction> vMiddle;
    for (unsigned int i = 0; i < 100; i++) {
        vMiddle.push_back(FanOut(txRoot, i, 99));
        if (!Accept(vMiddle.back()))
            return false;
    }
    for (unsigned int i = 0; mempool.size() < N_POOL; i++) {
        CTransaction tx = FanOut(vMiddle[i / 99], i % 99, 1);
        if (!Accept(tx))
            return false;
    }
    return true;
}

void GetRawMempool_10000(benchmark::State& state)
{
    BenchDataDir();
    if (tableRPC["getrawmempool"] == nullptr) {
        state.SkipWithError("getrawmempool is not in the command table");
        return;
    }
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    if (!FillPool(LinearChain()[9].vtx[0])) { // block 10's coinbase
        state.SkipWithError("a pool transaction was refused");
        return;
    }
    std::vector<double> vCommand, vQuery;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        const json::Value result = tableRPC.execute("getrawmempool", json::Array());
        vCommand.push_back(SecondsSince(start));
        if (result.get_array().size() != N_POOL) {
            state.SkipWithError("wrong count");
            break;
        }
        std::vector<uint256> vtxid;
        start = BenchClock::now();
        mempool.queryHashes(vtxid);
        vQuery.push_back(SecondsSince(start));
        benchmark::DoNotOptimize(vtxid.data());
    }
    if (!vQuery.empty())
        state.counters["x_queryHashes"] = benchmark::Counter(Median(vCommand) / Median(vQuery));
    mempool.clear();
}
BENCHMARK(GetRawMempool_10000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

} // namespace
