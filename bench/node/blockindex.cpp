// Loading 100,000 block-index records (LoadBlockIndexGuts, with its proof-of-work check of each
// header) against walking the same records with a bare LevelDB iterator, in the same run. The
// limit is raised so that the made-up headers pass the check at its full cost. The load hashes
// on helper threads, so it is timed by the wall clock, while the walk runs on one thread:
// "x_iterator" is the load's wall time divided by the walk's (the benchmark's CPU column is the
// loading thread's alone). "hash_threads" is the number of hashing threads the load used, the
// loading thread included, and "loader_chunk_share" the part of the chunks the loading thread
// hashed itself because no helper had taken them. "hash9_share" is the time Hash9 over the
// 100,000 headers takes one at a time on one thread, measured alone, as a part of the load's
// time, and "hash9_batch_share" the same through the batch entry point in groups of 64.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../benchutil.h"
#include "crypto/hash.h"
#include "crypto/hash9.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "node/txdb.h"
#include "util/streams.h"
#include "util/version.h"

namespace {

const int N_ENTRIES = 100000;
const unsigned int EASY_BITS = 0x2100ffff; // nearly every hash meets it once the limit is all ones

void LoadBlockIndex_100000(benchmark::State& state)
{
    BenchDataDir();
    bnProofOfWorkLimit = CBigNum(~uint256(0));
    std::vector<CBlockHeader> headers;
    const uint256 target = CBigNum().SetCompact(EASY_BITS).getuint256();
    {
        CBlockTreeDB db(nDefaultDbCache, false, true);
        CBlockIndex prev;
        uint256 hashPrev = 0;
        for (int i = 0; i < N_ENTRIES; i++) {
            CBlockHeader header;
            header.hashPrevBlock = hashPrev;
            header.hashMerkleRoot = uint256((uint64_t)i * 0x9e3779b97f4a7c15ULL);
            header.nTime = 1445634720 + 30 * i;
            header.nBits = EASY_BITS;
            header.nNonce = i;
            while (header.GetHash() > target) // one header in 65,536 misses even this target
                header.nNonce += N_ENTRIES;
            CDiskBlockIndex disk;
            (CBlockIndex&)disk = CBlockIndex(header);
            disk.hashPrev = hashPrev;
            disk.nHeight = i;
            disk.nTx = 1;
            disk.nFile = i / 1000;
            disk.nDataPos = 8 + 1000 * (i % 1000);
            disk.nUndoPos = 8 + 100 * (i % 1000);
            disk.nStatus = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO | BLOCK_VALID_SCRIPTS;
            db.WriteBlockIndex(disk);
            hashPrev = header.GetHash();
            headers.push_back(header);
        }
    }
    CBlockTreeDB db(nDefaultDbCache);

    const double dIter = MedianSeconds(5, [&] {
        std::unique_ptr<leveldb::Iterator> it(db.NewIterator());
        size_t nBytes = 0;
        for (it->Seek(std::string(1, 'b')); it->Valid() && it->key()[0] == 'b'; it->Next())
            nBytes += it->value().size();
        benchmark::DoNotOptimize(nBytes);
    });
    const double dHash9 = MedianSeconds(5, [&] {
        uint256 acc;
        for (const CBlockHeader& header : headers)
            acc ^= header.GetHash();
        benchmark::DoNotOptimize(acc);
    });
    // The same headers through the batch entry point, as the load hashes them.
    std::vector<unsigned char> vchHeaders;
    vchHeaders.reserve(80 * headers.size());
    for (const CBlockHeader& header : headers) {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << header;
        vchHeaders.insert(vchHeaders.end(), ss.begin(), ss.end());
    }
    std::vector<unsigned char> vchHashes(32 * headers.size());
    const double dHash9Batch = MedianSeconds(5, [&] {
        for (size_t i = 0; i < headers.size(); i += 64)
            Hash9DigestMany(&vchHeaders[80 * i], 80, std::min<size_t>(64, headers.size() - i), &vchHashes[32 * i]);
        benchmark::DoNotOptimize(vchHashes.data());
    });

    double dLoad = 0;
    CBlockIndexLoadStats stats;
    size_t nChunks = 0, nChunksByLoader = 0;
    for (auto _ : state) {
        state.PauseTiming();
        UnloadBlockIndex();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        if (!db.LoadBlockIndexGuts(nullptr, CBlockIndexLoadOptions(), &stats) || mapBlockIndex.size() != (size_t)N_ENTRIES)
            state.SkipWithError("load failed");
        dLoad += SecondsSince(start);
        nChunks += stats.nChunks;
        nChunksByLoader += stats.nChunksHashedByLoader;
    }
    UnloadBlockIndex();
    const double dEach = dLoad / (double)state.iterations();
    state.counters["x_iterator"] = dEach / dIter;
    state.counters["iterator_ms"] = dIter * 1000;
    state.counters["hash9_share"] = dHash9 / dEach;
    state.counters["hash9_batch_share"] = dHash9Batch / dEach;
    state.counters["entries_per_s"] = N_ENTRIES / dEach;
    state.counters["hash_threads"] = stats.nHashThreads;
    state.counters["loader_chunk_share"] = nChunks ? (double)nChunksByLoader / (double)nChunks : 0;
    state.SetItemsProcessed((int64_t)state.iterations() * N_ENTRIES);
}
BENCHMARK(LoadBlockIndex_100000)->Unit(benchmark::kMillisecond);

} // namespace
