#include "node/coins.h"

CCoinsViewCache* pcoinsTip = nullptr;

void CCoins::CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const
{
    unsigned int nLastUsedByte = 0;
    for (unsigned int b = 0; 2 + b * 8 < vout.size(); b++) {
        bool fZero = true;
        for (unsigned int i = 0; i < 8 && 2 + b * 8 + i < vout.size(); i++) {
            if (!vout[2 + b * 8 + i].IsNull()) {
                fZero = false;
                break;
            }
        }
        if (!fZero) {
            nLastUsedByte = b + 1;
            nNonzeroBytes++;
        }
    }
    nBytes += nLastUsedByte;
}

bool CCoins::Spend(const COutPoint& out, CTxInUndo& undo)
{
    if (out.n >= vout.size())
        return false;
    if (vout[out.n].IsNull())
        return false;
    undo = CTxInUndo(vout[out.n]);
    vout[out.n].SetNull();
    Cleanup();
    if (vout.size() == 0) {
        undo.nHeight = nHeight;
        undo.fCoinBase = fCoinBase;
        undo.nVersion = nVersion;
    }
    return true;
}

bool CCoins::Spend(int nPos)
{
    CTxInUndo undo;
    COutPoint out(0, nPos);
    return Spend(out, undo);
}

bool CCoinsView::GetCoins(const uint256&, CCoins&) { return false; }
bool CCoinsView::SetCoins(const uint256&, const CCoins&) { return false; }
bool CCoinsView::HaveCoins(const uint256&) { return false; }
CBlockIndex* CCoinsView::GetBestBlock() { return nullptr; }
bool CCoinsView::SetBestBlock(CBlockIndex*) { return false; }
bool CCoinsView::BatchWrite(const std::map<uint256, CCoins>&, CBlockIndex*) { return false; }
bool CCoinsView::GetStats(CCoinsStats&) { return false; }

bool CCoinsViewBacked::GetCoins(const uint256& txid, CCoins& coins) { return base->GetCoins(txid, coins); }
bool CCoinsViewBacked::SetCoins(const uint256& txid, const CCoins& coins) { return base->SetCoins(txid, coins); }
bool CCoinsViewBacked::HaveCoins(const uint256& txid) { return base->HaveCoins(txid); }
CBlockIndex* CCoinsViewBacked::GetBestBlock() { return base->GetBestBlock(); }
bool CCoinsViewBacked::SetBestBlock(CBlockIndex* pindex) { return base->SetBestBlock(pindex); }
bool CCoinsViewBacked::BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex)
{
    return base->BatchWrite(mapCoins, pindex);
}
bool CCoinsViewBacked::GetStats(CCoinsStats& stats) { return base->GetStats(stats); }

CCoinsViewCache::CCoinsViewCache(CCoinsView& baseIn, bool) : CCoinsViewBacked(baseIn), pindexTip(nullptr) {}

bool CCoinsViewCache::GetCoins(const uint256& txid, CCoins& coins)
{
    std::map<uint256, CCoins>::iterator it = cacheCoins.find(txid);
    if (it != cacheCoins.end()) {
        coins = it->second;
        return true;
    }
    if (base->GetCoins(txid, coins)) {
        cacheCoins[txid] = coins;
        return true;
    }
    return false;
}

std::map<uint256, CCoins>::iterator CCoinsViewCache::FetchCoins(const uint256& txid)
{
    std::map<uint256, CCoins>::iterator it = cacheCoins.lower_bound(txid);
    if (it != cacheCoins.end() && it->first == txid)
        return it;
    CCoins tmp;
    if (!base->GetCoins(txid, tmp))
        return cacheCoins.end();
    std::map<uint256, CCoins>::iterator ret = cacheCoins.insert(it, std::make_pair(txid, CCoins()));
    tmp.swap(ret->second);
    return ret;
}

CCoins& CCoinsViewCache::GetCoins(const uint256& txid)
{
    std::map<uint256, CCoins>::iterator it = FetchCoins(txid);
    assert(it != cacheCoins.end());
    return it->second;
}

bool CCoinsViewCache::SetCoins(const uint256& txid, const CCoins& coins)
{
    cacheCoins[txid] = coins;
    return true;
}

bool CCoinsViewCache::HaveCoins(const uint256& txid)
{
    return FetchCoins(txid) != cacheCoins.end();
}

CBlockIndex* CCoinsViewCache::GetBestBlock()
{
    if (pindexTip == nullptr)
        pindexTip = base->GetBestBlock();
    return pindexTip;
}

bool CCoinsViewCache::SetBestBlock(CBlockIndex* pindex)
{
    pindexTip = pindex;
    return true;
}

bool CCoinsViewCache::BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex)
{
    for (std::map<uint256, CCoins>::const_iterator it = mapCoins.begin(); it != mapCoins.end(); ++it)
        cacheCoins[it->first] = it->second;
    pindexTip = pindex;
    return true;
}

bool CCoinsViewCache::Flush()
{
    // The records are collected before the write: the walk leaves the map's nodes in the
    // processor cache for the write's own walk, and the freeing afterwards can fetch each
    // record's node, outputs and scripts a few records ahead instead of waiting on each.
    std::vector<std::pair<const uint256, CCoins>*> vEntries;
    CollectCoins(cacheCoins, vEntries);
    bool fOk = base->BatchWrite(cacheCoins, pindexTip);
    if (fOk) {
        ForEachCoinsFetchingAhead(vEntries, [](std::pair<const uint256, CCoins>& entry) { std::vector<CTxOut>().swap(entry.second.vout); });
        cacheCoins.clear();
    }
    return fOk;
}

unsigned int CCoinsViewCache::GetCacheSize()
{
    return (unsigned int)cacheCoins.size();
}
