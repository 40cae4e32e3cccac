// SelectCoins at 1,000 and 10,000 spendable coins against AvailableCoins over the same wallet,
// measured in the same run: what the subset search and its three tiers add to listing the coins.
// The target lies among the small coins, so the search runs its full 1,000 trials.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../benchutil.h"
#include "node/main.h"
#include "test/support/wallet/coinchain_fixture.h"

namespace {

// A file-less wallet holding fixture key 0 with nCoins coins of values 1,000 to 100,000 units,
// each in a block of its own at least 6 deep; the target is a third of their total plus 1 unit.
struct CoinWallet {
    CoinChain coins;
    CWallet wallet;
    int64_t nTarget = 0;
    explicit CoinWallet(int nCoins) : coins(nCoins + 6)
    {
        wallet.AddKey(FixtureKey(0));
        std::mt19937 rng(nCoins);
        int64_t nTotal = 0;
        for (int i = 0; i < nCoins; i++) {
            const int64_t nValue = std::uniform_int_distribution<int64_t>(1000, 100000)(rng);
            coins.Add(wallet, UnsignedTx({ForeignOutPoint(i)}, {FixturePay(nValue, 0)}), 6 + i);
            nTotal += nValue;
        }
        nTarget = nTotal / 3 + 1;
    }
};

CoinWallet& Wallet(int nCoins)
{
    static std::map<int, std::unique_ptr<CoinWallet> > mapWallets;
    std::unique_ptr<CoinWallet>& p = mapWallets[nCoins];
    if (!p)
        p.reset(new CoinWallet(nCoins));
    return *p;
}

void SelectCoinsAgainstListing(benchmark::State& state)
{
    CoinWallet& w = Wallet((int)state.range(0));
    LOCK2(cs_main, w.wallet.cs_wallet);
    std::vector<double> samples;
    for (auto _ : state) {
        CoinSet setCoins;
        int64_t nValueIn = 0;
        const BenchClock::time_point start = BenchClock::now();
        if (!w.wallet.SelectCoins(w.nTarget, setCoins, nValueIn))
            state.SkipWithError("selection failed");
        samples.push_back(SecondsSince(start));
    }
    const double dListing = MedianSeconds(9, [&] {
        std::vector<COutput> vCoins;
        w.wallet.AvailableCoins(vCoins);
        benchmark::DoNotOptimize(vCoins);
    });
    state.counters["x_availablecoins"] = Median(samples) / dListing;
    state.counters["ms_availablecoins"] = dListing * 1e3;
}

} // namespace

BENCHMARK(SelectCoinsAgainstListing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(9);
