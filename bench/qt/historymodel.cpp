// Filling the history: the table model (decomposing every wallet transaction) plus the history
// page's sorted filter over it (every row's status and order key), for 10,000 wallet
// transactions, against decomposing the same 10,000 alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <vector>

#include "../benchutil.h"
#include "node/main.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "test/support/wallet/manytx_fixture.h"
#include "test/support/qt/guitest_fixture.h"

namespace {

double DecomposeSeconds(CWallet& wallet)
{
    LOCK2(cs_main, wallet.cs_wallet);
    return MedianSeconds(5, [&] {
        int nRecords = 0;
        for (const auto& item : wallet.Transactions())
            if (TransactionRecord::showTransaction(item.second))
                nRecords += TransactionRecord::decomposeTransaction(&wallet, item.second).size();
        benchmark::DoNotOptimize(nRecords);
    });
}

void HistoryFill(benchmark::State& state)
{
    EnsureGuiApplication();
    ManyTxWallet many;
    std::vector<double> samples;
    int nRows = 0;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        WalletModel model(&many.Wallet(), nullptr);
        TransactionView page;
        page.setModel(&model); // the sorted filter: every row's status and order key
        nRows = page.filterProxy()->rowCount();
        samples.push_back(SecondsSince(start));
    }
    state.counters["rows"] = nRows;
    state.counters["x_decompose"] = Median(samples) / DecomposeSeconds(many.Wallet());
    state.counters["ms_fill"] = Median(samples) * 1e3;
}

} // namespace

BENCHMARK(HistoryFill)->Unit(benchmark::kMillisecond)->Iterations(5);
