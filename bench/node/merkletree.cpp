// Building and checking a partial Merkle tree for a block of 1,000 transactions, against
// computing the plain Merkle root of the same 1,000 ids in the same run. The argument is the
// number of matched transactions (spread evenly over the block). Each benchmark reports
// "x_root": its time per operation divided by that of one Merkle root, measured just before it.
#include "crypto/hash.h"
#include "node/merkletree.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/uint256.h"
#include "util/version.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

const size_t N_TRANSACTIONS = 1000;

const std::vector<uint256>& Ids()
{
    static const std::vector<uint256> ids = [] {
        std::vector<uint256> v;
        for (uint64_t i = 0; i < N_TRANSACTIONS; i++)
            v.push_back(Hash2((const unsigned char*)&i, (const unsigned char*)&i + sizeof(i)));
        return v;
    }();
    return ids;
}

std::vector<bool> Matches(int64_t nMatched)
{
    std::vector<bool> v(N_TRANSACTIONS, false);
    for (int64_t i = 0; i < nMatched; i++)
        v[(size_t)(i * (int64_t)N_TRANSACTIONS / nMatched)] = true;
    return v;
}

// The block's Merkle root level by level; a level with an odd number of nodes pairs its last
// node with itself.
uint256 MerkleRoot(const std::vector<uint256>& vTxid)
{
    std::vector<uint256> level(vTxid);
    while (level.size() > 1) {
        size_t j = 0;
        for (size_t i = 0; i < level.size(); i += 2) {
            const uint256& right = level[std::min(i + 1, level.size() - 1)];
            level[j++] = HashPair(level[i].begin(), level[i].end(), right.begin(), right.end());
        }
        level.resize(j);
    }
    return level[0];
}

typedef std::chrono::steady_clock Clock;

double SecondsPerRoot()
{
    std::vector<double> samples;
    for (int i = 0; i < 51; i++) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(MerkleRoot(Ids()));
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

template <typename F>
void RunAgainstRoot(benchmark::State& state, F body)
{
    const double dRoot = SecondsPerRoot();
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        body();
    const double dEach = std::chrono::duration<double>(Clock::now() - start).count() / (double)state.iterations();
    state.counters["x_root"] = dEach / dRoot;
}

// Baseline: the plain Merkle root of the 1,000 ids.
void MerkleRoot_1000(benchmark::State& state)
{
    RunAgainstRoot(state, [] { benchmark::DoNotOptimize(MerkleRoot(Ids())); });
}

void PartialMerkleTree_Build(benchmark::State& state)
{
    const std::vector<bool> vMatch = Matches(state.range(0));
    size_t nBytes = 0;
    RunAgainstRoot(state, [&] {
        CPartialMerkleTree tree(Ids(), vMatch);
        nBytes = tree.GetSerializeSize(SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        benchmark::DoNotOptimize(nBytes);
    });
    state.counters["wire_bytes"] = (double)nBytes;
}

// A tree as received: read from the wire once, then extracted per iteration.
void PartialMerkleTree_Extract(benchmark::State& state)
{
    CDataStream ss(SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    ss << CPartialMerkleTree(Ids(), Matches(state.range(0)));
    CPartialMerkleTree tree;
    ss >> tree;
    std::vector<uint256> vMatch;
    if (tree.ExtractMatches(vMatch) != MerkleRoot(Ids()) || (int64_t)vMatch.size() != state.range(0)) {
        state.SkipWithError("the tree does not give back the root and the matches");
        return;
    }
    RunAgainstRoot(state, [&] { benchmark::DoNotOptimize(tree.ExtractMatches(vMatch)); });
}

} // namespace

BENCHMARK(MerkleRoot_1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartialMerkleTree_Build)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PartialMerkleTree_Extract)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
