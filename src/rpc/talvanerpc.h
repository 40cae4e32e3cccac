// The JSON-RPC module: error codes and error objects, request parsing and replies, the command
// table tableRPC with its dispatch under the node's locks, the helpers every handler uses, and
// the server's start and stop (the HTTP side lives in rpc/httpserver.h, the client in
// rpc/rpcclient.h).
//
// Locks: tableRPC is built at static initialisation and read-only afterwards, so any thread may
// read it. CRPCTable::execute takes cs_main (then the wallet's lock) around every command not
// marked runsUnlocked; the unlocked ones take what they need themselves.
#ifndef OSTRINE_RPC_TALVANERPC_H
#define OSTRINE_RPC_TALVANERPC_H

#include "rpc/json.h"
#include "util/uint256.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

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

typedef json::Value (*rpcfn_type)(const json::Array& params, bool fHelp);

// One entry of the command table.
struct CRPCCommand {
    std::string name;
    rpcfn_type handler;
    bool allowedInSafeMode;
    bool runsUnlocked;
};

// The flags of one command, as the table pins them for every command whether or not its
// handler is linked in yet.
struct CRPCCommandFlags {
    const char* name;
    bool allowedInSafeMode;
    bool runsUnlocked;
};

// Every command of the interface in table order, with its flags.
extern const CRPCCommandFlags vRPCCommandFlags[];
extern const size_t nRPCCommandFlags;

// A command file's handlers, by name; the flags come from vRPCCommandFlags.
struct CRPCHandlerEntry {
    const char* name;
    rpcfn_type handler;
};

// The command table: name to entry, in byte-wise name order.
class CRPCTable
{
public:
    CRPCTable();
    // The entry, or null when the name is not in the table.
    const CRPCCommand* operator[](const std::string& name) const;
    // The help text: first lines of every command (empty strCommand) or one command's usage.
    std::string help(const std::string& strCommand) const;
    // Runs the command (safe mode and locks observed) and returns its result; every failure is
    // thrown as a JSONRPCError object.
    json::Value execute(const std::string& strMethod, const json::Array& params) const;

    // The entries in table order (those whose handler is linked in).
    const std::vector<CRPCCommand>& commands() const { return vCommands; }

private:
    std::vector<CRPCCommand> vCommands;
    std::map<std::string, const CRPCCommand*> mapCommands;
};

extern const CRPCTable tableRPC;

// Adds the handlers of each command file to v; the table's constructor calls it. A command file
// contributes one Register...RPCCommands function, called from rpc/rpcregister.cpp.
void RegisterRPCCommands(std::vector<CRPCHandlerEntry>& v);
// help and stop.
void RegisterControlRPCCommands(std::vector<CRPCHandlerEntry>& v);

json::Value help(const json::Array& params, bool fHelp);
json::Value stop(const json::Array& params, bool fHelp);

// Throws ERR_TYPE "Expected type %s, got %s" for the first parameter of another type than
// listed (a null one passes with fAllowNull); missing parameters are not checked.
void RPCTypeCheck(const json::Array& params, const std::list<json::Value_type>& typesExpected, bool fAllowNull = false);
// For each listed name: ERR_TYPE "Missing %s" when absent or null (unless fAllowNull), or
// "Expected type %s for %s, got %s" for another type. Unlisted members are ignored.
void RPCTypeCheck(const json::Object& o, const std::map<std::string, json::Value_type>& typesExpected,
                  bool fAllowNull = false);

// Coins as a JSON number to base units, rounded half away from zero; ERR_TYPE "Invalid amount"
// for an amount not above 0, above 21,000,000 coins or outside the money range.
int64_t AmountFromValue(const json::Value& value);
// Base units to a JSON real in coins.
json::Value ValueFromAmount(int64_t amount);
// Compact difficulty bits as 8 lower-case hex digits.
std::string HexBits(unsigned int nBits);

// Throws ERR_UNLOCK_NEEDED while the wallet is encrypted and locked.
void EnsureWalletIsUnlocked();
// The passphrase hint appended to usage texts of an encrypted wallet's commands, else "".
std::string HelpRequiringPassphrase();

// Blockchain commands (rpc/rpcblockchain.cpp). The block forms expect cs_main held.
class CBlock;
class CBlockIndex;
// The difficulty of the entry's compact target as a multiple of 0x1e00ffff's; null means the
// tip, and 1.0 when there is no tip either.
double GetDifficulty(const CBlockIndex* blockindex = nullptr);
// The block object of getblock for a block and its index entry.
json::Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex);
void RegisterBlockchainRPCCommands(std::vector<CRPCHandlerEntry>& v);

// Network commands (rpc/rpcnet.cpp).
void RegisterNetRPCCommands(std::vector<CRPCHandlerEntry>& v);

// Wallet commands: addresses, accounts and balances (rpc/rpcwallet.cpp); sending, moving and
// locking coins (rpc/rpcwalletsend.cpp).
void RegisterWalletRPCCommands(std::vector<CRPCHandlerEntry>& v);
void RegisterWalletSendRPCCommands(std::vector<CRPCHandlerEntry>& v);

// ---- Parameter parsers (rpcparse.cpp) ----

// The hash in a JSON string as uint256::SetHex reads it (the last 64 digits count). The text
// (empty for another JSON type) must be non-empty, of even length and hex digits only; else
// ERR_INVALID_PARAMETER "<name> must be hexadecimal string (not '<text>')".
uint256 ParseHashV(const json::Value& v, const std::string& strName);
// ParseHashV of the member strKey (null when missing), named by the key.
uint256 ParseHashO(const json::Object& o, const std::string& strKey);
// The bytes of hex text, after the same test as ParseHashV.
std::vector<unsigned char> ParseHexV(const json::Value& v, const std::string& strName);
std::vector<unsigned char> ParseHexO(const json::Object& o, const std::string& strKey);

// ---- Raw transactions (rpcrawtransaction.cpp) ----

class CScript;
class CTransaction;

// Appends "asm", "hex", then "reqSigs", "type", "addresses" (or "type": "nonstandard" alone when
// no destination can be extracted) for an output script.
void ScriptPubKeyToJSON(const CScript& scriptPubKey, json::Object& out);
// Appends the transaction's members and, for a non-zero hashBlock, the block's ("blockhash",
// "confirmations", "time", "blocktime"). Reads the block index: the caller holds cs_main.
void TxToJSON(const CTransaction& tx, const uint256 hashBlock, json::Object& entry);

json::Value getrawtransaction(const json::Array& params, bool fHelp);
json::Value createrawtransaction(const json::Array& params, bool fHelp);
json::Value decoderawtransaction(const json::Array& params, bool fHelp);
// Wipes the private-key strings of its third parameter when it returns, however it ends.
json::Value signrawtransaction(const json::Array& params, bool fHelp);
json::Value sendrawtransaction(const json::Array& params, bool fHelp);
json::Value listunspent(const json::Array& params, bool fHelp);
void RegisterRawTransactionRPCCommands(std::vector<CRPCHandlerEntry>& v);

// Wallet listing commands (rpc/rpcwalletlist.cpp; their shared forms in rpc/rpcwalletlist.h).
void RegisterWalletListRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Wallet keys and message signing (rpc/rpcwalletkeys.cpp); encryption and the timed unlock
// (rpc/rpcwalletlock.cpp, which also declares the unlock deadline in rpc/rpcwalletlock.h).
void RegisterWalletKeyRPCCommands(std::vector<CRPCHandlerEntry>& v);
void RegisterWalletLockRPCCommands(std::vector<CRPCHandlerEntry>& v);

// Mining commands (rpc/rpcmining.cpp).
void RegisterMiningRPCCommands(std::vector<CRPCHandlerEntry>& v);

// The payout key of the mining commands: a reserve key of pwalletMain (a CReserveKey) from the
// server's start to its stop, null without a wallet or a start; tests may install their own.
// Set and cleared by the start-up thread; the mining commands use it under cs_main.
class CReserveKeyInterface;
extern CReserveKeyInterface* pMiningKey;

// Checkpoint and alert commands (rpc/rpccheckpoint.cpp).
void RegisterCheckpointRPCCommands(std::vector<CRPCHandlerEntry>& v);

// The server's port: -rpcport, else 55113 (18372 on the test network).
unsigned short GetDefaultRPCPort();
// Starts the JSON-RPC server (listening sockets and -rpcthreads workers); a refused start
// shows an error and requests shutdown. Called once by the start-up when -server is given.
void StartRPCThreads();
// Stops it and joins its workers; safe to call when it never started.
void StopRPCThreads();

#endif // OSTRINE_RPC_TALVANERPC_H
