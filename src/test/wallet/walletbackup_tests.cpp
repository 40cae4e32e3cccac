// Backups of the wallet file (into a directory, over a file, onto another file system, refused)
// and the salvage of a file into a new one: its name for the damaged original, the keys-only
// mode, and the choice between live records and the stale copies an aggressive salvage finds.
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>

namespace {

std::string FileBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WalletBackupTest : public WalletDirTest
{
protected:
    CKey key = NewKey();
    TempDir destDir;

    void SetUp() override
    {
        WalletDirTest::SetUp();
        WriteRawRecords("wallet.dat", {KeyRecord(key), Record("name", std::string("a"), std::string("label"))});
    }
};

TEST_F(WalletBackupTest, IntoADirectoryOverAFileAndOntoAnotherFileSystem)
{
    CWallet wallet("wallet.dat");
    const boost::filesystem::path pathOver = destDir.path() / "old-backup";
    {
        std::ofstream out(pathOver.string());
        out << "an older backup";
    }
    chmod(pathOver.string().c_str(), 0644);
    TempDir shmDir("/dev/shm", "ostrine-backup");

    struct Case {
        const char* name;
        boost::filesystem::path dest;
        boost::filesystem::path written;
    };
    const Case cases[] = {
        {"an existing directory", destDir.path(), destDir.path() / "wallet.dat"},
        {"a new file", destDir.path() / "new-backup", destDir.path() / "new-backup"},
        {"an existing file of another mode", pathOver, pathOver},
        {"a directory on tmpfs", shmDir.path(), shmDir.path() / "wallet.dat"},
    };
    for (const Case& c : cases) {
        LogTail log;
        ASSERT_TRUE(BackupWallet(wallet, c.dest.string())) << c.name;
        EXPECT_EQ(FileBytes(Dir() / "wallet.dat"), FileBytes(c.written)) << c.name;
        EXPECT_EQ(0600, FileMode(c.written)) << c.name;
        EXPECT_NE(std::string::npos, log.Text().find("copied wallet.dat to " + c.written.string() + "\n")) << c.name;
    }
    // The backup is a whole wallet file without the logs.
    CloseWalletEnv();
    boost::filesystem::copy_file(destDir.path() / "wallet.dat", Dir() / "copy.dat");
    EXPECT_EQ("", RecordsDiff(ReadRawRecords("wallet.dat"), ReadRawRecords("copy.dat")));
}

TEST_F(WalletBackupTest, FailureIsLoggedWithTheReason)
{
    CWallet wallet("wallet.dat");
    const boost::filesystem::path dest = destDir.path() / "missing" / "backup.dat";
    LogTail log;
    EXPECT_FALSE(BackupWallet(wallet, dest.string()));
    EXPECT_NE(std::string::npos, log.Text().find("error copying wallet.dat to " + dest.string() + " - No such file or directory\n"))
        << log.Text();

    CWallet memoryOnly;
    EXPECT_FALSE(BackupWallet(memoryOnly, destDir.path().string()));
}

class WalletRecoverTest : public WalletDirTest
{
protected:
    // The "wallet.<time>.bak" files of the data directory.
    static std::vector<std::string> BakFiles()
    {
        std::vector<std::string> v;
        const std::regex re("wallet\\.[0-9]+\\.bak");
        for (boost::filesystem::directory_iterator it(Dir()), end; it != end; ++it)
            if (std::regex_match(it->path().filename().string(), re))
                v.push_back(it->path().filename().string());
        return v;
    }
    static bool RecoverFile(bool fOnlyKeys)
    {
        EXPECT_TRUE(bitdb.Open(Dir()));
        return CWalletDB::Recover(bitdb, "wallet.dat", fOnlyKeys);
    }
};

TEST_F(WalletRecoverTest, KeysOnlyKeepsParsedKeyRecordsAndSkipsADuplicateMasterKey)
{
    const CKey key = NewKey();
    const CKey other = NewKey();
    CWalletKey wkey;
    wkey.vchPrivKey = other.GetPrivKey();
    // The same master key id 1 under a key with a trailing byte: two records, one id.
    const RawRecord duplicateMkey = {RecordBytes(std::string("mkey")) + RecordBytes(1u) + "x", RecordBytes(CMasterKey())};
    const RawRecord brokenKey = Record("key", NewKey().GetPubKey(), CPrivKey(10, 1));
    const RawRecords others = {Record("name", std::string("a"), std::string("label")), TxRecord(SampleWalletTx(1, key, 10)),
                               Record("pool", (int64_t)1, CKeyPool(5, key.GetPubKey())), Record("minversion", 60000),
                               Record("defaultkey", key.GetPubKey())};

    struct Case {
        const char* name;
        RawRecords keys;    // kept
        RawRecords skipped; // key records that do not parse
        const char* warning;
    };
    const Case cases[] = {
        {"plain", {KeyRecord(key), Record("wkey", other.GetPubKey(), wkey)}, {brokenKey},
         "WARNING: CWalletDB::Recover skipping key: Error reading wallet database: CPrivKey corrupt\n"},
        {"encrypted", {Record("mkey", 1u, CMasterKey()), Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7))},
         {duplicateMkey}, "WARNING: CWalletDB::Recover skipping mkey: Error reading wallet database: duplicate CMasterKey id 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseWalletEnv();
        RemoveWalletFiles();
        RawRecords records = others;
        records.insert(c.keys.begin(), c.keys.end());
        records.insert(c.skipped.begin(), c.skipped.end());
        WriteRawRecords("wallet.dat", records);
        const RawRecords original = ReadRawRecords("wallet.dat");
        CloseWalletEnv();

        LogTail log;
        ASSERT_TRUE(RecoverFile(true));
        const std::string strLog = log.Text();
        EXPECT_NE(std::string::npos, strLog.find(c.warning)) << strLog;
        EXPECT_EQ("", RecordsDiff(c.keys, ReadRawRecords("wallet.dat")));

        // The damaged original stays under its new name.
        const std::vector<std::string> vBak = BakFiles();
        ASSERT_EQ(1u, vBak.size());
        EXPECT_NE(std::string::npos, strLog.find("Renamed wallet.dat to " + vBak[0] + "\n"));
        CloseWalletEnv();
        EXPECT_EQ("", RecordsDiff(original, ReadRawRecords(vBak[0])));
    }
}

// A wallet file whose transactions were each rewritten with a spent mark and whose master key was
// re-encrypted: freed pages hold the old values, which an aggressive salvage lists first.
TEST_F(WalletRecoverTest, KeepsTheLiveCopyOfRewrittenRecords)
{
    const CKey key = NewKey();
    CMasterKey mkeyOld;
    mkeyOld.vchCryptedKey.assign(48, 1);
    CMasterKey mkeyNew = mkeyOld;
    mkeyNew.vchCryptedKey.assign(48, 2);
    mkeyNew.nDeriveIterations = 40000;

    RawRecords records = {KeyRecord(key), Record("mkey", 1u, mkeyOld)};
    std::vector<CWalletTx> vtx;
    for (int i = 0; i < 600; i++) {
        vtx.push_back(SampleWalletTx(i, key, 10 + i, i));
        records.insert(TxRecord(vtx.back()));
    }
    WriteRawRecords("wallet.dat", records);
    RawRecords rewritten = {Record("mkey", 1u, mkeyNew)};
    for (CWalletTx& wtx : vtx) {
        wtx.vSpentFlags.assign(1, 1);
        wtx.mapTxValues["comment"] = "paid";
        rewritten.insert(TxRecord(wtx));
    }
    WriteRawRecords("wallet.dat", rewritten);
    RawRecords live = ReadRawRecords("wallet.dat");
    CloseWalletEnv();

    // The fixture shows the fault: keeping the first copy of an aggressive dump would bring
    // old values back.
    {
        ASSERT_TRUE(bitdb.Open(Dir()));
        std::vector<CDBEnv::KeyValPair> vAggressive;
        bitdb.Salvage("wallet.dat", true, vAggressive);
        std::map<std::vector<unsigned char>, std::vector<unsigned char>> mapFirst;
        for (const auto& row : vAggressive)
            mapFirst.insert(row);
        int nStale = 0;
        for (const auto& row : mapFirst) {
            auto it = live.find(std::string(row.first.begin(), row.first.end()));
            nStale += it != live.end() && it->second != std::string(row.second.begin(), row.second.end());
        }
        EXPECT_GT(nStale, 0);
        CloseWalletEnv();
    }

    LogTail logRecover;
    ASSERT_TRUE(RecoverFile(false)) << logRecover.Text();
    EXPECT_EQ("", RecordsDiff(live, ReadRawRecords("wallet.dat")));
}

TEST_F(WalletRecoverTest, MergeTakesOnlyMissingKeysFromTheAggressiveDump)
{
    auto row = [](const RawRecord& r) {
        return CDBEnv::KeyValPair(std::vector<unsigned char>(r.first.begin(), r.first.end()),
                                  std::vector<unsigned char>(r.second.begin(), r.second.end()));
    };
    const CKey key = NewKey();
    const CKey lost = NewKey();
    CMasterKey mkeyOld, mkeyNew;
    mkeyNew.nDeriveIterations = 99999;
    const CWalletTx wtx = SampleWalletTx(1, key, 10);
    const auto liveKey = row(KeyRecord(key));
    const auto liveMkey = row(Record("mkey", 1u, mkeyNew));
    const auto staleMkey = row(Record("mkey", 1u, mkeyOld));
    const auto lostCkeyOld = row(Record("ckey", lost.GetPubKey(), std::vector<unsigned char>(48, 1)));
    const auto lostCkeyNew = row(Record("ckey", lost.GetPubKey(), std::vector<unsigned char>(48, 2)));
    const auto lostTx = row(TxRecord(wtx));
    // A key record off a damaged page: its value is no private key.
    const auto brokenKey = row(Record("key", NewKey().GetPubKey(), std::vector<unsigned char>(279, 0x33)));

    const std::vector<CDBEnv::KeyValPair> vMerged = MergeSalvagedRecords(
        {liveKey, liveMkey}, {staleMkey, liveKey, lostCkeyOld, lostTx, brokenKey, liveMkey, lostCkeyNew});
    const std::vector<CDBEnv::KeyValPair> vExpected = {liveKey, liveMkey, lostCkeyNew};
    EXPECT_EQ(vExpected, vMerged);
}

TEST_F(WalletRecoverTest, FileWithoutRecordsOrNotADatabaseFails)
{
    // A database without a single record.
    ASSERT_TRUE(bitdb.Open(Dir()));
    {
        Db db(bitdb.dbEnvHandle, 0);
        ASSERT_EQ(0, db.open(nullptr, "wallet.dat", "main", DB_BTREE, DB_CREATE, 0600));
        db.close(0);
    }
    LogTail log;
    EXPECT_FALSE(RecoverFile(false));
    // The file is put back under its own name: a missing wallet.dat would be replaced by a new
    // wallet of new keys on the next start.
    EXPECT_TRUE(BakFiles().empty());
    const std::string strText = log.Text();
    const size_t nFound = strText.find("Salvage(aggressive) found no records in wallet.");
    ASSERT_NE(std::string::npos, nFound) << strText;
    const std::string strBak = strText.substr(nFound + 40, strText.find(".\n", nFound) - nFound - 40);
    EXPECT_NE(std::string::npos, strText.find("Put " + strBak + " back as wallet.dat\n")) << strText;
    EXPECT_TRUE(boost::filesystem::exists(Dir() / "wallet.dat"));

    // Bytes that are no database at all cannot even be renamed through the environment.
    CloseWalletEnv();
    RemoveWalletFiles();
    {
        std::ofstream out((Dir() / "wallet.dat").string(), std::ios::binary);
        out << std::string(8192, '\x5a');
    }
    LogTail logGarbage;
    EXPECT_FALSE(RecoverFile(false));
    EXPECT_NE(std::string::npos, logGarbage.Text().find("Failed to rename wallet.dat to wallet.")) << logGarbage.Text();
}

} // namespace
