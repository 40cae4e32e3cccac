// The long HTML description of one wallet transaction for the history's details: status, date,
// source and destination, the amounts, fee, net amount, message, comment, id and, with -debug,
// the wallet's view of each input and output. Never instantiated; its class name is the
// translation context of its texts.
//
// Locks: toHTML takes cs_main and then cs_wallet for the whole document, waiting for both: it
// runs only on a user's request in the GUI thread, and core threads never wait for the GUI, so
// the wait is a stall at worst. FormatTxStatus reads the chain, so its caller holds cs_main.
#ifndef OSTRINE_QT_TRANSACTIONDESC_H
#define OSTRINE_QT_TRANSACTIONDESC_H

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;

class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    // wtx is not const: its cached amounts may be filled in.
    static QString toHTML(CWallet* wallet, const CWalletTx& wtx);
    static QString FormatTxStatus(const CWalletTx& wtx);

private:
    TransactionDesc() {}
};

#endif // OSTRINE_QT_TRANSACTIONDESC_H
