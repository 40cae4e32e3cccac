// The wallet frame, stack and view inside the main window over an in-memory wallet of fixture keys
// 10..13: the refusals of addWallet, the out-of-sync mark handed to a new view, the pages in
// their order with their tab actions, the message dialog's tabs and the address books' commands,
// payment URIs handed over and dropped, the transaction notices (none while catching up, one per
// insertion), a cancelled encryption, the backup boxes, an overview click that focuses the
// history row, and the view's page switches reaching the window's actions through its signal.
#include "qt/walletview.h"

#include "qt/addressbookpage.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/signverifymessagedialog.h"
#include "qt/talvanegui.h"
#include "qt/talvaneunits.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletframe.h"
#include "qt/walletmodel.h"
#include "qt/walletstack.h"
#include "test/support/qt/chaintip_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/nextwindow_fixture.h"
#include "test/support/qt/walletwindow_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/qt/addresstext_fixture.h"
#include "script/base58.h"
#include "util/uiinterface.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

class WalletViewTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        allowWarning("systemTrayWindowChanged"); // no tray on the offscreen platform
        AddFixtureKeys(wallet, 10, 13);
        // A recent tip above the checkpoints: not in the initial download.
        tip.reset(new ChainTip(QDateTime::currentSecsSinceEpoch() - 60, 10000000));
        options.reset(new OptionsModel());
        clientModel.reset(new ClientModel(options.get()));
        walletModel.reset(new WalletModel(&wallet, options.get()));
        window.reset(new TalvaneGUI());
        view = AddDefaultWallet(*window, clientModel.get(), walletModel.get());
        ASSERT_NE(nullptr, view);
    }
    void TearDown() override
    {
        RemoveWallets(*window);
        window.reset();
        walletModel.reset();
        clientModel.reset();
        options.reset();
        tip.reset();
        GuiTest::TearDown();
    }
    // Receives the values in one unconfirmed transaction through the wallet's own AddToWallet,
    // whose notice reaches the history as one queued insertion.
    void Receive(const std::vector<int64_t>& vValues)
    {
        std::vector<CTxOut> vOut;
        for (int64_t nValue : vValues)
            vOut.push_back(FixturePay(nValue, 10 + (int)vOut.size()));
        CWalletTx wtx(&wallet, UnsignedTx({ForeignOutPoint(nReceived++)}, vOut));
        LOCK(wallet.cs_wallet);
        ASSERT_TRUE(wallet.AddToWallet(wtx, nullptr));
    }
    bool OutOfSyncShown(WalletView* walletView)
    {
        QLabel* label = walletView->overviewPage()->findChild<QLabel*>("labelWalletStatus");
        return label && label->isVisibleTo(walletView->overviewPage());
    }

    CWallet wallet;
    int nReceived = 0;
    std::unique_ptr<ChainTip> tip;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<TalvaneGUI> window;
    WalletView* view = nullptr;
};

} // namespace

TEST_F(WalletViewTest, AddWalletRefusals)
{
    WalletModel otherModel(&wallet, options.get());
    TalvaneGUI fresh;
    EXPECT_FALSE(fresh.addWallet("~Default", &otherModel)); // no client model yet
    EXPECT_EQ(0, fresh.walletFrame()->walletStack()->count());
    fresh.setClientModel(clientModel.get());
    EXPECT_TRUE(fresh.addWallet("~Default", &otherModel));
    EXPECT_FALSE(fresh.addWallet("~Default", &otherModel)); // the name is taken
    EXPECT_TRUE(fresh.addWallet("Other", &otherModel));
    WalletStack* stack = fresh.walletFrame()->walletStack();
    EXPECT_EQ(2, stack->count());
    // The first view stays current; an unknown name changes nothing yet is "done".
    EXPECT_EQ(stack->walletView("~Default"), stack->currentWidget());
    EXPECT_TRUE(fresh.setCurrentWallet("Missing"));
    EXPECT_EQ(stack->walletView("~Default"), stack->currentWidget());
    EXPECT_TRUE(fresh.setCurrentWallet("Other"));
    EXPECT_EQ(stack->walletView("Other"), stack->currentWidget());
    // Removing takes the views out of the stack without deleting them.
    QPointer<WalletView> kept = stack->walletView("Other");
    EXPECT_FALSE(stack->removeWallet("Missing"));
    fresh.removeAllWallets();
    EXPECT_EQ(0, stack->count());
    EXPECT_FALSE(kept.isNull());
    EXPECT_FALSE(stack->handleURI("ostrine:TAddr"));
    fresh.setClientModel(nullptr);
}

// The test gives the window its block counts itself. The client model's 250 ms poll would give
// its own: its first tick finds the tip new and reports it up to date, and a tick is due once the
// set-up has taken a quarter second (a loaded machine), to run in any event loop, such as the one
// the send page's first entry turns inside addWallet. So that tick is taken now, and the test
// checks that no other came in between.
TEST_F(WalletViewTest, OutOfSyncMarkFollowsTheChainAndReachesNewViews)
{
    clientModel->updateTimer();
    QSignalSpy polls(clientModel.get(), &ClientModel::numBlocksChanged);
    WalletStack* stack = window->walletFrame()->walletStack();
    window->setNumBlocks(10000000, 10000000); // a recent tip: up to date
    EXPECT_FALSE(OutOfSyncShown(view));
    window->setNumBlocks(10000000, 10000001); // below the total: catching up
    EXPECT_TRUE(OutOfSyncShown(view));
    WalletModel otherModel(&wallet, options.get());
    ASSERT_TRUE(window->addWallet("Other", &otherModel));
    EXPECT_TRUE(OutOfSyncShown(stack->walletView("Other")));
    window->setNumBlocks(10000000, 10000000);
    EXPECT_FALSE(OutOfSyncShown(stack->walletView("Other")));
    EXPECT_EQ(0, polls.count()) << "the client model's poll set the mark behind the test's back";
}

TEST_F(WalletViewTest, PagesInTheirOrderCheckTheirTabAction)
{
    const std::vector<QWidget*> pages = {view->overviewPage(), view->transactionsPage(), view->addressBookPage(),
                                         view->receiveCoinsPage(), view->sendCoinsPage()};
    ASSERT_EQ(int(pages.size()), view->count());
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i], view->widget(int(i))) << i;
    const struct {
        QAction* action;
        QWidget* page;
    } cases[] = {
        {window->historyAction(), view->transactionsPage()},
        {window->addressBookAction(), view->addressBookPage()},
        {window->receiveCoinsAction(), view->receiveCoinsPage()},
        {window->sendCoinsAction(), view->sendCoinsPage()},
        {window->overviewAction(), view->overviewPage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        EXPECT_EQ(c.page, view->currentWidget());
        EXPECT_TRUE(c.action->isChecked());
    }
    // The address books show one kind of entry each; the message dialog is no page.
    EXPECT_FALSE(view->addressBookPage()->findChild<QPushButton*>("signMessage")->isVisibleTo(view->addressBookPage()));
    EXPECT_FALSE(view->receiveCoinsPage()->findChild<QPushButton*>("deleteAddress")->isVisibleTo(view->receiveCoinsPage()));
    EXPECT_EQ(-1, view->indexOf(view->signVerifyMessageDialog()));
    // The transactions page: the history above an export button.
    EXPECT_EQ("&Export", view->exportButton()->text());
    EXPECT_EQ("Export the data in the current tab to a file", view->exportButton()->toolTip());
}

// A page switch the view makes itself (an address book's command, an overview click) reaches the
// window's tab action only through the view's pageShown signal: with the signal blocked the page
// changes and the action stays as it was.
TEST_F(WalletViewTest, PageSwitchFromTheViewChecksTheWindowsActionThroughItsSignal)
{
    QSignalSpy spy(view, &WalletView::pageShown);
    const struct {
        void (WalletView::*slot)();
        int nPage;
        QAction* action;
    } cases[] = {
        {&WalletView::gotoHistoryPage, WalletView::PageHistory, window->historyAction()},
        {&WalletView::gotoAddressBookPage, WalletView::PageAddressBook, window->addressBookAction()},
        {&WalletView::gotoReceiveCoinsPage, WalletView::PageReceiveCoins, window->receiveCoinsAction()},
        {&WalletView::gotoOverviewPage, WalletView::PageOverview, window->overviewAction()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        spy.clear();
        (view->*c.slot)();
        ASSERT_EQ(1, spy.count());
        EXPECT_EQ(c.nPage, spy.at(0).at(0).toInt());
        EXPECT_TRUE(c.action->isChecked());
    }
    spy.clear();
    view->gotoSendCoinsPage("");
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(int(WalletView::PageSendCoins), spy.at(0).at(0).toInt());
    EXPECT_TRUE(window->sendCoinsAction()->isChecked());

    {
        const QSignalBlocker blocker(view);
        view->gotoHistoryPage();
    }
    EXPECT_EQ(view->transactionsPage(), view->currentWidget());
    EXPECT_TRUE(window->sendCoinsAction()->isChecked());
    EXPECT_FALSE(window->historyAction()->isChecked());
}

TEST_F(WalletViewTest, MessageActionsAndAddressBookCommandsOpenTheirPlace)
{
    SignVerifyMessageDialog* dialog = view->signVerifyMessageDialog();
    QTabWidget* tabs = dialog->findChild<QTabWidget*>("tabWidget");
    ASSERT_TRUE(window->verifyMessageAction()->isEnabled());
    window->verifyMessageAction()->trigger();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(1, tabs->currentIndex());
    ASSERT_TRUE(window->signMessageAction()->isEnabled());
    window->signMessageAction()->trigger();
    EXPECT_EQ(0, tabs->currentIndex());
    dialog->hide();

    // The books hand an address on: to the verify tab, the sign tab and the send page.
    const QString address = FixtureAddressText(5);
    emit view->addressBookPage()->verifyMessage(address);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(1, tabs->currentIndex());
    EXPECT_EQ(address, dialog->findChild<QLineEdit*>("addressIn_VM")->text());
    emit view->receiveCoinsPage()->signMessage(address);
    EXPECT_EQ(0, tabs->currentIndex());
    EXPECT_EQ(address, dialog->findChild<QLineEdit*>("addressIn_SM")->text());
    emit view->addressBookPage()->sendCoins(address);
    EXPECT_EQ(view->sendCoinsPage(), view->currentWidget());
    EXPECT_TRUE(window->sendCoinsAction()->isChecked());
    EXPECT_EQ(address, view->sendCoinsPage()->entry(0)->getValue().address);
}

TEST_F(WalletViewTest, AcceptedUriShowsTheSendPage)
{
    QSignalSpy notices(window.get(), &TalvaneGUI::trayNotice);
    const QString address = FixtureAddressText(5);
    window->handleURI("ostrine:" + address + "?label=Five&amount=2");
    EXPECT_EQ(0, notices.count());
    EXPECT_EQ(view->sendCoinsPage(), view->currentWidget());
    EXPECT_TRUE(window->sendCoinsAction()->isChecked());
    const SendCoinsRecipient r = view->sendCoinsPage()->entry(0)->getValue();
    EXPECT_EQ(address, r.address);
    EXPECT_EQ("Five", r.label);
    EXPECT_EQ(200000, r.amount);
}

// A negative amount is refused like any malformed URI, and without a tray its notice is a box
// in the window; the send page stays as it was.
TEST_F(WalletViewTest, NegativeAmountUriIsRefusedWithAVisibleNotice)
{
    struct TrayRestorer {
        bool (*was)() = TalvaneGUI::systemTrayAvailable;
        ~TrayRestorer() { TalvaneGUI::systemTrayAvailable = was; }
    } restorer;
    TalvaneGUI::systemTrayAvailable = [] { return false; };
    window->show();
    QSignalSpy notices(window.get(), &TalvaneGUI::trayNotice);
    window->handleURI("ostrine:" + FixtureAddressText(5) + "?amount=-5");
    ASSERT_EQ(1, notices.count());
    QList<QMessageBox*> shown;
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            shown << box;
    ASSERT_EQ(1, shown.size());
    EXPECT_EQ("Ostrine - URI handling", shown[0]->windowTitle());
    EXPECT_EQ("URI can not be parsed! This can be caused by an invalid Ostrine address or malformed URI parameters.",
              shown[0]->text());
    EXPECT_FALSE(shown[0]->isModal());
    EXPECT_NE(view->sendCoinsPage(), view->currentWidget());
    EXPECT_TRUE(view->sendCoinsPage()->entry(0)->getValue().address.isEmpty());
    EXPECT_EQ(0, view->sendCoinsPage()->entry(0)->getValue().amount);
}

TEST_F(WalletViewTest, DroppedUrisWarnOnlyWhenNoneIsValid)
{
    const QString address = FixtureAddressText(5);
    const struct {
        const char* name;
        QByteArray uriList;
        int nNotices;
        bool fSendPage;
    } cases[] = {
        {"one valid of two", ("ostrine:TBad\r\nostrine:" + address + "\r\n").toUtf8(), 0, true},
        {"both invalid", QByteArray("ostrine://TAbc\r\nostrine:TDef\r\n"), 1, false},
    };
    window->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->overviewAction()->trigger();
        view->sendCoinsPage()->clear();
        QSignalSpy notices(window.get(), &TalvaneGUI::trayNotice);
        QMimeData data;
        data.setData("text/uri-list", c.uriList);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(window.get())->event(&drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_EQ(c.nNotices, notices.count());
        if (c.nNotices) {
            EXPECT_EQ("Ostrine - URI handling", notices[0][1].toString());
        }
        EXPECT_EQ(c.fSendPage, view->currentWidget() == view->sendCoinsPage());
        EXPECT_EQ(c.fSendPage ? address : QString(), view->sendCoinsPage()->entry(0)->getValue().address);
    }
}

TEST_F(WalletViewTest, NoNoticeWhileCatchingUpThenOnePerInsertion)
{
    QSignalSpy notices(window.get(), &TalvaneGUI::trayNotice);
    QSignalSpy inserted(walletModel->getTransactionTableModel(), &QAbstractItemModel::rowsInserted);
    tip->setFlags(false, true); // importing: the initial download
    ASSERT_TRUE(clientModel->inInitialBlockDownload());
    Receive({150000});
    Receive({250000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 2; }, GUI_HANG_GUARD_MS));
    QTest::qWait(50);
    EXPECT_EQ(0, notices.count());

    tip->setFlags(false, false);
    ASSERT_FALSE(clientModel->inInitialBlockDownload());
    Receive({150000, 10000}); // two records, one insertion
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 3; }, GUI_HANG_GUARD_MS));
    ASSERT_EQ(1, notices.count());
    EXPECT_EQ("Ostrine - Information", notices[0][1].toString());
    const QString text = notices[0][2].toString();
    EXPECT_TRUE(text.startsWith("Date: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType: Received with\n")) << text.toStdString();
    const int nRow = inserted[2][1].toInt();
    const QString amount = TalvaneUnits::formatWithUnit(
        TalvaneUnits::OSN, walletModel->getTransactionTableModel()->index(nRow, TransactionTableModel::Amount).data(Qt::EditRole).toLongLong(), true);
    EXPECT_TRUE(text.contains("\nAmount: " + amount + "\n")) << text.toStdString();
}

TEST_F(WalletViewTest, CancelledEncryptionLeavesTheActionUnchecked)
{
    ASSERT_TRUE(window->encryptWalletAction()->isEnabled());
    NextWindow rejectDialog([](QWidget*) {}); // the passphrase dialog is rejected
    window->encryptWalletAction()->trigger(); // checks the action, then runs the dialog
    EXPECT_FALSE(window->encryptWalletAction()->isChecked());
    EXPECT_TRUE(window->encryptWalletAction()->isEnabled());
    EXPECT_FALSE(window->changePassphraseAction()->isEnabled());
}

TEST_F(WalletViewTest, BackupBoxes)
{
    QSignalSpy notices(window.get(), &TalvaneGUI::trayNotice);
    {
        FileChooserAnswerer chooser("", ""); // cancelled
        window->backupWalletAction()->trigger();
        ASSERT_TRUE(chooser.answered());
        EXPECT_EQ("Backup Wallet", chooser.caption);
        EXPECT_EQ(QStringList({"Wallet Data (*.dat)"}), chooser.nameFilters);
    }
    EXPECT_EQ(0, notices.count());
    // The in-memory wallet has no file to copy: the error box.
    FileChooserAnswerer chooser(QString::fromStdString((home() / "copy.dat").string()), "");
    ModalBoxAnswerer box;
    window->backupWalletAction()->trigger();
    ASSERT_TRUE(box.answered());
    EXPECT_EQ("Ostrine - Error", box.shown[0].title);
    EXPECT_EQ("There was an error trying to save the wallet data to the new location.", box.shown[0].text);
    EXPECT_EQ(QMessageBox::Critical, box.shown[0].icon);
}

TEST_F(WalletViewTest, OverviewClickFocusesTheHistoryRow)
{
    Receive({150000});
    Receive({250000});
    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ttm->rowCount(QModelIndex()) == 2; }, GUI_HANG_GUARD_MS));
    const QModelIndex clicked = ttm->index(1, 0);
    emit view->overviewPage()->transactionClicked(clicked);
    EXPECT_EQ(view->transactionsPage(), view->currentWidget());
    EXPECT_TRUE(window->historyAction()->isChecked());
    const QModelIndex current = view->transactionView()->tableView()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(1, view->transactionView()->filterProxy()->mapToSource(current).row());
}
