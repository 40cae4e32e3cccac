// Two ostrine-testnode -server processes on 127.0.0.1, asked over JSON-RPC: node A imported the
// linear fixture chain and listens, node B connects to it with -connect and downloads the chain.
// Both report the same chain through the blockchain commands; each sees the other through the
// network commands (outbound from B, inbound at A); "onetry" opens a second connection; "stop"
// ends both.
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpcnode_fixture.h"

#include <gtest/gtest.h>

using namespace json;

TEST(RPCPeers, TwoNodesReportTheirChainAndEachOther)
{
    LinkedRPCNodes nodes;
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    RPCNode& a = nodes.a;
    RPCNode& b = nodes.b;
    const std::string strTip = nodes.strTip;
    const std::string strTipHash = LinearChain().back().GetHash().GetHex();
    const std::string strA = "127.0.0.1:" + std::to_string(a.node.nPort);

    // The same chain on both.
    for (RPCNode* p : {&a, &b}) {
        EXPECT_EQ(p->Call("getblockcount").get_int(), 60);
        EXPECT_EQ(p->Call("getblockhash", Array{60}).get_str(), strTipHash);
        const Object tip = p->Call("getblock", Array{strTipHash}).get_obj();
        EXPECT_EQ(find_value(tip, "height").get_int(), 60);
        EXPECT_EQ(find_value(tip, "confirmations").get_int(), 1);
        EXPECT_TRUE(find_value(tip, "nextblockhash").is_null());
        EXPECT_EQ(p->Call("getrawmempool"), Value(Array()));
    }

    // B's peer is A, reached by the name it was told; A sees B inbound.
    ASSERT_TRUE(WaitFor([&] { return a.Call("getconnectioncount").get_int() == 1 && b.Call("getconnectioncount").get_int() == 1; }, 30000, 20));
    const Array peersB = b.Call("getpeerinfo").get_array();
    ASSERT_EQ(peersB.size(), 1u);
    EXPECT_EQ(find_value(peersB[0].get_obj(), "addr").get_str(), strA);
    EXPECT_EQ(find_value(peersB[0].get_obj(), "inbound"), Value(false));
    EXPECT_EQ(find_value(peersB[0].get_obj(), "version").get_int(), 70001);
    EXPECT_EQ(find_value(peersB[0].get_obj(), "startingheight").get_int(), 60);
    const Array peersA = a.Call("getpeerinfo").get_array();
    ASSERT_EQ(peersA.size(), 1u);
    EXPECT_EQ(find_value(peersA[0].get_obj(), "inbound"), Value(true));
    const std::string strB = find_value(peersA[0].get_obj(), "addr").get_str();

    // Each lists the other as an added node, connected the way it is.
    struct Case {
        RPCNode* p;
        std::string name;
        const char* how;
    };
    for (const Case& c : {Case{&b, strA, "outbound"}, Case{&a, strB, "inbound"}}) {
        EXPECT_TRUE(c.p->Call("addnode", Array{c.name, "add"}).is_null());
        const Array info = c.p->Call("getaddednodeinfo", Array{true}).get_array();
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(find_value(info[0].get_obj(), "connected"), Value(true)) << c.name;
        const Array addresses = find_value(info[0].get_obj(), "addresses").get_array();
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(find_value(addresses[0].get_obj(), "address").get_str(), c.name);
        EXPECT_EQ(find_value(addresses[0].get_obj(), "connected").get_str(), c.how) << c.name;
    }

    // One more connection from B, not listed as added.
    EXPECT_TRUE(b.Call("addnode", Array{strA, "onetry"}).is_null());
    EXPECT_TRUE(WaitFor([&] { return b.Call("getconnectioncount").get_int() == 2 && a.Call("getconnectioncount").get_int() == 2; }, 30000, 20))
        << "B has " << b.Call("getconnectioncount").get_int() << " peers, A " << a.Call("getconnectioncount").get_int();
    EXPECT_EQ(write(b.Call("getaddednodeinfo", Array{false})), "{\"addednode\":\"" + strA + "\"}");

    for (RPCNode* p : {&b, &a}) {
        EXPECT_EQ(p->Call("stop").get_str(), "Dazuzedezuv server stopping");
        ASSERT_TRUE(p->node.child->Wait(120000)) << "a node did not stop";
        EXPECT_EQ(p->node.child->result.nStatus, 0);
        EXPECT_EQ(p->node.child->result.strOut, "tip " + strTip);
    }
}
