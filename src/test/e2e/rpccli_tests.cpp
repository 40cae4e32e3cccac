// ostrine-cli against ostrine-testnode -server, both real processes on 127.0.0.1, tried as a new
// user would: results on standard output with exit 0, errors on standard error with the
// server's |code| or 87, and "stop" ending the node; with -usewallet, signrawtransaction signing
// with the wallet's key, and a transaction comment that is no UTF-8 shown as valid JSON.
#include "primitives/transaction.h"
#include "rpc/json.h"
#include "script/script.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/rpc/clirun_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A data directory with a configuration file giving the credentials and a fresh JSON-RPC port.
struct CliNodeDir {
    TempDir dir;
    const int nPort = NextRPCTestPort();
    const std::string strDataDir = "-datadir=" + dir.path().string();

    CliNodeDir()
    {
        WriteRPCConf(dir.path(), nPort);
    }
};

// The first "key <id>" line of a -printwallet run's output; null when there is none.
CKeyID FirstWalletKey(const std::string& strOut)
{
    std::istringstream lines(strOut);
    std::string strLine;
    CKeyID id;
    while (std::getline(lines, strLine))
        if (strLine.compare(0, 4, "key ") == 0) {
            id.SetHex(strLine.substr(4));
            break;
        }
    return id;
}

// The JSON a command printed on standard output (which must be valid JSON: an object here).
json::Object CliObject(const RunResult& r)
{
    json::Value value;
    EXPECT_TRUE(json::read(r.strOut, value)) << r.strOut;
    EXPECT_EQ(value.type(), json::obj_type) << r.strOut;
    return value.type() == json::obj_type ? value.get_obj() : json::Object();
}

} // namespace

TEST(RPCCli, CommandsAgainstARunningNode)
{
    CliNodeDir d;
    ASSERT_GT(d.nPort, 0);
    const std::string& strDataDir = d.strDataDir;
    Child node({strDataDir, "-server"});
    ASSERT_TRUE(WaitFor([&] { return RunCli({strDataDir, "help", "x"}).nStatus == 0; }, 120000))
        << "the node's server did not come up";

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{strDataDir, "help", "stop"}, 0, "stop\nStop Dazuzedezuv server.\n", ""},
        {{strDataDir, "help", "x"}, 0, "help: unknown command: x\n", ""},
        // Bytes that are not UTF-8 come back as valid JSON and so reach the client.
        {{strDataDir, "help", "\xff\xc3"}, 0, "help: unknown command: \xc3\xbf\xc3\x83\n", ""},
        {{strDataDir, "nosuchcommand"}, 32601 & 0xff, "", "error: {\"code\":-32601,\"message\":\"Method not found\"}\n"},
        {{strDataDir, "help", "a", "b"}, 1, "",
         "error: {\"code\":-1,\"message\":\"help [command]\\nList commands, or get help for a command.\"}\n"},
        {{strDataDir}, 87, "", "error: too few parameters\n"},
        {{strDataDir, "-rpcpassword=wrong", "help"}, 87, "", "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        {{strDataDir, "-rpcport=" + std::to_string(NextRPCTestPort()), "help"}, 87, "", "error: couldn't connect to server\n"},
        {{strDataDir, "getblockhash", "abc"}, 87, "", "error: Error parsing JSON:abc\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(c.args);
        EXPECT_EQ(r.nStatus, c.status) << c.args.back();
        EXPECT_EQ(r.strOut, c.out) << c.args.back();
        EXPECT_EQ(r.strErr, c.err) << c.args.back();
    }

    const RunResult stop = RunCli({strDataDir, "stop"});
    EXPECT_EQ(stop.nStatus, 0);
    EXPECT_EQ(stop.strOut, "Dazuzedezuv server stopping\n");
    ASSERT_TRUE(node.Wait(120000)) << "the node did not stop";
    EXPECT_EQ(node.result.nStatus, 0);
    EXPECT_EQ(node.result.strOut.compare(0, 4, "tip "), 0) << node.result.strOut;
}

TEST(RPCCli, MissingCredentialsAreTheClientsOwnError)
{
    TempDir dir;
    const RunResult r = RunCli({"-datadir=" + dir.path().string(), "help"});
    EXPECT_EQ(r.nStatus, 87);
    EXPECT_EQ(r.strErr.find("error: You must set rpcpassword=<password> in the configuration file:\n"), 0u) << r.strErr;
}

TEST(RPCCli, AWalletNodeSignsWithItsKeyAndShowsAnyCommentAsJSON)
{
    CliNodeDir d;
    ASSERT_GT(d.nPort, 0);
    // A first run creates the wallet and names its keys.
    CKeyID idWallet;
    {
        Child first({d.strDataDir, "-usewallet", "-exitafterimport", "-printwallet"});
        ASSERT_TRUE(first.Wait(120000)) << "the wallet node did not stop";
        ASSERT_EQ(first.result.nStatus, 0) << first.result.strErr;
        idWallet = FirstWalletKey(first.result.strOut);
        ASSERT_FALSE(idWallet == CKeyID()) << first.result.strOut;
    }

    Child node({d.strDataDir, "-usewallet", "-server"});
    ASSERT_TRUE(WaitFor([&] { return RunCli({d.strDataDir, "getblockcount"}).nStatus == 0; }, 120000))
        << "the node's server did not come up";
    EXPECT_EQ(RunCli({d.strDataDir, "getblockcount"}).strOut, "0\n");

    // An output the node does not know, paying the wallet's key, described in the call.
    CScript scriptWallet;
    scriptWallet.SetDestination(idWallet);
    const COutPoint prevout(uint256(0xabc), 0);
    CTransaction tx;
    tx.vin.push_back(CTxIn(prevout));
    tx.vout.push_back(CTxOut(1000, scriptWallet));
    const std::string strPrev = "[{\"txid\":\"" + prevout.hash.GetHex() + "\",\"vout\":0,\"scriptPubKey\":\"" +
                                HexStr(scriptWallet.begin(), scriptWallet.end()) + "\"}]";
    const RunResult signedRun = RunCli({d.strDataDir, "signrawtransaction", RawHex(tx), strPrev});
    ASSERT_EQ(signedRun.nStatus, 0) << signedRun.strErr;
    const json::Object signedObj = CliObject(signedRun);
    ASSERT_EQ(KeysOf(signedObj), "hex,complete");
    EXPECT_TRUE(signedObj[1].value_.get_bool());
    const CTransaction txSigned = TxFromHex(signedObj[0].value_.get_str());
    ASSERT_EQ(txSigned.vin.size(), 1u);
    EXPECT_TRUE(VerifyScript(txSigned.vin[0].scriptSig, scriptWallet, txSigned, 0, VERIFY_P2SH | VERIFY_STRICTENC, 0));

    // Comment bytes that are no UTF-8 reach the client escaped, so its output stays valid JSON.
    CTransaction txComment = tx;
    txComment.nVersion = 2;
    txComment.strTxComment = "\xff\xc3";
    const RunResult decoded = RunCli({d.strDataDir, "decoderawtransaction", RawHex(txComment)});
    ASSERT_EQ(decoded.nStatus, 0) << decoded.strErr;
    EXPECT_EQ(json::find_value(CliObject(decoded), "tx-comment").get_str(), "\xc3\xbf\xc3\x83") << decoded.strOut;

    const RunResult stop = RunCli({d.strDataDir, "stop"});
    EXPECT_EQ(stop.nStatus, 0);
    EXPECT_EQ(stop.strOut, "Dazuzedezuv server stopping\n");
    ASSERT_TRUE(node.Wait(120000)) << "the node did not stop";
    EXPECT_EQ(node.result.nStatus, 0) << node.result.strErr;
    EXPECT_EQ(node.result.strOut.compare(0, 4, "tip "), 0) << node.result.strOut;
}
