// The key pool on a real wallet file: its targets, reservations kept and returned, the default
// key fallback of a locked wallet, the refusals with their texts, and the miners' reserve key.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "node/miner.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/dbsyncs_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "util/time.h"
#include "wallet/walletdb.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

std::set<int64_t> Range(int64_t nFirst, int64_t nLast)
{
    std::set<int64_t> setIndexes;
    for (int64_t n = nFirst; n <= nLast; n++)
        setIndexes.insert(n);
    return setIndexes;
}

// The text of the runtime error fn throws, or "" when it throws none.
template <typename Fn>
std::string RuntimeErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class KeyPoolTest : public WalletFileTest
{
protected:
    // Encrypts with an empty new pool: the wallet ends locked with nothing to hand out.
    void EncryptWithEmptyPool()
    {
        SetKeyPoolSize(0);
        ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("pool test")));
        ASSERT_TRUE(pwallet->IsLocked());
        ASSERT_TRUE(LockedKeyPool(*pwallet).empty());
    }
};

TEST_F(KeyPoolTest, TopUpWritesIndexesOneToOneHundredAndOne)
{
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    EXPECT_EQ(Range(1, 101), LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 101), PoolIndexesOnFile());
    EXPECT_EQ(101u, RecordsOfType("key").size()); // each pool key has its own key record

    std::set<CKeyID> setIds;
    pwallet->GetAllReserveKeys(setIds);
    EXPECT_EQ(101u, setIds.size());
}

TEST_F(KeyPoolTest, TargetIsTheSettingPlusOneAndNegativeCountsAsZero)
{
    struct Case {
        int64_t nSetting;
        size_t nTopUp; // entries after a top-up
        size_t nNew;   // entries after a new pool
    };
    const Case cases[] = {
        {3, 4, 3},
        {0, 1, 0}, // a top-up keeps one entry
        {-7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSetting);
        SetKeyPoolSize(c.nSetting);
        ASSERT_TRUE(pwallet->NewKeyPool());
        EXPECT_EQ(c.nNew, LockedKeyPool(*pwallet).size());
        EXPECT_EQ(Range(1, c.nNew), PoolIndexesOnFile());
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        EXPECT_EQ(c.nTopUp, LockedKeyPool(*pwallet).size());
        EXPECT_EQ(Range(1, c.nTopUp), PoolIndexesOnFile());
    }
}

// A long top-up in batches leaves cs_wallet free between them: after each batch another thread
// takes the lock at its first try (a try-lock, so a top-up that held it on would fail the test,
// not hang it) and sees the pool as that batch left it, on file too.
TEST_F(KeyPoolTest, RefillIsOneTransactionPerThousandKeysAndOneSync)
{
    struct Case {
        int64_t nSetting; // -keypool; the pool grows to the setting plus one
        unsigned int nAdded;
        int nCommits;
    };
    const Case cases[] = {
        {0, 1, 0},       // one key: its two records need no transaction
        {100, 100, 1},   // the default refill
        {1100, 1000, 1}, // a thousand keys still fit one transaction
        {2600, 1500, 2}, // beyond, one per thousand keys, and still one sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSetting);
        SetKeyPoolSize(c.nSetting);
        const size_t nBefore = LockedKeyPool(*pwallet).size();
        DBFaultPlan plan; // counts the commits and checkpoints
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        // Counted as TopUpKeyPool returns: what it wrote is on disk by then.
        EXPECT_EQ(1, plan.StepArrivals(DB_STEP_CHECKPOINT));
        EXPECT_EQ(c.nCommits, plan.Calls(DBFault::TxnCommit));
        EXPECT_EQ(nBefore + c.nAdded, LockedKeyPool(*pwallet).size());
        EXPECT_EQ(Range(1, c.nSetting + 1), PoolIndexesOnFile());
        EXPECT_EQ((size_t)c.nSetting + 1, RecordsOfType("key").size());
    }
    // A full pool writes nothing and syncs nothing (the library skips an idle checkpoint).
    const uint32_t nSyncsBefore = WalletLogSyncs();
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    EXPECT_EQ(0u, WalletLogSyncs() - nSyncsBefore);
}

TEST_F(KeyPoolTest, FailedRefillTransactionLeavesNeitherFileNorPoolWithItsKeys)
{
    SetKeyPoolSize(99);
    // Each key writes its key record, then its pool record, inside the one transaction.
    struct Case {
        const char* name;
        DBFault fault;
        int nCall;
        const char* text;
    };
    const Case cases[] = {
        {"the 31st key record", DBFault::Write, 61, "CWallet::GenerateNewKey() : AddKey failed"},
        {"the 31st pool record", DBFault::Write, 62, "TopUpKeyPool() : writing generated key failed"},
        {"the commit", DBFault::TxnCommit, 1, "TopUpKeyPool() : writing generated key failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBFaultPlan plan;
        plan.FailAt(c.fault, c.nCall);
        EXPECT_EQ(c.text, RuntimeErrorOf([&] { pwallet->TopUpKeyPool(); }));
        EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
        EXPECT_TRUE(PoolIndexesOnFile().empty());
        EXPECT_TRUE(RecordsOfType("key").empty());
    }
    // The next refill starts again at index 1.
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    EXPECT_EQ(Range(1, 100), LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 100), PoolIndexesOnFile());
}

TEST_F(KeyPoolTest, BatchedTopUpLetsAnotherThreadHaveTheWalletBetweenBatches)
{
    SetKeyPoolSize(249); // a target of 250 entries: batches of 100, 100 and 50
    struct Seen {
        unsigned int nDone, nWanted;
        bool fLocked;
        size_t nPool;
    };
    std::vector<Seen> vSeen;
    ASSERT_TRUE(pwallet->TopUpKeyPoolInBatches(100, 0, [&](unsigned int nDone, unsigned int nWanted) {
        Seen seen = {nDone, nWanted, false, 0};
        std::thread other([&] {
            TRY_LOCK(pwallet->cs_wallet, lockWallet);
            seen.fLocked = (bool)lockWallet;
            if (lockWallet)
                seen.nPool = pwallet->KeyPool().size();
        });
        other.join();
        vSeen.push_back(seen);
    }));
    ASSERT_EQ(3u, vSeen.size());
    const unsigned int nAfter[] = {100, 200, 250};
    for (size_t i = 0; i < vSeen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nAfter[i], vSeen[i].nDone);
        EXPECT_EQ(250u, vSeen[i].nWanted);
        EXPECT_TRUE(vSeen[i].fLocked) << "cs_wallet was held between batches";
        EXPECT_EQ(nAfter[i], vSeen[i].nPool);
    }
    EXPECT_EQ(Range(1, 250), LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 250), PoolIndexesOnFile());

    // A full pool needs no batch, nor does one short of fewer keys than asked for; a locked
    // wallet is refused and nothing is written.
    int nCalls = 0;
    EXPECT_TRUE(pwallet->TopUpKeyPoolInBatches(100, 0, [&](unsigned int, unsigned int) { nCalls++; }));
    EXPECT_EQ(0, nCalls);
    SetKeyPoolSize(252); // three short
    EXPECT_TRUE(pwallet->TopUpKeyPoolInBatches(100, 4, [&](unsigned int, unsigned int) { nCalls++; }));
    EXPECT_EQ(0, nCalls);
    EXPECT_EQ(Range(1, 250), PoolIndexesOnFile());
    EXPECT_TRUE(pwallet->TopUpKeyPoolInBatches(100, 3, [&](unsigned int nDone, unsigned int nWanted) {
        nCalls++;
        EXPECT_EQ(3u, nDone);
        EXPECT_EQ(3u, nWanted);
    }));
    EXPECT_EQ(1, nCalls);
    EXPECT_EQ(Range(1, 253), PoolIndexesOnFile());
    nCalls = 0;
    SetKeyPoolSize(0);
    ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("pool test")));
    ASSERT_EQ(Range(1, 0), LockedKeyPool(*pwallet));
    SetKeyPoolSize(5);
    EXPECT_FALSE(pwallet->TopUpKeyPoolInBatches(100, 0, [&](unsigned int, unsigned int) { nCalls++; }));
    EXPECT_EQ(0, nCalls);
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
    EXPECT_TRUE(PoolIndexesOnFile().empty());
}

TEST_F(KeyPoolTest, ReturnedKeyGoesBackUnderItsIndex)
{
    SetKeyPoolSize(2);
    CPubKey pubFirst;
    {
        CReserveKey reservekey(pwallet.get());
        ASSERT_TRUE(reservekey.GetReservedKey(pubFirst));
        EXPECT_EQ(Range(2, 3), LockedKeyPool(*pwallet));
        CPubKey pubAgain;
        ASSERT_TRUE(reservekey.GetReservedKey(pubAgain));
        EXPECT_EQ(pubFirst, pubAgain); // held until kept or returned
        reservekey.ReturnKey();
    }
    EXPECT_EQ(Range(1, 3), LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 3), PoolIndexesOnFile());

    // Destruction returns a key that was neither kept nor returned.
    {
        CReserveKey reservekey(pwallet.get());
        CPubKey pub;
        ASSERT_TRUE(reservekey.GetReservedKey(pub));
        EXPECT_EQ(pubFirst, pub); // the lowest index goes first
    }
    EXPECT_EQ(Range(1, 3), LockedKeyPool(*pwallet));
}

TEST_F(KeyPoolTest, KeptKeyLosesItsRecordAndTheNextReservationTakesAnother)
{
    SetKeyPoolSize(2);
    CReserveKey reservekey(pwallet.get());
    CPubKey pubKept;
    ASSERT_TRUE(reservekey.GetReservedKey(pubKept));
    reservekey.KeepKey();
    EXPECT_EQ(Range(2, 3), PoolIndexesOnFile());
    EXPECT_TRUE(pwallet->HaveKey(pubKept.GetID())); // the key itself stays

    CPubKey pubNext;
    ASSERT_TRUE(reservekey.GetReservedKey(pubNext));
    EXPECT_NE(pubKept, pubNext);
    // The reservation topped the pool up first: 2, 3 and the new 4 less the one taken.
    EXPECT_EQ(Range(3, 4), LockedKeyPool(*pwallet));
}

TEST_F(KeyPoolTest, ReservedKeyStaysOnFileForTheNextStart)
{
    SetKeyPoolSize(1);
    CPubKey pub;
    CReserveKey reservekey(pwallet.get());
    ASSERT_TRUE(reservekey.GetReservedKey(pub));
    EXPECT_EQ(std::set<int64_t>{2}, LockedKeyPool(*pwallet));
    // The process stops here: only the file counts, and it still lists the reserved entry.
    EXPECT_EQ(Range(1, 2), PoolIndexesOnFile());
    CKeyPool keypool;
    ASSERT_TRUE(CWalletDB(WalletFile()).ReadPool(1, keypool));
    EXPECT_EQ(pub, keypool.vchPubKey);
    // The next start loads the file: the reserved entry is in the pool again.
    CWallet reloaded(WalletFile());
    bool fFirstRun = false;
    ASSERT_EQ(WALLET_LOAD_OK, reloaded.LoadWallet(fFirstRun));
    EXPECT_EQ(Range(1, 2), LockedKeyPool(reloaded));
    CPubKey pubAgain;
    ASSERT_TRUE(CReserveKey(&reloaded).GetReservedKey(pubAgain));
    EXPECT_EQ(pub, pubAgain);
}

TEST_F(KeyPoolTest, LockedWalletWithEmptyPoolFallsBackToTheDefaultKey)
{
    EncryptWithEmptyPool();
    CPubKey pubDefault;
    {
        // Nothing to hand out and no default key: refused.
        CReserveKey reservekey(pwallet.get());
        EXPECT_FALSE(reservekey.GetReservedKey(pubDefault));
        EXPECT_FALSE(pwallet->GetKeyFromPool(pubDefault, true));
    }

    ASSERT_TRUE(pwallet->Unlock(PassphraseString("pool test")));
    pubDefault = pwallet->GenerateNewKey();
    ASSERT_TRUE(pwallet->SetDefaultKey(pubDefault));
    ASSERT_TRUE(pwallet->Lock());

    LogTail log;
    CReserveKey reservekey(pwallet.get());
    CPubKey pub;
    ASSERT_TRUE(reservekey.GetReservedKey(pub));
    EXPECT_EQ(pubDefault, pub);
    EXPECT_NE(std::string::npos, log.Text().find("CReserveKey::GetReservedKey(): Warning: Using default key instead "
                                                 "of a new key, top up your keypool!\n"));
    reservekey.KeepKey(); // no index is held: nothing is erased or returned
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
    EXPECT_EQ(std::string::npos, log.Text().find("keypool keep"));

    CPubKey pubFromPool;
    EXPECT_TRUE(pwallet->GetKeyFromPool(pubFromPool, true));
    EXPECT_EQ(pubDefault, pubFromPool);
    EXPECT_FALSE(pwallet->GetKeyFromPool(pubFromPool, false));
    EXPECT_FALSE(pwallet->TopUpKeyPool());
}

TEST_F(KeyPoolTest, OldestKeyTimeIsTheLowestEntrysTime)
{
    SetKeyPoolSize(1);
    ASSERT_TRUE(pwallet->AddReserveKey(CKeyPool(1000, pwallet->GenerateNewKey())) == 1);
    EXPECT_EQ(1000, pwallet->GetOldestKeyPoolTime());
    EXPECT_EQ(Range(1, 2), LockedKeyPool(*pwallet)); // reserved and given back
}

TEST_F(KeyPoolTest, OldestKeyTimeOfAnEmptyPoolIsNow)
{
    EncryptWithEmptyPool();
    const int64_t nBefore = GetTime();
    const int64_t nOldest = pwallet->GetOldestKeyPoolTime();
    EXPECT_LE(nBefore, nOldest);
    EXPECT_LE(nOldest, GetTime());
}

TEST_F(KeyPoolTest, RefusalsThrowTheirTexts)
{
    SetKeyPoolSize(0);
    // An entry whose key the store lacks.
    CKey keyForeign;
    keyForeign.MakeNewKey(true);
    EXPECT_EQ(1, pwallet->AddReserveKey(CKeyPool(GetTime(), keyForeign.GetPubKey())));
    std::set<CKeyID> setIds;
    EXPECT_EQ("GetAllReserveKeyHashes() : unknown key in key pool",
              RuntimeErrorOf([&] { pwallet->GetAllReserveKeys(setIds); }));
    int64_t nIndex = 0;
    CKeyPool keypool;
    EXPECT_EQ("ReserveKeyFromKeyPool() : unknown key in key pool",
              RuntimeErrorOf([&] { pwallet->ReserveKeyFromKeyPool(nIndex, keypool); }));
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty()); // out of the pool until the next load

    // An index whose record is gone.
    WalletInternals::KeyPool(*pwallet).insert(7);
    EXPECT_EQ("GetAllReserveKeyHashes() : read failed", RuntimeErrorOf([&] { pwallet->GetAllReserveKeys(setIds); }));
    EXPECT_EQ("ReserveKeyFromKeyPool() : read failed",
              RuntimeErrorOf([&] { pwallet->ReserveKeyFromKeyPool(nIndex, keypool); }));

    // Writes the file refuses: the key record goes in first, then the pool record fails.
    DBFaultPlan plan;
    plan.FailAt(DBFault::Write, 2);
    EXPECT_EQ("TopUpKeyPool() : writing generated key failed", RuntimeErrorOf([&] { pwallet->TopUpKeyPool(); }));
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
    plan.FailAt(DBFault::Write, plan.Calls(DBFault::Write) + 1);
    EXPECT_EQ("AddReserveKey() : writing added key failed",
              RuntimeErrorOf([&] { pwallet->AddReserveKey(CKeyPool(GetTime(), keyForeign.GetPubKey())); }));
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
}

TEST_F(KeyPoolTest, MinersReserveThroughTheInterface)
{
    SetKeyPoolSize(1);
    CMiningWalletInterface& mining = *pwallet;
    std::unique_ptr<CReserveKeyInterface> preservekey = mining.NewReserveKey();
    CPubKey pub;
    ASSERT_TRUE(preservekey->GetReservedKey(pub));
    CKeyPool keypool;
    ASSERT_TRUE(CWalletDB(WalletFile()).ReadPool(1, keypool));
    EXPECT_EQ(keypool.vchPubKey, pub);
    preservekey->KeepKey();
    EXPECT_EQ(std::set<int64_t>{2}, PoolIndexesOnFile());

    const uint256 hashBlock(7);
    WalletInternals::RequestTally(*pwallet)[hashBlock] = 5;
    mining.ResetRequestCount(hashBlock);
    EXPECT_EQ(0, LockedRequestTally(*pwallet).at(hashBlock));
}

TEST_F(KeyPoolTest, BlocksPayAPoolKeyThatOnlyAnAcceptedBlockKeeps)
{
    NodeEnv env;
    SetKeyPoolSize(1);
    CReserveKey reservekey(pwallet.get());
    std::unique_ptr<CBlockTemplate> ptemplate(CreateNewBlock(reservekey));
    ASSERT_TRUE(ptemplate != nullptr);
    CKeyPool keypool;
    ASSERT_TRUE(CWalletDB(WalletFile()).ReadPool(1, keypool));
    CScript scriptPool;
    scriptPool << keypool.vchPubKey << OP_CHECKSIG;
    EXPECT_EQ(scriptPool, ptemplate->block.vtx[0].vout[0].scriptPubKey);

    // A stale solution keeps the key reserved: out of the pool, its record still on file.
    ASSERT_TRUE(NodeEnv::Process(LinearChain()[0]));
    CBlock stale = LinearChain()[0];
    EXPECT_FALSE(CheckWork(&stale, *pwallet, reservekey));
    EXPECT_EQ(std::set<int64_t>{2}, LockedKeyPool(*pwallet));
    EXPECT_EQ(Range(1, 2), PoolIndexesOnFile());

    // An accepted block keeps the key for good and starts the block's request count.
    CBlock block2 = LinearChain()[1];
    EXPECT_TRUE(CheckWork(&block2, *pwallet, reservekey));
    EXPECT_EQ(std::set<int64_t>{2}, PoolIndexesOnFile());
    EXPECT_EQ(0, LockedRequestTally(*pwallet).at(block2.GetHash()));
}

} // namespace
