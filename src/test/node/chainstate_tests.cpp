// The warnings shown in the status bar and returned by RPC, and the fatal abort that records its
// message there and requests shutdown.
#include <gtest/gtest.h>

#include "node_env.h"
#include "support/log_tail.h"
#include "support/util_fixtures.h"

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
