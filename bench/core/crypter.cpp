// Passphrase key derivation of the wallet's master-key record at its default iteration count,
// with one AES block operation as the baseline measured in the same run.
#include <benchmark/benchmark.h>

#include "crypto/crypter.h"

static void DeriveMasterKey25000(benchmark::State& state)
{
    const CMasterKey mk; // 25,000 iterations, method 0
    const std::vector<unsigned char> salt = {1, 2, 3, 4, 5, 6, 7, 8};
    const PassphraseString pass("a reasonably long wallet passphrase");
    for (auto _ : state) {
        CCrypter crypter;
        bool ok = crypter.SetKeyFromPassphrase(pass, salt, mk.nDeriveIterations, mk.nDerivationMethod);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(DeriveMasterKey25000)->Unit(benchmark::kMillisecond);

static void EncryptOneSecret(benchmark::State& state)
{
    const CKeyingMaterial master(32, 0x42);
    const CKeyingMaterial secret(32, 0x17);
    const uint256 iv(12345);
    std::vector<unsigned char> cipher;
    for (auto _ : state) {
        bool ok = EncryptSecret(master, secret, iv, cipher);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(EncryptOneSecret)->Unit(benchmark::kMicrosecond);
