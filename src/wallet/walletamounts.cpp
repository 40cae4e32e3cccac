// The wallet's ownership and amount queries over inputs, outputs and transactions, on which the
// wallet transactions' amounts, the listings and the GUI build, and the count of peer requests.
// The queries that read mapWallet or the address book take cs_wallet; the key store takes its
// own lock.
#include "wallet/wallet.h"

#include <stdexcept>

bool CWallet::IsMine(const CTxOut& txout) const
{
    return ::IsMine(*this, txout.scriptPubKey);
}

bool CWallet::IsMine(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end())
        return false;
    const CWalletTx& prev = mi->second;
    return txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n]);
}

int64_t CWallet::GetDebit(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end())
        return 0;
    const CWalletTx& prev = mi->second;
    if (txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n]))
        return prev.vout[txin.prevout.n].nValue;
    return 0;
}

int64_t CWallet::GetCredit(const CTxOut& txout) const
{
    if (!InMoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return IsMine(txout) ? txout.nValue : 0;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    // Change pays one of the wallet's own destinations that carries no label: a payment to an
    // own labelled address is a payment.
    CDestination address;
    if (ExtractDestination(txout.scriptPubKey, address) && ::IsMine(*this, address)) {
        LOCK(cs_wallet);
        if (!mapAddressBook.count(address))
            return true;
    }
    return false;
}

int64_t CWallet::GetChange(const CTxOut& txout) const
{
    if (!InMoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetChange() : value out of range");
    return IsChange(txout) ? txout.nValue : 0;
}

bool CWallet::IsMine(const CTransaction& tx) const
{
    for (const CTxOut& txout : tx.vout)
        if (IsMine(txout))
            return true;
    return false;
}

bool CWallet::IsSentByMe(const CTransaction& tx) const
{
    return GetDebit(tx) > 0;
}

namespace {

// The sum of amountOf over items; throws std::runtime_error(pszError) as soon as a partial sum
// leaves the money range.
template <typename Items, typename AmountOf>
int64_t SumInMoneyRange(const Items& items, AmountOf amountOf, const char* pszError)
{
    int64_t nSum = 0;
    for (const auto& item : items) {
        nSum += amountOf(item);
        if (!InMoneyRange(nSum))
            throw std::runtime_error(pszError);
    }
    return nSum;
}

} // namespace

int64_t CWallet::GetDebit(const CTransaction& tx) const
{
    return SumInMoneyRange(tx.vin, [this](const CTxIn& txin) { return GetDebit(txin); }, "CWallet::GetDebit() : value out of range");
}

int64_t CWallet::GetCredit(const CTransaction& tx) const
{
    return SumInMoneyRange(tx.vout, [this](const CTxOut& txout) { return GetCredit(txout); },
                           "CWallet::GetCredit() : value out of range");
}

int64_t CWallet::GetChange(const CTransaction& tx) const
{
    return SumInMoneyRange(tx.vout, [this](const CTxOut& txout) { return GetChange(txout); },
                           "CWallet::GetChange() : value out of range");
}

void CWallet::CountRequest(const uint256& hash)
{
    LOCK(cs_wallet);
    std::map<uint256, int>::iterator mi = mapRequestTally.find(hash);
    if (mi != mapRequestTally.end())
        mi->second++;
}
