// The wallet-security commands through the command table on a file-backed pwalletMain:
// encryption and its shutdown request, the timed unlock with its deadline and relock thread
// (1-2 s timeouts, polled), locks by other means clearing the deadline, passphrase changes, the
// wrong-state answers and the wiping of passphrases from the request.
#include "node/abort.h"
#include "rpc/rpcwalletlock.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/walletlock_fixture.h"
#include "util/time.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include <boost/filesystem.hpp>

using namespace json;

namespace {

// Encrypt() sets this passphrase, so the tests unlock with it. Refusals use the literal "wrong"
// instead.
const char* const PASS = "lock passphrase";

// Starts each test from an unencrypted wallet with no shutdown request pending. Tests that need an
// encrypted wallet call Encrypt() themselves, because the first answers under test are those of a
// plain wallet.
class WalletLockTest : public WalletCommandTest
{
protected:
    void SetUp() override
    {
        WalletCommandTest::SetUp();
        // The request is global state, not part of the wallet, so one left by an earlier test
        // would make a check for "no request yet" fail here.
        ClearShutdownRequestForTesting();
    }
    void TearDown() override
    {
        // Running encryptwallet leaves a request behind; it must not reach whatever runs next in
        // this process.
        ClearShutdownRequestForTesting();
        WalletCommandTest::TearDown();
    }
    // Goes to the wallet directly instead of through encryptwallet, and leaves it locked. A failed
    // ASSERT here ends only this helper: the calling test is marked failed but carries on.
    void Encrypt()
    {
        ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString(PASS)));
        ASSERT_TRUE(pwallet->IsLocked());
    }
    // The timeout is pasted in as raw JSON, so "2" arrives as a number, and a caller can pass "-5"
    // or a value at the integer limit without conversion.
    RPCOutcome Unlock(const std::string& strPass, const std::string& strTimeout)
    {
        return CallTable("walletpassphrase", "[" + Quoted(strPass) + "," + strTimeout + "]");
    }
    bool Locked() const { return pwallet->IsLocked(); }
    size_t PoolSize() const
    {
        // The pool is polled while a top-up may be changing it, so the size is read under the
        // wallet's lock.
        LOCK(pwallet->cs_wallet);
        return pwallet->KeyPool().size();
    }
};

// Each of these texts is compared whole, both as the help of its command and as the ERR_MISC
// message for bad parameters, so a changed wording must be changed here too.
const char* const USAGE_PASSPHRASE =
    "walletpassphrase <passphrase> <timeout>\nStores the wallet decryption key in memory for <timeout> seconds.";
const char* const USAGE_CHANGE =
    "walletpassphrasechange <oldpassphrase> <newpassphrase>\nChanges the wallet passphrase from <oldpassphrase> to "
    "<newpassphrase>.";
const char* const USAGE_LOCK =
    "walletlock\nRemoves the wallet encryption key from memory, locking the wallet.\nAfter calling this method, you "
    "will need to call walletpassphrase again\nbefore being able to call any methods which require the wallet to be "
    "unlocked.";
const char* const USAGE_ENCRYPT = "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>.";

} // namespace

TEST_F(WalletLockTest, EachCommandAnswersOnlyInItsEncryptionState)
{
    struct Case {
        const char* pszCommand;
        const char* pszParams;
    };
    // The parameters are well formed, so the missing encryption is the only reason left for a
    // refusal.
    const Case casesPlain[] = {
        {"walletpassphrase", "[\"p\",1]"},
        {"walletpassphrasechange", "[\"p\",\"q\"]"},
        {"walletlock", "[]"},
    };
    for (const Case& c : casesPlain) {
        ExpectRPCError(CallTable(c.pszCommand, c.pszParams), ERR_WRONG_ENCRYPTION_STATE,
                       std::string("Error: running with an unencrypted wallet, but ") + c.pszCommand + " was called.",
                       c.pszCommand);
        // Their help answers true, so help leaves them out.
        EXPECT_EQ(tableRPC.help(c.pszCommand), std::string("help: unknown command: ") + c.pszCommand);
    }
    EXPECT_EQ(tableRPC.help("encryptwallet"), USAGE_ENCRYPT);
    // Help without a name gives the whole list; a command hidden on its own must be missing there
    // as well.
    EXPECT_EQ(tableRPC.help("").find("walletlock"), std::string::npos);

    Encrypt();
    ExpectRPCError(CallTable("encryptwallet", "[\"p\"]"), ERR_WRONG_ENCRYPTION_STATE,
                   "Error: running with an encrypted wallet, but encryptwallet was called.", "encrypted");
    // Whatever the parameters.
    ExpectRPCError(CallTable("encryptwallet", "[]"), ERR_WRONG_ENCRYPTION_STATE,
                   "Error: running with an encrypted wallet, but encryptwallet was called.", "encrypted, none");
    // Encryption swaps the visible set: encryptwallet disappears from help and the other three
    // appear.
    EXPECT_EQ(tableRPC.help("encryptwallet"), "help: unknown command: encryptwallet");
    EXPECT_EQ(tableRPC.help("walletpassphrase"), USAGE_PASSPHRASE);
    EXPECT_EQ(tableRPC.help("walletpassphrasechange"), USAGE_CHANGE);
    EXPECT_EQ(tableRPC.help("walletlock"), USAGE_LOCK);
}

TEST_F(WalletLockTest, EncryptionRefusesEmptyPassphrasesThenRepliesAndRequestsShutdown)
{
    struct Case {
        const char* pszParams;
        const char* pszWhat;
    };
    // The last case is not empty as sent, but the text is cut at its first zero character, which
    // leaves nothing, so it counts as an empty passphrase.
    const Case cases[] = {
        {"[]", "none"},
        {"[\"a\",\"b\"]", "two"},
        {"[\"\"]", "empty"},
        {"[\"\\u0000abc\"]", "starting with a zero character"},
    };
    for (const Case& c : cases)
        ExpectRPCError(CallTable("encryptwallet", c.pszParams), ERR_MISC, USAGE_ENCRYPT, c.pszWhat);
    // Checked once after the loop: had one of the refused calls encrypted the wallet or asked for
    // a shutdown, the trace would still be there.
    EXPECT_FALSE(pwallet->IsCrypted());
    EXPECT_FALSE(ShutdownRequested());

    // The passphrase ends at its first zero character.
    const RPCOutcome r = CallTable("encryptwallet", "[\"lock\\u0000tail\"]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_EQ(r.result.get_str(), "wallet encrypted; Dazuzedezuv server stopping, restart to run with encrypted wallet. "
                                  "The keypool has been flushed, you need to make a new backup.");
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(pwallet->IsCrypted());
    EXPECT_TRUE(Locked());
    // Were the zero character merely dropped, "locktail" would open the wallet. Its refusal, with
    // "lock" accepted next, shows that the rest was cut off.
    EXPECT_FALSE(pwallet->Unlock(PassphraseString("locktail")));
    EXPECT_TRUE(pwallet->Unlock(PassphraseString("lock")));
}

TEST_F(WalletLockTest, UnlockRefusalsLeaveTheWalletLocked)
{
    Encrypt();
    struct Case {
        std::string strParams;
        int nCode;
        std::string strMessage;
    };
    // The two cases with a mistyped timeout carry the right passphrase on purpose: if the unlock
    // came first, the error would be the same but the wallet would be left open, which the check
    // in the loop catches.
    const Case cases[] = {
        {"[\"wrong\",10]", ERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect."},
        // The timeout is read before the unlock.
        {"[" + Quoted(PASS) + ",60.5]", ERR_MISC, "value is type real, expected int"},
        {"[" + Quoted(PASS) + ",\"10\"]", ERR_MISC, "value is type str, expected int"},
        {"[\"\",10]", ERR_MISC, USAGE_PASSPHRASE},
        {"[" + Quoted(PASS) + "]", ERR_MISC, USAGE_PASSPHRASE},
    };
    for (const Case& c : cases) {
        ExpectRPCError(CallTable("walletpassphrase", c.strParams), c.nCode, c.strMessage, c.strParams);
        EXPECT_TRUE(Locked()) << c.strParams;
        // A deadline of 0 means that no relock is pending.
        EXPECT_EQ(WalletUnlockDeadline(), 0) << c.strParams;
    }
}

TEST_F(WalletLockTest, ATimedUnlockSetsTheDeadlineAndRelocksWhenItPasses)
{
    Encrypt();
    // The deadline is set at an unknown moment inside the call, so it is bracketed. With 5000
    // before and 5300 after, a 2 s timeout must give a deadline from 7000 to 7300.
    const int64_t nBefore = GetTimeMillis();
    const RPCOutcome r = Unlock(PASS, "2");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_TRUE(r.result.is_null());
    const int64_t nAfter = GetTimeMillis();
    EXPECT_FALSE(Locked());
    EXPECT_GE(WalletUnlockDeadline(), nBefore + 2000);
    EXPECT_LE(WalletUnlockDeadline(), nAfter + 2000);
    ExpectRPCError(Unlock(PASS, "2"), ERR_ALREADY_UNLOCKED, "Error: Wallet is already unlocked.", "second unlock");

    // Copied now because the relock sets the stored deadline back to 0, and the comparison after
    // the wait needs the old value.
    const int64_t nDeadline = WalletUnlockDeadline();
    ASSERT_TRUE(WaitFor([&] { return Locked(); })) << "the wallet was not locked again";
    // Not before the deadline, on the clock the relock thread reads: a comparison with the
    // deadline, which a slow machine can only meet later.
    EXPECT_GE(GetTimeMillis(), nDeadline) << "locked before its deadline";
    EXPECT_EQ(WalletUnlockDeadline(), 0);
}

TEST_F(WalletLockTest, TheUnlockTopsUpTheKeyPool)
{
    SetKeyPoolSize(5);
    Encrypt();
    const size_t nPoolLocked = PoolSize();
    // Without this the wait below could succeed on a pool that was full already, and would say
    // nothing about the unlock.
    ASSERT_LT(nPoolLocked, 6u);
    // The long timeout keeps a relock from interfering while the pool is being polled.
    ASSERT_FALSE(Unlock(PASS, "100").fError);
    // A pool size setting of 5 fills up to 6 keys, one more than the setting.
    EXPECT_TRUE(WaitFor([&] { return PoolSize() == 6; }, 10000)) << PoolSize();
}

TEST_F(WalletLockTest, TimeoutsAtTheEdges)
{
    Encrypt();
    // Zero or less: unlocked and locked again before the reply.
    for (const char* pszTimeout : {"0", "-5"}) {
        const RPCOutcome r = Unlock(PASS, pszTimeout);
        ASSERT_FALSE(r.fError) << r.strMessage;
        EXPECT_TRUE(r.result.is_null());
        EXPECT_TRUE(Locked()) << pszTimeout;
        EXPECT_EQ(WalletUnlockDeadline(), 0) << pszTimeout;
    }
    // So large that the wake time would overflow: it saturates.
    ASSERT_FALSE(Unlock(PASS, "9223372036854775807").fError);
    EXPECT_FALSE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), std::numeric_limits<int64_t>::max());
    // A saturated deadline would never pass by itself, so the lock command has to be able to clear
    // it.
    ASSERT_FALSE(CallTable("walletlock", "[]").fError);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), 0);
}

TEST_F(WalletLockTest, ALockByTheWalletItselfLetsAShorterUnlockHaveItsOwnDeadline)
{
    Encrypt();
    // Ten minutes, far longer than the test waits: if this deadline survived the lock below, the 1
    // s unlock would not relock in time.
    ASSERT_FALSE(Unlock(PASS, "600").fError);
    // As the GUI locks: through the wallet, not through walletlock.
    ASSERT_TRUE(pwallet->Lock());
    EXPECT_EQ(WalletUnlockDeadline(), 0);

    const int64_t nBefore = GetTimeMillis();
    ASSERT_FALSE(Unlock(PASS, "1").fError);
    EXPECT_LE(WalletUnlockDeadline(), GetTimeMillis() + 1000);
    EXPECT_GE(WalletUnlockDeadline(), nBefore + 1000);
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, 10000)) << "the shorter deadline did not lock";
    EXPECT_EQ(WalletUnlockDeadline(), 0);
}

TEST_F(WalletLockTest, WalletLockLocksAtOnceAndTheRelockThreadEnds)
{
    Encrypt();
    ExpectRPCError(CallTable("walletlock", "[1]"), ERR_MISC, USAGE_LOCK, "a parameter");
    // The short timeout lets the old deadline pass soon, so a relock that was not cancelled would
    // show up within the test.
    ASSERT_FALSE(Unlock(PASS, "1").fError);
    const RPCOutcome r = CallTable("walletlock", "[]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_TRUE(r.result.is_null());
    EXPECT_TRUE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), 0);
    // An unlock without deadline (the GUI's) outlives the old deadline: no relock is left. Once
    // the relock thread has ended, nothing can lock the wallet any more.
    ASSERT_TRUE(pwallet->Unlock(PassphraseString(PASS)));
    ASSERT_TRUE(WaitFor([] { return !WalletRelockThreadRunning(); })) << "hang guard: the relock thread did not end";
    // Looked at only after the thread has ended; an earlier look could miss a relock that was
    // still to come.
    EXPECT_FALSE(Locked()) << "a cleared relock still locked";
}

TEST_F(WalletLockTest, PassphraseChangeKeepsThePendingRelock)
{
    Encrypt();
    ExpectRPCError(CallTable("walletpassphrasechange", "[\"wrong\",\"new\"]"), ERR_PASSPHRASE_INCORRECT,
                   "Error: The wallet passphrase entered was incorrect.", "wrong old");
    ExpectRPCError(CallTable("walletpassphrasechange", "[" + Quoted(PASS) + ",\"\"]"), ERR_MISC, USAGE_CHANGE,
                   "empty new");
    ExpectRPCError(CallTable("walletpassphrasechange", "[\"\\u0000\",\"new\"]"), ERR_MISC, USAGE_CHANGE, "empty old");
    EXPECT_TRUE(Locked());

    ASSERT_FALSE(Unlock(PASS, "2").fError);
    // Taken before the change and compared for equality afterwards: the change may neither extend
    // the deadline nor clear it.
    const int64_t nDeadline = WalletUnlockDeadline();
    const RPCOutcome r = CallTable("walletpassphrasechange", "[" + Quoted(PASS) + ",\"new passphrase\"]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_TRUE(r.result.is_null());
    EXPECT_FALSE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), nDeadline);
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, 10000)) << "the change dropped the relock";

    ExpectRPCError(Unlock(PASS, "1"), ERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.",
                   "old passphrase");
    // Proves the new passphrase, and the timeout of 0 leaves the wallet locked again.
    EXPECT_FALSE(Unlock("new passphrase", "0").fError);
}

TEST_F(WalletLockTest, PassphrasesAreWipedFromTheRequest)
{
    Encrypt();
    // The array is kept here and handed to the table directly, since the wiping can be seen only
    // in the very object that was executed.
    Array params = ParamsOf("[" + Quoted(PASS) + ",\"new passphrase\"]");
    ASSERT_NO_THROW(tableRPC.execute("walletpassphrasechange", params));
    EXPECT_EQ(params[0].get_str(), "");
    EXPECT_EQ(params[1].get_str(), "");

    // The wipe must happen on the error path too. Only the passphrase is cleared: the timeout
    // keeps its value of 5.
    Array paramsWrong = ParamsOf("[\"wrong\",5]");
    EXPECT_ANY_THROW(tableRPC.execute("walletpassphrase", paramsWrong));
    EXPECT_EQ(paramsWrong[0].get_str(), "");
    EXPECT_EQ(paramsWrong[1].get_int(), 5);
}

TEST_F(WalletLockTest, StoppingTheThreadsLocksAPendingUnlockAtOnce)
{
    Encrypt();
    ASSERT_FALSE(Unlock(PASS, "600").fError);
    ASSERT_FALSE(Locked());
    // The deadline is ten minutes off: a stop that waited for it would hang.
    const int64_t nStart = GetTimeMillis();
    StopWalletLockThreads();
    EXPECT_LT(GetTimeMillis() - nStart, 10000) << "hang guard: the stop waited for the deadline";
    EXPECT_FALSE(WalletRelockThreadRunning());
    EXPECT_TRUE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), 0);
    // The command works again after a stop.
    ASSERT_FALSE(Unlock(PASS, "1").fError);
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, 10000));
}

namespace {

// Counts the wallet's passphrase derivations; at each one another thread tries cs_main and the
// wallet's lock at once, so a derivation under either lock is seen as it happens.
struct DerivationWatch {
    // The probe is a global hook that captures this object and the wallet by reference, so both
    // must outlive every derivation made while it is set. Only one watch can be active at a time.
    explicit DerivationWatch(CWallet& wallet)
    {
        fnPassphraseDerivationProbe = [this, &wallet] {
            bool fMain = false, fWallet = false;
            // The try has to come from another thread: a recursive lock lets its owner in again,
            // so a try by the deriving thread would succeed even with the lock held.
            std::thread other([&] {
                TRY_LOCK(cs_main, lockMain);
                fMain = static_cast<bool>(lockMain);
                TRY_LOCK(wallet.cs_wallet, lockWallet);
                fWallet = static_cast<bool>(lockWallet);
            });
            // Joined before the flags are read, so both are final and the locks taken by the try
            // are released before the derivation goes on.
            other.join();
            nDerivations++;
            if (!fMain)
                nMainHeld++;
            if (!fWallet)
                nWalletHeld++;
        };
    }
    // Removes the hook, which would otherwise point to a destroyed watch at the next derivation.
    ~DerivationWatch() { fnPassphraseDerivationProbe = nullptr; }

    int nDerivations = 0;
    int nMainHeld = 0;   // derivations during which cs_main was held
    int nWalletHeld = 0; // derivations during which cs_wallet was held
};

} // namespace

// Each passphrase command derives keys for ~100 ms a record: through the table, none of them
// holds cs_main or cs_wallet while it derives.
TEST_F(WalletLockTest, PassphraseCommandsDeriveWithNoLockHeld)
{
    struct Case {
        const char* pszCommand;
        std::string strParams;
    };
    // The order matters, as each command works on the state left by the one before: encrypt,
    // unlock with the first passphrase, change it, unlock with the new one, then fail. The
    // timeouts of 0 relock at once, so no later unlock is refused as already unlocked.
    const Case cases[] = {
        {"encryptwallet", "[" + Quoted(PASS) + "]"},
        {"walletpassphrase", "[" + Quoted(PASS) + ",0]"},
        {"walletpassphrasechange", "[" + Quoted(PASS) + ",\"changed passphrase\"]"},
        {"walletpassphrase", "[\"changed passphrase\",0]"},
        {"walletpassphrase", "[\"wrong\",0]"}, // a refusal derives too
    };
    for (const Case& c : cases) {
        // A new watch for each command, so its counts start at zero and a failure names the
        // command at fault.
        DerivationWatch watch(*pwallet);
        const RPCOutcome r = CallTable(c.pszCommand, c.strParams);
        if (std::string(c.strParams).find("wrong") != std::string::npos)
            ExpectRPCError(r, ERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.",
                           c.pszCommand);
        else
            EXPECT_FALSE(r.fError) << c.pszCommand << ": " << r.strMessage;
        // If nothing was derived, the two zero counts below would hold without proving anything.
        EXPECT_GT(watch.nDerivations, 0) << c.pszCommand;
        EXPECT_EQ(watch.nMainHeld, 0) << c.pszCommand << " derived under cs_main";
        EXPECT_EQ(watch.nWalletHeld, 0) << c.pszCommand << " derived under cs_wallet";
        EXPECT_TRUE(Locked()) << c.pszCommand;
    }
}

// A damaged "mkey" record asking for 0xFFFFFFFF rounds (an hour of derivation) is refused with
// its reason before any derivation, by the command and by the wallet's own unlock.
TEST_F(WalletLockTest, AMasterKeyRecordAskingForTooManyRoundsIsRefusedWithoutDeriving)
{
    // The global pointer is cleared before the wallet it refers to is destroyed, and the
    // environment is closed before the files are removed. The copy needs the old wallet.dat gone,
    // since copy_file fails on an existing target.
    pwalletMain = nullptr;
    pwallet.reset();
    CloseWalletEnv();
    RemoveWalletFiles();
    boost::filesystem::copy_file(boost::filesystem::path(OSTRINE_TEST_DATA_DIR) / "walletmkeyrounds.dat",
                                 Dir() / "wallet.dat");
    // The copy takes over the permissions of its source, so a read-only source tree would
    // otherwise give a wallet file that cannot be written.
    boost::filesystem::permissions(Dir() / "wallet.dat", boost::filesystem::owner_read | boost::filesystem::owner_write);
    pwallet.reset(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    pwalletMain = pwallet.get();
    ASSERT_TRUE(pwallet->IsCrypted());
    ASSERT_TRUE(Locked());

    // 4294967295 is 0xFFFFFFFF, about 21 times the accepted limit of 200000000.
    const std::string strReason = "Error: The wallet's master key record 1 asks for 4294967295 derivation rounds, more "
                                  "than the 200000000 this client accepts; the record is damaged.";
    EXPECT_EQ(pwallet->MasterKeyDamage(), strReason);
    // One watch spans all four attempts below, two by command and two on the wallet itself, so the
    // single count at the end covers them together.
    DerivationWatch watch(*pwallet);
    // The answer is ERR_WALLET with the reason, not ERR_PASSPHRASE_INCORRECT: the passphrase was
    // never tried, so the user must not be told that it is wrong.
    ExpectRPCError(Unlock("correct horse", "10"), ERR_WALLET, strReason, "walletpassphrase");
    ExpectRPCError(CallTable("walletpassphrasechange", "[\"correct horse\",\"another\"]"), ERR_WALLET, strReason,
                   "walletpassphrasechange");
    // The wallet's own calls return only false; the reason has to be fetched through
    // MasterKeyDamage().
    EXPECT_FALSE(pwallet->Unlock(PassphraseString("correct horse")));
    EXPECT_FALSE(pwallet->ChangeWalletPassphrase(PassphraseString("correct horse"), PassphraseString("another")));
    EXPECT_EQ(watch.nDerivations, 0);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(WalletUnlockDeadline(), 0);
}
