// Filling the key pool with 1,000 keys on a real wallet file, plain and encrypted (unlocked),
// against 1,000 bare key generations measured in the same run: the share of the pool's cost that
// is not key generation (records, log, encryption of each key). The fill's time ends after its
// one sync: TopUpKeyPool returns once its handle has closed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchwallet.h"
#include "crypto/key.h"

namespace {

const PassphraseString PASSPHRASE("a reasonably long wallet passphrase");

// A wallet over a new file in the benchmark's data directory, its pool empty.
std::unique_ptr<CWallet> NewWallet(bool fEncrypted)
{
    std::unique_ptr<CWallet> pwallet = NewBenchWallet();
    if (fEncrypted) {
        SetArg("-keypool", "0");
        pwallet->EncryptWallet(PASSPHRASE);
        pwallet->Unlock(PASSPHRASE);
    }
    SetArg("-keypool", "999"); // a top-up fills to the setting plus one
    return pwallet;
}

double BareKeySeconds()
{
    return MedianSeconds(5, [] {
        for (int i = 0; i < 1000; i++) {
            CKey key;
            key.MakeNewKey(false); // what a wallet at the base level makes
            benchmark::DoNotOptimize(key);
        }
    });
}

void FillPool(benchmark::State& state, bool fEncrypted)
{
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CWallet> pwallet = NewWallet(fEncrypted);
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        pwallet->TopUpKeyPool();
        samples.push_back(SecondsSince(start));
        state.PauseTiming();
        if (pwallet->KeyPool().size() != 1000)
            state.SkipWithError("the pool did not reach 1,000 keys");
        pwallet.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    state.counters["x_barekeys"] = Median(samples) / BareKeySeconds();
}

void FillPoolPlain(benchmark::State& state) { FillPool(state, false); }
void FillPoolEncrypted(benchmark::State& state) { FillPool(state, true); }

} // namespace

BENCHMARK(FillPoolPlain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FillPoolEncrypted)->Unit(benchmark::kMillisecond)->Iterations(5);
