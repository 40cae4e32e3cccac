// The pages of one wallet: the overview and the transactions page (the history with its export
// button), and the wallet operations the main window's actions ask for: backup, encryption,
// passphrase change and unlocking. New rows of the history are announced through the window.
// The address books, the send page and the message dialog join later; until then their page
// switches do nothing and a payment URI finds no page that takes it.
//
// GUI thread only. The window and both models are not owned; the pages are the view's children.
#ifndef OSTRINE_QT_WALLETVIEW_H
#define OSTRINE_QT_WALLETVIEW_H

#include <QModelIndex>
#include <QStackedWidget>
#include <QString>

class ClientModel;
class OverviewPage;
class QPushButton;
class TalvaneGUI;
class TransactionView;
class WalletModel;

class WalletView : public QStackedWidget
{
    Q_OBJECT

public:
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

private:
    TalvaneGUI* gui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    OverviewPage* overviewPage_;
    QWidget* transactionsPage_;
    TransactionView* transactionView_;
    QPushButton* exportButton_;
};

#endif // OSTRINE_QT_WALLETVIEW_H
