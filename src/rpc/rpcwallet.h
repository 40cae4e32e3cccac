// Helpers the wallet command files share: the process wallet for a command, account names read
// from parameters, account balances and addresses. All are called with cs_main and
// pwalletMain->cs_wallet held (the dispatcher's locks).
#ifndef OSTRINE_RPC_RPCWALLET_H
#define OSTRINE_RPC_RPCWALLET_H

#include "rpc/json.h"
#include "script/script.h"

#include <cstdint>
#include <set>
#include <string>

class CTalvaneAddress;
class CWallet;
class CWalletDB;

// pwalletMain; ERR_WALLET when the process runs without a wallet.
CWallet& RPCWallet();

// The parameter as an account name; "*" is refused with ERR_INVALID_ACCOUNT_NAME.
std::string AccountFromValue(const json::Value& value);

// What the account received at nDepthFloor or deeper, less what it sent and paid in fees at any
// depth, plus its accounting entries (read through walletdb). May be negative.
int64_t GetAccountBalance(CWalletDB& walletdb, const std::string& strAcctName, int nDepthFloor);
// The same through a handle on the wallet's file opened for the call.
int64_t GetAccountBalance(const std::string& strAcctName, int nDepthFloor);

// The parameter as an address of the running network; ERR_INVALID_ADDRESS_OR_KEY "Invalid
// Dazuzedezuv address" when it is not one.
CTalvaneAddress DecodeAddressParam(const json::Value& value);

// Inserts every address-book destination labelled with the account.
void GetAccountAddresses(const std::string& strAcctName, std::set<CDestination>& setAddress);

#endif // OSTRINE_RPC_RPCWALLET_H
