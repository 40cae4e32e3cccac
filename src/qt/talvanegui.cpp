// The main window's frame: geometry, actions, menus, tool bar, tray, navigation, payment URIs,
// minimize and close rules and the shutdown poll. The status bar and notices are in
// talvaneguistatus.cpp.
#include "qt/talvanegui.h"

#include "node/abort.h"
#include "qt/aboutdialog.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/notificator.h"
#include "qt/optionsdialog.h"
#include "qt/optionsmodel.h"
#include "qt/rpcconsole.h"
#include "qt/walletframe.h"
#include "qt/walletview.h"
#include "util/uiinterface.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

const QString TalvaneGUI::DEFAULT_WALLET = "~Default";

// The order of the steps matters: createActions connects to slots of the wallet frame, the menu
// bar and tool bar take the actions it made, and the console is tied to one of them. The tray icon
// gets its menu later, in setClientModel.
TalvaneGUI::TalvaneGUI(QWidget* parent) : QMainWindow(parent)
{
    restoreGeometry();
    setWindowTitle(tr("Ostrine") + " - " + tr("Wallet"));
    QApplication::setWindowIcon(QIcon(":icons/talvane"));
    setWindowIcon(QIcon(":icons/talvane"));

    walletFrame_ = new WalletFrame(this);
    setCentralWidget(walletFrame_);
    setAcceptDrops(true);

    createActions();
    createMenuBar();
    createToolBars();
    createTrayIcon();
    createStatusBar();

    rpcConsole_ = new RPCConsole(this);
    connect(openRPCConsoleAction_, &QAction::triggered, rpcConsole_.data(), &QWidget::show);

    // The window filters its own events, which is how eventFilter gets to see the status tips sent
    // to it.
    installEventFilter(this);
}

// Position and size are stored under the keys that restoreGeometry reads at the next start. The
// notificator was given the tray icon, so it is deleted here, while that icon still exists: Qt
// deletes the window's children only after this body has run.
TalvaneGUI::~TalvaneGUI()
{
    QSettings settings;
    settings.setValue("nWindowPos", pos());
    settings.setValue("nWindowSize", size());
    if (trayIcon_)
        trayIcon_->hide();
    delete notificator_;
}

RPCConsole* TalvaneGUI::rpcConsole() const
{
    return rpcConsole_.data();
}

void TalvaneGUI::stopConsole()
{
    // The QPointer turns null with the deletion. From then on rpcConsole returns null,
    // setClientModel skips the console, and a second call deletes a null pointer, which does
    // nothing.
    delete rpcConsole_;
}

void TalvaneGUI::restoreGeometry()
{
    QSettings settings;
    // A missing entry converts to the point (0, 0), so a first start takes the centring branch
    // below.
    QPoint pos = settings.value("nWindowPos").toPoint();
    QSize size = settings.value("nWindowSize", QSize(850, 550)).toSize();
    if (pos.x() == 0 && pos.y() == 0) {
        // A window at (0, 0) counts as never placed: centre it on the primary screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // On a 1920 x 1080 screen the default size of 850 x 550 gives x = (1920 - 850) / 2 = 535
        // and y = (1080 - 550) / 2 = 265.
        pos.setX((screen.width() - size.width()) / 2);
        pos.setY((screen.height() - size.height()) / 2);
    }
    resize(size);
    move(pos);
}

void TalvaneGUI::createActions()
{
    // An action group is exclusive by default: checking one tab unchecks the tab that was checked
    // before. checkPageAction relies on this and never clears a mark itself.
    QActionGroup* tabGroup = new QActionGroup(this);
    auto tab = [&](const QString& icon, const QString& text, const QString& tip, const QKeySequence& key) {
        QAction* action = new QAction(QIcon(icon), text, this);
        action->setStatusTip(tip);
        action->setToolTip(tip);
        action->setCheckable(true);
        action->setShortcut(key);
        tabGroup->addAction(action);
        return action;
    };
    overviewAction_ = tab(":/icons/overview", tr("&Overview"), tr("Show general overview of wallet"), QKeySequence(Qt::ALT + Qt::Key_1));
    sendCoinsAction_ = tab(":/icons/send", tr("&Send"), tr("Send coins to a Ostrine address"), QKeySequence(Qt::ALT + Qt::Key_2));
    receiveCoinsAction_ = tab(":/icons/receiving_addresses", tr("&Receive"), tr("Show the list of addresses for receiving payments"), QKeySequence(Qt::ALT + Qt::Key_3));
    historyAction_ = tab(":/icons/history", tr("&Transactions"), tr("Browse transaction history"), QKeySequence(Qt::ALT + Qt::Key_4));
    addressBookAction_ = tab(":/icons/address-book", tr("&Addresses"), tr("Edit the list of stored addresses and labels"), QKeySequence(Qt::ALT + Qt::Key_5));
    overviewAction_->setChecked(true);

    // The tray menu offers the send and receive actions while the window may be hidden, so the
    // window is brought up before the page changes. The lambdas also drop the checked flag that
    // triggered carries, which does not fit the address parameter of gotoSendCoinsPage.
    connect(overviewAction_, &QAction::triggered, this, [this] { showNormalIfMinimized(); gotoOverviewPage(); });
    connect(sendCoinsAction_, &QAction::triggered, this, [this] { showNormalIfMinimized(); gotoSendCoinsPage(); });
    connect(receiveCoinsAction_, &QAction::triggered, this, [this] { showNormalIfMinimized(); gotoReceiveCoinsPage(); });
    connect(historyAction_, &QAction::triggered, this, [this] { showNormalIfMinimized(); gotoHistoryPage(); });
    connect(addressBookAction_, &QAction::triggered, this, [this] { showNormalIfMinimized(); gotoAddressBookPage(); });

    auto plain = [&](const QString& icon, const QString& text, const QString& tip, QAction::MenuRole role) {
        QAction* action = new QAction(QIcon(icon), text, this);
        action->setStatusTip(tip);
        // On macOS the role decides whether Qt moves an entry into the application menu.
        // TextHeuristicRole, Qt's default, lets it judge by the entry's text.
        action->setMenuRole(role);
        return action;
    };
    quitAction_ = plain(":/icons/quit", tr("E&xit"), tr("Quit application"), QAction::QuitRole);
    quitAction_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    aboutAction_ = plain(":/icons/talvane", tr("&About Ostrine"), tr("Show information about Ostrine"), QAction::AboutRole);
    aboutQtAction_ = plain(":/trolltech/qmessagebox/images/qtlogo-64.png", tr("About &Qt"), tr("Show information about Qt"), QAction::AboutQtRole);
    optionsAction_ = plain(":/icons/options", tr("&Options..."), tr("Modify configuration options for Ostrine"), QAction::PreferencesRole);
    toggleHideAction_ = plain(":/icons/talvane", tr("&Show / Hide"), tr("Show or hide the main Window"), QAction::TextHeuristicRole);
    encryptWalletAction_ = plain(":/icons/lock_closed", tr("&Encrypt Wallet..."), tr("Encrypt the private keys that belong to your wallet"), QAction::TextHeuristicRole);
    // A checkable action flips its mark before triggered reaches the wallet frame, so the mark
    // alone does not prove that the wallet is encrypted.
    encryptWalletAction_->setCheckable(true);
    backupWalletAction_ = plain(":/icons/filesave", tr("&Backup Wallet..."), tr("Backup wallet to another location"), QAction::TextHeuristicRole);
    changePassphraseAction_ = plain(":/icons/key", tr("&Change Passphrase..."), tr("Change the passphrase used for wallet encryption"), QAction::TextHeuristicRole);
    signMessageAction_ = plain(":/icons/edit", tr("Sign &message..."), tr("Sign messages with your Ostrine addresses to prove you own them"), QAction::TextHeuristicRole);
    verifyMessageAction_ = plain(":/icons/transaction_0", tr("&Verify message..."), tr("Verify messages to ensure they were signed with specified Ostrine addresses"), QAction::TextHeuristicRole);
    openRPCConsoleAction_ = plain(":/icons/debugwindow", tr("&Debug window"), tr("Open debugging and diagnostic console"), QAction::TextHeuristicRole);

    connect(quitAction_, &QAction::triggered, qApp, &QApplication::quit);
    connect(aboutAction_, &QAction::triggered, this, &TalvaneGUI::aboutClicked);
    connect(aboutQtAction_, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(optionsAction_, &QAction::triggered, this, &TalvaneGUI::optionsClicked);
    connect(toggleHideAction_, &QAction::triggered, this, &TalvaneGUI::toggleHidden);
    connect(encryptWalletAction_, &QAction::triggered, walletFrame_, &WalletFrame::encryptWallet);
    connect(backupWalletAction_, &QAction::triggered, walletFrame_, &WalletFrame::backupWallet);
    connect(changePassphraseAction_, &QAction::triggered, walletFrame_, &WalletFrame::changePassphrase);
    connect(signMessageAction_, &QAction::triggered, this, [this] { gotoSignMessageTab(); });
    connect(verifyMessageAction_, &QAction::triggered, this, [this] { gotoVerifyMessageTab(); });
}

void TalvaneGUI::createMenuBar()
{
    // Menu bar, tool bar and tray menu hold the same QAction objects, so a changed icon, mark or
    // enabled state shows in all places at once.
    QMenuBar* appMenuBar = menuBar();
    QMenu* file = appMenuBar->addMenu(tr("&File"));
    file->addAction(backupWalletAction_);
    file->addAction(signMessageAction_);
    file->addAction(verifyMessageAction_);
    file->addSeparator();
    file->addAction(quitAction_);

    QMenu* settings = appMenuBar->addMenu(tr("&Settings"));
    settings->addAction(encryptWalletAction_);
    settings->addAction(changePassphraseAction_);
    settings->addSeparator();
    settings->addAction(optionsAction_);

    QMenu* help = appMenuBar->addMenu(tr("&Help"));
    help->addAction(openRPCConsoleAction_);
    help->addSeparator();
    help->addAction(aboutAction_);
    help->addAction(aboutQtAction_);
}

void TalvaneGUI::createToolBars()
{
    QToolBar* toolbar = addToolBar(tr("Tabs toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(overviewAction_);
    toolbar->addAction(sendCoinsAction_);
    toolbar->addAction(receiveCoinsAction_);
    toolbar->addAction(historyAction_);
    toolbar->addAction(addressBookAction_);
}

void TalvaneGUI::createTrayIcon()
{
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setToolTip(tr("Ostrine client"));
    trayIcon_->setIcon(QIcon(":/icons/toolbar"));
    trayIcon_->show();
    notificator_ = new Notificator(QApplication::applicationName(), trayIcon_, nullptr);
    // Notices are emitted as a signal and come back to the window here; showNotice then chooses
    // between the tray and the window.
    connect(this, &TalvaneGUI::trayNotice, this, &TalvaneGUI::showNotice);
}

void TalvaneGUI::createTrayIconMenu()
{
    // The guard keeps a later setClientModel call from connecting activated twice. With two
    // connections one click would run the toggle twice, for instance showing the window and hiding
    // it again.
    if (trayIconMenu_)
        return;
    trayIconMenu_ = new QMenu(this);
    trayIcon_->setContextMenu(trayIconMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TalvaneGUI::trayIconActivated);
    trayIconMenu_->addAction(toggleHideAction_);
    trayIconMenu_->addSeparator();
    trayIconMenu_->addAction(sendCoinsAction_);
    trayIconMenu_->addAction(receiveCoinsAction_);
    trayIconMenu_->addSeparator();
    trayIconMenu_->addAction(signMessageAction_);
    trayIconMenu_->addAction(verifyMessageAction_);
    trayIconMenu_->addSeparator();
    trayIconMenu_->addAction(optionsAction_);
    trayIconMenu_->addAction(openRPCConsoleAction_);
    trayIconMenu_->addSeparator();
    trayIconMenu_->addAction(quitAction_);
}

// Connects the window to a running node. A null model leaves right after the pointer is cleared:
// the title, menu and wallet frame stay as they are, while the options dialog, the minimize rules
// and the quit on close, which all test clientModel, stop working.
void TalvaneGUI::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (!model)
        return;
    if (model->isTestNet()) {
        setWindowTitle(windowTitle() + " " + tr("[testnet]"));
        QApplication::setWindowIcon(QIcon(":icons/talvane_testnet"));
        setWindowIcon(QIcon(":icons/talvane_testnet"));
        if (trayIcon_) {
            trayIcon_->setToolTip(trayIcon_->toolTip() + " " + tr("[testnet]"));
            trayIcon_->setIcon(QIcon(":/icons/toolbar_testnet"));
        }
        toggleHideAction_->setIcon(QIcon(":/icons/toolbar_testnet"));
        aboutAction_->setIcon(QIcon(":/icons/toolbar_testnet"));
    }
    // The menu is built only now, so until a model arrives the tray icon has no menu and a click
    // on it does nothing.
    createTrayIconMenu();

    // The current counts are fetched by hand because the signals connected here report only later
    // changes; without this the status bar would wait for the next one.
    setNumConnections(model->getNumConnections());
    connect(model, &ClientModel::numConnectionsChanged, this, &TalvaneGUI::setNumConnections);
    setNumBlocks(model->getNumBlocks(), model->getNumBlocksOfPeers());
    connect(model, &ClientModel::numBlocksChanged, this, &TalvaneGUI::setNumBlocks);
    // message is overloaded, so the cast picks the form without the ret pointer, to match the
    // three arguments named in it.
    connect(model, &ClientModel::message, this,
            static_cast<void (TalvaneGUI::*)(const QString&, const QString&, unsigned int)>(&TalvaneGUI::message));

    if (rpcConsole_)
        rpcConsole_->setClientModel(model);
    walletFrame_->setClientModel(model);
}

bool TalvaneGUI::addWallet(const QString& name, WalletModel* walletModel)
{
    return walletFrame_->addWallet(name, walletModel);
}

bool TalvaneGUI::setCurrentWallet(const QString& name)
{
    return walletFrame_->setCurrentWallet(name);
}

void TalvaneGUI::removeAllWallets()
{
    walletFrame_->removeAllWallets();
}

// These calls leave the tab marks alone. A wallet view reports the page it shows and
// checkPageAction moves the mark, so a page change that did not start from a tab is followed as
// well.
void TalvaneGUI::gotoOverviewPage() { walletFrame_->gotoOverviewPage(); }
void TalvaneGUI::gotoHistoryPage() { walletFrame_->gotoHistoryPage(); }
void TalvaneGUI::gotoAddressBookPage() { walletFrame_->gotoAddressBookPage(); }
void TalvaneGUI::gotoReceiveCoinsPage() { walletFrame_->gotoReceiveCoinsPage(); }
void TalvaneGUI::gotoSendCoinsPage(QString addr) { walletFrame_->gotoSendCoinsPage(addr); }
void TalvaneGUI::gotoSignMessageTab(QString addr) { walletFrame_->gotoSignMessageTab(addr); }
void TalvaneGUI::gotoVerifyMessageTab(QString addr) { walletFrame_->gotoVerifyMessageTab(addr); }

void TalvaneGUI::checkPageAction(int page)
{
    // setChecked emits toggled but not triggered, so marking a tab does not start another page
    // change. A page number outside these cases leaves the marks as they were.
    switch (page) {
    case WalletView::PageOverview: overviewAction_->setChecked(true); break;
    case WalletView::PageHistory: historyAction_->setChecked(true); break;
    case WalletView::PageAddressBook: addressBookAction_->setChecked(true); break;
    case WalletView::PageReceiveCoins: receiveCoinsAction_->setChecked(true); break;
    case WalletView::PageSendCoins: sendCoinsAction_->setChecked(true); break;
    }
}

void TalvaneGUI::optionsClicked()
{
    // The menu entry exists before a model is set and after it is forgotten, so both pointers are
    // tested. Past this point exec blocks in its own event loop until the dialog closes.
    if (!clientModel || !clientModel->getOptionsModel())
        return;
    OptionsDialog dlg;
    dlg.setModel(clientModel->getOptionsModel());
    dlg.exec();
}

void TalvaneGUI::aboutClicked()
{
    AboutDialog dlg(this);
    dlg.setModel(clientModel);
    dlg.exec();
}

void TalvaneGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click; other reasons, such as a double click or a request for the
    // context menu, are ignored. Going through the action keeps the click and the menu entry on
    // one path.
    if (reason == QSystemTrayIcon::Trigger)
        toggleHideAction_->trigger();
}

// Brings the window to the front; the first matching state wins. The hide branch is last, so a
// toggle hides the window only when it is shown, not minimized and not reported as obscured.
// Toggling a fully visible window hides it, and toggling again takes the first branch and shows
// it.
void TalvaneGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isObscured(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        hide();
    }
}

void TalvaneGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

void TalvaneGUI::detectShutdown()
{
    // The queued call lets this poll return first; quit then runs from the event loop.
    if (ShutdownRequested())
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

void TalvaneGUI::showUriRefused()
{
    message(tr("URI handling"),
            tr("URI can not be parsed! This can be caused by an invalid Ostrine address or malformed URI parameters."),
            STYLE_ICON_WARNING);
}

void TalvaneGUI::handleURI(QString strURI)
{
    if (!walletFrame_->handleURI(strURI))
        showUriRefused();
}

void TalvaneGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry, so this test decides what
    // dropEvent gets to see.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TalvaneGUI::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        // The raw list keeps each URI as written: QUrl lowercases the host of "ostrine://Addr".
        QStringList uris;
        // Letter case matters in a Base58 address, so a lowercased host would no longer be the
        // same address.
        const QString raw = QString::fromUtf8(data->data("text/uri-list"));
        // Entries are split at runs of CR and LF. In the text/uri-list format a line that starts
        // with '#' is a comment.
        for (const QString& line : raw.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts))
            if (!line.startsWith('#'))
                uris << line.trimmed();
        // With no usable line in the raw list, the parsed URLs serve as a fallback, in the
        // spelling QUrl gives them.
        if (uris.isEmpty())
            for (const QUrl& url : data->urls())
                uris << url.toString();
        int nValidUrisFound = 0;
        for (const QString& uri : uris)
            if (walletFrame_->handleURI(uri))
                nValidUrisFound++;
        // One accepted URI is enough. If three are dropped and one is accepted, the send page
        // opens and the two refused ones are not reported; the warning appears only when the count
        // stays 0.
        if (nValidUrisFound)
            walletFrame_->gotoSendCoinsPage();
        else
            showUriRefused();
    }
    event->acceptProposedAction();
}

bool TalvaneGUI::trayUsable() const
{
    return trayIcon_ && systemTrayAvailable();
}

bool TalvaneGUI::minimizeToTray() const
{
    // Window events can arrive before the model is set and after it is forgotten; in both cases
    // the answer is false. The tray is asked last, so a stored option has no effect on a desktop
    // without one.
    return clientModel && clientModel->getOptionsModel() && clientModel->getOptionsModel()->getMinimizeToTray() &&
           trayUsable();
}

bool TalvaneGUI::minimizeOnClose() const
{
    return clientModel && clientModel->getOptionsModel() && clientModel->getOptionsModel()->getMinimizeOnClose() &&
           trayUsable();
}

void TalvaneGUI::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && minimizeToTray()) {
        QWindowStateChangeEvent* wsevt = static_cast<QWindowStateChangeEvent*>(e);
        // This event also reports maximizing and restoring, so the old state is compared with the
        // new. Normal to minimized hides the window; minimized to normal does not.
        if (!(wsevt->oldState() & Qt::WindowMinimized) && isMinimized()) {
            // A zero timer runs hide from the event loop, once this state change has been handled,
            // instead of in the middle of it.
            QTimer::singleShot(0, this, &QWidget::hide);
            e->ignore();
        }
    }
}

void TalvaneGUI::closeEvent(QCloseEvent* event)
{
    // Closing ends the program unless one of the two tray options applies; then the window closes
    // without a quit from here and the tray icon can bring it back. Both rules are false without a
    // tray, so even with the options switched on a close quits there. Once the model is forgotten,
    // a close asks for no quit.
    if (clientModel && !minimizeToTray() && !minimizeOnClose())
        QApplication::quit();
    QMainWindow::closeEvent(event);
}
