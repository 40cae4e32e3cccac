// ostrine-testnode -usewallet on damaged wallet files, as a user meets them: a truncated file
// salvaged by the verification or by -salvagewallet keeps every key it still held over every
// later start; a file that verifies but cannot be opened is salvaged with the original kept
// byte for byte; and a salvage that finds nothing says so on every start, leaving the file where
// it was instead of letting a new wallet take its place.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test/support/core/setup_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/testnode_fixture.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

namespace {

const std::string SALVAGED_WARNING_HEAD = "Warning: Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                                          "wallet.{timestamp}.bak in ";
const std::string SALVAGED_WARNING_TAIL = "; if your balance or transactions are incorrect you should restore from a backup.\n";
const std::string SALVAGE_FAILED = "Error: wallet.dat corrupt, salvage failed\n";

std::string ReadBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The "wallet.<time>.bak" files of a directory.
std::vector<boost::filesystem::path> BackupFiles(const boost::filesystem::path& pathDir)
{
    std::vector<boost::filesystem::path> v;
    for (boost::filesystem::directory_iterator it(pathDir), end; it != end; ++it) {
        const std::string strName = it->path().filename().string();
        if (strName.compare(0, 7, "wallet.") == 0 && strName.size() > 11 && strName.compare(strName.size() - 4, 4, ".bak") == 0)
            v.push_back(it->path());
    }
    return v;
}

class SalvageRun : public WalletNodeRun
{
protected:
    std::string Warning(const boost::filesystem::path& datadir) const
    {
        return SALVAGED_WARNING_HEAD + NetDir(datadir).string() + SALVAGED_WARNING_TAIL;
    }
};

// Cut to two thirds, the file loses pages and with them some keys. The salvaging start reports
// the salvage as failed (it skipped damaged pages) but leaves the new file with what it found;
// the original keys in it are the wallet's, exactly, on each start after that (the salvaged
// file once kept log positions of a log that the failing start deleted, so the next start
// salvaged it again and found nothing). The cut original stays aside unchanged.
TEST_F(SalvageRun, ATruncatedWalletKeepsEveryKeyItHeldOverEveryLaterStart)
{
    struct Case {
        const char* name;
        std::vector<std::string> vSalvageArgs;
    };
    const Case cases[] = {
        {"salvaged by the verification", {}},
        {"salvaged by -salvagewallet", {"-salvagewallet"}},
    };
    int nRun = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::filesystem::path datadir = NewDataDir("cut" + std::to_string(nRun++));
        ASSERT_EQ(0, RunNode(Args(datadir, {"-keypool=300"})).nStatus);
        // Each key's record as the file stores it, by the id -printwallet prints.
        std::map<std::string, RawRecord> mapRecords;
        {
            InProcessWallet env(NetDir(datadir));
            CWallet& wallet = env.Load();
            std::set<CKeyID> setIds;
            wallet.GetKeys(setIds);
            for (const CKeyID& id : setIds) {
                CKey key;
                ASSERT_TRUE(wallet.GetKey(id, key));
                mapRecords[id.ToString()] = KeyRecord(key);
            }
        }
        ASSERT_EQ(301u, mapRecords.size());

        const boost::filesystem::path pathWallet = NetDir(datadir) / "wallet.dat";
        const std::string strWhole = ReadBytes(pathWallet);
        const std::string strCut = strWhole.substr(0, strWhole.size() * 2 / 3);
        std::ofstream(pathWallet.string(), std::ios::binary | std::ios::trunc) << strCut;
        std::set<std::string> setKept;
        for (const auto& entry : mapRecords)
            if (strCut.find(entry.second.first) != std::string::npos && strCut.find(entry.second.second) != std::string::npos)
                setKept.insert(entry.first);
        ASSERT_FALSE(setKept.empty());
        ASSERT_LT(setKept.size(), mapRecords.size()) << "the cut must lose keys, or it damaged nothing";

        const RunResult first = RunNode(Args(datadir, c.vSalvageArgs));
        EXPECT_EQ(1, first.nStatus);
        EXPECT_EQ(SALVAGE_FAILED, first.strErr);
        const RunResult second = RunNode(Args(datadir, {"-printwallet"}));
        ASSERT_EQ(0, second.nStatus) << second.strErr;
        EXPECT_EQ("", second.strErr);
        const std::set<std::string> setFirst = PrintedKeyIds(second.strOut);
        // The library's salvage does not list every record of a page next to a cut one, so the
        // whole records left are an upper bound of what comes back, not the count.
        size_t nOriginalBack = 0;
        for (const std::string& strId : setFirst)
            nOriginalBack += mapRecords.count(strId);
        EXPECT_GT(nOriginalBack, 0u) << "no original key came back";
        EXPECT_LE(nOriginalBack, setKept.size());

        for (int nStart = 3; nStart <= 4; nStart++) {
            SCOPED_TRACE("start " + std::to_string(nStart));
            const RunResult r = RunNode(Args(datadir, {"-printwallet"}));
            EXPECT_EQ(0, r.nStatus);
            EXPECT_EQ("", r.strErr);
            EXPECT_EQ(setFirst, PrintedKeyIds(r.strOut));
        }
        const std::vector<boost::filesystem::path> vBackups = BackupFiles(NetDir(datadir));
        ASSERT_EQ(1u, vBackups.size());
        EXPECT_TRUE(ReadBytes(vBackups[0]) == strCut) << "the original was changed";
    }
}

// A wallet file with two header bytes changed passes the library's verification but its open is
// refused (error 22). It is salvaged like any damaged file, with the warning, instead of ending
// start-up through the loader's exception; the original stays aside byte for byte, and the
// next start loads the salvaged file quietly with the same keys.
TEST_F(SalvageRun, AFileThatVerifiesButCannotBeOpenedIsSalvagedAndKeptAside)
{
    const std::string strDamaged = ReadBytes(TestDataPath("wallet/unopenablewallet.dat"));
    ASSERT_FALSE(strDamaged.empty());
    const boost::filesystem::path datadir = NewDataDir("unopenable");
    std::ofstream((NetDir(datadir) / "wallet.dat").string(), std::ios::binary) << strDamaged;

    const RunResult first = RunNode(Args(datadir, {"-printwallet"}));
    EXPECT_EQ(0, first.nStatus);
    EXPECT_EQ(Warning(datadir), first.strErr);
    const std::set<std::string> setIds = PrintedKeyIds(first.strOut);
    EXPECT_FALSE(setIds.empty());
    const std::vector<boost::filesystem::path> vBackups = BackupFiles(NetDir(datadir));
    ASSERT_EQ(1u, vBackups.size());
    EXPECT_TRUE(ReadBytes(vBackups[0]) == strDamaged) << "the original was changed";

    const RunResult second = RunNode(Args(datadir, {"-printwallet"}));
    EXPECT_EQ(0, second.nStatus);
    EXPECT_EQ("", second.strErr);
    EXPECT_EQ(setIds, PrintedKeyIds(second.strOut));
}

// Bytes that are no database salvage to nothing: start-up ends with its text on standard error
// and in the debug log, also when the salvage was asked for with -salvagewallet, and the file
// stays as wallet.dat unchanged, so the next start says the same rather than making a new
// wallet of new keys in its place.
TEST_F(SalvageRun, ASalvageThatFindsNothingSaysSoOnEveryStartAndLeavesTheFile)
{
    const std::string strGarbage(8192, '\x5a');
    const std::vector<std::string> vRows[] = {{}, {"-salvagewallet"}};
    int nRun = 0;
    for (const std::vector<std::string>& vSalvageArgs : vRows) {
        SCOPED_TRACE(vSalvageArgs.empty() ? "verification" : "-salvagewallet");
        const boost::filesystem::path datadir = NewDataDir("garbage" + std::to_string(nRun++));
        const boost::filesystem::path pathWallet = NetDir(datadir) / "wallet.dat";
        std::ofstream(pathWallet.string(), std::ios::binary) << strGarbage;
        for (int nStart = 1; nStart <= 2; nStart++) {
            SCOPED_TRACE("start " + std::to_string(nStart));
            const size_t nLogBefore = ReadBytes(NetDir(datadir) / "debug.log").size();
            const RunResult r = RunNode(Args(datadir, vSalvageArgs));
            EXPECT_EQ(1, r.nStatus);
            EXPECT_EQ(SALVAGE_FAILED, r.strErr);
            EXPECT_NE(std::string::npos, ReadBytes(NetDir(datadir) / "debug.log").find(SALVAGE_FAILED, nLogBefore));
            EXPECT_TRUE(ReadBytes(pathWallet) == strGarbage) << "wallet.dat was replaced or changed";
            EXPECT_TRUE(BackupFiles(NetDir(datadir)).empty());
        }
    }
}

} // namespace
