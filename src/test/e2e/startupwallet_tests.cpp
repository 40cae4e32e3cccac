// ostrine-testnode's start-up and shutdown with a wallet, as processes on the test network: the
// collected wallet errors and the unconnectable best block shown in one box; a too-new wallet
// failing once the peer addresses are read and before the network starts; a funded wallet
// SIGKILLed at every progress line restarting with its balance; and "stop" through ostrine-cli
// shutting the node down in order with the wallet intact.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "test/support/core/util_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/clirun_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"
#include "util/version.h"
#include "wallet/walletdb.h"

namespace {

const std::string TOO_NEW = "Error loading wallet.dat: Wallet requires newer version of Dazuzedezuv";

std::string Log(const boost::filesystem::path& datadir)
{
    return ReadTextFile(datadir / "testnet" / "debug.log");
}

// Where each part is found in strText, each after the one before; npos from the first missing on.
std::vector<size_t> PositionsInOrder(const std::string& strText, const std::vector<std::string>& vParts)
{
    std::vector<size_t> v;
    size_t pos = 0;
    for (const std::string& strPart : vParts) {
        pos = pos == std::string::npos ? pos : strText.find(strPart, pos);
        v.push_back(pos);
    }
    return v;
}

void ExpectInOrder(const std::string& strText, const std::vector<std::string>& vParts)
{
    const std::vector<size_t> v = PositionsInOrder(strText, vParts);
    for (size_t i = 0; i < vParts.size(); i++)
        EXPECT_NE(v[i], std::string::npos) << "\"" << vParts[i] << "\" missing or out of order in:\n" << strText;
}

// Inverts the last byte of a block's record in a block file: its last transaction's hash, and so
// the Merkle root, no longer match while the header still does.
bool DamageLastTransaction(const boost::filesystem::path& pathBlockFile, const CBlock& block)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    std::ifstream in(pathBlockFile.string(), std::ios::binary);
    const std::string strFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t pos = strFile.find(std::string(ss.begin(), ss.end()));
    return pos != std::string::npos && FlipFileByte(pathBlockFile, (long)(pos + ss.size() - 1));
}

class StartUpWalletRun : public WalletNodeRun
{
protected:
    // A run that goes on until it is stopped or killed (no -exitafterimport).
    static std::vector<std::string> RunningArgs(const boost::filesystem::path& datadir, std::vector<std::string> vMore = {})
    {
        std::vector<std::string> v = {"-testnet", "-datadir=" + datadir.string()};
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    }
    static std::string TipLine() { return "tip " + std::to_string(WCHAIN_TIP) + " " + WalletChain().back().GetHash().ToString(); }
};

// The wallet is too new (collected), -upgradewallet=1 asks for a downgrade (collected) and the
// best chain cannot be connected: the tip's block was stored by a node killed before its coins
// were written (they are written at shutdown while the chain is this old), and its stored copy no
// longer checks. One box, one text a line, the untranslated text last with no line end of its
// own (the handler's line ends the message).
TEST_F(StartUpWalletRun, CollectedErrorsShareOneBoxEndingWithTheUnconnectableBestBlock)
{
    const boost::filesystem::path datadir = NewDataDir("collect");
    const std::vector<CBlock> vUpToParent(WalletChain().begin(), WalletChain().end() - 1);
    WriteBlockRecords(dir.path() / "parent.dat", vUpToParent);
    WriteBlockRecords(dir.path() / "tip.dat", {WalletChain().back()});
    ASSERT_EQ(0, RunNode(Args(datadir, {"-loadblock=" + (dir.path() / "parent.dat").string()})).nStatus);
    {
        const boost::filesystem::path pathTip = dir.path() / "tip.txt";
        Child child(RunningArgs(datadir, {"-loadblock=" + (dir.path() / "tip.dat").string(), "-tipfile=" + pathTip.string()}));
        ASSERT_TRUE(WaitFor([&] { return ReadTextFile(pathTip) == TipLine().substr(4) + "\n"; }, 120000)) << "hang guard";
        child.Signal(SIGKILL);
        ASSERT_TRUE(child.Wait(120000)) << "hang guard";
    }
    ASSERT_TRUE(DamageLastTransaction(NetDir(datadir) / "blocks" / "blk00000.dat", WalletChain().back()));
    {
        InProcessWallet env(NetDir(datadir));
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteMinFeatureLevel(CLIENT_VERSION_NUMBER + 1));
    }
    const size_t nLogBefore = Log(datadir).size();
    const RunResult r = RunNode(Args(datadir, {"-upgradewallet=1"}));
    EXPECT_EQ(1, r.nStatus);
    EXPECT_EQ("Error: " + TOO_NEW + "\nCannot downgrade wallet\nFailed to connect best block\n", r.strErr);
    EXPECT_TRUE(r.strOut.empty()) << r.strOut;
    const std::string strLog = Log(datadir).substr(nLogBefore);
    ExpectInOrder(strLog, {"Allowing wallet upgrade up to 1\n", TOO_NEW + "\nCannot downgrade wallet\n",
                           "ConnectBlock " + WalletChain().back().GetHash().ToString() + " failed",
                           "Loaded 0 addresses from peers.dat",
                           "Error: " + TOO_NEW + "\nCannot downgrade wallet\nFailed to connect best block\n"});
}

// The wallet's error is collected, the peer address file is still read (no "recreating"), then
// start-up ends before the summary lines, the network threads and "Done loading"; the shutdown
// that follows leaves the address file alone.
TEST_F(StartUpWalletRun, ATooNewWalletFailsAfterThePeerAddressesBeforeTheNetwork)
{
    const boost::filesystem::path datadir = NewDataDir("toonew");
    ASSERT_EQ(0, RunNode(Args(datadir)).nStatus);
    ASSERT_TRUE(boost::filesystem::exists(NetDir(datadir) / "peers.dat"));
    {
        InProcessWallet env(NetDir(datadir));
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteMinFeatureLevel(CLIENT_VERSION_NUMBER + 1));
    }
    const size_t nLogBefore = Log(datadir).size();
    const RunResult r = RunNode(Args(datadir));
    EXPECT_EQ(1, r.nStatus);
    EXPECT_EQ("Error: " + TOO_NEW + "\n\n", r.strErr);
    const std::string strLog = Log(datadir).substr(nLogBefore);
    ExpectInOrder(strLog, {"init message: Loading wallet...\n", TOO_NEW + "\n", " wallet ",
                           "init message: Loading addresses...\n", "Loaded 0 addresses from peers.dat",
                           "Error: " + TOO_NEW + "\n", "DBFlush(true) ended"});
    // The network never ran, so its stop and the address file's rewrite are skipped too.
    for (const char* pszAbsent : {"Invalid or missing peers.dat", "mapBlockIndex.size()", "DNS seeding disabled",
                                  "net thread start", "msghand thread start", "init message: Done loading", "StopNode()",
                                  "Flushed "})
        EXPECT_EQ(strLog.find(pszAbsent), std::string::npos) << pszAbsent;
}

// SIGKILL at seeded delays after each progress line of a start-up with -rescan (so the rescan's
// writes are among those cut off); each restart verifies every block at level 3, reaches the same
// tip and shows the same balance.
TEST_F(StartUpWalletRun, KilledAtEveryProgressLineRestartsWithTheSameBalance)
{
    const boost::filesystem::path base = NewDataDir("base");
    ImportAndFund(base, WalletChainKeys());
    const RunResult before = RunNode(Args(base, {"-printwallet"}));
    ASSERT_EQ(0, before.nStatus) << before.strErr;
    const std::string strBalance = PrintedAfter(before.strOut, "balance ");
    ASSERT_NE("", strBalance);
    ASSERT_NE("0 0 0", strBalance);

    const char* const PROGRESS[] = {"Verifying wallet...", "Loading block index...", "Verifying blocks...",
                                    "Loading wallet...",   "Rescanning...",          "Loading addresses...",
                                    "Done loading"};
    std::mt19937 rng(20261228);
    int nRun = 0;
    for (const char* pszLine : PROGRESS) {
        for (int nKill = 0; nKill < 5; nKill++) {
            const int nDelayMillis = std::uniform_int_distribution<int>(0, 30)(rng);
            SCOPED_TRACE(std::string(pszLine) + " SIGKILL after " + std::to_string(nDelayMillis) + " ms");
            const boost::filesystem::path datadir = dir.path() / ("kill" + std::to_string(nRun++));
            CopyDir(base, datadir);
            const size_t nLogBefore = Log(datadir).size();
            {
                Child child(RunningArgs(datadir, {"-rescan"}));
                ASSERT_TRUE(WaitFor(
                    [&] { return Log(datadir).find(std::string("init message: ") + pszLine + "\n", nLogBefore) != std::string::npos; },
                    120000)) << "hang guard";
                std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMillis));
                child.Signal(SIGKILL);
                ASSERT_TRUE(child.Wait(120000)) << "hang guard";
            }
            const RunResult r = RunNode(Args(datadir, {"-printwallet", "-checklevel=3", "-checkblocks=0"}));
            EXPECT_EQ(0, r.nStatus) << r.strErr;
            EXPECT_EQ("", r.strErr);
            EXPECT_EQ(0u, r.strOut.find(TipLine() + "\n")) << r.strOut;
            EXPECT_EQ(strBalance, PrintedAfter(r.strOut, "balance "));
            boost::system::error_code ec;
            boost::filesystem::remove_all(datadir, ec);
        }
    }
}

// "stop" through the client: the server answers, the node ends with its tip line and status 0
// after the shutdown's steps in their order, and a restart finds every key and the balance.
TEST_F(StartUpWalletRun, StopThroughTheClientShutsDownInOrderAndKeepsTheWallet)
{
    const boost::filesystem::path datadir = NewDataDir("cli");
    ImportAndFund(datadir, WalletChainKeys());
    const int nPort = NextRPCTestPort();
    ASSERT_GT(nPort, 0);
    WriteRPCConf(datadir, nPort);
    const RunResult before = RunNode(Args(datadir, {"-printwallet"}));
    ASSERT_EQ(0, before.nStatus) << before.strErr;
    const std::set<std::string> setIds = PrintedKeyIds(before.strOut);
    ASSERT_FALSE(setIds.empty());

    const std::vector<std::string> vCli = {"-testnet", "-datadir=" + datadir.string()};
    auto cli = [&](const std::string& strCommand) {
        std::vector<std::string> v = vCli;
        v.push_back(strCommand);
        return RunCli(v);
    };
    const size_t nLogBefore = Log(datadir).size();
    Child node(RunningArgs(datadir, {"-server"}));
    ASSERT_TRUE(WaitFor([&] { return cli("getblockcount").nStatus == 0; }, 120000)) << "the node's server did not come up";
    EXPECT_EQ(std::to_string(WCHAIN_TIP) + "\n", cli("getblockcount").strOut);
    const RunResult stop = cli("stop");
    EXPECT_EQ(0, stop.nStatus) << stop.strErr;
    EXPECT_EQ("Dazuzedezuv server stopping\n", stop.strOut);
    ASSERT_TRUE(node.Wait(120000)) << "the node did not stop";
    EXPECT_EQ(0, node.result.nStatus) << node.result.strErr;
    EXPECT_EQ(TipLine() + "\n", node.result.strOut);
    EXPECT_EQ("", node.result.strErr);
    // The server stops first, then the wallet files are detached, the network stopped with its
    // address file, the coins written and the environment closed.
    const std::string strLog = Log(datadir).substr(nLogBefore);
    ExpectInOrder(strLog, {"init message: Done loading\n", "Flush(false)\n", "DBFlush(false) ended", "StopNode()\n",
                           "Flushed 0 addresses to peers.dat", "Committing ", "Flush(true)\n", "DBFlush(true) ended"});

    const RunResult after = RunNode(Args(datadir, {"-printwallet"}));
    EXPECT_EQ(0, after.nStatus) << after.strErr;
    EXPECT_EQ("", after.strErr);
    EXPECT_EQ(setIds, PrintedKeyIds(after.strOut));
    EXPECT_EQ(PrintedAfter(before.strOut, "balance "), PrintedAfter(after.strOut, "balance "));
    EXPECT_EQ(0u, after.strOut.find(TipLine() + "\n")) << after.strOut;
}

// A long key-pool top-up at start-up shows its progress on the splash screen and in the log, in
// batches, before the wallet is registered and long before the server could ask for a key; the
// pool is full when start-up is done (less the new wallet's default key).
TEST_F(StartUpWalletRun, LongKeyPoolTopUpShowsItsProgressInBatches)
{
    const boost::filesystem::path datadir = NewDataDir("pool");
    const RunResult r = RunNode(Args(datadir, {"-keypool=349"}));
    ASSERT_EQ(0, r.nStatus) << r.strErr;
    const std::string strLog = Log(datadir);
    ExpectInOrder(strLog, {"init message: Loading wallet...\n", "init message: Topping up key pool (100 of 350 keys)...\n",
                           "Key pool top-up: 200 of 350 keys\n", "init message: Topping up key pool (300 of 350 keys)...\n",
                           "Key pool top-up: 350 of 350 keys\n", "init message: Topping up key pool (350 of 350 keys)...\n",
                           " wallet ", "setKeyPool.size() = 349\n", "init message: Done loading\n"});
    // The default pool of a new wallet is quick: nothing to show.
    const boost::filesystem::path small = NewDataDir("small");
    ASSERT_EQ(0, RunNode(Args(small)).nStatus);
    EXPECT_EQ(Log(small).find("Topping up key pool"), std::string::npos);
    EXPECT_NE(Log(small).find("setKeyPool.size() = 100\n"), std::string::npos);
}

} // namespace
