/*
 * Runs CLevelDB and CLevelDBBatch against stores in temporary directories, covering the byte form
 * of records, failed reads, batches, reopening, wiping, memory stores and error reporting. Each
 * test that opens a store has its own TempDir, so no data passes between tests. Dump exposes the
 * raw records for comparison, while LogCapture shows which messages a store wrote. The last test
 * needs no store and passes statuses straight to HandleError.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <leveldb/status.h>
#include <memory>

#include "node/leveldb.h"
#include "test/support/core/record_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/util_fixture.h"
#include "util/uint256.h"

namespace {

// Every raw key and value of a store, in key order, as hex.
std::vector<std::pair<std::string, std::string> > Dump(CLevelDB& db)
{
    std::vector<std::pair<std::string, std::string> > v;
    // The iterator must be destroyed before its database closes; the unique_ptr does that on
    // return, while the caller's db is still open.
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator());
    for (it->SeekToFirst(); it->Valid(); it->Next())
        v.push_back(std::make_pair(HexStr(it->key().data(), it->key().data() + it->key().size()),
                                   HexStr(it->value().data(), it->value().data() + it->value().size())));
    return v;
}

} // namespace

TEST(LevelDB, ReadsWritesAndEncodesKeysWithTheSerializer)
{
    TempDir dir;
    CLevelDB db(dir.path() / "store", 1 << 20);
    uint256 hash(0x1234);
    EXPECT_TRUE(db.Write(std::make_pair('c', hash), 7));
    EXPECT_TRUE(db.Write(std::make_pair('F', std::string("txindex")), '1'));
    EXPECT_TRUE(db.Write(std::make_pair('f', -2), uint256(5)));
    EXPECT_TRUE(db.Write('l', 3));

    // Records come back in key byte order, not write order: 'F' (46) precedes 'c' (63), though 'c'
    // was written first. Integers are little-endian, so the hash 0x1234 begins 3412 and -2 is
    // feffffff. A string carries its length (07), while the lone char '1' is just 31.
    const std::vector<std::pair<std::string, std::string> > expected = {
        {"46" "07" "7478696e646578", "31"},                                  // 'F', name length, "txindex"
        {"63" "3412" + std::string(60, '0'), "07000000"},                    // 'c' and the hash bytes
        {"66" "feffffff", "05" + std::string(62, '0')},                     // 'f' and a signed 32-bit number
        {"6c", "03000000"},
    };
    EXPECT_EQ(Dump(db), expected);

    int n = 0;
    EXPECT_TRUE(db.Read(std::make_pair('c', hash), n));
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(db.Exists('l'));
    EXPECT_TRUE(db.Erase('l'));
    EXPECT_FALSE(db.Exists('l'));
}

TEST(LevelDB, AbsentOrUndecodableValuesReadAsFalse)
{
    TempDir dir;
    CLevelDB db(dir.path() / "store", 1 << 20);
    LogCapture log;
    int n = 42;
    EXPECT_FALSE(db.Read('x', n));
    EXPECT_EQ(n, 42) << "an absent key leaves the value alone";
    EXPECT_EQ(log.Written(), "") << "absence is not logged";

    // The cast decides the stored size: a plain 1 would be an int and fill the four bytes the next
    // read wants.
    db.Write('s', (unsigned char)1); // one byte where four are needed
    EXPECT_FALSE(db.Read('s', n));
    db.Write('e', std::make_pair(9, 10)); // eight bytes: the first four make an int
    EXPECT_TRUE(db.Read('e', n));
    EXPECT_EQ(n, 9);
    db.Write('v', (unsigned char)0xfe); // a compact size announcing four more bytes that are not there
    std::vector<unsigned char> vch;
    EXPECT_FALSE(db.Read('v', vch));
}

TEST(LevelDB, BatchesCommitTogether)
{
    TempDir dir;
    CLevelDB db(dir.path() / "store", 1 << 20);
    db.Write('a', 1);
    CLevelDBBatch batch;
    batch.Write('b', 2);
    batch.Erase('a');
    batch.Write('c', 3);
    int n;
    EXPECT_TRUE(db.Read('a', n)) << "nothing happens before the commit";
    EXPECT_FALSE(db.Exists('b'));
    EXPECT_TRUE(db.WriteBatch(batch, true));
    EXPECT_FALSE(db.Exists('a'));
    EXPECT_TRUE(db.Read('c', n));
    EXPECT_EQ(n, 3);

    CLevelDBBatch empty;
    EXPECT_TRUE(db.WriteBatch(empty, true));
    EXPECT_TRUE(db.SyncToDisk());
}

TEST(LevelDB, ValuesSurviveReopening)
{
    TempDir dir;
    {
        // LevelDB locks its directory while open, so this scope must close the first handle before
        // the second can open the same path.
        CLevelDB db(dir.path() / "store", 1 << 20);
        db.Write('k', std::string("kept"));
    }
    {
        CLevelDB db(dir.path() / "store", 1 << 20);
        std::string s;
        EXPECT_TRUE(db.Read('k', s));
        EXPECT_EQ(s, "kept");
    }
    // Wiping destroys the contents; wiping where nothing exists still opens an empty store.
    for (const char* name : {"store", "fresh"}) {
        LogCapture log;
        // The last argument asks for the wipe. In "store" it must remove the 'k' that the plain
        // reopening above could still read.
        CLevelDB db(dir.path() / name, 1 << 20, false, true);
        EXPECT_FALSE(db.Exists('k')) << name;
        EXPECT_TRUE(log.Contains(std::string("Wiping LevelDB in ") + (dir.path() / name).string() + "\n"));
        EXPECT_TRUE(log.Contains("Opening LevelDB in "));
        EXPECT_TRUE(log.Contains("Opened LevelDB successfully\n"));
    }
}

TEST(LevelDB, MemoryStoreLeavesNothingOnDisk)
{
    TempDir dir;
    const boost::filesystem::path path = dir.path() / "memory";
    LogCapture log;
    {
        // The third argument keeps the store in memory. The wipe is requested too, yet it logs
        // nothing here, as the exact log comparison below requires.
        CLevelDB db(path, 1 << 20, true, true);
        db.Write('k', 5);
        int n = 0;
        EXPECT_TRUE(db.Read('k', n));
        EXPECT_EQ(n, 5);
    }
    EXPECT_FALSE(boost::filesystem::exists(path));
    EXPECT_EQ(log.Written(), "Opened LevelDB successfully\n");
}

TEST(LevelDB, OpenFailureIsARuntimeError)
{
    TempDir dir;
    try {
        // LevelDB creates the store's own directory but not its parents, so the absent "missing"
        // makes the open fail.
        CLevelDB db(dir.path() / "missing" / "parent", 1 << 20);
        FAIL() << "opened a store whose parent directory does not exist";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test that leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("CLevelDB(): error opening database environment ", 0), 0u) << e.what();
    }
}

TEST(LevelDB, StatusKindsBecomeTheirErrorTexts)
{
    struct Case { leveldb::Status status; const char* text; };
    const Case cases[] = {
        {leveldb::Status::Corruption("x"), "Database corrupted"},
        {leveldb::Status::IOError("x"), "Database I/O error"},
        {leveldb::Status::NotFound("x"), "Database entry missing"},
        {leveldb::Status::InvalidArgument("x"), "Unknown database error"},
        {leveldb::Status::NotSupported("x"), "Unknown database error"},
    };
    for (const Case& c : cases) {
        try {
            HandleError(c.status);
            // Unlike FAIL, ADD_FAILURE does not return, so the remaining statuses are still
            // checked.
            ADD_FAILURE() << c.text;
        } catch (const leveldb_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_NO_THROW(HandleError(leveldb::Status::OK()));
}
