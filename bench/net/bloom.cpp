// IsRelevantAndUpdate over the transactions of a block of about 1 MB with a filter of the largest
// allowed size (36,000 bytes), against computing those transactions' ids (the baseline: work the
// relay does anyway).
#include "netsetup.h"
#include "crypto/hash.h"
#include "primitives/block.h"
#include "net/bloom.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/version.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// vHash[i] is the id of vtx[i], so the two vectors must grow together; nBytes is the sum of the
// serialized sizes.
struct Block {
    std::vector<CTransaction> vtx;
    std::vector<uint256> vHash;
    size_t nBytes = 0;
};

// Transactions of one input and two pay-to-key-hash outputs, each about 226 bytes.
const Block& OneMegabyte()
{
    static Block* pb = nullptr;
    if (!pb) {
        pb = new Block();
        uint256 prev;
        unsigned int n = 0;
        // The size is tested before each transaction, so the block ends less than one transaction
        // above 1,000,000 bytes, at roughly 4,400 transactions.
        while (pb->nBytes < 1000000) {
            CTransaction tx;
            // Each hash is made from the one before, which gives every input a different previous
            // transaction.
            prev = Hash2(prev.begin(), prev.end());
            tx.vin.push_back(CTxIn(COutPoint(prev, n % 3)));
            std::vector<unsigned char> sig(72, (unsigned char)n), pub(33, (unsigned char)(n >> 8));
            pub[0] = 2;
            tx.vin[0].scriptSig = CScript() << sig << pub;
            for (int o = 0; o < 2; o++) {
                // Outputs are numbered through the block: transaction 48 pays to 96 and 97.
                // BM_IsRelevantAndUpdate relies on this numbering for its matches.
                uint160 h;
                *(unsigned int*)h.begin() = n * 2 + o;
                CScript s;
                s << OP_DUP << OP_HASH160 << h << OP_EQUALVERIFY << OP_CHECKSIG;
                tx.vout.push_back(CTxOut(1000 + o, s));
            }
            pb->nBytes += ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
            pb->vHash.push_back(tx.GetHash());
            pb->vtx.push_back(tx);
            n++;
        }
    }
    return *pb;
}

void BM_TxIds(benchmark::State& state)
{
    const Block& b = OneMegabyte();
    for (auto _ : state) {
        for (const CTransaction& tx : b.vtx) {
            uint256 h = tx.GetHash();
            benchmark::DoNotOptimize(h);
        }
    }
    state.counters["txs"] = b.vtx.size();
    state.counters["bytes"] = b.nBytes;
}

void BM_IsRelevantAndUpdate(benchmark::State& state)
{
    const Block& b = OneMegabyte();
    size_t nMatched = 0;
    for (auto _ : state) {
        // A match can add the output's outpoint to the filter under FILTER_UPDATE_ALL, so each
        // pass needs a fresh one; building it stays outside the measured time.
        state.PauseTiming();
        CBloomFilter filter(20000, 0.0001, 5, FILTER_UPDATE_ALL); // capped at 36,000 bytes
        // Inserts 0, 97, 194 and so on up to 9603, so matches are spread thinly over the block; 97
        // is the second output of transaction 48.
        for (unsigned int k = 0; k < 100; k++) {
            uint160 h;
            *(unsigned int*)h.begin() = k * 97;
            filter.insert(std::vector<unsigned char>(h.begin(), h.end()));
        }
        state.ResumeTiming();
        nMatched = 0;
        // The ids were computed with the block, so hashing the transactions is not part of this
        // figure.
        for (size_t i = 0; i < b.vtx.size(); i++)
            nMatched += filter.IsRelevantAndUpdate(b.vtx[i], b.vHash[i]);
    }
    state.counters["txs"] = b.vtx.size();
    state.counters["matched"] = nMatched;
    state.counters["hash_funcs"] = CBloomFilter(20000, 0.0001, 5, FILTER_UPDATE_ALL).nHashCount;
}

} // namespace

BENCHMARK(BM_TxIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsRelevantAndUpdate)->Unit(benchmark::kMillisecond);
