// ostrine-testnode's real start-up and shutdown as a process: the progress lines in order on a
// fresh data directory and on a restart (the test network chosen by the configuration file), a
// second instance refused at the lock, SIGTERM at every progress line stopping in order, SIGKILL
// there leaving a directory that restarts to the same tip and passes verification, SIGHUP
// reopening a moved log, and the rebuild question answered by the windowless handler.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/testnode_fixture.h"

namespace {

const char* const PROGRESS_LINES[] = {"Verifying wallet...", "Loading block index...", "Verifying blocks...",
                                      "Loading wallet...", "Loading addresses...", "Done loading"};

std::string ReadFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& str, const std::string& strPart)
{
    size_t n = 0;
    for (size_t pos = str.find(strPart); pos != std::string::npos; pos = str.find(strPart, pos + 1))
        n++;
    return n;
}

class StartUpRun : public ::testing::Test
{
protected:
    TempDir dir;
    boost::filesystem::path pathImport = dir.path() / "chain.dat";
    void SetUp() override { WriteBlockRecords(pathImport, LinearChain()); }

    // A data directory whose configuration file picks the test network.
    boost::filesystem::path NewDataDir(const std::string& name)
    {
        const boost::filesystem::path p = dir.path() / name;
        boost::filesystem::create_directories(p);
        std::ofstream((p / "dazuzedezuv.conf").string()) << "testnet=1\n";
        return p;
    }
    std::vector<std::string> Args(const boost::filesystem::path& datadir, std::vector<std::string> vMore = {})
    {
        std::vector<std::string> v = {"-datadir=" + datadir.string()};
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    }
    static std::string Log(const boost::filesystem::path& datadir) { return ReadFile(datadir / "testnet" / "debug.log"); }
    static bool LogHas(const boost::filesystem::path& datadir, const std::string& strPart)
    {
        return Log(datadir).find(strPart) != std::string::npos;
    }
    static RunResult Run(const std::vector<std::string>& vArgs)
    {
        Child child(vArgs);
        EXPECT_TRUE(child.Wait(120000)) << "hang guard: timed out";
        return child.result;
    }
};

const std::string EXPECTED_TIP = "tip 60 " + LinearChain().back().GetHash().ToString() + "\n";

TEST_F(StartUpRun, FreshDirectoryAndRestartShowTheProgressLinesInOrder)
{
    const auto datadir = NewDataDir("a");
    for (int nRun = 0; nRun < 2; nRun++) {
        SCOPED_TRACE(nRun == 0 ? "fresh" : "restart");
        const size_t nBefore = Log(datadir).size();
        const RunResult r = Run(Args(datadir, {"-exitafterimport", "-loadblock=" + pathImport.string()}));
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(r.strOut, EXPECTED_TIP);
        const std::string strLog = Log(datadir).substr(nBefore);
        size_t pos = strLog.find("Dazuzedezuv version ");
        ASSERT_NE(pos, std::string::npos);
        for (const char* pszLine : PROGRESS_LINES) {
            const size_t posLine = strLog.find(std::string("init message: ") + pszLine + "\n", pos);
            EXPECT_NE(posLine, std::string::npos) << pszLine;
            pos = posLine == std::string::npos ? pos : posLine;
        }
        EXPECT_EQ(strLog.find("init message: Rescanning..."), std::string::npos); // the locator is at the tip
        for (const char* pszTiming : {" block index ", " wallet ", "Loaded 0 addresses from peers.dat"})
            EXPECT_NE(strLog.find(pszTiming), std::string::npos) << pszTiming;
    }
    // The file's testnet=1 put everything under "testnet".
    for (const char* name : {".lock", "blocks", "chainstate", "wallet.dat", "peers.dat"})
        EXPECT_TRUE(boost::filesystem::exists(datadir / "testnet" / name)) << name;
    EXPECT_FALSE(boost::filesystem::exists(datadir / ".lock"));
    EXPECT_FALSE(boost::filesystem::exists(datadir / "testnet" / "zezerozidove.pid"));
}

TEST_F(StartUpRun, ASecondInstanceIsRefusedAtTheLock)
{
    const auto datadir = NewDataDir("a");
    Child first(Args(datadir));
    ASSERT_TRUE(WaitFor([&] { return LogHas(datadir, "init message: Done loading\n"); }, 120000)) << "hang guard";
    const std::string strLogBefore = Log(datadir);
    const RunResult second = Run(Args(datadir));
    EXPECT_EQ(second.nStatus, 1);
    EXPECT_NE(second.strErr.find("Error: Cannot obtain a lock on data directory " + (datadir / "testnet").string() +
                                 ". Dazuzedezuv is probably already running."),
              std::string::npos)
        << second.strErr;
    EXPECT_TRUE(second.strOut.empty());
    // No second header and no store opened: the log gained only the refusal.
    const std::string strGained = Log(datadir).substr(strLogBefore.size());
    EXPECT_EQ(strGained.find("Dazuzedezuv version"), std::string::npos);
    EXPECT_EQ(strGained.find("Loading block index"), std::string::npos);
    EXPECT_EQ(strGained.find("dbenv.open"), std::string::npos);
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Wait(120000)) << "hang guard";
    EXPECT_EQ(first.result.nStatus, 0) << first.result.strErr;
    EXPECT_EQ(first.result.strOut, "tip 0 " + hashGenesisBlock.ToString() + "\n");
}

// SIGTERM as each progress line is logged stops the run in order (exit 0 with its tip); SIGKILL
// there, at seeded delays, leaves a directory that restarts, verifies every block at level 3 and
// finishes the import to the same tip.
TEST_F(StartUpRun, StopsAndKillsAtEveryProgressLineRestartCleanly)
{
    std::mt19937 rng(20261227);
    int nRun = 0;
    for (const char* pszLine : PROGRESS_LINES) {
        for (int nKill = 0; nKill <= 5; nKill++) {
            const int nSignal = nKill == 0 ? SIGTERM : SIGKILL;
            const int nDelayMillis = nKill == 0 ? 0 : std::uniform_int_distribution<int>(0, 30)(rng);
            SCOPED_TRACE(std::string(pszLine) + (nSignal == SIGTERM ? " SIGTERM" : " SIGKILL after ") +
                         std::to_string(nDelayMillis) + " ms");
            const auto datadir = NewDataDir("run" + std::to_string(nRun++));
            {
                Child child(Args(datadir, {"-loadblock=" + pathImport.string()}));
                ASSERT_TRUE(WaitFor([&] { return LogHas(datadir, std::string("init message: ") + pszLine + "\n"); }, 120000))
                    << "hang guard";
                std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMillis));
                child.Signal(nSignal);
                ASSERT_TRUE(child.Wait(120000)) << "hang guard";
                if (nSignal == SIGTERM) {
                    EXPECT_EQ(child.result.nStatus, 0) << child.result.strErr;
                    EXPECT_EQ(child.result.strOut.compare(0, 4, "tip "), 0) << child.result.strOut;
                }
            }
            const RunResult r = Run(Args(datadir, {"-exitafterimport", "-loadblock=" + pathImport.string(),
                                                   "-checklevel=3", "-checkblocks=0"}));
            EXPECT_EQ(r.nStatus, 0) << r.strErr;
            EXPECT_EQ(r.strOut, EXPECTED_TIP);
        }
    }
}

TEST_F(StartUpRun, SighupAfterTheLogWasMovedOpensAFreshOne)
{
    const auto datadir = NewDataDir("a");
    Child child(Args(datadir));
    ASSERT_TRUE(WaitFor([&] { return LogHas(datadir, "init message: Done loading\n"); }, 120000)) << "hang guard";
    const boost::filesystem::path pathLog = datadir / "testnet" / "debug.log";
    boost::filesystem::rename(pathLog, datadir / "testnet" / "debug.log.1");
    child.Signal(SIGHUP);
    // The node goes on; its next lines (the shutdown's) land in a new file of the old name.
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Wait(120000)) << "hang guard";
    EXPECT_EQ(child.result.nStatus, 0) << child.result.strErr;
    EXPECT_NE(ReadFile(pathLog).find("StopNode()"), std::string::npos);
    EXPECT_EQ(Count(ReadFile(datadir / "testnet" / "debug.log.1"), "StopNode()"), 0u);
}

TEST_F(StartUpRun, TheRebuildQuestionIsDeclinedByTheWindowlessHandler)
{
    const auto datadir = NewDataDir("a");
    ASSERT_EQ(Run(Args(datadir, {"-exitafterimport", "-loadblock=" + pathImport.string()})).nStatus, 0);
    ASSERT_TRUE(FlipFileByte(datadir / "testnet" / "blocks" / "rev00000.dat", 100));
    const RunResult r = Run(Args(datadir, {"-checklevel=2", "-checkblocks=0"}));
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, ": Corrupted block database detected.\nDo you want to rebuild the block database now?\n");
    EXPECT_TRUE(r.strOut.empty());
}

} // namespace
