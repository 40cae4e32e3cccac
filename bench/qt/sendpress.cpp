// The send page's path from the Send press to SendOk (the entry validated, the question shown
// and answered Yes at once, the payment made, the page emptied and a new entry built), against
// WalletModel::sendCoins alone for the same payment, timed in alternation in the same run over a
// wallet funded by the committed wallet chain. The page's share should stay small beside the
// payment itself.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <vector>

#include "../benchutil.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/talvaneamountfield.h"
#include "script/base58.h"
#include "test/support/qt/fundedwallet_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/qtprogram_fixture.h"

namespace {

// Answers the question box as soon as its event loop runs.
void AnswerYesAtOnce()
{
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QMessageBox* box = qobject_cast<QMessageBox*>(w))
                if (box->isVisible())
                    box->button(QMessageBox::Yes)->click();
    });
}

void SendPressToSendOk(benchmark::State& state)
{
    UseProgramHome(BenchDataDir() / "home"); // the settings store stays in the bench directory
    EnsureGuiApplication();
    FundedWallet funded;
    FeeAnswer fee(true);
    SendCoinsDialog page;
    page.setModel(funded.Model());
    SendCoinsRecipient rcp;
    rcp.address = QString::fromStdString(CTalvaneAddress(FixtureKey(5).GetPubKey().GetID()).ToString());
    rcp.amount = 100000;
    QPushButton* send = page.findChild<QPushButton*>("sendButton");

    std::vector<double> vPage, vModel;
    for (auto _ : state) {
        page.pasteEntry(rcp);
        AnswerYesAtOnce();
        const BenchClock::time_point start = BenchClock::now();
        send->click();
        vPage.push_back(SecondsSince(start));
        if (!page.entry(0)->isClear())
            state.SkipWithError("the payment did not go through");

        const BenchClock::time_point startModel = BenchClock::now();
        const WalletModel::SendCoinsResult r = funded.Model()->sendCoins({rcp});
        vModel.push_back(SecondsSince(startModel));
        if (r.status != WalletModel::SendOk)
            state.SkipWithError("sendCoins failed");
        QCoreApplication::processEvents(); // the wallet's queued notices, as the event loop would
    }
    state.counters["x_sendcoins"] = Median(vPage) / Median(vModel);
    state.counters["ms_send_press"] = Median(vPage) * 1e3;
    state.counters["ms_sendcoins"] = Median(vModel) * 1e3;
}

} // namespace

BENCHMARK(SendPressToSendOk)->Unit(benchmark::kMillisecond)->Iterations(40);
