#include "qt/transactionfilterproxy.h"

#include "qt/transactiontablemodel.h"

#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(0);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(0xFFFFFFFF);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), addrPrefix(), typeFilter(ALL_TYPES),
      minAmount(0), limitRows(-1)
{
}

TransactionFilterProxy::~TransactionFilterProxy() {}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // Every value is read before any test, so each test sees the same up-to-date row.
    const int type = index.data(TransactionTableModel::KindRole).toInt();
    const QDateTime datetime = index.data(TransactionTableModel::TimeRole).toDateTime();
    const QString address = index.data(TransactionTableModel::DestinationRole).toString();
    const QString label = index.data(TransactionTableModel::AddressLabelRole).toString();
    const qint64 amount = std::llabs(index.data(TransactionTableModel::NetAmountRole).toLongLong());

    if (!(TYPE(type) & typeFilter))
        return false;
    if (datetime < dateFrom || datetime > dateTo)
        return false;
    if (!addrPrefix.isEmpty() && !address.contains(addrPrefix, Qt::CaseInsensitive) &&
        !label.contains(addrPrefix, Qt::CaseInsensitive))
        return false;
    if (amount < minAmount)
        return false;
    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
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
