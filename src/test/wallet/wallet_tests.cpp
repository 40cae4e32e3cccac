// The wallet object on a real wallet file: feature levels and the records they write, key and
// script records, the default key, write failures, the wallet without file and the signals.
#include <gtest/gtest.h>

#include <string>

#include "crypto/hash.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/util.h"
#include "wallet/walletdb.h"

namespace {

// Changes a wallet through its public calls, then reads the records back from its file, so that
// what the object holds and what reached the disk are checked separately. The two helpers look up
// the level records, in the fixture's wallet file unless another is named. An aborted transaction,
// injected write failures and a wallet without a file make memory and disk differ on purpose.
class WalletTest : public WalletFileTest
{
protected:
    // The "minversion" record's value, or -1 when there is none.
    static int StoredMinVersion(const std::string& strFile = WalletFile())
    {
        int nVersion = -1;
        CWalletDB walletdb(strFile);
        if (!walletdb.Read(std::string("minversion"), nVersion))
            return -1;
        return nVersion;
    }
    static bool HasLegacySetting(const std::string& strFile = WalletFile())
    {
        // Exactly one record of the type counts; none, or several, gives false.
        return RecordsOfType("setting", strFile).size() == 1;
    }
};

TEST_F(WalletTest, NewKeysFollowTheMaximumLevel)
{
    // Never raised: uncompressed keys, the level stays, nothing about levels is written.
    const CPubKey pubOld = pwallet->GenerateNewKey();
    // An uncompressed public key is a prefix byte and two 32-byte coordinates; the compressed one
    // below keeps a single coordinate, hence 33.
    EXPECT_EQ(65u, pubOld.Raw().size());
    EXPECT_EQ(FEATURE_LEVEL_BASE, pwallet->nFeatureLevel);
    EXPECT_EQ(-1, StoredMinVersion());

    ASSERT_TRUE(pwallet->SetMaxVersion(FEATURE_LEVEL_COMPRESSED_KEYS));
    const CPubKey pubNew = pwallet->GenerateNewKey();
    EXPECT_EQ(33u, pubNew.Raw().size());
    // Raising the maximum only permits the level; generating the compressed key is what moves it.
    EXPECT_EQ(FEATURE_LEVEL_COMPRESSED_KEYS, pwallet->nFeatureLevel);
    EXPECT_EQ(60000, StoredMinVersion());
    EXPECT_TRUE(HasLegacySetting());
    EXPECT_EQ(2u, RecordsOfType("key").size());
}

TEST_F(WalletTest, MinVersionWritesByLevel)
{
    struct Case {
        const char* what;
        int nMax;
        WalletFeature level;
        // Matters only when the requested level lies above nMax: the request for 40000 with a
        // maximum of 10500 ends at 40000 when implicit, but at 60000 when explicit. Only the
        // latter passes 40000 and so stores a "minversion" record.
        bool fExplicit;
        int nLevelAfter;
        int nMaxAfter;
        bool fLegacy;
        int nStored;
    };
    const Case cases[] = {
        {"exactly 40000: only the legacy setting", 60000, FEATURE_LEVEL_ENCRYPTION, false, 40000, 60000, true, -1},
        {"implicit past the maximum raises it", 10500, FEATURE_LEVEL_ENCRYPTION, false, 40000, 40000, true, -1},
        {"explicit past the maximum goes to the latest", 10500, FEATURE_LEVEL_ENCRYPTION, true, 60000, 60000, true,
         60000},
        {"explicit within the maximum keeps the level", 60000, FEATURE_LEVEL_ENCRYPTION, true, 40000, 60000, true, -1},
        {"at the current level nothing happens", 10500, FEATURE_LEVEL_BASE, true, 10500, 10500, false, -1},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file, levels1.dat onwards, so records written by an earlier case
        // cannot satisfy a later one.
        const std::string strFile = strprintf("levels%d.dat", ++nCase);
        // Creates the database file and closes it again before the wallet and the record readers
        // open it.
        CDB(strFile.c_str(), "cr+").Close();
        CWallet wallet(strFile);
        // Assigned straight to the field, so nothing is written before SetMinVersion runs.
        wallet.nMaxFeatureLevel = c.nMax;
        EXPECT_TRUE(wallet.SetMinVersion(c.level, nullptr, c.fExplicit));
        EXPECT_EQ(c.nLevelAfter, wallet.nFeatureLevel);
        EXPECT_EQ(c.nMaxAfter, wallet.nMaxFeatureLevel);
        EXPECT_EQ(c.fLegacy, HasLegacySetting(strFile));
        EXPECT_EQ(c.nStored, StoredMinVersion(strFile));
    }
}

TEST_F(WalletTest, MinVersionGoesThroughTheGivenHandle)
{
    {
        CWalletDB walletdb(WalletFile());
        ASSERT_TRUE(walletdb.BeginTxn());
        pwallet->SetMinVersion(FEATURE_LEVEL_COMPRESSED_KEYS, &walletdb);
        walletdb.AbortTxn(); // the writes were inside the handle's transaction
    }
    // The abort undoes only the file's side: the level in memory was raised at once and is not
    // rolled back.
    EXPECT_EQ(FEATURE_LEVEL_COMPRESSED_KEYS, pwallet->nFeatureLevel);
    EXPECT_EQ(-1, StoredMinVersion());
    EXPECT_FALSE(HasLegacySetting());
}

TEST_F(WalletTest, MaxVersionNeverBelowTheLevel)
{
    pwallet->SetMinVersion(FEATURE_LEVEL_ENCRYPTION);
    ASSERT_TRUE(pwallet->SetMaxVersion(80402));
    // One below the current level of 40000, so it is refused and the maximum stays at 80402.
    EXPECT_FALSE(pwallet->SetMaxVersion(39999));
    EXPECT_EQ(80402, pwallet->nMaxFeatureLevel);
    EXPECT_TRUE(pwallet->SetMaxVersion(40000)); // lowered, down to the level
    EXPECT_EQ(40000, pwallet->nMaxFeatureLevel);
    EXPECT_FALSE(pwallet->CanSupportFeature(FEATURE_LEVEL_COMPRESSED_KEYS));
}

TEST_F(WalletTest, KeysAndScriptsAreWrittenOnceAndStayInMemoryWhenTheWriteFails)
{
    CKey key;
    key.MakeNewKey(false);
    ASSERT_TRUE(pwallet->AddKey(key));
    const RawRecords keys = RecordsOfType("key");
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(keys, RecordsOfType("key"));

    CScript script;
    script << OP_1 << OP_EQUAL;
    ASSERT_TRUE(pwallet->AddCScript(script));
    const RawRecords scripts = RecordsOfType("cscript");
    ASSERT_EQ(1u, scripts.size());
    const uint160 scriptId = ShaRipemdHash(script.begin(), script.end());
    // The record is keyed by the script's 20-byte hash, the same id HaveCScript takes below.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(scriptId.begin()), 20), scripts.begin()->first);

    // The file refuses: false, the key and script are held all the same.
    DBFaultPlan plan;
    // The failure persists past the first write: both AddKey and AddCScript below must meet it
    // under this one plan.
    plan.FailAt(DBFault::Write, 1, true);
    CKey keyUnwritten;
    keyUnwritten.MakeNewKey(true);
    EXPECT_FALSE(pwallet->AddKey(keyUnwritten));
    EXPECT_TRUE(pwallet->HaveKey(keyUnwritten.GetPubKey().GetID()));
    CScript scriptUnwritten;
    scriptUnwritten << OP_2 << OP_EQUAL;
    EXPECT_FALSE(pwallet->AddCScript(scriptUnwritten));
    EXPECT_TRUE(pwallet->HaveCScript(ShaRipemdHash(scriptUnwritten.begin(), scriptUnwritten.end())));
    // Still the one key and the one script stored before the plan, though memory now holds two of
    // each.
    EXPECT_EQ(1u, RecordsOfType("key").size());
    EXPECT_EQ(1u, RecordsOfType("cscript").size());
}

TEST_F(WalletTest, DefaultKeyIsStoredBeforeItIsTaken)
{
    const CPubKey pubFirst = pwallet->GenerateNewKey();
    ASSERT_TRUE(pwallet->SetDefaultKey(pubFirst));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pubFirst, pwallet->vchDefaultPubKey);
    }
    CPubKey pubStored;
    ASSERT_TRUE(CWalletDB(WalletFile()).Read(std::string("defaultkey"), pubStored));
    EXPECT_EQ(pubFirst, pubStored);

    const CPubKey pubSecond = pwallet->GenerateNewKey();
    // Set up after the second key is generated, so that the first write to fail is the default
    // key's record and not the key's own.
    DBFaultPlan plan;
    plan.FailAt(DBFault::Write, 1);
    EXPECT_FALSE(pwallet->SetDefaultKey(pubSecond));
    {
        LOCK(pwallet->cs_wallet);
        // The record is written before the member changes, so a failed write leaves the old
        // default key in memory, matching the file.
        EXPECT_EQ(pubFirst, pwallet->vchDefaultPubKey);
    }
}

TEST_F(WalletTest, WalletWithoutFileWritesNothing)
{
    CWallet scratch;
    std::string strFile = "untouched";
    EXPECT_FALSE(GetWalletFile(&scratch, strFile));
    // On failure the output argument keeps the caller's value.
    EXPECT_EQ("untouched", strFile);
    EXPECT_TRUE(GetWalletFile(pwallet.get(), strFile));
    EXPECT_EQ(WalletFile(), strFile);

    const RawRecords before = ReadRawRecords(WalletFile());
    scratch.SetMaxVersion(FEATURE_LEVEL_LATEST);
    const CPubKey pub = scratch.GenerateNewKey();
    EXPECT_TRUE(scratch.HaveKey(pub.GetID()));
    // The level still rises in memory, as it does for a wallet with a file.
    EXPECT_EQ(FEATURE_LEVEL_COMPRESSED_KEYS, scratch.nFeatureLevel);
    CScript script;
    script << OP_1;
    EXPECT_TRUE(scratch.AddCScript(script));
    EXPECT_TRUE(scratch.SetDefaultKey(pub));
    // Comparing all raw records, not just counts, would also reveal a changed value in the
    // fixture's file.
    EXPECT_EQ(before, ReadRawRecords(WalletFile()));
}

} // namespace
