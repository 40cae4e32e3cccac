// An ostrine-testnode of a process test (a PeerNode) with its own JSON-RPC port and credentials
// in its configuration file, called over HTTP on 127.0.0.1; its bounds are hang guards.
// Header-only, like the PeerNode it wraps (the including target defines OSTRINE_TESTNODE_PATH).
// Used from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H

#include "rpc/json.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

struct RPCNode {
    // Writes the configuration file; the node is started through `node`.
    RPCNode(const boost::filesystem::path& base, const std::string& strName) : node(base, strName), nRPCPort(NextRPCTestPort())
    {
        WriteRPCConf(node.dir, nRPCPort);
    }

    // The reply object {"result", "error", "id"}; null when none came within nMillis.
    json::Value Reply(const std::string& strMethod, const json::Array& params = json::Array(), int nMillis = 60000)
    {
        return CallOverHTTP(nRPCPort, RPC_TEST_USER, RPC_TEST_PASSWORD, strMethod, params, nMillis);
    }
    // The reply's result; an error or a missing reply is a test failure (and gives null).
    json::Value Call(const std::string& strMethod, const json::Array& params = json::Array())
    {
        const json::Value reply = Reply(strMethod, params);
        EXPECT_EQ(reply.type(), json::obj_type) << strMethod << ": no reply";
        if (reply.type() != json::obj_type)
            return json::Value();
        EXPECT_TRUE(json::find_value(reply.get_obj(), "error").is_null()) << strMethod << ": " << json::write(reply);
        return json::find_value(reply.get_obj(), "result");
    }
    // The error as "<code> <message>"; "" when the call succeeded, "no reply" when none came.
    std::string Error(const std::string& strMethod, const json::Array& params = json::Array())
    {
        const json::Value reply = Reply(strMethod, params);
        if (reply.type() != json::obj_type)
            return "no reply";
        const json::Value& error = json::find_value(reply.get_obj(), "error");
        if (error.is_null())
            return "";
        return std::to_string(json::find_value(error.get_obj(), "code").get_int()) + " " +
               json::find_value(error.get_obj(), "message").get_str();
    }
    // Whether the server answers within 10 s (a hang guard of one try; callers try again).
    bool Answers() { return Reply("getblockcount", json::Array(), 10000).type() == json::obj_type; }

    PeerNode node;
    const int nRPCPort;
};

// Two -server nodes on the linear fixture chain in a temporary directory: A imports it and listens
// on 127.0.0.1, B connects to A (-connect, not listening) and downloads it, so the two are peers
// once B reaches the tip. Start() is true when both are at the tip and answer; else strError says
// why.
struct LinkedRPCNodes {
    TempDir dir;
    RPCNode a{dir.path(), "a"};
    RPCNode b{dir.path(), "b"};
    std::string strTip; // the tip file's line of the fixture tip
    std::string strError;

    bool Start()
    {
        const boost::filesystem::path pathImport = dir.path() / "chain.dat";
        WriteBlockRecords(pathImport, LinearChain());
        strTip = TipLine((int)LinearChain().size(), LinearChain().back());
        if (a.nRPCPort <= 0 || b.nRPCPort <= 0)
            return Fail("no JSON-RPC port");
        if (!a.node.Start({"-loadblock=" + pathImport.string(), "-server"}, {"127.0.0.1"}))
            return Fail("node A did not start: " + a.node.strError);
        if (!a.node.WaitForTip(strTip))
            return Fail("node A is at " + a.node.Tip());
        if (!b.node.Start({"-connect=127.0.0.1:" + std::to_string(a.node.nPort), "-listen=0", "-server"}))
            return Fail("node B did not start: " + b.node.strError);
        if (!b.node.WaitForTip(strTip))
            return Fail("node B is at " + b.node.Tip());
        if (!WaitFor([&] { return a.Answers() && b.Answers(); }, 120000, 20))
            return Fail("a server did not come up");
        return true;
    }

private:
    bool Fail(const std::string& str)
    {
        strError = str;
        return false;
    }
};

#endif // OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H
