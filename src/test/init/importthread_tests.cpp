// The block-import thread on stores and block files on disk: a reindex over three block files,
// bootstrap.dat imported once and moved aside, -loadblock files in order with a missing one
// skipped, each step under its own fImporting guard, a reindex with no files, and an
// interruption in the middle of a file.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include "init/importthread.h"
#include "init/nodeinit.h"
#include "node/validation.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "util/uiinterface.h"

namespace {

std::atomic<int> nHookCalls(0);
void CountHookCall()
{
    nHookCalls++;
}

// What the node saw while blocks came in: fImporting and fReindex at every block.
struct BlockFlags {
    bool fImporting;
    bool fReindex;
};
std::vector<BlockFlags> vSeen; // written in the import thread, read after it has been joined

void NoteBlock()
{
    vSeen.push_back({fImporting.load(), fReindex.load()});
}

class ImportThreadTest : public ::testing::Test
{
protected:
    ArgsGuard args;
    boost::signals2::scoped_connection conn;

    void SetUp() override
    {
        NodeEnv::Reset();
        SetArg("-checkblocks", "0");
        nHookCalls = 0;
        vSeen.clear();
        SetImportFinishedHook(&CountHookCall);
        conn = uiInterface.NotifyBlocksChanged.connect(&NoteBlock);
        boost::filesystem::remove(GetDataDir() / "bootstrap.dat");
        boost::filesystem::remove(GetDataDir() / "bootstrap.dat.old");
    }
    void TearDown() override
    {
        conn.disconnect();
        SetImportFinishedHook(nullptr);
        ShutdownNodeCore();
        NodeEnv::Reset();
        fReindex = false;
    }

    static void Start()
    {
        ShutdownNodeCore();
        std::string strError;
        ASSERT_TRUE(LoadNodeChain(strError)) << strError;
        vSeen.clear();
    }
    static std::vector<CBlock> Linear(size_t nFrom, size_t nTo) // heights nFrom..nTo
    {
        return std::vector<CBlock>(LinearChain().begin() + (nFrom - 1), LinearChain().begin() + nTo);
    }
    static int Height() // -1 with no chain at all
    {
        LOCK(cs_main);
        return pindexBest ? nBestHeight.load() : -1;
    }
    static size_t Find(const std::string& strLog, const std::string& strLine)
    {
        const size_t n = strLog.find(strLine);
        EXPECT_NE(n, std::string::npos) << strLine << " missing from:\n" << strLog;
        return n;
    }
};

TEST_F(ImportThreadTest, ReindexThenBootstrapThenEachFileInOrder)
{
    // Three block files of the node's own, the genesis block first; bootstrap.dat and one
    // -loadblock file carry on from there, a missing path stands between the -loadblock files.
    std::vector<CBlock> vFirst = {CreateGenesisBlock(true)};
    ASSERT_EQ(vFirst[0].GetHash(), hashGenesisBlock);
    const std::vector<CBlock> vHead = Linear(1, 12);
    vFirst.insert(vFirst.end(), vHead.begin(), vHead.end());
    const boost::filesystem::path dirBlocks = GetDataDir() / "blocks";
    boost::filesystem::create_directories(dirBlocks);
    WriteBlockRecords(dirBlocks / "blk00000.dat", vFirst);
    WriteBlockRecords(dirBlocks / "blk00001.dat", Linear(13, 25));
    WriteBlockRecords(dirBlocks / "blk00002.dat", Linear(26, 40));
    WriteBlockRecords(GetDataDir() / "bootstrap.dat", Linear(41, 60));
    const boost::filesystem::path pathFork = GetDataDir() / "fork.dat";
    WriteBlockRecords(pathFork, ForkChain());
    const boost::filesystem::path pathMissing = GetDataDir() / "missing.dat";

    fReindex = true;
    Start();
    ASSERT_EQ(Height(), -1);
    LogTail log;
    ThreadImport({pathMissing, pathFork});

    EXPECT_EQ(Height(), 61);
    EXPECT_EQ(nHookCalls, 1);
    EXPECT_FALSE(fImporting);
    EXPECT_FALSE(fReindex);
    bool fMark = true;
    ASSERT_TRUE(pblocktree->ReadReindexing(fMark));
    EXPECT_FALSE(fMark);
    EXPECT_TRUE(boost::filesystem::exists(GetDataDir() / "bootstrap.dat.old"));
    EXPECT_FALSE(boost::filesystem::exists(GetDataDir() / "bootstrap.dat"));

    // The steps in order. Each opens its own guard, which asserts that the one before was
    // closed, so the flag was down between them.
    const std::string strLog = log.Text();
    const size_t nFile0 = Find(strLog, "Reindexing block file blk00000.dat...\n");
    const size_t nFile1 = Find(strLog, "Reindexing block file blk00001.dat...\n");
    const size_t nFile2 = Find(strLog, "Reindexing block file blk00002.dat...\n");
    const size_t nDone = Find(strLog, "Reindexing finished\n");
    const size_t nBoot = Find(strLog, "Importing bootstrap.dat...\n");
    const size_t nFork = Find(strLog, "Importing " + pathFork.string() + "...\n");
    EXPECT_TRUE(nFile0 < nFile1 && nFile1 < nFile2 && nFile2 < nDone && nDone < nBoot && nBoot < nFork);
    EXPECT_EQ(strLog.find("blk00003.dat"), std::string::npos);
    EXPECT_EQ(strLog.find(pathMissing.string()), std::string::npos); // skipped without a word

    // Every block came in while importing; the reindexed ones while fReindex was still set.
    ASSERT_FALSE(vSeen.empty());
    size_t nReindexed = 0;
    for (const BlockFlags& f : vSeen) {
        EXPECT_TRUE(f.fImporting);
        nReindexed += f.fReindex;
    }
    EXPECT_GT(nReindexed, 0u);
    EXPECT_LT(nReindexed, vSeen.size());

    // A second run finds no bootstrap.dat: nothing is imported again.
    LogTail logAgain;
    ThreadImport({});
    EXPECT_EQ(logAgain.Text().find("Importing"), std::string::npos) << logAgain.Text();
    EXPECT_EQ(Height(), 61);
    EXPECT_EQ(nHookCalls, 2);
}

TEST_F(ImportThreadTest, ReindexWithoutBlockFilesCreatesTheGenesisBlock)
{
    fReindex = true;
    Start();
    ASSERT_EQ(Height(), -1);
    LogTail log;
    ThreadImport({});
    const std::string strLog = log.Text();
    EXPECT_EQ(strLog.find("Reindexing block file"), std::string::npos) << strLog;
    Find(strLog, "Reindexing finished\n");
    EXPECT_FALSE(fReindex);
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 0);
    EXPECT_EQ(hashBestChain, hashGenesisBlock);
}

TEST_F(ImportThreadTest, InterruptedInAFileLeavesTheFlagDown)
{
    Start();
    const boost::filesystem::path pathChain = GetDataDir() / "chain.dat";
    WriteBlockRecords(pathChain, LinearChain());
    boost::thread_group group;
    // At the tenth block the thread is asked to stop; the file loop notices before the next.
    boost::signals2::scoped_connection stop = uiInterface.NotifyBlocksChanged.connect([&group] {
        if (vSeen.size() == 10)
            group.interrupt_all();
    });
    group.create_thread(boost::bind(&ThreadImport, std::vector<boost::filesystem::path>{pathChain}));
    group.join_all();
    stop.disconnect();

    EXPECT_FALSE(fImporting);
    EXPECT_EQ(nHookCalls, 1);
    EXPECT_GE(Height(), 10);
    EXPECT_LT(Height(), 60);
}

TEST(ImportFiles, TheLoadblockValuesInOrder)
{
    ArgsGuard args;
    EXPECT_TRUE(ImportFilesFromArgs().empty());
    mapMultiArgs["-loadblock"] = {"/b/second.dat", "/a/first.dat", "/b/second.dat"};
    const std::vector<boost::filesystem::path> vFiles = ImportFilesFromArgs();
    const std::vector<boost::filesystem::path> vExpected = {"/b/second.dat", "/a/first.dat", "/b/second.dat"};
    EXPECT_EQ(vFiles, vExpected);
}

} // namespace
