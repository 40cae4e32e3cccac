// Loading a wallet file against reading its records, timed in the same run, one of each per
// iteration:
// - WalletLoad_10000Tx: CWallet::LoadWallet over a file of 10,000 "tx" records (placed in the
//   history, so nothing is written back), against walking the same file with a raw cursor of a
//   read-only handle. "x_rawcursor" is the ratio of the totals: what parsing, checking and
//   keeping each transaction costs over reading its bytes.
// - WalletLoad_10000Keys: the same over a file of 10,000 plain "key" records (half of them
//   compressed), where the loader checks each private key against its public key. Besides the
//   wall-clock ratio, "x_rawcursor_cpu" compares the thread CPU time of the two, which a busy
//   machine disturbs less.
#include <benchmark/benchmark.h>

#include <time.h>

#include <set>

#include "../benchutil.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

const int N_RECORDS = 10000;
const int N_KEYS = 10000;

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
int ReadAllRecords(const char* pszFile = "wallet.dat")
{
    CDB db(pszFile, "r");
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

double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Once per process, beside the transaction file.
void WriteSampleKeyWallet()
{
    static bool fWritten = false;
    if (fWritten)
        return;
    fWritten = true;
    CWalletDB walletdb("keys.dat", "cr+");
    for (int i = 0; i < N_KEYS; i++) {
        const CKey key = NewKey(i % 2 == 0);
        walletdb.WritePrivateKey(key.GetPubKey(), key.GetPrivKey());
    }
}

void WalletLoad_10000Keys(benchmark::State& state)
{
    BenchDataDir();
    WriteSampleKeyWallet();

    double dLoad = 0, dRaw = 0, dLoadCpu = 0, dRawCpu = 0;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        double cpuStart = ThreadCpuSeconds();
        size_t nLoaded;
        {
            CWallet wallet("keys.dat");
            bool fFirstRun;
            if (wallet.LoadWallet(fFirstRun) != WALLET_LOAD_OK) {
                state.SkipWithError("load failed");
                return;
            }
            std::set<CKeyID> setKeys;
            wallet.GetKeys(setKeys);
            nLoaded = setKeys.size();
        }
        dLoadCpu += ThreadCpuSeconds() - cpuStart;
        dLoad += SecondsSince(start);

        start = BenchClock::now();
        cpuStart = ThreadCpuSeconds();
        const int nRead = ReadAllRecords("keys.dat");
        dRawCpu += ThreadCpuSeconds() - cpuStart;
        dRaw += SecondsSince(start);
        if (nLoaded != (size_t)N_KEYS || nRead < N_KEYS) {
            state.SkipWithError(strprintf("keys missing: %u loaded, %d read", (unsigned)nLoaded, nRead).c_str());
            return;
        }
    }
    state.counters["x_rawcursor"] = dLoad / dRaw;
    state.counters["x_rawcursor_cpu"] = dLoadCpu / dRawCpu;
    state.counters["load_ms"] = 1000 * dLoad / state.iterations();
    state.counters["raw_ms"] = 1000 * dRaw / state.iterations();
}

} // namespace

BENCHMARK(WalletLoad_10000Tx)->Unit(benchmark::kMillisecond);
BENCHMARK(WalletLoad_10000Keys)->Unit(benchmark::kMillisecond);
