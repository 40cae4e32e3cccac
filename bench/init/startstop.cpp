// The node's start-up and shutdown as ostrine-testnode processes, against importing the same
// chain alone in the same run, on two chains of the test network:
//   fixture_chain  the committed linear fixture chain (60 blocks, src/test/data/chainlinear.txt);
//   heavy_chain    160 blocks with some 45,000 pay-to-key-hash transactions (bench/node/
//                  heavychain.h, built and mined once into the build tree's bench-data/).
// Baseline, every run: an empty data directory imports the chain with -loadblock and stops by
// itself (-exitafterimport); its time is from the launch to the exit. The data directory that the
// other figures start from is made once: the import, the fixture keys 0 to 7 (the keys the
// chains' outputs pay) added to its wallet, and a -rescan run, so the wallet holds the chain's
// transactions and its locator is at the tip. Each run copies it (outside the times) and starts
// -server on the copy:
//   start_*           from the launch to the first JSON-RPC answer (getblockcount, polled);
//   rescan_start_*    the same with -rescan (every block scanned again for the wallet);
//   stop_*            from sending "stop" to the exit, on a start without -rescan;
//   sigterm_*         from SIGTERM to the exit, on another start without -rescan;
//   block_index_*, wallet_*, addresses_*, rescan_*  the start-up's own timing lines in the log
//                     (" block index", " wallet", "Loaded ... from peers.dat", " rescan").
// Each figure is a median over the runs in milliseconds ("_ms") and as a ratio to the median
// import time of the same run ("_ratio").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "../node/heavychain.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"

namespace {

const char* const RPC_USER = "bench";
const char* const RPC_PASSWORD = "bench-start-stop";
const int WALLET_KEYS = 8;

ChainFile LinearChainFile(std::string& strError)
{
    ChainFile chain;
    if (!WriteBlockFile(BenchDataDir() / "linear.dat", LinearChain(), chain))
        strError = "cannot write the fixture chain's block file";
    return chain;
}

std::vector<std::string> NodeArgs(const boost::filesystem::path& datadir, const std::vector<std::string>& vMore)
{
    std::vector<std::string> v = {"-testnet", "-datadir=" + datadir.string()};
    v.insert(v.end(), vMore.begin(), vMore.end());
    return v;
}

// Runs a node to its end; false unless it exited 0 within nSeconds.
bool RunToEnd(const std::vector<std::string>& vArgs, int nSeconds, double* pdSeconds = nullptr)
{
    const BenchClock::time_point start = BenchClock::now();
    Child child(vArgs);
    if (!child.Wait(nSeconds * 1000))
        return false;
    if (pdSeconds)
        *pdSeconds = SecondsSince(start);
    return child.result.nStatus == 0;
}

// A data directory with the chain imported, the fixture keys in its wallet and the chain's
// transactions found by a rescan, the wallet's locator at the tip.
bool PrepareWalletDir(const boost::filesystem::path& datadir, const ChainFile& chain, int nSeconds, std::string& strError)
{
    boost::filesystem::create_directories(datadir / "testnet");
    std::ofstream((datadir / "dazuzedezuv.conf").string()) << "rpcuser=" << RPC_USER << "\nrpcpassword=" << RPC_PASSWORD << "\n";
    if (!RunToEnd(NodeArgs(datadir, {"-loadblock=" + chain.path.string(), "-exitafterimport"}), nSeconds)) {
        strError = "the preparing import failed";
        return false;
    }
    {
        InProcessWallet env(datadir / "testnet");
        CWallet& wallet = env.Load();
        for (int n = 0; n < WALLET_KEYS; n++)
            if (!wallet.AddKey(FixtureKey(n))) {
                strError = "cannot add a fixture key";
                return false;
            }
    }
    // The rescan finds the chain's transactions; the run after it prints the balance they give.
    Child child(NodeArgs(datadir, {"-rescan", "-exitafterimport", "-printwallet"}));
    if (!child.Wait(nSeconds * 1000))
        child.Signal(SIGKILL);
    if (!child.Wait(nSeconds * 1000) || child.result.nStatus != 0 ||
        PrintedAfter(child.result.strOut, "balance ").compare(0, 2, "0 ") == 0) {
        strError = "the preparing rescan failed or found no coins: " + std::to_string(child.result.nStatus) + " " +
                   PrintedAfter(child.result.strOut, "balance ") + " " + child.result.strErr;
        return false;
    }
    return true;
}

// The number after strPrefix in the last line of strLog that starts with it (after blanks), -1
// when there is none.
double LoggedMillis(const std::string& strLog, const std::string& strPrefix)
{
    const size_t pos = strLog.rfind("\n" + strPrefix);
    if (pos == std::string::npos)
        return -1;
    const char* p = strLog.c_str() + pos + 1 + strPrefix.size();
    while (*p == ' ')
        p++;
    return atof(p);
}

// The time of "Loaded %i addresses from peers.dat  %lldms", -1 when the line is missing.
double AddressFileMillis(const std::string& strLog)
{
    const size_t pos = strLog.rfind("\nLoaded ");
    const size_t posFile = pos == std::string::npos ? pos : strLog.find(" addresses from peers.dat", pos);
    if (posFile == std::string::npos)
        return -1;
    return atof(strLog.c_str() + posFile + strlen(" addresses from peers.dat"));
}

// One node on a copy of the prepared directory with -server: started, answered, ended.
struct ServedRun {
    double dToAnswer = 0; // seconds from the launch to the first answer
    double dToExit = 0;   // seconds from the stop request to the exit
    std::string strLog;   // what this run added to the debug log
    bool fOk = false;
    std::string strError;
};

// Polls getblockcount until the node answers with nHeight; false when it ends or nSeconds pass.
bool WaitForAnswer(Child& child, int nPort, int nHeight, int nSeconds)
{
    const BenchClock::time_point deadline = BenchClock::now() + std::chrono::seconds(nSeconds);
    while (BenchClock::now() < deadline) {
        const json::Value reply = CallOverHTTP(nPort, RPC_USER, RPC_PASSWORD, "getblockcount", json::Array(), 10000);
        if (reply.type() == json::obj_type) {
            const json::Value& result = json::find_value(reply.get_obj(), "result");
            return result.type() == json::int_type && result.get_int() == nHeight;
        }
        if (child.Wait(0))
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

ServedRun Serve(const boost::filesystem::path& prepared, const boost::filesystem::path& datadir, int nHeight, bool fRescan,
                bool fStopByRPC, int nSeconds)
{
    ServedRun run;
    CopyDir(prepared, datadir);
    const size_t nLogBefore = ReadTextFile(datadir / "testnet" / "debug.log").size();
    const int nPort = NextRPCTestPort();
    std::vector<std::string> vMore = {"-server", "-rpcport=" + std::to_string(nPort)};
    if (fRescan)
        vMore.push_back("-rescan");
    const BenchClock::time_point start = BenchClock::now();
    Child child(NodeArgs(datadir, vMore));
    if (!WaitForAnswer(child, nPort, nHeight, nSeconds)) {
        child.Signal(SIGTERM);
        child.Wait(nSeconds * 1000);
        run.strError = "the node did not answer: " + child.result.strErr;
        return run;
    }
    run.dToAnswer = SecondsSince(start);
    const BenchClock::time_point stop = BenchClock::now();
    if (fStopByRPC)
        CallOverHTTP(nPort, RPC_USER, RPC_PASSWORD, "stop", json::Array(), 10000);
    else
        child.Signal(SIGTERM);
    if (!child.Wait(nSeconds * 1000) || child.result.nStatus != 0) {
        run.strError = "the node did not stop in order";
        return run;
    }
    run.dToExit = SecondsSince(stop);
    run.strLog = ReadTextFile(datadir / "testnet" / "debug.log").substr(nLogBefore);
    run.fOk = true;
    std::error_code ec;
    std::filesystem::remove_all(datadir.string(), ec);
    return run;
}

void StartAndStop(benchmark::State& state, ChainFile (*getChain)(std::string&), int nSeconds)
{
    SelectMessageStart(true); // the block files' records carry the test network's message start
    SetArg("-testnet", "1");  // this process opens the prepared wallet in the network's directory
    fTestNet = true;
    SelectChainParams(true);
    const boost::filesystem::path dir = BenchDataDir();
    OutputDebugStringF("bench_startstop\n"); // this process's own log opens in its own directory
    std::string strError;
    const ChainFile chain = getChain(strError);
    const std::string strName = chain.path.stem().string();
    const boost::filesystem::path prepared = dir / (strName + "-prepared");
    if (strError.empty())
        PrepareWalletDir(prepared, chain, nSeconds, strError);
    if (!strError.empty()) {
        state.SkipWithError(strError.c_str());
        return;
    }

    std::vector<double> vImport, vStart, vRescanStart, vStop, vSigterm, vBlockIndex, vWallet, vAddresses, vRescan;
    int nRun = 0;
    for (auto _ : state) {
        const std::string strRun = strName + "-run" + std::to_string(nRun++);
        double dImport = 0;
        const boost::filesystem::path dirImport = dir / (strRun + "-import");
        boost::filesystem::create_directories(dirImport / "testnet");
        const bool fImported =
            RunToEnd(NodeArgs(dirImport, {"-loadblock=" + chain.path.string(), "-exitafterimport"}), nSeconds, &dImport);
        std::error_code ec;
        std::filesystem::remove_all(dirImport.string(), ec);
        const ServedRun plain = Serve(prepared, dir / (strRun + "-stop"), chain.nBlocks, false, true, nSeconds);
        const ServedRun term = Serve(prepared, dir / (strRun + "-sigterm"), chain.nBlocks, false, false, nSeconds);
        const ServedRun rescan = Serve(prepared, dir / (strRun + "-rescan"), chain.nBlocks, true, true, nSeconds);
        if (!fImported || !plain.fOk || !term.fOk || !rescan.fOk) {
            const std::string strWhy = !fImported ? "the import failed"
                                       : !plain.fOk ? plain.strError
                                       : !term.fOk  ? term.strError
                                                    : rescan.strError;
            state.SkipWithError(strWhy.c_str());
            return;
        }
        state.SetIterationTime(plain.dToAnswer);
        vImport.push_back(dImport);
        vStart.push_back(plain.dToAnswer);
        vStart.push_back(term.dToAnswer);
        vRescanStart.push_back(rescan.dToAnswer);
        vStop.push_back(plain.dToExit);
        vSigterm.push_back(term.dToExit);
        for (const ServedRun* prun : {&plain, &term}) {
            vBlockIndex.push_back(LoggedMillis(prun->strLog, " block index") / 1e3);
            vWallet.push_back(LoggedMillis(prun->strLog, " wallet") / 1e3);
            vAddresses.push_back(AddressFileMillis(prun->strLog) / 1e3);
        }
        vRescan.push_back(LoggedMillis(rescan.strLog, " rescan") / 1e3);
    }
    const double dImport = Median(vImport);
    auto put = [&](const std::string& strKey, const std::vector<double>& v) {
        const double d = Median(v);
        state.counters[strKey + "_ms"] = benchmark::Counter(d * 1e3);
        state.counters[strKey + "_ratio"] = benchmark::Counter(d / dImport);
    };
    state.counters["blocks"] = benchmark::Counter(chain.nBlocks);
    state.counters["import_ms"] = benchmark::Counter(dImport * 1e3);
    put("start", vStart);
    put("rescan_start", vRescanStart);
    put("stop", vStop);
    put("sigterm", vSigterm);
    put("block_index", vBlockIndex);
    put("wallet", vWallet);
    put("addresses", vAddresses);
    put("rescan", vRescan);
}
BENCHMARK_CAPTURE(StartAndStop, fixture_chain, &LinearChainFile, 120)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartAndStop, heavy_chain, &HeavyChain, 1200)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
