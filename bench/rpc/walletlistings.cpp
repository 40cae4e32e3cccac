// The wallet listings at 10,000 wallet transactions through the command table: listtransactions
// with count 10 (it orders the whole history, then renders only the newest end) and
// getbalance "*" (every record's amounts), each against a bare walk of mapWallet reading every
// output's value of every record, timed in turn in the same run. "x_walk" is the command's
// median time divided by the walk's. The walk is the work both commands cannot avoid without the
// wallet's overhead: getbalance "*" sums the outputs of every record, and listtransactions must
// visit every record to order the history before it renders its newest end. The wallet is the many-transaction wallet of the test support
// (test/support/wallet/manytx_fixture.h: received, sent with fees, to self and mined, 400 of
// them unconfirmed), made in memory through the wallet's own calls, as pwalletMain.
#include <benchmark/benchmark.h>

#include <vector>

#include "../benchutil.h"
#include "node/main.h"
#include "rpc/rpctable.h"
#include "test/support/wallet/manytx_fixture.h"

namespace {

const int RECORDS = 10000;

struct ListingWallet {
    ManyTxWallet many{RECORDS};
    ListingWallet() { pwalletMain = &many.Wallet(); }
    ~ListingWallet() { pwalletMain = nullptr; }
};

CWallet& Wallet()
{
    static ListingWallet w;
    return w.many.Wallet();
}

// Sums every output's value of every record: what any listing must at least touch.
void WalkOutputs(const CWallet& wallet)
{
    int64_t nSum = 0;
    for (const auto& item : wallet.Transactions())
        for (const CTxOut& txout : item.second.vout)
            nSum += txout.nValue;
    benchmark::DoNotOptimize(nSum);
}

void CommandAgainstWalk(benchmark::State& state, const char* pszMethod, const json::Array& params)
{
    if (tableRPC[pszMethod] == nullptr) {
        state.SkipWithError("the command is not in the command table");
        return;
    }
    CWallet& wallet = Wallet();
    if (wallet.Transactions().size() != (size_t)RECORDS) {
        state.SkipWithError("the wallet does not hold every record");
        return;
    }
    {
        LOCK2(cs_main, wallet.cs_wallet);
        WalkOutputs(wallet); // warms the records as the command's first pass would
    }
    std::vector<double> vCommand, vWalk;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        const json::Value result = tableRPC.execute(pszMethod, params);
        vCommand.push_back(SecondsSince(start));
        benchmark::DoNotOptimize(&result);
        LOCK2(cs_main, wallet.cs_wallet);
        start = BenchClock::now();
        WalkOutputs(wallet);
        vWalk.push_back(SecondsSince(start));
    }
    if (!vWalk.empty()) {
        state.counters["x_walk"] = benchmark::Counter(Median(vCommand) / Median(vWalk));
        state.counters["us_command"] = benchmark::Counter(Median(vCommand) * 1e6);
        state.counters["us_walk"] = benchmark::Counter(Median(vWalk) * 1e6);
    }
}

void ListTransactions_Count10(benchmark::State& state)
{
    CommandAgainstWalk(state, "listtransactions", json::Array{"*", 10});
}

void GetBalanceAll(benchmark::State& state)
{
    CommandAgainstWalk(state, "getbalance", json::Array{"*"});
}

} // namespace

BENCHMARK(ListTransactions_Count10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(GetBalanceAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
