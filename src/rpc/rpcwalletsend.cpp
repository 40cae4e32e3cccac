// Wallet commands that spend, move or lock coins: sendtoaddress, sendfrom, sendmany, move,
// lockunspent and listlockunspent. Every handler runs with cs_main and pwalletMain->cs_wallet
// held by the dispatcher, which the wallet's payment operations need; every check of a command
// comes before the wallet is asked to change anything.
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"
#include "rpc/rpcwallet.h"

#include "script/base58.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "wallet/wallet.h"

#include <stdexcept>

using namespace json;

namespace {

// Stores a comment parameter under strKey unless it is null or empty; another type than a
// string is the JSON library's type error.
void SetTxValue(CWalletTx& wtx, const std::string& strKey, const Array& params, size_t nIndex)
{
    if (params.size() <= nIndex || params[nIndex].type() == null_type)
        return;
    const std::string& str = params[nIndex].get_str();
    if (!str.empty())
        wtx.mapTxValues[strKey] = str;
}

// Pays one destination through the wallet; ERR_WALLET with the wallet's text when it refuses.
std::string SendToDestination(CWallet& wallet, const CTalvaneAddress& address, int64_t nAmount, CWalletTx& wtx)
{
    const std::string strError = wallet.SendMoneyToDestination(address.Get(), nAmount, wtx, false);
    if (!strError.empty())
        throw JSONRPCError(ERR_WALLET, strError);
    return wtx.GetHash().GetHex();
}

void CheckAccountFunds(const CWallet& wallet, const std::string& strAccount, int nMinDepth, int64_t nAmount)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    if (nAmount > wallet.GetAccountBalance(strAccount, nMinDepth))
        throw JSONRPCError(ERR_INSUFFICIENT_FUNDS, "Account has insufficient funds");
}

Value sendtoaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error("sendtoaddress <dazuzedezuvaddress> <amount> [comment] [comment-to]\n"
                                 "<amount> is a real and is rounded to the nearest 0.00000001" +
                                 HelpRequiringPassphrase());
    CWallet& wallet = RPCWallet();
    const CTalvaneAddress address = DecodeAddressParam(params[0]);
    const int64_t nAmount = AmountFromValue(params[1]);
    CWalletTx wtx;
    SetTxValue(wtx, "comment", params, 2);
    SetTxValue(wtx, "to", params, 3);
    EnsureWalletIsUnlocked();
    return SendToDestination(wallet, address, nAmount, wtx);
}

Value sendfrom(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 6)
        throw std::runtime_error("sendfrom <fromaccount> <todazuzedezuvaddress> <amount> [minconf=1] [comment] "
                                 "[comment-to]\n"
                                 "<amount> is a real and is rounded to the nearest 0.00000001" +
                                 HelpRequiringPassphrase());
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    const std::string strAccount = AccountFromValue(params[0]);
    const CTalvaneAddress address = DecodeAddressParam(params[1]);
    const int64_t nAmount = AmountFromValue(params[2]);
    const int nMinDepth = params.size() > 3 ? params[3].get_int() : 1;
    CWalletTx wtx;
    wtx.strSendingAccount = strAccount;
    SetTxValue(wtx, "comment", params, 4);
    SetTxValue(wtx, "to", params, 5);
    EnsureWalletIsUnlocked();
    CheckAccountFunds(wallet, strAccount, nMinDepth, nAmount);
    return SendToDestination(wallet, address, nAmount, wtx);
}

// The payments of sendmany's amounts object in its order, with their total.
std::vector<std::pair<CScript, int64_t> > PaymentsFromObject(const Object& sendTo, int64_t& nTotal)
{
    std::vector<std::pair<CScript, int64_t> > vecSend;
    CPaymentAddressCheck addressCheck;
    nTotal = 0;
    for (const Pair& member : sendTo) {
        const CTalvaneAddress address = NextPaymentAddress(addressCheck, member.name_);
        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        const int64_t nAmount = AmountFromValue(member.value_);
        nTotal += nAmount;
        vecSend.push_back(std::make_pair(scriptPubKey, nAmount));
    }
    return vecSend;
}

Value sendmany(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error("sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]\n"
                                 "amounts are double-precision floating point numbers" +
                                 HelpRequiringPassphrase());
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    const std::string strAccount = AccountFromValue(params[0]);
    const Object& sendTo = params[1].get_obj();
    const int nMinDepth = params.size() > 2 ? params[2].get_int() : 1;
    CWalletTx wtx;
    wtx.strSendingAccount = strAccount;
    SetTxValue(wtx, "comment", params, 3);

    int64_t nTotal = 0;
    const std::vector<std::pair<CScript, int64_t> > vecSend = PaymentsFromObject(sendTo, nTotal);
    EnsureWalletIsUnlocked();
    CheckAccountFunds(wallet, strAccount, nMinDepth, nTotal);

    // No fee question: the command's caller chose the fee setting.
    const CPaymentResult paid = wallet.Pay(vecSend, wtx, false, nullptr);
    if (paid.status == CPaymentResult::CREATE_FAILED || paid.status == CPaymentResult::OVER_BALANCE_WITH_FEE)
        throw JSONRPCError(ERR_INSUFFICIENT_FUNDS, paid.strFailText);
    if (paid.status != CPaymentResult::PAID)
        throw JSONRPCError(ERR_WALLET, "Transaction commit failed");
    return wtx.GetHash().GetHex();
}

Value movecmd(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error("move <fromaccount> <toaccount> <amount> [minconf=1] [comment]\n"
                                 "Move from one account in your wallet to another.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    const std::string strFrom = AccountFromValue(params[0]);
    const std::string strTo = AccountFromValue(params[1]);
    const int64_t nAmount = AmountFromValue(params[2]);
    if (params.size() > 3)
        (void)params[3].get_int(); // read for its type only
    const std::string strComment = params.size() > 4 ? params[4].get_str() : std::string();

    // Both entries or neither.
    if (!wallet.MoveBetweenAccounts(strFrom, strTo, nAmount, GetAdjustedTime(), strComment))
        throw JSONRPCError(ERR_DATABASE, "database error");
    return true;
}

// One element of lockunspent's outputs array as an outpoint.
COutPoint OutPointFromValue(const Value& output)
{
    if (output.type() != obj_type)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, expected object");
    const Object& o = output.get_obj();
    RPCTypeCheck(o, {{"txid", str_type}, {"vout", int_type}});
    const std::string& strTxid = find_value(o, "txid").get_str();
    if (!IsHex(strTxid))
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, expected hex txid");
    const int nOutput = find_value(o, "vout").get_int();
    if (nOutput < 0)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");
    return COutPoint(uint256(strTxid), nOutput);
}

Value lockunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("lockunspent unlock? [array-of-Objects]\n"
                                 "Updates list of temporarily unspendable outputs.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    if (params.size() == 1)
        RPCTypeCheck(params, {bool_type});
    else
        RPCTypeCheck(params, {bool_type, array_type});
    const bool fUnlock = params[0].get_bool();

    if (params.size() == 1) {
        if (fUnlock)
            wallet.UnlockAllCoins();
        return true;
    }
    for (const Value& output : params[1].get_array()) {
        const COutPoint outpt = OutPointFromValue(output);
        if (fUnlock)
            wallet.UnlockCoin(outpt);
        else
            wallet.LockCoin(outpt);
    }
    return true;
}

Value listlockunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error("listlockunspent\n"
                                 "Returns list of temporarily unspendable outputs.");
    std::vector<COutPoint> vOutpts;
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(RPCWallet().cs_wallet);
    RPCWallet().ListLockedCoins(vOutpts);
    Array ret;
    for (const COutPoint& outpt : vOutpts) {
        Object o;
        o.push_back(Pair("txid", outpt.hash.GetHex()));
        o.push_back(Pair("vout", (int)outpt.n));
        ret.push_back(o);
    }
    return ret;
}

} // namespace

void RegisterWalletSendRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"sendtoaddress", &sendtoaddress});
    v.push_back({"move", &movecmd});
    v.push_back({"sendfrom", &sendfrom});
    v.push_back({"sendmany", &sendmany});
    v.push_back({"lockunspent", &lockunspent});
    v.push_back({"listlockunspent", &listlockunspent});
}
