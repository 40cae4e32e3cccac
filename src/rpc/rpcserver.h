// The JSON-RPC server: its port, start and stop (listening sockets, TLS context, -rpcthreads
// workers and the connections' watch), the credentials and peer filter every request passes,
// the HTTP error replies, and the mining commands' payout key. The served connections live in
// rpc/rpcconnection.h, the command table in rpc/rpctable.h.
//
// Locks: the credentials and options are set by StartRPCThreads before any worker runs and only
// read afterwards. StartRPCThreads and StopRPCThreads are called only by the start-up and the
// shutdown, one at a time; the rest may be called from any worker.
#ifndef OSTRINE_RPC_RPCSERVER_H
#define OSTRINE_RPC_RPCSERVER_H

#include "rpc/http.h"
#include "rpc/json.h"

#include <boost/asio/ip/address.hpp>

#include <ostream>
#include <string>

// "user:password" of -rpcuser and -rpcpassword; the only credentials accepted. Set (with the
// digest HTTPAuthorized compares against) by StartRPCThreads, wiped by StopRPCThreads.
extern std::string strRPCUserColonPass;

// Whether a peer may use the server: loopback always (IPv4-mapped and -compatible forms judged
// as IPv4), else the first -rpcallowip pattern that its text form matches.
bool ClientAllowed(const boost::asio::ip::address& address);
// Whether the "authorization" header holds Basic credentials equal to strRPCUserColonPass
// (compared in constant time).
bool HTTPAuthorized(const HTTPHeaderMap& mapHeaders);
// The HTTP reply of a JSON-RPC error object: 400 for ERR_INVALID_REQUEST, 404 for
// ERR_METHOD_NOT_FOUND, else 500; always closes.
std::string ErrorReplyText(const json::Object& objError, const json::Value& id);
void ErrorReply(std::ostream& stream, const json::Object& objError, const json::Value& id);

// The payout key of the mining commands: a reserve key of pwalletMain (a CReserveKey) from the
// server's start to its stop, null without a wallet or a start; tests may install their own.
// Set and cleared by the start-up thread; the mining commands use it under cs_main.
class CReserveKeyInterface;
extern CReserveKeyInterface* pMiningKey;

// The server's port: -rpcport, else 55113 (18372 on the test network).
unsigned short GetDefaultRPCPort();
// Starts the JSON-RPC server (listening sockets and -rpcthreads workers); a refused start
// shows an error and requests shutdown. Called once by the start-up when -server is given.
void StartRPCThreads();
// Stops it and joins its workers; safe to call when it never started.
void StopRPCThreads();

#endif // OSTRINE_RPC_RPCSERVER_H
