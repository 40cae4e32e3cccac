// Writing and reading the peer address file of a full table, against writing and reading the
// same number of bytes as a plain file with the same flush (the baseline).
#include "netsetup.h"
#include "net/addrman.h"
#include "net/peeraddrfile.h"
#include "crypto/hash.h"
#include "test/support/core/tempdir_fixture.h"
#include "util/util.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A temporary directory for the files, removed at exit.
boost::filesystem::path Dir()
{
    // Being static, the directory is shared by all the benchmarks here and lasts until the process
    // exits.
    static const TempDir dir(boost::filesystem::path(), "ostrine-bench");
    return dir.path();
}

// Filled on the first call, which each benchmark makes before its timed loop, so the filling is
// not measured.
CAddrMan& Full()
{
    static CAddrMan* pam = nullptr;
    if (!pam) {
        pam = new CAddrMan();
        for (uint32_t i = 0; i < 40000; i++) {
            struct in_addr a;
            // Spreads the addresses over 2000 sources, each in its own /16 and offering 20 of
            // them: i = 300 comes from 81.44.0.0.
            a.s_addr = htonl(0x50000000u + ((i % 2000) << 16));
            pam->Add(Addr(i), CNetAddr(a));
        }
        // Marks the even-numbered half as good; i * 2 stays below 40000, so each was offered
        // above.
        for (uint32_t i = 0; i < 20000; i++)
            pam->Good(Addr(i * 2));
    }
    return *pam;
}

void BM_PeersWrite(benchmark::State& state)
{
    CAddrMan& am = Full();
    CAddrDB db(Dir() / "peers.dat");
    for (auto _ : state)
        benchmark::DoNotOptimize(db.Write(am));
    state.counters["entries"] = am.size();
    state.counters["bytes"] = boost::filesystem::file_size(Dir() / "peers.dat");
}

void BM_PeersRead(benchmark::State& state)
{
    CAddrMan& am = Full();
    CAddrDB db(Dir() / "peers.dat");
    // Each benchmark can be selected alone, so the file is written here and not left to
    // BM_PeersWrite.
    db.Write(am);
    for (auto _ : state) {
        // Every read fills an empty manager, whose construction and destruction are therefore part
        // of the measured time.
        CAddrMan back;
        benchmark::DoNotOptimize(db.Read(back));
    }
}

void BM_RawWrite(benchmark::State& state)
{
    CAddrMan& am = Full();
    CAddrDB(Dir() / "peers.dat").Write(am);
    // Only the size is taken from the real file. The plain bytes go to a path of their own,
    // leaving peers.dat intact.
    std::vector<char> bytes(boost::filesystem::file_size(Dir() / "peers.dat"), 'x');
    std::string path = (Dir() / "raw.dat").string();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        // The flush needs the stream still open, so it comes before fclose.
        FileCommit(f);
        fclose(f);
    }
}

void BM_RawReadAndHash(benchmark::State& state)
{
    CAddrMan& am = Full();
    CAddrDB(Dir() / "peers.dat").Write(am);
    std::string path = (Dir() / "peers.dat").string();
    std::vector<char> bytes(boost::filesystem::file_size(Dir() / "peers.dat"));
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        size_t n = fread(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // Hashes just the bytes that fread returned, from a buffer allocated before the timing.
        uint256 h = Hash2(bytes.begin(), bytes.begin() + n);
        benchmark::DoNotOptimize(h);
    }
}

} // namespace

BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeersWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAndHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeersRead)->Unit(benchmark::kMillisecond);
