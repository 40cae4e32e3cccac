// The environment and the file handle: opening, owner-only files, the version record, shared
// handles and use counts, detaching, record operations, transactions and checkpoints.
#include "wallet/db.h"

#include "test/support/core/logtail_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace {

// A handle whose shared database handle the tests can compare.
class TestDB : public CDB
{
public:
    using CDB::CDB;
    // Hands out the inherited pointer as it is, for comparison only. The database behind it is
    // shared and stays open after its handles close, until a flush detaches it, so a caller must
    // not close or delete it.
    Db* Handle() const { return pDbHandle; }
};

std::string Hex(const std::string& str)
{
    return HexStr(str.begin(), str.end());
}

// The log sequence number of the environment's last checkpoint.
std::pair<uint32_t, uint32_t> LastCheckpoint()
{
    DB_TXN_STAT* pstat = nullptr;
    // The library allocates the statistics structure itself and leaves it to the caller, hence the
    // free() once the two numbers are copied out.
    EXPECT_EQ(0, bitdb.dbEnvHandle->txn_stat(&pstat, 0));
    std::pair<uint32_t, uint32_t> lsn(pstat->st_last_ckp.file, pstat->st_last_ckp.offset);
    free(pstat);
    return lsn;
}

class DBEnvTest : public WalletDirTest
{
};

TEST_F(DBEnvTest, OpenMakesLogDirectoryAndErrorFile)
{
    LogTail log;
    ASSERT_TRUE(bitdb.Open(Dir()));
    EXPECT_TRUE(bitdb.fEnvironmentOpen);
    EXPECT_FALSE(bitdb.fMemoryOnly);
    EXPECT_EQ(Dir().string(), bitdb.strEnvHome);
    EXPECT_TRUE(boost::filesystem::is_directory(Dir() / "database"));
    EXPECT_TRUE(boost::filesystem::exists(Dir() / "db.log"));
    EXPECT_NE(std::string::npos, log.Text().find(strprintf("dbenv.open LogDir=%s ErrorFile=%s\n",
                                                           (Dir() / "database").string().c_str(),
                                                           (Dir() / "db.log").string().c_str())));
    EXPECT_TRUE(bitdb.Open(Dir() / "elsewhere")); // already open: nothing happens
    EXPECT_EQ(Dir().string(), bitdb.strEnvHome);
    try {
        bitdb.MakeMock();
        FAIL() << "MakeMock on an open environment";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("CDBEnv::MakeMock(): already initialized", e.what());
    }
}

TEST_F(DBEnvTest, OpenFailureIsReportedAndTheEnvironmentReopens)
{
    // A log the recovery at open cannot read.
    boost::filesystem::create_directory(Dir() / "database");
    {
        // The name is the one the library gives its first log file, and "database" is the log
        // directory Open uses, so recovery picks up these 4096 bytes of 'z' as a log.
        FILE* f = fopen((Dir() / "database" / "log.0000000001").string().c_str(), "w");
        fputs(std::string(4096, 'z').c_str(), f);
        fclose(f);
    }
    LogTail log;
    EXPECT_FALSE(bitdb.Open(Dir()));
    EXPECT_FALSE(bitdb.fEnvironmentOpen);
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: CDB() : error "));
    EXPECT_NE(std::string::npos, log.Text().find(") opening database environment\n"));
    // The constructor opens the environment itself when it is not open yet, so the same broken log
    // makes it throw here.
    EXPECT_THROW(CDB("wallet.dat", "cr+"), std::runtime_error);

    // Once the log is gone the environment opens, and reopens after a shutdown, on fresh handles.
    boost::filesystem::remove(Dir() / "database" / "log.0000000001");
    ASSERT_TRUE(bitdb.Open(Dir()));
    bitdb.EnvShutdown();
    EXPECT_FALSE(bitdb.fEnvironmentOpen);
    ASSERT_TRUE(bitdb.Open(Dir()));
    { CDB db("wallet.dat", "cr+"); }
    EXPECT_EQ(1u, ReadRawRecords("wallet.dat").size());
}

TEST_F(DBEnvTest, EveryFileIsOwnerOnlyUnderUmask022)
{
    {
        CDB db("wallet.dat", "cr+");
        for (int i = 0; i < 200; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), strprintf("address%d", i)), std::string(500, 'x')));
    }
    // Verifying bytes that are no database makes the library write its complaint to db.log.
    std::ofstream((Dir() / "junk.dat").string(), std::ios::binary) << std::string(8192, '\x5a');
    // Without a recovery callback a file that fails verification can only give RECOVER_FAILED. The
    // call is here for its side effect, since it gives db.log some content.
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_RECOVER_FAILED, bitdb.Verify("junk.dat", nullptr));
    ASSERT_TRUE(CDB::Rewrite("wallet.dat")); // wallet.dat is now the ".rewrite" copy
    { CDB db("other.dat", "cr+"); }
    bitdb.Flush(false);

    // Under umask 022 a file created with mode 0666 would end up 0644, so 0600 shows that the mode
    // was asked for explicitly. For wallet.dat this also covers the copy that Rewrite renamed into
    // place.
    EXPECT_EQ(0600, FileMode(Dir() / "wallet.dat"));
    EXPECT_EQ(0600, FileMode(Dir() / "other.dat"));
    EXPECT_EQ(0600, FileMode(Dir() / "db.log"));
    EXPECT_GT(boost::filesystem::file_size(Dir() / "db.log"), 0u);
    int nLogFiles = 0;
    for (boost::filesystem::directory_iterator it(Dir() / "database"), end; it != end; ++it) {
        nLogFiles++;
        EXPECT_EQ(0600, FileMode(it->path())) << it->path();
    }
    // Without this an empty directory would pass, as the loop above would have checked nothing.
    EXPECT_GT(nLogFiles, 0);
}

TEST_F(DBEnvTest, CreateWritesTheVersionRecordOnce)
{
    const std::string strVersionKey = RawKey("version");
    // A string is stored as a length byte followed by its characters: 07, then the seven letters
    // of "version".
    EXPECT_EQ("0776657273696f6e", Hex(strVersionKey));
    {
        CDB db("wallet.dat", "cr+");
    }
    RawRecords records = ReadRawRecords("wallet.dat");
    ASSERT_EQ(1u, records.size());
    // Integers are stored with the low byte first: 80402 is 0x00013a12, which gives 12 3a 01 00.
    EXPECT_EQ("123a0100", Hex(records[strVersionKey])); // 80402
    {
        CDB db("wallet.dat", "r+");
        // A value unlike the current version makes a second write visible: if opening with "cr+"
        // wrote the record again, the read below would return 80402 instead of 60000.
        ASSERT_TRUE(db.WriteFileVersion(60000));
    }
    bitdb.Flush(false); // the next handle opens the file anew
    {
        CDB db("wallet.dat", "cr+");
        int nVersion = 0;
        ASSERT_TRUE(db.Read(std::string("version"), nVersion));
        EXPECT_EQ(60000, nVersion);
    }
}

TEST_F(DBEnvTest, MissingFileWithoutCreateThrowsAndRestoresTheCount)
{
    ASSERT_TRUE(bitdb.Open(Dir()));
    try {
        CDB db("missing.dat", "r+");
        FAIL() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(strprintf("CDB() : can't open database file missing.dat, error %d", ENOENT), e.what());
    }
    // The constructor throws, so no destructor runs to give the use count back; it has to be
    // restored before the throw. A count left at 1 would make later flushes take the file for one
    // in use.
    EXPECT_EQ(0, bitdb.mapFileUseCount["missing.dat"]);
    EXPECT_FALSE(boost::filesystem::exists(Dir() / "missing.dat"));
}

TEST_F(DBEnvTest, HandlesShareOneDatabaseAndFlushDetachesUnusedFiles)
{
    {
        TestDB db1("wallet.dat", "cr+");
        TestDB db2("wallet.dat", "r");
        EXPECT_EQ(db1.Handle(), db2.Handle());
        {
            // The two maps are shared between threads and guarded by cs_db. The inner block
            // releases the lock before the two handles are destroyed.
            LOCK(bitdb.cs_db);
            EXPECT_EQ(db1.Handle(), bitdb.mapOpenDatabases["wallet.dat"]);
            EXPECT_EQ(2, bitdb.mapFileUseCount["wallet.dat"]);
        }
    }
    {
        LOCK(bitdb.cs_db);
        // The count() check has to come before the lookup below, because operator[] would insert a
        // missing entry with the value 0 and hide its absence.
        ASSERT_EQ(1u, bitdb.mapFileUseCount.count("wallet.dat"));
        EXPECT_EQ(0, bitdb.mapFileUseCount["wallet.dat"]);
        EXPECT_NE(nullptr, bitdb.mapOpenDatabases["wallet.dat"]); // outlives its handles
    }

    LogTail log;
    // A closed handle leaves its file in the map with a count of 0. Flush is what closes the
    // shared database and drops the entry, while false keeps the environment itself open.
    bitdb.Flush(false);
    {
        LOCK(bitdb.cs_db);
        EXPECT_EQ(0u, bitdb.mapFileUseCount.count("wallet.dat"));
        EXPECT_EQ(nullptr, bitdb.mapOpenDatabases["wallet.dat"]);
    }
    EXPECT_TRUE(bitdb.fEnvironmentOpen);
    const std::string strLog = log.Text();
    // The order matters: the checkpoint brings the logged changes into the file before the detach
    // ends the file's dependence on the logs.
    EXPECT_NE(std::string::npos, strLog.find("Flush(false)\nwallet.dat refcount=0\nwallet.dat checkpoint\n"
                                             "wallet.dat detach\nwallet.dat closed\nDBFlush(false) ended "));
}

TEST_F(DBEnvTest, FlushAtExitShutsDownOnlyWhenNoFileIsInUse)
{
    // Held by pointer so that the handle can be closed between the two flushes: the first one
    // meets a use count of 1, the second a count of 0.
    auto pdb = std::make_unique<CDB>("wallet.dat", "cr+");
    {
        LogTail log;
        bitdb.Flush(true);
        EXPECT_NE(std::string::npos, log.Text().find("Flush(true)\nwallet.dat refcount=1\n"));
        EXPECT_TRUE(bitdb.fEnvironmentOpen);
        EXPECT_TRUE(boost::filesystem::is_directory(Dir() / "database"));
    }
    pdb.reset();
    // With no file in use the same call now goes all the way: it closes the environment and
    // removes the log directory.
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.fEnvironmentOpen);
    EXPECT_FALSE(boost::filesystem::exists(Dir() / "database"));
    {
        LOCK(bitdb.cs_db);
        EXPECT_TRUE(bitdb.mapFileUseCount.empty());
    }
    // The detached file is whole without the logs.
    ASSERT_TRUE(bitdb.Open(Dir()));
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
    EXPECT_EQ(1u, ReadRawRecords("wallet.dat").size());
}

TEST_F(DBEnvTest, RecordOperations)
{
    CDB db("wallet.dat", "cr+");
    const std::string strKey = "name";
    ASSERT_TRUE(db.Write(strKey, std::string("old")));
    EXPECT_FALSE(db.Write(strKey, std::string("new"), false)); // present: no overwrite
    std::string strValue;
    ASSERT_TRUE(db.Read(strKey, strValue));
    EXPECT_EQ("old", strValue);
    EXPECT_TRUE(db.Write(strKey, std::string("new")));
    ASSERT_TRUE(db.Read(strKey, strValue));
    EXPECT_EQ("new", strValue);

    EXPECT_TRUE(db.Exists(strKey));
    EXPECT_TRUE(db.Erase(strKey));
    EXPECT_FALSE(db.Exists(strKey));
    EXPECT_FALSE(db.Read(strKey, strValue));
    EXPECT_TRUE(db.Erase(strKey)); // absent: still a success

    // A value too short for its type does not read.
    ASSERT_TRUE(db.Write(std::string("short"), (unsigned char)1));
    int64_t nValue = 0;
    // The record holds one byte while an int64_t needs eight. The stream runs out of data, and
    // Read reports that as false instead of letting an exception out.
    EXPECT_FALSE(db.Read(std::string("short"), nValue));

    db.Close();
    EXPECT_FALSE(db.Write(strKey, std::string("closed")));
    // The "version" record does exist in the file, so the failures here and below come from the
    // closed handle and not from a missing key.
    EXPECT_FALSE(db.Read(std::string("version"), nValue));
    EXPECT_FALSE(db.Exists(std::string("version")));
    EXPECT_FALSE(db.Erase(std::string("version")));
    EXPECT_EQ(nullptr, db.GetCursor());
    EXPECT_FALSE(db.BeginTxn());
}

TEST_F(DBEnvTest, CursorPositionsAtAKeyAndWalksInKeyOrder)
{
    CDB db("wallet.dat", "cr+");
    // Written out of order on purpose, so that the walk below shows the order of the keys and not
    // that of the writes.
    for (const char* psz : {"b", "d", "a", "c"})
        ASSERT_TRUE(db.Write(std::string(psz), std::string(psz) + "-value"));
    Dbc* pcursor = db.GetCursor();
    ASSERT_NE(nullptr, pcursor);
    CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER), ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);

    struct Case { unsigned int nFlags; std::string strAt; std::string strKey; };
    const Case cases[] = {
        {DB_SET, "c", "c"},        // the key itself, handed back in the caller's buffer
        {DB_NEXT, "", "d"},
        {DB_SET_RANGE, "", "a"}, // the first key at or after: the empty string sorts first
        {DB_NEXT, "", "b"},
    };
    // ssKey carries the wanted key in and the found key out, so it is refilled on each round;
    // DB_NEXT ignores what it holds. The cursor keeps its place between rounds: c, then d, then
    // back to a, then b. The empty string is stored as the single byte 00, which sorts before "a",
    // stored as 01 61.
    for (const Case& c : cases) {
        ssKey.clear();
        ssKey << c.strAt;
        ssValue.clear();
        ASSERT_EQ(0, db.ReadAtCursor(pcursor, ssKey, ssValue, c.nFlags)) << c.strAt;
        std::string strKey, strValue;
        ssKey >> strKey;
        ssValue >> strValue;
        EXPECT_EQ(c.strKey, strKey);
        EXPECT_EQ(c.strKey + "-value", strValue);
    }
    ssKey.clear();
    ssKey << std::string(8, 'z'); // sorts after "version" (length 7)
    EXPECT_EQ(DB_NOTFOUND, db.ReadAtCursor(pcursor, ssKey, ssValue, DB_SET_RANGE));
    // The library requires cursors to be closed before their database handle, and db is closed at
    // the end of this scope.
    pcursor->close();
}

TEST_F(DBEnvTest, TransactionsCommitAbortAndCloseAborts)
{
    CDB db("wallet.dat", "cr+");
    EXPECT_FALSE(db.CommitTxn());
    EXPECT_FALSE(db.AbortTxn());
    ASSERT_TRUE(db.BeginTxn());
    EXPECT_FALSE(db.BeginTxn()); // one at a time
    ASSERT_TRUE(db.Write(std::string("aborted"), 1));
    // The handle reads through its own open transaction, so it sees the write before any commit;
    // after the abort the record is gone.
    EXPECT_TRUE(db.Exists(std::string("aborted")));
    ASSERT_TRUE(db.AbortTxn());
    EXPECT_FALSE(db.Exists(std::string("aborted")));

    ASSERT_TRUE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("committed"), 2));
    ASSERT_TRUE(db.CommitTxn());
    EXPECT_TRUE(db.Exists(std::string("committed")));

    ASSERT_TRUE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("open at close"), 3));
    // Closing with a transaction still open aborts it. The records are then read back through a
    // new handle, so only what was committed can show up.
    db.Close();
    RawRecords records = ReadRawRecords("wallet.dat");
    EXPECT_EQ(1u, records.count(RawKey("committed")));
    EXPECT_EQ(0u, records.count(RawKey("open at close")));
    EXPECT_EQ(0u, records.count(RawKey("aborted")));
}

TEST_F(DBEnvTest, FaultSeamFailsTheNthPutBeginAndCommit)
{
    CDB db("wallet.dat", "cr+");
    DBFaultPlan plan;
    // The count starts when the plan is armed: the "version" record written by the constructor is
    // not included, so "first" passes and "second" is the write that fails.
    plan.FailAt(DBFault::Write, 2);
    EXPECT_TRUE(db.Write(std::string("first"), 1));
    EXPECT_FALSE(db.Write(std::string("second"), 2));
    EXPECT_TRUE(db.Write(std::string("third"), 3));
    EXPECT_FALSE(db.Exists(std::string("second")));

    plan.FailAt(DBFault::TxnBegin, 1);
    EXPECT_FALSE(db.BeginTxn());
    DbTxn* ptxn = bitdb.BeginTxn(); // only the first begin fails
    ASSERT_NE(nullptr, ptxn);
    // This transaction was begun on the environment directly, so no CDB object ends it and the
    // test has to.
    ptxn->abort();

    plan.FailAt(DBFault::TxnCommit, 1);
    ASSERT_TRUE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("in failed commit"), 4));
    // A failed commit also ends the transaction: its write is rolled back and the handle forgets
    // it, which is why the abort below has nothing to act on.
    EXPECT_FALSE(db.CommitTxn());
    EXPECT_FALSE(db.Exists(std::string("in failed commit")));
    EXPECT_FALSE(db.AbortTxn()); // nothing left to abort
}

TEST_F(DBEnvTest, WritersCheckpointAtEveryCloseReadersOnlyPastTheLogSize)
{
    { CDB db("wallet.dat", "cr+"); }
    // The file was created through a handle that is already closed, so that handle's checkpoint
    // lies before the measurement. This writer stays open until the end, since closing it would
    // move the checkpoint as well.
    CDB writer("wallet.dat", "r+");
    ASSERT_TRUE(writer.Write(std::string("a"), std::string(100, 'a')));
    auto lsnBefore = LastCheckpoint();
    { CDB reader("wallet.dat", "r"); }
    EXPECT_EQ(lsnBefore, LastCheckpoint()) << "a reader checkpointed under 100 MiB of log within a minute";

    // Past -dblogsize (here 1 x 1,024 kilobytes) a reader checkpoints too.
    SetArg("-dblogsize", "1");
    // 150 values of 10,000 bytes make about 1.5 million bytes of log, more than the limit of
    // 1,048,576.
    for (int i = 0; i < 150; i++)
        ASSERT_TRUE(writer.Write(strprintf("big%d", i), std::string(10000, 'b')));
    { CDB reader("wallet.dat", "r"); }
    auto lsnReader = LastCheckpoint();
    // Arguments are global, so the limit is raised again. It also makes the next checkpoint the
    // result of the writer's close and not of the log size.
    SetArg("-dblogsize", "100");
    EXPECT_NE(lsnBefore, lsnReader);

    ASSERT_TRUE(writer.Write(std::string("c"), std::string(100, 'c')));
    writer.Close();
    EXPECT_NE(lsnReader, LastCheckpoint()) << "a writer checkpoints at every close";
}

TEST_F(DBEnvTest, MemoryEnvironmentKeepsNoFiles)
{
    LogTail log;
    // This has to come before the first CDB, whose constructor would otherwise open the
    // environment on disk, and MakeMock throws on one that is already open.
    bitdb.MakeMock();
    EXPECT_TRUE(bitdb.fEnvironmentOpen);
    EXPECT_TRUE(bitdb.fMemoryOnly);
    EXPECT_NE(std::string::npos, log.Text().find("CDBEnv::MakeMock()\n"));
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::string("a"), 1));
    }
    {
        CDB db("wallet.dat", "r");
        int n = 0;
        // The first handle is closed by now; the value survives because the in-memory database
        // belongs to the environment and not to the handle.
        ASSERT_TRUE(db.Read(std::string("a"), n));
        EXPECT_EQ(1, n);
    }
    EXPECT_FALSE(boost::filesystem::exists(Dir() / "wallet.dat"));
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.fEnvironmentOpen);
}

} // namespace
