// Importing a chain from a block file into fresh stores on disk, as -loadblock does, on two
// chains of the test network:
//   fixture_chain  the committed linear fixture chain (60 blocks, src/test/data/chainlinear.txt),
//                  which measures the import's cost per block;
//   heavy_chain    160 blocks, from height 24 on each with about 300 pay-to-key-hash
//                  transactions and 450 signatures (some 12 MB), built and mined on the first
//                  run of this benchmark or bench_download and kept in the build tree's
//                  bench-data/; checking and storing the transactions dominate.
// Reported: blocks/s and inputs/s of the import, and the shares of its time that three parts
// take when each is timed alone over the same blocks in the same run: "sig_share" the
// input-script checks of its spends, "hash9_share" one Hash9 pass over its headers (the import
// hashes each header a few times), and "leveldb_share" the block-tree and coin writes it makes
// (two index records per block, the coin flush at the end).
#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "heavychain.h"
#include "node/main.h"
#include "node/nodestores.h"
#include "net/protocol.h"
#include "test/support/core/blockfile_fixture.h"
#include "util/version.h"

namespace {

const int FIXTURE_CHAIN_BLOCKS = 60;

std::vector<CBlock> ReadLinear() { return ReadBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/chainlinear.txt"); }

// Empties the node core; with fFresh, opens new empty stores on disk for the next run.
void ResetStores(bool fFresh)
{
    ResetNodeCoreForTesting();
    if (fFresh)
        OpenNodeStores(CNodeStoreOptions::OnDisk(1 << 21, 1 << 23, true));
}

// A block file of "<message start> <size> <block>" records to import, and the height its last
// block has; strError says why there is none.
struct ChainToImport {
    boost::filesystem::path path;
    int nBlocks = 0;
    std::string strError;
};

ChainToImport LinearFixture()
{
    ChainToImport chain;
    const std::vector<CBlock> blocks = ReadLinear();
    ChainFile file;
    chain.nBlocks = FIXTURE_CHAIN_BLOCKS;
    if ((int)blocks.size() != FIXTURE_CHAIN_BLOCKS)
        chain.strError = "unexpected fixture chain";
    else if (!WriteBlockFile(BenchDataDir() / "linear.dat", blocks, file))
        chain.strError = "cannot write the fixture chain's block file";
    chain.path = file.path;
    return chain;
}

ChainToImport ImportHeavyChain()
{
    ChainToImport chain;
    chain.path = HeavyChain(chain.strError).path;
    chain.nBlocks = HEAVY_CHAIN_BLOCKS;
    return chain;
}

// The blocks of the best chain after the genesis block, in chain order, read back from the
// block files of the import.
std::vector<CBlock> ReadBestChain()
{
    LOCK(cs_main);
    std::vector<CBlock> blocks(nBestHeight > 0 ? nBestHeight.load() : 0);
    for (CBlockIndex* pindex = pindexBest; pindex && pindex->nHeight > 0; pindex = pindex->pprev)
        if (!blocks[pindex->nHeight - 1].ReadFromDisk(pindex))
            return std::vector<CBlock>();
    return blocks;
}

void ImportChain(benchmark::State& state, ChainToImport (*getChain)())
{
    BenchDataDir();
    SetArg("-testnet", "1");
    ClearDatadirCache();
    fTestNet = true;
    SelectChainParams(true);
    const ChainToImport chain = getChain();
    if (!chain.strError.empty()) {
        state.SkipWithError(chain.strError.c_str());
        return;
    }

    double dImport = 0;
    int nRuns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetStores(true);
        InitBlockIndex();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        FILE* file = fopen(chain.path.string().c_str(), "rb");
        LoadExternalBlockFile(file);
        {
            LOCK(cs_main);
            pcoinsTip->Flush();
        }
        dImport += SecondsSince(start);
        nRuns++;
        if (nBestHeight != chain.nBlocks) {
            state.SkipWithError("import did not reach the tip");
            break;
        }
    }
    if (state.error_occurred())
        return;
    const std::vector<CBlock> blocks = ReadBestChain();
    if ((int)blocks.size() != chain.nBlocks) {
        state.SkipWithError("cannot read the imported chain back");
        return;
    }
    int nInputs = 0;
    for (const CBlock& block : blocks)
        for (const CTransaction& tx : block.vtx)
            if (!tx.IsCoinBase())
                nInputs += tx.vin.size();
    const double dPer = dImport / nRuns;
    // Each baseline takes about as long as an import: fewer runs for a long one.
    const int nBaselineRuns = dPer < 1.0 ? 20 : 3;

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
    const double dSig = MedianSeconds(nBaselineRuns, [&] {
        for (const auto& item : vSpends)
            for (unsigned int i = 0; i < item.first.vin.size(); i++)
                if (!VerifyScript(item.first.vin[i].scriptSig, item.second[i], item.first, i, VERIFY_P2SH | VERIFY_NOCACHE, 0))
                    abort();
    });
    const double dHash = MedianSeconds(nBaselineRuns, [&] {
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
    state.counters["blocks_per_s"] = benchmark::Counter(blocks.size() / dPer);
    state.counters["inputs_per_s"] = benchmark::Counter(nInputs / dPer);
    state.counters["sig_share"] = benchmark::Counter(dSig / dPer);
    state.counters["hash9_share"] = benchmark::Counter(dHash / dPer);
    state.counters["leveldb_share"] = benchmark::Counter(dLevelDB / dPer);
    ResetStores(false);
}
BENCHMARK_CAPTURE(ImportChain, fixture_chain, &LinearFixture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ImportChain, heavy_chain, &ImportHeavyChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
