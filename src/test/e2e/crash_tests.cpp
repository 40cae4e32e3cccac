// ostrine-testnode as a child process: an orderly import run prints its tip and exits 0, SIGTERM
// stops it in order, a start-up failure exits non-zero with the error, -? and --help print the
// usage and a run without -datadir is refused, both leaving the home directory empty, and a node
// killed with SIGKILL at seeded block changes and at seeded moments of an import restarts,
// passes verification at level 3 and finishes the import to the same tip and coin digest as an
// uninterrupted run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/testnode_fixture.h"

namespace {

class TestNodeRun : public ::testing::Test
{
protected:
    TempDir dir;
    boost::filesystem::path pathImport = dir.path() / "chain.dat";
    void SetUp() override
    {
        std::vector<CBlock> v = LinearChain();
        v.insert(v.end(), ForkChain().begin(), ForkChain().end());
        WriteBlockRecords(pathImport, v);
    }
    std::vector<std::string> Args(const boost::filesystem::path& datadir, std::vector<std::string> vMore = {})
    {
        std::vector<std::string> v = {"-testnet", "-datadir=" + datadir.string(), "-loadblock=" + pathImport.string()};
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    }
    boost::filesystem::path NewDataDir(const std::string& name)
    {
        const boost::filesystem::path p = dir.path() / name;
        boost::filesystem::create_directories(p);
        return p;
    }
};

const std::string EXPECTED_TIP = "tip 61 " + ForkChain().back().GetHash().ToString() + "\n";

TEST_F(TestNodeRun, ImportStopsInOrderAndWritesTheTipFile)
{
    const auto datadir = NewDataDir("a");
    const std::string strTipFile = (dir.path() / "tip.txt").string();
    const RunResult r = RunNode(Args(datadir, {"-exitafterimport", "-tipfile=" + strTipFile, "-par=3"}));
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, EXPECTED_TIP);
    std::ifstream in(strTipFile);
    std::string strTip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strTip, "61 " + ForkChain().back().GetHash().ToString() + "\n");

    // A second run over the same directory finds the chain and a SIGTERM stops it in order. Its
    // tip file is written once the chain is loaded, after the signal handlers are in place, so
    // the signal is sent only when that file is back.
    boost::filesystem::remove(strTipFile);
    Child child(Args(datadir, {"-tipfile=" + strTipFile}));
    ASSERT_TRUE(WaitFor([&] { return boost::filesystem::exists(strTipFile); }, 120000))
        << "hang guard: the second run never loaded its chain";
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Wait(60000));
    EXPECT_EQ(child.result.nStatus, 0);
    EXPECT_EQ(child.result.strOut, EXPECTED_TIP);
}

TEST_F(TestNodeRun, StartUpFailureExitsNonZeroWithTheError)
{
    const RunResult r = RunNode({"-testnet", "-datadir=" + (dir.path() / "missing").string()});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_NE(r.strErr.find("does not exist"), std::string::npos);
    EXPECT_TRUE(r.strOut.empty());
}

TEST_F(TestNodeRun, HelpPrintsTheUsageAndNoDataDirIsRefusedOutsideTheHome)
{
    const std::string strRefusal = "Error: ostrine-testnode needs -datadir=<dir>: a test program never uses the home directory\n";
    struct Case {
        const char* name;
        std::vector<std::string> vArgs;
        int nStatus;
        const char* pszOut; // the start of standard output
        std::string strErr;
    };
    const Case cases[] = {
        {"-?", {"-?"}, 0, "Usage: ostrine-testnode -datadir=<dir> [options]\n", ""},
        {"--help", {"--help"}, 0, "Usage: ostrine-testnode -datadir=<dir> [options]\n", ""},
        {"help beside other options", {"-testnet", "-exitafterimport", "-?"}, 0, "Usage: ", ""},
        // What a suite would start when a fixture lost its directory: refused before anything is read.
        {"no -datadir", {}, 1, "", strRefusal},
        {"no -datadir on the test network", {"-testnet", "-exitafterimport", "-usewallet"}, 1, "", strRefusal},
        {"an empty -datadir", {"-testnet", "-datadir="}, 1, "", strRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::filesystem::path home = NewDataDir(std::string("home") + std::to_string(&c - cases));
        const boost::filesystem::path config = home / ".config";
        Child child(OSTRINE_TESTNODE_PATH, c.vArgs,
                    {{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}, {"XDG_DATA_HOME", (home / "share").string()}});
        ASSERT_TRUE(child.Wait(60000)) << "hang guard: the node neither printed its usage nor refused";
        EXPECT_EQ(c.nStatus, child.result.nStatus) << child.result.strErr;
        EXPECT_EQ(0u, child.result.strOut.find(c.pszOut)) << child.result.strOut;
        EXPECT_EQ(c.strErr, child.result.strErr);
        if (c.nStatus == 0) {
            // Its own options and the client's.
            EXPECT_NE(std::string::npos, child.result.strOut.find("-killatblockchange=<n>")) << child.result.strOut;
            EXPECT_NE(std::string::npos, child.result.strOut.find("-loadblock=<file>")) << child.result.strOut;
        }
        EXPECT_TRUE(boost::filesystem::is_empty(home)) << "the node wrote into its home directory";
    }
}

TEST_F(TestNodeRun, KilledDuringImportRecoversToTheSameTipAndCoins)
{
    const auto refDir = NewDataDir("ref");
    const auto tStart = std::chrono::steady_clock::now();
    const RunResult ref = RunNode(Args(refDir, {"-exitafterimport", "-printcoinstats"}));
    const int nRefMillis = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
    ASSERT_EQ(ref.nStatus, 0) << ref.strErr;
    ASSERT_EQ(ref.strOut.substr(0, EXPECTED_TIP.size()), EXPECTED_TIP);
    ASSERT_NE(ref.strOut.find("coins "), std::string::npos);

    // Each killed directory restarts, passes verification at level 3 and ends the import with the
    // reference's tip and coin digest.
    int nRun = 0;
    const auto RestartsLikeTheReference = [&](const boost::filesystem::path& datadir) {
        const RunResult r = RunNode(Args(datadir, {"-exitafterimport", "-printcoinstats", "-checklevel=3", "-checkblocks=0"}));
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(r.strOut, ref.strOut);
        boost::filesystem::remove_all(datadir);
    };

    // Seeded block changes first: the genesis block and the 63 imported blocks each change the
    // index at least once, so every one of these kills lands inside the run whatever the
    // machine's speed, and they alone make the minimum below.
    std::mt19937 rng(20261226);
    std::set<int> setChanges;
    while (setChanges.size() < 12)
        setChanges.insert(std::uniform_int_distribution<int>(1, 64)(rng));
    int nLanded = 0;
    for (int nChange : setChanges) {
        SCOPED_TRACE("killed at block change " + std::to_string(nChange));
        const auto datadir = NewDataDir("run" + std::to_string(nRun++));
        const RunResult killed = RunNode(Args(datadir, {"-exitafterimport", "-killatblockchange=" + std::to_string(nChange)}));
        EXPECT_EQ(-SIGKILL, killed.nStatus) << "the block change never came: " << killed.strOut << killed.strErr;
        nLanded += killed.nStatus == -SIGKILL;
        RestartsLikeTheReference(datadir);
    }
    const int nMinimum = (int)setChanges.size();

    // Then kills at seeded moments, which also land inside a write: drawn from the reference
    // run's length, and a run that ends before its kill lands nothing and narrows the range the
    // next moments are drawn from. They go on until 24 kills in all have landed, or 80 runs.
    const int nWanted = 24, nMaxTimedRuns = 80;
    int nMaxDelay = std::max(2, nRefMillis), nTimedRuns = 0, nTimedLanded = 0;
    for (; nTimedRuns < nMaxTimedRuns && nLanded < nWanted; nTimedRuns++) {
        const int nDelay = std::uniform_int_distribution<int>(1, nMaxDelay)(rng);
        SCOPED_TRACE("timed run " + std::to_string(nTimedRuns) + " killed after " + std::to_string(nDelay) + " ms");
        const auto datadir = NewDataDir("run" + std::to_string(nRun++));
        {
            Child child(Args(datadir, {"-exitafterimport"}));
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelay)); // the kill's moment, no synchronisation
            child.Signal(SIGKILL);
            ASSERT_TRUE(child.Wait(60000)) << "hang guard: a killed node did not end";
            if (child.result.nStatus == -SIGKILL) {
                nLanded++;
                nTimedLanded++;
            } else {
                nMaxDelay = std::max(2, nDelay * 3 / 4);
            }
        }
        RestartsLikeTheReference(datadir);
    }
    std::cerr << "[ crash ] " << nLanded << " kills inside the import: " << (nLanded - nTimedLanded) << " at block changes, "
              << nTimedLanded << " of " << nTimedRuns << " timed\n";
    // The kill points must fall inside the run for the test to mean anything.
    EXPECT_GE(nLanded, nMinimum) << "kills inside the import";
}

} // namespace
