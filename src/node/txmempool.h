// The memory pool (CTxMemPool, the process-wide mempool): valid transactions not yet in the best
// chain, with the outpoints they spend; the coin view that sees them; and the store of orphan
// transactions kept as received bytes until their parents arrive. The pool's maps are guarded
// by mempool.cs (taken after cs_main); mutations also run under cs_main. The orphan store is
// guarded by cs_main.
#ifndef OSTRINE_NODE_TXMEMPOOL_H
#define OSTRINE_NODE_TXMEMPOOL_H

#include <map>
#include <vector>

#include "node/blockindex.h"
#include "node/coins.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

class CValidationState;

// An input of a pool transaction: the transaction and the input's index.
class CInPoint
{
public:
    CTransaction* ptx;
    unsigned int n;

    CInPoint() { SetNull(); }
    CInPoint(CTransaction* ptxIn, unsigned int nIn) : ptx(ptxIn), n(nIn) {}
    void SetNull()
    {
        ptx = nullptr;
        n = (unsigned int)-1;
    }
    bool IsNull() const { return ptx == nullptr && n == (unsigned int)-1; }
};

class CTxMemPool
{
public:
    mutable CCriticalSection cs;
    std::map<uint256, CTransaction> mapPoolTransactions GUARDED_BY(cs);
    std::map<COutPoint, CInPoint> mapPoolSpends GUARDED_BY(cs);

    bool accept(CValidationState& state, CTransaction& tx, bool fCheckInputs, bool fLimitFree, bool* pfMissingInputs);
    bool addUnchecked(const uint256& hash, const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(cs);
    bool remove(const CTransaction& tx, bool fRecursive = false);
    bool removeConflicts(const CTransaction& tx);
    void clear();
    void queryHashes(std::vector<uint256>& vtxid);
    void pruneSpent(const uint256& hash, CCoins& coins);
    // Whether the chain's coin set holds unspent outputs of this id (the transaction is in the
    // chain); such a transaction never enters the pool. The caller holds cs_main.
    bool IsInCoinSet(const uint256& hash) const;

    unsigned long size() const
    {
        LOCK(cs);
        return mapPoolTransactions.size();
    }
    bool exists(const uint256& hash) const
    {
        LOCK(cs);
        return mapPoolTransactions.count(hash) != 0;
    }
    // Copies the pool's transaction with this id.
    bool lookup(const uint256& hash, CTransaction& result) const
    {
        LOCK(cs);
        std::map<uint256, CTransaction>::const_iterator it = mapPoolTransactions.find(hash);
        if (it == mapPoolTransactions.end())
            return false;
        result = it->second;
        return true;
    }
};

extern CTxMemPool mempool;

// A view of the coin set and the pool together; its user holds mempool.cs while using it.
class CCoinsViewMemPool : public CCoinsViewBacked
{
protected:
    CTxMemPool& mempool;

public:
    CCoinsViewMemPool(CCoinsView& baseIn, CTxMemPool& mempoolIn);
    bool GetCoins(const uint256& txid, CCoins& coins) override;
    bool HaveCoins(const uint256& txid) override;
};

// Orphan transactions (under cs_main): at most MAX_ORPHAN_TX_SIZE unread bytes each; the
// message handler keeps at most MAX_ORPHAN_TRANSACTIONS.
static const unsigned int MAX_ORPHAN_TX_SIZE = 5000;
static const unsigned int MAX_ORPHAN_TRANSACTIONS = 10000;
extern std::map<uint256, CDataStream*> mapOrphanTransactions GUARDED_BY(cs_main);
extern std::map<uint256, std::map<uint256, CDataStream*> > mapOrphanTransactionsByPrev GUARDED_BY(cs_main);

bool AddOrphanTx(const CDataStream& vMsg) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void EraseOrphanTx(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // OSTRINE_NODE_TXMEMPOOL_H
