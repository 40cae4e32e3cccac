// Opening the address book picker over 10,000 address-book entries (9,000 sending, 1,000 of the
// wallet's own): the page's proxy filters the sending type and sorts by label, and the shown
// table sizes its address column to the contents. Against building the address table model
// over the same book alone (reading and sorting the wallet's address book), same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <string>
#include <vector>

#include "../benchutil.h"
#include "crypto/hash.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/walletmodel.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

namespace {

const int N_SENDING = 9000;
const int N_RECEIVING = 1000;

// A label that does not follow the address order, so the sort has work to do.
std::string Label(int n)
{
    return strprintf("entry %05d", (n * 7919) % (N_SENDING + N_RECEIVING));
}

// An in-memory wallet whose book holds N_SENDING foreign entries and N_RECEIVING own keys.
void FillBook(CWallet& wallet)
{
    for (int n = 0; n < N_RECEIVING; n++) {
        const CKey key = FixtureKey(1000 + n);
        wallet.AddKey(key);
        wallet.SetAddressBookName(key.GetPubKey().GetID(), Label(n));
    }
    for (int n = 0; n < N_SENDING; n++) {
        const std::string strSeed = "sending entry " + std::to_string(n);
        const CKeyID id(ShaRipemdHash(std::vector<unsigned char>(strSeed.begin(), strSeed.end())));
        wallet.SetAddressBookName(id, Label(N_RECEIVING + n));
    }
}

double ModelSeconds(CWallet& wallet, WalletModel& parent)
{
    return MedianSeconds(5, [&] {
        AddressTableModel model(&wallet, &parent);
        benchmark::DoNotOptimize(model.rowCount());
    });
}

void PickerOpen(benchmark::State& state)
{
    EnsureGuiApplication(); // offscreen
    InitGuiResources();     // the buttons' icons, as the program loads them
    CWallet wallet;
    FillBook(wallet);
    WalletModel walletModel(&wallet, nullptr);
    AddressTableModel* model = walletModel.getAddressTableModel();
    std::vector<double> samples;
    int nRows = 0;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        AddressBookPage page(AddressBookPage::ModePickForSend, AddressBookPage::TabSending);
        page.setModel(model);
        page.resize(994, 380);
        page.show();
        QApplication::processEvents(); // laid out and painted once, as the user first sees it
        nRows = page.findChild<QTableView*>("tableView")->model()->rowCount();
        samples.push_back(SecondsSince(start));
    }
    state.counters["rows"] = nRows;
    state.counters["x_model"] = Median(samples) / ModelSeconds(wallet, walletModel);
    state.counters["ms_open"] = Median(samples) * 1e3;
}

} // namespace

BENCHMARK(PickerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
