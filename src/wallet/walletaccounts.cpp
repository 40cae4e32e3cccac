// The address book, the history order and the merged history of transactions and accounting
// entries. None of these takes a lock of its own: the caller holds cs_wallet where other threads
// may use the wallet. A wallet without file keeps its changes in memory only.
#include "wallet/wallet.h"

#include "script/base58.h"

bool CWallet::SetAddressBookName(const CDestination& address, const std::string& strName)
{
    const bool fUpdated = mapAddressBook.count(address) != 0;
    mapAddressBook[address] = strName;
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address), fUpdated ? CT_UPDATED : CT_NEW);
    if (!fBackedByFile)
        return false;
    return CWalletDB(strDbFileName).WriteName(CTalvaneAddress(address).ToString(), strName);
}

bool CWallet::DelAddressBookName(const CDestination& address)
{
    mapAddressBook.erase(address);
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
