// The send commands between two ostrine-testnode -server processes on 127.0.0.1: node A holds
// the committed wallet chain's keys and funds, node B a wallet of its own on the same chain and
// A as its only peer. A pays B's new addresses with sendtoaddress, sendfrom and sendmany; B sees
// every receipt unconfirmed (nothing is mined) and A charges the sending accounts. Outputs that
// A locks are gone after its restart.
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/rpc/rpcnode_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace json;

namespace {

class SendNodesRun : public WalletNodeRun
{
protected:
    // The node runs on a copy of the data directory, with its JSON-RPC credentials added to the
    // configuration file the copy brings along.
    void Place(RPCNode& node, const boost::filesystem::path& datadir)
    {
        boost::filesystem::remove_all(node.node.dir);
        CopyDir(datadir, node.node.dir);
        WriteRPCConf(node.node.dir, node.nRPCPort);
    }
    static double Real(RPCNode& node, const std::string& strMethod, const Array& params)
    {
        const Value v = node.Call(strMethod, params);
        return v.type() == real_type || v.type() == int_type ? v.get_real() : -1e18;
    }
};

} // namespace

TEST_F(SendNodesRun, PaymentsReachThePeersWalletAndChargeTheSendingAccounts)
{
    const boost::filesystem::path payer = NewDataDir("payer");
    ImportAndFund(payer, WalletChainKeys());
    const boost::filesystem::path payee = NewDataDir("payee");
    ImportAndFund(payee, {});

    RPCNode b(dir.path(), "b");
    Place(b, payee);
    ASSERT_TRUE(b.node.Start({"-server"}, {"127.0.0.1"})) << b.node.strError;
    RPCNode a(dir.path(), "a");
    Place(a, payer);
    ASSERT_TRUE(a.node.Start({"-server", "-connect=127.0.0.1:" + std::to_string(b.node.nPort), "-listen=0"}))
        << a.node.strError;
    ASSERT_TRUE(WaitFor([&] { return a.Answers() && b.Answers(); }, 120000, 20)) << "a server did not come up";
    // Each side has the other's version message: from then on A relays its payments to B.
    const auto HasPeerVersion = [](RPCNode& node) {
        const Value peers = node.Call("getpeerinfo");
        return peers.type() == array_type && peers.get_array().size() == 1 &&
               find_value(peers.get_array()[0].get_obj(), "version").get_int() > 0;
    };
    ASSERT_TRUE(WaitFor([&] { return HasPeerVersion(a) && HasPeerVersion(b); }, 30000, 20)) << "no handshake";

    // A's accounts before (the fixture chain labels nothing in a node's wallet: all is "").
    const double dDefaultBefore = Real(a, "getbalance", Array{""});
    const double dMainBefore = Real(a, "getbalance", Array{"main"});
    ASSERT_DOUBLE_EQ(dMainBefore, 0.0);
    ASSERT_TRUE(a.Call("move", Array{"", "main", 100}).get_bool());

    std::vector<std::string> vTo;
    for (int n = 0; n < 4; n++)
        vTo.push_back(b.Call("getnewaddress", Array{"from a"}).get_str());
    const std::string strTx1 = a.Call("sendtoaddress", Array{vTo[0], 10, "rent", "landlord"}).get_str();
    const std::string strTx2 = a.Call("sendfrom", Array{"main", vTo[1], 20}).get_str();
    Object amounts;
    amounts.push_back(Pair(vTo[2], 3));
    amounts.push_back(Pair(vTo[3], 4));
    const std::string strTx3 = a.Call("sendmany", Array{"main", amounts, 1, "split"}).get_str();
    for (const std::string& str : {strTx1, strTx2, strTx3})
        EXPECT_EQ(str.size(), 64u);

    // B: each receipt at depth 0, nothing confirmed.
    const double dExpected[] = {10, 20, 3, 4};
    EXPECT_TRUE(WaitFor([&] { return Real(b, "getreceivedbyaccount", Array{"from a", 0}) == 37.0; }, 60000, 50))
        << "B received " << Real(b, "getreceivedbyaccount", Array{"from a", 0});
    for (size_t i = 0; i < vTo.size(); i++) {
        EXPECT_DOUBLE_EQ(Real(b, "getreceivedbyaddress", Array{vTo[i], 0}), dExpected[i]) << i;
        EXPECT_DOUBLE_EQ(Real(b, "getreceivedbyaddress", Array{vTo[i]}), 0.0) << i;
    }
    EXPECT_DOUBLE_EQ(Real(b, "getbalance", Array{}), 0.0);

    // A: "main" paid 27 coins and two fees, "" the move, 10 coins and one fee. Fees are small.
    const double dMainCharged = 100 - Real(a, "getbalance", Array{"main"});
    const double dDefaultCharged = dDefaultBefore - Real(a, "getbalance", Array{""});
    EXPECT_GE(dMainCharged, 27.0);
    EXPECT_LT(dMainCharged, 27.1);
    EXPECT_GE(dDefaultCharged, 110.0);
    EXPECT_LT(dDefaultCharged, 110.1);

    // Locked outputs live in memory only.
    Array outputs{Object{Pair("txid", strTx1), Pair("vout", 0)}};
    ASSERT_TRUE(a.Call("lockunspent", Array{false, outputs}).get_bool());
    EXPECT_EQ(a.Call("listlockunspent").get_array().size(), 1u);
    ASSERT_TRUE(a.node.Stop()) << a.node.strError;
    ASSERT_TRUE(a.node.Start({"-server"})) << a.node.strError;
    ASSERT_TRUE(WaitFor([&] { return a.Answers(); }, 120000, 20));
    EXPECT_EQ(write(a.Call("listlockunspent")), "[]");
    // The payments outlived the restart.
    EXPECT_DOUBLE_EQ(Real(a, "getbalance", Array{"main"}), 100 - dMainCharged);

    EXPECT_TRUE(a.node.Stop()) << a.node.strError;
    EXPECT_TRUE(b.node.Stop()) << b.node.strError;
}
