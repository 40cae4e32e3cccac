// Helpers the wallet and raw-transaction command files share: the process wallet for a command,
// account names and addresses read from parameters. All are called with cs_main and
// pwalletMain->cs_wallet held (the dispatcher's locks).
#ifndef OSTRINE_RPC_RPCWALLET_H
#define OSTRINE_RPC_RPCWALLET_H

#include "rpc/json.h"
#include "script/script.h"

#include <cstdint>
#include <set>
#include <string>

class CPaymentAddressCheck;
class CTalvaneAddress;
class CWallet;
class CWalletDB;

// pwalletMain; ERR_WALLET when the process runs without a wallet.
CWallet& RPCWallet();

// The parameter as an account name; "*" is refused with ERR_INVALID_ACCOUNT_NAME.
std::string AccountFromValue(const json::Value& value);

// The parameter as an address of the running network; ERR_INVALID_ADDRESS_OR_KEY "Invalid
// Dazuzedezuv address" when it is not one.
CTalvaneAddress DecodeAddressParam(const json::Value& value);

// The next address of a request's payment or filter list, through the wallet's check:
// ERR_INVALID_ADDRESS_OR_KEY "Invalid Dazuzedezuv address: <text>" when it is not one of the
// running network, ERR_INVALID_PARAMETER "Invalid parameter, duplicated address: <text>" when the
// list gave it before.
CTalvaneAddress NextPaymentAddress(CPaymentAddressCheck& check, const std::string& strAddress);

#endif // OSTRINE_RPC_RPCWALLET_H
