// The client program ostrine-qt as a process, offscreen with a home and settings store of its own
// and the isolated network flags: its exit codes (help, hand-over to a running instance, a
// missing data directory, a refused configuration file, a second instance on a locked
// directory), its stop by SIGTERM and by the JSON-RPC "stop", and a fresh data directory that
// syncs the fixture chain from an ostrine-testnode on loopback until the window says "Up to
// date". Runs that must answer message boxes or read the window run TalvaneMain in a forked
// copy of this test, whose start-up function arms the probe below.
#include "qt/talvane.h"
#include "qt/talvanegui.h"

#include "node/abort.h"
#include "node/chainparams.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "rpc/json.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "util/time.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set in a forked child before TalvaneMain: the probe runs there only.
bool fProbeChild = false;
// The height at which the probe's child is synced (0: never).
int nSyncHeight = 0;

// The child's probe: every 10 ms it prints each modal box ("box <title>|<text>") and presses
// its first button, and once the main window shows "Up to date" at nSyncHeight it prints
// "uptodate" and requests the stop.
void ArmProbe()
{
    if (!fProbeChild)
        return;
    QTimer* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        static bool fSynced = false;
        if (QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            printf("box %s|%s\n", box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData());
            fflush(stdout);
            box->buttons().first()->click();
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            TalvaneGUI* window = qobject_cast<TalvaneGUI*>(widget);
            const QString strWanted = QString("Up to date.<br>Processed %1 blocks").arg(nSyncHeight);
            if (window && nSyncHeight && !fSynced && window->isVisible() &&
                window->labelBlocksIcon()->toolTip().contains(strWanted)) {
                fSynced = true;
                printf("uptodate\n");
                fflush(stdout);
                StartShutdown();
            }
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
        const boost::filesystem::path home = dir->path() / "home";
        boost::filesystem::create_directories(home / "config");
        boost::filesystem::create_directories(home / "run");
        chmod((home / "run").string().c_str(), 0700);
        boost::filesystem::create_directories(DataDir());
        setenv("HOME", home.string().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").string().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").string().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TZ", "UTC", 1);
    }

    boost::filesystem::path DataDir() const { return dir->path() / "data"; }

    // The isolated options of every run, then vExtra.
    std::vector<std::string> Args(const std::vector<std::string>& vExtra) const
    {
        std::vector<std::string> vArgs = {"-testnet", "-datadir=" + DataDir().string(), "-listen=0", "-dnsseed=0",
                                          "-upnp=0", "-discover=0", "-gen=0"};
        vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
        return vArgs;
    }

    // The real program with these arguments.
    std::unique_ptr<Child> Program(const std::vector<std::string>& vArgs)
    {
        return std::make_unique<Child>(OSTRINE_QT_PATH, vArgs);
    }

    // TalvaneMain in a forked copy with the probe armed; nMockTime, when set, is the node's clock.
    std::unique_ptr<Child> Probed(const std::vector<std::string>& vArgs, int64_t nMockTime = 0, int nSyncTo = 0)
    {
        return std::make_unique<Child>([vArgs, nMockTime, nSyncTo]() -> int {
            fProbeChild = true;
            nSyncHeight = nSyncTo;
            if (nMockTime)
                SetMockTime(nMockTime);
            umask(077);
            std::vector<std::string> vCopy = vArgs;
            vCopy.insert(vCopy.begin(), "ostrine-qt");
            std::vector<char*> argv;
            for (std::string& s : vCopy)
                argv.push_back(&s[0]);
            argv.push_back(nullptr);
            int argc = (int)vCopy.size();
            return TalvaneMain(argc, argv.data());
        });
    }

    std::string Log() const { return ReadTextFile(DataDir() / "testnet" / "debug.log"); }
    bool WaitForLog(const std::string& strText, int nMillis = 60000) const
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
        ASSERT_TRUE(child->Wait(60000));
        EXPECT_EQ(1, child->result.nStatus) << child->result.strErr;
        EXPECT_NE(std::string::npos, child->result.strOut.find("-datadir=<dir>")) << child->result.strOut;
        EXPECT_NE(std::string::npos, child->result.strOut.find("-splash")) << child->result.strOut;
    }
}

TEST_F(QtProgramTest, MissingDataDirectoryGivesTheUntranslatedBox)
{
    const std::string strMissing = (dir->path() / "nowhere").string();
    std::unique_ptr<Child> child = Probed({"-datadir=" + strMissing, "-lang=de_DE"});
    ASSERT_TRUE(child->Wait(60000));
    EXPECT_EQ(1, child->result.nStatus);
    EXPECT_EQ("box Ostrine|Error: Specified data directory \"" + strMissing + "\" does not exist.\n", child->result.strOut);
    EXPECT_FALSE(boost::filesystem::exists(strMissing));
}

TEST_F(QtProgramTest, RefusedConfigurationFileGivesTheBox)
{
    std::ofstream(DataDir() / "dazuzedezuv.conf") << "[unterminated\n";
    std::unique_ptr<Child> child = Probed(Args({}));
    ASSERT_TRUE(child->Wait(60000));
    EXPECT_EQ(1, child->result.nStatus);
    EXPECT_EQ(0u, child->result.strOut.find("box Ostrine|Error: ")) << child->result.strOut;
    EXPECT_FALSE(boost::filesystem::exists(DataDir() / "testnet" / "wallet.dat"));
}

TEST_F(QtProgramTest, StopsBySigtermAndHandsItsUrisOverToTheRunningInstance)
{
    std::unique_ptr<Child> first = Program(Args({"-splash=0"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << Log();

    // A second start with a URI hands it over and ends at once, exit 0.
    std::unique_ptr<Child> second = Program(Args({"ostrine:mxAddressOfNoOne"}));
    ASSERT_TRUE(second->Wait(30000));
    EXPECT_EQ(0, second->result.nStatus) << second->result.strErr;
    EXPECT_FALSE(first->Wait(0));

    first->Signal(SIGTERM);
    ASSERT_TRUE(first->Wait(30000));
    EXPECT_EQ(0, first->result.nStatus) << first->result.strErr;
}

TEST_F(QtProgramTest, SecondInstanceOnALockedDirectoryFails)
{
    std::unique_ptr<Child> first = Program(Args({"-splash=0"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << Log();
    // No URI: this start goes on to the node's start-up, which finds the directory locked.
    std::unique_ptr<Child> second = Probed(Args({"-splash=0"}));
    ASSERT_TRUE(second->Wait(60000));
    EXPECT_EQ(1, second->result.nStatus);
    EXPECT_NE(std::string::npos, second->result.strOut.find("box Ostrine - Error|")) << second->result.strOut;
    first->Signal(SIGTERM);
    ASSERT_TRUE(first->Wait(30000));
    EXPECT_EQ(0, first->result.nStatus);
}

TEST_F(QtProgramTest, JsonRpcStopEndsTheProgram)
{
    const int nRPCPort = NextRPCTestPort();
    boost::filesystem::create_directories(DataDir() / "testnet");
    std::ofstream((DataDir() / "dazuzedezuv.conf").string())
        << "rpcuser=tester\nrpcpassword=qt-test-password\nrpcport=" << nRPCPort << "\n";
    std::unique_ptr<Child> child = Program(Args({"-splash=0", "-server"}));
    ASSERT_TRUE(WaitForLog("init message: Done loading")) << Log();
    const json::Value reply = CallOverHTTP(nRPCPort, "tester", "qt-test-password", "stop", json::Array(), 30000);
    ASSERT_EQ(json::obj_type, reply.type());
    EXPECT_TRUE(json::find_value(reply.get_obj(), "error").is_null()) << json::write(reply);
    // The window's 200 ms poll ends the event loop; the ordered shutdown follows.
    ASSERT_TRUE(child->Wait(30000));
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
    ASSERT_TRUE(child->Wait(120000));
    EXPECT_EQ(0, child->result.nStatus) << child->result.strErr;
    EXPECT_NE(std::string::npos, child->result.strOut.find("uptodate")) << child->result.strOut;
    EXPECT_NE(std::string::npos, Log().find("SetBestChain: new best=" + vChain[59].GetHash().ToString() + "  height=60 "))
        << Log();
    EXPECT_TRUE(node.Stop());
}
