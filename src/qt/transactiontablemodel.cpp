#include "qt/transactiontablemodel.h"

#include "node/main.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/transactiondesc.h"
#include "qt/transactionrecord.h"
#include "qt/walletmodel.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPair>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter,  // Status
    Qt::AlignLeft | Qt::AlignVCenter,  // Date
    Qt::AlignLeft | Qt::AlignVCenter,  // Type
    Qt::AlignLeft | Qt::AlignVCenter,  // ToAddress
    Qt::AlignRight | Qt::AlignVCenter, // Amount
};

const QColor COLOR_UNCONFIRMED(128, 128, 128);
const QColor COLOR_NEGATIVE(255, 0, 0);
const QColor COLOR_BAREADDRESS(140, 140, 140);
const QColor COLOR_OPEN(64, 64, 255);
const QColor COLOR_OFFLINE(192, 192, 192);
const QColor COLOR_BLACK(0, 0, 0);

struct TxLessThan {
    bool operator()(const TransactionRecord& a, const TransactionRecord& b) const { return a.hash < b.hash; }
    bool operator()(const TransactionRecord& a, const uint256& b) const { return a.hash < b; }
    bool operator()(const uint256& a, const TransactionRecord& b) const { return a < b.hash; }
};

// What the Status column's decoration shows: 0..5 the icons transaction_0..5 of an unconfirmed
// record, PICTURE_RIPENING + n the icon transaction_n of an immature mined one, or one of these.
enum StatusPicture {
    PICTURE_CONFIRMED = 6, // transaction_confirmed
    PICTURE_OPEN = 7,      // the colour of a transaction that is not final
    PICTURE_OFFLINE = 8,   // the colour of an Offline one
    PICTURE_UNMATCHED = 9, // black
    PICTURE_RIPENING = 100,
};

int StatusPictureOf(const TransactionRecord& rec)
{
    const TransactionRecordStatus& status = rec.status;
    if (rec.type == TransactionRecord::Mined) {
        switch (status.maturity) {
        case TransactionRecordStatus::Immature: {
            const int64_t total = status.depth + status.blocksToMaturity;
            return PICTURE_RIPENING + (total > 0 ? (int)(status.depth * 4 / total + 1) : 1);
        }
        case TransactionRecordStatus::Matured:
            return PICTURE_CONFIRMED;
        case TransactionRecordStatus::NotRelayed:
        case TransactionRecordStatus::NotInMainChain:
            return 0;
        }
        return PICTURE_UNMATCHED;
    }
    switch (status.status) {
    case TransactionRecordStatus::OpenUntilTime:
    case TransactionRecordStatus::OpenForBlocks:
        return PICTURE_OPEN;
    case TransactionRecordStatus::Offline:
        return PICTURE_OFFLINE;
    case TransactionRecordStatus::Unconfirmed:
        return status.depth >= 0 && status.depth <= 4 ? (int)status.depth : 5;
    case TransactionRecordStatus::Confirmed:
        return PICTURE_CONFIRMED;
    }
    return PICTURE_UNMATCHED;
}

// A record's status as the views last saw it signalled: what they paint (the Status icon, the
// grey of every cell, the Amount's brackets, IsConfirmedRole) and the Status sort key. The
// confirmation counts in the tool tips are not here: they are read on demand.
struct ShownStatus {
    bool known = false;   // false until the first signal or insertion
    bool settled = false; // TransactionRecord::statusSettled when last compared
    int picture = 0;
    TransactionRecordStatus::Status status = TransactionRecordStatus::Offline;
    TransactionRecordStatus::Maturity maturity = TransactionRecordStatus::Matured;
    bool confirmed = false;
    std::string orderKey;

    static ShownStatus Of(const TransactionRecord& rec)
    {
        ShownStatus shown;
        shown.known = true;
        shown.settled = rec.statusSettled();
        shown.picture = StatusPictureOf(rec);
        shown.status = rec.status.status;
        shown.maturity = rec.status.maturity;
        shown.confirmed = rec.status.confirmed;
        shown.orderKey = rec.status.orderKey;
        return shown;
    }
    bool SamePaint(const ShownStatus& other) const
    {
        return known == other.known && picture == other.picture && status == other.status &&
               maturity == other.maturity && confirmed == other.confirmed && orderKey == other.orderKey;
    }
};

// One icon per picture for the whole table: the views paint every visible cell again on each
// repaint, and a fresh QIcon would read and decode its file again each time. GUI thread only.
const QIcon& TableIcon(const QString& path)
{
    static QHash<QString, QIcon> icons;
    QHash<QString, QIcon>::iterator it = icons.find(path);
    if (it == icons.end())
        it = icons.insert(path, QIcon(path));
    return it.value();
}

// The entry of tip's chain at nHeight, or null.
const CBlockIndex* AncestorAt(const CBlockIndex* tip, int nHeight)
{
    while (tip && tip->nHeight > nHeight)
        tip = tip->pprev;
    return tip && tip->nHeight == nHeight ? tip : nullptr;
}

} // namespace

// The records, sorted by hash. GUI thread only.
class TransactionTablePriv
{
public:
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    CWallet* wallet;
    TransactionTableModel* parent;
    QList<TransactionRecord> cachedWallet;
    // shown[i] belongs to cachedWallet[i]: the status last signalled to the views.
    std::vector<ShownStatus> shown;
    // The tip at the last comparison: a tip that extends it changes no settled record.
    bool fTipKnown = false;
    uint256 hashTipShown;
    int nTipShownHeight = -1;

    void refreshWallet()
    {
        OutputDebugStringF("refreshWallet\n");
        cachedWallet.clear();
        // The shown test and the decomposition read the chain: cs_main before cs_wallet.
        LOCK2(cs_main, wallet->cs_wallet);
        for (const auto& item : wallet->Transactions())
            if (TransactionRecord::showTransaction(item.second))
                cachedWallet.append(TransactionRecord::decomposeTransaction(wallet, item.second));
        shown.assign(cachedWallet.size(), ShownStatus());
    }

    // Brings the statuses a new best height may have changed up to date and returns the rows
    // whose painted status differs from what the views were last told, as runs [first, last].
    // Only records that are not settled are looked at, unless the tip does not extend the one
    // of the last comparison (a block left the main chain, or the first comparison). False,
    // with nothing changed, when cs_main is busy: the next tick tries again.
    bool compareShownStatuses(std::vector<std::pair<int, int> >& runs, int& nHeightCompared)
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return false;
        const CBlockIndex* tip = pindexBest;
        const CBlockIndex* atShown = fTipKnown && tip ? AncestorAt(tip, nTipShownHeight) : nullptr;
        const bool fExtends = atShown && atShown->GetBlockHash() == hashTipShown;
        LOCK(wallet->cs_wallet);
        for (int row = 0; row < cachedWallet.size(); row++) {
            if (fExtends && shown[row].settled)
                continue;

            TransactionRecord& rec = cachedWallet[row];
            if (rec.statusUpdateNeeded())
                if (const CWalletTx* pwtx = wallet->GetWalletTx(rec.hash))
                    rec.updateStatus(*pwtx);
            ShownStatus now = ShownStatus::Of(rec);
            const bool fChanged = !now.SamePaint(shown[row]);
            shown[row] = std::move(now);
            if (!fChanged)
                continue;
            if (!runs.empty() && runs.back().second == row - 1)
                runs.back().second = row;
            else
                runs.emplace_back(row, row);
        }
        fTipKnown = tip != nullptr;
        hashTipShown = tip ? tip->GetBlockHash() : uint256();
        nTipShownHeight = tip ? tip->nHeight : -1;
        nHeightCompared = nBestHeight;
        return true;
    }

    // Notices waiting for cs_main, in arrival order (GUI thread).
    QList<QPair<uint256, int> > pendingNotices;

    // A notice that finds cs_main busy waits behind any earlier one and is applied by the next
    // timer tick, so the GUI thread never waits for a core thread and notices keep their order.
    void queueNotice(const uint256& hash, int status)
    {
        pendingNotices.append(qMakePair(hash, status));
        applyPendingNotices();
    }

    void applyPendingNotices()
    {
        while (!pendingNotices.isEmpty()) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain)
                return;
            const QPair<uint256, int> notice = pendingNotices.takeFirst();
            updateWallet(notice.first, notice.second);
        }
    }

    // The caller holds cs_main: the shown test and the decomposition read the chain.
    void updateWallet(const uint256& hash, int status)
    {
        OutputDebugStringF("updateWallet %s %i\n", hash.ToString().c_str(), status);
        LOCK(wallet->cs_wallet);
        const CWalletTx* pwtx = wallet->GetWalletTx(hash);
        const bool inWallet = pwtx != nullptr;

        QList<TransactionRecord>::iterator lower =
            std::lower_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        QList<TransactionRecord>::iterator upper =
            std::upper_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        const int lowerIndex = lower - cachedWallet.begin();
        const int upperIndex = upper - cachedWallet.begin();
        const bool inModel = lower != upper;
        const bool showTransaction = inWallet && TransactionRecord::showTransaction(*pwtx);

        if (status == CT_UPDATED) {
            if (showTransaction && !inModel)
                status = CT_NEW;
            if (!showTransaction && inModel)
                status = CT_DELETED;
        }
        OutputDebugStringF("   inWallet=%i inModel=%i Index=%i-%i showTransaction=%i derivedStatus=%i\n", inWallet, inModel,
                           lowerIndex, upperIndex, showTransaction, status);

        switch (status) {
        case CT_NEW:
            if (inModel) {
                OutputDebugStringF("Warning: updateWallet: Got CT_NEW, but transaction is already in model\n");
                break;
            }
            if (!inWallet) {
                OutputDebugStringF("Warning: updateWallet: Got CT_NEW, but transaction is not in wallet\n");
                break;
            }
            if (showTransaction) {
                QList<TransactionRecord> toInsert = TransactionRecord::decomposeTransaction(wallet, *pwtx);
                if (!toInsert.isEmpty()) {
                    // The views read the new rows as they are inserted: they are shown from here.
                    std::vector<ShownStatus> toShow;
                    for (TransactionRecord& rec : toInsert) {
                        rec.updateStatus(*pwtx);
                        toShow.push_back(ShownStatus::Of(rec));
                    }
                    parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
                    int insert_idx = lowerIndex;
                    for (const TransactionRecord& rec : toInsert)
                        cachedWallet.insert(insert_idx++, rec);
                    shown.insert(shown.begin() + lowerIndex, toShow.begin(), toShow.end());
                    parent->endInsertRows();
                }
            }
            break;
        case CT_DELETED:
            if (!inModel) {
                OutputDebugStringF("Warning: updateWallet: Got CT_DELETED, but transaction is not in model\n");
                break;
            }
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedWallet.erase(lower, upper);
            shown.erase(shown.begin() + lowerIndex, shown.begin() + upperIndex);
            parent->endRemoveRows();
            break;
        case CT_UPDATED:
            // The records stay as decomposed; their statuses follow through the lazy update. The
            // wallet changed the transaction, so the next new block compares them again.
            for (int row = lowerIndex; row < upperIndex; row++)
                shown[row].settled = false;
            break;
        }
    }

    int size() const { return cachedWallet.size(); }

    TransactionRecord* index(int idx)
    {
        if (idx < 0 || idx >= cachedWallet.size())
            return nullptr;
        TransactionRecord* rec = &cachedWallet[idx];
        refresh(rec);
        return rec;
    }

    void refresh(TransactionRecord* rec)
    {
        if (rec->statusUpdateNeeded())
            updateStatus(rec);
    }

    // Never waits for cs_main: on a miss the record keeps its status (and its heightSeen), so
    // the next request tries again.
    void updateStatus(TransactionRecord* rec)
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        LOCK(wallet->cs_wallet);
        if (const CWalletTx* pwtx = wallet->GetWalletTx(rec->hash))
            rec->updateStatus(*pwtx);
    }

    QString describe(TransactionRecord* rec)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        if (const CWalletTx* pwtx = wallet->GetWalletTx(rec->hash))
            return TransactionDesc::toHTML(wallet, *pwtx);
        return QString();
    }
};

TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent), priv(new TransactionTablePriv(walletIn, this)),
      cachedNumBlocks(0)
{
    columns << QString() << tr("Date") << tr("Type") << tr("Address") << tr("Amount");
    priv->refreshWallet();

    QTimer* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TransactionTableModel::updateConfirmations);
    timer->start(250);

    if (walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &TransactionTableModel::updateDisplayUnit);
}

TransactionTableModel::~TransactionTableModel()
{
    delete priv;
}

void TransactionTableModel::updateTransaction(const QString& hash, int status)
{
    uint256 updated;
    updated.SetHex(hash.toStdString());
    priv->queueNotice(updated, status);
}

void TransactionTableModel::updateConfirmations()
{
    priv->applyPendingNotices();
    if (nBestHeight == cachedNumBlocks)
        return;
    if (priv->size() == 0) {
        cachedNumBlocks = nBestHeight; // no cells to signal
        return;
    }
    // A new block changes the depth of every record, but what a view paints only for the few
    // still confirming or maturing (or all after a block left the chain); the confirmation
    // counts of the tool tips are read when shown. So only rows whose painted status changed are
    // signalled, whole rows: the grey of an unconfirmed record covers every cell. Signalling
    // more would make both sorted proxies re-filter and re-sort every row.
    std::vector<std::pair<int, int> > runs;
    int nHeightCompared = 0;
    if (!priv->compareShownStatuses(runs, nHeightCompared))
        return; // cs_main busy: the next tick compares
    cachedNumBlocks = nHeightCompared;
    for (const std::pair<int, int>& run : runs)
        emit dataChanged(index(run.first, Status), index(run.second, Amount));
}

// A flat table: no row has children (the toolkit's views and the model checker ask).
int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : priv->size(); // a flat table: rows have no children
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.length();
}

// Without an options model: OSN, addresses of labelled entries not shown.
int TransactionTableModel::displayUnit() const
{
    const OptionsModel* options = walletModel->getOptionsModel();
    return options ? options->getDisplayUnit() : TalvaneUnits::OSN;
}

bool TransactionTableModel::displayAddresses() const
{
    const OptionsModel* options = walletModel->getOptionsModel();
    return options && options->getDisplayAddresses();
}

QString TransactionTableModel::formatTxStatus(const TransactionRecord* wtx) const
{
    QString status;
    switch (wtx->status.status) {
    case TransactionRecordStatus::OpenUntilTime:
        status = tr("Open until %1").arg(GUIUtil::dateTimeStr((qint64)wtx->status.openLimit));
        break;
    case TransactionRecordStatus::OpenForBlocks:
        status = tr("Open for %n more block(s)", nullptr, (int)wtx->status.openLimit);
        break;
    case TransactionRecordStatus::Offline:
        status = tr("Offline (%1 confirmations)").arg(wtx->status.depth);
        break;
    case TransactionRecordStatus::Unconfirmed:
        status = tr("Unconfirmed (%1 of %2 confirmations)").arg(wtx->status.depth).arg(TransactionRecord::NumConfirmations);
        break;
    case TransactionRecordStatus::Confirmed:
        status = tr("Confirmed (%1 confirmations)").arg(wtx->status.depth);
        break;
    }
    if (wtx->type == TransactionRecord::Mined) {
        switch (wtx->status.maturity) {
        case TransactionRecordStatus::Immature:
            status += "\n" + tr("Mined balance will be available when it matures in %n more block(s)", nullptr,
                                wtx->status.blocksToMaturity);
            break;
        case TransactionRecordStatus::Matured:
            break;
        case TransactionRecordStatus::NotRelayed:
            status += "\n" + tr("This block was not received by any other nodes and will probably not be accepted!");
            break;
        case TransactionRecordStatus::NotInMainChain:
            status += "\n" + tr("Generated but not accepted");
            break;
        }
    }
    return status;
}

QString TransactionTableModel::formatTxDate(const TransactionRecord* wtx) const
{
    if (!wtx->time)
        return QString();
    // Formatted once per time: each local-time conversion reads the zone file when TZ is unset.
    QHash<qint64, QString>::const_iterator it = dateTexts.constFind(wtx->time);
    if (it == dateTexts.constEnd())
        it = dateTexts.insert(wtx->time, GUIUtil::dateTimeStr((qint64)wtx->time));
    return it.value();
}

QString TransactionTableModel::lookupAddress(const std::string& address, bool tooltip) const
{
    const QString strAddress = QString::fromStdString(address);
    const QString label = walletModel->getAddressTableModel()->labelForAddress(strAddress);
    QString description;
    if (!label.isEmpty())
        description += label + QString(" ");
    if (label.isEmpty() || displayAddresses() || tooltip)
        description += QString("(") + strAddress + QString(")");
    return description;
}

QString TransactionTableModel::formatTxType(const TransactionRecord* wtx) const
{
    return typeText(wtx->type);
}

QStringList TransactionTableModel::typeTexts()
{
    QStringList texts;
    for (int type : {TransactionRecord::ReceivedWithAddress, TransactionRecord::ReceivedFromOther,
                     TransactionRecord::SentToAddress, TransactionRecord::PaymentToSelf, TransactionRecord::Mined})
        texts << typeText(type);
    return texts;
}

QString TransactionTableModel::typeText(int type)
{
    switch (type) {
    case TransactionRecord::ReceivedWithAddress:
        return tr("Received with");
    case TransactionRecord::ReceivedFromOther:
        return tr("Received from");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return tr("Sent to");
    case TransactionRecord::PaymentToSelf:
        return tr("Payment to yourself");
    case TransactionRecord::Mined:
        return tr("Mined");
    default:
        return QString();
    }
}

QVariant TransactionTableModel::txAddressDecoration(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::Mined:
        return TableIcon(":/icons/tx_mined");
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
        return TableIcon(":/icons/tx_input");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return TableIcon(":/icons/tx_output");
    default:
        return TableIcon(":/icons/tx_inout");
    }
}

QString TransactionTableModel::formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const
{
    switch (wtx->type) {
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::SentToOther:
        return QString::fromStdString(wtx->address);
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::Mined:
        return lookupAddress(wtx->address, tooltip);
    default:
        return tr("(n/a)");
    }
}

QVariant TransactionTableModel::addressColor(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::Mined: {
        const QString label = walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(wtx->address));
        if (label.isEmpty())
            return COLOR_BAREADDRESS;
        break;
    }
    case TransactionRecord::PaymentToSelf:
        return COLOR_BAREADDRESS;
    default:
        break;
    }
    return QVariant();
}

QString TransactionTableModel::formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed) const
{
    QString str = TalvaneUnits::format(displayUnit(), wtx->credit + wtx->debit);
    if (showUnconfirmed && (!wtx->status.confirmed || wtx->status.maturity != TransactionRecordStatus::Matured))
        str = QString("[") + str + QString("]");
    return str;
}

QVariant TransactionTableModel::txStatusDecoration(const TransactionRecord* wtx) const
{
    const int picture = StatusPictureOf(*wtx);
    switch (picture) {
    case PICTURE_CONFIRMED:
        return TableIcon(":/icons/transaction_confirmed");
    case PICTURE_OPEN:
        return COLOR_OPEN;
    case PICTURE_OFFLINE:
        return COLOR_OFFLINE;
    case PICTURE_UNMATCHED:
        return COLOR_BLACK;
    default:
        return TableIcon(QString(":/icons/transaction_%1").arg(picture >= PICTURE_RIPENING ? picture - PICTURE_RIPENING : picture));
    }
}

QString TransactionTableModel::formatTooltip(const TransactionRecord* rec) const
{
    QString tooltip = formatTxStatus(rec) + QString("\n") + formatTxType(rec);
    if (rec->type == TransactionRecord::ReceivedFromOther || rec->type == TransactionRecord::SentToOther ||
        rec->type == TransactionRecord::SentToAddress || rec->type == TransactionRecord::ReceivedWithAddress)
        tooltip += QString(" ") + formatTxToAddress(rec, true);
    return tooltip;
}

QVariant TransactionTableModel::foregroundOf(const TransactionRecord* rec, int column) const
{
    if (!rec->status.confirmed)
        return COLOR_UNCONFIRMED;
    if (column == Amount && (rec->credit + rec->debit) < 0)
        return COLOR_NEGATIVE;
    if (column == ToAddress)
        return addressColor(rec);
    return QVariant();
}

QVariant TransactionTableModel::roleData(const TransactionRecord* rec, int role) const
{
    switch (role) {
    case KindRole:
        return rec->type;
    case TimeRole:
        return QDateTime::fromSecsSinceEpoch(rec->time);
    case TimeSecondsRole:
        return (qint64)rec->time;
    case DetailsHtmlRole:
        return priv->describe(const_cast<TransactionRecord*>(rec));
    case DestinationRole:
        return QString::fromStdString(rec->address);
    case AddressLabelRole:
        return walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(rec->address));
    case NetAmountRole:
        return qint64(rec->credit + rec->debit);
    case HashHexRole:
        return QString::fromStdString(rec->getTxID());
    case IsConfirmedRole:
        return rec->status.confirmed &&
               (rec->type != TransactionRecord::Mined || rec->status.maturity == TransactionRecordStatus::Matured);
    case FormattedNetAmountRole:
        return formatTxAmount(rec, false);
    }
    return QVariant();
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0)
        return QVariant();
    const TransactionRecord* rec = static_cast<const TransactionRecord*>(index.internalPointer());
    const int column = index.column();

    switch (role) {
    case Qt::DecorationRole:
        if (column == Status)
            return txStatusDecoration(rec);
        if (column == ToAddress)
            return txAddressDecoration(rec);
        break;
    case Qt::DisplayRole:
        switch (column) {
        case Date:
            return formatTxDate(rec);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, false);
        case Amount:
            return formatTxAmount(rec);
        }
        break;
    case Qt::EditRole:
        // The sort role.
        switch (column) {
        case Status:
            return QString::fromStdString(rec->status.orderKey);
        case Date:
            return qint64(rec->time);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, true);
        case Amount:
            return qint64(rec->credit + rec->debit);
        }
        break;
    case Qt::ToolTipRole:
        // Its confirmation count changes with every block, which signals no row for it: it is
        // brought up to date here, when asked, even through an index made before the block.
        priv->refresh(const_cast<TransactionRecord*>(rec));
        return formatTooltip(rec);
    case Qt::TextAlignmentRole:
        return column_alignments[column];
    case Qt::ForegroundRole:
        return foregroundOf(rec, column);
    default:
        return roleData(rec, role);
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return columns[section];
    if (role == Qt::TextAlignmentRole)
        return column_alignments[section];
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case Status:
            return tr("Transaction status. Hover over this field to show number of confirmations.");
        case Date:
            return tr("Date and time that the transaction was received.");
        case Type:
            return tr("Type of transaction.");
        case ToAddress:
            return tr("Destination address of transaction.");
        case Amount:
            return tr("Amount removed from or added to balance.");
        }
    }
    return QVariant();
}

QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= columns.size())
        return QModelIndex();
    TransactionRecord* data = priv->index(row);
    return data ? createIndex(row, column, data) : QModelIndex();
}

void TransactionTableModel::updateDisplayUnit()
{
    if (priv->size() == 0)
        return;
    // The amounts' texts follow the options model's display unit.
    emit dataChanged(index(0, Amount), index(priv->size() - 1, Amount));
}
