// The history's filter proxy over a table of rows that carry the history model's roles: kinds,
// dates, the search in address and label, the minimum amount and the row cap. The program's calls
// of the C library's local-time conversions are counted (this program's own definitions come
// first in symbol lookup and forward to the C library's), so a re-filter is shown to do no
// time-zone work per row whatever the machine's zone setting.
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStandardItemModel>

#include <atomic>
#include <ctime>
#include <dlfcn.h>

namespace {

// The filter tests load a plain item model with rows, attach the proxy to it, change one filter at
// a time and read back which rows remain. Amounts double as row names, so an expected result is a
// list of amounts in display order. Separately, this counter is raised by the three wrappers
// below, which pass their calls on to the C library; a test compares its value before and after a
// re-filter. Fill has to run before any filter is checked, since it also attaches the source
// model.
std::atomic<long> g_local_time_calls{0};

// RTLD_NEXT starts the search after the object that holds this code, so a wrapper finds the
// library's function and not itself, which would recurse without end. F must be the exact function
// pointer type, as the cast checks nothing.
template <typename F>
F NextDefinition(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Defined outside the unnamed namespace because a function inside it has internal linkage, and
// calls from the Qt libraries could then not be bound to it.
extern "C" time_t mktime(struct tm* tm)
{
    // The static makes the symbol lookup happen once, on the first call, with thread-safe
    // initialisation.
    static const auto next = NextDefinition<time_t (*)(struct tm*)>("mktime");
    g_local_time_calls++;
    return next(tm);
}

extern "C" struct tm* localtime_r(const time_t* t, struct tm* result)
{
    static const auto next = NextDefinition<struct tm* (*)(const time_t*, struct tm*)>("localtime_r");
    g_local_time_calls++;
    return next(t, result);
}

// Returns the C library's own shared buffer, just as an unwrapped call would; nothing is copied.
extern "C" struct tm* localtime(const time_t* t)
{
    static const auto next = NextDefinition<struct tm* (*)(const time_t*)>("localtime");
    g_local_time_calls++;
    return next(t);
}

namespace {

struct Row {
    int kind;
    qint64 time;
    const char* address;
    const char* label;
    qint64 amount;
};

class TransactionFilterProxyTest : public GuiTest
{
protected:
    // Members are destroyed in reverse order: the checker goes first, then the proxy it watches,
    // then the source the proxy reads.
    QStandardItemModel source;
    TransactionFilterProxy proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void Fill(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            // The model takes ownership of the item in appendRow, so nothing here deletes it.
            QStandardItem* item = new QStandardItem(QString::number(r.amount));
            item->setData(r.kind, TransactionTableModel::KindRole);
            item->setData(QDateTime::fromSecsSinceEpoch(r.time), TransactionTableModel::TimeRole);
            // The same instant as the date-time above, as plain seconds, which a date filter can
            // compare without any time-zone work.
            item->setData(r.time, TransactionTableModel::TimeSecondsRole);
            item->setData(QString(r.address), TransactionTableModel::DestinationRole);
            item->setData(QString(r.label), TransactionTableModel::AddressLabelRole);
            item->setData(r.amount, TransactionTableModel::NetAmountRole);
            source.appendRow(item);
        }
        // Attached after the rows are in, so the proxy meets a full table; the checker then starts
        // on a proxy that already has its source.
        proxy.setSourceModel(&source);
        tester = CheckModel(&proxy);
    }
    // The amounts of the rows the proxy shows, in its order.
    std::vector<qint64> Shown() const
    {
        std::vector<qint64> v;
        for (int i = 0; i < proxy.rowCount(); i++)
            v.push_back(proxy.index(i, 0).data(TransactionTableModel::NetAmountRole).toLongLong());
        return v;
    }
};

// Values on and just inside the limit of 100, with both signs: -100 and 100 pass, -99 and 99 do
// not.
const std::vector<Row> AMOUNTS = {
    {TransactionRecord::ReceivedWithAddress, 1000, "a", "", -100},
    {TransactionRecord::ReceivedWithAddress, 1000, "a", "", 100},
    {TransactionRecord::ReceivedWithAddress, 1000, "a", "", -99},
    {TransactionRecord::ReceivedWithAddress, 1000, "a", "", 99},
};

TEST_F(TransactionFilterProxyTest, InitialValuesPassEveryRow)
{
    // The two rows sit at the extremes: lowest and highest kind, first and last second of the
    // allowed date range.
    Fill({{0, 0, "", "", 0}, {6, 0xFFFFFFFFLL, "x", "y", 5}});
    EXPECT_EQ(2, proxy.rowCount());
    EXPECT_EQ(0, TransactionFilterProxy::MIN_DATE.toSecsSinceEpoch());
    EXPECT_EQ(0xFFFFFFFFLL, TransactionFilterProxy::MAX_DATE.toSecsSinceEpoch());
}

TEST_F(TransactionFilterProxyTest, MinimumAmountComparesTheAbsoluteValue)
{
    Fill(AMOUNTS);
    proxy.setMinAmount(100);
    EXPECT_EQ((std::vector<qint64>{-100, 100}), Shown());
    proxy.setMinAmount(0);
    EXPECT_EQ(4, proxy.rowCount());
}

TEST_F(TransactionFilterProxyTest, TypeMasks)
{
    // Each amount equals its kind, so the shown amounts are directly the kinds that passed.
    std::vector<Row> rows;
    for (int kind = 0; kind <= 6; kind++)
        rows.push_back({kind, 1000, "a", "", kind});
    Fill(rows);
    // Bit k of the mask admits kind k: 0x30 has bits 4 and 5 set and shows kinds 4 and 5. A mask
    // of 0 shows nothing.
    const struct {
        quint32 mask;
        std::vector<qint64> shown;
    } cases[] = {
        {0, {}},
        {0x30, {4, 5}},
        {0x0C, {2, 3}},
        {0x40, {6}},
        {0x02, {1}},
        {0x01, {0}},
        {TransactionFilterProxy::ALL_TYPES, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        proxy.setTypeFilter(c.mask);
        EXPECT_EQ(c.shown, Shown()) << std::hex << c.mask;
    }
}

TEST_F(TransactionFilterProxyTest, SearchIgnoresCaseInAddressAndLabel)
{
    Fill({{4, 1000, "mxabcdefq", "", 1}, {4, 1000, "mqqq", "My AbCd shop", 2}, {4, 1000, "mzzz", "none", 3}});
    // The text may stand anywhere: it is found at the third character of the first address and
    // inside the second row's label.
    proxy.setAddressPrefix("ABCD");
    EXPECT_EQ((std::vector<qint64>{1, 2}), Shown());
    proxy.setAddressPrefix("");
    EXPECT_EQ(3, proxy.rowCount());
}

TEST_F(TransactionFilterProxyTest, DateRangeIsInclusiveAtBothEdges)
{
    Fill({{4, 0, "a", "", 1},
          {4, 1, "a", "", 2},
          {4, 999, "a", "", 3},
          {4, 1000, "a", "", 4},
          {4, 2000, "a", "", 5},
          {4, 2001, "a", "", 6},
          {4, 0xFFFFFFFELL, "a", "", 7},
          {4, 0xFFFFFFFFLL, "a", "", 8}});
    const QDateTime MIN = TransactionFilterProxy::MIN_DATE;
    const QDateTime MAX = TransactionFilterProxy::MAX_DATE;
    // A range with equal ends keeps the row at that second, and one whose start is after its end
    // keeps none, without swapping them.
    const struct {
        QDateTime from, to;
        std::vector<qint64> shown;
    } cases[] = {
        {MIN, MAX, {1, 2, 3, 4, 5, 6, 7, 8}},
        {QDateTime::fromSecsSinceEpoch(1000), QDateTime::fromSecsSinceEpoch(2000), {4, 5}},
        {QDateTime::fromSecsSinceEpoch(1000), QDateTime::fromSecsSinceEpoch(1000), {4}},
        {QDateTime::fromSecsSinceEpoch(2000), QDateTime::fromSecsSinceEpoch(1000), {}},
        {MIN.addSecs(1), MAX, {2, 3, 4, 5, 6, 7, 8}},
        {MIN, MAX.addSecs(-1), {1, 2, 3, 4, 5, 6, 7}},
        {MIN, QDateTime::fromSecsSinceEpoch(999), {1, 2, 3}},
        {QDateTime::fromSecsSinceEpoch(2001), MAX, {6, 7, 8}},
        // Another zone's date-time for the same instant is the same edge.
        {QDateTime::fromSecsSinceEpoch(1000, Qt::OffsetFromUTC, 3600), QDateTime::fromSecsSinceEpoch(2000, Qt::UTC), {4, 5}},
    };
    for (const auto& c : cases) {
        proxy.setDateRange(c.from, c.to);
        EXPECT_EQ(c.shown, Shown()) << c.from.toSecsSinceEpoch() << ".." << c.to.toSecsSinceEpoch();
    }
}

TEST_F(TransactionFilterProxyTest, RefilteringWithADateRangeDoesNoLocalTimeConversionPerRow)
{
    const int N = 2000;
    std::vector<Row> rows;
    for (int i = 0; i < N; i++)
        rows.push_back({4, 1000 + i, "a", "", i});
    Fill(rows);
    // Times run from 1000 to 2999, so a start of 2000 leaves the upper half. Setting the range may
    // itself convert dates, which is why counting begins later.
    proxy.setDateRange(QDateTime::fromSecsSinceEpoch(1000 + N / 2), TransactionFilterProxy::MAX_DATE);
    ASSERT_EQ(N / 2, proxy.rowCount());

    // A new block re-filters every row; any filter setter does the same.
    const long before = g_local_time_calls.load();
    // Drops just the row with amount 0, which the date range hides already, so the count stays at
    // N / 2.
    proxy.setMinAmount(1);
    EXPECT_EQ(N / 2, proxy.rowCount());
    proxy.setTypeFilter(TransactionFilterProxy::ALL_TYPES);
    EXPECT_EQ(N / 2, proxy.rowCount());
    EXPECT_EQ(0, g_local_time_calls.load() - before) << "local-time conversions while re-filtering " << N << " rows twice";

    // The counter sees the conversions a local date-time makes, so the zero above means something.
    const long probe = g_local_time_calls.load();
    EXPECT_EQ(1000, QDateTime::fromSecsSinceEpoch(1000).toSecsSinceEpoch());
    EXPECT_LT(probe, g_local_time_calls.load());
}

TEST_F(TransactionFilterProxyTest, LimitCapsTheCountWithoutRefiltering)
{
    std::vector<Row> rows;
    for (int i = 0; i < 10; i++)
        rows.push_back({4, 1000, "a", "", i});
    Fill(rows);
    // Amounts are single digits, so they sort alike as text and as numbers.
    proxy.sort(0, Qt::DescendingOrder);
    proxy.setLimit(3);
    EXPECT_EQ(3, proxy.rowCount());
    EXPECT_EQ(9, proxy.index(0, 0).data(TransactionTableModel::NetAmountRole).toLongLong()) << "the first rows in sort order";
    proxy.setLimit(20);
    EXPECT_EQ(10, proxy.rowCount());

    // setLimit alone does not re-filter: a row changed behind the proxy's back (no signal)
    // passes only once a filter setter re-filters.
    proxy.setMinAmount(5);
    EXPECT_EQ(5, proxy.rowCount());
    // With signals blocked the proxy never hears that amount 0 became 1000000, and its cached
    // result for that row stays as it was.
    source.blockSignals(true);
    source.item(0)->setData(1000000, TransactionTableModel::NetAmountRole);
    source.blockSignals(false);
    // A negative limit lifts the cap. The count staying at 5 shows that the old filter result was
    // reused.
    proxy.setLimit(-1);
    EXPECT_EQ(5, proxy.rowCount());
    // The same value as before still re-filters; the changed row now passes and makes six.
    proxy.setMinAmount(5);
    EXPECT_EQ(6, proxy.rowCount());
}

} // namespace
