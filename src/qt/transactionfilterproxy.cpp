#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"

#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(MIN_SECONDS);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(MAX_SECONDS);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), nSecondsFrom(MIN_SECONDS), nSecondsTo(MAX_SECONDS), addrPrefix(), typeFilter(ALL_TYPES),
      minAmount(0), limitRows(-1)
{
}

TransactionFilterProxy::~TransactionFilterProxy() {}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Making the index brings the row's status up to date once; the reads below see that row.
    // A value is read only for a test that can reject: the label (an address-book lookup) is the
    // costly one, and a new block re-filters every row. Times compare as seconds since the epoch:
    // a local date-time per row would cost a time-zone lookup per row.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const int type = index.data(TransactionTableModel::KindRole).toInt();
    if (!(TYPE(type) & typeFilter))
        return false;
    if (nSecondsFrom > MIN_SECONDS || nSecondsTo < MAX_SECONDS) {
        const qint64 seconds = index.data(TransactionTableModel::TimeSecondsRole).toLongLong();
        if (seconds < nSecondsFrom || seconds > nSecondsTo)
            return false;
    }
    if (!addrPrefix.isEmpty()) {
        const QString address = index.data(TransactionTableModel::DestinationRole).toString();
        const QString label = index.data(TransactionTableModel::AddressLabelRole).toString();
        if (!address.contains(addrPrefix, Qt::CaseInsensitive) && !label.contains(addrPrefix, Qt::CaseInsensitive))
            return false;
    }
    if (minAmount > 0) {
        const qint64 amount = std::llabs(index.data(TransactionTableModel::NetAmountRole).toLongLong());
        if (amount < minAmount)
            return false;
    }
    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    nSecondsFrom = from.toSecsSinceEpoch();
    nSecondsTo = to.toSecsSinceEpoch();
    invalidateFilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefixIn)
{
    addrPrefix = addrPrefixIn;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    typeFilter = modes;
    invalidateFilter();
}

void TransactionFilterProxy::setMinAmount(qint64 minimum)
{
    minAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit)
{
    limitRows = limit;
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    if (limitRows != -1)
        return std::min(QSortFilterProxyModel::rowCount(parent), limitRows);
    return QSortFilterProxyModel::rowCount(parent);
}
