// setgenerate on a real ostrine-testnode -server with a peer on 127.0.0.1, so its miner builds
// templates and reserves a payout key from the wallet: "setgenerate false" runs under cs_main and
// cs_wallet, which an ending miner needs to give the key back, so the stop must not wait for the
// miner. Each round turns mining on, waits until the miner has reserved its key, turns it off and
// checks that the node still answers; the node then stops in order.
#include "rpc/json.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/rpc/rpcnode_fixture.h"

#include <gtest/gtest.h>

using namespace json;

namespace {

// How often the miner has built a template paying its reserved key.
size_t TemplatesBuilt(const RPCNode& node)
{
    const std::string strLog = node.node.Log();
    size_t n = 0;
    for (size_t pos = 0; (pos = strLog.find("Running DazuzedezuvMiner with", pos)) != std::string::npos; pos++)
        n++;
    return n;
}

} // namespace

TEST(MinerStopNodes, SetGenerateFalseAnswersWhileTheMinerHoldsAReservedKey)
{
    LinkedRPCNodes nodes;
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    RPCNode& miner = nodes.b; // connected to A, so its miner works
    const int nHeightBefore = miner.Call("getblockcount").get_int();

    for (int nRound = 0; nRound < 3; nRound++) {
        const size_t nBuiltBefore = TemplatesBuilt(miner);
        ASSERT_EQ(miner.Error("setgenerate", Array{true, 1}), "") << "round " << nRound;
        ASSERT_TRUE(WaitFor([&] { return TemplatesBuilt(miner) > nBuiltBefore; }, 60000, 20))
            << "round " << nRound << ": the miner built no template\n" << miner.node.Log();
        // The stop's reply: "no reply" within the hang guard is the deadlock.
        EXPECT_EQ(miner.Error("setgenerate", Array{false}), "") << "round " << nRound << " (hang guard 60 s)";
        const Value reply = miner.Reply("getblockcount", Array(), 30000);
        ASSERT_EQ(reply.type(), obj_type) << "round " << nRound << ": getblockcount got no reply (hang guard 30 s)";
        EXPECT_GE(find_value(reply.get_obj(), "result").get_int(), nHeightBefore) << "round " << nRound;
        EXPECT_FALSE(miner.Call("getgenerate").get_bool()) << "round " << nRound;
    }
    // The stopped miners ended before the wallet went: the node stops in order.
    EXPECT_TRUE(miner.node.Stop()) << miner.node.strError;
    EXPECT_TRUE(nodes.a.node.Stop()) << nodes.a.node.strError;
    EXPECT_NE(miner.node.Log().find("DazuzedezuvMiner terminated"), std::string::npos);
}
