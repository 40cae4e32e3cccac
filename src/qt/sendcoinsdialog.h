// The wallet's send page: a scrollable list of recipient entries, buttons to add a recipient and
// to clear all, the spendable balance and the Send button. Send validates every entry, asks for
// confirmation, unlocks the wallet when needed, hands the recipients to WalletModel::sendCoins
// and turns the result into a message; a successful payment empties the page. The page also
// takes the addresses and payment URIs handed to the wallet view.
//
// While a send is under way (from the question until the attempt has ended) the modal dialogs'
// event loops may deliver payment URIs; those are checked at once and kept in order, then placed
// once the attempt has ended, as if they had arrived then.
//
// GUI thread only. The wallet model is not owned; the form and the entries are the page's.
#ifndef OSTRINE_QT_SENDCOINSDIALOG_H
#define OSTRINE_QT_SENDCOINSDIALOG_H

#include "qt/sendcoinsrecipient.h"

#include <QDialog>
#include <QList>
#include <QString>

class SendCoinsEntry;
class WalletModel;

namespace Ui {
class SendCoinsDialog;
}

class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    void setModel(WalletModel* model);
    // Chains every entry, then the add and Send buttons; returns the Send button.
    QWidget* setupTabChain(QWidget* prev);
    // Puts the address into the one clear entry, or into a new one.
    void setAddress(const QString& address);
    // The same with a whole recipient; kept for later while a send is under way.
    void pasteEntry(const SendCoinsRecipient& recipient);
    // True when the URI parses and names an address of the running network.
    bool handleURI(const QString& uri);

    // The warning for a send result's status; empty for SendOk and UserAborted, which show none.
    static QString sendResultText(int status, qint64 fee);

    int entryCount() const;
    SendCoinsEntry* entry(int index) const;

public slots:
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateRemoveEnabled();
    void setBalance(qint64 balance, qint64 unconfirmedBalance, qint64 immatureBalance);

private slots:
    void on_sendButton_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();

private:
    // Steps from the question to the result message; the unlock context ends with it.
    void runSendAttempt(const QList<SendCoinsRecipient>& recipients);
    void showSendResult(int status, qint64 fee);
    void placeRecipient(const SendCoinsRecipient& recipient, bool fAddressOnly);

    Ui::SendCoinsDialog* ui;
    WalletModel* model = nullptr;
    // False from the question until the send attempt has ended.
    bool fNewRecipientAllowed = true;
    // Recipients from URIs that arrived while fNewRecipientAllowed was false, in arrival order.
    QList<SendCoinsRecipient> recipientsDuringSend;
};

#endif // OSTRINE_QT_SENDCOINSDIALOG_H
