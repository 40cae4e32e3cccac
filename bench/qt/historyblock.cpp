// One new block at 10,000 wallet transactions with the history shown: the table model's tick
// sees the height move and signals its Status and ToAddress columns; both sorted proxies (the
// history page's and the overview's three newest) re-filter, re-sort and repaint until the event
// loop is idle. Against refreshing one row the same way, in the same run. The refresh runs in
// the GUI thread: the aim is under 100 ms. A second run has a date range set on the history.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTableView>

#include <cstdlib>
#include <vector>

#include "../benchutil.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "test/support/wallet/manytx_fixture.h"
#include "test/support/qt/guitest_fixture.h"

namespace {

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
    proxy.sort(TransactionTableModel::Status, Qt::DescendingOrder);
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

    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        many.AddEmptyBlock();
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        tableModel->updateConfirmations();
        ProcessUntilIdle();
        samples.push_back(SecondsSince(start));
    }
    // The baseline: one row's two cells signalled and repainted.
    const double fOneRow = MedianSeconds(9, [&] {
        const QModelIndex status = tableModel->index(0, TransactionTableModel::Status);
        const QModelIndex address = tableModel->index(0, TransactionTableModel::ToAddress);
        emit tableModel->dataChanged(status, status);
        emit tableModel->dataChanged(address, address);
        ProcessUntilIdle();
    });
    state.counters["x_one_row"] = Median(samples) / fOneRow;
    state.counters["ms_new_block"] = Median(samples) * 1e3;
}

} // namespace

// Argument 0: no filter set; 1: a date range set.
BENCHMARK(HistoryNewBlock)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(0)->Arg(1);
