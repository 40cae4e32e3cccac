// Wallet commands on the history: what addresses and accounts received, the history as a flat
// list of entries (all of it or since a block), one transaction in detail, the balance of every
// account and the groups of addresses common spending ties together. Every handler runs with
// cs_main and pwalletMain->cs_wallet held by the dispatcher.
#include "rpc/rpcwalletlist.h"

#include "node/main.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcrawtransaction.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"
#include "script/base58.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <climits>
#include <list>
#include <map>
#include <stdexcept>
#include <vector>

using namespace json;

namespace {

// WalletTxToJSON for a record whose depth the caller asked: nConfirms, with pindex its block's
// index entry when nConfirms is above 0.
void WalletTxToJSONAt(const CWalletTx& wtx, int nConfirms, const CBlockIndex* pindex, Object& entry)
{
    // Fields are appended, so whatever the caller has put into the entry stays in front. The depth
    // is a parameter because a transaction with many outputs yields many entries, and the depth is
    // then looked up once for them together.
    entry.push_back(Pair("confirmations", nConfirms));
    if (wtx.IsCoinBase())
        entry.push_back(Pair("generated", true));
    // An unconfirmed transaction, at depth 0, has no block entry to take the time from, so the
    // three block fields are left out.
    if (nConfirms != 0) {
        entry.push_back(Pair("blockhash", wtx.hashBlock.GetHex()));
        entry.push_back(Pair("blockindex", wtx.nIndex));
        entry.push_back(Pair("blocktime", (int64_t)pindex->nTime));
    }
    entry.push_back(Pair("txid", wtx.GetHash().GetHex()));
    entry.push_back(Pair("time", wtx.GetTxTime()));
    entry.push_back(Pair("timereceived", (int64_t)wtx.nReceivedTime));
    for (const std::pair<const std::string, std::string>& item : wtx.mapTxValues)
        entry.push_back(Pair(item.first, item.second));
}

// The category of a received output of the transaction at depth nDepth.
const char* ReceivedCategory(const CWalletTx& wtx, int nDepth)
{
    // Only coinbase outputs change category as blocks arrive. If COINBASE_MATURITY were 100, depth
    // 0 would give "orphan", depth 99 would leave one block to wait and give "immature", and depth
    // 100 would leave none and give "generate".
    if (!wtx.IsCoinBase())
        return "receive";
    if (nDepth < 1)
        return "orphan";
    if (std::max(0, COINBASE_MATURITY - nDepth) > 0) // GetBlocksToMaturity at that depth
        return "immature";
    return "generate";
}

} // namespace

void WalletTxToJSON(const CWalletTx& wtx, Object& entry) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlockIndex* pindex = nullptr;
    // A depth above 0 comes with the block's entry.
    const int nConfirms = wtx.GetDepthInMainChain(pindex);
    WalletTxToJSONAt(wtx, nConfirms, pindex, entry);
}

// Appends one entry for each sent output and one for each received output that fits the account,
// so a single transaction can add several entries or none. The depth floor holds back received
// entries only; sent ones are listed at whatever depth they have.
void ListTransactions(const CWalletTx& wtx, const std::string& strAcctName, int nDepthFloor, bool fDetailed, Array& ret)
{
    // Only commands call it, and the command table runs them with cs_main held.
    AssertLockHeld(cs_main);
    const CWallet& wallet = RPCWallet();
    const CTxAmounts& amounts = wtx.Amounts();
    const std::string& strSentAccount = wtx.strSendingAccount;
    // The depth once for every entry of the record.
    CBlockIndex* pindex = nullptr;
    const int nDepth = wtx.GetDepthInMainChain(pindex);

    const bool fAllAccounts = strAcctName == "*";
    // The two directions find their account differently. Sent outputs share the account stored on
    // the transaction, so they are listed together or not at all; received outputs go by the label
    // of their own address and are filtered one by one below.
    if (!amounts.vSent.empty() && (fAllAccounts || strSentAccount == strAcctName)) {
        for (const std::pair<CDestination, int64_t>& s : amounts.vSent) {
            Object entry;
            entry.push_back(Pair("account", strSentAccount));
            entry.push_back(Pair("address", CTalvaneAddress(s.first).ToString()));
            entry.push_back(Pair("category", "send"));
            // Money going out is shown as negative. The fee belongs to the whole transaction but
            // is repeated on each sent entry: two outputs and a fee of 0.01 give two entries with
            // -0.01 each, so a reader adding up fees must count it once per transaction.
            entry.push_back(Pair("amount", ValueFromAmount(-s.second)));
            entry.push_back(Pair("fee", ValueFromAmount(-amounts.nFee)));
            if (fDetailed)
                WalletTxToJSONAt(wtx, nDepth, pindex, entry);
            ret.push_back(std::move(entry));
        }
    }

    if (amounts.vReceived.empty() || nDepth < nDepthFloor)
        return;
    for (const std::pair<CDestination, int64_t>& r : amounts.vReceived) {
        // The label is read at listing time and is not stored with the transaction, so giving an
        // address another label moves its old receipts to the new account.
        const std::string strAccount = wallet.LabelOf(r.first);
        if (!fAllAccounts && strAccount != strAcctName)
            continue;
        Object entry;
        entry.push_back(Pair("account", strAccount));
        entry.push_back(Pair("address", CTalvaneAddress(r.first).ToString()));
        entry.push_back(Pair("category", ReceivedCategory(wtx, nDepth)));
        entry.push_back(Pair("amount", ValueFromAmount(r.second)));
        if (fDetailed)
            WalletTxToJSONAt(wtx, nDepth, pindex, entry);
        ret.push_back(std::move(entry));
    }
}

// A move shifts money between accounts inside the wallet and has no transaction behind it, so the
// entry carries no txid or confirmations. The amount keeps the sign it was recorded with, and the
// filter looks at the entry's own account, not at the counterpart.
void AcentryToJSON(const CAccountingEntry& acentry, const std::string& strAcctName, Array& ret)
{
    if (strAcctName != "*" && strAcctName != acentry.strAccountName)
        return;
    Object entry;
    entry.push_back(Pair("account", acentry.strAccountName));
    entry.push_back(Pair("category", "move"));
    entry.push_back(Pair("time", acentry.nEntryTime));
    entry.push_back(Pair("amount", ValueFromAmount(acentry.nAmount)));
    entry.push_back(Pair("otheraccount", acentry.strCounterAccount));
    entry.push_back(Pair("comment", acentry.strEntryComment));
    ret.push_back(std::move(entry));
}

namespace {

// What one address or account received: the amount and the lowest depth counted (INT_MAX while
// nothing was counted, shown as 0).
struct tallyitem {
    int64_t nAmount = 0;
    int nConf = INT_MAX;

    // Depths 12, 3 and 40 added in turn leave nConf at 12, 3 and 3, the depth of the newest
    // payment counted. Starting from INT_MAX lets the first payment set the value without a
    // special case.
    void Add(int64_t nValue, int nDepth)
    {
        nAmount += nValue;
        nConf = std::min(nConf, nDepth);
    }
    int Confirmations() const { return nConf == INT_MAX ? 0 : nConf; }
};

// What each own address received in final, non-coinbase transactions at minconf or deeper, by
// the address's binary form.
std::map<CDestination, tallyitem> TallyByAddress(const CWallet& wallet, int nMinDepth)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    // Built in one pass over the wallet, so that ListReceived needs one lookup per address and not
    // a walk through the transactions for each.
    std::map<CDestination, tallyitem> mapTally;
    for (const std::pair<const uint256, CWalletTx>& item : wallet.Transactions()) {
        const CWalletTx& wtx = item.second;
        if (wtx.IsCoinBase() || !wtx.IsFinal())
            continue;
        // Depth belongs to the transaction, so one test covers its outputs. A minimum of 0 lets
        // unconfirmed payments in.
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < nMinDepth)
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CDestination address;
            // Skips scripts from which no single address can be read, and outputs that pay someone
            // else, such as the recipient's part of our own payments.
            if (!ExtractDestination(txout.scriptPubKey, address) || !IsMine(wallet, address))
                continue;
            // The first payment to an address creates its zero tally, and further outputs to it
            // add up, even within one transaction.
            mapTally[address].Add(txout.nValue, nDepth);
        }
    }
    return mapTally;
}

// Serves both listreceived commands. It walks the address book and looks each address up in the
// tally, so an own address that has no address book entry is not shown even if it was paid. Per
// address, a row is written at once; per account, rows wait until the walk ends, because the
// addresses of one account are scattered through the book.
Value ListReceived(const Array& params, bool fPerAccount)
{
    const CWallet& wallet = RPCWallet();
    // Called by command handlers only, which the command table runs with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();
    bool fIncludeEmpty = false;
    if (params.size() > 1)
        fIncludeEmpty = params[1].get_bool();

    const std::map<CDestination, tallyitem> mapTally = TallyByAddress(wallet, nMinDepth);

    Array ret;
    std::map<std::string, tallyitem> mapAccountTally;
    for (const std::pair<const CDestination, std::string>& item : wallet.AddressBook()) {
        const std::string& strAccount = item.second;
        std::map<CDestination, tallyitem>::const_iterator it = mapTally.find(item.first);
        if (it == mapTally.end() && !fIncludeEmpty)
            continue;
        // With includeempty, an unpaid address gets a fresh tally, which shows as amount 0 and 0
        // confirmations.
        const tallyitem tally = it == mapTally.end() ? tallyitem() : it->second;
        if (fPerAccount) {
            tallyitem& account = mapAccountTally[strAccount];
            account.nAmount += tally.nAmount;
            // Merges the raw nConf and not Confirmations(). An unpaid address holds INT_MAX, which
            // cannot lower the minimum: an account with one address at depth 7 and one unpaid
            // stays at 7, where a shown value of 0 would have pulled it down to 0.
            account.nConf = std::min(account.nConf, tally.nConf);
            continue;
        }
        Object obj;
        obj.push_back(Pair("address", CTalvaneAddress(item.first).ToString()));
        obj.push_back(Pair("account", strAccount));
        obj.push_back(Pair("amount", ValueFromAmount(tally.nAmount)));
        obj.push_back(Pair("confirmations", tally.Confirmations()));
        ret.push_back(std::move(obj));
    }

    if (fPerAccount) {
        for (const std::pair<const std::string, tallyitem>& item : mapAccountTally) {
            Object obj;
            obj.push_back(Pair("account", item.first));
            obj.push_back(Pair("amount", ValueFromAmount(item.second.nAmount)));
            obj.push_back(Pair("confirmations", item.second.Confirmations()));
            ret.push_back(std::move(obj));
        }
    }
    return ret;
}

} // namespace

Value listreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("listreceivedbyaddress [minconf=1] [includeempty=false]\n"
                                 "[minconf] is the minimum number of confirmations before payments are included.\n"
                                 "[includeempty] whether to include addresses that haven't received any payments.\n"
                                 "Returns an array of objects containing:\n"
                                 "  \"address\" : receiving address\n"
                                 "  \"account\" : the account of the receiving address\n"
                                 "  \"amount\" : total amount received by the address\n"
                                 "  \"confirmations\" : number of confirmations of the most recent transaction included");
    return ListReceived(params, false);
}

Value listreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("listreceivedbyaccount [minconf=1] [includeempty=false]\n"
                                 "[minconf] is the minimum number of confirmations before payments are included.\n"
                                 "[includeempty] whether to include accounts that haven't received any payments.\n"
                                 "Returns an array of objects containing:\n"
                                 "  \"account\" : the account of the receiving addresses\n"
                                 "  \"amount\" : total amount received by addresses with this account\n"
                                 "  \"confirmations\" : number of confirmations of the most recent transaction included");
    return ListReceived(params, true);
}

// Collects entries newest first until the requested page is covered, cuts the page out, and turns
// it round. The parameters count entries, not transactions, so a transaction with several outputs
// can be split between two pages.
Value listtransactions(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error("listtransactions [account] [count=10] [from=0]\n"
                                 "Returns up to [count] most recent transactions skipping the first [from] transactions "
                                 "for account [account].");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    std::string strAccount = "*";
    if (params.size() > 0)
        strAccount = params[0].get_str();
    int nCount = 10;
    if (params.size() > 1)
        nCount = params[1].get_int();
    int nFrom = 0;
    if (params.size() > 2)
        nFrom = params[2].get_int();
    // Negative values are refused here because both numbers are used as offsets into the collected
    // entries below.
    if (nCount < 0)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Negative count");
    if (nFrom < 0)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Negative from");
    // In 64 bits: count + from may pass the int range.
    const int64_t nWanted = (int64_t)nCount + nFrom;

    Array ret;
    std::list<CAccountingEntry> acentries;
    // Newest first, equal positions newest insertion first, until count + from entries stand.
    wallet.WalkHistoryNewestFirst(acentries, strAccount, [&](const TxPair& item) {
        if (item.first != nullptr)
            ListTransactions(*item.first, strAccount, 0, true, ret);
        if (item.second != nullptr)
            AcentryToJSON(*item.second, strAccount, ret);
        // Returning false ends the walk. The test comes after a whole transaction has been added,
        // so ret may overshoot: with 10 wanted and 9 collected, a transaction with three entries
        // brings it to 12, and the cut below drops the surplus.
        return (int64_t)ret.size() < nWanted;
    });

    const int64_t nEntries = (int64_t)ret.size();
    // Both ends are clamped to what was found. With 12 entries, from=5 and count=10 give positions
    // 5 to 12, seven entries; from=20 gives 12 to 12, an empty list and no error.
    const int64_t nFirst = std::min<int64_t>(nFrom, nEntries);
    const int64_t nEnd = std::min<int64_t>(nFirst + nCount, nEntries);
    Array result(ret.begin() + nFirst, ret.begin() + nEnd);
    std::reverse(result.begin(), result.end()); // oldest first
    return result;
}

namespace {

// The block of the caller's last listing, or where its branch left the main chain: the first
// main-chain block among the entry and its ancestors at locator steps; null when the hash is
// unknown, or when no listed block is on the main chain.
CBlockIndex* MainChainBlockOf(const uint256& hashBlock) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::map<uint256, CBlockIndex*>::const_iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return nullptr;
    std::vector<uint256> vHave;
    int nStep = 1;
    // Steps back one block at a time at first, then doubles the stride. From height 1000 it lists
    // 1000 down to 989, then 987, 983, 975 and so on, so a long branch needs few hashes. The price
    // is precision: if the branches parted after 985, the answer is 983, and the caller gets
    // somewhat more history, not less.
    for (CBlockIndex* pindex = mi->second; pindex != nullptr;) {
        vHave.push_back(pindex->GetBlockHash());
        // The null test inside the stride stops it at the start of the chain and then ends the
        // outer loop as well.
        for (int i = 0; pindex != nullptr && i < nStep; i++)
            pindex = pindex->pprev;
        if (vHave.size() > 10)
            nStep *= 2;
    }
    // The doubled strides can jump over the genesis block, so it is added by hand as the last
    // resort. If the walk did reach it, the repeat costs just one more lookup.
    if (pindexGenesisBlock != nullptr)
        vHave.push_back(pindexGenesisBlock->GetBlockHash());
    // The hashes run from high to low, so the first one found on the main chain is the highest of
    // those listed.
    for (const uint256& hash : vHave) {
        std::map<uint256, CBlockIndex*>::const_iterator it = mapBlockIndex.find(hash);
        if (it != mapBlockIndex.end() && it->second != nullptr && it->second->IsInMainChain())
            return it->second;
    }
    return nullptr;
}

// The block target-1 below the tip, whose transactions have target confirmations; 0 past the
// genesis block.
uint256 LastBlockFor(int nTarget) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (nTarget == 1)
        return hashBestChain;
    const CBlockIndex* pindex = pindexBest;
    // Compared in 64 bits so that a huge target cannot overflow. With the tip at 500 and target 6,
    // the walk stops at height 495, whose transactions have 500 - 495 + 1 = 6 confirmations.
    // Target 600 gives a limit of -99, and the walk runs off the chain to null.
    while (pindex != nullptr && (int64_t)pindex->nHeight > (int64_t)nBestHeight + 1 - nTarget)
        pindex = pindex->pprev;
    return pindex ? pindex->GetBlockHash() : uint256(0);
}

} // namespace

// Meant for polling: lastblock from one answer is passed as blockhash in the next. With a higher
// target, lastblock lies further below the tip, so recent transactions are reported again on later
// calls until they have that many confirmations.
Value listsinceblock(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp)
        throw std::runtime_error("listsinceblock [blockhash] [target-confirmations]\n"
                                 "Get all transactions in blocks since block [blockhash], or all transactions if omitted");
    const CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held too.
    AssertLockHeld(wallet.cs_wallet);
    int nDepth = -1; // every transaction
    int nTarget = 1;
    if (params.size() > 0) {
        uint256 hashBlock;
        hashBlock.SetHex(params[0].get_str());
        CBlockIndex* pindexRef = MainChainBlockOf(hashBlock);
        // An unknown hash is not an error: the listing then starts after the genesis block, which
        // in practice returns the history again.
        if (pindexRef == nullptr)
            pindexRef = pindexGenesisBlock;
        // Turns the block into a depth limit. With the tip at 500 and the reference at 495, nDepth
        // is 6, and depths below 6 are listed: blocks 496 to 500 and unconfirmed transactions, but
        // not block 495 itself. If the reference is the tip, nDepth is 1 and just the transactions
        // outside the chain remain.
        nDepth = pindexRef ? nBestHeight - pindexRef->nHeight + 1 : -1;
    }
    if (params.size() > 1) {
        // The target affects only the lastblock returned, not which transactions are listed.
        nTarget = params[1].get_int();
        if (nTarget < 1)
            throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter");
    }

    Array transactions;
    for (const std::pair<const uint256, CWalletTx>& item : wallet.Transactions()) {
        const CWalletTx& tx = item.second;
        if (nDepth == -1 || tx.GetDepthInMainChain() < nDepth)
            ListTransactions(tx, "*", 0, true, transactions);
    }

    Object ret;
    ret.push_back(Pair("transactions", std::move(transactions)));
    ret.push_back(Pair("lastblock", LastBlockFor(nTarget).GetHex()));
    return ret;
}

Value gettransaction(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 1)
        throw std::runtime_error("gettransaction <txid>\n"
                                 "Get detailed information about in-wallet transaction <txid>");
    const CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    uint256 hash;
    hash.SetHex(params[0].get_str());
    const CWalletTx* pwtx = wallet.GetWalletTx(hash);
    if (!pwtx)
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id");
    const CWalletTx& wtx = *pwtx;

    // Splits the fee from the net change. Spending 10 of our own to pay 3 with 6.9 back as change:
    // credit 6.9, debit 10, net -3.1, fee 9.9 - 10 = -0.1, so amount is -3.1 + 0.1 = -3. Without a
    // debit the payment came from outside: the fee is taken as 0, its field is left out, and
    // amount is the credit.
    const int64_t nCredit = wtx.GetCredit();
    const int64_t nDebit = wtx.GetDebit();
    const int64_t nNet = nCredit - nDebit;
    const int64_t nFee = nDebit > 0 ? wtx.GetValueOut() - nDebit : 0;

    Object entry;
    entry.push_back(Pair("amount", ValueFromAmount(nNet - nFee)));
    if (nDebit > 0)
        entry.push_back(Pair("fee", ValueFromAmount(nFee)));
    WalletTxToJSON(wtx, entry);
    Array details;
    // fDetailed is false because WalletTxToJSON has just put the confirmations, block and time
    // fields on the outer entry; they would otherwise be repeated in each detail.
    ListTransactions(wtx, "*", 0, false, details);
    entry.push_back(Pair("details", std::move(details)));
    return entry;
}

Value listaccounts(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("listaccounts [minconf=1]\n"
                                 "Returns Object that has account names as keys, account balances as values.");
    const CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();

    // The balances come from the wallet in one call, with minconf handed through unchecked by this
    // handler. The map makes the keys of the answer come out sorted by account name.
    const std::map<std::string, int64_t> mapAccountBalances = wallet.GetAccountBalances(nMinDepth);

    Object ret;
    for (const std::pair<const std::string, int64_t>& accountBalance : mapAccountBalances)
        ret.push_back(Pair(accountBalance.first, ValueFromAmount(accountBalance.second)));
    return ret;
}

// The answer is nested three deep: groups, the addresses in each group, and for each address an
// array of text, balance and possibly a label.
Value listaddressgroupings(const Array& /*params*/, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("listaddressgroupings\n"
                                 "Lists groups of addresses which have had their common ownership\n"
                                 "made public by common use as inputs or as the resulting change\n"
                                 "in past transactions");
    const CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // Fetched once before the loops, so each address costs a lookup and not a new pass over the
    // wallet.
    const std::map<CDestination, int64_t> balances = wallet.GetAddressBalances();
    Array jsonGroupings;
    for (const std::set<CDestination>& grouping : wallet.GetAddressGroupings()) {
        Array jsonGrouping;
        for (const CDestination& address : grouping) {
            Array addressInfo;
            addressInfo.push_back(CTalvaneAddress(address).ToString());
            std::map<CDestination, int64_t>::const_iterator mb = balances.find(address);
            // An address may belong to a group and have no entry in the balances; it is then shown
            // with 0.
            addressInfo.push_back(ValueFromAmount(mb == balances.end() ? 0 : mb->second));
            // The third element is there only when the address has a label, so a client must check
            // the array's length before reading it.
            std::string strLabel;
            if (wallet.GetLabel(address, strLabel))
                addressInfo.push_back(strLabel);
            jsonGrouping.push_back(std::move(addressInfo));
        }
        jsonGroupings.push_back(std::move(jsonGrouping));
    }
    return jsonGroupings;
}

// The dispatcher finds these handlers through the table filled here; the other listing functions
// in this file serve as helpers and have no command name.
void RegisterWalletListRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"listreceivedbyaddress", &listreceivedbyaddress});
    v.push_back({"listreceivedbyaccount", &listreceivedbyaccount});
    v.push_back({"gettransaction", &gettransaction});
    v.push_back({"listtransactions", &listtransactions});
    v.push_back({"listaddressgroupings", &listaddressgroupings});
    v.push_back({"listaccounts", &listaccounts});
    v.push_back({"listsinceblock", &listsinceblock});
}
