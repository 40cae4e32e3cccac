// The calibrated passphrase derivations of encryption and of a passphrase change: one
// derivation with the iteration count each one chose, as a ratio of the 100 ms it aims at.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchwallet.h"
#include "crypto/crypter.h"

namespace {

const PassphraseString PASSPHRASE("a reasonably long wallet passphrase");
const PassphraseString NEW_PASSPHRASE("another reasonably long wallet passphrase");

std::unique_ptr<CWallet> NewWallet()
{
    // The setting is process-wide, so it is set again for each wallet; a top-up fills to one more,
    // here two keys, which keeps key generation small beside the derivation.
    SetArg("-keypool", "1");
    return NewBenchWallet();
}

// Seconds one derivation takes with the record's parameters.
double DerivationSeconds(const PassphraseString& strPhrase, const CMasterKey& kMasterKey)
{
    // Repeats the derivation with the stored salt, count and method; the median of three drops a
    // single disturbed run.
    return MedianSeconds(3, [&] {
        CCrypter crypter;
        crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                     kMasterKey.nDerivationMethod);
    });
}

void CalibratedDerivation(benchmark::State& state, bool fChange)
{
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CWallet> pwallet = NewWallet();
        // A change needs an encrypted wallet to start from, so this first encryption stays outside
        // the timing.
        if (fChange)
            pwallet->EncryptWallet(PASSPHRASE);
        state.ResumeTiming();
        if (fChange)
            pwallet->ChangeWalletPassphrase(PASSPHRASE, NEW_PASSPHRASE);
        else
            pwallet->EncryptWallet(PASSPHRASE);
        state.PauseTiming();
        // Both paths read the record with id 1, so a passphrase change must keep that id; at()
        // throws if it is missing.
        const CMasterKey kMasterKey = pwallet->MasterKeys().at(1);
        // A derivation of 0.120 s gives 1.2: the calibration chose too many iterations by a fifth.
        ratios.push_back(DerivationSeconds(fChange ? NEW_PASSPHRASE : PASSPHRASE, kMasterKey) / 0.100);
        // Overwritten each time round, so the report shows the last wallet's count, whereas
        // x_100ms covers all of them.
        state.counters["iterations"] = kMasterKey.nDeriveIterations;
        pwallet.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    state.counters["x_100ms"] = Median(ratios);
}

void EncryptionDerivation(benchmark::State& state) { CalibratedDerivation(state, false); }
void PassphraseChangeDerivation(benchmark::State& state) { CalibratedDerivation(state, true); }

} // namespace

// Five wallets give five ratios, and the median is the third in order.
BENCHMARK(EncryptionDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PassphraseChangeDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);
