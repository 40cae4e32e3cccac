// GetBalance over 10,000 wallet transactions, cold (every cached amount invalidated, so each
// record's debit and credit are computed again with their ownership tests) and cached (the
// amounts kept from the pass before), each against a bare walk of the same records that reads
// every output's value (the work a balance cannot avoid, without the wallet's tests), measured
// in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../benchutil.h"
#include "node/main.h"
#include "test/support/wallet/coinchain_fixture.h"

namespace {

const int RECORDS = 10000;

// A file-less wallet holding fixture key 0 with RECORDS transactions received from elsewhere,
// each in a block of its own (one in ten unconfirmed), paying the wallet and somebody else.
struct BalanceWallet {
    CoinChain coins{RECORDS};
    CWallet wallet;
    BalanceWallet()
    {
        wallet.AddKey(FixtureKey(0));
        for (int i = 0; i < RECORDS; i++) {
            const CTransaction tx = UnsignedTx({ForeignOutPoint(i)}, {FixturePay(1000 + i, 0), FixturePay(500, 7)});
            coins.Add(wallet, tx, i % 10 == 0 ? 0 : RECORDS - i);
        }
    }
};

BalanceWallet& Wallet()
{
    static BalanceWallet w;
    return w;
}

double WalkSeconds(const CWallet& wallet)
{
    return MedianSeconds(9, [&] {
        int64_t nSum = 0;
        for (const auto& item : wallet.Transactions())
            for (const CTxOut& txout : item.second.vout)
                nSum += txout.nValue;
        benchmark::DoNotOptimize(nSum);
    });
}

void GetBalancePass(benchmark::State& state, bool fCold)
{
    CWallet& wallet = Wallet().wallet;
    LOCK2(cs_main, wallet.cs_wallet);
    wallet.GetBalance(); // fills the caches
    std::vector<double> samples;
    for (auto _ : state) {
        if (fCold) {
            state.PauseTiming();
            wallet.MarkDirty();
            state.ResumeTiming();
        }
        const BenchClock::time_point start = BenchClock::now();
        benchmark::DoNotOptimize(wallet.GetBalance());
        samples.push_back(SecondsSince(start));
    }
    state.counters["x_walk"] = Median(samples) / WalkSeconds(wallet);
    state.counters["us_per_tx"] = Median(samples) * 1e6 / RECORDS;
}

void GetBalanceCold(benchmark::State& state) { GetBalancePass(state, true); }
void GetBalanceCached(benchmark::State& state) { GetBalancePass(state, false); }

} // namespace

BENCHMARK(GetBalanceCold)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(GetBalanceCached)->Unit(benchmark::kMillisecond)->Iterations(15);
