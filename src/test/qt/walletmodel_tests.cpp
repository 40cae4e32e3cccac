// The wallet model over a file-backed wallet holding the committed wallet chain's keys (10-13),
// the chain connected on a node core: every sendCoins status with its fee, message, key pool and
// labels; the queued wallet notices; the balance poll; the unlock contexts and encryption states;
// and queries that stay quick while another thread holds cs_main.
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "node/main.h"
#include "qt/addresstablemodel.h"
#include "qt/transactiontablemodel.h"
#include "script/base58.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/mainholder_fixture.h"
#include "test/support/qt/fundedwallet_fixture.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "test/support/qt/walletmodelenv_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/spendmeanwhile_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/uiinterface.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>

#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const PASS = "seven wet owls";

QString Address(int nKey) { return QString::fromStdString(FixtureAddress(nKey)); }

SendCoinsRecipient Recipient(const QString& address, qint64 amount, const QString& label = QString())
{
    SendCoinsRecipient rcp;
    rcp.address = address;
    rcp.amount = amount;
    rcp.label = label;
    return rcp;
}

class WalletModelTest : public WalletModelEnvTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        Start(3);
        wallet = env.pwallet.get();
        ASSERT_GT(FundFromWalletChain(*wallet), 0);
        StartModels();
        ASSERT_NE(nullptr, model->getAddressTableModel());
        ASSERT_NE(nullptr, model->getTransactionTableModel());
        testers.push_back(CheckModel(model->getAddressTableModel()));
        testers.push_back(CheckModel(model->getTransactionTableModel()));
    }
    void TearDown() override
    {
        testers.clear();
        WalletModelEnvTest::TearDown();
    }

    qint64 Balance()
    {
        LOCK2(cs_main, wallet->cs_wallet);
        return wallet->GetBalance();
    }
    size_t NumTransactions()
    {
        LOCK(wallet->cs_wallet);
        return wallet->Transactions().size();
    }
    void Encrypt()
    {
        ASSERT_TRUE(model->setWalletEncrypted(true, PassphraseString(PASS)));
        ASSERT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    }

    CWallet* wallet = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester> > testers;
};

} // namespace

// The checks before any lock: the first failing recipient decides, its address before its
// amount; then repeated addresses, then the balance and the fee.
TEST_F(WalletModelTest, RecipientChecksInTheirOrder)
{
    const qint64 nBalance = Balance();
    ASSERT_GT(nBalance, 0);
    const QString a = Address(5), b = Address(6);
    QString corrupted = a;
    corrupted[corrupted.size() - 1] = corrupted.endsWith('1') ? '2' : '1';
    const struct {
        const char* what;
        QList<SendCoinsRecipient> recipients;
        int64_t nPayFee;
        WalletModel::StatusCode status;
        qint64 nFee;
    } cases[] = {
        {"nothing to send", {}, 0, WalletModel::SendOk, 0},
        {"bad amount comes first", {Recipient(a, 0), Recipient(a, 5)}, 0, WalletModel::BadAmount, 0},
        {"negative amount", {Recipient(a, -1)}, 0, WalletModel::BadAmount, 0},
        {"address before amount", {Recipient("abc", 0)}, 0, WalletModel::BadAddress, 0},
        {"bad checksum", {Recipient(a, 5), Recipient(corrupted, 5)}, 0, WalletModel::BadAddress, 0},
        {"repeated over the balance", {Recipient(a, 1), Recipient(a, nBalance)}, 0, WalletModel::RepeatedAddress, 0},
        {"over the balance", {Recipient(a, nBalance), Recipient(b, 1)}, 0, WalletModel::OverBalance, 0},
        {"the fee tips it over", {Recipient(a, nBalance)}, 1, WalletModel::OverBalanceWithFee, 1},
    };
    FeeAnswer answer(true);
    for (const auto& c : cases) {
        nTransactionFee = c.nPayFee;
        const WalletModel::SendCoinsResult r = model->sendCoins(c.recipients);
        EXPECT_EQ(c.status, r.status) << c.what;
        EXPECT_EQ(c.nFee, r.fee) << c.what;
        EXPECT_TRUE(r.hash.isEmpty()) << c.what;
    }
    EXPECT_EQ(0, answer.nAsked);
    EXPECT_EQ(nBalance, Balance());
}

// Creation failures: one that the fee explains reports the fee; any other shows its reason.
TEST_F(WalletModelTest, CreationFailures)
{
    const qint64 nBalance = Balance();
    QSignalSpy messages(model.get(), &WalletModel::message);
    FeeAnswer answer(true);
    nTransactionFee = 0;

    // All coins, the 200 small ones too: more inputs than a payment may have.
    const WalletModel::SendCoinsResult rLarge = model->sendCoins({Recipient(Address(5), nBalance - 1)});
    EXPECT_EQ(WalletModel::CreateFailed, rLarge.status);
    EXPECT_EQ(0, rLarge.fee);
    ASSERT_EQ(1, messages.count());
    EXPECT_EQ("Send Coins", messages[0][0].toString());
    EXPECT_EQ("Transaction too large", messages[0][1].toString());
    EXPECT_EQ(0x10000402u, messages[0][2].toUInt()); // STYLE_ERROR: error icon, OK, modal

    // 5 coins per kilobyte pass the first check, but 10 coins short of the balance take about 150
    // of the small coins, whose kilobytes the rest cannot pay.
    nTransactionFee = 5 * WCHAIN_COIN;
    const WalletModel::SendCoinsResult rFee = model->sendCoins({Recipient(Address(5), nBalance - 10 * WCHAIN_COIN)});
    EXPECT_EQ(WalletModel::OverBalanceWithFee, rFee.status);
    EXPECT_GT(rFee.fee, 10 * WCHAIN_COIN); // the fee the wallet found necessary
    EXPECT_EQ(1, messages.count());
    EXPECT_EQ(0, answer.nAsked);
    EXPECT_EQ(nBalance, Balance());
}

// The fee question is asked with no lock held: while it is open another thread takes cs_main and
// cs_wallet at once and a transaction spending every coin of the wallet reaches the wallet (as a
// connected block's would). The commit then refuses the spent coins and records nothing.
TEST_F(WalletModelTest, TheFeeQuestionHoldsNoLockAndACoinSpentMeanwhileStopsTheCommit)
{
    const size_t nTxBefore = NumTransactions();
    bool fMainHeld = true, fWalletHeld = true;
    SpentMeanwhile spent;
    int nAsked = 0;
    LogTail log;
    boost::signals2::scoped_connection conn(uiInterface.ThreadSafeAskFee.connect([&](int64_t) {
        nAsked++;
        fMainHeld = IsHeld(cs_main);
        fWalletHeld = IsHeld(wallet->cs_wallet);
        spent = SpendEveryCoinMeanwhile(*wallet);
        return true;
    }));
    const WalletModel::SendCoinsResult r = model->sendCoins({Recipient(Address(5), 150 * WCHAIN_COIN)});
    EXPECT_EQ(1, nAsked);
    EXPECT_FALSE(fMainHeld) << "the fee question was asked under cs_main";
    EXPECT_FALSE(fWalletHeld) << "the fee question was asked under cs_wallet";
    ASSERT_TRUE(spent.fSpent);
    EXPECT_EQ(WalletModel::CommitFailed, r.status);
    EXPECT_TRUE(r.hash.isEmpty());
    EXPECT_NE(log.Text().find("was spent while the fee was confirmed"), std::string::npos) << log.Text();
    EXPECT_EQ(nTxBefore, NumTransactions());
}

// A declined fee or a refused commit: nothing recorded, the change key back in the pool.
TEST_F(WalletModelTest, DeclinedFeeAndFailedCommitLeaveTheWalletAsItWas)
{
    const size_t nTxBefore = NumTransactions();
    const std::set<int64_t> poolBefore = env.PoolIndexesOnFile();
    const qint64 nBalance = Balance();
    {
        FeeAnswer answer(false);
        const WalletModel::SendCoinsResult r = model->sendCoins({Recipient(Address(5), 150 * WCHAIN_COIN)});
        EXPECT_EQ(WalletModel::UserAborted, r.status);
        EXPECT_EQ(1, answer.nAsked);
    }
    EXPECT_EQ(nTxBefore, NumTransactions());
    EXPECT_EQ(poolBefore, env.PoolIndexesOnFile());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(poolBefore, wallet->KeyPool());
    }
    {
        FeeAnswer answer(true);
        DBFaultPlan plan;
        plan.FailAt(DBFault::TxnCommit, 1);
        const WalletModel::SendCoinsResult r = model->sendCoins({Recipient(Address(5), 150 * WCHAIN_COIN, "Five")});
        EXPECT_EQ(WalletModel::CommitFailed, r.status);
        EXPECT_TRUE(r.hash.isEmpty());
    }
    EXPECT_EQ(nTxBefore, NumTransactions());
    EXPECT_EQ(poolBefore, env.PoolIndexesOnFile());
    EXPECT_EQ(nBalance, Balance());
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(0u, wallet->AddressBook().count(CTalvaneAddress(Address(5).toStdString()).Get())); // no label stored
}

// A payment: the hash of the committed transaction, then the labels in list order: an unchanged
// one left alone, a changed one replaced, a new address stored even without a label.
TEST_F(WalletModelTest, SendOkReturnsTheHashAndStoresLabelsAfterTheCommit)
{
    LockedSetAddressBookName(*wallet, CTalvaneAddress(Address(5).toStdString()).Get(), "Five");
    LockedSetAddressBookName(*wallet, CTalvaneAddress(Address(6).toStdString()).Get(), "Old");
    const size_t nTxBefore = NumTransactions();
    std::vector<std::pair<std::string, std::pair<std::string, ChangeType> > > notices;
    boost::signals2::scoped_connection conn = wallet->NotifyAddressBookChanged.connect(
        [&](CWallet*, const CDestination& dest, const std::string& label, bool, ChangeType status) {
            EXPECT_EQ(nTxBefore + 1, NumTransactions()); // after the commit
            notices.push_back(std::make_pair(CTalvaneAddress(dest).ToString(), std::make_pair(label, status)));
        });
    FeeAnswer answer(true);
    const qint64 nBalance = Balance();
    const WalletModel::SendCoinsResult r = model->sendCoins({Recipient(Address(5), 10 * WCHAIN_COIN, "Five"),
                                                             Recipient(Address(6), 20 * WCHAIN_COIN, "New"),
                                                             Recipient(Address(7), 30 * WCHAIN_COIN)});
    ASSERT_EQ(WalletModel::SendOk, r.status);
    EXPECT_EQ(0, r.fee);
    ASSERT_EQ(64, r.hash.size());
    uint256 hash;
    hash.SetHex(r.hash.toStdString());
    EXPECT_EQ(r.hash.toStdString(), hash.GetHex());
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(mempool.exists(hash));
        ASSERT_EQ(1u, wallet->Transactions().count(hash));
        EXPECT_LE(Balance(), nBalance - 60 * WCHAIN_COIN);
    }
    ASSERT_EQ(2u, notices.size());
    EXPECT_EQ(Address(6).toStdString(), notices[0].first);
    EXPECT_EQ("New", notices[0].second.first);
    EXPECT_EQ(CT_UPDATED, notices[0].second.second);
    EXPECT_EQ(Address(7).toStdString(), notices[1].first);
    EXPECT_EQ("", notices[1].second.first);
    EXPECT_EQ(CT_NEW, notices[1].second.second);
    EXPECT_EQ(1, answer.nAsked);
}

// The wallet's notices arrive queued; the model refreshes the count from them at once and leaves
// the balances to the next poll tick, which reads them once however many notices came (each read
// walks every record under cs_main, which holds up the core's block connection).
TEST_F(WalletModelTest, TransactionNoticesRefreshTheCountAndTheNextTickTheBalances)
{
    model->pollBalanceChanged(); // the starting balances, read and emitted now
    QSignalSpy balances(model.get(), &WalletModel::balanceChanged);
    QSignalSpy counts(model.get(), &WalletModel::numTransactionsChanged);
    FeeAnswer answer(true);
    ASSERT_EQ(WalletModel::SendOk, model->sendCoins({Recipient(Address(5), 10 * WCHAIN_COIN)}).status);
    ASSERT_EQ(WalletModel::SendOk, model->sendCoins({Recipient(Address(6), 3 * WCHAIN_COIN)}).status);
    EXPECT_EQ(0, counts.count()); // queued, not run inside the wallet's call
    // Only the queued notices run here, no timer: they bring the count but read no balance.
    QCoreApplication::sendPostedEvents(model.get(), QEvent::MetaCall);
    ASSERT_GE(counts.count(), 1);
    EXPECT_EQ((int)NumTransactions(), counts.last()[0].toInt());
    EXPECT_EQ(0, balances.count()) << "a transaction notice read the balances itself";
    // The poll's tick reads them once although the height did not move.
    ASSERT_TRUE(balances.wait(GUI_HANG_GUARD_MS)) << "hang guard: no tick read the balances";
    EXPECT_EQ(1, balances.count());
    EXPECT_EQ(Balance(), balances.last()[0].toLongLong());
    EXPECT_EQ(model->getBalance(), Balance());
}

// A new height alone makes the poll read the balances; equal balances emit nothing.
TEST_F(WalletModelTest, PollReadsBalancesWhenTheHeightMoves)
{
    QSignalSpy balances(model.get(), &WalletModel::balanceChanged);
    ASSERT_TRUE(balances.wait(GUI_HANG_GUARD_MS)); // the cache starts at 0, the height at 0
    EXPECT_EQ(Balance(), balances[0][0].toLongLong());
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(wallet->GetUnconfirmedBalance(), balances[0][1].toLongLong());
        EXPECT_EQ(wallet->GetImmatureBalance(), balances[0][2].toLongLong());
        EXPECT_GT(wallet->GetImmatureBalance(), 0); // block 42's coinbase
    }
    model->pollBalanceChanged();
    EXPECT_EQ(1, balances.count());
}

// The queries and the poll are all done while another thread still holds cs_main (its bound is a
// hang guard): none of them waited for the lock, which a waiting one would find free.
TEST_F(WalletModelTest, QueriesReturnWithinATickWhileCsMainIsHeld)
{
    CsMainHolder holder{std::chrono::milliseconds(GUI_HANG_GUARD_MS)};
    QSignalSpy balances(model.get(), &WalletModel::balanceChanged);
    model->pollBalanceChanged();
    EXPECT_EQ(0, model->getBalance()); // nothing read yet
    model->getUnconfirmedBalance();
    model->getImmatureBalance();
    model->getNumTransactions();
    model->getEncryptionStatus();
    EXPECT_TRUE(IsHeld(cs_main)) << "a query waited for cs_main";
    EXPECT_EQ(0, balances.count()); // the missed tick
    holder.Release();
    ASSERT_TRUE(balances.wait(GUI_HANG_GUARD_MS)) << "hang guard: no poll after the lock was freed";
    EXPECT_EQ(Balance(), balances[0][0].toLongLong());
}

TEST_F(WalletModelTest, UnencryptedWalletGivesAValidContextThatNeverLocks)
{
    QSignalSpy asks(model.get(), &WalletModel::requireUnlock);
    {
        WalletModel::UnlockContext ctx = model->requestUnlock();
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(0, asks.count());
    EXPECT_EQ(WalletModel::NotEncrypted, model->getEncryptionStatus());
    EXPECT_FALSE(model->setWalletEncrypted(false, PassphraseString(PASS))); // no decryption
}

// Cancelled: invalid, nothing locked at its end. Unlocked: valid; a move hands the relock over,
// which happens once, when the last owner ends.
TEST_F(WalletModelTest, UnlockContextsOnAnEncryptedWallet)
{
    Encrypt();
    int nLockSignals = 0;
    boost::signals2::scoped_connection conn =
        wallet->NotifyLockStatusChanged.connect([&](CCryptoKeyStore*) { nLockSignals++; });
    {
        QMetaObject::Connection cancel = QObject::connect(model.get(), &WalletModel::requireUnlock, [] {});
        WalletModel::UnlockContext ctx = model->requestUnlock();
        EXPECT_FALSE(ctx.isValid());
        QObject::disconnect(cancel);
    }
    EXPECT_EQ(0, nLockSignals);
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());

    QObject::connect(model.get(), &WalletModel::requireUnlock,
                     [this] { EXPECT_TRUE(model->setWalletLocked(false, PassphraseString(PASS))); });
    {
        std::unique_ptr<WalletModel::UnlockContext> moved;
        {
            WalletModel::UnlockContext ctx = model->requestUnlock();
            EXPECT_TRUE(ctx.isValid());
            EXPECT_EQ(WalletModel::EncryptedUnlocked, model->getEncryptionStatus());
            moved.reset(new WalletModel::UnlockContext(std::move(ctx)));
        }
        EXPECT_EQ(WalletModel::EncryptedUnlocked, model->getEncryptionStatus()); // the source did not relock
        EXPECT_TRUE(moved->isValid());
    }
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    EXPECT_EQ(2, nLockSignals); // one unlock, one relock
}

TEST_F(WalletModelTest, UnlockingAndLockingEmitTheStatesQueued)
{
    Encrypt();
    QCoreApplication::processEvents(); // the locked state of the encryption
    QSignalSpy states(model.get(), &WalletModel::encryptionStatusChanged);
    EXPECT_FALSE(model->setWalletLocked(false, PassphraseString("wrong")));
    ASSERT_TRUE(model->setWalletLocked(false, PassphraseString(PASS)));
    ASSERT_TRUE(states.wait(GUI_HANG_GUARD_MS));
    ASSERT_TRUE(model->setWalletLocked(true));
    ASSERT_TRUE(states.count() == 2 || states.wait(GUI_HANG_GUARD_MS));
    ASSERT_EQ(2, states.count());
    EXPECT_EQ(WalletModel::EncryptedUnlocked, states[0][0].toInt());
    EXPECT_EQ(WalletModel::EncryptedLocked, states[1][0].toInt());
}

TEST_F(WalletModelTest, PassphraseChangeLocksAndNeedsTheOldOne)
{
    Encrypt();
    ASSERT_TRUE(model->setWalletLocked(false, PassphraseString(PASS)));
    EXPECT_FALSE(model->changePassphrase(PassphraseString("wrong"), PassphraseString("new one")));
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    EXPECT_TRUE(model->changePassphrase(PassphraseString(PASS), PassphraseString("new one")));
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    EXPECT_FALSE(model->setWalletLocked(false, PassphraseString(PASS)));
    EXPECT_TRUE(model->setWalletLocked(false, PassphraseString("new one")));
}

TEST_F(WalletModelTest, AddressesOfTheRunningNetworkOnly)
{
    const QString strTest = Address(5);
    EXPECT_TRUE(model->validateAddress(strTest));
    fTestNet = false; // the same key's text on the main network
    const QString strMain = Address(5);
    EXPECT_FALSE(model->validateAddress(strTest));
    EXPECT_TRUE(model->validateAddress(strMain));
    fTestNet = true;
    EXPECT_FALSE(model->validateAddress(strMain));
    EXPECT_FALSE(model->validateAddress(""));
}

TEST_F(WalletModelTest, BackupCopiesTheWalletFile)
{
    const boost::filesystem::path dir = home() / "backups";
    boost::filesystem::create_directories(dir);
    EXPECT_TRUE(model->backupWallet(QString::fromStdString(dir.string())));
    EXPECT_TRUE(boost::filesystem::exists(dir / env.WalletFile()));
    EXPECT_FALSE(model->backupWallet(QString::fromStdString((home() / "missing" / "x.dat").string())));
}
