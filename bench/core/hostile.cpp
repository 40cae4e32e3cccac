// What a hostile block message costs before it is refused, against a valid block of the same
// byte size in the same run. The hostile message is 135 bytes: a header, then 2^25 announced
// transactions whose first announces 2^25 inputs whose first script announces 2^25 bytes, and
// nothing more. The same valid block cut short by one byte shows what the thrown failure alone
// costs. Each benchmark reports "x_valid" (its time per message divided by that of the
// valid block, measured just before it), "peak_bytes" (the most heap memory live at once while
// one message is read, above what was live before) and "allocated_bytes" (all heap memory handed
// out while reading one message).
#include "primitives/block.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ios>
#include <new>
#include <vector>

namespace {

// Heap accounting of this program: every block carries its size in a header in front of it.
size_t g_live = 0;
size_t g_peak = 0;
size_t g_total = 0;
const size_t HEADER = 16;

void* CountedAlloc(size_t n)
{
    char* p = (char*)malloc(n + HEADER);
    if (!p)
        throw std::bad_alloc();
    *(size_t*)p = n;
    g_live += n;
    g_total += n;
    g_peak = std::max(g_peak, g_live);
    return p + HEADER;
}

void CountedFree(void* q)
{
    if (!q)
        return;
    char* p = (char*)q - HEADER;
    g_live -= *(size_t*)p;
    free(p);
}

} // namespace

void* operator new(size_t n) { return CountedAlloc(n); }
void* operator new[](size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

std::vector<char> HostileBlockBytes()
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << CBlockHeader();
    WriteCompactSize(ss, MAX_SIZE);  // transactions
    ss << (int32_t)1;                // version of the first
    WriteCompactSize(ss, MAX_SIZE);  // its inputs
    ss << COutPoint(uint256(1), 0);  // the first input's outpoint
    WriteCompactSize(ss, MAX_SIZE);  // its script's length, and no script follows
    return std::vector<char>(ss.begin(), ss.end());
}

// One transaction with one input of a 3-byte script and no outputs: 135 bytes as well.
std::vector<char> ValidBlockBytes()
{
    CBlock block;
    CTransaction tx;
    CScript script;
    script.assign(3, 0x51);
    tx.vin.push_back(CTxIn(COutPoint(uint256(1), 0), script));
    block.vtx.push_back(tx);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << block;
    return std::vector<char>(ss.begin(), ss.end());
}

// Reads one block message; false when it was refused.
bool ReadBlock(const std::vector<char>& bytes)
{
    CDataStream ss(bytes, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ss >> block;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    benchmark::DoNotOptimize(block.vtx.data());
    return true;
}

typedef std::chrono::steady_clock Clock;

double SecondsPerRead(const std::vector<char>& bytes, int nReps)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < nReps; i++)
        benchmark::DoNotOptimize(ReadBlock(bytes));
    return std::chrono::duration<double>(Clock::now() - start).count() / nReps;
}

void Run(benchmark::State& state, const std::vector<char>& bytes, bool fExpectValid)
{
    const std::vector<char> valid = ValidBlockBytes();
    if (valid.size() < bytes.size() || valid.size() > bytes.size() + 1 || ReadBlock(bytes) != fExpectValid) {
        state.SkipWithError("sample messages are not as described");
        return;
    }
    ReadBlock(valid);
    const double dValid = SecondsPerRead(valid, 2000);

    const size_t nLiveBefore = g_live;
    const size_t nTotalBefore = g_total;
    g_peak = g_live;
    ReadBlock(bytes);
    const double dPeak = (double)(g_peak - nLiveBefore);
    const double dTotal = (double)(g_total - nTotalBefore);

    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadBlock(bytes));
    const double dEach = std::chrono::duration<double>(Clock::now() - start).count() / (double)state.iterations();
    state.counters["x_valid"] = dEach / dValid;
    state.counters["peak_bytes"] = dPeak;
    state.counters["allocated_bytes"] = dTotal;
    state.counters["bytes"] = (double)bytes.size();
}

void Deserialize_HostileNestedCounts(benchmark::State& state) { Run(state, HostileBlockBytes(), false); }

// The valid block cut short by its last byte: the floor that any refused message pays for the
// thrown failure.
void Deserialize_ValidCutShort(benchmark::State& state)
{
    std::vector<char> bytes = ValidBlockBytes();
    bytes.pop_back();
    Run(state, bytes, false);
}

// Baseline: the valid block of the same size.
void Deserialize_ValidSameSize(benchmark::State& state) { Run(state, ValidBlockBytes(), true); }

} // namespace

BENCHMARK(Deserialize_ValidSameSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(Deserialize_ValidCutShort)->Unit(benchmark::kMicrosecond);
BENCHMARK(Deserialize_HostileNestedCounts)->Unit(benchmark::kMicrosecond);
