// The pages of one wallet, in this order: the overview, the transactions page (the history with
// its export button), the sending and the receiving address book and the send page, which takes
// the payment URIs; beside them the sign/verify-message dialog, a window of its own. The view
// carries out the wallet operations the main window's actions ask for: backup, encryption,
// passphrase change and unlocking. New rows of the history are announced through the window;
// each page switch is told to it by pageShown, so the window checks its own tab action.
//
// GUI thread only. The window and both models are not owned; the pages are the view's children.
#ifndef OSTRINE_QT_WALLETVIEW_H
#define OSTRINE_QT_WALLETVIEW_H

#include <QModelIndex>
#include <QStackedWidget>
#include <QString>

class AddressBookPage;
class ClientModel;
class OverviewPage;
class QPushButton;
class SendCoinsDialog;
class SignVerifyMessageDialog;
class TalvaneGUI;
class TransactionView;
class WalletModel;

class WalletView : public QStackedWidget
{
    Q_OBJECT

public:
    // The pages the window has a tab action for, as pageShown names them.
    enum Page { PageOverview, PageHistory, PageAddressBook, PageReceiveCoins, PageSendCoins };

    WalletView(QWidget* parent, TalvaneGUI* gui);

    void setTalvaneGUI(TalvaneGUI* gui);
    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);
    bool handleURI(const QString& uri);
    void showOutOfSyncWarning(bool fShow);

    OverviewPage* overviewPage() const { return overviewPage_; }
    QWidget* transactionsPage() const { return transactionsPage_; }
    TransactionView* transactionView() const { return transactionView_; }
    QPushButton* exportButton() const { return exportButton_; }
    AddressBookPage* addressBookPage() const { return addressBookPage_; }
    AddressBookPage* receiveCoinsPage() const { return receiveCoinsPage_; }
    SendCoinsDialog* sendCoinsPage() const { return sendCoinsPage_; }
    SignVerifyMessageDialog* signVerifyMessageDialog() const { return signVerifyMessageDialog_; }

public slots:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = QString());
    void gotoSignMessageTab(QString addr = QString());
    void gotoVerifyMessageTab(QString addr = QString());
    // Announces the first row of each insertion, unless the node is still catching up.
    void incomingTransaction(const QModelIndex& parent, int start, int end);
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void setEncryptionStatus();

signals:
    // A page slot switched to this page (a Page value); connected to the window's
    // TalvaneGUI::checkPageAction.
    void pageShown(int page);

private:
    TalvaneGUI* gui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    OverviewPage* overviewPage_;
    QWidget* transactionsPage_;
    TransactionView* transactionView_;
    QPushButton* exportButton_;
    AddressBookPage* addressBookPage_;  // sending addresses
    AddressBookPage* receiveCoinsPage_; // receiving addresses
    SendCoinsDialog* sendCoinsPage_;
    SignVerifyMessageDialog* signVerifyMessageDialog_;
};

#endif // OSTRINE_QT_WALLETVIEW_H
