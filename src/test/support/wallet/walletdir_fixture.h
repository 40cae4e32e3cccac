// A test of the wallet database layer over bitdb in the test program's data directory: every
// test starts and ends with the environment shut down and no database files, under umask 022
// (so that owner-only modes are the code's doing), with no fault hook installed. Runs in the
// test's thread; bitdb's own lock guards what it touches.
#ifndef OSTRINE_TEST_SUPPORT_WALLETDIR_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETDIR_FIXTURE_H

#include "wallet/db.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <sys/types.h>

// Records as serialized bytes, key -> value, in key order (the file's order).
typedef std::map<std::string, std::string> RawRecords;

class WalletDirTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The data directory, the environment's home.
    static boost::filesystem::path Dir();
    // Closes every shared handle and shuts bitdb down, whatever the use counts say.
    static void CloseWalletEnv();
    // Removes everything in the data directory but the debug log.
    static void RemoveWalletFiles();

    // Every record of the file, read through a cursor of a read-only handle.
    static RawRecords ReadRawRecords(const std::string& strFile);
    // Puts the records into the file (created with its "version" record when missing).
    static void WriteRawRecords(const std::string& strFile, const RawRecords& records);
    // The file's mode bits (permission part), or -1 when it is missing.
    static int FileMode(const boost::filesystem::path& path);

private:
    mode_t nOldUmask = 0;
};

// A serialized record key: the type string's length byte and letters, then rest.
std::string RawKey(const std::string& strType, const std::string& strRest = "");

#endif // OSTRINE_TEST_SUPPORT_WALLETDIR_FIXTURE_H
