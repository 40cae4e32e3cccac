// The filter between the history table model and its views: kind of record, date range, a
// search text in address or label, a minimum amount, and a cap on the rows reported. Sorting is
// the toolkit's own over the source's sort role. GUI thread only; no lock.
#ifndef OSTRINE_QT_TRANSACTIONFILTERPROXY_H
#define OSTRINE_QT_TRANSACTIONFILTERPROXY_H

#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>

class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);
    ~TransactionFilterProxy() override;

    // Second 0 and second 0xFFFFFFFF since 1970: every record time lies between them.
    static const QDateTime MIN_DATE;
    static const QDateTime MAX_DATE;
    static constexpr qint64 MIN_SECONDS = 0;
    static constexpr qint64 MAX_SECONDS = 0xFFFFFFFFLL;
    // Type mask accepting every kind; bit n stands for TransactionRecord::Type n.
    static const quint32 ALL_TYPES = 0xFFFFFFFF;
    static quint32 TYPE(int type) { return 1 << type; }

    // Both ends inclusive. Converted to seconds since the epoch here, once: rows are compared by
    // the source's TimeSecondsRole, with no time-zone work per row.
    void setDateRange(const QDateTime& from, const QDateTime& to);
    // The text may occur anywhere in the address or the label, in any case.
    void setAddressPrefix(const QString& addrPrefix);
    void setTypeFilter(quint32 modes);
    // Hides rows whose absolute amount is below minimum (base units).
    void setMinAmount(qint64 minimum);
    // Most rows rowCount reports (-1: no limit); takes effect at the next rowCount, no re-filter.
    void setLimit(int limit);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    qint64 nSecondsFrom; // the date range in seconds since the epoch, both ends inclusive
    qint64 nSecondsTo;
    QString addrPrefix;
    quint32 typeFilter;
    qint64 minAmount;
    int limitRows;
};

#endif // OSTRINE_QT_TRANSACTIONFILTERPROXY_H
