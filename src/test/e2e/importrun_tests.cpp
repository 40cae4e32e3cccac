// ostrine-testnode's block import as a process: -reindex over three block files of its own
// rebuilds the chain and erases the reindex mark, bootstrap.dat is imported once and left as
// bootstrap.dat.old, and a -loadblock path that does not exist is skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "node/validation.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/testnode_fixture.h"

namespace {

// Runs the node as a child process on a fresh temporary data directory and judges it by its exit
// status, its standard output and debug.log. Each test writes its block files first, since Run
// returns only when the child has ended or the wait has run out, and then compares the output with
// Tip of the whole fixture chain. Tests that run the node twice on one directory take LogSize
// between the runs, so that LogFrom gives only what the second run wrote.
class BlockImportRun : public ::testing::Test
{
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    const boost::filesystem::path netDir = dir.path() / "testnet"; // what the node writes into

    void SetUp() override { boost::filesystem::create_directories(netDir); }

    // A timeout is recorded as a failure but does not end the test, so callers still assert on
    // nStatus.
    RunResult Run(std::vector<std::string> vMore)
    {
        std::vector<std::string> vArgs = {"-testnet", "-datadir=" + dir.path().string(), "-exitafterimport"};
        vArgs.insert(vArgs.end(), vMore.begin(), vMore.end());
        Child child(vArgs);
        EXPECT_TRUE(child.Wait(120000)) << "hang guard: timed out";
        return child.result;
    }
    // The debug log from byte nFrom on.
    std::string LogFrom(size_t nFrom) const
    {
        std::ifstream in((netDir / "debug.log").string(), std::ios::binary);
        const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file, or an nFrom at or past the end, gives an empty string; substr alone
        // would throw past the end.
        return nFrom < strLog.size() ? strLog.substr(nFrom) : std::string();
    }
    size_t LogSize() const { return LogFrom(0).size(); }

    // The size stands for the height, which holds only for a non-empty chain that starts at height
    // 1.
    static std::string Tip(const std::vector<CBlock>& chain)
    {
        return "tip " + std::to_string(chain.size()) + " " + chain.back().GetHash().ToString() + "\n";
    }
    static std::vector<CBlock> Linear(size_t nFrom, size_t nTo) // heights nFrom..nTo
    {
        // Height h sits at index h - 1 and the end iterator is exclusive: Linear(21, 40) copies
        // indexes 20 to 39, which is 20 blocks.
        return std::vector<CBlock>(LinearChain().begin() + (nFrom - 1), LinearChain().begin() + nTo);
    }
};

TEST_F(BlockImportRun, ReindexReadsEveryBlockFileAndErasesTheMark)
{
    // The fixture chain starts at height 1, so genesis is put in front and the first file holds 21
    // blocks, heights 0 to 20.
    std::vector<CBlock> vFirst = {CreateGenesisBlock(true)};
    const std::vector<CBlock> vHead = Linear(1, 20);
    vFirst.insert(vFirst.end(), vHead.begin(), vHead.end());
    boost::filesystem::create_directories(netDir / "blocks");
    WriteBlockRecords(netDir / "blocks" / "blk00000.dat", vFirst);
    WriteBlockRecords(netDir / "blocks" / "blk00001.dat", Linear(21, 40));
    WriteBlockRecords(netDir / "blocks" / "blk00002.dat", Linear(41, 60));

    const RunResult r = Run({"-reindex"});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, Tip(LinearChain()));
    const std::string strLog = LogFrom(0);
    size_t nAt = 0;
    for (const char* pszLine : {"Reindexing block file blk00000.dat...\n", "Reindexing block file blk00001.dat...\n",
                                "Reindexing block file blk00002.dat...\n", "Reindexing finished\n"}) {
        // Searching from the previous match makes a line that comes too early count as missing.
        const size_t nFound = strLog.find(pszLine, nAt);
        ASSERT_NE(nFound, std::string::npos) << pszLine << " missing or out of order";
        nAt = nFound;
    }
    EXPECT_EQ(strLog.find("Reindexing block file blk00003.dat"), std::string::npos);

    // The mark is gone: a restart loads the rebuilt index and reads no block file again.
    const size_t nBefore = LogSize();
    const RunResult again = Run({});
    ASSERT_EQ(again.nStatus, 0) << again.strErr;
    EXPECT_EQ(again.strOut, Tip(LinearChain()));
    EXPECT_EQ(LogFrom(nBefore).find("Reindexing"), std::string::npos) << LogFrom(nBefore);
}

TEST_F(BlockImportRun, BootstrapFileIsImportedOnceAndMovedAside)
{
    WriteBlockRecords(netDir / "bootstrap.dat", LinearChain());
    const RunResult r = Run({});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, Tip(LinearChain()));
    EXPECT_NE(LogFrom(0).find("Importing bootstrap.dat...\n"), std::string::npos);
    EXPECT_FALSE(boost::filesystem::exists(netDir / "bootstrap.dat"));
    EXPECT_TRUE(boost::filesystem::exists(netDir / "bootstrap.dat.old"));

    const size_t nBefore = LogSize();
    // No bootstrap.dat is left for this run, so the same tip has to come from what the first run
    // stored.
    const RunResult again = Run({});
    ASSERT_EQ(again.nStatus, 0) << again.strErr;
    EXPECT_EQ(again.strOut, Tip(LinearChain()));
    EXPECT_EQ(LogFrom(nBefore).find("Importing"), std::string::npos) << LogFrom(nBefore);
    EXPECT_TRUE(boost::filesystem::exists(netDir / "bootstrap.dat.old"));
}

TEST_F(BlockImportRun, MissingLoadblockPathIsSkipped)
{
    const boost::filesystem::path pathMissing = dir.path() / "missing.dat";
    const boost::filesystem::path pathHead = dir.path() / "head.dat";
    const boost::filesystem::path pathRest = dir.path() / "rest.dat";
    WriteBlockRecords(pathHead, Linear(1, 30));
    WriteBlockRecords(pathRest, Linear(31, 60));
    // The missing path stands between the two real ones: height 60 is reached only if the import
    // goes on past it, as heights 31 to 60 build on the first file.
    const RunResult r = Run({"-loadblock=" + pathHead.string(), "-loadblock=" + pathMissing.string(),
                             "-loadblock=" + pathRest.string()});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, Tip(LinearChain()));
    const std::string strLog = LogFrom(0);
    const size_t nHead = strLog.find("Importing " + pathHead.string() + "...\n");
    const size_t nRest = strLog.find("Importing " + pathRest.string() + "...\n");
    ASSERT_NE(nHead, std::string::npos);
    ASSERT_NE(nRest, std::string::npos);
    EXPECT_LT(nHead, nRest);
    // The skip leaves no trace of the path, neither in the log nor on standard error.
    EXPECT_EQ(strLog.find(pathMissing.string()), std::string::npos);
    EXPECT_EQ(r.strErr.find("missing.dat"), std::string::npos);
}

} // namespace
