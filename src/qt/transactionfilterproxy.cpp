#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"

#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(0);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(0xFFFFFFFF);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), nSecondsFrom(MIN_DATE.toSecsSinceEpoch()),
      nSecondsTo(MAX_DATE.toSecsSinceEpoch()), addrPrefix(), typeFilter(ALL_TYPES),
      minAmount(0), limitRows(-1)
{
}

TransactionFilterProxy::~TransactionFilterProxy() {}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Making the index brings the row's status up to date once; the reads below see that row.
    // A value is read only for a test that can reject: the time (a local date-time) and the
    // label (an address-book lookup) are the costly ones, and a new block re-filters every row.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const int type = index.data(TransactionTableModel::KindRole).toInt();
    if (!(TYPE(type) & typeFilter))
        return false;
    if (nSecondsFrom > MIN_DATE.toSecsSinceEpoch() || nSecondsTo < MAX_DATE.toSecsSinceEpoch()) {
        // Seconds compare without converting each row's time to local time (a time-zone lookup
        // per row); a source without them gives its local date-time.
        const QVariant seconds = index.data(TransactionTableModel::TimeSecondsRole);
        if (seconds.isValid()) {
            if (seconds.toLongLong() < nSecondsFrom || seconds.toLongLong() > nSecondsTo)
                return false;
        } else {
            const QDateTime datetime = index.data(TransactionTableModel::TimeRole).toDateTime();
            if (datetime < dateFrom || datetime > dateTo)
                return false;
        }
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
    dateFrom = from;
    dateTo = to;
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
