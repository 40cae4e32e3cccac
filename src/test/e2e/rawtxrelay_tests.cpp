// A raw transaction sent over JSON-RPC to one ostrine-testnode reaches its peer: node A imported
// the linear fixture chain and listens, node B downloads it from A (-connect); a transaction
// signed here with a fixture key and sent to A shows up in B's memory pool, and sending it again
// or sending a confirmed one is refused.
#include "test/support/core/spend_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/rpcnode_fixture.h"

#include <gtest/gtest.h>

using namespace json;

TEST(RawTxRelay, SentToOneNodeReachesThePoolOfItsPeer)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    const std::string strTip = TipLine((int)vChain.size(), vChain.back());

    RPCNode a(dir.path(), "a");
    ASSERT_GT(a.nRPCPort, 0);
    ASSERT_TRUE(a.node.Start({"-loadblock=" + pathImport.string(), "-server"}, {"127.0.0.1"})) << a.node.strError;
    ASSERT_TRUE(a.node.WaitForTip(strTip)) << "node A is at " << a.node.Tip();
    RPCNode b(dir.path(), "b");
    ASSERT_GT(b.nRPCPort, 0);
    // B has the chain only from A, so they are connected once B reaches A's tip.
    ASSERT_TRUE(b.node.Start({"-connect=127.0.0.1:" + std::to_string(a.node.nPort), "-listen=0", "-server"})) << b.node.strError;
    ASSERT_TRUE(b.node.WaitForTip(strTip)) << "node B is at " << b.node.Tip();
    ASSERT_TRUE(WaitFor([&] { return a.Answers() && b.Answers(); }, 30000, 20))
        << "a server did not come up";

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
