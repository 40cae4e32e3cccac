// The main window's central widget: a frame around the one wallet stack, to which it forwards
// every wallet operation and page switch.
//
// GUI thread only. The main window (its parent) and the client model are not owned; the stack
// is the frame's child for the frame's whole life.
#ifndef OSTRINE_QT_WALLETFRAME_H
#define OSTRINE_QT_WALLETFRAME_H

#include <QFrame>
#include <QString>

class ClientModel;
class TalvaneGUI;
class WalletModel;
class WalletStack;

class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WalletFrame(TalvaneGUI* gui);

    void setClientModel(ClientModel* clientModel);
    // False before the client model is set or when the name is taken.
    bool addWallet(const QString& name, WalletModel* walletModel);
    // Always true, whether or not a view has that name.
    bool setCurrentWallet(const QString& name);
    void removeAllWallets();
    bool handleURI(const QString& uri);
    void showOutOfSyncWarning(bool fShow);
    WalletStack* walletStack() const { return walletStack_; }

public slots:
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
    TalvaneGUI* gui;
    ClientModel* clientModel = nullptr;
    WalletStack* walletStack_;
};

#endif // OSTRINE_QT_WALLETFRAME_H
