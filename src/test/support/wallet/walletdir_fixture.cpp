/*
 * Resets the wallet database environment and its directory around each test, and moves a file's
 * records in and out as raw serialized bytes. Setup and teardown both close the environment before
 * deleting files, so no open handle refers to a file being removed.
 */
#include "test/support/wallet/walletdir_fixture.h"

#include "wallet/dbfault.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

void WalletDirTest::SetUp()
{
    nOldUmask = umask(022);
    CloseWalletEnv();
    RemoveWalletFiles();
}

void WalletDirTest::TearDown()
{
    SetDBFaultHook(nullptr);
    CloseWalletEnv();
    RemoveWalletFiles();
    umask(nOldUmask);
}

boost::filesystem::path WalletDirTest::Dir()
{
    return GetDataDir();
}

void WalletDirTest::CloseWalletEnv()
{
    LOCK(bitdb.cs_db);
    for (auto& entry : bitdb.mapOpenDatabases) {
        if (entry.second) {
            // Berkeley DB wants database handles closed before the environment they belong to,
            // hence this loop ahead of EnvShutdown.
            entry.second->close(0);
            delete entry.second;
        }
    }
    bitdb.mapOpenDatabases.clear();
    bitdb.mapFileUseCount.clear();
    bitdb.EnvShutdown();
}

void WalletDirTest::RemoveWalletFiles()
{
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened gives an empty range instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(Dir().string(), ec)) {
        if (entry.path().filename() != "debug.log")
            std::filesystem::remove_all(entry.path(), ec);
    }
}

RawRecords WalletDirTest::ReadRawRecords(const std::string& strFile)
{
    RawRecords records;
    CDB db(strFile.c_str(), "r");
    Dbc* pcursor = db.GetCursor();
    EXPECT_TRUE(pcursor != nullptr);
    if (!pcursor)
        return records;
    while (true) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        int ret = db.ReadAtCursor(pcursor, ssKey, ssValue);
        if (ret != 0) {
            // DB_NOTFOUND marks the end of the records; another code fails the test, and the
            // records read so far are still returned.
            EXPECT_EQ(DB_NOTFOUND, ret);
            break;
        }
        records[ssKey.str()] = ssValue.str();
    }
    pcursor->close();
    return records;
}

void WalletDirTest::WriteRawRecords(const std::string& strFile, const RawRecords& records)
{
    CDB db(strFile.c_str(), "cr+");
    for (const auto& record : records) {
        CDataStream ssKey(record.first.data(), record.first.data() + record.first.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CDataStream ssValue(record.second.data(), record.second.data() + record.second.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        // A failed assertion leaves only this function, so the caller runs on with the remaining
        // records unwritten.
        ASSERT_TRUE(db.PutSerialized(ssKey, ssValue, true));
    }
}

int WalletDirTest::FileMode(const boost::filesystem::path& path)
{
    struct stat st;
    if (stat(path.string().c_str(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

std::string RawKey(const std::string& strType, const std::string& strRest)
{
    // A single length byte matches the serialized form for types shorter than 253 letters: "pool"
    // becomes the byte 4 and four letters, five bytes before strRest.
    return std::string(1, (char)strType.size()) + strType + strRest;
}
