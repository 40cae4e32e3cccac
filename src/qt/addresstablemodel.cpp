/*
 * Serves the wallet's address book to Qt views from a cache sorted by address text, and passes
 * edits on to the wallet. The constructor fills the cache once; after that updateEntry applies the
 * wallet's notices one entry at a time. addRow, setData and removeRows change the wallet under
 * cs_wallet and leave the cache alone, so a row changes only when the notice comes back. addRow
 * and setData also leave their outcome in editStatus, to be read before the next edit overwrites
 * it. labelForAddress asks the wallet directly, while lookupAddress sees just the cached rows.
 */
#include "qt/addresstablemodel.h"

#include "qt/guiutil.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <QFont>

#include <algorithm>

const QString AddressTableModel::Send = "S";
const QString AddressTableModel::Receive = "R";

// One cached row. The address is the sort key, so it must not be changed in place; updateEntry
// overwrites only type and label, which needs no new sort.
struct AddressTableEntry {
    enum Type {
        Sending = 0,
        Receiving = 1,
    };

    Type type = Sending;
    QString label;
    QString address;

    AddressTableEntry() {}
    AddressTableEntry(Type typeIn, const QString& labelIn, const QString& addressIn)
        : type(typeIn), label(labelIn), address(addressIn)
    {
    }
};

// std::sort compares two entries, std::lower_bound an entry with a text and std::upper_bound a
// text with an entry, hence three overloads. They must agree on one order, or the searches miss
// rows.
struct AddressTableEntryLessThan {
    bool operator()(const AddressTableEntry& a, const AddressTableEntry& b) const { return a.address < b.address; }
    bool operator()(const AddressTableEntry& a, const QString& b) const { return a.address < b; }
    bool operator()(const QString& a, const AddressTableEntry& b) const { return a < b.address; }
};

// The cached rows, sorted by address text. GUI thread only.
class AddressTablePriv
{
public:
    CWallet* wallet;
    QList<AddressTableEntry> cachedAddressTable;
    AddressTableModel* parent;

    AddressTablePriv(CWallet* walletIn, AddressTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    // Reloads everything without telling views, which suits its one call in the constructor,
    // before a view can be attached.
    void refreshAddressTable()
    {
        cachedAddressTable.clear();
        {
            LOCK(wallet->cs_wallet);
            for (const auto& item : wallet->AddressBook()) {
                const bool fMine = IsMine(*wallet, item.first);
                cachedAddressTable.append(AddressTableEntry(fMine ? AddressTableEntry::Receiving : AddressTableEntry::Sending,
                                                            QString::fromStdString(item.second),
                                                            QString::fromStdString(CTalvaneAddress(item.first).ToString())));
            }
        }
        // The binary searches in updateEntry rely on this order. The sort touches only the cache,
        // so it runs after the lock is released.
        std::sort(cachedAddressTable.begin(), cachedAddressTable.end(), AddressTableEntryLessThan());
    }

    void updateEntry(const QString& address, const QString& label, bool isMine, int status)
    {
        // The two searches enclose the rows with this address. With A, C, E cached, C gives 1 and
        // 2, so it is in the model; D gives 2 and 2, so it is not, and 2 is where it would be
        // inserted.
        QList<AddressTableEntry>::iterator lower =
            std::lower_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address, AddressTableEntryLessThan());
        QList<AddressTableEntry>::iterator upper =
            std::upper_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address, AddressTableEntryLessThan());
        const int lowerIndex = lower - cachedAddressTable.begin();
        const int upperIndex = upper - cachedAddressTable.begin();
        const bool inModel = lower != upper;
        const AddressTableEntry::Type newEntryType = isMine ? AddressTableEntry::Receiving : AddressTableEntry::Sending;

        switch (status) {
        case CT_NEW:
            if (inModel) {
                OutputDebugStringF("Warning: AddressTablePriv::updateEntry: Got CT_NOW, but entry is already in model\n");
                break;
            }
            // Qt needs the begin call before the list changes and the end call after it, or views
            // and proxies hold wrong rows. Inserting at lowerIndex keeps the sort order.
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
            cachedAddressTable.insert(lowerIndex, AddressTableEntry(newEntryType, label, address));
            parent->endInsertRows();
            break;
        case CT_UPDATED:
            if (!inModel) {
                OutputDebugStringF("Warning: AddressTablePriv::updateEntry: Got CT_UPDATED, but entry is not in model\n");
                break;
            }
            lower->type = newEntryType;
            lower->label = label;
            parent->emitDataChanged(lowerIndex);
            break;
        case CT_DELETED:
            if (!inModel) {
                OutputDebugStringF("Warning: AddressTablePriv::updateEntry: Got CT_DELETED, but entry is not in model\n");
                break;
            }
            // Qt takes the last row inclusively: bounds 1 and 2 remove row 1 alone.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedAddressTable.erase(lower, upper);
            parent->endRemoveRows();
            break;
        }
    }

    int size() const { return cachedAddressTable.size(); }

    // Gives null outside the table, which data, setData and removeRows use as their range check.
    // The pointer leads into the cache, so it must not be kept across a change of the list.
    const AddressTableEntry* index(int idx) const
    {
        if (idx >= 0 && idx < cachedAddressTable.size())
            return &cachedAddressTable[idx];
        return nullptr;
    }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), wallet(walletIn), priv(nullptr), editStatus(OK)
{
    // The titles must stand in the order of ColumnIndex; their number is also the column count.
    columns << tr("Label") << tr("Address");
    priv = new AddressTablePriv(wallet, this);
    priv->refreshAddressTable();
}

AddressTableModel::~AddressTableModel()
{
    delete priv;
}

// A flat table: no row has children (the toolkit's views and the model checker ask).
int AddressTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : priv->size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.length();
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const AddressTableEntry* rec = priv->index(index.row());
    if (!rec)
        return QVariant();

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Label:
            // The placeholder is for display only: an editor asks with Qt::EditRole and must get
            // the empty label, or the placeholder could be saved as a real one.
            if (rec->label.isEmpty() && role == Qt::DisplayRole)
                return tr("(no label)");
            return rec->label;
        case Address:
            return rec->address;
        }
    } else if (role == Qt::FontRole) {
        if (index.column() == Address)
            return GUIUtil::talvaneAddressFont();
        return QFont();
    } else if (role == AddressTypeRole) {
        return rec->type == AddressTableEntry::Sending ? Send : Receive;
    }
    return QVariant();
}

// Whether the two texts name the same address (same version byte and payload).
static bool SameAddress(const QString& a, const QString& b)
{
    return CTalvaneAddress(a.toStdString()) == CTalvaneAddress(b.toStdString());
}

bool AddressTableModel::StoreLabel(const CDestination& dest, const std::string& strLabel)
{
    // Every caller in this file locks cs_wallet around the call; the header cannot name it.
    AssertLockHeld(wallet->cs_wallet);
    // A wallet without file keeps its labels in memory only, which is no failure.
    if (wallet->SetAddressBookName(dest, strLabel) || !wallet->fBackedByFile)
        return true;
    editStatus = WriteFailed;
    nWriteFailures++;
    return false;
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    const AddressTableEntry* rec = priv->index(index.row());
    if (!rec)
        return false;
    editStatus = OK;
    if (role != Qt::EditRole)
        return false;

    const QString strValue = value.toString();
    if (index.column() == Label) {
        if (rec->label == strValue) {
            editStatus = NoChanges;
            return false;
        }
        LOCK(wallet->cs_wallet);
        if (!StoreLabel(CTalvaneAddress(rec->address.toStdString()).Get(), strValue.toStdString()))
            return false;
        return true;
    }
    if (index.column() == Address) {
        // Tested before the duplicate check, because the row's own address is in the address book
        // and would otherwise be reported as AddressDuplicate.
        if (SameAddress(rec->address, strValue)) {
            editStatus = NoChanges;
            return false;
        }
        if (!walletModel->validateAddress(strValue)) {
            editStatus = AddressInvalid;
            return false;
        }
        const CDestination newDest = CTalvaneAddress(strValue.toStdString()).Get();
        // Held from the duplicate check to the last write, so no other thread taking cs_wallet can
        // add the address in between.
        LOCK(wallet->cs_wallet);
        if (wallet->HasAddressBookEntry(newDest)) {
            editStatus = AddressDuplicate;
            return false;
        }
        if (rec->type == AddressTableEntry::Sending) {
            const CDestination oldDest = CTalvaneAddress(rec->address.toStdString()).Get();
            // The label the wallet holds now: a label cell written just before in the same
            // submit is already there, while its notice (and so the cached row) is still queued.
            std::string strLabel = rec->label.toStdString();
            wallet->GetLabel(oldDest, strLabel);
            // The address book is keyed by destination, so a new address means deleting the old
            // entry and storing its label under the new one.
            wallet->DelAddressBookName(oldDest);
            if (!StoreLabel(newDest, strLabel))
                return false;
        }
        return true;
    }
    return false;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const AddressTableEntry* rec = priv->index(index.row());
    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A receiving address is the wallet's key: only its label can change.
    if (rec->type == AddressTableEntry::Sending || index.column() == Label)
        retval |= Qt::ItemIsEditable;
    return retval;
}

// The index carries only row and column, so each use looks the row up again in the cache. A cell
// outside the table or below a row gives an invalid index.
QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!parent.isValid() && priv->index(row) && column >= 0 && column < columns.size())
        return createIndex(row, column);
    return QModelIndex();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, int status)
{
    priv->updateEntry(address, label, isMine, status);
}

QString AddressTableModel::addRow(const QString& type, const QString& label, const QString& address)
{
    const std::string strLabel = label.toStdString();
    std::string strAddress = address.toStdString();
    editStatus = OK;

    if (type == Send) {
        if (!walletModel->validateAddress(address)) {
            editStatus = AddressInvalid;
            return QString();
        }
        LOCK(wallet->cs_wallet);
        if (wallet->HasAddressBookEntry(CTalvaneAddress(strAddress).Get())) {
            editStatus = AddressDuplicate;
            return QString();
        }
    } else if (type == Receive) {
        CPubKey newKey;
        {
            // The unlock must last until the key is taken, so the context lives in this block
            // around GetKeyFromPool.
            WalletModel::UnlockContext ctx(walletModel->requestUnlock());
            if (!ctx.isValid()) {
                editStatus = UnlockFailed;
                return QString();
            }
            if (!wallet->GetKeyFromPool(newKey, true)) {
                editStatus = KeyGenerationFailed;
                return QString();
            }
        } // the context ends (relocking) before the label is stored
        strAddress = CTalvaneAddress(newKey.GetID()).ToString();
    } else {
        return QString();
    }
    {
        // Storing the label is what enters the address in the address book, for both types; the
        // row itself follows with the notice.
        LOCK(wallet->cs_wallet);
        if (!StoreLabel(CTalvaneAddress(strAddress).Get(), strLabel))
            return QString();
    }
    return QString::fromStdString(strAddress);
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent);
    const AddressTableEntry* rec = priv->index(row);
    if (count != 1 || !rec || rec->type == AddressTableEntry::Receiving)
        return false;
    LOCK(wallet->cs_wallet);
    // There is no beginRemoveRows here: the row is still cached, and updateEntry removes it when
    // CT_DELETED arrives. Returning true means just that the wallet was told.
    wallet->DelAddressBookName(CTalvaneAddress(rec->address.toStdString()).Get());
    return true;
}

QString AddressTableModel::labelForAddress(const QString& address) const
{
    const CTalvaneAddress addressParsed(address.toStdString());
    if (!addressParsed.IsValid())
        return QString();
    // Asking the wallet and not the cache finds a label whose notice is still queued. A missing
    // entry and an empty label both give empty text.
    std::string strLabel;
    if (wallet->GetLabel(addressParsed.Get(), strLabel))
        return QString::fromStdString(strLabel);
    return QString();
}

int AddressTableModel::lookupAddress(const QString& address) const
{
    // The search below needs a valid start index, and an empty table has no row 0.
    if (rowCount() == 0)
        return -1;
    const QModelIndexList lst = match(index(0, Address, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    return lst.isEmpty() ? -1 : lst.at(0).row();
}

void AddressTableModel::emitDataChanged(int idx)
{
    // Covers the whole row, for row 3 the cells (3, 0) to (3, 1). The cache must already hold the
    // new values, since views read them again on this signal.
    emit dataChanged(index(idx, 0, QModelIndex()), index(idx, columns.length() - 1, QModelIndex()));
}
