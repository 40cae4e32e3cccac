// The GUI thread while the client syncs: ostrine-qt (TalvaneMain in a forked child, offscreen)
// with the 10,000-transaction wallet (manytx_fixture, written once to a wallet file) and the
// history page shown gets the committed fixture chain (60 blocks) from an ostrine-testnode on
// 127.0.0.1. The child's 10 ms probe timer runs from the moment it asks for the peer until two
// seconds after the last block; "stall_ms" is the longest time between two of its ticks (10 ms
// when the GUI thread never blocks; the aim is under 100 ms) and "stalls_over_100ms" counts the
// gaps above 100 ms. The baseline is the same sync into an ostrine-testnode over the same wallet
// file from the same serving node, in the same run: "sync_ms" (first block to the sixtieth in the
// GUI) against "testnode_sync_ms", and their ratio "x_testnode". The history page and the
// window are up before the peer is asked for, so the sync runs while the page is shown.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "net/connections.h"
#include "node/abort.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "qt/talvanegui.h"
#include "qt/transactionview.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/qt/qtprogram_fixture.h"
#include "test/support/wallet/manytx_fixture.h"
#include "util/time.h"
#include "util/uiinterface.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

const int CHAIN_BLOCKS = 60;
const int64_t AFTER_SYNC_MICROS = 2000000; // the probe goes on this long after the last block

// Set in the forked GUI child before TalvaneMain.
bool fProbeChild = false;
int nServerPort = 0;

int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(BenchClock::now().time_since_epoch()).count();
}

// In the GUI child: when the first block and the sixtieth were connected. Written by the core
// thread that raises NotifyBlocksChanged (under cs_main), read by the GUI thread.
std::atomic<int64_t> nFirstBlockMicros{0}, nLastBlockMicros{0};

void NoteBlocks()
{
    const int nHeight = nBestHeight.load();
    if (nHeight >= 1 && !nFirstBlockMicros)
        nFirstBlockMicros = NowMicros();
    if (nHeight >= CHAIN_BLOCKS && !nLastBlockMicros)
        nLastBlockMicros = NowMicros();
}

TalvaneGUI* ShownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        TalvaneGUI* window = qobject_cast<TalvaneGUI*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

void ShowHistory(TalvaneGUI& window)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "&Transactions")
            action->trigger();
}

// The GUI thread's part of the measurement: ticks every 10 ms, notes the longest gap, and ends
// the program once the chain is in (or after a minute without it), printing its figures.
void MeasureSync(TalvaneGUI& window)
{
    TransactionView* view = window.findChild<TransactionView*>();
    printf("history %d\n", view && view->isVisible() ? 1 : 0);
    {
        LOCK(pwalletMain->cs_wallet);
        printf("wallet_tx %d\n", (int)pwalletMain->Transactions().size());
    }
    printf("history_rows %d\n", view ? view->tableView()->model()->rowCount() : 0);
    QTimer* ticker = new QTimer(&window);
    ticker->setTimerType(Qt::PreciseTimer);
    const int64_t nStart = NowMicros();
    QObject::connect(ticker, &QTimer::timeout, [ticker, nStart] {
        static int64_t nLast = nStart, nLongest = 0;
        static int nOver = 0, nTicks = 0;
        const int64_t nNow = NowMicros();
        nLongest = std::max(nLongest, nNow - nLast);
        if (nNow - nLast > 100000)
            nOver++;
        nLast = nNow;
        nTicks++;
        const bool fDone = nLastBlockMicros && nNow - nLastBlockMicros > AFTER_SYNC_MICROS;
        if (!fDone && nNow - nStart < 60000000)
            return;
        ticker->stop();
        printf("synced %d\nstall_ms %.3f\nstalls_over_100ms %d\nticks %d\nsync_ms %.3f\n", fDone ? 1 : 0,
               nLongest / 1e3, nOver, nTicks, (nLastBlockMicros - nFirstBlockMicros) / 1e3);
        fflush(stdout);
        StartShutdown();
    });
    ticker->start(10);
    ConnectNodeOnce("127.0.0.1:" + std::to_string(nServerPort));
}

// The child's probe: once the window is shown it opens the history page and, a second later
// (the page laid out and painted), starts the measurement.
void ArmProbe()
{
    if (!fProbeChild)
        return;
    QTimer* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        TalvaneGUI* window = ShownWindow();
        if (!window)
            return;
        poll->stop();
        ShowHistory(*window);
        QTimer::singleShot(1000, window, [window] { MeasureSync(*window); });
    });
    poll->start(50);
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(ArmProbe)

namespace {

// Writes the 10,000-transaction wallet, its keys and labels into dir/wallet.dat and closes the
// environment so the file stands alone. Runs in a forked child: the fixture fills the block
// index with its own chain.
int WriteManyTxWalletFile(const boost::filesystem::path& dir)
{
    ManyTxWallet many;
    if (!bitdb.Open(dir))
        return 2;
    {
        CWallet wallet("wallet.dat");
        bool fFirstRun = true;
        if (wallet.LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            return 3;
        for (int n = MANYTX_KEY_MINED; n <= MANYTX_KEY_SELF; n++)
            wallet.AddKey(FixtureKey(n));
        LOCK(many.Wallet().cs_wallet);
        for (const auto& entry : many.Wallet().AddressBook())
            wallet.SetAddressBookName(entry.first, entry.second);
        CWalletDB walletdb("wallet.dat");
        for (const auto& entry : many.Wallet().Transactions())
            if (!walletdb.WriteTx(entry.first, entry.second))
                return 4;
    }
    bitdb.Flush(true);
    return 0;
}

// A data directory for one run, holding a copy of the wallet file.
boost::filesystem::path NetDirWithWallet(const boost::filesystem::path& dataDir, const boost::filesystem::path& wallet)
{
    const boost::filesystem::path dirNet = dataDir / "testnet";
    boost::filesystem::create_directories(dirNet);
    boost::filesystem::copy_file(wallet, dirNet / "wallet.dat");
    return dirNet;
}

// The figure lines "name value" the GUI child printed.
std::map<std::string, double> Figures(const std::string& strOut)
{
    std::map<std::string, double> figures;
    std::istringstream in(strOut);
    std::string strName;
    double dValue = 0;
    while (in >> strName >> dValue)
        figures[strName] = dValue;
    return figures;
}

// First block to block 60 in a testnode's tip file, in ms; negative when it ended or took longer
// than a minute.
double TestnodeSyncMillis(PeerNode& node)
{
    int64_t nFirst = 0;
    const int64_t nDeadline = NowMicros() + 60000000;
    while (NowMicros() < nDeadline && node.Running()) {
        const int nHeight = node.TipHeight();
        if (nHeight >= 1 && !nFirst)
            nFirst = NowMicros();
        if (nHeight >= CHAIN_BLOCKS)
            return (NowMicros() - nFirst) / 1e3;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
}

void GuiSyncStall(benchmark::State& state)
{
    SelectChainParams(true); // the block records carry the test network's message start
    const boost::filesystem::path dir = BenchDataDir();
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathChain = dir / "chain.dat";
    WriteBlockRecords(pathChain, vChain);

    const boost::filesystem::path dirWallet = dir / "manytx";
    boost::filesystem::create_directories(dirWallet);
    Child writer([&dirWallet] { return WriteManyTxWalletFile(dirWallet); });
    if (!writer.Wait(300000) || writer.result.nStatus != 0) {
        state.SkipWithError(("cannot write the wallet file: " + writer.result.strErr).c_str());
        return;
    }

    PeerNode server(dir, "server");
    if (!server.Start({"-loadblock=" + pathChain.string()}, {"127.0.0.1"}) ||
        !server.WaitForTip(TipLine(CHAIN_BLOCKS, vChain[CHAIN_BLOCKS - 1]))) {
        state.SkipWithError(("the serving node did not come up: " + server.strError).c_str());
        return;
    }

    std::vector<double> vStall, vOver, vSync, vTestnode, vRatio;
    int nRun = 0, nHistoryRows = 0;
    for (auto _ : state) {
        const boost::filesystem::path dirRun = dir / ("run" + std::to_string(nRun++));
        const boost::filesystem::path dataDir = dirRun / "gui";
        NetDirWithWallet(dataDir, dirWallet / "wallet.dat");
        const int nPort = server.nPort;
        const int64_t nMockTime = (int64_t)vChain[CHAIN_BLOCKS - 1].nTime + 60;
        // -connect to a closed loopback port keeps the child from trying any other address.
        Child gui([&dirRun, &dataDir, nPort, nMockTime] {
            fProbeChild = true;
            nServerPort = nPort;
            UseProgramHome(dirRun / "home");
            SetMockTime(nMockTime);
            uiInterface.NotifyBlocksChanged.connect(&NoteBlocks);
            return RunTalvaneMain(ProgramArgs(dataDir, {"-splash=0", "-connect=127.0.0.1:9"}));
        });
        if (!gui.Wait(180000) || gui.result.nStatus != 0) {
            state.SkipWithError(("the GUI run failed: " + gui.result.strErr.substr(0, 2000)).c_str());
            return;
        }
        std::map<std::string, double> figures = Figures(gui.result.strOut);
        if (figures["synced"] != 1 || figures["history"] != 1 || figures["wallet_tx"] < 10000) {
            state.SkipWithError(("the GUI did not sync with the history shown: " + gui.result.strOut).c_str());
            return;
        }

        PeerNode node(dirRun, "testnode");
        NetDirWithWallet(node.dir, dirWallet / "wallet.dat");
        node.Launch({"-connect=127.0.0.1:" + std::to_string(nPort), "-listen=0"});
        const double dTestnode = TestnodeSyncMillis(node);
        node.Stop();
        if (dTestnode < 0) {
            state.SkipWithError("the testnode did not sync");
            return;
        }
        state.SetIterationTime(figures["sync_ms"] / 1e3);
        nHistoryRows = (int)figures["history_rows"];
        vStall.push_back(figures["stall_ms"]);
        vOver.push_back(figures["stalls_over_100ms"]);
        vSync.push_back(figures["sync_ms"]);
        vTestnode.push_back(dTestnode);
        vRatio.push_back(figures["sync_ms"] / dTestnode);
        boost::system::error_code ec;
        boost::filesystem::remove_all(dirRun, ec);
    }
    server.Stop();
    state.counters["stall_ms"] = Median(vStall);
    state.counters["stall_ms_max"] = *std::max_element(vStall.begin(), vStall.end());
    state.counters["stalls_over_100ms"] = Median(vOver);
    state.counters["sync_ms"] = Median(vSync);
    state.counters["testnode_sync_ms"] = Median(vTestnode);
    state.counters["x_testnode"] = Median(vRatio);
    state.counters["history_rows"] = nHistoryRows;
}

} // namespace

BENCHMARK(GuiSyncStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
