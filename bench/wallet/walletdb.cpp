// The wallet file's costs against the bare library in the same environment, timed in the same
// run, one of each per iteration:
// - WalletDBTx_10000: 10,000 "tx" records written with CWalletDB::WriteTx and read back with
//   CDB::Read, against raw puts and gets of the same key and value bytes into a second file of
//   the environment. "x_rawput" and "x_rawget" are the ratios of the totals.
// - Rewrite_10000: CDB::Rewrite of a 10,000-record file, against a raw cursor copy of the same
//   file into a new one. "x_rawcopy" is the ratio of the totals.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "wallet/walletdb.h"

#include <sys/stat.h>

namespace {

const int N_RECORDS = 10000;

std::vector<std::pair<uint256, CWalletTx>> SampleTransactions()
{
    std::vector<std::pair<uint256, CWalletTx>> v;
    for (int i = 0; i < N_RECORDS; i++) {
        CWalletTx wtx;
        wtx.nVersion = 1;
        wtx.nLockTime = i;
        wtx.vout.resize(2);
        for (CTxOut& txout : wtx.vout) {
            txout.nValue = 100000 + i;
            const std::vector<unsigned char> vchScript(25, (unsigned char)i);
            txout.scriptPubKey = CScript(vchScript.begin(), vchScript.end());
        }
        wtx.nReceivedTime = 1400000000 + i;
        wtx.nOrderPosition = i;
        wtx.vSpentFlags = {0, 1};
        v.push_back(std::make_pair(wtx.GetHash(), wtx));
    }
    return v;
}

Db* OpenRawDb(const char* pszFile)
{
    Db* pdb = new Db(bitdb.dbEnvHandle, 0);
    if (pdb->open(nullptr, pszFile, "main", DB_BTREE, DB_CREATE | DB_THREAD, S_IRUSR | S_IWUSR) != 0) {
        delete pdb;
        return nullptr;
    }
    return pdb;
}

void WalletDBTx_10000(benchmark::State& state)
{
    BenchDataDir();
    const auto txs = SampleTransactions();
    std::vector<std::pair<std::string, std::string>> raw;
    for (const auto& item : txs) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER), ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey << std::make_pair(std::string("tx"), item.first);
        ssValue << item.second;
        raw.push_back(std::make_pair(ssKey.str(), ssValue.str()));
    }
    { CWalletDB create("wallet.dat", "cr+"); }
    Db* pdbRaw = OpenRawDb("raw.dat");
    if (!pdbRaw) {
        state.SkipWithError("raw open failed");
        return;
    }

    double dPut = 0, dGet = 0, dRawPut = 0, dRawGet = 0;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        for (auto& kv : raw) {
            Dbt key(&kv.first[0], kv.first.size()), value(&kv.second[0], kv.second.size());
            pdbRaw->put(nullptr, &key, &value, 0);
        }
        dRawPut += SecondsSince(start);
        start = BenchClock::now();
        for (auto& kv : raw) {
            Dbt key(&kv.first[0], kv.first.size()), value;
            value.set_flags(DB_DBT_MALLOC);
            pdbRaw->get(nullptr, &key, &value, 0);
            free(value.get_data());
        }
        dRawGet += SecondsSince(start);

        CWalletDB db("wallet.dat");
        start = BenchClock::now();
        for (const auto& item : txs)
            if (!db.WriteTx(item.first, item.second))
                state.SkipWithError("write failed");
        dPut += SecondsSince(start);
        start = BenchClock::now();
        for (const auto& item : txs) {
            CWalletTx wtx;
            if (!db.Read(std::make_pair(std::string("tx"), item.first), wtx))
                state.SkipWithError("read failed");
        }
        dGet += SecondsSince(start);
    }
    pdbRaw->close(0);
    delete pdbRaw;
    bitdb.CheckpointLSN("raw.dat"); // the next run opens it without these logs
    bitdb.Flush(true);
    state.counters["x_rawput"] = dPut / dRawPut;
    state.counters["x_rawget"] = dGet / dRawGet;
    state.counters["rawput_ms"] = dRawPut * 1000 / (double)state.iterations();
    state.counters["rawget_ms"] = dRawGet * 1000 / (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations() * N_RECORDS);
}
BENCHMARK(WalletDBTx_10000)->Unit(benchmark::kMillisecond);

// What the rewrite does without its wrapping: every record through a cursor into a new file.
bool RawCursorCopy(const char* pszFrom, const char* pszTo)
{
    Db* pdbFrom = OpenRawDb(pszFrom);
    Db* pdbTo = OpenRawDb(pszTo);
    bool fOk = pdbFrom && pdbTo;
    Dbc* pcursor = nullptr;
    if (fOk && pdbFrom->cursor(nullptr, &pcursor, 0) == 0) {
        Dbt key, value;
        while (pcursor->get(&key, &value, DB_NEXT) == 0)
            fOk = fOk && pdbTo->put(nullptr, &key, &value, DB_NOOVERWRITE) == 0;
        pcursor->close();
    }
    for (Db* pdb : {pdbFrom, pdbTo}) {
        if (pdb) {
            pdb->close(0);
            delete pdb;
        }
    }
    bitdb.dbEnvHandle->dbremove(nullptr, pszTo, nullptr, DB_AUTO_COMMIT);
    return fOk;
}

void Rewrite_10000(benchmark::State& state)
{
    BenchDataDir();
    {
        CWalletDB db("rewrite.dat", "cr+");
        for (const auto& item : SampleTransactions())
            db.WriteTx(item.first, item.second);
    }
    bitdb.Flush(false);

    double dRewrite = 0, dRaw = 0;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        if (!RawCursorCopy("rewrite.dat", "rawcopy.dat"))
            state.SkipWithError("raw copy failed");
        dRaw += SecondsSince(start);
        start = BenchClock::now();
        if (!CDB::Rewrite("rewrite.dat"))
            state.SkipWithError("rewrite failed");
        dRewrite += SecondsSince(start);
    }
    bitdb.Flush(true);
    state.counters["x_rawcopy"] = dRewrite / dRaw;
    state.counters["rawcopy_ms"] = dRaw * 1000 / (double)state.iterations();
    state.SetItemsProcessed((int64_t)state.iterations() * N_RECORDS);
}
BENCHMARK(Rewrite_10000)->Unit(benchmark::kMillisecond);

} // namespace
