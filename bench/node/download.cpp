// Getting a chain into an empty node by the peer protocol against getting it from a block file,
// both with ostrine-testnode processes in the same run, on two chains of the test network:
//   fixture_chain  the committed linear fixture chain (60 blocks, 12 KB,
//                  src/test/data/chainlinear.txt), where only the fixed round trips count;
//   heavy_chain    160 blocks, from height 24 on each with about 300 pay-to-key-hash
//                  transactions and 450 signatures (some 12 MB), where transfer and checking
//                  dominate. It is built and mined (6 threads) the first time and kept as a
//                  block file in the build tree (bench-data/), which later runs read back.
// Download: a node that imported the chain listens on 127.0.0.1; each run starts an empty node
// with -connect to it. Import: each run starts an empty node with -loadblock of the same chain.
// Both nodes write their tip to a file on every change, which the bench polls every 100
// microseconds; times are taken from the first tip (the genesis block, written once the stores
// are open, just before the network or the import starts) to the last block. Each run pairs one
// import with one download. Reported, as medians over the runs with "_min"/"_max" for the
// spread: "blocks_per_s" and "MB_per_s" of the download, the same of the import, "ratio"
// (download time / import time of the run), "ratio_after_first" (the same from the first block
// received or imported to the last, which leaves out connecting, the handshake and the requests
// that precede the first block), "to_first_block_ms" (the time the download takes until its
// first block: connecting, the handshake and the round trips between the two message threads),
// the absolute times in milliseconds, and "stalls" (waits of more than 50 ms for the download's
// next block after the first). The message threads are woken by each complete message and by
// send room, and the socket threads read a peer until its socket is empty, so on the heavy chain
// the receiving node's checking bounds the download, as it bounds the import.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "heavychain.h"
#include "net/protocol.h"
#include "node/chainparams.h"
#include "node/validation.h"
#include "primitives/block.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "util/version.h"

namespace {

const int FIXTURE_CHAIN_BLOCKS = 60;

struct Timing {
    double dStart = 0;  // from the first tip to the last block
    double dAfterFirst = 0; // from the first block to the last
    // Waits of more than 50 ms between a block and the next after the first: on a download,
    // message-thread passes that found no new block to work on.
    int nStalls = 0;
    bool fOk = false;
};

// Polls the tip file of a started node until it shows block nBlocks (at most nSeconds).
Timing WaitForChain(PeerNode& node, int nBlocks, int nSeconds)
{
    Timing t;
    BenchClock::time_point tFirstTip, tFirstBlock, tLastChange;
    bool fTip = false, fBlock = false;
    int nLastHeight = -1;
    const BenchClock::time_point deadline = BenchClock::now() + std::chrono::seconds(nSeconds);
    while (BenchClock::now() < deadline) {
        const int nHeight = node.TipHeight();
        const BenchClock::time_point now = BenchClock::now();
        if (nHeight >= 0 && !fTip) {
            tFirstTip = now;
            fTip = true;
        }
        if (nHeight >= 1 && !fBlock) {
            tFirstBlock = now;
            fBlock = true;
        } else if (fBlock && nHeight != nLastHeight && now - tLastChange > std::chrono::milliseconds(50)) {
            t.nStalls++;
        }
        if (nHeight != nLastHeight) {
            nLastHeight = nHeight;
            tLastChange = now;
        }
        if (nHeight >= nBlocks) {
            t.dStart = std::chrono::duration<double>(now - tFirstTip).count();
            t.dAfterFirst = std::chrono::duration<double>(now - tFirstBlock).count();
            t.fOk = true;
            return t;
        }
        if (!node.Running())
            return t;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return t;
}

ChainFile FixtureChain(std::string& strError)
{
    ChainFile chain;
    const std::vector<CBlock>& blocks = LinearChain();
    if ((int)blocks.size() != FIXTURE_CHAIN_BLOCKS)
        strError = "unexpected fixture chain";
    else if (!WriteBlockFile(BenchDataDir() / "linear.dat", blocks, chain))
        strError = "cannot write the fixture chain's block file";
    return chain;
}


// Median and spread of the runs' samples.
struct Spread {
    double dMedian = 0, dMin = 0, dMax = 0;
    explicit Spread(std::vector<double> v)
    {
        if (v.empty())
            return;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        dMedian = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        dMin = v.front();
        dMax = v.back();
    }
};

void DownloadAgainstImport(benchmark::State& state, ChainFile (*getChain)(std::string&), int nSeconds)
{
    SelectMessageStart(true); // the block file's records carry the test network's message start
    fTestNet = true;
    SelectChainParams(true);
    const boost::filesystem::path dir = BenchDataDir();
    std::string strError;
    const ChainFile chain = getChain(strError);
    if (!strError.empty()) {
        state.SkipWithError(strError.c_str());
        return;
    }

    // The serving node: imports the chain and listens.
    const std::string strName = chain.path.stem().string();
    PeerNode server(dir, strName + "-server");
    if (!server.Start({"-loadblock=" + chain.path.string()}, {"127.0.0.1"}) ||
        !WaitForChain(server, chain.nBlocks, nSeconds).fOk || !server.Running()) {
        state.SkipWithError(("the serving node did not come up: " + server.strError).c_str());
        return;
    }

    int nRun = 0;
    std::vector<double> vDownload, vImport, vDownloadAfterFirst, vImportAfterFirst, vRatio, vRatioAfterFirst, vToFirst,
        vStalls;
    for (auto _ : state) {
        const boost::filesystem::path dirRun = dir / (strName + "-run" + std::to_string(nRun++));
        Timing import, download;
        {
            PeerNode node(dirRun, "import");
            node.Launch({"-loadblock=" + chain.path.string(), "-exitafterimport"});
            import = WaitForChain(node, chain.nBlocks, nSeconds);
        }
        {
            PeerNode node(dirRun, "download");
            node.Launch({"-connect=127.0.0.1:" + std::to_string(server.nPort), "-listen=0"});
            download = WaitForChain(node, chain.nBlocks, nSeconds);
        }
        if (!import.fOk || !download.fOk) {
            state.SkipWithError(import.fOk ? "the download did not reach the tip" : "the import did not reach the tip");
            return;
        }
        state.SetIterationTime(download.dStart);
        vDownload.push_back(download.dStart);
        vImport.push_back(import.dStart);
        vDownloadAfterFirst.push_back(download.dAfterFirst);
        vImportAfterFirst.push_back(import.dAfterFirst);
        vRatio.push_back(download.dStart / import.dStart);
        vRatioAfterFirst.push_back(download.dAfterFirst / import.dAfterFirst);
        vToFirst.push_back(download.dStart - download.dAfterFirst);
        vStalls.push_back(download.nStalls);
        boost::system::error_code ec;
        boost::filesystem::remove_all(dirRun, ec);
    }
    const Spread download(vDownload), import(vImport), downloadAfterFirst(vDownloadAfterFirst),
        importAfterFirst(vImportAfterFirst), ratio(vRatio), ratioAfterFirst(vRatioAfterFirst), toFirst(vToFirst),
        stalls(vStalls);
    auto put = [&](const std::string& strKey, const Spread& spread, double dScale) {
        state.counters[strKey] = benchmark::Counter(spread.dMedian * dScale);
        state.counters[strKey + "_min"] = benchmark::Counter(spread.dMin * dScale);
        state.counters[strKey + "_max"] = benchmark::Counter(spread.dMax * dScale);
    };
    // Rates from the median times; the spread of the times gives theirs.
    state.counters["blocks"] = benchmark::Counter(chain.nBlocks);
    state.counters["MB"] = benchmark::Counter(chain.dBytes / 1e6);
    state.counters["blocks_per_s"] = benchmark::Counter(chain.nBlocks / download.dMedian);
    state.counters["MB_per_s"] = benchmark::Counter(chain.dBytes / 1e6 / download.dMedian);
    state.counters["import_blocks_per_s"] = benchmark::Counter(chain.nBlocks / import.dMedian);
    state.counters["import_MB_per_s"] = benchmark::Counter(chain.dBytes / 1e6 / import.dMedian);
    put("ratio", ratio, 1);
    put("ratio_after_first", ratioAfterFirst, 1);
    put("to_first_block_ms", toFirst, 1e3);
    put("ms", download, 1e3);
    put("import_ms", import, 1e3);
    put("after_first_ms", downloadAfterFirst, 1e3);
    put("import_after_first_ms", importAfterFirst, 1e3);
    put("stalls", stalls, 1);
}
BENCHMARK_CAPTURE(DownloadAgainstImport, fixture_chain, &FixtureChain, 120)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DownloadAgainstImport, heavy_chain, &HeavyChain, 300)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

} // namespace
