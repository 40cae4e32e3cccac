// What every command handler uses: parameter type checks, amounts to and from JSON, the
// wallet-unlocked check and its help hint (rpc/rpcutil.cpp), and the hash and hex parameter
// parsers (rpc/rpcparse.cpp). No state of their own; EnsureWalletIsUnlocked reads pwalletMain,
// which the caller's command holds the wallet's lock for.
#ifndef OSTRINE_RPC_RPCUTIL_H
#define OSTRINE_RPC_RPCUTIL_H

#include "rpc/json.h"
#include "rpc/rpcprotocol.h"
#include "util/uint256.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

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

// ---- Parameter parsers (rpc/rpcparse.cpp) ----

// The hash in a JSON string as uint256::SetHex reads it (the last 64 digits count). The text
// (empty for another JSON type) must be non-empty, of even length and hex digits only; else
// ERR_INVALID_PARAMETER "<name> must be hexadecimal string (not '<text>')".
uint256 ParseHashV(const json::Value& v, const std::string& strName);
// ParseHashV of the member strKey (null when missing), named by the key.
uint256 ParseHashO(const json::Object& o, const std::string& strKey);
// The bytes of hex text, after the same test as ParseHashV.
std::vector<unsigned char> ParseHexV(const json::Value& v, const std::string& strName);
std::vector<unsigned char> ParseHexO(const json::Object& o, const std::string& strKey);

#endif // OSTRINE_RPC_RPCUTIL_H
