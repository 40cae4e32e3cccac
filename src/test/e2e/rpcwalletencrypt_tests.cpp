// encryptwallet and the timed unlock on a real ostrine-testnode -server over HTTP on 127.0.0.1:
// the encryption stops the node, the restarted node keeps the imported key locked until
// walletpassphrase, locks it again when the timeout passes, and a stop while an unlock is
// pending ends the node cleanly at once.
#include "rpc/json.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace json;

namespace {

const char* const WALLET_PASS = "e2e wallet passphrase";

// A test-network data directory with credentials and a port of its own, and the node on it.
struct EncryptNode {
    TempDir dir;
    const int nPort = NextRPCTestPort();
    std::unique_ptr<Child> child;

    EncryptNode()
    {
        WriteRPCConf(dir.path(), nPort);
    }
    // Starts the node; true once its server answers.
    bool Start()
    {
        child = std::make_unique<Child>(std::vector<std::string>{"-testnet", "-datadir=" + dir.path().string(), "-server"});
        return WaitFor([&] { return Reply("getblockcount", Array(), 10000).type() == obj_type; }, 120000, 50);
    }
    // Waits for the node to end; its exit status, or -1000 when it did not end in time.
    int Exit(int nMillis)
    {
        if (!child->Wait(nMillis))
            return -1000;
        return child->result.nStatus;
    }
    Value Reply(const std::string& strMethod, const Array& params = Array(), int nMillis = 30000)
    {
        return CallOverHTTP(nPort, RPC_TEST_USER, RPC_TEST_PASSWORD, strMethod, params, nMillis);
    }
    // The result, or "<code> <message>" of the error as a string ("no reply" without one).
    Value Call(const std::string& strMethod, const Array& params = Array())
    {
        const Value reply = Reply(strMethod, params);
        if (reply.type() != obj_type)
            return "no reply";
        const Value& error = find_value(reply.get_obj(), "error");
        if (!error.is_null())
            return std::to_string(find_value(error.get_obj(), "code").get_int()) + " " +
                   find_value(error.get_obj(), "message").get_str();
        return find_value(reply.get_obj(), "result");
    }
};

} // namespace

TEST(RPCWalletEncrypt, EncryptionStopsTheNodeAndTheRestartedWalletUnlocksForItsTimeout)
{
    fTestNet = true;
    const std::string strSecret = FixtureSecretText(10);
    const std::string strAddress = FixtureAddress(10);
    const std::string strNotKnown = "-4 Private key for address " + strAddress + " is not known";

    EncryptNode node;
    ASSERT_GT(node.nPort, 0);
    ASSERT_TRUE(node.Start()) << "the node's server did not come up";
    EXPECT_TRUE(node.Call("importprivkey", Array{strSecret, "fixture", false}).is_null());
    EXPECT_EQ(node.Call("dumpprivkey", Array{strAddress}), Value(strSecret));
    EXPECT_EQ(node.Call("encryptwallet", Array{WALLET_PASS}),
              Value("wallet encrypted; Dazuzedezuv server stopping, restart to run with encrypted wallet. The keypool "
                    "has been flushed, you need to make a new backup."));
    ASSERT_EQ(node.Exit(120000), 0) << "the node did not stop after the encryption: " << node.child->result.strErr;

    ASSERT_TRUE(node.Start()) << "the restarted node's server did not come up";
    EXPECT_EQ(node.Call("dumpprivkey", Array{strAddress}), Value(strNotKnown));
    EXPECT_EQ(node.Call("signmessage", Array{strAddress, "m"}),
              Value("-13 Error: Please enter the wallet passphrase with walletpassphrase first."));
    EXPECT_EQ(node.Call("walletpassphrase", Array{"wrong", 2}),
              Value("-14 Error: The wallet passphrase entered was incorrect."));
    EXPECT_EQ(node.Call("encryptwallet", Array{"again"}),
              Value("-15 Error: running with an encrypted wallet, but encryptwallet was called."));

    // Ten seconds of unlock (far more than one call takes, even on a loaded machine), then
    // locked again by the node itself.
    EXPECT_TRUE(node.Call("walletpassphrase", Array{WALLET_PASS, 10}).is_null());
    EXPECT_EQ(node.Call("dumpprivkey", Array{strAddress}), Value(strSecret));
    EXPECT_TRUE(WaitFor([&] { return node.Call("dumpprivkey", Array{strAddress}) == Value(strNotKnown); }, 120000, 100))
        << "hang guard: the wallet was not locked again";

    // A stop with a long unlock pending ends the node at once, cleanly.
    EXPECT_TRUE(node.Call("walletpassphrase", Array{WALLET_PASS, 600}).is_null());
    EXPECT_EQ(node.Call("dumpprivkey", Array{strAddress}), Value(strSecret));
    EXPECT_EQ(node.Call("stop"), Value("Dazuzedezuv server stopping"));
    ASSERT_EQ(node.Exit(60000), 0) << node.child->result.strErr;
    EXPECT_EQ(node.child->result.strOut.compare(0, 4, "tip "), 0) << node.child->result.strOut;
}
