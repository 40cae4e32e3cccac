// The JSON-RPC protocol: error codes and error objects, request parsing and the reply objects,
// and the answer to one HTTP body (a request or a batch). Plain functions over their arguments:
// no shared state, no lock.
#ifndef OSTRINE_RPC_RPCPROTOCOL_H
#define OSTRINE_RPC_RPCPROTOCOL_H

#include "rpc/json.h"

#include <string>

// JSON-RPC error codes; the values are fixed by what clients expect.
enum JSONRPCErrorCode {
    // Standard JSON-RPC 2.0 codes.
    ERR_INVALID_REQUEST = -32600,
    ERR_METHOD_NOT_FOUND = -32601,
    ERR_PARSE = -32700,

    // General application errors.
    ERR_MISC = -1,
    ERR_SAFE_MODE = -2,
    ERR_TYPE = -3,
    ERR_INVALID_ADDRESS_OR_KEY = -5,
    ERR_OUT_OF_MEMORY = -7,
    ERR_INVALID_PARAMETER = -8,
    ERR_DATABASE = -20,
    ERR_DECODE = -22,

    // Peer-to-peer client errors.
    ERR_NOT_CONNECTED = -9,
    ERR_IN_INITIAL_DOWNLOAD = -10,
    ERR_NODE_ALREADY_ADDED = -23,
    ERR_NODE_NOT_ADDED = -24,

    // Wallet errors.
    ERR_WALLET = -4,
    ERR_INSUFFICIENT_FUNDS = -6,
    ERR_INVALID_ACCOUNT_NAME = -11,
    ERR_KEYPOOL_RAN_OUT = -12,
    ERR_UNLOCK_NEEDED = -13,
    ERR_PASSPHRASE_INCORRECT = -14,
    ERR_WRONG_ENCRYPTION_STATE = -15,
    ERR_ENCRYPTION_FAILED = -16,
    ERR_ALREADY_UNLOCKED = -17,
};

// A JSON-RPC error: the object {"code": code, "message": message}, thrown as it is (it does not
// derive from std::exception).
json::Object JSONRPCError(int nCode, const std::string& strMessage);

// {"result", "error", "id"} in that order; the result is null when the error is not.
json::Object JSONRPCReplyObj(const json::Value& result, const json::Value& error, const json::Value& id);
// The reply object as compact JSON followed by "\n".
std::string JSONRPCReply(const json::Value& result, const json::Value& error, const json::Value& id);

// One parsed request (one per batch element).
class JSONRequest
{
public:
    json::Value id;
    std::string method;
    json::Array params;

    // Fills the request from a request object (the id first, so every later error carries it);
    // throws a JSONRPCError object on a malformed request.
    void parse(const json::Value& valRequest);
};

// The reply text for an HTTP body: a request object, or a batch array whose elements are
// answered one by one (a batch never fails as a whole). Throws a JSONRPCError object (or a
// std::exception) for a body that is not JSON, has another top-level type, or whose single
// request fails; request.id is set as far as parsing got.
std::string ServeRPCBody(const std::string& strBody, JSONRequest& request);

#endif // OSTRINE_RPC_RPCPROTOCOL_H
