// The wallet's history as JSON: the members every wallet transaction shows, its "send" and
// "receive" entries, the "move" entry of an accounting entry, and the listing commands built on
// them. All of it reads the wallet's transactions, its address book and the block index, so callers hold cs_main
// and pwalletMain->cs_wallet (the dispatcher's locks).
#ifndef OSTRINE_RPC_RPCWALLETLIST_H
#define OSTRINE_RPC_RPCWALLETLIST_H

#include "rpc/json.h"

#include <string>

class CAccountingEntry;
class CWalletTx;

// Appends "confirmations", "generated" (coinbases), the block members (when in the main chain),
// "txid", "time", "timereceived", then each value of mapTxValues in key order.
void WalletTxToJSON(const CWalletTx& wtx, json::Object& entry);
// Appends the transaction's "send" entries charged to strAcctName and its received entries on
// that account's addresses ("*": every account); received ones only at nDepthFloor or deeper.
// With fDetailed each entry also carries the members of WalletTxToJSON.
void ListTransactions(const CWalletTx& wtx, const std::string& strAcctName, int nDepthFloor, bool fDetailed,
                      json::Array& ret);
// Appends the "move" entry when the entry belongs to strAcctName ("*": every account).
void AcentryToJSON(const CAccountingEntry& acentry, const std::string& strAcctName, json::Array& ret);

json::Value listreceivedbyaddress(const json::Array& params, bool fHelp);
json::Value listreceivedbyaccount(const json::Array& params, bool fHelp);
json::Value listtransactions(const json::Array& params, bool fHelp);
json::Value listsinceblock(const json::Array& params, bool fHelp);
json::Value gettransaction(const json::Array& params, bool fHelp);
json::Value listaccounts(const json::Array& params, bool fHelp);
json::Value listaddressgroupings(const json::Array& params, bool fHelp);

#endif // OSTRINE_RPC_RPCWALLETLIST_H
