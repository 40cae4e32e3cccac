// The wallet transaction: defaults, amounts with their caches, spent flags, status and history,
// supporting transactions, the memory pool, relay and file steps, and the packed fields of its
// "tx" record.
#include "wallet/wallettx.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "net/relay.h"
#include "node/main.h"
#include "util/strencodings.h"
#include "util/util.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

// Ancestors at least this deep need no supporting copy.
static const int SUPPORTING_TX_DEPTH = 3;

// Sets the members this class adds and binds the wallet; the inputs, outputs and hashBlock keep
// their values. The order position of -1 means not placed, and PackValues then stores none.
void CWalletTx::Init(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    vSupportingTx.clear();
    mapTxValues.clear();
    vOrderFormPairs.clear();
    fReceivedTimeIsTxTime = 0;
    nReceivedTime = 0;
    nSmartTime = 0;
    fSentByMe = false;
    strSendingAccount.clear();
    vSpentFlags.clear();
    nOrderPosition = -1;
    ClearCaches();
}

void CWalletTx::ClearCaches()
{
    fDebitIsCached = false;
    fCreditIsCached = false;
    fImmatureCreditIsCached = false;
    fAvailableCreditIsCached = false;
    fChangeIsCached = false;
    nDebitCache = 0;
    nCreditCache = 0;
    nImmatureCreditCache = 0;
    nAvailableCreditCache = 0;
    nChangeCache = 0;
    fAmountsAreCached = false;
    nAmountsStamp = 0;
    amountsCache = CTxAmounts();
}

void CWalletTx::BindWallet(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    InvalidateCaches();
}

// Clearing a flag is enough, because a stored value is read only while its flag is set.
void CWalletTx::InvalidateCaches()
{
    fCreditIsCached = false;
    fAvailableCreditIsCached = false;
    fDebitIsCached = false;
    fChangeIsCached = false;
    fAmountsAreCached = false;
}

bool CWalletTx::IsSpent(unsigned int nOut) const
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    // The flag list may be shorter than the outputs, as after Init; an output without a flag
    // counts as unspent.
    return nOut < vSpentFlags.size() && vSpentFlags[nOut];
}

void CWalletTx::MarkSpent(unsigned int nOut)
{
    if (nOut >= vout.size())
        throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    // Gives every output a flag before indexing; added flags start at zero and existing ones keep
    // their value.
    vSpentFlags.resize(vout.size());
    if (!vSpentFlags[nOut]) {
        vSpentFlags[nOut] = true;
        // Of the cached sums, available credit is the one computed from the spent flags, so the
        // others stay valid.
        fAvailableCreditIsCached = false;
    }
}

// Flags are only ever set here, never cleared, and entries past the shorter list are ignored. Own
// flags 1,0,0 merged with 0,1 become 1,1,0 and the result is true.
bool CWalletTx::MergeSpentFlags(const std::vector<char>& vNewSpent)
{
    bool fChanged = false;
    for (size_t i = 0; i < vNewSpent.size() && i < vSpentFlags.size(); i++) {
        if (vNewSpent[i] && !vSpentFlags[i]) {
            vSpentFlags[i] = true;
            fChanged = true;
            fAvailableCreditIsCached = false;
        }
    }
    return fChanged;
}

int64_t CWalletTx::GetTxTime() const
{
    return nSmartTime ? (int64_t)nSmartTime : (int64_t)nReceivedTime;
}

namespace {

// The cached amount when fCachedOk and valid; otherwise computed and cached.
template <typename Compute>
int64_t Cached(bool& fCached, int64_t& nCache, bool fCachedOk, Compute compute)
{
    // A caller passing false for fCachedOk forces a new computation, yet its result is stored for
    // later callers. If compute throws, the old value and flag stay as they were.
    if (!(fCachedOk && fCached)) {
        nCache = compute();
        fCached = true;
    }
    return nCache;
}

} // namespace

int64_t CWalletTx::GetDebit() const
{
    if (vin.empty())
        return 0;
    return Cached(fDebitIsCached, nDebitCache, true, [this] { return pwallet->GetDebit(*this); });
}

int64_t CWalletTx::GetCredit(bool fCachedOk) const
{
    // Maturity is tested before the cache on each call, since it changes as the chain grows
    // without any flag being cleared.
    if (IsCoinBase() && GetBlocksToMaturity() > 0)
        return 0;
    return Cached(fCreditIsCached, nCreditCache, fCachedOk, [this] { return pwallet->GetCredit(*this); });
}

int64_t CWalletTx::GetMaturingCredit(bool fCachedOk) const
{
    // The depth test leaves out a generated transaction whose block is not in the main chain: it
    // is not going to mature there.
    if (!(IsCoinBase() && GetBlocksToMaturity() > 0 && GetDepthInMainChain() > 0))
        return 0;
    return Cached(fImmatureCreditIsCached, nImmatureCreditCache, fCachedOk, [this] { return pwallet->GetCredit(*this); });
}

int64_t CWalletTx::GetAvailableCredit(bool fCachedOk) const
{
    if (IsCoinBase() && GetBlocksToMaturity() > 0)
        return 0;
    return Cached(fAvailableCreditIsCached, nAvailableCreditCache, fCachedOk, [this] {
        int64_t nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++) {
            if (IsSpent(i))
                continue;
            nCredit += pwallet->GetCredit(vout[i]);
            // The running total is checked after each output, so a bad sum stops at once and is
            // never cached.
            if (!InMoneyRange(nCredit))
                throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
        }
        return nCredit;
    });
}

int64_t CWalletTx::GetChangeTotal() const
{
    return Cached(fChangeIsCached, nChangeCache, true, [this] { return pwallet->GetChange(*this); });
}

// The caller supplies this record's depth. One block is enough; below that the answer depends on
// the wallet having sent the transaction and on its whole unconfirmed ancestry.
bool CWalletTx::IsConfirmedAt(int nDepth) const
{
    if (!IsFinal())
        return false;
    if (nDepth >= 1)
        return true;
    if (!IsSentByMe())
        return false;

    // Every unconfirmed ancestor must be final, sent by this wallet and among the supporting
    // transactions.
    std::map<uint256, const CMerkleTx*> mapSupporting;
    std::vector<const CMerkleTx*> vWorkQueue(1, this);
    // The queue grows while it is walked, hence the index. The reference taken below is to the
    // transaction itself, so it survives a reallocation of the queue.
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const CMerkleTx& tx = *vWorkQueue[i];
        if (!tx.IsFinal())
            return false;
        // A confirmed ancestor ends its branch: its own parents are not looked at.
        if (i > 0 && tx.GetDepthInMainChain() >= 1)
            continue;
        // The record itself passed the depth and cached debit tests above.
        if (i > 0 && pwallet->GetDebit(tx) <= 0)
            return false;
        // Filled only once an unconfirmed transaction's inputs must be followed. The pointers lead
        // into vSupportingTx, which must not change during the walk.
        if (mapSupporting.empty())
            for (const CMerkleTx& txSupporting : vSupportingTx)
                mapSupporting[txSupporting.GetHash()] = &txSupporting;
        for (const CTxIn& txin : tx.vin) {
            std::map<uint256, const CMerkleTx*>::const_iterator mi = mapSupporting.find(txin.prevout.hash);
            if (mi == mapSupporting.end())
                return false;
            vWorkQueue.push_back(mi->second);
        }
    }
    return true;
}

int CWalletTx::GetRequestCount() const
{
    LOCK(pwallet->cs_wallet);
    const std::map<uint256, int>& mapTally = pwallet->RequestTally();
    std::map<uint256, int>::const_iterator mi;
    if (IsCoinBase()) {
        // The result -1 stands for no known count, unlike 0, which is a tracked transaction nobody
        // has asked for.
        if (hashBlock == 0)
            return -1;
        // A generated transaction travels only inside its block, so requests for the block are
        // what count.
        mi = mapTally.find(hashBlock);
        return mi != mapTally.end() ? mi->second : -1;
    }
    mi = mapTally.find(GetHash());
    if (mi == mapTally.end())
        return -1;
    // CommitTransaction starts this tally at 0. A tally of 3 is returned as it is; a tally of 0
    // with a block that has no tally gives 1.
    int nRequests = mi->second;
    // Asked for by nobody but in a block: the block's count, or 1 for somebody else's block.
    if (nRequests == 0 && hashBlock != 0) {
        mi = mapTally.find(hashBlock);
        nRequests = mi != mapTally.end() ? mi->second : 1;
    }
    return nRequests;
}

const CTxAmounts& CWalletTx::Amounts() const
{
    // The stamp is read before the computation. Should ownership change meanwhile, the result is
    // filed under the older stamp and the next call computes it again.
    const uint64_t nStamp = pwallet->OwnershipStamp();
    if (!fAmountsAreCached || nAmountsStamp != nStamp) {
        CTxAmounts amounts;
        const int64_t nDebit = GetDebit();
        // A fee is worked out only when the wallet paid. With a debit of 10 and outputs of 6 to
        // somebody else and 3 of change, the fee is 1, the sent total 6 and the received total 0.
        if (nDebit > 0)
            amounts.nFee = nDebit - GetValueOut();
        for (const CTxOut& txout : vout) {
            CDestination address;
            if (!ExtractDestination(txout.scriptPubKey, address)) {
                // An output whose script gives no address still has its amount counted, under the
                // empty destination.
                address = CNoDestination();
                amounts.nUnknownOutputs++;
            }
            // Change is left out of both lists. A payment to oneself that is not change enters
            // both, as sent and as received.
            if (nDebit > 0 && pwallet->IsChange(txout))
                continue;
            if (nDebit > 0) {
                amounts.vSent.push_back(std::make_pair(address, txout.nValue));
                amounts.nSent += txout.nValue;
            }
            if (pwallet->IsMine(txout)) {
                amounts.vReceived.push_back(std::make_pair(address, txout.nValue));
                amounts.nReceived += txout.nValue;
            }
        }
        amountsCache = std::move(amounts);
        nAmountsStamp = nStamp;
        fAmountsAreCached = true;
    }
    // Stands outside the cache test, so a call answered from the cache logs the unknown outputs
    // too.
    for (unsigned int n = 0; n < amountsCache.nUnknownOutputs; n++)
        OutputDebugStringF("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n", GetHash().ToString().c_str());
    return amountsCache;
}

void CWalletTx::GetAmounts(DestinationAmountList& lstReceived, DestinationAmountList& lstSent, int64_t& nFeeAmount,
                           std::string& strPayingAccount) const
{
    const CTxAmounts& amounts = Amounts();
    lstReceived.assign(amounts.vReceived.begin(), amounts.vReceived.end());
    lstSent.assign(amounts.vSent.begin(), amounts.vSent.end());
    nFeeAmount = amounts.nFee;
    strPayingAccount = strSendingAccount;
}

void CWalletTx::GetAccountAmounts(const std::string& strAcctName, int64_t& nRecvAmount, int64_t& nSentAmount,
                                  int64_t& nFeeAmount) const
{
    nRecvAmount = nSentAmount = nFeeAmount = 0;
    const CTxAmounts& amounts = Amounts();
    // What was sent and the fee belong wholly to the paying account; received amounts are matched
    // by address label instead.
    if (strAcctName == strSendingAccount) {
        nSentAmount = amounts.nSent;
        nFeeAmount = amounts.nFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& r : amounts.vReceived) {
        std::string strLabel;
        // An address without a label counts towards the account with the empty name.
        if (pwallet->GetLabel(r.first, strLabel) ? strLabel == strAcctName : strAcctName.empty())
            nRecvAmount += r.second;
    }
}

void CWalletTx::AddSupportingTransactions()
{
    vSupportingTx.clear();
    // SetMerkleBranch gives the depth. At three blocks or more the list stays empty.
    if (SetMerkleBranch() >= SUPPORTING_TX_DEPTH)
        return;

    std::vector<uint256> vWorkQueue;
    for (const CTxIn& txin : vin)
        vWorkQueue.push_back(txin.prevout.hash);
    {
        LOCK(pwallet->cs_wallet);
        // Supporting copies that wallet records already carry, for ancestors outside mapWallet.
        std::map<uint256, const CMerkleTx*> mapWalletPrev;
        std::set<uint256> setAlreadyDone;
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            // Copied rather than referenced, because the pushes below may move the queue's
            // elements.
            const uint256 hash = vWorkQueue[i];
            if (!setAlreadyDone.insert(hash).second)
                continue;
            CMerkleTx tx;
            std::map<uint256, CWalletTx>::const_iterator mi = pwallet->Transactions().find(hash);
            if (mi != pwallet->Transactions().end()) {
                tx = mi->second;
                // These pointers lead into the wallet's own records and hold only while cs_wallet
                // is held.
                for (const CMerkleTx& txWalletPrev : mi->second.vSupportingTx)
                    mapWalletPrev[txWalletPrev.GetHash()] = &txWalletPrev;
            } else if (mapWalletPrev.count(hash)) {
                tx = *mapWalletPrev[hash];
            } else {
                // An ancestor found nowhere ends its branch without an error; IsConfirmedAt later
                // answers false if it needs that one.
                continue;
            }
            const int nDepth = tx.SetMerkleBranch();
            // The copy is added whatever its depth; depth only decides whether its parents are
            // followed. With depths 0, 1 and 5 along a chain, all three are kept and the walk
            // stops at the last.
            vSupportingTx.push_back(tx);
            if (nDepth < SUPPORTING_TX_DEPTH)
                for (const CTxIn& txin : tx.vin)
                    vWorkQueue.push_back(txin.prevout.hash);
        }
    }
    // The walk goes from the direct parents to older ancestors. Turned round, the list offers
    // older ones first, the order in which the pool and relay steps go through it.
    std::reverse(vSupportingTx.begin(), vSupportingTx.end());
}

bool CWalletTx::AcceptWalletTransaction(bool fVerifyInputs)
{
    LOCK(mempool.cs);
    for (CMerkleTx& tx : vSupportingTx) {
        if (tx.IsCoinBase())
            continue;
        // Only the unconfirmed ancestors go back: one whose outputs are in the coin set, or
        // that a main-chain block holds, is confirmed and has no place in the pool.
        const uint256 hash = tx.GetHash();
        if (!mempool.exists(hash) && !mempool.IsInCoinSet(hash) && tx.GetDepthInMainChain() == 0) {
            CValidationState state;
            // An ancestor's refusal is not reported; the method's result is that of this
            // transaction alone, tried last.
            tx.CTransaction::AcceptToMemoryPool(state, fVerifyInputs, false);
        }
    }
    CValidationState state;
    return CTransaction::AcceptToMemoryPool(state, fVerifyInputs, false);
}

void CWalletTx::RelayWalletTransaction()
{
    // Ancestors go out first, so that a peer can know the parents before it sees the transaction
    // spending them.
    for (const CMerkleTx& tx : vSupportingTx)
        if (!tx.IsCoinBase() && tx.GetDepthInMainChain() == 0 && !mempool.IsInCoinSet(tx.GetHash()))
            RelayTransaction(tx, tx.GetHash());
    if (!IsCoinBase() && GetDepthInMainChain() == 0) {
        const uint256 hash = GetHash();
        OutputDebugStringF("Relaying wtx %s\n", hash.ToString().c_str());
        RelayTransaction(*this, hash);
    }
}

bool CWalletTx::WriteToDisk()
{
    LOCK(pwallet->cs_wallet);
    // While a batch is open the record goes through its handle and so joins its database
    // transaction; otherwise a temporary handle serves this one write.
    if (pwallet->pdbBatch)
        return pwallet->pdbBatch->WriteTx(GetHash(), *this);
    return CWalletDB(pwallet->strDbFileName).WriteTx(GetHash(), *this);
}

char CWalletTx::PackValues()
{
    mapTxValues["fromaccount"] = strSendingAccount;

    std::string strSpent;
    // Flags 1,0,1 are stored as "101" and return 1. The single character only tells that some
    // output is spent; the text keeps which.
    char fSpent = 0;
    strSpent.reserve(vSpentFlags.size());
    for (char f : vSpentFlags) {
        strSpent += f ? '1' : '0';
        if (f)
            fSpent = 1;
    }
    mapTxValues["spent"] = strSpent;

    WriteOrderPos(nOrderPosition, mapTxValues);
    // A zero smart time is not written, and UnpackValues reads the missing entry back as zero.
    if (nSmartTime)
        mapTxValues["timesmart"] = strprintf("%u", nSmartTime);
    return fSpent;
}

void CWalletTx::UnpackValues(char fSpent)
{
    // Looking up a missing key this way adds an empty entry, which RemovePackedValues erases
    // again.
    strSendingAccount = mapTxValues["fromaccount"];

    mapValue_t::const_iterator it = mapTxValues.find("spent");
    if (it != mapTxValues.end()) {
        // Flags are appended, so the list must be empty on entry, as Init leaves it.
        for (char c : it->second)
            vSpentFlags.push_back(c != '0');
    } else {
        // Without the text the single flag stands for every output, so the outputs must already
        // have been read.
        vSpentFlags.assign(vout.size(), fSpent != 0);
    }

    ReadOrderPos(nOrderPosition, mapTxValues);
    it = mapTxValues.find("timesmart");
    // Text without leading digits gives 0, and GetTxTime then falls back to the received time.
    nSmartTime = it != mapTxValues.end() ? (uint32_t)strtoul(it->second.c_str(), nullptr, 10) : 0;
}

void CWalletTx::RemovePackedValues()
{
    // Must name each key PackValues writes, or the packed copy would stay among the transaction's
    // other values; "version" goes too, though PackValues does not write it.
    static const char* const PACKED_KEYS[] = {"fromaccount", "version", "spent", "n", "timesmart"};
    for (const char* key : PACKED_KEYS)
        mapTxValues.erase(key);
}
