// The JSON-RPC lines of a test node's configuration file: one user, one password and the port,
// the credentials the test then calls the node with. Plain functions, no shared state.
#ifndef OSTRINE_TEST_SUPPORT_RPCCONF_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCCONF_FIXTURE_H

#include <boost/filesystem/path.hpp>

#include <fstream>
#include <string>

const char* const RPC_TEST_USER = "tester";
const char* const RPC_TEST_PASSWORD = "rpc-test-password";

// Appends rpcuser, rpcpassword and rpcport to dir's dazuzedezuv.conf (made when missing), so a
// configuration file a copied data directory brings along keeps its other lines.
inline void WriteRPCConf(const boost::filesystem::path& dir, int nPort)
{
    std::ofstream((dir / "dazuzedezuv.conf").string(), std::ios::app)
        << "rpcuser=" << RPC_TEST_USER << "\nrpcpassword=" << RPC_TEST_PASSWORD << "\nrpcport=" << nPort << "\n";
}

#endif // OSTRINE_TEST_SUPPORT_RPCCONF_FIXTURE_H
