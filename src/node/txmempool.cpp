// The memory pool's acceptance test and removals, the pool's coin view and the orphan store.
#include "node/txmempool.h"

#include <cmath>

#include "node/main.h"
#include "node/validation.h"
#include "node/walletregistry.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

CTxMemPool mempool;
std::map<uint256, CDataStream*> mapOrphanTransactions;
std::map<uint256, std::map<uint256, CDataStream*> > mapOrphanTransactionsByPrev;

bool CTxMemPool::accept(CValidationState& state, CTransaction& tx, bool fCheckInputs, bool fLimitFree, bool* pfMissingInputs)
{
    if (pfMissingInputs)
        *pfMissingInputs = false;

    if (!tx.CheckTransaction(state))
        return error("CTxMemPool::accept() : CheckTransaction failed");
    if (tx.IsCoinBase())
        return state.DoS(100, error("CTxMemPool::accept() : coinbase as individual tx"));
    if ((int64_t)tx.nLockTime > std::numeric_limits<int>::max())
        return error("CTxMemPool::accept() : not accepting nLockTime beyond 2038 yet");
    if (!fTestNet && !tx.IsStandard())
        return error("CTxMemPool::accept() : nonstandard transaction type");

    const uint256 hash = tx.GetHash();
    {
        LOCK(cs);
        if (mapPoolTransactions.count(hash))
            return false;
    }

    // A pool transaction is never replaced: a second spend of its outpoints is refused.
    {
        LOCK(cs);
        for (const CTxIn& txin : tx.vin)
            if (mapPoolSpends.count(txin.prevout))
                return false;
    }

    // A transaction whose outputs are in the coin set is in the chain already, also when the
    // inputs are not checked (the wallet's re-acceptance): it would only fill the pool.
    if (!fCheckInputs && IsInCoinSet(hash))
        return false;

    if (fCheckInputs) {
        CCoinsView dummy;
        CCoinsViewCache view(dummy);
        {
            LOCK(cs);
            CCoinsViewMemPool viewMemPool(*pcoinsTip, *this);
            view.SetBackend(viewMemPool);

            // Already in the coin set or the pool. A record left with no unspent output (as
            // disconnecting a block leaves one in the tip's cache until the next flush) does not
            // count, as it would not once flushed: the transactions of a disconnected block must
            // be able to return.
            CCoins coinsExisting;
            if (view.GetCoins(hash, coinsExisting) && !coinsExisting.IsPruned())
                return false;

            for (const CTxIn& txin : tx.vin) {
                if (!view.HaveCoins(txin.prevout.hash)) {
                    if (pfMissingInputs)
                        *pfMissingInputs = true;
                    return false;
                }
            }

            if (!tx.HaveInputs(view))
                return state.Invalid(error("CTxMemPool::accept() : inputs already spent"));

            // Everything below reads only the coins fetched so far.
            view.GetBestBlock();
            view.SetBackend(dummy);
        }

        if (!fTestNet && !tx.AreInputsStandard(view))
            return error("CTxMemPool::accept() : nonstandard transaction input");

        const int64_t nFees = tx.GetValueIn(view) - tx.GetValueOut();
        const unsigned int nSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
        const int64_t txMinFee = tx.GetMinFee(1000, true, GMF_RELAY);
        if (fLimitFree && nFees < txMinFee)
            return error("CTxMemPool::accept() : not enough fees %s, %lld < %lld", hash.ToString().c_str(), (long long)nFees,
                         (long long)txMinFee);

        if (fLimitFree && nFees < CTransaction::nMinRelayTxFee) {
            static double dFreeCount = 0;
            static int64_t nLastTime = 0;
            const int64_t nNow = GetTime();
            LOCK(cs);
            dFreeCount *= pow(1.0 - 1.0 / 600.0, (double)(nNow - nLastTime));
            nLastTime = nNow;
            if (dFreeCount >= GetArg("-limitfreerelay", 15) * 10 * 1000)
                return error("CTxMemPool::accept() : free transaction rejected by rate limiter");
            if (fDebug)
                OutputDebugStringF("Rate limit dFreeCount: %g => %g\n", dFreeCount, dFreeCount + nSize);
            dFreeCount += nSize;
        }

        if (!tx.CheckInputs(state, view, true, VERIFY_P2SH | VERIFY_STRICTENC))
            return error("CTxMemPool::accept() : ConnectInputs failed %s", hash.ToString().c_str());
    }

    {
        LOCK(cs);
        addUnchecked(hash, tx);
    }

    SyncWithWallets(hash, tx, nullptr, true);

    OutputDebugStringF("CTxMemPool::accept() : accepted %s (poolsz %zu)\n", hash.ToString().c_str(),
                       (size_t)size());
    return true;
}

bool CTxMemPool::IsInCoinSet(const uint256& hash) const
{
    // Pruned coins (a disconnected block leaves them in the tip's cache) do not count, as in the
    // check of the inputs below: the transactions of a disconnected block must be able to return.
    CCoins coins;
    return pcoinsTip && pcoinsTip->GetCoins(hash, coins) && !coins.IsPruned();
}

bool CTransaction::AcceptToMemoryPool(CValidationState& state, bool fCheckInputs, bool fLimitFree, bool* pfMissingInputs)
{
    try {
        return mempool.accept(state, *this, fCheckInputs, fLimitFree, pfMissingInputs);
    } catch (std::runtime_error& e) {
        AbortNode(_("System error: ") + e.what());
        return state.Error();
    }
}

bool CTxMemPool::addUnchecked(const uint256& hash, const CTransaction& tx)
{
    mapPoolTransactions[hash] = tx;
    CTransaction* ptx = &mapPoolTransactions[hash];
    for (unsigned int i = 0; i < ptx->vin.size(); i++)
        mapPoolSpends[ptx->vin[i].prevout] = CInPoint(ptx, i);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::remove(const CTransaction& tx, bool fRecursive)
{
    LOCK(cs);
    const uint256 hash = tx.GetHash();
    if (!mapPoolTransactions.count(hash))
        return true;
    if (fRecursive) {
        for (unsigned int i = 0; i < tx.vout.size(); i++) {
            std::map<COutPoint, CInPoint>::iterator it = mapPoolSpends.find(COutPoint(hash, i));
            if (it != mapPoolSpends.end()) {
                const CTransaction txChild = *it->second.ptx;
                remove(txChild, true);
            }
        }
    }
    // The map entry may have gone with a descendant only if the pool was inconsistent; look again.
    std::map<uint256, CTransaction>::iterator itTx = mapPoolTransactions.find(hash);
    if (itTx == mapPoolTransactions.end())
        return true;
    for (const CTxIn& txin : itTx->second.vin)
        mapPoolSpends.erase(txin.prevout);
    mapPoolTransactions.erase(itTx);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::removeConflicts(const CTransaction& tx)
{
    LOCK(cs);
    // Compared by id: a transaction differing only in its comment is another transaction and
    // conflicts like any other.
    const uint256 hash = tx.GetHash();
    for (const CTxIn& txin : tx.vin) {
        std::map<COutPoint, CInPoint>::iterator it = mapPoolSpends.find(txin.prevout);
        if (it != mapPoolSpends.end()) {
            const CTransaction txConflict = *it->second.ptx;
            if (txConflict.GetHash() != hash)
                remove(txConflict, true);
        }
    }
    return true;
}

void CTxMemPool::clear()
{
    LOCK(cs);
    mapPoolTransactions.clear();
    mapPoolSpends.clear();
    ++nTransactionsUpdated;
}

void CTxMemPool::queryHashes(std::vector<uint256>& vtxid)
{
    vtxid.clear();
    LOCK(cs);
    vtxid.reserve(mapPoolTransactions.size());
    for (const auto& item : mapPoolTransactions)
        vtxid.push_back(item.first);
}

void CTxMemPool::pruneSpent(const uint256& hashTx, CCoins& coins)
{
    LOCK(cs);
    std::map<COutPoint, CInPoint>::iterator it = mapPoolSpends.lower_bound(COutPoint(hashTx, 0));
    while (it != mapPoolSpends.end() && it->first.hash == hashTx) {
        CTxInUndo undo;
        coins.Spend(it->first, undo);
        ++it;
    }
}

CCoinsViewMemPool::CCoinsViewMemPool(CCoinsView& baseIn, CTxMemPool& mempoolIn) : CCoinsViewBacked(baseIn), mempool(mempoolIn) {}

bool CCoinsViewMemPool::GetCoins(const uint256& txid, CCoins& coins)
{
    // The view's user holds the pool's lock while using it (the class's contract).
    AssertLockHeld(mempool.cs);
    if (base->GetCoins(txid, coins))
        return true;
    std::map<uint256, CTransaction>::const_iterator it = mempool.mapPoolTransactions.find(txid);
    if (it != mempool.mapPoolTransactions.end()) {
        coins = CCoins(it->second, MEMPOOL_HEIGHT);
        return true;
    }
    return false;
}

bool CCoinsViewMemPool::HaveCoins(const uint256& txid)
{
    // The view's user holds the pool's lock while using it (the class's contract).
    AssertLockHeld(mempool.cs);
    return mempool.mapPoolTransactions.count(txid) || base->HaveCoins(txid);
}

bool AddOrphanTx(const CDataStream& vMsg)
{
    CTransaction tx;
    CDataStream vMsgCopy(vMsg);
    vMsgCopy >> tx;
    const uint256 hash = tx.GetHash();
    if (mapOrphanTransactions.count(hash))
        return false;

    CDataStream* pvMsg = new CDataStream(vMsg);
    if (pvMsg->size() > MAX_ORPHAN_TX_SIZE) {
        OutputDebugStringF("ignoring large orphan tx (size: %zu, hash: %s)\n", (size_t)pvMsg->size(), hash.ToString().c_str());
        delete pvMsg;
        return false;
    }

    mapOrphanTransactions[hash] = pvMsg;
    for (const CTxIn& txin : tx.vin)
        mapOrphanTransactionsByPrev[txin.prevout.hash].insert(std::make_pair(hash, pvMsg));

    OutputDebugStringF("stored orphan tx %s (mapsz %zu)\n", hash.ToString().c_str(), (size_t)mapOrphanTransactions.size());
    return true;
}

void EraseOrphanTx(const uint256& hash)
{
    std::map<uint256, CDataStream*>::iterator it = mapOrphanTransactions.find(hash);
    if (it == mapOrphanTransactions.end())
        return;
    const CDataStream* pvMsg = it->second;
    CTransaction tx;
    CDataStream vMsgCopy(*pvMsg);
    vMsgCopy >> tx;
    for (const CTxIn& txin : tx.vin) {
        std::map<uint256, std::map<uint256, CDataStream*> >::iterator itPrev = mapOrphanTransactionsByPrev.find(txin.prevout.hash);
        if (itPrev == mapOrphanTransactionsByPrev.end())
            continue;
        itPrev->second.erase(hash);
        if (itPrev->second.empty())
            mapOrphanTransactionsByPrev.erase(itPrev);
    }
    delete pvMsg;
    mapOrphanTransactions.erase(it);
}

unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans)
{
    unsigned int nEvicted = 0;
    while (mapOrphanTransactions.size() > nMaxOrphans) {
        const uint256 randomhash = GetRandHash();
        std::map<uint256, CDataStream*>::iterator it = mapOrphanTransactions.lower_bound(randomhash);
        if (it == mapOrphanTransactions.end())
            it = mapOrphanTransactions.begin();
        EraseOrphanTx(it->first);
        ++nEvicted;
    }
    return nEvicted;
}
