// Writing a block of about 1 MB to the block files and reading it back (FindBlockPos,
// CBlock::WriteToDisk, CBlock::ReadFromDisk with its record checks, deserialization and
// proof-of-work test), against fwrite and fread of the same record bytes through a file opened
// per operation, timed in the same run; the round trip and each half. "x_fwrite_fread" is the
// ratio to the raw I/O, "x_io_and_serialize" to the raw I/O plus (de)serializing in memory.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../benchutil.h"
#include "crypto/bignum.h"
#include "primitives/block.h"
#include "../sampleblock.h"
#include "node/blockstore.h"
#include "node/chainparams.h"
#include "node/txdb.h"
#include "node/validationstate.h"
#include "util/streams.h"
#include "util/version.h"

namespace {

// The shared 1 MB block, solved for a target that nearly any hash meets once the limit is raised.
CBlock SampleBlock()
{
    CBlock b = MakeSampleBlock(1445634720);
    b.nBits = 0x2100ffff;
    const uint256 target = CBigNum().SetCompact(b.nBits).getuint256();
    while (b.GetHash() > target) // one header in 65,536 misses even this target
        b.nNonce++;
    return b;
}

// Which part of the round trip is measured.
enum Part { WRITE = 1, READ = 2, BOTH = 3 };

void RunBlockFile(benchmark::State& state, Part part)
{
    BenchDataDir();
    bnProofOfWorkLimit = CBigNum(~uint256(0));
    CBlock block = SampleBlock();
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    const std::string record = std::string("\xef\xa4\x05\xdd", 4) + std::string(4, '\0') + ss.str();
    const std::string path = (BenchDataDir() / "raw.dat").string();
    std::vector<char> buf(record.size());
    fclose(fopen(path.c_str(), "wb"));
    auto rawWrite = [&] {
        FILE* f = fopen(path.c_str(), "rb+");
        fwrite(record.data(), 1, record.size(), f);
        fflush(f);
        fclose(f);
    };
    auto rawRead = [&] {
        FILE* f = fopen(path.c_str(), "rb");
        if (fread(buf.data(), 1, buf.size(), f) != buf.size())
            abort();
        fclose(f);
        benchmark::DoNotOptimize(buf.data());
    };
    rawWrite();
    const double dRaw = MedianSeconds(31, [&] {
        if (part & WRITE)
            rawWrite();
        if (part & READ)
            rawRead();
    });

    // A second baseline: the same raw I/O plus (de)serializing the block in memory, the work any
    // reader or writer of the block must do.
    const double dRawSer = MedianSeconds(11, [&] {
        if (part & WRITE) {
            CDataStream ssOut(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ssOut << block;
            benchmark::DoNotOptimize(ssOut.data());
            rawWrite();
        }
        if (part & READ) {
            rawRead();
            CDataStream ssIn(buf.data() + 8, buf.data() + buf.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CBlock back;
            ssIn >> back;
            benchmark::DoNotOptimize(back.vtx.data());
        }
    });

    pblocktree = new CBlockTreeDB(1 << 20, true);
    const unsigned int nSize = (unsigned int)ss.size();
    CDiskBlockPos posStored;
    {
        CValidationState vstate;
        if (!FindBlockPos(vstate, posStored, nSize + 8, 1, block.nTime) || !block.WriteToDisk(posStored))
            state.SkipWithError("block file write failed");
    }
    double dBlock = 0;
    int n = 0;
    for (auto _ : state) {
        if (n++ % 64 == 0) { // reuse the first file rather than filling the disk
            nLastBlockFile = 0;
            infoLastBlockFile.SetNull();
        }
        const BenchClock::time_point start = BenchClock::now();
        CValidationState vstate;
        CDiskBlockPos pos = posStored;
        if (part & WRITE) {
            if (!FindBlockPos(vstate, pos, nSize + 8, 1, block.nTime) || !block.WriteToDisk(pos))
                state.SkipWithError("block file write failed");
        }
        if (part & READ) {
            CBlock back;
            if (!back.ReadFromDisk(pos))
                state.SkipWithError("block file read failed");
            benchmark::DoNotOptimize(back.vtx.data());
        }
        dBlock += SecondsSince(start);
    }
    delete pblocktree;
    pblocktree = nullptr;
    state.counters["x_fwrite_fread"] = dBlock / (double)state.iterations() / dRaw;
    state.counters["fwrite_fread_ms"] = dRaw * 1000;
    state.counters["x_io_and_serialize"] = dBlock / (double)state.iterations() / dRawSer;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nSize * (part == BOTH ? 2 : 1));
}

void BlockFile_WriteRead_1MB(benchmark::State& state) { RunBlockFile(state, BOTH); }
void BlockFile_Write_1MB(benchmark::State& state) { RunBlockFile(state, WRITE); }
void BlockFile_Read_1MB(benchmark::State& state) { RunBlockFile(state, READ); }
BENCHMARK(BlockFile_WriteRead_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockFile_Write_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockFile_Read_1MB)->Unit(benchmark::kMillisecond);

} // namespace
