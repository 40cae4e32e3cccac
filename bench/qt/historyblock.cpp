// One new block at 10,000 wallet transactions with the history shown: the table model's tick
// sees the height move and signals the rows whose painted status changed; both sorted proxies
// (the history page's and the overview's three newest) re-filter, re-sort and repaint until the
// event loop is idle. The baseline, in the same run and iteration: signalling exactly the rows
// whose painted cells differ after the block (read through the model: the Status icon, every
// cell's colour, the Amount text, the Status sort key and IsConfirmedRole), one dataChanged per
// run of rows, handled the same way. In this wallet those are the records at 1 to 5
// confirmations (their icon moves on, the one reaching 6 turns confirmed) and the mined ones whose
// ripening icon moves on or that mature. The refresh runs in the GUI thread: the aim is under
// 50 ms and at most 3x the baseline. A second run has a date range set on the history.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QTableView>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "../benchutil.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "test/support/wallet/manytx_fixture.h"
#include "test/support/qt/guitest_fixture.h"

namespace {

typedef TransactionTableModel M;

// Runs the event loop until it finds nothing more to do.
void ProcessUntilIdle()
{
    QEventLoop loop;
    while (loop.processEvents(QEventLoop::AllEvents)) {
    }
}

// The overview's proxy: the three newest records, sorted like the history.
void AddOverviewProxy(TransactionFilterProxy& proxy, TransactionTableModel* model)
{
    proxy.setSourceModel(model);
    proxy.setDynamicSortFilter(true);
    proxy.setLimit(3);
    proxy.setSortRole(Qt::EditRole);
    proxy.sort(M::Status, Qt::DescendingOrder);
}

// What a view paints of a row's status, read through the model.
struct PaintedRow {
    QImage icon; // the Status decoration as an icon, or null
    QColor iconColour;
    QColor colours[5];
    QString amount;
    QString sortKey;
    bool fConfirmed = false;

    bool operator==(const PaintedRow& o) const
    {
        for (int column = 0; column < 5; column++)
            if (colours[column] != o.colours[column])
                return false;
        return icon == o.icon && iconColour == o.iconColour && amount == o.amount && sortKey == o.sortKey &&
               fConfirmed == o.fConfirmed;
    }
};

std::vector<PaintedRow> Painted(TransactionTableModel* model)
{
    std::vector<PaintedRow> rows(model->rowCount());
    for (int row = 0; row < (int)rows.size(); row++) {
        PaintedRow& painted = rows[row];
        const QVariant decoration = model->index(row, M::Status).data(Qt::DecorationRole);
        if (decoration.canConvert<QIcon>() && decoration.userType() == qMetaTypeId<QIcon>())
            painted.icon = decoration.value<QIcon>().pixmap(16, 16).toImage();
        else
            painted.iconColour = decoration.value<QColor>();
        for (int column = 0; column < 5; column++)
            painted.colours[column] = model->index(row, column).data(Qt::ForegroundRole).value<QColor>();
        painted.amount = model->index(row, M::Amount).data(Qt::DisplayRole).toString();
        painted.sortKey = model->index(row, M::Status).data(Qt::EditRole).toString();
        painted.fConfirmed = model->index(row, 0).data(M::IsConfirmedRole).toBool();
    }
    return rows;
}

// Runs [first, last] of the rows that differ.
std::vector<std::pair<int, int> > ChangedRuns(const std::vector<PaintedRow>& before, const std::vector<PaintedRow>& after)
{
    std::vector<std::pair<int, int> > runs;
    for (int row = 0; row < (int)after.size() && row < (int)before.size(); row++) {
        if (before[row] == after[row])
            continue;
        if (!runs.empty() && runs.back().second == row - 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    return runs;
}

void HistoryNewBlock(benchmark::State& state)
{
    EnsureGuiApplication();
    ManyTxWallet many;
    WalletModel model(&many.Wallet(), nullptr);
    TransactionTableModel* tableModel = model.getTransactionTableModel();
    TransactionView page;
    page.setModel(&model);
    page.resize(1000, 600);
    page.show();
    TransactionFilterProxy overview;
    AddOverviewProxy(overview, tableModel);
    if (state.range(0)) // a date choice other than "All": each re-filter reads every row's time
        page.filterProxy()->setDateRange(TransactionFilterProxy::MIN_DATE.addSecs(1), TransactionFilterProxy::MAX_DATE);
    tableModel->updateConfirmations(); // the first tick signals the height once
    ProcessUntilIdle();

    // Rows the model signals, per tick.
    std::set<int> signalled;
    QObject::connect(tableModel, &QAbstractItemModel::dataChanged, [&signalled](const QModelIndex& a, const QModelIndex& b) {
        for (int row = a.row(); row <= b.row(); row++)
            signalled.insert(row);
    });

    std::vector<PaintedRow> before = Painted(tableModel);
    std::vector<double> samples, baseline, changedRows, signalledRows;
    for (auto _ : state) {
        state.PauseTiming();
        many.AddEmptyBlock();
        signalled.clear();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        tableModel->updateConfirmations();
        ProcessUntilIdle();
        samples.push_back(SecondsSince(start));
        state.PauseTiming();

        const std::vector<PaintedRow> after = Painted(tableModel);
        const std::vector<std::pair<int, int> > runs = ChangedRuns(before, after);
        std::set<int> changed;
        for (const std::pair<int, int>& run : runs)
            for (int row = run.first; row <= run.second; row++)
                changed.insert(row);
        // A changed row left unsignalled would be painted stale: that is a fault, not a figure.
        for (int row : changed)
            if (!signalled.count(row)) {
                state.SkipWithError(("row " + std::to_string(row) + " changed what a view paints unsignalled").c_str());
                return;
            }
        changedRows.push_back(changed.size());
        signalledRows.push_back(signalled.size());
        const BenchClock::time_point startBaseline = BenchClock::now();
        for (const std::pair<int, int>& run : runs)
            emit tableModel->dataChanged(tableModel->index(run.first, M::Status), tableModel->index(run.second, M::Amount));
        ProcessUntilIdle();
        baseline.push_back(SecondsSince(startBaseline));
        before = after;
        state.ResumeTiming();
    }
    if (samples.empty() || baseline.empty())
        return;
    state.counters["ms_new_block"] = Median(samples) * 1e3;
    state.counters["ms_changed_rows"] = Median(baseline) * 1e3;
    state.counters["x_changed_rows"] = Median(samples) / Median(baseline);
    state.counters["rows_changed"] = Median(changedRows);
    state.counters["rows_signalled"] = Median(signalledRows);
}

} // namespace

// Argument 0: no filter set; 1: a date range set.
BENCHMARK(HistoryNewBlock)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(0)->Arg(1);
