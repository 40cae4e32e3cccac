// A raw transaction sent over JSON-RPC to one ostrine-testnode reaches its peer: node A imported
// the linear fixture chain and listens, node B downloads it from A (-connect); a transaction
// signed here with a fixture key and sent to A shows up in B's memory pool, and sending it again
// or sending a confirmed one is refused.
#include "test/support/core/spend_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/rpcnode_fixture.h"

#include <gtest/gtest.h>

using namespace json;

TEST(RawTxRelay, SentToOneNodeReachesThePoolOfItsPeer)
{
    // B has the chain only from A, so they are peers.
    LinkedRPCNodes nodes;
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    RPCNode& a = nodes.a;
    RPCNode& b = nodes.b;
    const std::vector<CBlock>& vChain = LinearChain();
    const std::string strTip = nodes.strTip;

    const CTransaction tx = SpendFixtureOutput(vChain[9].vtx[0], 0, 1234500, 3); // block 10's coinbase
    const std::string strTxid = tx.GetHash().GetHex();
    const Value sent = a.Reply("sendrawtransaction", Array{RawHex(tx)});
    ASSERT_EQ(sent.type(), obj_type) << "no reply";
    ASSERT_TRUE(find_value(sent.get_obj(), "error").is_null()) << write(sent);
    EXPECT_EQ(find_value(sent.get_obj(), "result").get_str(), strTxid);

    // B finds it in its pool: no block members.
    Value seen;
    EXPECT_TRUE(WaitFor([&] {
        seen = b.Reply("getrawtransaction", Array{strTxid, 1});
        return seen.type() == obj_type && find_value(seen.get_obj(), "error").is_null();
    }, 30000, 20)) << "B never had the transaction: " << write(seen);
    if (seen.type() == obj_type && find_value(seen.get_obj(), "error").is_null()) {
        const Object& result = find_value(seen.get_obj(), "result").get_obj();
        EXPECT_EQ(find_value(result, "hex").get_str(), RawHex(tx));
        EXPECT_TRUE(find_value(result, "blockhash").is_null());
    }

    // Both pools hold it now; a confirmed transaction is refused by its coins.
    EXPECT_EQ(a.Error("sendrawtransaction", Array{RawHex(tx)}), "-22 TX rejected");
    EXPECT_EQ(b.Error("sendrawtransaction", Array{RawHex(tx)}), "-22 TX rejected");
    EXPECT_EQ(a.Error("sendrawtransaction", Array{RawHex(vChain.back().vtx[0])}), "-5 transaction already in block chain");

    for (RPCNode* p : {&b, &a}) {
        EXPECT_TRUE(p->node.Stop()) << p->node.strError;
        EXPECT_EQ(p->node.child->result.strOut, "tip " + strTip);
    }
}
