// ostrine-testnode -usewallet as a child process: start-up's text for each load result of a file
// made for it; after an encryption and an orderly stop no private key the wallet ever held stays
// in any file of the data directory; and a node SIGKILLed at every step of the encryption's
// rewrite and at seeded records of its copy restarts without "corrupt", with every key id, an
// encrypted wallet unlocking with its passphrase and, once stopped in order, no secret on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/testnode_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

namespace {

// The secrets whose 32 bytes appear in a file of the directory tree, each with its first place.
std::map<std::string, std::string> FindSecrets(const boost::filesystem::path& pathDir, const std::vector<std::string>& vSecrets)
{
    std::unordered_set<std::string> setSecrets(vSecrets.begin(), vSecrets.end());
    std::unordered_set<uint64_t> setPrefixes;
    for (const std::string& s : vSecrets) {
        uint64_t n;
        memcpy(&n, s.data(), sizeof(n));
        setPrefixes.insert(n);
    }
    std::map<std::string, std::string> mapFound;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pathDir.string())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string strData((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 32 <= strData.size(); i++) {
            uint64_t n;
            memcpy(&n, strData.data() + i, sizeof(n));
            if (setPrefixes.count(n) && setSecrets.count(strData.substr(i, 32)))
                mapFound.insert(std::make_pair(strData.substr(i, 32), entry.path().string() + " at " + std::to_string(i)));
        }
    }
    return mapFound;
}

TEST_F(WalletNodeRun, EachLoadResultShowsStartUpsText)
{
    const CKey key = NewKey();
    RawRecord badTx = TxRecord(SampleWalletTx(7, key, 100));
    badTx.first = RecordBytes(std::string("tx")) + RecordBytes(uint256(5));
    const std::string strNewer = "Error: Error loading wallet.dat: Wallet requires newer version of Dazuzedezuv\n\n";

    struct Case {
        const char* name;
        RawRecords records;
        int nStatus;
        std::string strErr;
    };
    const Case cases[] = {
        {"a sound file", {KeyRecord(key), Record("defaultkey", key.GetPubKey())}, 0, ""},
        {"a broken private key", {Record("key", key.GetPubKey(), CPrivKey(10, 1))}, 1,
         "Error: Error loading wallet.dat: Wallet corrupted\n\n"},
        {"a transaction under another hash", {KeyRecord(key), Record("defaultkey", key.GetPubKey()), badTx}, 0,
         "Warning: Warning: error reading wallet.dat! All keys read correctly, but transaction data or address book entries "
         "might be missing or incorrect.\n"},
        {"minversion one above this client", {KeyRecord(key), Record("minversion", 80403)}, 1, strNewer},
        {"encrypted at version 50000", {Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7)),
                                        Record("mkey", 1u, CMasterKey()), Record("version", 50000)},
         1, "Error: Wallet needed to be rewritten: restart Dazuzedezuv to complete\n\n"},
    };
    int nRun = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::filesystem::path datadir = NewDataDir("load" + std::to_string(nRun++));
        {
            InProcessWallet env(NetDir(datadir));
            CDB db("wallet.dat", "cr+");
            for (const auto& record : c.records) {
                CDataStream ssKey(record.first.data(), record.first.data() + record.first.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
                CDataStream ssValue(record.second.data(), record.second.data() + record.second.size(), SERTYPE_DISK,
                                    CLIENT_VERSION_NUMBER);
                ASSERT_TRUE(db.PutSerialized(ssKey, ssValue, true));
            }
        }
        const RunResult r = RunNode(Args(datadir));
        EXPECT_EQ(c.nStatus, r.nStatus);
        EXPECT_EQ(c.strErr, r.strErr);
    }
}

TEST_F(WalletNodeRun, VerificationSalvagesADamagedFileOrFailsWithStartUpsText)
{
    const boost::filesystem::path datadir = NewDataDir("made");
    ASSERT_EQ(0, RunNode(Args(datadir, {"-keypool=300"})).nStatus);
    const boost::filesystem::path pathWallet = NetDir(datadir) / "wallet.dat";
    std::set<std::string> setIds = PrintedKeyIds(RunNode(Args(datadir, {"-printwallet"})).strOut);
    ASSERT_EQ(301u, setIds.size());

    // One data page in the middle overwritten.
    const boost::filesystem::path damaged = NewDataDir("damaged");
    CopyDir(NetDir(datadir), NetDir(damaged));
    {
        std::fstream f((NetDir(damaged) / "wallet.dat").string(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 6);
        f << std::string(4096, '\x33');
    }
    const RunResult r = RunNode(Args(damaged, {"-printwallet"}));
    EXPECT_EQ(0, r.nStatus) << r.strErr;
    EXPECT_EQ("Warning: Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as wallet.{timestamp}.bak in " +
                  NetDir(damaged).string() + "; if your balance or transactions are incorrect you should restore from a backup.\n",
              r.strErr);

    // Bytes that are no database cannot be salvaged.
    const boost::filesystem::path garbage = NewDataDir("garbage");
    std::ofstream((NetDir(garbage) / "wallet.dat").string(), std::ios::binary) << std::string(8192, '\x5a');
    const RunResult rGarbage = RunNode(Args(garbage));
    EXPECT_EQ(1, rGarbage.nStatus);
    EXPECT_EQ("Error: wallet.dat corrupt, salvage failed\n", rGarbage.strErr);
}

TEST_F(WalletNodeRun, NoSecretStaysOnDiskAfterEncryption)
{
    const boost::filesystem::path datadir = NewDataDir("secrets");
    ASSERT_EQ(0, RunNode(Args(datadir, {"-keypool=199"})).nStatus);
    std::vector<std::string> vSecrets;
    {
        InProcessWallet env(NetDir(datadir));
        vSecrets = WalletSecrets(env.Load());
    }
    ASSERT_EQ(200u, vSecrets.size());
    // The scan sees them while the wallet is plain.
    EXPECT_EQ(200u, FindSecrets(NetDir(datadir), vSecrets).size());

    const RunResult r = RunNode(Args(datadir, {"-walletencrypt", "-printwallet"}));
    ASSERT_EQ(0, r.nStatus) << r.strErr;
    EXPECT_EQ(0u, r.strOut.find("begin encrypt\nend encrypt\n"));
    EXPECT_NE(std::string::npos, r.strOut.find("encrypted yes\nunlocks yes\n"));
    {
        InProcessWallet env(NetDir(datadir));
        CWallet& wallet = env.Load();
        ASSERT_TRUE(wallet.Unlock(PassphraseString(PASSPHRASE)));
        const std::vector<std::string> vSince = WalletSecrets(wallet);
        EXPECT_EQ(300u, vSince.size()); // the keys of before and the new pool's
        vSecrets.insert(vSecrets.end(), vSince.begin(), vSince.end());
    }
    const std::map<std::string, std::string> mapFound = FindSecrets(datadir, vSecrets);
    EXPECT_TRUE(mapFound.empty()) << mapFound.size() << " found, one in " << mapFound.begin()->second;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(NetDir(datadir).string()))
        if (entry.path().filename().string().compare(0, 6, "wallet") == 0) {
            EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                      entry.status().permissions() & std::filesystem::perms::all)
                << entry.path();
        }
}

class EncryptionKillRun : public WalletNodeRun
{
protected:
    // SIGKILLs the encryption's rewrite at every step boundary and at seeded records of its copy;
    // each restart must load without "corrupt", keep every key id and the balance, and unlock,
    // and once stopped in order no plain secret may stay on disk. After a kill at "rewrite.copied"
    // or "rewrite.aside" the restart rewrites the encrypted original, whose pages still hold its
    // erased plain keys; the funded wallet is big enough for pages of that copy to reuse their
    // cache buffers.
    void RunEncryptionKills(bool fFunded)
    {
        // 1,000 pool keys; funded, also the committed wallet chain's keys and coins.
        const boost::filesystem::path base = NewDataDir("base");
        if (fFunded) {
            ImportAndFund(base, WalletChainKeys(), {"-keypool=999"});
        } else {
            ASSERT_EQ(0, RunNode(Args(base, {"-keypool=999"})).nStatus);
        }
        const RunResult before = RunNode(Args(base, {"-printwallet"}));
        const std::set<std::string> setIds = PrintedKeyIds(before.strOut);
        ASSERT_EQ(1000u + (fFunded ? WalletChainKeys().size() : 0), setIds.size());
        const std::string strBalance = PrintedAfter(before.strOut, "balance ");
        if (fFunded) {
            ASSERT_NE(strBalance, "0 0 0");
        }
        std::vector<std::string> vSecrets;
        {
            InProcessWallet env(NetDir(base));
            vSecrets = WalletSecrets(env.Load());
        }

        // Each step boundary once, then seeded records of the copy (the file holds some 1,100 key,
        // pool and other records after the encryption).
        std::vector<std::pair<std::string, int>> vKills = {
            {DB_STEP_REWRITE_DETACHED, 1}, {DB_STEP_REWRITE_PUT, 1}, {DB_STEP_REWRITE_COPIED, 1},
            {DB_STEP_REWRITE_ASIDE, 1},    {DB_STEP_REWRITE_RENAMED, 1}, {DB_STEP_REWRITE_DONE, 1},
        };
        std::mt19937 rng(20261227);
        std::set<int> setArrivals;
        while (setArrivals.size() < 20)
            setArrivals.insert(std::uniform_int_distribution<int>(2, 1100)(rng));
        for (int n : setArrivals)
            vKills.push_back({DB_STEP_REWRITE_PUT, n});

        // Four runs at a time: loading 1,000 plain keys takes seconds, each checked one by one.
        const size_t nParallel = 4;
        int nKilled = 0;
        for (size_t nFirst = 0; nFirst < vKills.size(); nFirst += nParallel) {
            const size_t nEnd = std::min(vKills.size(), nFirst + nParallel);
            std::vector<boost::filesystem::path> vDirs;
            std::vector<std::unique_ptr<Child>> vChildren;
            for (size_t i = nFirst; i < nEnd; i++) {
                vDirs.push_back(dir.path() / ("kill" + std::to_string(i)));
                CopyDir(base, vDirs.back());
                vChildren.emplace_back(new Child(Args(vDirs.back(), {"-walletencrypt", "-killatstep=" + vKills[i].first,
                                                                     "-killatarrival=" + std::to_string(vKills[i].second)})));
            }
            for (size_t i = nFirst; i < nEnd; i++) {
                SCOPED_TRACE(vKills[i].first + " #" + std::to_string(vKills[i].second));
                Child& child = *vChildren[i - nFirst];
                ASSERT_TRUE(child.Wait(120000));
                EXPECT_EQ(-SIGKILL, child.result.nStatus) << child.result.strOut << child.result.strErr;
                nKilled += child.result.nStatus == -SIGKILL;
                EXPECT_EQ("begin encrypt\n", child.result.strOut);
            }
            vChildren.clear();
            for (const boost::filesystem::path& datadir : vDirs)
                vChildren.emplace_back(new Child(Args(datadir, {"-printwallet"})));
            for (size_t i = nFirst; i < nEnd; i++) {
                SCOPED_TRACE(vKills[i].first + " #" + std::to_string(vKills[i].second));
                Child& child = *vChildren[i - nFirst];
                ASSERT_TRUE(child.Wait(120000));
                const RunResult& r = child.result;
                EXPECT_EQ(0, r.nStatus) << r.strErr;
                EXPECT_EQ(std::string::npos, r.strErr.find("corrupt")) << r.strErr;
                const std::set<std::string> setAfter = PrintedKeyIds(r.strOut);
                EXPECT_TRUE(std::includes(setAfter.begin(), setAfter.end(), setIds.begin(), setIds.end()))
                    << setAfter.size() << " key ids after the restart";
                EXPECT_EQ(strBalance, PrintedAfter(r.strOut, "balance "));
                const bool fEncrypted = r.strOut.find("encrypted yes\n") != std::string::npos;
                if (!fEncrypted) {
                    EXPECT_NE(std::string::npos, r.strOut.find("encrypted no\n"));
                    continue;
                }
                EXPECT_NE(std::string::npos, r.strOut.find("unlocks yes\n"));
                const std::map<std::string, std::string> mapFound = FindSecrets(vDirs[i - nFirst], vSecrets);
                EXPECT_TRUE(mapFound.empty()) << mapFound.size() << " found, one in " << mapFound.begin()->second;
            }
        }
        EXPECT_EQ((int)vKills.size(), nKilled);
    }
};

TEST_F(EncryptionKillRun, KilledInsideTheEncryptionsRewriteRestartsWithEveryKey)
{
    RunEncryptionKills(false);
}

TEST_F(EncryptionKillRun, KilledInsideTheEncryptionsRewriteOfAFundedWalletKeepsItsBalance)
{
    RunEncryptionKills(true);
}

} // namespace
