// The wallet's history as a five-column table, one row per TransactionRecord, for the history
// page's and the overview's filter proxies. The records are kept sorted by transaction hash,
// filled once from the wallet and then changed only by the wallet model's queued notices
// (updateTransaction); statuses are brought up to date lazily for the rows a view asks for, once
// per best height, and a 250 ms timer tells the views when the height moved: it signals only the
// rows whose painted status (icon, grey, brackets, sort key) changed; a tool tip's confirmation
// count is brought up to date when it is read.
//
// GUI thread only; the records belong to it. Locks, cs_main always before cs_wallet (the shown
// test, the decomposition and the description read the chain). The filling at construction and
// describe (a user's request) wait for both; core threads never wait for the GUI, so a wait is a
// stall, never a deadlock. The periodic and notice paths never wait for cs_main: the lazy status
// update takes it by TRY_LOCK and on a miss leaves the row as it was (heightSeen unchanged), so
// the next request tries again; a notice that misses it waits in a queue, in arrival order, for
// the next 250 ms tick.
#ifndef OSTRINE_QT_TRANSACTIONTABLEMODEL_H
#define OSTRINE_QT_TRANSACTIONTABLEMODEL_H

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

class CWallet;
class TransactionRecord;
class TransactionTablePriv;
class WalletModel;

class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    TransactionTableModel(CWallet* wallet, WalletModel* parent);
    ~TransactionTableModel() override;

    enum ColumnIndex {
        Status = 0,
        Date = 1,
        Type = 2,
        ToAddress = 3,
        Amount = 4,
    };

    // Item roles beyond the toolkit's, for any column.
    enum RoleIndex {
        KindRole = Qt::UserRole,  // the record's type as an int
        TimeRole,                 // the record's time as a local QDateTime
        DetailsHtmlRole,          // the transaction's HTML description
        DestinationRole,          // the record's address text
        AddressLabelRole,         // the address book's label for it, empty when none
        NetAmountRole,            // credit + debit, base units
        HashHexRole,              // TransactionRecord::getTxID
        IsConfirmedRole,          // confirmed, and for a mined record also matured
        FormattedNetAmountRole,   // the amount text without brackets
        TimeSecondsRole,          // the record's time in seconds since the epoch (no time zone work)
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Making an index brings the row's status up to date (when cs_main is free).
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    // The Type column's text for a record type (TransactionRecord::Type); empty for one it does
    // not name. typeTexts: every text the column can show, for sizing it.
    static QString typeText(int type);
    static QStringList typeTexts();

public slots:
    // One wallet transaction notice: the hash in hex and a ChangeType. Applied at once when
    // cs_main is free, else at the next tick that finds it free, after the notices before it.
    void updateTransaction(const QString& hash, int status);
    // The timer's tick: applies waiting notices, then, when the best height moved, signals the
    // rows whose painted status changed (whole rows, one dataChanged per run of rows).
    void updateConfirmations();
    void updateDisplayUnit();

private:
    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columns;
    TransactionTablePriv* priv;
    int cachedNumBlocks; // the best height at the last signal
    mutable QHash<qint64, QString> dateTexts; // the Date column's text by record time (GUI thread)

    int displayUnit() const;
    bool displayAddresses() const;
    QString lookupAddress(const std::string& address, bool tooltip) const;
    QVariant addressColor(const TransactionRecord* wtx) const;
    QString formatTxStatus(const TransactionRecord* wtx) const;
    QString formatTxDate(const TransactionRecord* wtx) const;
    QString formatTxType(const TransactionRecord* wtx) const;
    QString formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const;
    QString formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed = true) const;
    QString formatTooltip(const TransactionRecord* rec) const;
    QVariant txStatusDecoration(const TransactionRecord* wtx) const;
    QVariant txAddressDecoration(const TransactionRecord* wtx) const;
    QVariant foregroundOf(const TransactionRecord* rec, int column) const;
    QVariant roleData(const TransactionRecord* rec, int role) const;

    friend class TransactionTablePriv;
};

#endif // OSTRINE_QT_TRANSACTIONTABLEMODEL_H
