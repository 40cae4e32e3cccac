// The warnings shown in the status bar and returned by RPC, and the fatal abort that records its
// message there and requests shutdown.
#include <gtest/gtest.h>

#include "net/alert.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/core/wait_fixture.h"

namespace {

TEST(Warnings, PriorityOfTheSources)
{
    ArgsGuard args;
    struct Case {
        const char* checkpoint;
        const char* misc;
        bool fSafeMode;
        const char* statusbar;
        const char* rpc;
    };
    const Case cases[] = {
        {"", "", false, "", ""},
        {"cp", "", false, "cp", ""},
        {"cp", "misc", false, "misc", ""},
        {"", "misc", true, "misc", "test"},
    };
    for (const Case& c : cases) {
        SetCheckpointWarning(c.checkpoint);
        SetMiscWarning(c.misc);
        if (c.fSafeMode)
            SetArg("-testsafemode", "1");
        EXPECT_EQ(GetWarnings("statusbar"), c.statusbar);
        EXPECT_EQ(GetWarnings("rpc"), c.rpc);
    }
    SetCheckpointWarning("");
    SetMiscWarning("");
}

// Alerts that apply to this node outrank the other sources only with a higher priority; one for
// another client or an expired one is never shown.
TEST(Warnings, AlertsOutrankLowerPriorities)
{
    auto makeAlert = [](int nID, int nPriority, const char* text, int64_t nExpiration, const char* subVer) {
        CAlert alert;
        alert.nID = nID;
        alert.nPriority = nPriority;
        alert.strStatusBar = text;
        alert.nExpiration = nExpiration;
        alert.nMaxVer = 1000000;
        if (*subVer)
            alert.setSubVer.insert(subVer);
        alert.vchPayload.assign(1, (unsigned char)nID); // distinct hashes
        return alert;
    };
    const int64_t nFuture = GetAdjustedTime() + 3600;
    struct Case {
        const char* misc;
        int nPriority;
        int64_t nExpiration;
        const char* subVer;
        const char* statusbar;
    };
    const Case cases[] = {
        {"", 1, nFuture, "", "alert text"},
        {"misc", 1000, nFuture, "", "misc"},         // equal priority keeps the warning
        {"misc", 1001, nFuture, "", "alert text"},   // higher priority replaces it
        {"", 5000, nFuture, "/Other:1.0/", ""},      // for another client
        {"", 5000, GetAdjustedTime() - 1, "", ""},   // expired
    };
    for (const Case& c : cases) {
        SetMiscWarning(c.misc);
        const CAlert alert = makeAlert(7, c.nPriority, "alert text", c.nExpiration, c.subVer);
        {
            LOCK(cs_mapAlerts);
            mapAlerts[alert.GetHash()] = alert;
        }
        EXPECT_EQ(GetWarnings("statusbar"), c.statusbar) << c.nPriority;
        EXPECT_EQ(GetWarnings("rpc"), "") << "alerts never reach the RPC text";
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    SetMiscWarning("");
}

TEST(Warnings, AbortNodeRecordsTheMessageAndRequestsShutdown)
{
    LogTail log;
    EXPECT_FALSE(AbortNode("Failed to write block"));
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(GetWarnings("statusbar"), "Failed to write block");
    EXPECT_NE(log.Text().find("*** Failed to write block\n"), std::string::npos);
    ClearShutdownRequestForTesting();
    SetMiscWarning("");
}

TEST(ChainState, EqualWorkKeepsTheTipSeenFirst)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain(), 58);
    // Linear block 59 and fork block 59 have the same parent and work.
    NodeEnv::ProcessAll({LinearChain()[58]});
    NodeEnv::ProcessAll({ForkChain()[0]});
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, LinearChain()[58].GetHash());
    ASSERT_EQ(mapBlockIndex.count(ForkChain()[0].GetHash()), 1u);
    EXPECT_FALSE(mapBlockIndex[ForkChain()[0].GetHash()]->IsInMainChain());
}

} // namespace

namespace {

TEST(ChainState, BranchFailingInTheMiddleIsMarkedAndNeverConnected)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    const std::vector<CBlock> branch = Blocks("chainbadbranch.txt");
    ASSERT_EQ(branch.size(), 4u);
    NodeEnv::ProcessAll({branch[0], branch[1]}); // no more work than the tip yet

    LogTail log;
    CValidationState state;
    EXPECT_FALSE(NodeEnv::Process(branch[2], &state));
    EXPECT_EQ(state.GetDoS(), 100);
    EXPECT_NE(log.Text().find("ERROR: ConnectBlock() : coinbase pays too much (actual=30000000001 vs limit=30000000000)"),
              std::string::npos);
    EXPECT_NE(log.Text().find("REORGANIZE: Disconnect 2 blocks; " + LinearChain()[57].GetHash().ToString()), std::string::npos);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
        EXPECT_TRUE(mapBlockIndex[branch[1].GetHash()]->nStatus & BLOCK_FAILED_VALID);
        EXPECT_TRUE(FindBlockByHeight(59)->GetBlockHash() == LinearChain()[58].GetHash());
    }
    // The next block on the branch finds the failed ancestor: it and its parent are marked and
    // the node stays where it is without trying to connect them.
    LogTail logNext;
    EXPECT_TRUE(NodeEnv::Process(branch[3]));
    EXPECT_EQ(logNext.Text().find("REORGANIZE"), std::string::npos);
    EXPECT_NE(logNext.Text().find("InvalidChainFound: invalid block=" + branch[3].GetHash().ToString()), std::string::npos);
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
    for (int i : {2, 3}) {
        CBlockIndex* pindex = mapBlockIndex[branch[i].GetHash()];
        EXPECT_TRUE(pindex->nStatus & BLOCK_FAILED_CHILD) << i;
        EXPECT_EQ(setBlockIndexValid.count(pindex), 0u) << i;
    }
    EXPECT_EQ(nBestInvalidWork, mapBlockIndex[branch[3].GetHash()]->nChainWork);
}

} // namespace

namespace {

TEST(ChainState, BlockNotifyRunsOutsideInitialDownloadOnly)
{
    NodeEnv env;
    ArgsGuard args;
    const boost::filesystem::path pathOut = GetDataDir() / "notified.txt";
    boost::filesystem::remove(pathOut);
    SetArg("-blocknotify", "echo %s %s >> " + pathOut.string());
    const int64_t nNow = GetTime();
    SetMockTime(nNow);
    NodeEnv::ProcessAll(LinearChain(), 59); // the tip keeps changing: initial download
    // The test notes the tip it sees; ten seconds and more without a new one: synchronised, so
    // the next tip runs the command.
    SetMockTime(nNow + 20);
    EXPECT_TRUE(IsInitialBlockDownload());
    SetMockTime(nNow + 40);
    EXPECT_FALSE(IsInitialBlockDownload());
    NodeEnv::ProcessAll({LinearChain()[59]});
    const std::string strHash = LinearChain()[59].GetHash().GetHex();
    std::string strContent;
    // The command runs in a shell of its own: a hang guard, far above its time on a loaded machine.
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(pathOut.string());
        strContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !strContent.empty();
    }, 30000, 10)) << "hang guard: the block command never wrote its file";
    EXPECT_EQ(strContent, strHash + " " + strHash + "\n");
    // A tip change right after: initial download again, the command is not run.
    NodeEnv::ProcessAll(ForkChain());
    {
        LOCK(cs_main);
        ASSERT_EQ(hashBestChain, ForkChain().back().GetHash());
    }
    MilliSleep(200);
    std::ifstream in(pathOut.string());
    const std::string strAfter((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strAfter, strContent);
    SetMockTime(0);
}

} // namespace
