// The checkpoint and alert commands between two ostrine-testnode -server processes on 127.0.0.1:
// node A imported the linear fixture chain and listens, node B connects to it and downloads the
// chain. A checkpoint master (A, with the test network's master key in its configuration file)
// sends checkpoints that B shows; alerts signed with the test network's alert key (both keys are
// test fixtures) reach B, whose status bar shows the one of highest priority in force.
#include "test/support/core/keys_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "test/support/rpc/rpcnode_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace json;

namespace {

// Appends lines to a node's configuration file before it starts.
void AddToConfig(RPCNode& node, const std::string& strLines)
{
    std::ofstream conf((node.node.dir / "dazuzedezuv.conf").string(), std::ios::app);
    conf << strLines;
}

// The text after "statusbar " in the output of a node stopped with -printwarnings.
std::string StatusBarAtStop(RPCNode& node)
{
    if (!node.node.Stop())
        return "did not stop: " + node.node.strError;
    const std::string& strOut = node.node.child->result.strOut;
    const size_t nStart = strOut.find("statusbar ");
    if (nStart == std::string::npos)
        return "no statusbar line";
    const size_t nEnd = strOut.find('\n', nStart);
    return strOut.substr(nStart + 10, nEnd - nStart - 10);
}

// The node's getcheckpoint hash equals the block's; polled, as the checkpoint travels by relay.
bool ShowsCheckpoint(RPCNode& node, const uint256& hash)
{
    return WaitFor([&] { return find_value(node.Call("getcheckpoint").get_obj(), "synccheckpoint").get_str() == hash.GetHex(); },
                   30000, 50);
}

// Both nodes list one peer whose "version" they have read. A relay to a peer before that can
// reach it ahead of the handshake, where it is not read.
bool Shaken(RPCNode& a, RPCNode& b)
{
    return WaitFor(
        [&] {
            for (RPCNode* p : {&a, &b}) {
                const Array peers = p->Call("getpeerinfo").get_array();
                if (peers.size() != 1 || find_value(peers[0].get_obj(), "version").get_int() != PROTOCOL_VERSION)
                    return false;
            }
            return true;
        },
        30000, 20);
}

} // namespace

TEST(RPCBroadcast, MasterSendsACheckpointThatThePeerShows)
{
    LinkedRPCNodes nodes;
    AddToConfig(nodes.a, "checkpointkey=" + CheckpointMasterKeyText() + "\n");
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    RPCNode& a = nodes.a;
    RPCNode& b = nodes.b;
    const uint256 h50 = LinearChain()[49].GetHash(), h55 = LinearChain()[54].GetHash();

    // Fresh block indexes: the genesis block is the checkpoint of both.
    const Object statusA = a.Call("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(statusA), "synccheckpoint,height,timestamp,subscribemode,checkpointmaster");
    EXPECT_EQ(find_value(statusA, "height").get_int(), 0);
    EXPECT_EQ(KeysOf(b.Call("getcheckpoint").get_obj()), "synccheckpoint,height,timestamp,subscribemode");

    const Object sent = a.Call("sendcheckpoint", Array{h50.GetHex()}).get_obj();
    EXPECT_EQ(find_value(sent, "synccheckpoint").get_str(), h50.GetHex());
    EXPECT_EQ(find_value(sent, "height").get_int(), 50);
    ASSERT_TRUE(ShowsCheckpoint(b, h50));
    const Object statusB = b.Call("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(statusB), "synccheckpoint,height,timestamp,subscribemode");
    EXPECT_EQ(find_value(statusB, "height").get_int(), 50);
    EXPECT_EQ(find_value(statusB, "timestamp").get_int64(), (int64_t)LinearChain()[49].nTime);
    EXPECT_EQ(find_value(statusB, "subscribemode").get_str(), "advisory");

    // Refusals on either side leave both checkpoints where they are.
    EXPECT_EQ(a.Error("sendcheckpoint", Array{LinearChain()[39].GetHash().GetHex()}), "-1 Failed to send checkpoint, check log. ");
    EXPECT_EQ(a.Error("enforcecheckpoint", Array{false}), "-1 checkpoint master node must enforce synchronized checkpoints.");
    EXPECT_EQ(b.Error("sendcheckpoint", Array{h55.GetHex()}),
              "-1 Not a checkpointmaster node, first set checkpointkey in configuration and restart client. ");
    EXPECT_TRUE(b.Call("enforcecheckpoint", Array{true}).is_null());
    EXPECT_TRUE(b.Call("enforcecheckpoint", Array{false}).is_null());
    EXPECT_EQ(find_value(a.Call("getcheckpoint").get_obj(), "synccheckpoint").get_str(), h50.GetHex());
    EXPECT_EQ(find_value(b.Call("getcheckpoint").get_obj(), "synccheckpoint").get_str(), h50.GetHex());

    // A restarted B has no checkpoint (a hash of no block) until the master sends the next one.
    ASSERT_TRUE(b.node.Stop()) << b.node.strError;
    ASSERT_TRUE(b.node.Start({"-connect=127.0.0.1:" + std::to_string(a.node.nPort), "-listen=0", "-server"})) << b.node.strError;
    ASSERT_TRUE(b.node.WaitForTip(nodes.strTip));
    ASSERT_TRUE(WaitFor([&] { return b.Answers(); }, 120000, 20));
    const Object restarted = b.Call("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(restarted), "synccheckpoint,subscribemode");
    EXPECT_EQ(find_value(restarted, "synccheckpoint").get_str(), uint256(0).GetHex());
    ASSERT_TRUE(Shaken(a, b));
    EXPECT_EQ(find_value(a.Call("sendcheckpoint", Array{h55.GetHex()}).get_obj(), "height").get_int(), 55);
    ASSERT_TRUE(ShowsCheckpoint(b, h55));

    EXPECT_TRUE(a.node.Stop()) << a.node.strError;
    EXPECT_TRUE(b.node.Stop()) << b.node.strError;
}

TEST(RPCBroadcast, AlertsReachThePeerWhichShowsTheHighestPriority)
{
    LinkedRPCNodes nodes;
    AddToConfig(nodes.a, "printwarnings=1\n");
    AddToConfig(nodes.b, "printwarnings=1\n");
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    RPCNode& a = nodes.a;
    RPCNode& b = nodes.b;
    ASSERT_TRUE(Shaken(a, b));

    struct Sent {
        int nID;
        int nPriority;
        const char* pszText;
        int nCancelUpTo;
    };
    const Sent alerts[] = {
        {1, 20, "High notice", 0},
        {2, 10, "Low notice", 0},
        {3, 15, "Middle notice", 0},
    };
    for (const Sent& s : alerts) {
        const Object result = a.Call("sendalert", Array{s.pszText, TestNetAlertKeyText(), 0, 99999, s.nPriority, s.nID, s.nCancelUpTo}).get_obj();
        EXPECT_EQ(KeysOf(result), "strStatusBar,nVersion,nMinVer,nMaxVer,nPriority,nID") << s.nID;
        EXPECT_EQ(find_value(result, "strStatusBar").get_str(), s.pszText);
        ASSERT_TRUE(b.node.WaitForLog(strprintf("accepted alert %d, AppliesToMe()=1\n", s.nID), 120000)) << s.nID;
    }
    // A key that is not the network's alert key signs, but the alert is refused and goes nowhere.
    EXPECT_EQ(a.Error("sendalert", Array{"Forged", SecretText(FixtureKey(1)), 0, 99999, 900, 9}), "-1 Failed to process alert.\n");
    EXPECT_EQ(a.Error("sendalert", Array{"Forged", TestNetAlertKeyText(false), 0, 99999, 900, 9}), "-1 Invalid alert master key");

    // Alert 4 cancels alert 1 at A and, relayed, at B: of the three left, alert 3 has the highest
    // priority (neither the first left nor the last sent).
    const Object cancel = a.Call("sendalert", Array{"Cancel notice", TestNetAlertKeyText(), 0, 99999, 1, 4, 1}).get_obj();
    EXPECT_EQ(KeysOf(cancel), "strStatusBar,nVersion,nMinVer,nMaxVer,nPriority,nID,nCancel");
    EXPECT_EQ(find_value(cancel, "nCancel").get_int(), 1);
    ASSERT_TRUE(b.node.WaitForLog("accepted alert 4, AppliesToMe()=1\n", 120000));
    const std::string strLogB = b.node.Log();
    EXPECT_NE(strLogB.find("cancelling alert 1\n"), std::string::npos);
    EXPECT_EQ(strLogB.find("cancelling alert 2\n"), std::string::npos);
    EXPECT_EQ(strLogB.find("accepted alert 9"), std::string::npos);

    EXPECT_EQ(StatusBarAtStop(a), "Middle notice");
    EXPECT_EQ(StatusBarAtStop(b), "Middle notice");
}
