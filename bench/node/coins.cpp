// Flushing 10,000 coin records from the cache into the coin database, against a raw LevelDB
// WriteBatch of the same keys and value bytes into a store with the same options, timed in the
// same run, one of each per iteration. "x_rawbatch" is the flushes' total time divided by the raw
// batches'.
#include <benchmark/benchmark.h>

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>
#include <memory>

#include "../benchutil.h"
#include "node/blockindex.h"
#include "node/coins.h"
#include "node/txdb.h"
#include "util/streams.h"
#include "util/version.h"

namespace {

const int N_COINS = 10000;

// Records like a block's outputs: two pay-to-key-hash outputs each.
std::vector<std::pair<uint256, CCoins> > SampleCoins()
{
    std::vector<std::pair<uint256, CCoins> > v;
    for (int i = 0; i < N_COINS; i++) {
        uint256 txid;
        for (int b = 0; b < 32; b++)
            txid.begin()[b] = (unsigned char)((i * 2654435761u) >> (b % 4 * 8)) ^ (unsigned char)b;
        *(int*)txid.begin() = i;
        CCoins coins;
        coins.nVersion = 1;
        coins.nHeight = 100000 + i;
        for (int k = 0; k < 2; k++) {
            CScript script;
            script << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, (unsigned char)(i + k)) << OP_EQUALVERIFY << OP_CHECKSIG;
            coins.vout.push_back(CTxOut(5000000 + i, script));
        }
        v.push_back(std::make_pair(txid, coins));
    }
    return v;
}

void CoinsFlush_10000(benchmark::State& state)
{
    BenchDataDir();
    const std::vector<std::pair<uint256, CCoins> > coins = SampleCoins();

    // The baseline: the same keys and bytes in the same order (the cache's map order), one raw
    // batch, a store opened with the same options.
    const std::map<uint256, CCoins> ordered(coins.begin(), coins.end());
    std::vector<std::pair<std::string, std::string> > raw;
    for (const auto& item : ordered) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey << std::make_pair('c', item.first);
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssValue << item.second;
        raw.push_back(std::make_pair(ssKey.str(), ssValue.str()));
    }
    leveldb::Options options;
    std::unique_ptr<leveldb::Cache> cache(leveldb::NewLRUCache(nDefaultDbCache / 2));
    std::unique_ptr<const leveldb::FilterPolicy> filter(leveldb::NewBloomFilterPolicy(10));
    options.block_cache = cache.get();
    options.write_buffer_size = nDefaultDbCache / 4;
    options.filter_policy = filter.get();
    options.max_open_files = 64;
    options.compression = leveldb::kNoCompression;
    options.create_if_missing = true;
    leveldb::DB* pdbRaw = nullptr;
    leveldb::DB::Open(options, (BenchDataDir() / "rawcoins").string(), &pdbRaw);
    std::unique_ptr<leveldb::DB> dbRaw(pdbRaw);
    auto rawBatch = [&] {
        leveldb::WriteBatch batch;
        for (const auto& kv : raw)
            batch.Put(kv.first, kv.second);
        dbRaw->Write(leveldb::WriteOptions(), &batch);
    };

    // Each iteration times one raw batch and one flush, so both stores see the same history
    // (memtable size, background compactions) when they are measured.
    CCoinsViewDB db(nDefaultDbCache, false, true);
    double dFlush = 0;
    double dRawTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CCoinsViewCache view(db);
        for (const auto& item : coins)
            view.SetCoins(item.first, item.second);
        BenchClock::time_point start = BenchClock::now();
        rawBatch();
        dRawTotal += SecondsSince(start);
        state.ResumeTiming();
        start = BenchClock::now();
        if (!view.Flush())
            state.SkipWithError("flush failed");
        dFlush += SecondsSince(start);
    }
    const double dRaw = dRawTotal / (double)state.iterations();
    state.counters["x_rawbatch"] = dFlush / dRawTotal;
    state.counters["rawbatch_ms"] = dRaw * 1000;
    state.SetItemsProcessed((int64_t)state.iterations() * N_COINS);
}
BENCHMARK(CoinsFlush_10000)->Unit(benchmark::kMillisecond);

} // namespace
