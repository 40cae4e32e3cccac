// Loading a wallet file against reading its records, timed in the same run, one of each per
// iteration:
// - WalletLoad_10000Tx: CWallet::LoadWallet over a file of 10,000 "tx" records (placed in the
//   history, so nothing is written back), against walking the same file with a raw cursor of a
//   read-only handle. "x_rawcursor" is the ratio of the totals: what parsing, checking and
//   keeping each transaction costs over reading its bytes.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

const int N_RECORDS = 10000;

// Once per process: the benchmark body runs several times.
void WriteSampleWallet()
{
    static bool fWritten = false;
    if (fWritten)
        return;
    fWritten = true;
    const CKey key = NewKey();
    CWalletDB walletdb("wallet.dat", "cr+");
    for (int i = 0; i < N_RECORDS; i++) {
        CWalletTx wtx = SampleWalletTx(i, key, 1400000000 + i, i);
        wtx.vSpentFlags = {1};
        walletdb.WriteTx(wtx.GetHash(), wtx);
    }
    walletdb.WriteNextOrderPos(N_RECORDS);
}

// Every record through a raw cursor; the number read.
int ReadAllRecords()
{
    CDB db("wallet.dat", "r");
    Dbc* pcursor = db.GetCursor();
    int nRead = 0;
    while (pcursor) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER), ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        if (db.ReadAtCursor(pcursor, ssKey, ssValue) != 0)
            break;
        nRead++;
    }
    if (pcursor)
        pcursor->close();
    return nRead;
}

void WalletLoad_10000Tx(benchmark::State& state)
{
    BenchDataDir();
    WriteSampleWallet();

    double dLoad = 0, dRaw = 0;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        size_t nLoaded;
        {
            CWallet wallet("wallet.dat");
            bool fFirstRun;
            if (wallet.LoadWallet(fFirstRun) != WALLET_LOAD_OK) {
                state.SkipWithError("load failed");
                return;
            }
            nLoaded = wallet.Transactions().size();
        }
        dLoad += SecondsSince(start);

        start = BenchClock::now();
        const int nRead = ReadAllRecords();
        dRaw += SecondsSince(start);
        if (nLoaded != (size_t)N_RECORDS || nRead < N_RECORDS) {
            state.SkipWithError(strprintf("records missing: %u loaded, %d read", (unsigned)nLoaded, nRead).c_str());
            return;
        }
    }
    state.counters["x_rawcursor"] = dLoad / dRaw;
    state.counters["load_ms"] = 1000 * dLoad / state.iterations();
    state.counters["raw_ms"] = 1000 * dRaw / state.iterations();
}

} // namespace

BENCHMARK(WalletLoad_10000Tx)->Unit(benchmark::kMillisecond);
