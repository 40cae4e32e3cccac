// Getting the committed linear fixture chain (60 blocks, src/test/data/chain_linear.txt) into an
// empty node by the peer protocol against getting it from a block file, both with
// ostrine-testnode processes in the same run. Download: a node that imported the chain listens on
// 127.0.0.1; each run starts an empty node with -connect to it. Import: each run starts an empty
// node with -loadblock of the same chain. Both nodes write their tip to a file on every change,
// which the bench polls every 100 microseconds; times are taken from the first tip (the genesis
// block, written once the stores are open, just before the network or the import starts) to the
// 60th block. Reported: "blocks_per_s" and "MB_per_s" of the download, the same of the import,
// "ratio" (download time / import time), and "ratio_after_first" (the same from the first block
// received or imported to the last, which leaves out connecting, the handshake and the requests
// that precede the first block), "to_first_block_ms" (the time the download takes until its first
// block: the round trips between the two message threads, each of which pauses 100 ms per pass),
// and the absolute times in milliseconds.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "bench_util.h"
#include "block.h"
#include "net/protocol.h"
#include "test/support/block_file_fixture.h"
#include "version.h"

extern char** environ;

namespace {

const int CHAIN_BLOCKS = 60;

// One ostrine-testnode process, its output discarded; stopped in order when it goes.
class TestNode
{
public:
    explicit TestNode(const std::vector<std::string>& vArgs)
    {
        std::vector<std::string> vAll = {OSTRINE_TESTNODE_PATH};
        vAll.insert(vAll.end(), vArgs.begin(), vArgs.end());
        std::vector<char*> argv;
        for (std::string& s : vAll)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TestNode()
    {
        if (pid <= 0 || fEnded)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 3000 && Running(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    bool Running()
    {
        if (pid <= 0 || fEnded)
            return false;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            fEnded = true;
        return !fEnded;
    }

private:
    pid_t pid = -1;
    bool fEnded = false;
};

// The height in a tip file, -1 while there is none.
int TipHeight(const boost::filesystem::path& path)
{
    std::ifstream in(path.string());
    int nHeight = -1;
    if (!(in >> nHeight))
        return -1;
    return nHeight;
}

struct Timing {
    double dStart = 0;  // from the first tip to the last block
    double dAfterFirst = 0; // from the first block to the last
    bool fOk = false;
};

// Polls the tip file of a started node until it shows the last block (at most 120 seconds).
Timing WaitForChain(TestNode& node, const boost::filesystem::path& pathTip)
{
    Timing t;
    BenchClock::time_point tFirstTip, tFirstBlock;
    bool fTip = false, fBlock = false;
    const BenchClock::time_point deadline = BenchClock::now() + std::chrono::seconds(120);
    while (BenchClock::now() < deadline) {
        const int nHeight = TipHeight(pathTip);
        const BenchClock::time_point now = BenchClock::now();
        if (nHeight >= 0 && !fTip) {
            tFirstTip = now;
            fTip = true;
        }
        if (nHeight >= 1 && !fBlock) {
            tFirstBlock = now;
            fBlock = true;
        }
        if (nHeight >= CHAIN_BLOCKS) {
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

std::vector<std::string> BaseArgs(const boost::filesystem::path& dir, const boost::filesystem::path& pathTip)
{
    boost::filesystem::create_directories(dir);
    return {"-testnet", "-datadir=" + dir.string(), "-tipfile=" + pathTip.string(), "-dnsseed=0", "-upnp=0", "-discover=0"};
}

// A loopback port free at the moment of asking.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int nPort = 0;
    if (bind(fd, (struct sockaddr*)&addr, sizeof(addr)) == 0 && getsockname(fd, (struct sockaddr*)&addr, &len) == 0)
        nPort = ntohs(addr.sin_port);
    close(fd);
    return nPort;
}

void DownloadAgainstImport(benchmark::State& state)
{
    SelectMessageStart(true); // the block file's records carry the test network's message start
    const boost::filesystem::path dir = BenchDataDir();
    const std::vector<CBlock> blocks = ReadBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/chain_linear.txt");
    if ((int)blocks.size() != CHAIN_BLOCKS) {
        state.SkipWithError("unexpected fixture chain");
        return;
    }
    double dBytes = 0;
    const boost::filesystem::path pathChain = dir / "linear.dat";
    {
        FILE* file = fopen(pathChain.string().c_str(), "wb");
        for (const CBlock& block : blocks) {
            CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ss << block;
            const uint32_t nSize = (uint32_t)ss.size();
            fwrite(pchMessageStart, 1, 4, file);
            fwrite(&nSize, 1, 4, file); // little-endian host
            fwrite(ss.data(), 1, ss.size(), file);
            dBytes += ss.size();
        }
        fclose(file);
    }

    // The serving node: imports the chain and listens.
    std::unique_ptr<TestNode> server;
    int nPort = 0;
    for (int nTry = 0; nTry < 10 && !server; nTry++) {
        nPort = FreePort();
        const boost::filesystem::path dirServer = dir / ("server" + std::to_string(nTry));
        std::vector<std::string> vArgs = BaseArgs(dirServer, dirServer / "tip.txt");
        vArgs.push_back("-loadblock=" + pathChain.string());
        vArgs.push_back("-listen");
        vArgs.push_back("-bind=127.0.0.1");
        vArgs.push_back("-port=" + std::to_string(nPort));
        std::unique_ptr<TestNode> node(new TestNode(vArgs));
        if (WaitForChain(*node, dirServer / "tip.txt").fOk && node->Running())
            server = std::move(node);
    }
    if (!server) {
        state.SkipWithError("the serving node did not come up");
        return;
    }

    int nRun = 0;
    double dDownload = 0, dImport = 0, dDownloadAfterFirst = 0, dImportAfterFirst = 0;
    for (auto _ : state) {
        const boost::filesystem::path dirRun = dir / ("run" + std::to_string(nRun++));
        Timing import, download;
        {
            std::vector<std::string> vArgs = BaseArgs(dirRun / "import", dirRun / "import_tip.txt");
            vArgs.push_back("-loadblock=" + pathChain.string());
            vArgs.push_back("-exitafterimport");
            TestNode node(vArgs);
            import = WaitForChain(node, dirRun / "import_tip.txt");
        }
        {
            std::vector<std::string> vArgs = BaseArgs(dirRun / "download", dirRun / "download_tip.txt");
            vArgs.push_back("-connect=127.0.0.1:" + std::to_string(nPort));
            vArgs.push_back("-listen=0");
            TestNode node(vArgs);
            download = WaitForChain(node, dirRun / "download_tip.txt");
        }
        if (!import.fOk || !download.fOk) {
            state.SkipWithError(import.fOk ? "the download did not reach the tip" : "the import did not reach the tip");
            return;
        }
        state.SetIterationTime(download.dStart);
        dDownload += download.dStart;
        dImport += import.dStart;
        dDownloadAfterFirst += download.dAfterFirst;
        dImportAfterFirst += import.dAfterFirst;
        boost::system::error_code ec;
        boost::filesystem::remove_all(dirRun, ec);
    }
    dDownload /= nRun;
    dImport /= nRun;
    dDownloadAfterFirst /= nRun;
    dImportAfterFirst /= nRun;
    state.counters["blocks_per_s"] = benchmark::Counter(CHAIN_BLOCKS / dDownload);
    state.counters["MB_per_s"] = benchmark::Counter(dBytes / 1e6 / dDownload);
    state.counters["import_blocks_per_s"] = benchmark::Counter(CHAIN_BLOCKS / dImport);
    state.counters["import_MB_per_s"] = benchmark::Counter(dBytes / 1e6 / dImport);
    state.counters["ratio"] = benchmark::Counter(dDownload / dImport);
    state.counters["ratio_after_first"] = benchmark::Counter(dDownloadAfterFirst / dImportAfterFirst);
    state.counters["to_first_block_ms"] = benchmark::Counter((dDownload - dDownloadAfterFirst) * 1e3);
    state.counters["ms"] = benchmark::Counter(dDownload * 1e3);
    state.counters["import_ms"] = benchmark::Counter(dImport * 1e3);
    state.counters["after_first_ms"] = benchmark::Counter(dDownloadAfterFirst * 1e3);
    state.counters["import_after_first_ms"] = benchmark::Counter(dImportAfterFirst * 1e3);
}
BENCHMARK(DownloadAgainstImport)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
