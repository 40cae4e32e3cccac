// The JSON-RPC client: converting command-line words into typed parameters (also used by the
// GUI's debug console), building and posting a request to a running server over HTTP or TLS,
// and the command-line client's run of one command.
//
// Locks: none; the client keeps no shared state (options are read through their own lock).
#ifndef OSTRINE_RPC_RPCCLIENT_H
#define OSTRINE_RPC_RPCCLIENT_H

#include "rpc/json.h"

#include <string>
#include <vector>

// Converts one value in place to the type T (bool, int64_t, double, json::Object or json::Array):
// a string is parsed as JSON first ("Error parsing JSON:<text>" when it is not) and converted
// again; another type throws the JSON type error. With fAllowNull a null stays null.
template <typename T>
void ConvertTo(json::Value& value, bool fAllowNull = false);

// The words as JSON strings, those at the positions the method's row lists converted to their
// types. Methods without a row keep every word a string.
json::Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vstrParams);

// {"method", "params", "id"} as compact JSON followed by "\n".
std::string JSONRPCRequest(const std::string& strMethod, const json::Array& params, const json::Value& id);

// Posts the call to -rpcconnect:-rpcport with -rpcuser/-rpcpassword and returns the reply
// object; every failure throws std::runtime_error (or a system error of the connection). With
// -rpcssl the server's certificate is verified before anything is sent.
json::Object CallRPC(const std::string& strMethod, const json::Array& params);

// Runs the command named by the first word after the options and prints its result (standard
// output) or error (standard error); returns the exit code: 0, |code| of a server error, or 87.
int CommandLineRPC(int argc, char* argv[]);

#endif // OSTRINE_RPC_RPCCLIENT_H
