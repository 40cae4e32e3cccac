// ostrine-testnode as a child process: an orderly import run prints its tip and exits 0, SIGTERM
// stops it in order, a start-up failure exits non-zero with the error, and a node killed with
// SIGKILL at seeded random points of an import restarts, passes verification at level 3 and
// finishes the import to the same tip and coin digest as an uninterrupted run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test/support/node/testnode_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/tempdir_fixture.h"

namespace {

RunResult RunNode(const std::vector<std::string>& vArgs, int nMillis = 120000)
{
    Child child(vArgs);
    EXPECT_TRUE(child.Wait(nMillis)) << "timed out";
    return child.result;
}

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
    bool fLoaded = false;
    for (int i = 0; i < 12000 && !fLoaded; i++) {
        fLoaded = boost::filesystem::exists(strTipFile);
        if (!fLoaded)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fLoaded) << "the second run never loaded its chain";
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

TEST_F(TestNodeRun, KilledDuringImportRecoversToTheSameTipAndCoins)
{
    const auto refDir = NewDataDir("ref");
    const auto tStart = std::chrono::steady_clock::now();
    const RunResult ref = RunNode(Args(refDir, {"-exitafterimport", "-printcoinstats"}));
    const int nRefMillis = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart).count();
    ASSERT_EQ(ref.nStatus, 0) << ref.strErr;
    ASSERT_EQ(ref.strOut.substr(0, EXPECTED_TIP.size()), EXPECTED_TIP);
    ASSERT_NE(ref.strOut.find("coins "), std::string::npos);

    // Kill points are drawn from the reference run's length. A run that ends before its kill
    // (the machine may be faster or slower than during the reference run) does not count, and
    // narrows the range the next points are drawn from, so at least 20 kills land inside an
    // import however loaded the machine is.
    std::mt19937 rng(20261226);
    int nMaxDelay = std::max(2, nRefMillis);
    std::set<int> setDelays;
    int nKilledBeforeEnd = 0;
    for (int run = 0; run < 60 && nKilledBeforeEnd < 20; run++) {
        int nDelay;
        do {
            nDelay = std::uniform_int_distribution<int>(1, nMaxDelay)(rng);
        } while (!setDelays.insert(nDelay).second && (int)setDelays.size() < nMaxDelay);
        SCOPED_TRACE("run " + std::to_string(run) + " killed after " + std::to_string(nDelay) + " ms");
        const auto datadir = NewDataDir("run" + std::to_string(run));
        {
            Child child(Args(datadir, {"-exitafterimport"}));
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
            child.Signal(SIGKILL);
            ASSERT_TRUE(child.Wait(60000));
            if (child.result.nStatus == -SIGKILL)
                nKilledBeforeEnd++;
            else
                nMaxDelay = std::max(2, nDelay * 3 / 4);
        }
        const RunResult r = RunNode(Args(datadir, {"-exitafterimport", "-printcoinstats", "-checklevel=3", "-checkblocks=0"}));
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(r.strOut, ref.strOut);
    }
    // The kill points must fall inside the run for the test to mean anything.
    EXPECT_GE(nKilledBeforeEnd, 20);
}

} // namespace
