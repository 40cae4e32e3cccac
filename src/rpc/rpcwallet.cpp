// Wallet commands on addresses, accounts and balances, with the account helpers the sending and
// listing commands share. Handlers run with cs_main and pwalletMain->cs_wallet held by the
// dispatcher unless the table marks them unlocked.
#include "rpc/talvanerpc.h"
#include "rpc/rpcwallet.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <stdexcept>

using namespace json;

CWallet& RPCWallet()
{
    if (!pwalletMain)
        throw JSONRPCError(ERR_WALLET, "Error: no wallet loaded");
    return *pwalletMain;
}

std::string AccountFromValue(const Value& value)
{
    std::string strAccount = value.get_str();
    if (strAccount == "*")
        throw JSONRPCError(ERR_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

int64_t GetAccountBalance(CWalletDB& walletdb, const std::string& strAcctName, int nDepthFloor)
{
    CWallet& wallet = RPCWallet();
    int64_t nBalance = 0;
    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsFinal())
            continue;
        int64_t nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAcctName, nReceived, nSent, nFee);
        if (nReceived != 0 && wtx.GetDepthInMainChain() >= nDepthFloor)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    return nBalance + walletdb.GetAccountCreditDebit(strAcctName);
}

int64_t GetAccountBalance(const std::string& strAcctName, int nDepthFloor)
{
    CWalletDB walletdb(RPCWallet().strDbFileName);
    return GetAccountBalance(walletdb, strAcctName, nDepthFloor);
}

void GetAccountAddresses(const std::string& strAcctName, std::set<CDestination>& setAddress)
{
    for (const auto& item : RPCWallet().mapAddressBook)
        if (item.second == strAcctName)
            setAddress.insert(item.first);
}
