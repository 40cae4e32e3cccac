// Serializing and deserializing a block-shaped record of about 1 MB through CDataStream,
// against memcpy of the same number of bytes in the same run.
#include "serialize.h"
#include "uint256.h"
#include "version.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Five nested records give a block's shape, each listing its fields once in a SerializationOp that
// serves writing, reading and sizing alike. A single sample block, built on first use and shared
// read-only, feeds the benchmarks, and its serialized size sets both buffer capacities and the
// byte counts. Each benchmark reports bytes per second over that same size, so its rate can be set
// beside the plain memory copy's.
struct BenchOutPoint {
    uint256 hash;
    uint32_t n = 0;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(hash);
        READWRITE(n);
    }
};

struct BenchTxIn {
    BenchOutPoint prevout;
    std::vector<unsigned char> scriptSig;
    uint32_t nSequence = 0xFFFFFFFF;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        // Fields go out and come back in the order listed, so reordering these lines changes the
        // byte layout. A nested record runs its own SerializationOp here, and a vector puts its
        // element count before its contents.
        READWRITE(prevout);
        READWRITE(scriptSig);
        READWRITE(nSequence);
    }
};

struct BenchTxOut {
    int64_t nValue = -1;
    std::vector<unsigned char> scriptPubKey;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nValue);
        READWRITE(scriptPubKey);
    }
};

struct BenchTx {
    int nVersion = 1;
    std::vector<BenchTxIn> vin;
    std::vector<BenchTxOut> vout;
    uint32_t nLockTime = 0;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nVersion);
        READWRITE(vin);
        READWRITE(vout);
        READWRITE(nLockTime);
    }
};

struct BenchBlock {
    int nVersion = 1;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime = 0, nBits = 0, nNonce = 0;
    std::vector<BenchTx> vtx;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nVersion);
        READWRITE(hashPrevBlock);
        READWRITE(hashMerkleRoot);
        READWRITE(nTime);
        READWRITE(nBits);
        READWRITE(nNonce);
        READWRITE(vtx);
    }
};

// About 1 MB: transactions of two inputs with signature-sized scripts and two outputs with
// address-sized scripts.
const BenchBlock& SampleBlock()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Each benchmark calls this before its timing loop, keeping construction out of the
    // measurement.
    static const BenchBlock block = [] {
        BenchBlock b;
        b.hashPrevBlock = ~uint256(0) >> 20;
        // One transaction takes 374 bytes: 4 version, 1 input count, 2 x 148 inputs, 1 output
        // count, 2 x 34 outputs, 4 lock time. Times 2800, that is 1,047,200 bytes before the
        // block's own fields.
        b.vtx.resize(2800);
        uint64_t seed = 1;
        for (BenchTx& tx : b.vtx) {
            tx.vin.resize(2);
            for (BenchTxIn& in : tx.vin) {
                // The hash uses the seed before the increment, the next two lines the seed after
                // it. Starting from 1, the first input hashes 1, then gets n = 2 and script bytes
                // of 2; the second hashes 2, then gets n = 0 and bytes of 3.
                in.prevout.hash = uint256(seed++ * 0x9e3779b97f4a7c15ULL);
                in.prevout.n = (uint32_t)(seed % 3);
                in.scriptSig.assign(107, (unsigned char)seed);
            }
            tx.vout.resize(2);
            for (BenchTxOut& out : tx.vout) {
                // The seed doesn't advance here, so both outputs of a transaction are identical:
                // 3000 with zero script bytes in the first one.
                out.nValue = (int64_t)(seed * 1000);
                out.scriptPubKey.assign(25, (unsigned char)(seed >> 3));
            }
        }
        return b;
    }();
    return block;
}

size_t SampleSize()
{
    return GetSerializeSize(SampleBlock(), SERTYPE_NETWORK, PROTOCOL_VERSION);
}

void Serialize_Block(benchmark::State& state)
{
    const BenchBlock& block = SampleBlock();
    const size_t nSize = SampleSize();
    for (auto _ : state) {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        // Reserving the full size keeps regrowth copies out of the timing; the one allocation per
        // pass stays in.
        ss.reserve(nSize);
        ss << block;
        benchmark::DoNotOptimize(ss.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nSize);
}

void Deserialize_Block(benchmark::State& state)
{
    CDataStream ssBlock(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ssBlock << SampleBlock();
    const std::vector<char> bytes(ssBlock.begin(), ssBlock.end());
    for (auto _ : state) {
        // Reading consumes the stream, so each pass needs a fresh one. Setting it up, allocating
        // the block's vectors and freeing them all count in the time.
        CDataStream ss(bytes, SERTYPE_NETWORK, PROTOCOL_VERSION);
        BenchBlock block;
        ss >> block;
        benchmark::DoNotOptimize(block.vtx.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

// Sizing without building the bytes.
void GetSerializeSize_Block(benchmark::State& state)
{
    const BenchBlock& block = SampleBlock();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetSerializeSize(block, SERTYPE_NETWORK, PROTOCOL_VERSION));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)SampleSize());
}

// A stream that is cleared and reused: encoding alone, without allocating or wiping a buffer.
void Serialize_Block_ReusedStream(benchmark::State& state)
{
    const BenchBlock& block = SampleBlock();
    const size_t nSize = SampleSize();
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss.reserve(nSize);
    for (auto _ : state) {
        // Without this, each pass would append another block to the stream.
        ss.clear();
        ss << block;
        benchmark::DoNotOptimize(ss.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nSize);
}

// Baseline: memcpy of the same number of bytes between two buffers allocated up front.
void Memcpy_SameBytes(benchmark::State& state)
{
    const size_t nSize = SampleSize();
    const std::vector<char> src(nSize, 'x');
    std::vector<char> dst(nSize);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), nSize);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as observed, so it can't drop the repeated
        // copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nSize);
}

} // namespace

BENCHMARK(Memcpy_SameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Serialize_Block)->Unit(benchmark::kMicrosecond);
BENCHMARK(Serialize_Block_ReusedStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(Deserialize_Block)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetSerializeSize_Block)->Unit(benchmark::kMicrosecond);
