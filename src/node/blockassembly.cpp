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

} // namespace

CBlockTemplate* CreateNewBlock(CReserveKeyInterface& reservekey)
{
    std::unique_ptr<CBlockTemplate> pblocktemplate(new CBlockTemplate());
    CBlock* pblock = &pblocktemplate->block;

    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vin[0].prevout.SetNull();
    txNew.vout.resize(1);
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey))
        return nullptr;
    txNew.vout[0].scriptPubKey << pubkey << OP_CHECKSIG;
    pblock->vtx.push_back(txNew);
    pblocktemplate->vFeePerTx.push_back(-1);
    pblocktemplate->vSigOpsPerTx.push_back(-1);

    unsigned int nBlockMaxSize = SizeArg("-blockmaxsize", DEFAULT_BLOCK_MAX_SIZE);
    nBlockMaxSize = std::max(1000u, std::min(MAX_BLOCK_SIZE - 1000, nBlockMaxSize));
    const unsigned int nBlockPrioritySize =
        std::min(nBlockMaxSize, SizeArg("-blockprioritysize", DEFAULT_BLOCK_PRIORITY_SIZE));
    const unsigned int nBlockMinSize = std::min(nBlockMaxSize, SizeArg("-blockminsize", DEFAULT_BLOCK_MIN_SIZE));

    int64_t nFees = 0;
    {
        LOCK2(cs_main, mempool.cs);
        CBlockIndex* pindexPrev = pindexBest;
        if (pindexPrev == nullptr || pcoinsTip == nullptr)
            throw std::runtime_error("CreateNewBlock() : no best block");
        CCoinsViewCache view(*pcoinsTip, true);
        const bool fPrintPriority = GetBoolArg("-printpriority", false);

        std::list<COrphan> vOrphan;
        std::map<uint256, std::vector<COrphan*> > mapDependers;
        std::vector<TxPriority> vecPriority;
        vecPriority.reserve(mempool.mapPoolTransactions.size());
        for (std::map<uint256, CTransaction>::iterator mi = mempool.mapPoolTransactions.begin();
             mi != mempool.mapPoolTransactions.end(); ++mi) {
            const CTransaction& tx = mi->second;
            if (tx.IsCoinBase() || !tx.IsFinal(0, 0))
                continue;

            COrphan* porphan = nullptr;
            double dPriority = 0;
            int64_t nTotalIn = 0;
            bool fMissingInputs = false;
            for (const CTxIn& txin : tx.vin) {
                CCoins coins;
                if (!view.GetCoins(txin.prevout.hash, coins)) {
                    std::map<uint256, CTransaction>::const_iterator itParent =
                        mempool.mapPoolTransactions.find(txin.prevout.hash);
                    if (itParent == mempool.mapPoolTransactions.end() ||
                        txin.prevout.n >= itParent->second.vout.size()) {
                        OutputDebugStringF("ERROR: mempool transaction missing input\n");
                        fMissingInputs = true;
                        break;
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
                if (!coins.IsAvailable(txin.prevout.n)) {
                    fMissingInputs = true;
                    break;
                }
                const int64_t nValueIn = coins.vout[txin.prevout.n].nValue;
                nTotalIn += nValueIn;
                const int nConf = pindexPrev->nHeight - coins.nHeight + 1;
                dPriority += (double)nValueIn * nConf;
            }
            if (fMissingInputs) {
                if (porphan) {
                    for (const uint256& hashParent : porphan->setWaitingFor) {
                        std::vector<COrphan*>& v = mapDependers[hashParent];
                        v.erase(std::remove(v.begin(), v.end(), porphan), v.end());
                    }
                    vOrphan.pop_back();
                }
                continue;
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

        uint64_t nBlockSize = 1000;
        uint64_t nBlockTx = 0;
        int nBlockSigOps = 100;
        bool fSortedByFee = (nBlockPrioritySize == 0);
        TxPriorityCompare comparer(fSortedByFee);
        std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);

        while (!vecPriority.empty()) {
            const double dPriority = std::get<0>(vecPriority.front());
            const double dFeePerKb = std::get<1>(vecPriority.front());
            const CTransaction& tx = *std::get<2>(vecPriority.front());
            std::pop_heap(vecPriority.begin(), vecPriority.end(), comparer);
            vecPriority.pop_back();

            const unsigned int nTxSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
            if (nBlockSize + nTxSize >= nBlockMaxSize)
                continue;
            unsigned int nTxSigOps = tx.GetLegacySigOpCount();
            if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS)
                continue;

            if (fSortedByFee) {
                if (dFeePerKb < CTransaction::nMinTxFee && nBlockSize + nTxSize >= nBlockMinSize)
                    continue;
            } else if (nBlockSize + nTxSize >= nBlockPrioritySize || dPriority < MINER_PRIORITY_THRESHOLD) {
                // Past the priority area: the rest go by fee rate; this one is still considered.
                fSortedByFee = true;
                comparer = TxPriorityCompare(fSortedByFee);
                std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
            }

            if (!tx.HaveInputs(view))
                continue;
            const int64_t nTxFees = tx.GetValueIn(view) - tx.GetValueOut();
            nTxSigOps += tx.GetP2SHSigOpCount(view);
            if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS)
                continue;

            CValidationState state;
            if (!tx.CheckInputs(state, view, true, VERIFY_P2SH))
                continue;

            const uint256 hash = tx.GetHash();
            CTxUndo txundo;
            tx.UpdateCoins(state, view, txundo, pindexPrev->nHeight + 1, hash);

            pblock->vtx.push_back(tx);
            pblocktemplate->vFeePerTx.push_back(nTxFees);
            pblocktemplate->vSigOpsPerTx.push_back(nTxSigOps);
            nBlockSize += nTxSize;
            ++nBlockTx;
            nBlockSigOps += nTxSigOps;
            nFees += nTxFees;

            if (fPrintPriority)
                OutputDebugStringF("priority %.1f feeperkb %.1f txid %s\n", dPriority, dFeePerKb, hash.ToString().c_str());

            std::map<uint256, std::vector<COrphan*> >::iterator itDep = mapDependers.find(hash);
            if (itDep != mapDependers.end()) {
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
        }

        nLastBlockTx = nBlockTx;
        nLastBlockSize = nBlockSize;
        OutputDebugStringF("CreateNewBlock(): total size %llu\n", (unsigned long long)nBlockSize);

        pblock->hashPrevBlock = pindexPrev->GetBlockHash();
        pblock->UpdateTime(pindexPrev);
        pblock->nBits = GetNextWorkRequired(pindexPrev, pblock);
        pblock->nNonce = 0;
        pblock->vtx[0].vout[0].nValue = _GetBlockValue(pindexPrev->nHeight + 1, nFees);
        pblocktemplate->vFeePerTx[0] = -nFees;
        pblock->vtx[0].vin[0].scriptSig = CScript() << OP_0 << OP_0;
        pblocktemplate->vSigOpsPerTx[0] = pblock->vtx[0].GetLegacySigOpCount();

        CBlockIndex indexDummy(*pblock);
        indexDummy.pprev = pindexPrev;
        indexDummy.nHeight = pindexPrev->nHeight + 1;
        CCoinsViewCache viewNew(*pcoinsTip, true);
        CValidationState state;
        if (!pblock->ConnectBlock(state, &indexDummy, viewNew, true))
            throw std::runtime_error("CreateNewBlock() : ConnectBlock failed");
    }
    return pblocktemplate.release();
}
