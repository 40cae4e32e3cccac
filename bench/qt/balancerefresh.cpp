// The wallet model's balance refresh after a new block (the poll sees the height move and reads
// the three balances) over 10,000 wallet transactions, against one pass summing their cached
// credits, measured in the same run. The refresh runs in the GUI thread: the aim is under 100 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vector>

#include "../benchutil.h"
#include "node/main.h"
#include "qt/walletmodel.h"
#include "test/support/wallet/manytx_fixture.h"
#include "test/support/qt/guitest_fixture.h"

namespace {

double CachedCreditSumSeconds(CWallet& wallet)
{
    LOCK2(cs_main, wallet.cs_wallet);
    return MedianSeconds(9, [&] {
        int64_t nSum = 0;
        for (const auto& item : wallet.Transactions())
            nSum += item.second.GetCredit(true);
        benchmark::DoNotOptimize(nSum);
    });
}

void BalanceRefreshAfterBlock(benchmark::State& state)
{
    EnsureGuiApplication(); // the model's poll timer needs an application object in this thread
    ManyTxWallet many;
    WalletModel model(&many.Wallet(), nullptr);
    model.pollBalanceChanged(); // the first read fills the caches
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        many.AddEmptyBlock();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        model.pollBalanceChanged();
        samples.push_back(SecondsSince(start));
    }
    state.counters["x_credit_sum"] = Median(samples) / CachedCreditSumSeconds(many.Wallet());
    state.counters["ms_refresh"] = Median(samples) * 1e3;
}

} // namespace

BENCHMARK(BalanceRefreshAfterBlock)->Unit(benchmark::kMillisecond)->Iterations(15);
