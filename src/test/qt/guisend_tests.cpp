// A payment as a user makes it, through the main window over the fixture keys' wallet on the
// committed wallet chain, encrypted and locked: the Send tab, the address, label and amount typed
// key by key, Send pressed, the question answered Yes and the passphrase dialog that the locked
// wallet brings up answered. The transaction reaches the memory pool, the history shows its row,
// the address book the label, and the wallet is locked again.
#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/talvanegui.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletview.h"
#include "test/support/qt/addressbook_fixture.h"
#include "test/support/qt/fundedwallet_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/walletwindow_fixture.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char* const PASS = "seven wet owls";

// Types the passphrase into the next passphrase dialog and presses OK.
class PassphraseAnswerer : public QObject
{
public:
    explicit PassphraseAnswerer(const QString& strPassIn) : strPass(strPassIn)
    {
        connect(&timer, &QTimer::timeout, this, &PassphraseAnswerer::poll);
        timer.start(10);
    }
    bool fAnswered = false;

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            AskPassphraseDialog* dlg = qobject_cast<AskPassphraseDialog*>(w);
            if (!dlg || !dlg->isVisible())
                continue;
            timer.stop();
            fAnswered = true;
            QTest::keyClicks(dlg->findChild<QLineEdit*>("passEdit1"), strPass);
            QTest::mouseClick(dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return;
        }
    }
    QString strPass;
    QTimer timer;
};

std::vector<uint256> PoolHashes()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    std::sort(vHashes.begin(), vHashes.end());
    return vHashes;
}

class GuiSendTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        allowWarning("systemTrayWindowChanged"); // no tray on the offscreen platform
        funded.reset(new FundedWallet());
        ASSERT_GT(funded->Funded(), 0);
        clientModel.reset(new ClientModel(funded->Options()));
        window.reset(new TalvaneGUI());
        view = AddDefaultWallet(*window, clientModel.get(), funded->Model());
        ASSERT_NE(nullptr, view);
    }
    void TearDown() override
    {
        RemoveWallets(*window);
        window.reset();
        clientModel.reset();
        funded.reset();
        GuiTest::TearDown();
    }

    std::unique_ptr<FundedWallet> funded;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<TalvaneGUI> window;
    WalletView* view = nullptr;
};

} // namespace

TEST_F(GuiSendTest, TypedPaymentThroughTheLockedWallet)
{
    WalletModel* model = funded->Model();
    ASSERT_TRUE(model->setWalletEncrypted(true, PassphraseString(PASS)));
    ASSERT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    TransactionTableModel* history = model->getTransactionTableModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->rowCount(QModelIndex()) > 0; }, GUI_HANG_GUARD_MS)) << "hang guard";
    const int nRowsBefore = history->rowCount(QModelIndex());
    const std::vector<uint256> poolBefore = PoolHashes();
    FeeAnswer fee(true);

    window->show();
    window->sendCoinsAction()->trigger();
    ASSERT_EQ(view->sendCoinsPage(), view->currentWidget());
    SendCoinsEntry* entry = view->sendCoinsPage()->entry(0);
    const QString address = FixtureAddressText(5);
    QTest::keyClicks(entry->findChild<QLineEdit*>("payTo"), address);
    QTest::keyClicks(entry->findChild<QLineEdit*>("addAsLabel"), "Five");
    QTest::keyClicks(entry->findChild<QAbstractSpinBox*>(), "12,5"); // the comma types a point

    ModalBoxAnswerer question(QMessageBox::Yes);
    PassphraseAnswerer passphrase(PASS);
    QTest::mouseClick(view->sendCoinsPage()->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    ASSERT_EQ(1, question.shown.size());
    EXPECT_EQ("Are you sure you want to send <b>12.50 OSN</b> to Five (" + address + ")?", question.shown[0].text);
    EXPECT_TRUE(passphrase.fAnswered);

    // In the memory pool: exactly one new transaction, paying 12.5 OSN to the address.
    const std::vector<uint256> poolAfter = PoolHashes();
    std::vector<uint256> vNew;
    std::set_difference(poolAfter.begin(), poolAfter.end(), poolBefore.begin(), poolBefore.end(), std::back_inserter(vNew));
    ASSERT_EQ(1u, vNew.size());
    CTransaction tx;
    ASSERT_TRUE(mempool.lookup(vNew[0], tx));
    CScript scriptPay;
    scriptPay.SetDestination(FixtureKeyDest(5));
    EXPECT_EQ(1, std::count_if(tx.vout.begin(), tx.vout.end(), [&](const CTxOut& out) {
                  return out.scriptPubKey == scriptPay && out.nValue == 1250000;
              }));
    // The page is empty again, the wallet locked again.
    EXPECT_TRUE(view->sendCoinsPage()->entry(0)->isClear());
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    // The history row and the address book's label arrive with the wallet's queued notices.
    const QString strTxPrefix = QString::fromStdString(vNew[0].GetHex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->rowCount(QModelIndex()) > nRowsBefore; }, GUI_HANG_GUARD_MS)) << "hang guard";
    bool fRow = false;
    for (int i = 0; i < history->rowCount(QModelIndex()); ++i) {
        const QModelIndex row = history->index(i, 0);
        if (row.data(TransactionTableModel::HashHexRole).toString().startsWith(strTxPrefix)) {
            fRow = true;
            EXPECT_EQ(address, row.data(TransactionTableModel::DestinationRole).toString());
            EXPECT_EQ(-1250000, row.data(TransactionTableModel::NetAmountRole).toLongLong());
        }
    }
    EXPECT_TRUE(fRow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->getAddressTableModel()->labelForAddress(address) == "Five"; }, GUI_HANG_GUARD_MS)) << "hang guard";
}
