// The named wallet views of the main window, one shown at a time. Page switches go to every
// view, so all show the same page; dialogs and wallet operations go to the current view only.
//
// GUI thread only. The main window and the client model are not owned; the views are the
// stack's children and are never deleted before it, even once removed.
#ifndef OSTRINE_QT_WALLETSTACK_H
#define OSTRINE_QT_WALLETSTACK_H

#include <QMap>
#include <QStackedWidget>
#include <QString>

class ClientModel;
class TalvaneGUI;
class WalletModel;
class WalletView;

class WalletStack : public QStackedWidget
{
    Q_OBJECT

public:
    explicit WalletStack(QWidget* parent = nullptr);

    void setTalvaneGUI(TalvaneGUI* gui) { this->gui = gui; }
    void setClientModel(ClientModel* clientModel) { this->clientModel = clientModel; }
    // False before the window and the client model are set or when the name is taken.
    bool addWallet(const QString& name, WalletModel* walletModel);
    bool removeWallet(const QString& name);
    void removeAllWallets();
    bool handleURI(const QString& uri);
    void showOutOfSyncWarning(bool fShow);
    WalletView* walletView(const QString& name) const { return mapWalletViews.value(name); }

public slots:
    void setCurrentWallet(const QString& name);
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = QString());
    void gotoSignMessageTab(QString addr = QString());
    void gotoVerifyMessageTab(QString addr = QString());
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void setEncryptionStatus();

private:
    WalletView* currentView() const;

    TalvaneGUI* gui = nullptr;
    ClientModel* clientModel = nullptr;
    QMap<QString, WalletView*> mapWalletViews; // ordered by name
    bool bOutOfSync = true;                    // the state last given, handed to new views
};

#endif // OSTRINE_QT_WALLETSTACK_H
