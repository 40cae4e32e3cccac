// The main window: the wallet frame as central widget, sixteen actions in the menu bar, a tool bar
// of five page tabs, the tray icon with its menu and notices, dropped payment URIs, the window's
// geometry in the settings store and the poll that turns a stop request into the end of the
// event loop. Its status bar (connections, synchronisation, encryption) and the three ways it
// speaks to the user (message, askFee, incomingTransaction) live in talvaneguistatus.cpp.
// Without a system tray, notices stay in the window: warnings and errors as non-modal boxes,
// information in the status bar.
//
// GUI thread only. Core threads reach it solely through the entry point's handlers, which invoke
// message and askFee by name (directly on the GUI thread; from other threads a box is queued and
// a question refused). The client model is not owned; the frame, actions, tray icon,
// notificator, console and spinner are the window's children.
#ifndef OSTRINE_QT_TALVANEGUI_H
#define OSTRINE_QT_TALVANEGUI_H

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class ClientModel;
class Notificator;
class QAction;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QToolBar;
class RPCConsole;
class WalletFrame;
class WalletModel;

class TalvaneGUI : public QMainWindow
{
    Q_OBJECT

public:
    // The name under which the program adds its single wallet.
    static const QString DEFAULT_WALLET;

    explicit TalvaneGUI(QWidget* parent = nullptr);

    // Whether the desktop has a system tray; read at each notice and minimize (GUI thread only).
    // QSystemTrayIcon::isSystemTrayAvailable unless a test puts its own in place.
    static bool (*systemTrayAvailable)();
    ~TalvaneGUI() override;

    // Null only forgets the model (the entry point's teardown).
    void setClientModel(ClientModel* clientModel);

    bool addWallet(const QString& name, WalletModel* walletModel);
    bool setCurrentWallet(const QString& name);
    void removeAllWallets();

    // The window title of a message of this style: "Ostrine" and, by the whole style word (the
    // secret mark left out), " - Warning", " - Error", " - Information" or " - " and the title.
    static QString messageTitle(const QString& title, unsigned int style);

    // The title and text of the notice for a new wallet transaction.
    static void incomingTransactionNotice(const QString& date, int unit, qint64 amount, const QString& type,
                                          const QString& address, QString& titleOut, QString& textOut);
    // The progress bar's value (of 1,000,000,000) for a verification progress from 0 to 1.
    static int progressBarValue(double fProgress);

    // Ends the debug console and its executor thread; a command still running finishes first.
    // The entry point calls it before the node's threads stop.
    void stopConsole();

    // The parts the wallet view and the tests reach.
    QAction* overviewAction() const { return overviewAction_; }
    QAction* sendCoinsAction() const { return sendCoinsAction_; }
    QAction* receiveCoinsAction() const { return receiveCoinsAction_; }
    QAction* historyAction() const { return historyAction_; }
    QAction* addressBookAction() const { return addressBookAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* aboutQtAction() const { return aboutQtAction_; }
    QAction* optionsAction() const { return optionsAction_; }
    QAction* toggleHideAction() const { return toggleHideAction_; }
    QAction* encryptWalletAction() const { return encryptWalletAction_; }
    QAction* backupWalletAction() const { return backupWalletAction_; }
    QAction* changePassphraseAction() const { return changePassphraseAction_; }
    QAction* signMessageAction() const { return signMessageAction_; }
    QAction* verifyMessageAction() const { return verifyMessageAction_; }
    QAction* openRPCConsoleAction() const { return openRPCConsoleAction_; }
    WalletFrame* walletFrame() const { return walletFrame_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* trayIconMenu() const { return trayIconMenu_; }
    Notificator* notificator() const { return notificator_; }
    RPCConsole* rpcConsole() const;
    QLabel* labelEncryptionIcon() const { return labelEncryptionIcon_; }
    QLabel* labelConnectionsIcon() const { return labelConnectionsIcon_; }
    QLabel* labelBlocksIcon() const { return labelBlocksIcon_; }
    QLabel* progressBarLabel() const { return progressBarLabel_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QMovie* syncIconMovie() const { return syncIconMovie_; }

signals:
    // A notice (cls a Notificator::Class) on its way to the notificator when there is a tray,
    // else to the window (showNotice).
    void trayNotice(int cls, const QString& title, const QString& text, int millisTimeout);

public slots:
    void setNumConnections(int count);
    void setNumBlocks(int count, int nTotalBlocks);
    // A WalletModel::WalletEncryptionState; other values change nothing.
    void setEncryptionStatus(int status);
    // Modal (STYLE_MODAL): a box with the style's buttons (OK when none); ret, when not null,
    // tells whether OK was pressed. Otherwise a notice of 10 s; ret is not touched.
    void message(const QString& title, const QString& message, unsigned int style, bool* ret);
    void message(const QString& title, const QString& message, unsigned int style);
    void askFee(qint64 nFeeRequired, bool* payFee);
    void incomingTransaction(const QString& date, int unit, qint64 amount, const QString& type,
                             const QString& address);
    // A URI that no wallet view accepts gives the "URI handling" warning notice.
    void handleURI(QString strURI);
    // Checks the tab action of the page a wallet view now shows (a WalletView::Page); the
    // views' pageShown signal.
    void checkPageAction(int page);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = QString());
    void gotoSignMessageTab(QString addr = QString());
    void gotoVerifyMessageTab(QString addr = QString());
    void showNormalIfMinimized(bool fToggleHidden = false);
    void toggleHidden();
    // Called every 200 ms: a stop request ends the event loop through a queued quit.
    void detectShutdown();

private slots:
    void optionsClicked();
    void aboutClicked();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Swallows status tips while the synchronisation display is shown.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void restoreGeometry();
    void createActions();
    void createMenuBar();
    void createToolBars();
    void createTrayIcon();
    void createTrayIconMenu();
    void createStatusBar();
    void showUriRefused();
    // Where a trayNotice goes: the notificator with a tray; without one a warning or error
    // becomes a non-modal box over the window and information a status-bar message.
    void showNotice(int cls, const QString& title, const QString& text, int millisTimeout);
    // Minimize-to-tray and minimize-on-close need a tray to come back from.
    bool trayUsable() const;
    bool minimizeToTray() const;
    bool minimizeOnClose() const;

    ClientModel* clientModel = nullptr;
    WalletFrame* walletFrame_ = nullptr;

    QLabel* labelEncryptionIcon_ = nullptr;
    QLabel* labelConnectionsIcon_ = nullptr;
    QLabel* labelBlocksIcon_ = nullptr;
    QLabel* progressBarLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;

    QAction* overviewAction_ = nullptr;
    QAction* sendCoinsAction_ = nullptr;
    QAction* receiveCoinsAction_ = nullptr;
    QAction* historyAction_ = nullptr;
    QAction* addressBookAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* aboutQtAction_ = nullptr;
    QAction* optionsAction_ = nullptr;
    QAction* toggleHideAction_ = nullptr;
    QAction* encryptWalletAction_ = nullptr;
    QAction* backupWalletAction_ = nullptr;
    QAction* changePassphraseAction_ = nullptr;
    QAction* signMessageAction_ = nullptr;
    QAction* verifyMessageAction_ = nullptr;
    QAction* openRPCConsoleAction_ = nullptr;

    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* trayIconMenu_ = nullptr;
    Notificator* notificator_ = nullptr;
    QPointer<RPCConsole> rpcConsole_; // deleted early by stopConsole

    QMovie* syncIconMovie_ = nullptr;
    int prevBlocks = 0; // the count of the previous synchronisation update
};

#endif // OSTRINE_QT_TALVANEGUI_H
