// Block assembly: pool transactions by priority, then by fee rate, under the size and
// signature-operation limits, with a coinbase paying the reserved key, test-connected.
#include "node/miner.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "node/main.h"
#include "util/util.h"
#include "util/version.h"

std::atomic<uint64_t> nLastBlockTx(0);
std::atomic<uint64_t> nLastBlockSize(0);
CScript COINBASE_FLAGS;

namespace {

// A pool transaction that spends outputs of other pool transactions not yet in the block.
class COrphan
{
public:
    const CTransaction* ptx;
    std::set<uint256> setWaitingFor;
    double dPriority;
    double dFeePerKb;

    explicit COrphan(const CTransaction* ptxIn) : ptx(ptxIn), dPriority(0), dFeePerKb(0) {}
};

typedef std::tuple<double, double, const CTransaction*> TxPriority;

class TxPriorityCompare
{
    bool byFee;

public:
    explicit TxPriorityCompare(bool _byFee) : byFee(_byFee) {}
    bool operator()(const TxPriority& a, const TxPriority& b) const
    {
        if (byFee) {
            if (std::get<1>(a) == std::get<1>(b))
                return std::get<0>(a) < std::get<0>(b);
            return std::get<1>(a) < std::get<1>(b);
        }
        if (std::get<0>(a) == std::get<0>(b))
            return std::get<1>(a) < std::get<1>(b);
        return std::get<0>(a) < std::get<0>(b);
    }
};

// An option as an unsigned 32-bit number: negative values wrap as such, larger ones saturate.
unsigned int SizeArg(const char* pszName, unsigned int nDefault)
{
    const int64_t n = GetArg(pszName, (int64_t)nDefault);
    if (n > (int64_t)0xffffffffLL)
        return 0xffffffffu;
    return (unsigned int)n;
}

// The block-size settings: -blockmaxsize clamped to 1,000..999,000, and within it the priority
// area (-blockprioritysize) and the size up to which low-fee transactions still enter
// (-blockminsize).
struct CBlockSizeLimits {
    unsigned int nMax;
    unsigned int nPriority;
    unsigned int nMin;
};

CBlockSizeLimits ReadBlockSizeLimits()
{
    CBlockSizeLimits limits;
    limits.nMax = SizeArg("-blockmaxsize", DEFAULT_BLOCK_MAX_SIZE);
    limits.nMax = std::max(1000u, std::min(MAX_BLOCK_SIZE - 1000, limits.nMax));
    limits.nPriority = std::min(limits.nMax, SizeArg("-blockprioritysize", DEFAULT_BLOCK_PRIORITY_SIZE));
    limits.nMin = std::min(limits.nMax, SizeArg("-blockminsize", DEFAULT_BLOCK_MIN_SIZE));
    return limits;
}

// Starts the block with a coinbase paying the reserved key (its value and script come last);
// false when the key pool yields no key.
bool AddCoinbasePayingReservedKey(CBlockTemplate& templ, CReserveKeyInterface& reservekey)
{
    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vin[0].prevout.SetNull();
    txNew.vout.resize(1);
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey))
        return false;
    txNew.vout[0].scriptPubKey << pubkey << OP_CHECKSIG;
    templ.block.vtx.push_back(txNew);
    templ.vFeePerTx.push_back(-1);
    templ.vSigOpsPerTx.push_back(-1);
    return true;
}

// Fills one template from the memory pool: first scores every pool transaction, then takes them
// highest priority first and, past the priority area, highest fee rate first. Lives while its
// caller holds cs_main and mempool.cs; its coin view, over pcoinsTip, takes each transaction's
// spends so that later ones may build on them.
class CBlockAssembler
{
public:
    CBlockAssembler(CBlockTemplate& templIn, CBlockIndex* pindexPrevIn, const CBlockSizeLimits& limitsIn)
        : templ(templIn), pindexPrev(pindexPrevIn), limits(limitsIn), view(*pcoinsTip, true),
          fPrintPriority(GetBoolArg("-printpriority", false)), fSortedByFee(limitsIn.nPriority == 0), comparer(fSortedByFee)
    {
    }

    // Scores each final pool transaction; those spending pool outputs wait for their parents.
    void CollectPoolTransactions() EXCLUSIVE_LOCKS_REQUIRED(mempool.cs);
    // Takes the scored transactions in order while they fit; records the last block's figures.
    void FillBlock();
    int64_t Fees() const { return nFees; }

private:
    CBlockTemplate& templ;
    CBlockIndex* const pindexPrev;
    const CBlockSizeLimits limits;
    CCoinsViewCache view;
    const bool fPrintPriority;

    // The candidates: ready ones in a heap ordered by comparer, waiting ones with their parents.
    std::list<COrphan> vOrphan;
    std::map<uint256, std::vector<COrphan*> > mapDependers;
    std::vector<TxPriority> vecPriority;
    bool fSortedByFee;
    TxPriorityCompare comparer;

    // What the block holds so far, the coinbase's share reserved.
    uint64_t nBlockSize = 1000;
    uint64_t nBlockTx = 0;
    int nBlockSigOps = 100;
    int64_t nFees = 0;

    bool AddInputValues(const CTransaction& tx, COrphan*& porphan, double& dPriority, int64_t& nTotalIn) EXCLUSIVE_LOCKS_REQUIRED(mempool.cs);
    void DropOrphan(COrphan* porphan);
    void ScoreTransaction(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(mempool.cs);
    bool PassesSizeAndRateRules(const TxPriority& entry, unsigned int nTxSize, unsigned int nLegacySigOps);
    bool TryAdd(const TxPriority& entry);
    void ReleaseChildrenOf(const uint256& hash);
};

// Sums the inputs' values and the chain inputs' priority (value times confirmations); an input
// from the pool makes the transaction wait for that parent. False when an input is missing.
bool CBlockAssembler::AddInputValues(const CTransaction& tx, COrphan*& porphan, double& dPriority, int64_t& nTotalIn) EXCLUSIVE_LOCKS_REQUIRED(mempool.cs)
{
    for (const CTxIn& txin : tx.vin) {
        CCoins coins;
        if (!view.GetCoins(txin.prevout.hash, coins)) {
            std::map<uint256, CTransaction>::const_iterator itParent = mempool.mapPoolTransactions.find(txin.prevout.hash);
            if (itParent == mempool.mapPoolTransactions.end() || txin.prevout.n >= itParent->second.vout.size()) {
                OutputDebugStringF("ERROR: mempool transaction missing input\n");
                return false;
            }
            if (!porphan) {
                vOrphan.push_back(COrphan(&tx));
                porphan = &vOrphan.back();
            }
            mapDependers[txin.prevout.hash].push_back(porphan);
            porphan->setWaitingFor.insert(txin.prevout.hash);
            nTotalIn += itParent->second.vout[txin.prevout.n].nValue;
            continue;
        }
        if (!coins.IsAvailable(txin.prevout.n))
            return false;
        const int64_t nValueIn = coins.vout[txin.prevout.n].nValue;
        nTotalIn += nValueIn;
        const int nConf = pindexPrev->nHeight - coins.nHeight + 1;
        dPriority += (double)nValueIn * nConf;
    }
    return true;
}

// Forgets the waiting record of a transaction left out (the newest record).
void CBlockAssembler::DropOrphan(COrphan* porphan)
{
    for (const uint256& hashParent : porphan->setWaitingFor) {
        std::vector<COrphan*>& v = mapDependers[hashParent];
        v.erase(std::remove(v.begin(), v.end(), porphan), v.end());
    }
    vOrphan.pop_back();
}

void CBlockAssembler::ScoreTransaction(const CTransaction& tx) EXCLUSIVE_LOCKS_REQUIRED(mempool.cs)
{
    COrphan* porphan = nullptr;
    double dPriority = 0;
    int64_t nTotalIn = 0;
    if (!AddInputValues(tx, porphan, dPriority, nTotalIn)) {
        if (porphan)
            DropOrphan(porphan);
        return;
    }
    const unsigned int nTxSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
    dPriority /= nTxSize;
    const double dFeePerKb = double(nTotalIn - tx.GetValueOut()) / (double(nTxSize) / 1000.0);
    if (porphan) {
        porphan->dPriority = dPriority;
        porphan->dFeePerKb = dFeePerKb;
    } else {
        vecPriority.push_back(TxPriority(dPriority, dFeePerKb, &tx));
    }
}

void CBlockAssembler::CollectPoolTransactions() EXCLUSIVE_LOCKS_REQUIRED(mempool.cs)
{
    vecPriority.reserve(mempool.mapPoolTransactions.size());
    for (const std::pair<const uint256, CTransaction>& item : mempool.mapPoolTransactions) {
        const CTransaction& tx = item.second;
        if (tx.IsCoinBase() || !tx.IsFinal(0, 0))
            continue;
        ScoreTransaction(tx);
    }
}

// The size, legacy signature-operation and fee-rate rules, before any input is looked at. Leaving
// the priority area switches the order to fee rate; the entry is still considered.
bool CBlockAssembler::PassesSizeAndRateRules(const TxPriority& entry, unsigned int nTxSize, unsigned int nLegacySigOps)
{
    if (nBlockSize + nTxSize >= limits.nMax)
        return false;
    if (nBlockSigOps + nLegacySigOps >= MAX_BLOCK_SIGOPS)
        return false;
    if (fSortedByFee) {
        if (std::get<1>(entry) < CTransaction::nMinTxFee && nBlockSize + nTxSize >= limits.nMin)
            return false;
    } else if (nBlockSize + nTxSize >= limits.nPriority || std::get<0>(entry) < MINER_PRIORITY_THRESHOLD) {
        fSortedByFee = true;
        comparer = TxPriorityCompare(fSortedByFee);
        std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
    }
    return true;
}

// Adds the transaction when it fits and its inputs and scripts check against the view.
bool CBlockAssembler::TryAdd(const TxPriority& entry)
{
    const CTransaction& tx = *std::get<2>(entry);
    const unsigned int nTxSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
    const unsigned int nLegacySigOps = tx.GetLegacySigOpCount();
    if (!PassesSizeAndRateRules(entry, nTxSize, nLegacySigOps))
        return false;
    if (!tx.HaveInputs(view))
        return false;
    const int64_t nTxFees = tx.GetValueIn(view) - tx.GetValueOut();
    const unsigned int nTxSigOps = nLegacySigOps + tx.GetP2SHSigOpCount(view);
    if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS)
        return false;
    CValidationState state;
    if (!tx.CheckInputs(state, view, true, VERIFY_P2SH))
        return false;

    const uint256 hash = tx.GetHash();
    CTxUndo txundo;
    tx.UpdateCoins(state, view, txundo, pindexPrev->nHeight + 1, hash);
    templ.block.vtx.push_back(tx);
    templ.vFeePerTx.push_back(nTxFees);
    templ.vSigOpsPerTx.push_back(nTxSigOps);
    nBlockSize += nTxSize;
    ++nBlockTx;
    nBlockSigOps += nTxSigOps;
    nFees += nTxFees;
    if (fPrintPriority)
        OutputDebugStringF("priority %.1f feeperkb %.1f txid %s\n", std::get<0>(entry), std::get<1>(entry), hash.ToString().c_str());
    return true;
}

// Moves each transaction that waited only for this one into the heap.
void CBlockAssembler::ReleaseChildrenOf(const uint256& hash)
{
    std::map<uint256, std::vector<COrphan*> >::iterator itDep = mapDependers.find(hash);
    if (itDep == mapDependers.end())
        return;
    for (COrphan* porphan : itDep->second) {
        if (porphan->setWaitingFor.empty())
            continue;
        porphan->setWaitingFor.erase(hash);
        if (porphan->setWaitingFor.empty()) {
            vecPriority.push_back(TxPriority(porphan->dPriority, porphan->dFeePerKb, porphan->ptx));
            std::push_heap(vecPriority.begin(), vecPriority.end(), comparer);
        }
    }
}

void CBlockAssembler::FillBlock()
{
    std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
    while (!vecPriority.empty()) {
        const TxPriority entry = vecPriority.front();
        std::pop_heap(vecPriority.begin(), vecPriority.end(), comparer);
        vecPriority.pop_back();
        if (TryAdd(entry))
            ReleaseChildrenOf(std::get<2>(entry)->GetHash());
    }
    nLastBlockTx = nBlockTx;
    nLastBlockSize = nBlockSize;
    OutputDebugStringF("CreateNewBlock(): total size %llu\n", (unsigned long long)nBlockSize);
}

// The header on top of pindexPrev and the coinbase's value (reward and fees) and placeholder
// script, which IncrementExtraNonce replaces.
void CompleteHeaderAndCoinbase(CBlockTemplate& templ, CBlockIndex* pindexPrev, int64_t nFees)
{
    CBlock& block = templ.block;
    block.hashPrevBlock = pindexPrev->GetBlockHash();
    block.UpdateTime(pindexPrev);
    block.nBits = GetNextWorkRequired(pindexPrev, &block);
    block.nNonce = 0;
    block.vtx[0].vout[0].nValue = _GetBlockValue(pindexPrev->nHeight + 1, nFees);
    templ.vFeePerTx[0] = -nFees;
    block.vtx[0].vin[0].scriptSig = CScript() << OP_0 << OP_0;
    templ.vSigOpsPerTx[0] = block.vtx[0].GetLegacySigOpCount();
}

// Connects the block to a throw-away view over the tip without its proof of work; throws when
// that fails.
void TestConnectOrThrow(CBlock& block, CBlockIndex* pindexPrev)
{
    CBlockIndex indexDummy(block);
    indexDummy.pprev = pindexPrev;
    indexDummy.nHeight = pindexPrev->nHeight + 1;
    CCoinsViewCache viewNew(*pcoinsTip, true);
    CValidationState state;
    if (!block.ConnectBlock(state, &indexDummy, viewNew, true))
        throw std::runtime_error("CreateNewBlock() : ConnectBlock failed");
}

} // namespace

CBlockTemplate* CreateNewBlock(CReserveKeyInterface& reservekey)
{
    std::unique_ptr<CBlockTemplate> pblocktemplate(new CBlockTemplate());
    if (!AddCoinbasePayingReservedKey(*pblocktemplate, reservekey))
        return nullptr;
    const CBlockSizeLimits limits = ReadBlockSizeLimits();

    LOCK2(cs_main, mempool.cs);
    CBlockIndex* pindexPrev = pindexBest;
    if (pindexPrev == nullptr || pcoinsTip == nullptr)
        throw std::runtime_error("CreateNewBlock() : no best block");
    int64_t nFees;
    {
        CBlockAssembler assembler(*pblocktemplate, pindexPrev, limits);
        assembler.CollectPoolTransactions();
        assembler.FillBlock();
        nFees = assembler.Fees();
    }
    CompleteHeaderAndCoinbase(*pblocktemplate, pindexPrev, nFees);
    TestConnectOrThrow(pblocktemplate->block, pindexPrev);
    return pblocktemplate.release();
}
