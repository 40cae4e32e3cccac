// Wallet encryption on a real wallet file: what encrypting leaves in the file and in memory,
// unlocking over several master-key records, changing the passphrase, and the faults of the
// database transaction and of the "mkey" write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "crypto/crypter.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "util/util.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

const PassphraseString PASSPHRASE("correct horse");
const PassphraseString OTHER_PASSPHRASE("battery staple");

std::set<int64_t> Range(int64_t nFirst, int64_t nLast)
{
    std::set<int64_t> setIndexes;
    for (int64_t n = nFirst; n <= nLast; n++)
        setIndexes.insert(n);
    return setIndexes;
}

// The serialized key of an "mkey" record after its type: the id, little-endian.
std::string MasterKeyId(uint32_t nId)
{
    return std::string(reinterpret_cast<const char*>(&nId), sizeof(nId));
}

// A master-key record holding vMasterKey under the passphrase, with a fixed salt and the floor
// of iterations, so that the outcome of decrypting it is the same on every run.
CMasterKey MakeMasterKeyRecord(const PassphraseString& strPhrase, const CKeyingMaterial& vMasterKey,
                               unsigned char chSalt)
{
    CMasterKey kMasterKey;
    kMasterKey.vchSalt.assign(WALLET_CRYPTO_SALT_SIZE, chSalt);
    kMasterKey.nDeriveIterations = 25000;
    CCrypter crypter;
    EXPECT_TRUE(crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations, 0));
    EXPECT_TRUE(crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey));
    return kMasterKey;
}

bool Decrypts(const PassphraseString& strPhrase, const CMasterKey& kMasterKey)
{
    CCrypter crypter;
    CKeyingMaterial vPlain;
    return crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations, 0) &&
           crypter.Decrypt(kMasterKey.vchCryptedKey, vPlain);
}

class WalletCryptTest : public WalletFileTest
{
protected:
    // A plain wallet with a default-sized pool and one extra key.
    void FillPlainWallet()
    {
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        pwallet->GenerateNewKey();
        ASSERT_EQ(102u, RecordsOfType("key").size());
    }
    void Encrypt()
    {
        ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
        ASSERT_TRUE(pwallet->IsLocked());
    }
};

TEST_F(WalletCryptTest, EncryptionLeavesOnlyEncryptedKeysAndANewPool)
{
    FillPlainWallet();
    std::set<CKeyID> setBefore;
    pwallet->GetKeys(setBefore);

    LogTail log;
    int nLockSignals = 0;
    pwallet->NotifyLockStatusChanged.connect([&](CCryptoKeyStore*) { nLockSignals++; });
    Encrypt();

    EXPECT_TRUE(RecordsOfType("key").empty());
    EXPECT_EQ(102u + 100u, RecordsOfType("ckey").size()); // the old keys and a new pool of 100
    EXPECT_EQ(Range(1, 100), LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 100), PoolIndexesOnFile());
    std::set<CKeyID> setAfter;
    pwallet->GetKeys(setAfter);
    for (const CKeyID& id : setBefore)
        EXPECT_EQ(1u, setAfter.count(id));

    const RawRecords mkeys = RecordsOfType("mkey");
    ASSERT_EQ(1u, mkeys.size());
    EXPECT_EQ(MasterKeyId(1), mkeys.begin()->first);
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(1u, pwallet->nLastMasterKeyId);
    }
    EXPECT_GE(LockedMasterKeys(*pwallet).at(1).nDeriveIterations, 25000u);
    EXPECT_NE(std::string::npos, log.Text().find(strprintf("Encrypting Wallet with an nDeriveIterations of %i\n",
                                                           LockedMasterKeys(*pwallet).at(1).nDeriveIterations)));

    // Explicit upgrade from 10500/10500: straight to the latest level.
    EXPECT_EQ(FEATURE_LEVEL_LATEST, pwallet->nFeatureLevel);
    EXPECT_EQ(1u, RecordsOfType("minversion").size());
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->pdbEncrypting == nullptr);
    }
    EXPECT_LE(1, nLockSignals);

    EXPECT_FALSE(pwallet->Unlock(OTHER_PASSPHRASE));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->Unlock(PASSPHRASE));
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->Unlock(PASSPHRASE)); // only a locked wallet unlocks
    CKey key;
    EXPECT_TRUE(pwallet->GetKey(*setBefore.begin(), key));
}

TEST_F(WalletCryptTest, EncryptingAnEncryptedWalletChangesNothing)
{
    SetKeyPoolSize(3);
    Encrypt();
    const RawRecords before = ReadRawRecords(WalletFile());
    EXPECT_FALSE(pwallet->EncryptWallet(OTHER_PASSPHRASE));
    EXPECT_EQ(before, ReadRawRecords(WalletFile()));
    EXPECT_EQ(1u, LockedMasterKeys(*pwallet).size());
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->Unlock(PASSPHRASE));
}

TEST_F(WalletCryptTest, KeysAddedLaterAreEncryptedOrRefused)
{
    SetKeyPoolSize(0);
    Encrypt();
    CKey key;
    key.MakeNewKey(true);
    EXPECT_FALSE(pwallet->AddKey(key)); // locked
    try {
        pwallet->GenerateNewKey();
        FAIL() << "a locked wallet made a key";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("CWallet::GenerateNewKey() : AddKey failed", e.what());
    }

    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    const size_t nCrypted = RecordsOfType("ckey").size();
    EXPECT_TRUE(pwallet->AddKey(key));
    EXPECT_EQ(nCrypted + 1, RecordsOfType("ckey").size());
    EXPECT_TRUE(RecordsOfType("key").empty());
}

TEST_F(WalletCryptTest, UnlockStopsAtARecordThatFailsToDecrypt)
{
    SetKeyPoolSize(1);
    Encrypt();
    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    const CMasterKey kReal = LockedMasterKeys(*pwallet).at(1);
    CKeyingMaterial vMasterKey;
    {
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(PASSPHRASE, kReal.vchSalt, kReal.nDeriveIterations, 0));
        ASSERT_TRUE(crypter.Decrypt(kReal.vchCryptedKey, vMasterKey));
    }
    ASSERT_TRUE(pwallet->Lock());

    // Record 1 opens under the other passphrase only; record 2 would open with it.
    // The master key is random, so a wrong passphrase's output can end in valid padding (about
    // once in 256); another salt is taken until record 1 truly fails under the passphrase.
    unsigned char chSalt = 0x11;
    do
        WalletInternals::MasterKeys(*pwallet)[1] = MakeMasterKeyRecord(OTHER_PASSPHRASE, vMasterKey, chSalt++);
    while (Decrypts(PASSPHRASE, LockedMasterKeys(*pwallet).at(1)) && chSalt < 0x20);
    WalletInternals::MasterKeys(*pwallet)[2] = MakeMasterKeyRecord(PASSPHRASE, vMasterKey, 0x22);
    ASSERT_FALSE(Decrypts(PASSPHRASE, LockedMasterKeys(*pwallet).at(1)));
    EXPECT_FALSE(pwallet->Unlock(PASSPHRASE));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->Unlock(OTHER_PASSPHRASE));
}

TEST_F(WalletCryptTest, UnlockMovesOnWhenTheStoreRefusesADecryptedKey)
{
    SetKeyPoolSize(1);
    Encrypt();
    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    CKeyingMaterial vMasterKey;
    {
        const CMasterKey kReal = LockedMasterKeys(*pwallet).at(1);
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(PASSPHRASE, kReal.vchSalt, kReal.nDeriveIterations, 0));
        ASSERT_TRUE(crypter.Decrypt(kReal.vchCryptedKey, vMasterKey));
    }
    ASSERT_TRUE(pwallet->Lock());

    // Record 1 decrypts under the passphrase to a master key that opens nothing.
    const CKeyingMaterial vWrongKey(WALLET_CRYPTO_KEY_SIZE, 0x5a);
    WalletInternals::MasterKeys(*pwallet)[1] = MakeMasterKeyRecord(PASSPHRASE, vWrongKey, 0x33);
    WalletInternals::MasterKeys(*pwallet)[2] = MakeMasterKeyRecord(PASSPHRASE, vMasterKey, 0x44);
    EXPECT_TRUE(pwallet->Unlock(PASSPHRASE));
    EXPECT_FALSE(pwallet->IsLocked());
}

TEST_F(WalletCryptTest, PassphraseChangeKeepsTheLockStateAndFailureLocks)
{
    SetKeyPoolSize(1);
    Encrypt();

    struct Case {
        bool fUnlockedBefore;
        const PassphraseString& strOld;
        const PassphraseString& strNew;
        bool fChanged;
        bool fLockedAfter;
    };
    const Case cases[] = {
        {false, PASSPHRASE, OTHER_PASSPHRASE, true, true},
        {true, OTHER_PASSPHRASE, PASSPHRASE, true, false},
        {true, OTHER_PASSPHRASE, PASSPHRASE, false, true}, // the old passphrase is PASSPHRASE now
        {false, OTHER_PASSPHRASE, PASSPHRASE, false, true},
    };
    const PassphraseString* pstrCurrent = &PASSPHRASE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fUnlockedBefore ? "unlocked" : "locked");
        if (c.fUnlockedBefore) {
            ASSERT_TRUE(pwallet->Unlock(*pstrCurrent));
        }
        LogTail log;
        EXPECT_EQ(c.fChanged, pwallet->ChangeWalletPassphrase(c.strOld, c.strNew));
        EXPECT_EQ(c.fLockedAfter, pwallet->IsLocked());
        if (c.fChanged) {
            pstrCurrent = &c.strNew;
            EXPECT_NE(std::string::npos,
                      log.Text().find(strprintf("Wallet passphrase changed to an nDeriveIterations of %i\n",
                                                LockedMasterKeys(*pwallet).at(1).nDeriveIterations)));
            EXPECT_GE(LockedMasterKeys(*pwallet).at(1).nDeriveIterations, 25000u);
        }
        pwallet->Lock();
        EXPECT_FALSE(pwallet->Unlock(&c.strOld == pstrCurrent ? c.strNew : c.strOld));
        EXPECT_TRUE(pwallet->Unlock(*pstrCurrent));
        pwallet->Lock();
    }
}

TEST_F(WalletCryptTest, FailedMasterKeyWriteKeepsTheOldPassphrase)
{
    SetKeyPoolSize(1);
    Encrypt();
    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    const RawRecords mkeysBefore = RecordsOfType("mkey");
    const CMasterKey kBefore = LockedMasterKeys(*pwallet).at(1);

    DBFaultPlan plan;
    plan.FailAt(DBFault::Write, 1);
    EXPECT_FALSE(pwallet->ChangeWalletPassphrase(PASSPHRASE, OTHER_PASSPHRASE));
    EXPECT_EQ(1, plan.Calls(DBFault::Write));
    EXPECT_TRUE(pwallet->IsLocked());

    // The file and the record in memory still hold the old passphrase's record.
    EXPECT_EQ(mkeysBefore, RecordsOfType("mkey"));
    EXPECT_EQ(kBefore.vchCryptedKey, LockedMasterKeys(*pwallet).at(1).vchCryptedKey);
    EXPECT_EQ(kBefore.nDeriveIterations, LockedMasterKeys(*pwallet).at(1).nDeriveIterations);
    EXPECT_FALSE(pwallet->Unlock(OTHER_PASSPHRASE));
    EXPECT_TRUE(pwallet->Unlock(PASSPHRASE));
}

TEST_F(WalletCryptTest, EncryptionThatCannotStartRollsBackAndARetryWritesOneMasterKey)
{
    struct Case {
        const char* what;
        DBFault fault;
    };
    const Case cases[] = {
        {"transaction begin refused", DBFault::TxnBegin},
        {"mkey write refused", DBFault::Write},
    };
    SetKeyPoolSize(2);
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawRecords before = ReadRawRecords(WalletFile());
        {
            DBFaultPlan plan;
            plan.FailAt(c.fault, 1);
            EXPECT_FALSE(pwallet->EncryptWallet(PASSPHRASE));
            EXPECT_EQ(1, plan.Calls(c.fault));
        }
        EXPECT_TRUE(LockedMasterKeys(*pwallet).empty());
        {
            LOCK(pwallet->cs_wallet);
            EXPECT_EQ(0u, pwallet->nLastMasterKeyId);
            EXPECT_TRUE(pwallet->pdbEncrypting == nullptr);
        }
        EXPECT_FALSE(pwallet->IsCrypted());
        EXPECT_EQ(before, ReadRawRecords(WalletFile()));
    }

    Encrypt();
    const RawRecords mkeys = RecordsOfType("mkey");
    ASSERT_EQ(1u, mkeys.size());
    EXPECT_EQ(MasterKeyId(1), mkeys.begin()->first);
    EXPECT_EQ(std::set<unsigned int>{1}, [&] {
        std::set<unsigned int> ids;
        for (const auto& item : LockedMasterKeys(*pwallet))
            ids.insert(item.first);
        return ids;
    }());
}

// A commit the database refuses ends the process with status 1; the file keeps its plain keys.
TEST_F(WalletCryptTest, RefusedCommitEndsTheProcessAndLeavesTheFileAsItWas)
{
    SetKeyPoolSize(2);
    // The child process owns the file while it runs: it works in this process's data directory
    // (its own is removed when it exits).
    pwallet.reset();
    CloseWalletEnv();
    const char* pszTopDir = getenv("OSTRINE_TEST_PARENT_DIR"); // this directory, also in the child
    ASSERT_TRUE(pszTopDir != nullptr);
    const std::string strDataDir = pszTopDir;
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            SetArg("-datadir", strDataDir);
            ClearDatadirCache();
            CWallet wallet(WalletFile());
            wallet.TopUpKeyPool();
            bitdb.Flush(false); // the plain wallet is on disk before the encryption starts
            DBFaultPlan plan;
            plan.FailAt(DBFault::TxnCommit, 1);
            wallet.EncryptWallet(PASSPHRASE);
        },
        testing::ExitedWithCode(1), "");
    ASSERT_EQ(Dir().string(), strDataDir);

    EXPECT_EQ(3u, RecordsOfType("key").size());
    EXPECT_EQ(Range(1, 3), PoolIndexesOnFile());
    EXPECT_TRUE(RecordsOfType("ckey").empty());
    EXPECT_TRUE(RecordsOfType("mkey").empty());
}

} // namespace
