// The wallet's money: the three balances, the spendable outputs, the outputs locked against
// spending, the unspent value per address and the groups of addresses spent together. The
// balances (GetBalances the three in one walk), AvailableCoins and GetAddressBalances take
// cs_wallet; the rest relies on the caller's.
#include "wallet/wallet.h"

#include <map>
#include <set>
#include <vector>

#include "util/time.h"

namespace {

// Not an immature coinbase: its outputs may be spent.
bool IsMature(const CWalletTx& wtx)
{
    return !(wtx.IsCoinBase() && wtx.GetBlocksToMaturity() > 0);
}

// Unites groups that share a destination, walking them in set order.
std::set<std::set<CDestination> > MergeGroupings(const std::set<std::set<CDestination> >& groupings)
{
    std::vector<std::set<CDestination> > vMerged; // emptied when united into a later one
    std::map<CDestination, size_t> mapGroupOf;   // destination -> its group in vMerged
    for (const std::set<CDestination>& grouping : groupings) {
        std::set<CDestination> merged = grouping;
        std::set<size_t> setHits;
        for (const CDestination& address : grouping) {
            std::map<CDestination, size_t>::const_iterator mi = mapGroupOf.find(address);
            if (mi != mapGroupOf.end())
                setHits.insert(mi->second);
        }
        for (size_t nHit : setHits) {
            merged.insert(vMerged[nHit].begin(), vMerged[nHit].end());
            vMerged[nHit].clear();
        }
        for (const CDestination& address : merged)
            mapGroupOf[address] = vMerged.size();
        vMerged.push_back(merged);
    }
    std::set<std::set<CDestination> > result;
    for (const std::set<CDestination>& merged : vMerged)
        if (!merged.empty())
            result.insert(merged);
    return result;
}

} // namespace

int64_t CWallet::GetBalance() const
{
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (wtx.IsConfirmed())
            nTotal += wtx.GetAvailableCredit();
    }
    return nTotal;
}

int64_t CWallet::GetUnconfirmedBalance() const
{
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsFinal() || !wtx.IsConfirmed())
            nTotal += wtx.GetAvailableCredit();
    }
    return nTotal;
}

int64_t CWallet::GetImmatureBalance() const
{
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet)
        nTotal += item.second.GetMaturingCredit();
    return nTotal;
}

void CWallet::GetBalances(int64_t& nBalance, int64_t& nUnconfirmed, int64_t& nImmature) const
{
    // The three sums above in one walk, each record's depth read once: a caller that shows all
    // three (the GUI's poll under cs_main) holds the locks for one pass instead of three.
    LOCK(cs_wallet);
    nBalance = nUnconfirmed = nImmature = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        const bool fConfirmed = wtx.IsConfirmedAt(wtx.GetDepthInMainChain());
        if (fConfirmed)
            nBalance += wtx.GetAvailableCredit();
        if (!wtx.IsFinal() || !fConfirmed)
            nUnconfirmed += wtx.GetAvailableCredit();
        nImmature += wtx.GetMaturingCredit();
    }
}

void CWallet::AvailableCoins(std::vector<COutput>& vCandidates, bool fConfirmedOnly) const
{
    vCandidates.clear();
    LOCK(cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsFinal() || (fConfirmedOnly && !wtx.IsConfirmed()) || !IsMature(wtx))
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxOut& txout = wtx.vout[i];
            if (!wtx.IsSpent(i) && IsMine(txout) && !IsLockedCoin(item.first, i) && txout.nValue > 0)
                vCandidates.push_back(COutput(&wtx, i, wtx.GetDepthInMainChain()));
        }
    }
}

void CWallet::LockCoin(const COutPoint& output)
{
    setLockedOutpoints.insert(output);
}

void CWallet::UnlockCoin(const COutPoint& output)
{
    setLockedOutpoints.erase(output);
}

void CWallet::UnlockAllCoins()
{
    setLockedOutpoints.clear();
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const
{
    return setLockedOutpoints.count(COutPoint(hash, n)) != 0;
}

void CWallet::ListLockedCoins(std::vector<COutPoint>& vOutpointList) const
{
    vOutpointList.insert(vOutpointList.end(), setLockedOutpoints.begin(), setLockedOutpoints.end());
}

std::map<CDestination, int64_t> CWallet::GetAddressBalances() const
{
    std::map<CDestination, int64_t> balances;
    LOCK(cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsFinal() || !wtx.IsConfirmed() || !IsMature(wtx))
            continue;
        // Own unconfirmed payments count (their change is spendable); others need a block.
        if (wtx.GetDepthInMainChain() < (wtx.IsSentByMe() ? 0 : 1))
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            CDestination address;
            if (!IsMine(wtx.vout[i]) || !ExtractDestination(wtx.vout[i].scriptPubKey, address))
                continue;
            balances[address] += wtx.IsSpent(i) ? 0 : wtx.vout[i].nValue;
        }
    }
    return balances;
}

std::set<std::set<CDestination> > CWallet::GetAddressGroupings() const
{
    std::set<std::set<CDestination> > groupings;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        // The own destinations spent together, with the change of that spending.
        std::set<CDestination> grouping;
        for (const CTxIn& txin : wtx.vin) {
            CDestination address;
            if (!IsMine(txin))
                continue;
            const CWalletTx& prev = mapWallet.find(txin.prevout.hash)->second;
            if (ExtractDestination(prev.vout[txin.prevout.n].scriptPubKey, address))
                grouping.insert(address);
        }
        if (!grouping.empty()) {
            for (const CTxOut& txout : wtx.vout) {
                CDestination address;
                if (IsChange(txout) && ExtractDestination(txout.scriptPubKey, address))
                    grouping.insert(address);
            }
            groupings.insert(grouping);
        }
        // Every own destination paid stands at least in a group of its own.
        for (const CTxOut& txout : wtx.vout) {
            CDestination address;
            if (IsMine(txout) && ExtractDestination(txout.scriptPubKey, address))
                groupings.insert(std::set<CDestination>{address});
        }
    }
    return MergeGroupings(groupings);
}
