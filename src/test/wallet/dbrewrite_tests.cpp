// Rewriting a file: what the copy keeps, failures, the wait for an unused file, the leftovers of
// an interrupted rewrite, and a child process killed at every step and at seeded points inside.
#include "wallet/db.h"

#include "node/abort.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const POOL_PREFIX = "\x04pool";

std::string Int32Bytes(int32_t n)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << n;
    return ss.str();
}

std::string Int64Bytes(int64_t n)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << n;
    return ss.str();
}

std::string FileBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A wallet-like file: nPool "pool" records, nOther records of other types (some of whose types
// begin with the letters "pool"), and "version" 60000.
RawRecords SampleRecords(int nPool, int nOther)
{
    RawRecords records;
    records[RawKey("version")] = Int32Bytes(60000);
    for (int i = 0; i < nPool; i++)
        records[RawKey("pool", Int64Bytes(i))] = Int32Bytes(CLIENT_VERSION_NUMBER) + Int64Bytes(1000 + i) + std::string(34, 'p');
    for (int i = 0; i < nOther; i++) {
        const char* pszType = (i % 4 == 0) ? "name" : (i % 4 == 1) ? "poolx" : "tx";
        records[RawKey(pszType, strprintf("%032d", i))] = std::string(60 + i % 50, (char)('a' + i % 26));
    }
    return records;
}

// What a rewrite without "pool" records makes of them.
RawRecords WithoutPool(RawRecords records)
{
    for (auto it = records.begin(); it != records.end();)
        it = (it->first.compare(0, 5, POOL_PREFIX) == 0) ? records.erase(it) : std::next(it);
    records[RawKey("version")] = Int32Bytes(CLIENT_VERSION_NUMBER);
    return records;
}

class RewriteTest : public WalletDirTest
{
protected:
    static bool Exists(const std::string& strFile) { return boost::filesystem::exists(Dir() / strFile); }
    static void ExpectNoLeftovers()
    {
        EXPECT_FALSE(Exists(RewriteCopyName("wallet.dat")));
        EXPECT_FALSE(Exists(RewriteAsideName("wallet.dat")));
    }
    // Writes the records into a file of its own and detaches it, so it may be copied.
    static void MakeFile(const std::string& strFile, const RawRecords& records)
    {
        WriteRawRecords(strFile, records);
        bitdb.Flush(false);
    }
};

TEST_F(RewriteTest, DropsTheSkippedTypeRenewsTheVersionKeepsTheRest)
{
    const RawRecords records = SampleRecords(50, 200);
    WriteRawRecords("wallet.dat", records);
    LogTail log;
    ASSERT_TRUE(CDB::Rewrite("wallet.dat", POOL_PREFIX));
    EXPECT_NE(std::string::npos, log.Text().find("Rewriting wallet.dat...\n"));
    EXPECT_EQ(WithoutPool(records), ReadRawRecords("wallet.dat"));
    ExpectNoLeftovers();
    bitdb.Flush(false);
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));

    // Without a prefix every record stays.
    ASSERT_TRUE(CDB::Rewrite("wallet.dat"));
    EXPECT_EQ(WithoutPool(records), ReadRawRecords("wallet.dat"));
}

TEST_F(RewriteTest, FailedCopyKeepsTheOriginal)
{
    const RawRecords records = SampleRecords(10, 100);
    WriteRawRecords("wallet.dat", records);
    LogTail log;
    {
        DBFaultPlan plan;
        plan.FailAt(DBFault::Write, 20);
        EXPECT_FALSE(CDB::Rewrite("wallet.dat", POOL_PREFIX));
    }
    EXPECT_NE(std::string::npos, log.Text().find("Rewriting of wallet.dat.rewrite FAILED!\n"));
    EXPECT_TRUE(Exists("wallet.dat.rewrite")); // the half copy stays until the file is opened again
    EXPECT_EQ(records, ReadRawRecords("wallet.dat"));
    ExpectNoLeftovers();
    // A later rewrite starts from scratch.
    ASSERT_TRUE(CDB::Rewrite("wallet.dat", POOL_PREFIX));
    EXPECT_EQ(WithoutPool(records), ReadRawRecords("wallet.dat"));
}

TEST_F(RewriteTest, WaitsForTheFileToBeUnusedAndGivesUpOnShutdown)
{
    const RawRecords records = SampleRecords(5, 5);
    WriteRawRecords("wallet.dat", records);
    for (bool fShutdown : {true, false}) {
        auto pdb = std::make_unique<CDB>("wallet.dat", "r+");
        std::atomic<int> nResult{-1};
        std::atomic<pid_t> nTid{0};
        std::thread thread([&] {
            nTid = CurrentThreadId();
            nResult = CDB::Rewrite("wallet.dat", POOL_PREFIX);
        });
        // Asleep only between its looks at the file: it has seen the handle and waits.
        EXPECT_TRUE(WaitFor([&] { return nTid.load() != 0; }));
        EXPECT_TRUE(WaitUntilAsleep(nTid)) << "the rewrite did not wait for the handle";
        EXPECT_EQ(-1, nResult.load()) << "rewrote a file in use";
        if (fShutdown)
            StartShutdown();
        else
            pdb.reset();
        EXPECT_TRUE(WaitFor([&] { return nResult != -1; }));
        thread.join();
        ClearShutdownRequestForTesting();
        EXPECT_EQ(fShutdown ? 0 : 1, nResult.load());
        EXPECT_EQ(fShutdown ? records : WithoutPool(records), ReadRawRecords("wallet.dat"));
    }
}

TEST_F(RewriteTest, LeftoversOfAnInterruptedRewriteAreResolved)
{
    const RawRecords oldRecords = SampleRecords(3, 10), newRecords = WithoutPool(oldRecords);
    MakeFile("old.dat", oldRecords);
    MakeFile("new.dat", newRecords);
    CloseWalletEnv();
    struct Case {
        const char* pszName;  // what stands under "wallet.dat", the aside and the copy names
        const char* pszAside;
        const char* pszCopy;
        const char* pszResult; // what "wallet.dat" holds afterwards
        bool fCopyKept;
    };
    const Case cases[] = {
        {"old.dat", nullptr, nullptr, "old.dat", false},   // nothing to do
        {"old.dat", nullptr, "new.dat", "old.dat", false}, // stopped while copying
        {nullptr, "old.dat", "new.dat", "old.dat", false}, // stopped between the renames
        {"new.dat", "old.dat", nullptr, "new.dat", false}, // stopped before deleting the original
        {nullptr, nullptr, "new.dat", nullptr, true},      // no file: the copy is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strprintf("%s %s %s", c.pszName ? c.pszName : "-", c.pszAside ? c.pszAside : "-", c.pszCopy ? c.pszCopy : "-"));
        boost::filesystem::remove_all(Dir() / "database");
        const std::pair<const char*, std::string> places[] = {
            {c.pszName, "wallet.dat"}, {c.pszAside, RewriteAsideName("wallet.dat")}, {c.pszCopy, RewriteCopyName("wallet.dat")}};
        for (const auto& place : places) {
            boost::filesystem::remove(Dir() / place.second);
            if (place.first)
                boost::filesystem::copy_file(Dir() / place.first, Dir() / place.second);
        }
        ASSERT_TRUE(bitdb.Open(Dir()));
        bitdb.ResolveRewriteLeftovers("wallet.dat");
        EXPECT_FALSE(Exists(RewriteAsideName("wallet.dat")));
        EXPECT_EQ(c.fCopyKept, Exists(RewriteCopyName("wallet.dat")));
        if (c.pszResult) {
            EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
            EXPECT_EQ(c.pszResult == std::string("old.dat") ? oldRecords : newRecords, ReadRawRecords("wallet.dat"));
        } else {
            EXPECT_FALSE(Exists("wallet.dat"));
        }
        CloseWalletEnv();
        boost::filesystem::remove_all(Dir() / "database"); // each case starts without logs
        boost::filesystem::remove(Dir() / "wallet.dat");
        boost::filesystem::remove(Dir() / RewriteCopyName("wallet.dat"));
    }
}

// The new file never carries bytes of the old one that are not its records: the library clears
// only the header of a page it creates, so a page of the copy that takes a cache buffer last used
// by a page of the old file would keep that page's leftovers in its free space. The old file holds
// a marker in records the copy leaves out (skipped, or erased before the rewrite as the encryption
// erases plain keys) and is bigger than the 1 MiB cache, so the copy reuses buffers of old pages.
TEST_F(RewriteTest, CopyCarriesNoLeftoverBytesOfTheOldFile)
{
    const std::string strMarker = "<old page bytes: not for the copy>";
    struct Case {
        const char* pszName;
        bool fErase; // erase the marked records first; else the rewrite skips them
        int nKept;   // records of the copy; 14,000 make it bigger than the cache too
    };
    const Case cases[] = {
        {"marked records skipped", false, 4000},
        {"marked records erased", true, 4000},
        {"marked records erased, a copy bigger than the cache", true, 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CloseWalletEnv();
        RemoveWalletFiles();
        {
            CDB db("wallet.dat", "cr+");
            ASSERT_TRUE(db.BeginTxn());
            for (int64_t i = 0; i < 4000; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("mark"), i), strMarker + std::string(260, 'm')));
            for (int64_t i = 0; i < c.nKept; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), i), std::string(90, 'n')));
            ASSERT_TRUE(db.CommitTxn());
            if (c.fErase) {
                ASSERT_TRUE(db.BeginTxn());
                for (int64_t i = 0; i < 4000; i++)
                    ASSERT_TRUE(db.Erase(std::make_pair(std::string("mark"), i)));
                ASSERT_TRUE(db.CommitTxn());
            }
        }
        const RawRecords records = ReadRawRecords("wallet.dat");
        bitdb.Flush(false);
        ASSERT_NE(std::string::npos, FileBytes(Dir() / "wallet.dat").find(strMarker)) << "nothing the copy could carry";
        ASSERT_TRUE(CDB::Rewrite("wallet.dat", c.fErase ? nullptr : "\x04mark"));
        bitdb.Flush(false);

        RawRecords expected;
        for (const auto& record : records)
            if (record.first.compare(0, 5, "\x04mark") != 0)
                expected.insert(record);
        expected[RawKey("version")] = Int32Bytes(CLIENT_VERSION_NUMBER);
        EXPECT_EQ(c.nKept + 1u, expected.size());
        EXPECT_EQ(expected, ReadRawRecords("wallet.dat"));
        bitdb.Flush(false);
        const std::string strFile = FileBytes(Dir() / "wallet.dat");
        const size_t nAt = strFile.find(strMarker);
        EXPECT_EQ(std::string::npos, nAt) << "marker in page " << nAt / 4096 << " at offset " << nAt % 4096
                                          << " of a " << strFile.size() << "-byte file";
        if (c.nKept > 10000) {
            EXPECT_GT(strFile.size(), 0x100000u) << "the copy fits the cache";
        }
        EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
    }
}

// Runs the kill child on the data directory; true when it died by SIGKILL.
bool RunKilledChild(const std::string& strStep, int nArrival)
{
    pid_t pid = fork();
    if (pid == 0) {
        const std::string strArrival = strprintf("%d", nArrival);
        execl(OSTRINE_DBKILLCHILD_PATH, OSTRINE_DBKILLCHILD_PATH, GetDataDir().string().c_str(), strStep.c_str(), strArrival.c_str(), (char*)nullptr);
        _exit(127);
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid)
        return false;
    return WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
}

TEST_F(RewriteTest, KilledAnywhereLeavesTheOldOrTheNewFileWhole)
{
#if defined(__SANITIZE_THREAD__)
    // One thread per process: nothing for the sanitizer to find, and its lock graph over the
    // library's mutexes makes the 27 copies of 10,000 records take minutes.
    GTEST_SKIP() << "runs in the builds without the thread sanitizer";
#endif
    const RawRecords oldRecords = SampleRecords(2000, 8000);
    const RawRecords newRecords = WithoutPool(oldRecords);
    ASSERT_EQ(10001u, oldRecords.size());
    TempDir pristine;
    MakeFile("wallet.dat", oldRecords);
    CloseWalletEnv();
    boost::filesystem::copy_file(Dir() / "wallet.dat", pristine.path() / "wallet.dat");

    struct Point { std::string strStep; int nArrival; bool fNew; };
    std::vector<Point> points = {
        {DB_STEP_REWRITE_DETACHED, 1, false},
        {DB_STEP_REWRITE_PUT, 1, false},
        {DB_STEP_REWRITE_PUT, (int)newRecords.size(), false}, // the last put
        {DB_STEP_REWRITE_COPIED, 1, false},
        {DB_STEP_REWRITE_ASIDE, 1, false},
        {DB_STEP_REWRITE_RENAMED, 1, true},
        {DB_STEP_REWRITE_DONE, 1, true},
    };
    for (uint32_t nSeed = 1; nSeed <= 20; nSeed++) // fixed points inside the copy
        points.push_back({DB_STEP_REWRITE_PUT, (int)(std::mt19937(nSeed)() % newRecords.size()) + 1, false});

    for (const Point& point : points) {
        SCOPED_TRACE(strprintf("%s #%d", point.strStep.c_str(), point.nArrival));
        RemoveWalletFiles();
        boost::filesystem::copy_file(pristine.path() / "wallet.dat", Dir() / "wallet.dat");
        ASSERT_TRUE(RunKilledChild(point.strStep, point.nArrival));

        ASSERT_TRUE(bitdb.Open(Dir()));
        ASSERT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
        ExpectNoLeftovers();
        EXPECT_TRUE(ReadRawRecords("wallet.dat") == (point.fNew ? newRecords : oldRecords))
            << "the file holds neither exactly the old nor exactly the new records";
        CloseWalletEnv();
    }
}

} // namespace
