// The raw-transaction commands (rpc/rpcrawtransaction.cpp) and the transaction and script
// forms the wallet commands share. TxToJSON reads the block index (the caller holds cs_main);
// the handlers take their locks as the command table says.
#ifndef OSTRINE_RPC_RPCRAWTRANSACTION_H
#define OSTRINE_RPC_RPCRAWTRANSACTION_H

#include "rpc/json.h"
#include "util/uint256.h"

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

#endif // OSTRINE_RPC_RPCRAWTRANSACTION_H
