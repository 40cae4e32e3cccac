// The wallet's address book as a two-column table (label, address) for the address book page,
// the history and the edit dialog: receiving rows (the wallet's own destinations) and sending
// rows. Edits go to the wallet's address book; the rows follow only the wallet's queued notices
// (updateEntry), so a change shows once its notice has arrived.
//
// GUI thread only. Every read or change of the wallet's address book takes cs_wallet (waiting:
// the calls run on a user's action, and core threads never wait for the GUI). The private cache
// belongs to the GUI thread.
#ifndef OSTRINE_QT_ADDRESSTABLEMODEL_H
#define OSTRINE_QT_ADDRESSTABLEMODEL_H

#include <QAbstractTableModel>
#include <QStringList>

#include <string>

#include "script/script.h"

class AddressTablePriv;
class CWallet;
class WalletModel;

class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    AddressTableModel(CWallet* wallet, WalletModel* parent);
    ~AddressTableModel() override;

    enum ColumnIndex {
        Label = 0,
        Address = 1,
    };

    enum RoleIndex {
        AddressTypeRole = Qt::UserRole, // "S" for a sending row, "R" for a receiving row
    };

    // The outcome of the last addRow or setData.
    enum AddressEditStatus {
        OK = 0,
        NoChanges = 1,           // setData got what the row already has
        AddressInvalid = 2,      // not a valid address of the running network
        AddressDuplicate = 3,    // already in the wallet's address book
        UnlockFailed = 4,        // a receiving address was asked for and the wallet stayed locked
        KeyGenerationFailed = 5, // no key could be taken from the key pool
        WriteFailed = 6,         // the label did not reach the wallet file (a full disk)
    };

    static const QString Send;    // "S"
    static const QString Receive; // "R"

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    // One sending row at a time; the row leaves once the wallet's notice arrives.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A new sending entry (address and label) or a new receiving address from the key pool
    // (address ignored); the new address, or empty with the reason in lastEditStatus.
    QString addRow(const QString& type, const QString& label, const QString& address);
    // The address book's label of the address text; empty when there is none.
    QString labelForAddress(const QString& address) const;
    // The row whose address is exactly the text, or -1.
    int lookupAddress(const QString& address) const;
    AddressEditStatus lastEditStatus() const { return editStatus; }
    // How many label writes have failed so far (each also gave WriteFailed).
    int writeFailures() const { return nWriteFailures; }

    void emitDataChanged(int index);

public slots:
    // One address-book notice of the wallet (status a ChangeType).
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    // Labels the destination (cs_wallet held); false, with WriteFailed, when the write did not
    // reach the wallet file.
    bool StoreLabel(const CDestination& dest, const std::string& strLabel);

    WalletModel* walletModel;
    CWallet* wallet;
    AddressTablePriv* priv;
    QStringList columns;
    AddressEditStatus editStatus;
    int nWriteFailures = 0;

    friend class AddressTablePriv;
};

#endif // OSTRINE_QT_ADDRESSTABLEMODEL_H
