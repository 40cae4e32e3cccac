// Start-up's stages one by one and the ordered shutdown, in process: the option values and their
// refusals, the descriptor limit, the proxies, the soft-set rules, two binds with one in use, old
// block files, the block database's rebuild question, the -txindex check, -printblock, the stop
// detector, and Shutdown's skips, pid file and concurrent call.
#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "init/init.h"
#include "init/initstages.h"
#include "init/netinit.h"
#include "init/nodeinit.h"
#include "net/net.h"
#include "node/abort.h"
#include "node/miner.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/messagebox_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/init/nodecore_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "wallet/wallet.h"

namespace {

// Restores what the option stages write.
class StageGuard
{
public:
    // Saves the fees and the coinbase flags as they are now, so it has to be created before any
    // stage runs. Noting zero words drops a command line noted by an earlier test.
    StageGuard()
        : nMinTxFee(CTransaction::nMinTxFee), nMinRelayTxFee(CTransaction::nMinRelayTxFee), nPayTxFee(nTransactionFee),
          coinbaseFlags(COINBASE_FLAGS)
    {
        NoteCommandLine(0, nullptr);
    }
    // Fees and flags return to their saved values, but the network state is set to fixed ones: no
    // limits, no proxies, Tor unreachable, no listening sockets. Whatever a test had set there
    // before creating the guard is therefore lost.
    ~StageGuard()
    {
        CTransaction::nMinTxFee = nMinTxFee;
        CTransaction::nMinRelayTxFee = nMinRelayTxFee;
        nTransactionFee = nPayTxFee;
        COINBASE_FLAGS = coinbaseFlags;
        NoteCommandLine(0, nullptr);
        for (int n = 0; n < NET_MAX; n++) {
            SetLimited((enum Network)n, false);
            SetProxy((enum Network)n, CService(), 0);
        }
        SetNameProxy(CService(), 0);
        SetReachable(NETWORK_TOR, false);
        // The descriptors are closed before the list is emptied, since the list is what the guard
        // knows them by. A socket left in it would also upset the test that expects exactly one.
        for (SOCKET s : vhListenSocket)
            close(s);
        vhListenSocket.clear();
    }

private:
    ArgsGuard args;
    int64_t nMinTxFee, nMinRelayTxFee, nPayTxFee;
    CScript coinbaseFlags;
};

// Returns the message only when exactly one box was shown. Otherwise it records a failure and
// returns "", which keeps v[0] off an empty list. The checks are EXPECT ones because a fatal gtest
// assertion cannot be used in a function that returns a value.
std::string OnlyBox(MessageBoxRecorder& boxes, unsigned int nStyle)
{
    const std::vector<RecordedBox> v = boxes.Boxes();
    EXPECT_EQ(v.size(), 1u);
    if (v.size() != 1)
        return "";
    EXPECT_EQ(v[0].nStyle, nStyle);
    EXPECT_EQ(v[0].strCaption, "");
    return v[0].strMessage;
}

} // namespace

TEST(OptionValues, FeesAndTheirRefusals)
{
    struct Case {
        const char* option;
        const char* value;
        bool fOk;
        const char* box; // the one message shown, empty for none
        int64_t nFee;    // the global the option sets, when it was taken
    };
    // Amounts are counted in units of 0.00001: "0.00001" gives 1 and "0.25" gives 25000. The fee
    // of 25000 passes silently, while 25001 is one unit more and draws the warning but is still
    // taken. Zero is refused for -mintxfee.
    const Case cases[] = {
        {"-mintxfee", "0", false, "Invalid amount for -mintxfee=<amount>: '0'", 0},
        {"-mintxfee", "abc", false, "Invalid amount for -mintxfee=<amount>: 'abc'", 0},
        {"-mintxfee", "0.00001", true, "", 1},
        {"-minrelaytxfee", "-1", false, "Invalid amount for -minrelaytxfee=<amount>: '-1'", 0},
        {"-paytxfee", "x", false, "Invalid amount for -paytxfee=<amount>: 'x'", 0},
        {"-paytxfee", "0.25", true, "", 25000},
        {"-paytxfee", "0.25001", true,
         "Warning: -paytxfee is set very high! This is the transaction fee you will pay if you send a transaction.", 25001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        // A guard per case, so that a fee taken in one row is undone before the next row runs.
        StageGuard guard;
        SetOptions({{c.option, c.value}});
        MessageBoxRecorder boxes;
        EXPECT_EQ(ReadOptionValues(), c.fOk);
        // The first character is zero for an empty text, meaning no box is expected. The one
        // message is an error if the value was refused and a warning if it was taken.
        if (*c.box)
            EXPECT_EQ(OnlyBox(boxes, c.fOk ? STYLE_WARNING : STYLE_ERROR), c.box);
        else
            EXPECT_TRUE(boxes.Boxes().empty());
        if (c.fOk) {
            // Picks the global that belongs to the option. Refused rows do not get here, so their
            // nFee of 0 is only a filler.
            const int64_t nSet = std::string(c.option) == "-paytxfee" ? nTransactionFee
                                 : std::string(c.option) == "-mintxfee" ? CTransaction::nMinTxFee
                                                                         : CTransaction::nMinRelayTxFee;
            EXPECT_EQ(nSet, c.nFee);
        }
    }
}

TEST(OptionValues, SecretsOnTheCommandLine)
{
    StageGuard guard;
    // The password is taken with a warning that never quotes it; the checkpoint key is refused.
    const char* argvPassword[] = {"prog", "-rpcpassword=hunter2", "-server"};
    // The words noted here and the values set on the next line are separate inputs: the first tell
    // where an option came from, the second what it holds.
    NoteCommandLine(3, argvPassword);
    SetOptions({{"-rpcpassword", "hunter2"}, {"-server", ""}});
    {
        MessageBoxRecorder boxes;
        EXPECT_TRUE(ReadOptionValues());
        const std::string strBox = OnlyBox(boxes, STYLE_WARNING);
        // Comparing the whole message, not a part of it, is what proves that the password itself
        // does not appear.
        EXPECT_EQ(strBox, "Warning: -rpcpassword on the command line can be read by other users of this computer; put "
                          "rpcpassword=<pw> in the configuration file instead.");
        EXPECT_TRUE(fServer);
    }
    // From the configuration file (not on the command line) it passes without a word.
    NoteCommandLine(1, argvPassword);
    {
        // With a count of 1 only "prog" was noted, while -rpcpassword keeps its value from above.
        // The source is the one thing that changed, so the missing warning must come from it.
        MessageBoxRecorder boxes;
        EXPECT_TRUE(ReadOptionValues());
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    // Two dashes here but one in the option's name below: the refusal has to recognise the longer
    // spelling on the command line too.
    const char* argvKey[] = {"prog", "--checkpointkey=abc"};
    NoteCommandLine(2, argvKey);
    SetOptions({{"-checkpointkey", "abc"}});
    MessageBoxRecorder boxes;
    EXPECT_FALSE(ReadOptionValues());
    EXPECT_NE(OnlyBox(boxes, STYLE_ERROR).find("may not be given on the command line"), std::string::npos);
    // StageGuard does not save fServer, which the -server option turned on above, so it is put
    // back by hand.
    fServer = false;
}

TEST(OptionValues, CoinbaseFlagsGainTheP2SHMark)
{
    StageGuard guard;
    SetOptions({});
    // Emptied first so that the comparison sees only what ReadOptionValues adds.
    COINBASE_FLAGS.clear();
    ASSERT_TRUE(ReadOptionValues());
    // In a script, a short piece of data is preceded by its length: 6 for the six characters of
    // "/P2SH/".
    const std::vector<unsigned char> vExpected = {6, '/', 'P', '2', 'S', 'H', '/'};
    EXPECT_EQ(std::vector<unsigned char>(COINBASE_FLAGS.begin(), COINBASE_FLAGS.end()), vExpected);
}

// The hard limit can only be lowered for good, so each case runs in a child process.
TEST(ConnectionLimit, FollowsTheHardOpenFileLimit)
{
    struct Case {
        rlim_t nSoft, nHard;
        const char* maxconnections;
        const char* text; // the log line, or the refusal
    };
    // The numbers keep 150 descriptors apart from the connections: 200 - 150 = 50 and 1023 - 150 =
    // 873. With 100 there is not even that reserve, hence the refusal. A value of -5 counts as 0,
    // though 160 - 150 = 10 would fit.
    const Case cases[] = {
        {200, 200, "125", "Using at most 50 connections (200 file descriptors available)\n"},
        {100, 100, "125", "Not enough file descriptors available."},
        // The soft limit is raised to what the connections need, never lowered.
        {160, 1100, "5000", "Using at most 873 connections (1023 file descriptors available)\n"},
        {160, 1100, "-5", "Using at most 0 connections (160 file descriptors available)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxconnections + std::string(" under ") + std::to_string(c.nHard));
        int fds[2];
        // Carries the child's result back as text, because a gtest failure recorded in the child
        // would not reach this process.
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const struct rlimit limit = {c.nSoft, c.nHard};
            std::string strOut;
            // The exit code tells the parent how far the child got: 3 when the limit could not be
            // set, 2 for an incomplete write, 0 for success. _exit leaves without flushing the
            // stdio buffers copied by fork, so pending test output is not printed twice.
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(3);
            // No guard is needed here: the options and the connection count change only in the
            // child and vanish with it.
            SetOptions({{"-maxconnections", c.maxconnections}});
            int nFD = 0;
            std::string strError;
            if (SetConnectionLimit(nFD, strError))
                strOut = strprintf("Using at most %i connections (%i file descriptors available)\n", nMaxConnections, nFD);
            else
                strOut = strError;
            const ssize_t nWritten = write(fds[1], strOut.data(), strOut.size());
            _exit(nWritten == (ssize_t)strOut.size() ? 0 : 2);
        }
        // The parent has to give up its own write end before reading. read returns 0 only once all
        // write ends are closed, so the loop below would otherwise wait forever.
        close(fds[1]);
        std::string strOut;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            strOut.append(buf, n);
        close(fds[0]);
        int status = 0;
        // Collects the child after its output has been read to the end; anything but a normal exit
        // with code 0 fails the case.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(strOut, c.text);
    }
}

TEST(OptionRules, SalvageImpliesRescanAfterTheNetworkRules)
{
    struct Case {
        std::vector<std::pair<std::string, std::string> > vArgs;
        bool fRescan, fListen;
    };
    // An empty value counts as on, so the first row gains -rescan. An explicit -rescan=0 is
    // stronger than the rule, and -salvagewallet=0 does not trigger it. In the last row -bind has
    // already set -listen, so -proxy can no longer turn it off.
    const Case cases[] = {
        {{{"-salvagewallet", ""}}, true, true},
        {{{"-salvagewallet", "1"}, {"-rescan", "0"}}, false, true},
        {{{"-salvagewallet", "0"}}, false, true},
        {{{"-proxy", "127.0.0.1"}, {"-bind", "127.0.0.1"}}, false, true}, // -bind soft-sets first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vArgs.front().first + "=" + c.vArgs.front().second);
        StageGuard guard;
        SetOptions(c.vArgs);
        ApplyOptionRules();
        // The second arguments are what an unset option reads as. A true fRescan therefore needs
        // the rule to have set it, whereas a true fListen may also mean that nothing touched
        // -listen.
        EXPECT_EQ(GetBoolArg("-rescan", false), c.fRescan);
        EXPECT_EQ(GetBoolArg("-listen", true), c.fListen);
    }
}

TEST(NetworkProxies, SocksProxyAndOnionProxy)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string> > vArgs;
        const char* error;                        // empty: accepted
        const char *ipv4, *ipv6, *tor, *nameproxy; // "host:port/version", empty for none
    };
    // An address without a port gets 9070. SOCKS 4 covers only IPv4 here, so IPv6 and name lookups
    // get no proxy, while Tor takes the same address with version 5. An -onlynet that excludes
    // IPv4 leaves its column empty. Refused rows expect no proxy at all.
    const Case cases[] = {
        {"socks 3", {{"-socks", "3"}}, "Unknown -socks proxy version requested: 3", "", "", "", ""},
        {"bad proxy", {{"-proxy", "proxy.invalid"}}, "Invalid -proxy address: 'proxy.invalid'", "", "", "", ""},
        {"bad tor", {{"-tor", "300.0.0.1"}}, "Invalid -tor address: '300.0.0.1'", "", "", "", ""},
        {"proxy serves every network", {{"-proxy", "127.0.0.1"}}, "", "127.0.0.1:9070/5", "127.0.0.1:9070/5",
         "127.0.0.1:9070/5", "127.0.0.1:9070/5"},
        {"socks 4 leaves IPv6 and names", {{"-proxy", "127.0.0.1:1"}, {"-socks", "4"}}, "", "127.0.0.1:1/4", "",
         "127.0.0.1:1/5", ""},
        {"tor=0 keeps onions off", {{"-proxy", "127.0.0.1:1"}, {"-tor", "0"}}, "", "127.0.0.1:1/5", "127.0.0.1:1/5", "",
         "127.0.0.1:1/5"},
        {"tor alone", {{"-tor", "127.0.0.1:2"}}, "", "", "", "127.0.0.1:2/5", ""},
        {"onlynet ipv6 keeps the IPv4 proxy off", {{"-proxy", "127.0.0.1:1"}, {"-onlynet", "ipv6"}}, "", "",
         "127.0.0.1:1/5", "127.0.0.1:1/5", "127.0.0.1:1/5"},
    };
    // The proxy is ignored when fSet is false, since the variable is shared by four lookups and
    // may still hold an earlier answer. It must stay a reference: the calls below fill it while
    // the arguments are being evaluated, and a copy could be taken too early.
    const auto Shown = [](bool fSet, const proxyType& proxy) {
        return fSet ? proxy.first.ToStringIPPort() + "/" + std::to_string(proxy.second) : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageGuard guard;
        std::vector<std::pair<std::string, std::string> > vArgs = c.vArgs;
        // Added to each case so that SetUpNetwork opens no listening port while the proxies are
        // tested.
        vArgs.push_back({"-listen", "0"});
        SetOptions(vArgs);
        std::string strError;
        EXPECT_EQ(SetUpNetwork(strError), !*c.error);
        EXPECT_EQ(strError, c.error);
        proxyType proxy;
        EXPECT_EQ(Shown(GetProxy(NETWORK_IPV4, proxy), proxy), c.ipv4);
        EXPECT_EQ(Shown(GetProxy(NETWORK_IPV6, proxy), proxy), c.ipv6);
        EXPECT_EQ(Shown(GetProxy(NETWORK_TOR, proxy), proxy), c.tor);
        EXPECT_EQ(Shown(GetNameProxy(proxy), proxy), c.nameproxy);
        if (!*c.error) {
            // Tor counts as reachable exactly when a Tor proxy is expected; with -tor=0 there is
            // none, so it stays unreachable even though -proxy is set.
            EXPECT_EQ(vfReachable[NETWORK_TOR], *c.tor != 0);
        }
    }
}

TEST(NetworkSetUp, TwoBindsWithOneInUseShowItsErrorAndListenOnTheOther)
{
    StageGuard guard;
    // A socket of this test holds the first port.
    const SOCKET hBusy = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, so the test depends on no fixed number.
    // getsockname below reads back which port it was.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(hBusy, (sockaddr*)&addr, sizeof(addr)), 0);
    ASSERT_EQ(listen(hBusy, 1), 0);
    socklen_t nLen = sizeof(addr);
    getsockname(hBusy, (sockaddr*)&addr, &nLen);
    const std::string strBusy = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    // Both maps are filled by hand to give one option two values: the occupied address first, then
    // port 0, for which the system finds a free port.
    mapArgs["-bind"] = "127.0.0.1:0";
    mapMultiArgs["-bind"] = {strBusy, "127.0.0.1:0"};
    MessageBoxRecorder boxes;
    std::string strError;
    // One working address is enough for success. The failed one is reported in a box but does not
    // end the set-up or keep the second from being tried.
    EXPECT_TRUE(SetUpNetwork(strError)) << strError;
    EXPECT_NE(OnlyBox(boxes, STYLE_ERROR).find("Unable to bind to " + strBusy), std::string::npos);
    EXPECT_EQ(vhListenSocket.size(), 1u);
    close(hBusy);
}

// Fixture for tests that need a stored chain and then open it again. The fatal checks in its
// helpers end only the helper, not the test that called it.
class BlockDatabaseTest : public NodeCoreTest
{
protected:
    // The linear chain on disk, the stores closed again.
    static void StoreLinearChain()
    {
        std::string strError;
        ASSERT_TRUE(LoadNodeChain(strError)) << strError;
        for (const CBlock& block : LinearChain())
            ASSERT_TRUE(NodeEnv::Process(block));
        // Closes the stores so that a test can alter the files and have them read afresh by the
        // next load.
        ShutdownNodeCore();
    }
    // Flips one byte of the undo data, which verification at level 2 reads.
    static void DamageUndoFile() { ASSERT_TRUE(FlipFileByte(GetDataDir() / "blocks" / "rev00000.dat", 100)); }
};

TEST_F(BlockDatabaseTest, DamagedFilesBringTheRebuildQuestion)
{
    StoreLinearChain();
    DamageUndoFile();
    SetArg("-checklevel", "2");
    const std::string strQuestion = "Corrupted block database detected.\nDo you want to rebuild the block database now?";
    int64_t nStart = 0;
    {
        // Declined: start-up ends without another word and without a rebuild.
        MessageBoxRecorder boxes(false);
        // The question belongs to a load that is not already a rebuild; with fReindex set, a
        // failure ends in an error instead, as the next test shows.
        fReindex = false;
        EXPECT_FALSE(LoadBlockDatabase(nStart));
        EXPECT_EQ(OnlyBox(boxes, 0x10040402u), strQuestion);
        EXPECT_FALSE(fReindex);
    }
    {
        // Accepted: both stores reopen wiped, the reindex is marked and the stop request cleared.
        MessageBoxRecorder boxes(true);
        // Requested up front so that the check for no request further down proves that accepting
        // the rebuild cleared it.
        StartShutdown();
        EXPECT_TRUE(LoadBlockDatabase(nStart));
        EXPECT_EQ(OnlyBox(boxes, 0x10040402u), strQuestion);
        EXPECT_TRUE(fReindex);
        EXPECT_FALSE(ShutdownRequested());
        bool fMarked = false;
        // Read from the reopened store and not from the global, so the mark is known to be in the
        // database as well.
        ASSERT_TRUE(pblocktree->ReadReindexing(fMarked));
        EXPECT_TRUE(fMarked);
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, nullptr);
        EXPECT_EQ(mapBlockIndex.size(), 0u); // the reindex has not run yet, not even for genesis
    }
}

TEST_F(BlockDatabaseTest, AFailureDuringARebuildEndsWithTheLoadErrorAndNoQuestion)
{
    // "blocks/index" as a plain file: the block-tree store cannot open.
    boost::filesystem::create_directories(GetDataDir() / "blocks");
    { std::ofstream((GetDataDir() / "blocks" / "index").string()) << "x"; }
    fReindex = true;
    // Set to answer yes: if the rebuild question did appear, it would be recorded and the single
    // expected message would not match.
    MessageBoxRecorder boxes(true);
    LogTail log;
    int64_t nStart = 0;
    EXPECT_FALSE(LoadBlockDatabase(nStart));
    EXPECT_EQ(OnlyBox(boxes, STYLE_ERROR), "Error opening block database");
    EXPECT_NE(log.Text().find("ERROR: opening the block database: "), std::string::npos);
    // Removed so that later tests can have a directory at this path.
    boost::filesystem::remove(GetDataDir() / "blocks" / "index");
}

TEST_F(BlockDatabaseTest, TxindexMismatchAndPrintBlock)
{
    StoreLinearChain();
    std::string strError;
    ASSERT_TRUE(LoadNodeChain(strError)) << strError;
    {
        // The chain was stored without -txindex, so asking for it now contradicts what the
        // database was built with.
        SetArg("-txindex", "1");
        MessageBoxRecorder boxes;
        EXPECT_FALSE(CheckLoadedBlockDatabase(GetTimeMillis()));
        EXPECT_EQ(OnlyBox(boxes, STYLE_ERROR), "You need to rebuild the databases using -reindex to change -txindex");
        // Has to go before the -printblock parts, or they would stop at the same mismatch and
        // print nothing.
        mapArgs.erase("-txindex");
    }
    {
        // An empty prefix prints every block, genesis included, then start-up stops.
        SetArg("-printblock", "");
        LogTail log;
        EXPECT_FALSE(CheckLoadedBlockDatabase(GetTimeMillis()));
        const std::string strLog = log.Text();
        size_t nBlocks = 0;
        // Searching on from pos + 1 finds the next block instead of the same one again.
        for (size_t pos = strLog.find("CBlock(hash="); pos != std::string::npos; pos = strLog.find("CBlock(hash=", pos + 1))
            nBlocks++;
        // LinearChain() leaves out the genesis block, which accounts for the one added.
        EXPECT_EQ(nBlocks, LinearChain().size() + 1);
        EXPECT_NE(strLog.find("CBlock(hash=" + LinearChain()[7].GetHash().ToString()), std::string::npos);
    }
    {
        // A hash is printed in hexadecimal, so none can begin with "zz".
        SetArg("-printblock", "zz");
        LogTail log;
        EXPECT_FALSE(CheckLoadedBlockDatabase(GetTimeMillis()));
        EXPECT_EQ(log.Text().find("CBlock(hash="), std::string::npos);
        EXPECT_NE(log.Text().find("No blocks matching zz were found\n"), std::string::npos);
    }
}

TEST_F(BlockDatabaseTest, OldBlockFilesAreLinkedOnceAndMarkAReindex)
{
    const boost::filesystem::path dir = GetDataDir();
    // Number 3 is left out on purpose. Old files count from 1 and new ones from 0, so blk0001.dat
    // becomes blk00000.dat and blk0002.dat becomes blk00001.dat.
    for (const char* name : {"blk0001.dat", "blk0002.dat", "blk0004.dat"})
        std::ofstream((dir / name).string()) << name;
    LogTail log;
    LinkOldBlockFiles();
    EXPECT_TRUE(fReindex);
    struct stat st;
    ASSERT_EQ(stat((dir / "blocks" / "blk00000.dat").string().c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u); // a link, not a copy
    EXPECT_TRUE(boost::filesystem::exists(dir / "blocks" / "blk00001.dat"));
    EXPECT_FALSE(boost::filesystem::exists(dir / "blocks" / "blk00002.dat")); // stops at the missing blk0003.dat
    EXPECT_NE(log.Text().find("Hardlinked " + (dir / "blk0002.dat").string() + " -> " +
                              (dir / "blocks" / "blk00001.dat").string() + "\n"),
              std::string::npos);

    // With "blocks" present nothing is linked and only -reindex marks a reindex.
    boost::filesystem::remove(dir / "blocks" / "blk00001.dat");
    // fReindex is still true from the first call. That it turns false shows that the call sets it
    // anew from the option, and the link removed just before shows that none is made again.
    LinkOldBlockFiles();
    EXPECT_FALSE(fReindex);
    EXPECT_FALSE(boost::filesystem::exists(dir / "blocks" / "blk00001.dat"));
    for (const char* name : {"blk0001.dat", "blk0002.dat", "blk0004.dat"})
        boost::filesystem::remove(dir / name);
}

TEST(StopRequest, DetectorInterruptsTheGroupOnlyForALaterRequest)
{
    ClearShutdownRequestForTesting();
    boost::thread_group group;
    std::atomic<bool> fInterrupted(false);
    group.create_thread([&] {
        try {
            // At most 3000 * 10 ms, about 30 seconds. The sleep is where the interruption arrives,
            // as an exception.
            for (int i = 0; i < 3000; i++) // bounded, so a detector that never fires fails the test
                MilliSleep(10);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    // Published by the detector thread itself, so that the test can wait for it to start and then
    // watch whether it sleeps.
    std::atomic<pid_t> nDetectorTid(0);
    boost::thread detector([&] {
        nDetectorTid = CurrentThreadId();
        DetectShutdownThread(&group);
    });
    ASSERT_TRUE(WaitFor([&] { return nDetectorTid.load() != 0; }));
    // The detector tests the flag once, then sleeps: a request made once it sleeps comes after
    // that first test and is found by the test after the sleep.
    ASSERT_TRUE(WaitUntilAsleep(nDetectorTid)) << "the detector ended before any request";
    StartShutdown();
    // The detector returns after interrupting the group, so once it is joined the worker is sure
    // to end soon.
    detector.join();
    group.join_all();
    EXPECT_TRUE(fInterrupted);

    // Already requested as it starts: it returns and interrupts nothing.
    boost::thread_group other;
    std::atomic<bool> fStop(false), fOtherInterrupted(false);
    other.create_thread([&] {
        try {
            while (!fStop)
                MilliSleep(10);
        } catch (const boost::thread_interrupted&) {
            fOtherInterrupted = true;
        }
    });
    // Runs on the test's own thread and relies on the request made above still being set; without
    // it the call would not return.
    DetectShutdownThread(&other);
    // Lets the worker end normally, so fOtherInterrupted can only become true through an
    // interruption.
    fStop = true;
    other.join_all();
    EXPECT_FALSE(fOtherInterrupted);
    // The request is global to the process and would otherwise be seen by the tests that follow.
    ClearShutdownRequestForTesting();
}

TEST(ShutdownTest, AfterAnEarlyFailureItSkipsWhatWasNotCreatedAndRemovesThePidFile)
{
    NodeEnv::Reset();
    // These two checks secure the starting point: without a coins view or a wallet, Shutdown has
    // to get past the steps that would use them.
    ASSERT_EQ(pcoinsTip, nullptr);
    ASSERT_EQ(pwalletMain, nullptr);
    const boost::filesystem::path pathPid = GetPidFile();
    EXPECT_EQ(pathPid, GetDataDir() / "zezerozidove.pid");
    { std::ofstream(pathPid.string()) << "4242\n"; } // left by another program
    Shutdown();
    EXPECT_FALSE(boost::filesystem::exists(pathPid));
    EXPECT_EQ(pblocktree, nullptr);
    Shutdown(); // a missing pid file is no error
}

TEST(ShutdownTest, AConcurrentCallReturnsWhileTheFirstRuns)
{
    NodeEnv::Reset();
    // Declared outside the locked scope because it must be joined after cs_main is released; the
    // first call needs that lock to finish.
    std::thread first;
    {
        // Holding cs_main stops the first call at its chain-state step, inside its own lock.
        // Released on every way out of this scope, a failed wait included.
        LOCK(cs_main);
        first = std::thread(&Shutdown);
        // Linux limits a thread name to 15 characters and a terminating zero, which
        // "talvane-shutoff" fills exactly.
        char szName[16] = {};
        const pthread_t handle = first.native_handle();
        // Not a fatal check: returning here would destroy a thread that is still joinable, and
        // that ends the whole process.
        EXPECT_TRUE(WaitFor([&] {
            pthread_getname_np(handle, szName, sizeof(szName));
            return std::string(szName) == "talvane-shutoff";
        }));
        std::future<void> second = std::async(std::launch::async, &Shutdown);
        // The first call cannot finish while cs_main is held here, so a second call that is ready
        // within 10 seconds did not wait for it.
        EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    first.join();
}
