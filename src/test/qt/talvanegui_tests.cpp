// The main window: its sixteen actions, menus, tool bar and tray menu, geometry, the test-network
// marks, URI refusals, the minimize and close rules without a tray and the shutdown poll; its
// status bar (connection icons, synchronisation states and texts, spinner, encryption states)
// and its notices (the title rule, modal buttons and answers, the fee question, the new
// transaction notice).
#include "qt/talvanegui.h"

#include "net/node.h"
#include "node/abort.h"
#include "qt/clientmodel.h"
#include "qt/notificator.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/walletmodel.h"
#include "test/support/qt/chaintip_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "util/time.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QSettings>
#include <QToolBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include <memory>

namespace {

class TalvaneGUITest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        // The offscreen platform has no tray for the tray icon to join.
        allowWarning("systemTrayWindowChanged");
        fTestNetWas = fTestNet;
        trayWas = TalvaneGUI::systemTrayAvailable;
        options.reset(new OptionsModel());
        clientModel.reset(new ClientModel(options.get()));
    }
    void TearDown() override
    {
        window.reset();
        clientModel.reset();
        options.reset();
        fTestNet = fTestNetWas;
        TalvaneGUI::systemTrayAvailable = trayWas;
        SetMockTime(0);
        ClearShutdownRequestForTesting();
        GuiTest::TearDown();
    }
    TalvaneGUI* Window()
    {
        if (!window)
            window.reset(new TalvaneGUI());
        return window.get();
    }
    // The labels' pixmap is that icon at 16 x 16.
    static bool ShowsIcon(QLabel* label, const char* pszIcon)
    {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        return !pixmap.isNull() && pixmap.toImage() == QIcon(pszIcon).pixmap(16, 16).toImage();
    }
    // Runs the action inside the application's event loop and tells whether the action ended that
    // loop, by quitting at once or through a queued quit, before any later event. No clock is
    // involved: a first marker is posted right after the action, behind any quit the action
    // queued, and posts a second that ends the loop with 2. Events posted while queued events are
    // being delivered wait for the next round, so a quit queued by the action has ended the loop
    // before the second marker runs. (Only the application's own loop clears the quit for the
    // loops of later tests; the markers go with their object.)
    static bool QuitsAtOnce(const std::function<void()>& action)
    {
        QObject markers;
        QTimer::singleShot(0, &markers, [&markers, &action] {
            action();
            QMetaObject::invokeMethod(&markers, [&markers] {
                QMetaObject::invokeMethod(&markers, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        });
        return QCoreApplication::exec() == 0;
    }

    // The desktop's tray as the window sees it, put in place by the test.
    static bool NoTray() { return false; }
    static bool HasTray() { return true; }
    // The window's notice boxes that are on screen.
    static QList<QMessageBox*> ShownBoxes(QWidget* w)
    {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : w->findChildren<QMessageBox*>())
            if (box->isVisible())
                shown << box;
        return shown;
    }

    bool fTestNetWas = false;
    bool (*trayWas)() = nullptr;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<TalvaneGUI> window;
};

QStringList Texts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

} // namespace

TEST_F(TalvaneGUITest, SixteenActionsAsTabled)
{
    TalvaneGUI* w = Window();
    struct Row {
        QAction* action;
        const char* text;
        QKeySequence shortcut;
        const char* statusTip;
        bool fCheckable;
        QAction::MenuRole role;
    };
    const QAction::MenuRole none = QAction::TextHeuristicRole;
    const Row rows[] = {
        {w->overviewAction(), "&Overview", QKeySequence("Alt+1"), "Show general overview of wallet", true, none},
        {w->sendCoinsAction(), "&Send", QKeySequence("Alt+2"), "Send coins to a Ostrine address", true, none},
        {w->receiveCoinsAction(), "&Receive", QKeySequence("Alt+3"), "Show the list of addresses for receiving payments", true, none},
        {w->historyAction(), "&Transactions", QKeySequence("Alt+4"), "Browse transaction history", true, none},
        {w->addressBookAction(), "&Addresses", QKeySequence("Alt+5"), "Edit the list of stored addresses and labels", true, none},
        {w->quitAction(), "E&xit", QKeySequence("Ctrl+Q"), "Quit application", false, QAction::QuitRole},
        {w->aboutAction(), "&About Ostrine", QKeySequence(), "Show information about Ostrine", false, QAction::AboutRole},
        {w->aboutQtAction(), "About &Qt", QKeySequence(), "Show information about Qt", false, QAction::AboutQtRole},
        {w->optionsAction(), "&Options...", QKeySequence(), "Modify configuration options for Ostrine", false, QAction::PreferencesRole},
        {w->toggleHideAction(), "&Show / Hide", QKeySequence(), "Show or hide the main Window", false, none},
        {w->encryptWalletAction(), "&Encrypt Wallet...", QKeySequence(), "Encrypt the private keys that belong to your wallet", true, none},
        {w->backupWalletAction(), "&Backup Wallet...", QKeySequence(), "Backup wallet to another location", false, none},
        {w->changePassphraseAction(), "&Change Passphrase...", QKeySequence(), "Change the passphrase used for wallet encryption", false, none},
        {w->signMessageAction(), "Sign &message...", QKeySequence(), "Sign messages with your Ostrine addresses to prove you own them", false, none},
        {w->verifyMessageAction(), "&Verify message...", QKeySequence(), "Verify messages to ensure they were signed with specified Ostrine addresses", false, none},
        {w->openRPCConsoleAction(), "&Debug window", QKeySequence(), "Open debugging and diagnostic console", false, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_NE(nullptr, row.action);
        EXPECT_EQ(static_cast<QObject*>(w), row.action->parent());
        EXPECT_EQ(row.text, row.action->text());
        EXPECT_EQ(row.shortcut, row.action->shortcut());
        EXPECT_EQ(row.statusTip, row.action->statusTip());
        EXPECT_EQ(row.fCheckable, row.action->isCheckable());
        EXPECT_EQ(row.role, row.action->menuRole());
        EXPECT_FALSE(row.action->icon().isNull());
    }
    // The five tabs: one exclusive group, their status tip as tool tip, Overview checked.
    QActionGroup* group = w->overviewAction()->actionGroup();
    ASSERT_NE(nullptr, group);
    EXPECT_TRUE(group->isExclusive());
    EXPECT_EQ(5, group->actions().size());
    for (QAction* tab : group->actions())
        EXPECT_EQ(tab->statusTip(), tab->toolTip());
    EXPECT_TRUE(w->overviewAction()->isChecked());
    w->historyAction()->setChecked(true);
    EXPECT_FALSE(w->overviewAction()->isChecked());
}

TEST_F(TalvaneGUITest, MenusToolBarAndTrayMenu)
{
    TalvaneGUI* w = Window();
    QStringList menus;
    QList<QStringList> entries;
    for (QAction* menuAction : w->menuBar()->actions()) {
        menus << menuAction->text();
        entries << Texts(menuAction->menu()->actions());
    }
    EXPECT_EQ(QStringList({"&File", "&Settings", "&Help"}), menus);
    ASSERT_EQ(3, entries.size());
    EXPECT_EQ(QStringList({"&Backup Wallet...", "Sign &message...", "&Verify message...", "-", "E&xit"}), entries[0]);
    EXPECT_EQ(QStringList({"&Encrypt Wallet...", "&Change Passphrase...", "-", "&Options..."}), entries[1]);
    EXPECT_EQ(QStringList({"&Debug window", "-", "&About Ostrine", "About &Qt"}), entries[2]);

    const QList<QToolBar*> toolbars = w->findChildren<QToolBar*>();
    ASSERT_EQ(1, toolbars.size());
    EXPECT_EQ("Tabs toolbar", toolbars[0]->windowTitle());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, toolbars[0]->toolButtonStyle());
    EXPECT_EQ(QStringList({"&Overview", "&Send", "&Receive", "&Transactions", "&Addresses"}), Texts(toolbars[0]->actions()));

    // The tray: tip and icon at once, its menu only with a client model.
    EXPECT_EQ("Ostrine client", w->trayIcon()->toolTip());
    EXPECT_EQ(nullptr, w->trayIconMenu());
    w->setClientModel(clientModel.get());
    ASSERT_NE(nullptr, w->trayIconMenu());
    EXPECT_EQ(w->trayIconMenu(), w->trayIcon()->contextMenu());
    EXPECT_EQ(QStringList({"&Show / Hide", "-", "&Send", "&Receive", "-", "Sign &message...", "&Verify message...", "-",
                           "&Options...", "&Debug window", "-", "E&xit"}),
              Texts(w->trayIconMenu()->actions()));
    EXPECT_EQ("Ostrine - Wallet", w->windowTitle());
}

TEST_F(TalvaneGUITest, GeometryIsCentredUnlessAPlaceIsStored)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct {
        const char* what;
        QVariant pos, size;
        QPoint wantPos;
        QSize wantSize;
    } cases[] = {
        {"nothing stored", QVariant(), QVariant(), QPoint((screen.width() - 850) / 2, (screen.height() - 550) / 2), QSize(850, 550)},
        {"(0, 0) counts as not placed", QPoint(0, 0), QSize(600, 400), QPoint((screen.width() - 600) / 2, (screen.height() - 400) / 2), QSize(600, 400)},
        {"a stored place", QPoint(40, 30), QSize(700, 500), QPoint(40, 30), QSize(700, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings settings;
            settings.remove("nWindowPos");
            settings.remove("nWindowSize");
            if (c.pos.isValid())
                settings.setValue("nWindowPos", c.pos);
            if (c.size.isValid())
                settings.setValue("nWindowSize", c.size);
        }
        TalvaneGUI w;
        EXPECT_EQ(c.wantPos, w.pos());
        EXPECT_EQ(c.wantSize, w.size());
    }
    // The window stores where it was when destroyed.
    {
        TalvaneGUI w;
        w.move(123, 45);
        w.resize(640, 480);
    }
    QSettings settings;
    EXPECT_EQ(QPoint(123, 45), settings.value("nWindowPos").toPoint());
    EXPECT_EQ(QSize(640, 480), settings.value("nWindowSize").toSize());
}

TEST_F(TalvaneGUITest, TestNetworkMarksTitleAndTrayTip)
{
    fTestNet = true;
    TalvaneGUI* w = Window();
    w->setClientModel(clientModel.get());
    EXPECT_EQ("Ostrine - Wallet [testnet]", w->windowTitle());
    EXPECT_EQ("Ostrine client [testnet]", w->trayIcon()->toolTip());
}

TEST_F(TalvaneGUITest, ConnectionIconsByCount)
{
    TalvaneGUI* w = Window();
    const struct {
        int count;
        const char* icon;
    } cases[] = {{0, ":/icons/connect_0"}, {3, ":/icons/connect_1"}, {4, ":/icons/connect_2"},
                 {9, ":/icons/connect_3"}, {10, ":/icons/connect_4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        w->setNumConnections(c.count);
        EXPECT_TRUE(ShowsIcon(w->labelConnectionsIcon(), c.icon));
        EXPECT_EQ(QString("%1 active connection(s) to Ostrine network").arg(c.count), w->labelConnectionsIcon()->toolTip());
    }
}

TEST_F(TalvaneGUITest, SynchronisationStateAndTimeBehind)
{
    TalvaneGUI* w = Window();
    w->setClientModel(clientModel.get());
    // The node's clock stands still, so each age is exact: with the real one a case at a limit
    // moved across it when a second ticked over (or the toolkit's clock was a tick ahead of it).
    const int64_t nNow = QDateTime::currentSecsSinceEpoch();
    SetMockTime(nNow);
    const int H = 3600, D = 24 * H;
    const struct {
        const char* what;
        int64_t secs;
        int count, total;
        bool fUpToDate;
        const char* behind;
    } cases[] = {
        {"5,399 s and all blocks", 5399, 100, 100, true, ""},
        {"5,400 s", 5400, 100, 100, false, "1 hour(s)"},
        {"a fresh block below the total", 60, 99, 100, false, "0 hour(s)"},
        {"47 hours", 47 * H, 100, 100, false, "47 hour(s)"},
        {"48 hours", 48 * H, 100, 100, false, "2 day(s)"},
        {"13 days 23 hours", 13 * D + 23 * H, 100, 100, false, "13 day(s)"},
        {"14 days", 14 * D, 100, 100, false, "2 week(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChainTip tip(nNow - c.secs, c.count);
        w->setNumBlocks(c.count, c.total);
        const QString tooltip = w->labelBlocksIcon()->toolTip();
        EXPECT_TRUE(tooltip.startsWith("<nobr>") && tooltip.endsWith("</nobr>"));
        EXPECT_EQ(tooltip, w->progressBar()->toolTip());
        EXPECT_EQ(tooltip, w->progressBarLabel()->toolTip());
        const QString processed = c.count < c.total
                                      ? QString("Processed %1 of %2 (estimated) blocks of transaction history.").arg(c.count).arg(c.total)
                                      : QString("Processed %1 blocks of transaction history.").arg(c.count);
        if (c.fUpToDate) {
            EXPECT_EQ("<nobr>Up to date.<br>" + processed + "</nobr>", tooltip);
            EXPECT_TRUE(ShowsIcon(w->labelBlocksIcon(), ":/icons/synced"));
            EXPECT_TRUE(w->progressBar()->isHidden());
            EXPECT_TRUE(w->progressBarLabel()->isHidden());
        } else {
            EXPECT_EQ(QString("<nobr>Catching up...<br>%1<br>Last received block was generated %2 ago.<br>"
                              "Transactions after this will not yet be visible.</nobr>")
                          .arg(processed, c.behind),
                      tooltip);
            EXPECT_EQ(QString("%1 behind").arg(c.behind), w->progressBar()->format());
            EXPECT_EQ(1000000000, w->progressBar()->maximum());
            EXPECT_EQ(TalvaneGUI::progressBarValue(clientModel->getVerificationProgress()), w->progressBar()->value());
            EXPECT_EQ(w->syncIconMovie(), w->labelBlocksIcon()->movie());
            EXPECT_FALSE(w->progressBar()->isHidden());
            EXPECT_FALSE(w->progressBarLabel()->isHidden());
        }
    }
    EXPECT_EQ(500000000, TalvaneGUI::progressBarValue(0.5));
    EXPECT_EQ(1000000000, TalvaneGUI::progressBarValue(1.0));
    EXPECT_EQ(0, TalvaneGUI::progressBarValue(0.0));
}

TEST_F(TalvaneGUITest, BlockSourceTexts)
{
    TalvaneGUI* w = Window();
    w->setClientModel(clientModel.get());
    ChainTip tip(QDateTime::currentSecsSinceEpoch() - 10 * 24 * 3600, 5);
    CNode peer(INVALID_SOCKET, CAddress());
    const struct {
        bool fReindex, fImporting, fPeer;
        const char* text;
    } cases[] = {
        {false, false, false, "No block source available..."},
        {true, false, false, "Reindexing blocks on disk..."},
        {false, true, false, "Importing blocks from disk..."},
        {false, false, true, "Synchronizing with network..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tip.setFlags(c.fReindex, c.fImporting);
        if (c.fPeer) {
            LOCK(cs_vNodes);
            vNodes.push_back(&peer);
        }
        w->setNumBlocks(5, 5);
        EXPECT_EQ(c.text, w->progressBarLabel()->text());
    }
    LOCK(cs_vNodes);
    vNodes.clear();
}

TEST_F(TalvaneGUITest, SpinnerTurnsOnlyOnANewCount)
{
    TalvaneGUI* w = Window();
    w->setClientModel(clientModel.get());
    ChainTip tip(QDateTime::currentSecsSinceEpoch() - 3 * 24 * 3600, 7);
    QMovie* movie = w->syncIconMovie();
    w->setNumBlocks(7, 100);
    const int nFrame = movie->currentFrameNumber();
    w->setNumBlocks(7, 100);
    w->setNumBlocks(7, 100);
    EXPECT_EQ(nFrame, movie->currentFrameNumber());
    w->setNumBlocks(8, 100);
    EXPECT_NE(nFrame, movie->currentFrameNumber());
}

TEST_F(TalvaneGUITest, EncryptionStates)
{
    TalvaneGUI* w = Window();
    w->show();
    const struct {
        int status;
        bool fShown;
        const char* icon;
        const char* tip;
        bool fEncryptChecked, fEncryptEnabled, fChangeEnabled;
    } cases[] = {
        {WalletModel::EncryptedLocked, true, ":/icons/lock_closed", "Wallet is <b>encrypted</b> and currently <b>locked</b>", true, false, true},
        {WalletModel::EncryptedUnlocked, true, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>", true, false, true},
        {WalletModel::NotEncrypted, false, nullptr, nullptr, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        w->setEncryptionStatus(c.status);
        EXPECT_EQ(c.fShown, w->labelEncryptionIcon()->isVisible());
        if (c.icon) {
            EXPECT_TRUE(ShowsIcon(w->labelEncryptionIcon(), c.icon));
            EXPECT_EQ(c.tip, w->labelEncryptionIcon()->toolTip());
        }
        EXPECT_EQ(c.fEncryptChecked, w->encryptWalletAction()->isChecked());
        EXPECT_EQ(c.fEncryptEnabled, w->encryptWalletAction()->isEnabled());
        EXPECT_EQ(c.fChangeEnabled, w->changePassphraseAction()->isEnabled());
    }
    // Another value changes nothing.
    w->setEncryptionStatus(7);
    EXPECT_TRUE(w->encryptWalletAction()->isEnabled());
    EXPECT_FALSE(w->labelEncryptionIcon()->isVisible());
}

TEST_F(TalvaneGUITest, TitleRuleByTheWholeStyleWord)
{
    const struct {
        unsigned int style;
        const char* title;
        const char* want;
    } cases[] = {
        {STYLE_ERROR, "Backup Failed", "Ostrine - Error"},
        {STYLE_WARNING, "Anything", "Ostrine - Warning"},
        {0, "Backup Successful", "Ostrine - Information"},
        {STYLE_ICON_WARNING, "URI handling", "Ostrine - URI handling"},
        {STYLE_ICON_WARNING, "", "Ostrine"},
        {STYLE_ERROR | STYLE_SECRET, "x", "Ostrine - Error"},        // the secret mark is not a kind
        {0x10040402, "Rebuild", "Ostrine - Rebuild"},                // the rebuild question
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.want, TalvaneGUI::messageTitle(c.title, c.style));
    }
}

TEST_F(TalvaneGUITest, ModalBoxesButtonsAndAnswers)
{
    TalvaneGUI* w = Window();
    const struct {
        const char* what;
        unsigned int style;
        QMessageBox::StandardButton answer;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool fRet;
    } cases[] = {
        {"error", STYLE_ERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, true},
        {"modal without buttons", STYLE_MODAL | STYLE_ICON_WARNING, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, true},
        {"rebuild, OK", 0x10040402, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Abort, true},
        {"rebuild, Abort", 0x10040402, QMessageBox::Abort, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Abort, false},
        {"information", STYLE_MODAL, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModalBoxAnswerer answerer(c.answer);
        bool ret = !c.fRet;
        w->message("Backup Failed", "the text", c.style, &ret);
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ(TalvaneGUI::messageTitle("Backup Failed", c.style), answerer.shown[0].title);
        EXPECT_EQ("the text", answerer.shown[0].text);
        EXPECT_EQ(c.icon, answerer.shown[0].icon);
        EXPECT_EQ(c.buttons, answerer.shown[0].buttons);
        EXPECT_EQ(c.fRet, ret);
    }
}

TEST_F(TalvaneGUITest, NoticesGoToTheNotificatorAndLeaveTheAnswer)
{
    TalvaneGUI::systemTrayAvailable = &HasTray;
    TalvaneGUI* w = Window();
    // A tray icon on the offscreen desktop gives no tray messages: the notificator shows only
    // critical notices, as its modal box.
    ASSERT_EQ(Notificator::None, w->notificator()->mode());
    {
        ModalBoxAnswerer answerer;
        bool ret = true;
        w->message("Disk", "broken", STYLE_ICON_ERROR, &ret);
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ("Ostrine - Disk", answerer.shown[0].title);
        EXPECT_EQ(QMessageBox::Critical, answerer.shown[0].icon);
        EXPECT_TRUE(ret);
    }
    QSignalSpy notices(w, &TalvaneGUI::trayNotice);
    const struct {
        unsigned int style;
        const char* title;
        Notificator::Class cls;
        const char* want;
    } cases[] = {
        {STYLE_ICON_WARNING, "URI handling", Notificator::Warning, "Ostrine - URI handling"},
        {STYLE_ICON_WARNING, "", Notificator::Warning, "Ostrine"},
        {0, "Incoming transaction", Notificator::Information, "Ostrine - Information"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        ModalBoxAnswerer answerer;
        bool ret = true;
        notices.clear();
        w->message(c.title, "the text", c.style, &ret);
        ASSERT_EQ(1, notices.count());
        EXPECT_EQ(QVariantList({int(c.cls), c.want, "the text", 10000}), notices[0]);
        QTest::qWait(50);
        EXPECT_FALSE(answerer.answered()); // no box for a notice that is not critical
        // With a tray nothing stays in the window.
        EXPECT_TRUE(ShownBoxes(w).isEmpty());
        EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
        EXPECT_TRUE(ret);
    }
}

TEST_F(TalvaneGUITest, WithoutATrayNoticesStayInTheWindow)
{
    TalvaneGUI::systemTrayAvailable = &NoTray;
    TalvaneGUI* w = Window();
    w->show();
    const struct {
        unsigned int style;
        const char* title;
        QMessageBox::Icon icon;
    } cases[] = {
        // Notices: the icon bits without the modal bit, as the core and the pages send them.
        {STYLE_ICON_WARNING, "Disk space", QMessageBox::Warning},
        {STYLE_ICON_ERROR, "Disk", QMessageBox::Critical},
        {STYLE_ICON_WARNING | STYLE_SECRET, "URI handling", QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        bool ret = false;
        // Returning while the box is still on screen is what non-modal means here: a modal box
        // would hold the call until someone answered it, and no one does.
        w->message(c.title, "the disk is nearly full", c.style, &ret);
        const QList<QMessageBox*> shown = ShownBoxes(w);
        ASSERT_EQ(1, shown.size());
        QMessageBox* box = shown[0];
        EXPECT_EQ(TalvaneGUI::messageTitle(c.title, c.style), box->windowTitle());
        EXPECT_EQ("the disk is nearly full", box->text());
        EXPECT_EQ(c.icon, box->icon());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(Qt::NonModal, box->windowModality());
        EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Ok), box->standardButtons());
        EXPECT_FALSE(ret); // the answer is not touched by a notice
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(ShownBoxes(w).isEmpty());
        EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
    }

    // Information (a new payment) goes to the status bar, one line, and opens no box.
    w->incomingTransaction("5/13/14 12:34", TalvaneUnits::OSN, 150000, "Received with", "TAddr");
    EXPECT_TRUE(ShownBoxes(w).isEmpty());
    EXPECT_EQ("Ostrine - Information: Date: 5/13/14 12:34, Amount: +1.50 OSN, Type: Received with, Address: TAddr",
              w->statusBar()->currentMessage());
}

TEST_F(TalvaneGUITest, FeeQuestion)
{
    TalvaneGUI* w = Window();
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        SCOPED_TRACE(answer);
        ModalBoxAnswerer answerer(answer);
        bool fPay = answer != QMessageBox::Yes;
        w->askFee(150000, &fPay);
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ("Confirm transaction fee", answerer.shown[0].title);
        EXPECT_TRUE(answerer.shown[0].text.contains("for a fee of 1.50 OSN,"));
        EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, answerer.shown[0].buttons);
        EXPECT_EQ(answer == QMessageBox::Yes, fPay);
    }
}

TEST_F(TalvaneGUITest, NewTransactionNotice)
{
    const struct {
        qint64 amount;
        const char* title;
        const char* amountText;
    } cases[] = {
        {150000, "Incoming transaction", "+1.50 OSN"},
        {-150000, "Sent transaction", "-1.50 OSN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QString title, text;
        TalvaneGUI::incomingTransactionNotice("5/13/14 12:34", TalvaneUnits::OSN, c.amount, "Received with", "TAddr",
                                              title, text);
        EXPECT_EQ(c.title, title);
        EXPECT_EQ(QString("Date: 5/13/14 12:34\nAmount: %1\nType: Received with\nAddress: TAddr\n").arg(c.amountText), text);
    }
}

TEST_F(TalvaneGUITest, RefusedUriGivesTheUriHandlingNotice)
{
    TalvaneGUI* w = Window();
    w->setClientModel(clientModel.get());
    // The notice is a warning without the modal bit, and nothing may change page.
    QSignalSpy notices(w, &TalvaneGUI::trayNotice);
    w->handleURI("ostrine:TSomething");
    ASSERT_EQ(1, notices.count());
    EXPECT_EQ(int(Notificator::Warning), notices[0][0].toInt());
    EXPECT_EQ("Ostrine - URI handling", notices[0][1].toString());
    EXPECT_EQ("URI can not be parsed! This can be caused by an invalid Ostrine address or malformed URI parameters.",
              notices[0][2].toString());
    EXPECT_TRUE(w->overviewAction()->isChecked());

    // Dropped URIs arrive as the raw list.
    w->show();
    QMimeData data;
    data.setData("text/uri-list", "ostrine://TAbc\r\nostrine:TDef\r\n");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: the application hands drops only to a drag's target.
    static_cast<QObject*>(w)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(2, notices.count()); // one notice for the whole drop
    EXPECT_TRUE(w->overviewAction()->isChecked());
}

TEST_F(TalvaneGUITest, WithoutATrayMinimizingAndClosingFollowTheOrdinaryRules)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    options->setData(options->index(OptionsModel::MinimizeToTray), true);
    options->setData(options->index(OptionsModel::MinimizeOnClose), true);
    ASSERT_TRUE(options->getMinimizeToTray());
    TalvaneGUI* w = Window();
    w->show();
    // As in the program: closing the last window does not by itself end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before the client model closing only hides.
    EXPECT_FALSE(QuitsAtOnce([w] { w->close(); }));
    EXPECT_TRUE(w->isHidden());
    w->setClientModel(clientModel.get());
    w->show();
    w->showMinimized();
    QTest::qWait(50);
    EXPECT_FALSE(w->isHidden()); // no tray to come back from: minimized, not hidden
    // Minimize-on-close needs a tray too: closing quits.
    EXPECT_TRUE(QuitsAtOnce([w] { w->close(); }));
    QApplication::setQuitOnLastWindowClosed(true);
}

// The shutdown poll's slot quits the event loop on its first call after a shutdown request, before
// any later event (so before the poll's next tick), and never without a request.
TEST_F(TalvaneGUITest, ShutdownPollQuitsTheEventLoop)
{
    TalvaneGUI* w = Window();
    EXPECT_FALSE(QuitsAtOnce([w] { w->detectShutdown(); }));
    StartShutdown();
    EXPECT_TRUE(QuitsAtOnce([w] { w->detectShutdown(); }));
}
