// The wallet's rescan costs, timed against baselines in the same run:
// - RescanWalletChain: ScanForWalletTransactions over the committed wallet chain (60 blocks, 207
//   wallet transactions) into a new file-backed wallet, against importing the same blocks into
//   a node core over memory stores. "x_import" is the rescan's time over the import's.
// - AddInBlock/<n>: adding n transactions in blocks to a wallet without file (the rescan's step
//   per transaction less the record write, whose cost is the file's), per transaction. "us_per_tx" is flat
//   from 1,000 to 10,000 when smart time walks the kept history index; "x_fullwalk" is the cost
//   of the same adds when each first lists the whole history (OrderedTxItems), as smart time did
//   before, over the indexed adds.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "benchwallet.h"
#include "node/main.h"
#include "node/nodestores.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "util/time.h"

namespace {

void StartNodeCore()
{
    ResetNodeCoreForTesting();
    OpenNodeStores(CNodeStoreOptions::InMemory());
    LoadBlockIndex();
    InitBlockIndex();
}

// Imports the wallet chain; false when a block is refused.
bool ImportWalletChain()
{
    LOCK(cs_main);
    for (const CBlock& blockIn : WalletChain()) {
        CBlock block = blockIn;
        CValidationState state;
        if (!ProcessBlock(state, nullptr, &block))
            return false;
    }
    return nBestHeight == WCHAIN_TIP;
}

void RescanWalletChain(benchmark::State& state)
{
    BenchDataDir();
    fTestNet = true;
    SelectChainParams(true);
    WalletChain(); // read the file outside the timings
    double dScan = 0, dImport = 0;
    for (auto _ : state) {
        StartNodeCore();
        BenchClock::time_point start = BenchClock::now();
        if (!ImportWalletChain()) {
            state.SkipWithError("import failed");
            return;
        }
        dImport += SecondsSince(start);

        std::unique_ptr<CWallet> pwallet = NewBenchWallet();
        for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
            pwallet->AddKey(FixtureKey(n));
        start = BenchClock::now();
        const int nFound = pwallet->ScanForWalletTransactions(pindexGenesisBlock, true);
        dScan += SecondsSince(start);
        if (nFound != 3 + 1 + WCHAIN_SMALL_COUNT + 4)
            state.SkipWithError("rescan found the wrong number");
    }
    ResetNodeCoreForTesting();
    state.counters["x_import"] = dScan / dImport;
    state.counters["import_ms"] = dImport * 1000 / (double)state.iterations();
}
BENCHMARK(RescanWalletChain)->Unit(benchmark::kMillisecond);

// Adds n wallet transactions in one block; with fFullWalk each add first lists the history.
double TimeAdds(int n, bool fFullWalk, CBlockIndex* pindex)
{
    std::unique_ptr<CWallet> pwallet(new CWallet());
    const CScript script = FixtureP2PKH(WCHAIN_KEY_MAIN);
    BenchClock::time_point start = BenchClock::now();
    LOCK(pwallet->cs_wallet);
    for (int i = 0; i < n; i++) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(1000000 + i), 0)));
        tx.vout.push_back(CTxOut(100000 + i, script));
        CWalletTx wtx(pwallet.get(), tx);
        wtx.hashBlock = pindex->GetBlockHash();
        if (fFullWalk) {
            std::list<CAccountingEntry> entries;
            benchmark::DoNotOptimize(pwallet->OrderedTxItems(entries));
        }
        pwallet->AddToWallet(wtx);
    }
    return SecondsSince(start);
}

void AddInBlock(benchmark::State& state)
{
    BenchDataDir();
    const int n = (int)state.range(0);
    ChainFixture chain;
    const std::vector<CBlockIndex*> v = chain.Build(2, [](int h) { return 1400000000u + 40u * h; });
    double dIndexed = 0, dFullWalk = 0;
    for (auto _ : state) {
        dIndexed += TimeAdds(n, false, v[1]);
        dFullWalk += TimeAdds(n, true, v[1]);
    }
    state.counters["us_per_tx"] = dIndexed * 1e6 / ((double)state.iterations() * n);
    state.counters["fullwalk_us_per_tx"] = dFullWalk * 1e6 / ((double)state.iterations() * n);
    state.counters["x_fullwalk"] = dFullWalk / dIndexed;
}
BENCHMARK(AddInBlock)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
