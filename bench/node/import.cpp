// Importing the committed linear fixture chain (60 blocks, src/test/data/chainlinear.txt) from
// a block file into fresh stores on disk, as -loadblock does. Reported: blocks/s and inputs/s of
// the import, and the shares of its time that three parts take when each is timed alone over
// the same data in the same run: "sig_share" the input-script checks of its spends, "hash9_share"
// one Hash9 pass over its 60 headers (the import hashes each header a few times), and
// "leveldb_share" the block-tree and coin writes it makes (two index records per block, the
// coin flush at the end).
#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "node/main.h"
#include "node/nodestores.h"
#include "net/protocol.h"
#include "test/support/core/blockfile_fixture.h"
#include "util/version.h"

namespace {

std::vector<CBlock> ReadLinear() { return ReadBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/chainlinear.txt"); }

// Empties the node core; with fFresh, opens new empty stores on disk for the next run.
void ResetStores(bool fFresh)
{
    ResetNodeCoreForTesting();
    if (fFresh)
        OpenNodeStores(CNodeStoreOptions::OnDisk(1 << 21, 1 << 23, true));
}

void ImportLinearFixture(benchmark::State& state)
{
    BenchDataDir();
    SetArg("-testnet", "1");
    ClearDatadirCache();
    fTestNet = true;
    SelectChainParams(true);
    const std::vector<CBlock> blocks = ReadLinear();
    const boost::filesystem::path pathFile = BenchDataDir() / "linear.dat";
    {
        FILE* file = fopen(pathFile.string().c_str(), "wb");
        for (const CBlock& block : blocks) {
            CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ss << block;
            const uint32_t nSize = (uint32_t)ss.size();
            fwrite(pchMessageStart, 1, 4, file);
            fwrite(&nSize, 1, 4, file); // little-endian host
            fwrite(ss.data(), 1, ss.size(), file);
        }
        fclose(file);
    }
    int nInputs = 0;
    for (const CBlock& block : blocks)
        for (const CTransaction& tx : block.vtx)
            if (!tx.IsCoinBase())
                nInputs += tx.vin.size();

    double dImport = 0;
    int nRuns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetStores(true);
        InitBlockIndex();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        FILE* file = fopen(pathFile.string().c_str(), "rb");
        LoadExternalBlockFile(file);
        {
            LOCK(cs_main);
            pcoinsTip->Flush();
        }
        dImport += SecondsSince(start);
        nRuns++;
        if (nBestHeight != 60)
            state.SkipWithError("import did not reach the tip");
    }

    // The spends' script checks alone, against the coins of the imported chain.
    std::vector<std::pair<CTransaction, std::vector<CScript> > > vSpends;
    {
        std::map<uint256, const CTransaction*> mapTx;
        for (const CBlock& block : blocks)
            for (const CTransaction& tx : block.vtx)
                mapTx[tx.GetHash()] = &tx;
        for (const CBlock& block : blocks)
            for (const CTransaction& tx : block.vtx)
                if (!tx.IsCoinBase()) {
                    std::vector<CScript> vPrev;
                    for (const CTxIn& txin : tx.vin)
                        vPrev.push_back(mapTx[txin.prevout.hash]->vout[txin.prevout.n].scriptPubKey);
                    vSpends.push_back(std::make_pair(tx, vPrev));
                }
    }
    const double dSig = MedianSeconds(20, [&] {
        for (const auto& item : vSpends)
            for (unsigned int i = 0; i < item.first.vin.size(); i++)
                if (!VerifyScript(item.first.vin[i].scriptSig, item.second[i], item.first, i, VERIFY_P2SH | VERIFY_NOCACHE, 0))
                    abort();
    });
    const double dHash = MedianSeconds(20, [&] {
        for (const CBlock& block : blocks)
            benchmark::DoNotOptimize(block.GetHash());
    });
    // Two block-index records per block and the flush of the chain's coins, on fresh stores.
    std::vector<double> vLevelDB;
    for (int r = 0; r < 5; r++) {
        ResetStores(true);
        LOCK(cs_main);
        InitBlockIndex();
        std::deque<CBlockIndex> vEntries;
        std::vector<uint256> vHashes;
        vHashes.reserve(blocks.size());
        std::vector<CDiskBlockIndex> vRecords;
        CBlockIndex* pindex = pindexBest;
        CCoinsViewCache view(*pcoinsTip, true);
        for (const CBlock& block : blocks) {
            vEntries.emplace_back(block);
            CBlockIndex* pnew = &vEntries.back();
            pnew->pprev = pindex;
            pnew->nHeight = pindex->nHeight + 1;
            vHashes.push_back(block.GetHash());
            pnew->phashBlock = &vHashes.back();
            vRecords.push_back(CDiskBlockIndex(pnew));
            for (const CTransaction& tx : block.vtx)
                view.SetCoins(tx.GetHash(), CCoins(tx, pnew->nHeight));
            pindex = pnew;
        }
        view.SetBestBlock(pindexBest);
        view.Flush();
        const BenchClock::time_point start = BenchClock::now();
        for (const CDiskBlockIndex& rec : vRecords) {
            pblocktree->WriteBlockIndex(rec);
            pblocktree->WriteBlockIndex(rec);
        }
        pcoinsTip->Flush();
        vLevelDB.push_back(SecondsSince(start));
    }
    std::sort(vLevelDB.begin(), vLevelDB.end());
    const double dLevelDB = vLevelDB[vLevelDB.size() / 2];
    const double dPer = dImport / nRuns;
    state.counters["blocks_per_s"] = benchmark::Counter(blocks.size() / dPer);
    state.counters["inputs_per_s"] = benchmark::Counter(nInputs / dPer);
    state.counters["sig_share"] = benchmark::Counter(dSig / dPer);
    state.counters["hash9_share"] = benchmark::Counter(dHash / dPer);
    state.counters["leveldb_share"] = benchmark::Counter(dLevelDB / dPer);
    ResetStores(false);
}
BENCHMARK(ImportLinearFixture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
