// The client program ostrine-qt as a process, offscreen with a home and settings store of its own
// and the isolated network flags: its exit codes (help, hand-over to a running instance, a
// missing data directory, a refused configuration file, a second instance on a locked
// directory, a runaway exception), a handed-over URI that the running instance's send page
// takes, its stop by SIGTERM and by the JSON-RPC "stop", the message and fee handlers before and
// after the window, the translations it installs (with the test catalogues of data/translations
// in place of its own), a restart that keeps the wallet and the window's geometry, and a fresh
// data directory that syncs the fixture chain from an ostrine-testnode on loopback until the
// window says "Up to date". Runs that must answer message boxes or read the window run
// TalvaneMain in a forked copy of this test, whose start-up function arms the probe below.
#include "qt/talvanegui.h"

#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/walletframe.h"
#include "qt/walletstack.h"
#include "qt/walletview.h"

#include "node/abort.h"
#include "node/chainparams.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/qt/qtprogram_fixture.h"
#include "rpc/json.h"
#include "script/base58.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"
#include "util/time.h"
#include "util/uiinterface.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// In a child: the test catalogues of data/translations take the place of the program's own
// (resources registered first are found first; TalvaneMain registers the program's again).
// Outside any namespace, as the resource functions are declared where they are used.
static void UseTestTranslations()
{
    Q_CLEANUP_RESOURCE(talvane);
    if (!QResource::registerResource(OSTRINE_TEST_TRANSLATIONS))
        fprintf(stderr, "cannot register %s\n", OSTRINE_TEST_TRANSLATIONS);
}

namespace {

// Set in a forked child before TalvaneMain: the probe runs there only.
bool fProbeChild = false;
// The height at which the probe's child is synced (0: never).
int nSyncHeight = 0;
// Run once at the first pass of the event queue (before the main window exists), and once when
// the main window is first seen shown; either may open modal boxes, which the probe answers.
std::function<void()> fnBeforeWindow;
std::function<void(TalvaneGUI&)> fnWindowShown;

void Say(const QString& strLine)
{
    printf("%s\n", strLine.toUtf8().constData());
    fflush(stdout);
}

TalvaneGUI* FindWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (TalvaneGUI* window = qobject_cast<TalvaneGUI*>(widget))
            return window;
    return nullptr;
}

// The child's probe: every 10 ms it prints each modal box ("box <title>|<text>") and presses
// its first button, runs the hooks above, and once the main window shows "Up to date" at
// nSyncHeight it prints "uptodate" and requests the stop. The hooks run from single-shot calls,
// so a box they open leaves the poll free to answer it.
void ArmProbe()
{
    if (!fProbeChild)
        return;
    if (fnBeforeWindow)
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            Say(FindWindow() ? "window already" : "no window yet");
            fnBeforeWindow();
        });
    QTimer* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        static bool fSynced = false, fShown = false;
        if (QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Say("box " + box->windowTitle() + "|" + box->text());
            box->buttons().first()->click();
        }
        TalvaneGUI* window = FindWindow();
        if (!window || !window->isVisible())
            return;
        if (fnWindowShown && !fShown) {
            fShown = true;
            QTimer::singleShot(0, window, [window] { fnWindowShown(*window); });
        }
        const QString strWanted = QString("Up to date.<br>Processed %1 blocks").arg(nSyncHeight);
        if (nSyncHeight && !fSynced && window->labelBlocksIcon()->toolTip().contains(strWanted)) {
            fSynced = true;
            Say("uptodate");
            StartShutdown();
        }
    });
    timer->start(10);
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(ArmProbe)

namespace {

class QtProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir.reset(new TempDir());
        UseProgramHome(dir->path() / "home");
        boost::filesystem::create_directories(DataDir());
    }

    boost::filesystem::path DataDir() const { return dir->path() / "data"; }

    // The isolated options of every run, then vExtra.
    std::vector<std::string> Args(const std::vector<std::string>& vExtra) const { return ProgramArgs(DataDir(), vExtra); }

    // The real program with these arguments.
    std::unique_ptr<Child> Program(const std::vector<std::string>& vArgs)
    {
        return std::make_unique<Child>(OSTRINE_QT_PATH, vArgs);
    }

    // TalvaneMain in a forked copy with the probe armed; nMockTime, when set, is the node's clock.
    // fnSetUp, when given, runs in the child first (it sets the probe's hooks).
    std::unique_ptr<Child> Probed(const std::vector<std::string>& vArgs, int64_t nMockTime = 0, int nSyncTo = 0,
                                  const std::function<void()>& fnSetUp = {})
    {
        return std::make_unique<Child>([vArgs, nMockTime, nSyncTo, fnSetUp]() -> int {
            fProbeChild = true;
            nSyncHeight = nSyncTo;
            if (fnSetUp)
                fnSetUp();
            if (nMockTime)
                SetMockTime(nMockTime);
            return RunTalvaneMain(vArgs);
        });
    }

    std::string Log() const { return ReadTextFile(DataDir() / "testnet" / "debug.log"); }
    bool WaitForLog(const std::string& strText, int nMillis = 120000) const
    {
        return WaitFor([&] { return Log().find(strText) != std::string::npos; }, nMillis, 20);
    }

    std::unique_ptr<TempDir> dir;
};

} // namespace

TEST_F(QtProgramTest, HelpRequestsPrintTheHelpAndExitOne)
{
    for (const char* pszHelp : {"-?", "--help"}) {
        SCOPED_TRACE(pszHelp);
        std::unique_ptr<Child> child = Program(Args({pszHelp}));
        ASSERT_TRUE(child->Wait(120000)) << "hang guard";
        EXPECT_EQ(1, child->result.nStatus) << child->result.strErr;
        EXPECT_NE(std::string::npos, child->result.strOut.find("-datadir=<dir>")) << child->result.strOut;
        EXPECT_NE(std::string::npos, child->result.strOut.find("-splash")) << child->result.strOut;
    }
}

TEST_F(QtProgramTest, MissingDataDirectoryGivesTheUntranslatedBox)
{
    const std::string strMissing = (dir->path() / "nowhere").string();
    std::unique_ptr<Child> child = Probed({"-datadir=" + strMissing, "-lang=de_DE"});
    ASSERT_TRUE(child->Wait(120000)) << "hang guard";
    EXPECT_EQ(1, child->result.nStatus);
    EXPECT_EQ("box Ostrine|Error: Specified data directory \"" + strMissing + "\" does not exist.\n", child->result.strOut);
    EXPECT_FALSE(boost::filesystem::exists(strMissing));
}

TEST_F(QtProgramTest, RefusedConfigurationFileGivesTheBox)
{
    std::ofstream(DataDir() / "dazuzedezuv.conf") << "[unterminated\n";
    std::unique_ptr<Child> child = Probed(Args({}));
    ASSERT_TRUE(child->Wait(120000)) << "hang guard";
    EXPECT_EQ(1, child->result.nStatus);
    EXPECT_EQ(0u, child->result.strOut.find("box Ostrine|Error: ")) << child->result.strOut;
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "testnet" / "wallet.dat"));
}

TEST_F(QtProgramTest, StopsBySigtermAndHandsItsUrisOverToTheRunningInstance)
{
    std::unique_ptr<Child> first = Program(Args({"-splash=0"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << "hang guard: " << Log();

    // A second start with a URI hands it over and ends at once, exit 0.
    std::unique_ptr<Child> second = Program(Args({"ostrine:mxAddressOfNoOne"}));
    ASSERT_TRUE(second->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, second->result.nStatus) << second->result.strErr;
    EXPECT_FALSE(first->Wait(0));

    first->Signal(SIGTERM);
    ASSERT_TRUE(first->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, first->result.nStatus) << first->result.strErr;
}

TEST_F(QtProgramTest, SecondInstanceOnALockedDirectoryFails)
{
    std::unique_ptr<Child> first = Program(Args({"-splash=0"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << "hang guard: " << Log();
    // No URI: this start goes on to the node's start-up, which finds the directory locked.
    std::unique_ptr<Child> second = Probed(Args({"-splash=0"}));
    ASSERT_TRUE(second->Wait(120000)) << "hang guard";
    EXPECT_EQ(1, second->result.nStatus);
    EXPECT_NE(std::string::npos, second->result.strOut.find("box Ostrine - Error|")) << second->result.strOut;
    first->Signal(SIGTERM);
    ASSERT_TRUE(first->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, first->result.nStatus);
}

TEST_F(QtProgramTest, JsonRpcStopEndsTheProgram)
{
    const int nRPCPort = NextRPCTestPort();
    boost::filesystem::create_directories(DataDir() / "testnet");
    WriteRPCConf(DataDir(), nRPCPort);
    std::unique_ptr<Child> child = Program(Args({"-splash=0", "-server"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << "hang guard: " << Log();
    const json::Value reply = CallOverHTTP(nRPCPort, RPC_TEST_USER, RPC_TEST_PASSWORD, "stop", json::Array(), 60000);
    ASSERT_EQ(json::obj_type, reply.type());
    EXPECT_TRUE(json::find_value(reply.get_obj(), "error").is_null()) << json::write(reply);
    // The window's 200 ms poll ends the event loop; the ordered shutdown follows.
    ASSERT_TRUE(child->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, child->result.nStatus) << child->result.strErr;
}

TEST_F(QtProgramTest, FreshDirectorySyncsTheFixtureChainToUpToDate)
{
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathChain = dir->path() / "chain.dat";
    SelectChainParams(true); // the records carry the test network's message start
    WriteBlockRecords(pathChain, vChain);
    PeerNode node(dir->path(), "peer");
    ASSERT_TRUE(node.Start({"-loadblock=" + pathChain.string()}, {"127.0.0.1"})) << node.strError;
    ASSERT_TRUE(node.WaitForTip(TipLine(60, vChain[59]))) << node.Tip();

    // The node's clock a minute after the last block, so the chain counts as current.
    std::unique_ptr<Child> child = Probed(
        Args({"-splash=0", "-connect=127.0.0.1:" + std::to_string(node.nPort)}), (int64_t)vChain[59].nTime + 60, 60);
    ASSERT_TRUE(child->Wait(300000)) << "hang guard";
    EXPECT_EQ(0, child->result.nStatus) << child->result.strErr;
    EXPECT_NE(std::string::npos, child->result.strOut.find("uptodate")) << child->result.strOut;
    EXPECT_NE(std::string::npos, Log().find("SetBestChain: new best=" + vChain[59].GetHash().ToString() + "  height=60 "))
        << Log();
    EXPECT_TRUE(node.Stop());
}

TEST_F(QtProgramTest, HandlersBeforeTheWindowLogAndRefuseThenSmallFeesPassUnasked)
{
    // A minimum fee of 100 base units and a configured fee of 200.
    std::unique_ptr<Child> child = Probed(Args({"-splash=0", "-mintxfee=0.001", "-paytxfee=0.002"}), 0, 0, [] {
        fnBeforeWindow = [] {
            Say(QString("box before %1").arg(uiInterface.ThreadSafeMessageBox("Nothing is shown yet", "Early caption", STYLE_ERROR)));
            uiInterface.ThreadSafeMessageBox("the secret words", "Secret caption", STYLE_ERROR | STYLE_SECRET);
            for (int64_t nFee : {1, 500})
                Say(QString("fee before %1 %2").arg(nFee).arg(uiInterface.ThreadSafeAskFee(nFee)));
        };
        fnWindowShown = [](TalvaneGUI&) {
            for (int64_t nFee : {99, 100, 150, 200, 201})
                Say(QString("fee %1 %2").arg(nFee).arg(uiInterface.ThreadSafeAskFee(nFee)));
            StartShutdown();
        };
    });
    ASSERT_TRUE(child->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, child->result.nStatus) << child->result.strErr;
    const std::string& strOut = child->result.strOut;
    EXPECT_EQ(0u, strOut.find("no window yet\nbox before 0\nfee before 1 0\nfee before 500 0\n")) << strOut;
    // Below the minimum, at it and up to the configured fee: no question; above: the question.
    EXPECT_NE(std::string::npos, strOut.find("fee 99 1\nfee 100 1\nfee 150 1\nfee 200 1\nbox Confirm transaction fee|"))
        << strOut;
    EXPECT_NE(std::string::npos, strOut.find("\nfee 201 ")) << strOut;
    // Caption, colon, blank, message: in the log and on the error stream; a secret only on the latter.
    EXPECT_NE(std::string::npos, Log().find("Early caption: Nothing is shown yet\n")) << Log();
    EXPECT_NE(std::string::npos, child->result.strErr.find("Early caption: Nothing is shown yet\n"));
    EXPECT_EQ(std::string::npos, Log().find("the secret words"));
    EXPECT_NE(std::string::npos, child->result.strErr.find("Secret caption: the secret words\n"));
}

TEST_F(QtProgramTest, RunawayExceptionShowsItsBoxAndExitsOne)
{
    struct Case {
        bool fStandard;
        std::string strReport;
    };
    const Case cases[] = {
        {true, "EXCEPTION: St13runtime_error       \nprobe failure       \ndazuzedezuv in Runaway exception       \n"},
        {false, "UNKNOWN EXCEPTION       \ndazuzedezuv in Runaway exception       \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strReport);
        const bool fStandard = c.fStandard;
        std::unique_ptr<Child> child = Probed(Args({"-splash=0"}), 0, 0, [fStandard] {
            fnWindowShown = [fStandard](TalvaneGUI&) {
                if (fStandard)
                    throw std::runtime_error("probe failure");
                throw 42;
            };
        });
        ASSERT_TRUE(child->Wait(120000)) << "hang guard";
        EXPECT_EQ(1, child->result.nStatus) << child->result.strErr;
        EXPECT_NE(std::string::npos,
                  child->result.strOut.find("box Runaway exception|A fatal error occurred. Ostrine can no longer continue "
                                            "safely and will quit.\n\n" + c.strReport))
            << child->result.strOut;
        EXPECT_NE(std::string::npos, child->result.strErr.find(c.strReport)) << child->result.strErr;
        EXPECT_NE(std::string::npos, Log().find(c.strReport)) << Log();
    }
}

TEST_F(QtProgramTest, TranslationsLoadTheTerritoryOverItsBaseLanguage)
{
    struct Case {
        const char* pszLang;
        const char* pszWallet; // the main window's text, the territory's when it has one
        const char* pszTabs;   // a text only the base language translates
        const char* pszCore;   // a _() text, context "ostrine-core"
    };
    const Case cases[] = {
        {"de_DE", "Geldbörse", "Reiterleiste", "Geldbörse wird geladen..."},
        {"de", "Brieftasche", "Reiterleiste", "Lade Brieftasche..."},
        {"de_AT", "Brieftasche", "Reiterleiste", "Lade Brieftasche..."}, // no catalogue: both loads find de
        {"fr_CA", "Wallet", "Tabs toolbar", "Loading wallet..."},        // the program's own, untranslated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLang);
        boost::filesystem::remove(DataDir() / "testnet" / "debug.log");
        std::unique_ptr<Child> child = Probed(Args({"-splash=0", std::string("-lang=") + c.pszLang}), 0, 0, [] {
            UseTestTranslations();
            fnWindowShown = [](TalvaneGUI& window) {
                Say("title " + window.windowTitle());
                Say("tabs " + window.findChild<QToolBar*>()->windowTitle());
                Say(QString::fromStdString("core " + _("Loading wallet...")));
                StartShutdown();
            };
        });
        ASSERT_TRUE(child->Wait(120000)) << "hang guard";
        EXPECT_EQ(0, child->result.nStatus) << child->result.strErr;
        EXPECT_EQ(std::string("title Ostrine - ") + c.pszWallet + " [testnet]\ntabs " + c.pszTabs + "\ncore " + c.pszCore + "\n",
                  child->result.strOut);
        EXPECT_NE(std::string::npos, Log().find(std::string("init message: ") + c.pszCore + "\n")) << Log();
    }
}

namespace {
// The wallet's addresses, sorted, on one line.
QString WalletAddresses()
{
    std::set<CKeyID> setKeys;
    pwalletMain->GetKeys(setKeys);
    std::set<std::string> setAddresses;
    for (const CKeyID& keyID : setKeys)
        setAddresses.insert(CTalvaneAddress(keyID).ToString());
    std::string strLine;
    for (const std::string& strAddress : setAddresses)
        strLine += strAddress + " ";
    return QString::fromStdString(strLine);
}

QString Geometry(const TalvaneGUI& window)
{
    return QString("geometry %1 %2 %3 %4").arg(window.pos().x()).arg(window.pos().y()).arg(window.width()).arg(window.height());
}
} // namespace

TEST_F(QtProgramTest, RestartKeepsTheWalletAndTheWindowGeometry)
{
    // First start: a new wallet; the window moved and resized before the stop.
    std::unique_ptr<Child> first = Probed(Args({"-splash=0", "-keypool=3"}), 0, 0, [] {
        fnWindowShown = [](TalvaneGUI& window) {
            window.move(61, 43);
            window.resize(720, 560);
            QTimer::singleShot(50, &window, [&window] {
                Say(Geometry(window));
                Say("wallet " + WalletAddresses());
                StartShutdown();
            });
        };
    });
    ASSERT_TRUE(first->Wait(120000)) << "hang guard";
    ASSERT_EQ(0, first->result.nStatus) << first->result.strErr;
    ASSERT_EQ(0u, first->result.strOut.find("geometry 61 43 720 560\nwallet ")) << first->result.strOut;
    ASSERT_GT(first->result.strOut.size(), std::string("geometry 61 43 720 560\nwallet \n").size());

    // Second start in the same data directory and settings store.
    std::unique_ptr<Child> second = Probed(Args({"-splash=0", "-keypool=3"}), 0, 0, [] {
        fnWindowShown = [](TalvaneGUI& window) {
            Say(Geometry(window));
            Say("wallet " + WalletAddresses());
            StartShutdown();
        };
    });
    ASSERT_TRUE(second->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, second->result.nStatus) << second->result.strErr;
    EXPECT_EQ(first->result.strOut, second->result.strOut);
}

TEST_F(QtProgramTest, HandedOverUriReachesTheRunningSendPage)
{
    // The running instance reports the send page once it is shown holding a recipient.
    std::unique_ptr<Child> first = Probed(Args({"-splash=0"}), 0, 0, [] {
        fnWindowShown = [](TalvaneGUI& window) {
            QTimer* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
                WalletView* view = window.walletFrame()->walletStack()->walletView(TalvaneGUI::DEFAULT_WALLET);
                SendCoinsDialog* page = view ? view->sendCoinsPage() : nullptr;
                if (!page || view->currentWidget() != page || page->entry(0)->isClear())
                    return;
                poll->stop();
                const SendCoinsRecipient r = page->entry(0)->getValue();
                Say(QString("send page %1 %2|%3|%4").arg(page->entryCount()).arg(r.address, r.label).arg(r.amount));
                Say(QString("send tab %1").arg(window.sendCoinsAction()->isChecked()));
                StartShutdown();
            });
            poll->start(10);
        };
    });
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << "hang guard: " << Log();

    const std::string strAddress = FixtureAddressOn(5, true); // the program runs on the test network
    std::unique_ptr<Child> second = Program(Args({"ostrine:" + strAddress + "?label=Shop&amount=2.5"}));
    ASSERT_TRUE(second->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, second->result.nStatus) << second->result.strErr;
    EXPECT_EQ("", second->result.strOut);

    ASSERT_TRUE(first->Wait(120000)) << "hang guard";
    EXPECT_EQ(0, first->result.nStatus) << first->result.strErr;
    EXPECT_EQ("send page 1 " + strAddress + "|Shop|250000\nsend tab 1\n", first->result.strOut);
}
