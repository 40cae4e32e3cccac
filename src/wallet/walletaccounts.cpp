// The address book and its lookups, account balances and moves, the history order and the
// merged history of transactions and accounting entries. The lookups take cs_wallet; the others
// take no lock of their own: the caller holds cs_wallet (and cs_main for the balances, which read
// depths) where other threads may use the wallet. A wallet without file keeps its changes in
// memory only.
#include "wallet/wallet.h"

#include "script/base58.h"

#include <algorithm>
#include <vector>

bool CWallet::SetAddressBookName(const CDestination& address, const std::string& strName)
{
    const bool fUpdated = mapAddressBook.count(address) != 0;
    mapAddressBook[address] = strName;
    nAddressBookChanges++;
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address), fUpdated ? CT_UPDATED : CT_NEW);
    if (!fBackedByFile)
        return false;
    return CWalletDB(strDbFileName).WriteName(CTalvaneAddress(address).ToString(), strName);
}

bool CWallet::DelAddressBookName(const CDestination& address)
{
    mapAddressBook.erase(address);
    nAddressBookChanges++;
    NotifyAddressBookChanged(this, address, "", ::IsMine(*this, address), CT_DELETED);
    if (!fBackedByFile)
        return false;
    return CWalletDB(strDbFileName).EraseName(CTalvaneAddress(address).ToString());
}

int64_t CWallet::IncOrderPosNext(CWalletDB* pwalletdb)
{
    const int64_t nRet = nNextOrderPos++;
    // A failed write is harmless: the counter in memory advanced, and the next stored value is
    // at least as high.
    if (pwalletdb)
        pwalletdb->WriteNextOrderPos(nNextOrderPos);
    else if (fBackedByFile)
        CWalletDB(strDbFileName).WriteNextOrderPos(nNextOrderPos);
    return nRet;
}

OrderedTxMap CWallet::OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount)
{
    OrderedTxMap txOrdered;
    // Transactions of every account; the account narrows only the entries.
    for (std::map<uint256, CWalletTx>::iterator it = mapWallet.begin(); it != mapWallet.end(); ++it) {
        CWalletTx* wtx = &it->second;
        txOrdered.insert(std::make_pair(wtx->nOrderPosition, TxPair(wtx, nullptr)));
    }
    acentries.clear();
    if (fBackedByFile)
        CWalletDB(strDbFileName).ListAccountCreditDebit(strAccount, acentries);
    for (CAccountingEntry& entry : acentries)
        txOrdered.insert(std::make_pair(entry.nOrderPosition, TxPair(nullptr, &entry)));
    return txOrdered;
}

void CWallet::WalkHistoryNewestFirst(std::list<CAccountingEntry>& acentries, const std::string& strAccount,
                                     const std::function<bool(const TxPair&)>& fnVisit)
{
    // The insertion number breaks ties as the multimap of OrderedTxItems does: transactions in
    // mapWallet order, then the entries in file order.
    struct Item {
        int64_t nPos;
        size_t nInserted;
        TxPair pair;
    };
    std::vector<Item> vHeap;
    vHeap.reserve(mapWallet.size());
    for (std::map<uint256, CWalletTx>::iterator it = mapWallet.begin(); it != mapWallet.end(); ++it)
        vHeap.push_back(Item{it->second.nOrderPosition, vHeap.size(), TxPair(&it->second, nullptr)});
    acentries.clear();
    if (fBackedByFile)
        CWalletDB(strDbFileName).ListAccountCreditDebit(strAccount, acentries);
    for (CAccountingEntry& entry : acentries)
        vHeap.push_back(Item{entry.nOrderPosition, vHeap.size(), TxPair(nullptr, &entry)});

    // A heap keeps the newest on top: building it is linear, each item taken off costs a log.
    const auto older = [](const Item& a, const Item& b) {
        return a.nPos != b.nPos ? a.nPos < b.nPos : a.nInserted < b.nInserted;
    };
    std::make_heap(vHeap.begin(), vHeap.end(), older);
    while (!vHeap.empty()) {
        std::pop_heap(vHeap.begin(), vHeap.end(), older);
        const TxPair pair = vHeap.back().pair;
        vHeap.pop_back();
        if (!fnVisit(pair))
            return;
    }
}

std::string CWallet::LabelOf(const CDestination& address) const
{
    std::string strLabel;
    GetLabel(address, strLabel);
    return strLabel;
}

bool CWallet::GetLabel(const CDestination& address, std::string& strLabel) const
{
    LOCK(cs_wallet);
    std::map<CDestination, std::string>::const_iterator mi = mapAddressBook.find(address);
    if (mi == mapAddressBook.end())
        return false;
    strLabel = mi->second;
    return true;
}

bool CWallet::HasAddressBookEntry(const CDestination& address) const
{
    LOCK(cs_wallet);
    return mapAddressBook.count(address) != 0;
}

std::set<CDestination> CWallet::AddressesWithLabel(const std::string& strLabel) const
{
    LOCK(cs_wallet);
    std::set<CDestination> setAddress;
    for (const auto& item : mapAddressBook)
        if (item.second == strLabel)
            setAddress.insert(item.first);
    return setAddress;
}

int64_t CWallet::GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nDepthFloor) const
{
    int64_t nBalance = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsFinal())
            continue;
        int64_t nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee);
        if (nReceived != 0 && wtx.GetDepthInMainChain() >= nDepthFloor)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    return nBalance + walletdb.GetAccountCreditDebit(strAccount);
}

int64_t CWallet::GetAccountBalance(const std::string& strAccount, int nDepthFloor) const
{
    CWalletDB walletdb(strDbFileName);
    return GetAccountBalance(walletdb, strAccount, nDepthFloor);
}

int64_t CWallet::GetWalletWideBalance(int nMinDepth) const
{
    int64_t nBalance = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        const int nDepth = wtx.GetDepthInMainChain();
        if (!wtx.IsConfirmedAt(nDepth))
            continue;
        const CTxAmounts& amounts = wtx.Amounts();
        if (nDepth >= nMinDepth)
            nBalance += amounts.nReceived;
        nBalance -= amounts.nSent;
        nBalance -= amounts.nFee;
    }
    return nBalance;
}

std::map<std::string, int64_t> CWallet::GetAccountBalances(int nMinDepth) const
{
    std::map<std::string, int64_t> mapAccountBalances;
    for (const std::pair<const CDestination, std::string>& entry : mapAddressBook)
        if (::IsMine(*this, entry.first))
            mapAccountBalances[entry.second] = 0;

    for (const std::pair<const uint256, CWalletTx>& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        const CTxAmounts& amounts = wtx.Amounts();
        int64_t& nSendingBalance = mapAccountBalances[wtx.strSendingAccount];
        nSendingBalance -= amounts.nFee;
        for (const std::pair<CDestination, int64_t>& s : amounts.vSent)
            nSendingBalance -= s.second;
        if (amounts.vReceived.empty() || wtx.GetDepthInMainChain() < nMinDepth)
            continue;
        for (const std::pair<CDestination, int64_t>& r : amounts.vReceived)
            mapAccountBalances[LabelOf(r.first)] += r.second;
    }

    std::list<CAccountingEntry> acentries;
    CWalletDB(strDbFileName).ListAccountCreditDebit("*", acentries);
    for (const CAccountingEntry& entry : acentries)
        mapAccountBalances[entry.strAccountName] += entry.nAmount;
    return mapAccountBalances;
}

namespace {

CAccountingEntry MoveEntry(const std::string& strAccount, const std::string& strCounter, int64_t nAmount, int64_t nTime,
                           const std::string& strComment)
{
    CAccountingEntry entry;
    entry.strAccountName = strAccount;
    entry.nAmount = nAmount;
    entry.nEntryTime = nTime;
    entry.strCounterAccount = strCounter;
    entry.strEntryComment = strComment;
    return entry;
}

} // namespace

bool CWallet::MoveBetweenAccounts(const std::string& strFrom, const std::string& strTo, int64_t nAmount, int64_t nTime,
                                  const std::string& strComment)
{
    CWalletDB walletdb(strDbFileName);
    if (!walletdb.BeginTxn())
        return false;

    // Both entries or neither: a failed write gives up the whole transaction. The history index
    // may then hold an entry that the file lacks, so it is rebuilt from the file at its next use.
    CAccountingEntry debit = MoveEntry(strFrom, strTo, -nAmount, nTime, strComment);
    debit.nOrderPosition = IncOrderPosNext(&walletdb);
    if (!AddAccountingEntry(debit, walletdb)) {
        walletdb.AbortTxn();
        ForgetHistoryIndex();
        return false;
    }
    CAccountingEntry credit = MoveEntry(strTo, strFrom, nAmount, nTime, strComment);
    credit.nOrderPosition = IncOrderPosNext(&walletdb);
    if (!AddAccountingEntry(credit, walletdb)) {
        walletdb.AbortTxn();
        ForgetHistoryIndex();
        return false;
    }
    if (!walletdb.CommitTxn()) {
        ForgetHistoryIndex();
        return false;
    }
    return true;
}
