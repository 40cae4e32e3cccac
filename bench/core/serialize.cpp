// Serializing and deserializing a block of about 1 MB through CDataStream, against memcpy of the
// same number of bytes in the same run. Besides MB/s, each benchmark reports "x_memcpy": its time
// per iteration divided by the time of one memcpy of the block's bytes, measured just before it.
#include "primitives/block.h"
#include "../sampleblock.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/uint256.h"
#include "util/version.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// 2,800 transactions of two inputs with signature-sized scripts (107 bytes) and two outputs with
// address-sized scripts (25 bytes): about 1 MB on the wire.
const CBlock& SampleBlock()
{
    static const CBlock block = MakeSampleBlock(1400000000);
    return block;
}

size_t SampleSize()
{
    static const size_t nSize = GetSerializeSize(SampleBlock(), SERTYPE_NETWORK, PROTOCOL_VERSION);
    return nSize;
}

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Median time of one memcpy of nSize bytes between two buffers allocated up front.
double MemcpySeconds(size_t nSize)
{
    const std::vector<char> src(nSize, 'x');
    std::vector<char> dst(nSize);
    std::vector<double> samples;
    for (int i = 0; i < 201; i++) {
        const Clock::time_point start = Clock::now();
        memcpy(dst.data(), src.data(), nSize);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        samples.push_back(Seconds(start));
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// Runs body once per iteration and sets the byte rate and the ratio to memcpy.
template <typename F>
void RunAgainstMemcpy(benchmark::State& state, size_t nSize, F body)
{
    const double dMemcpy = MemcpySeconds(nSize);
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        body();
    const double dEach = Seconds(start) / (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nSize);
    state.counters["x_memcpy"] = dEach / dMemcpy;
}

// A fresh stream per block, as a relayed message gets: includes allocating and wiping the buffer.
void Serialize_Block(benchmark::State& state)
{
    const CBlock& block = SampleBlock();
    const size_t nSize = SampleSize();
    RunAgainstMemcpy(state, nSize, [&] {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss.reserve(nSize);
        ss << block;
        benchmark::DoNotOptimize(ss.data());
    });
}

// A stream that is cleared and reused: encoding alone, without allocating or wiping a buffer.
void Serialize_Block_ReusedStream(benchmark::State& state)
{
    const CBlock& block = SampleBlock();
    const size_t nSize = SampleSize();
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss.reserve(nSize);
    RunAgainstMemcpy(state, nSize, [&] {
        ss.clear();
        ss << block;
        benchmark::DoNotOptimize(ss.data());
    });
}

// Into a new block each time, as from a peer: includes building and freeing every vector.
void Deserialize_Block(benchmark::State& state)
{
    CDataStream ssBlock(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ssBlock << SampleBlock();
    const std::vector<char> bytes(ssBlock.begin(), ssBlock.end());
    RunAgainstMemcpy(state, bytes.size(), [&] {
        CDataStream ss(bytes, SERTYPE_NETWORK, PROTOCOL_VERSION);
        CBlock block;
        ss >> block;
        benchmark::DoNotOptimize(block.vtx.data());
    });
}

// The bytes written into a reused stream, then read: no stream allocation or wipe per block.
void Deserialize_Block_ReusedStream(benchmark::State& state)
{
    CDataStream ssBlock(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ssBlock << SampleBlock();
    const std::vector<char> bytes(ssBlock.begin(), ssBlock.end());
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss.reserve(bytes.size());
    RunAgainstMemcpy(state, bytes.size(), [&] {
        ss.write(bytes.data(), (int)bytes.size());
        CBlock block;
        ss >> block;
        benchmark::DoNotOptimize(block.vtx.data());
    });
}

// Sizing without building the bytes.
void GetSerializeSize_Block(benchmark::State& state)
{
    const CBlock& block = SampleBlock();
    RunAgainstMemcpy(state, SampleSize(), [&] {
        benchmark::DoNotOptimize(GetSerializeSize(block, SERTYPE_NETWORK, PROTOCOL_VERSION));
    });
}

// Baseline: memcpy of the same number of bytes between two buffers allocated up front.
void Memcpy_SameBytes(benchmark::State& state)
{
    const size_t nSize = SampleSize();
    const std::vector<char> src(nSize, 'x');
    std::vector<char> dst(nSize);
    RunAgainstMemcpy(state, nSize, [&] {
        memcpy(dst.data(), src.data(), nSize);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    });
}

} // namespace

BENCHMARK(Memcpy_SameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Serialize_Block)->Unit(benchmark::kMicrosecond);
BENCHMARK(Serialize_Block_ReusedStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(Deserialize_Block)->Unit(benchmark::kMicrosecond);
BENCHMARK(Deserialize_Block_ReusedStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetSerializeSize_Block)->Unit(benchmark::kMicrosecond);
