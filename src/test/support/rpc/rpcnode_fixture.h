// An ostrine-testnode of a process test (a PeerNode) with its own JSON-RPC port and credentials
// in its configuration file, called over HTTP on 127.0.0.1. Header-only, like the PeerNode it
// wraps (the including target defines OSTRINE_TESTNODE_PATH). Used from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H

#include "rpc/json.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

struct RPCNode {
    static constexpr const char* USER = "tester";
    static constexpr const char* PASSWORD = "peer-test-password";

    // Writes the configuration file; the node is started through `node`.
    RPCNode(const boost::filesystem::path& base, const std::string& strName) : node(base, strName), nRPCPort(NextRPCTestPort())
    {
        std::ofstream conf((node.dir / "dazuzedezuv.conf").string());
        conf << "rpcuser=" << USER << "\nrpcpassword=" << PASSWORD << "\nrpcport=" << nRPCPort << "\n";
    }

    // The reply object {"result", "error", "id"}; null when none came within nMillis.
    json::Value Reply(const std::string& strMethod, const json::Array& params = json::Array(), int nMillis = 30000)
    {
        return CallOverHTTP(nRPCPort, USER, PASSWORD, strMethod, params, nMillis);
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
    // Whether the server answers within 2 s.
    bool Answers() { return Reply("getblockcount", json::Array(), 2000).type() == json::obj_type; }

    PeerNode node;
    const int nRPCPort;
};

#endif // OSTRINE_TEST_SUPPORT_RPCNODE_FIXTURE_H
