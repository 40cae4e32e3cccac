/*
 * Implements spending within a record, the append-only hash table of records, and the stacked
 * views. A cache answers from its own table and asks its base only on a miss, keeping what it
 * gets; changes stay in the table until Flush hands all of it to the base's BatchWrite. Because a
 * base may itself be a cache, changes can pass down one layer at a time.
 */
#include "node/coins.h"

#include <algorithm>
#include <tuple>

#include "util/util.h"

CCoinsViewCache* pcoinsTip = nullptr;

CCoinsKeyHasher::CCoinsKeyHasher()
{
    // A function-local static is initialised once, even when several threads construct the first
    // hashers together.
    static const std::pair<uint64_t, uint64_t> salt = [] {
        uint64_t k[2];
        GetRandBytes((unsigned char*)k, sizeof(k));
        return std::make_pair(k[0], k[1]);
    }();
    k0 = salt.first;
    k1 = salt.second;
}

CCoinsMap::CCoinsMap(std::initializer_list<std::pair<uint256, CCoins> > init)
{
    for (const std::pair<uint256, CCoins>& item : init) {
        std::pair<iterator, bool> ret = try_emplace(item.first);
        if (ret.second)
            ret.first->second = item.second;
    }
}

CCoinsMap::~CCoinsMap()
{
    DestroyEntries();
}

void CCoinsMap::DestroyEntries()
{
    // Entries were built in raw memory, so their destructors are run by hand before the blocks are
    // released. This relies on nSize still being the old count, which is why clear() resets it
    // afterwards.
    for (size_t n = 0; n < nSize; n++)
        Entry(n).~value_type();
    for (value_type* pblock : vBlocks)
        ::operator delete(pblock);
    vBlocks.clear();
}

// Starts at the slot given by the hash's top bits and steps forward, wrapping at the end, until it
// meets txid or a free slot. Single entries are never removed, so a free slot proves that txid is
// absent.
size_t CCoinsMap::Probe(const uint256& txid) const
{
    const size_t nMask = vIndex.size() - 1;
    size_t nSlot = (size_t)(hasher(txid) >> nIndexShift);
    while (vIndex[nSlot] != 0 && Entry(vIndex[nSlot] - 1).first != txid)
        nSlot = (nSlot + 1) & nMask;
    return nSlot;
}

size_t CCoinsMap::Find(const uint256& txid) const
{
    // Before the first insertion the index has no slots, and Probe must not run on it.
    if (nSize == 0)
        return NPOS;
    const uint32_t nValue = vIndex[Probe(txid)];
    return nValue != 0 ? nValue - 1 : NPOS;
}

void CCoinsMap::GrowIndex()
{
    const size_t nSlots = vIndex.empty() ? 2 * BLOCK_ENTRIES : 2 * vIndex.size();
    vIndex.assign(nSlots, 0);
    // The shift leaves just enough top bits to number the slots: 512 slots take nine halvings, so
    // it becomes 55 and the hash yields 0 to 511.
    nIndexShift = 64;
    for (size_t n = nSlots; n > 1; n >>= 1)
        nIndexShift--;
    // Only slot numbers change; the entries stay where they are, so references to records survive
    // growth.
    for (size_t n = 0; n < nSize; n++)
        vIndex[Probe(Entry(n).first)] = (uint32_t)(n + 1);
}

std::pair<CCoinsMap::iterator, bool> CCoinsMap::try_emplace(const uint256& txid)
{
    // The index stays at most half full, so every probe ends at a free slot.
    if (2 * (nSize + 1) > vIndex.size())
        GrowIndex();
    // Probed after any growth, since growing reassigns the slots.
    const size_t nSlot = Probe(txid);
    if (vIndex[nSlot] != 0)
        return std::make_pair(iterator(this, vIndex[nSlot] - 1), false);
    // Slots store the entry number plus one in 32 bits; a wrap to 0 would read as a free slot.
    assert(nSize < UINT32_MAX);
    // True when the existing blocks are full: with one block, entry 256 gives 256 >> 8 = 1 and a
    // second is allocated. Reserving first means push_back cannot throw and leak the new block.
    if ((nSize >> BLOCK_BITS) == vBlocks.size()) {
        vBlocks.reserve(vBlocks.size() + 1);
        vBlocks.push_back(static_cast<value_type*>(::operator new(BLOCK_ENTRIES * sizeof(value_type))));
    }
    ::new ((void*)&Entry(nSize)) value_type(std::piecewise_construct, std::forward_as_tuple(txid), std::forward_as_tuple());
    vIndex[nSlot] = (uint32_t)(nSize + 1);
    nSize++;
    return std::make_pair(iterator(this, nSize - 1), true);
}

void CCoinsMap::clear()
{
    DestroyEntries();
    if (nSize != 0)
        std::fill(vIndex.begin(), vIndex.end(), 0);
    nSize = 0;
}

// Adds to both counters, so callers start them at zero. With 12 outputs of which only 0 and 11 are
// unspent, byte 0 (outputs 2 to 9) is zero and byte 1 is not: nBytes grows by 2, nNonzeroBytes by
// 1. Trailing zero bytes are not counted.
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
    // Must be copied before SetNull wipes the output.
    undo = CTxInUndo(vout[out.n]);
    vout[out.n].SetNull();
    Cleanup();
    // Cleanup has dropped trailing nulls, so size zero means that nothing unspent is left.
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
    // The zero hash is a placeholder, as the other overload reads only the index.
    COutPoint out(0, nPos);
    return Spend(out, undo);
}

bool CCoinsView::GetCoins(const uint256&, CCoins&) { return false; }
bool CCoinsView::SetCoins(const uint256&, const CCoins&) { return false; }
bool CCoinsView::HaveCoins(const uint256&) { return false; }
CBlockIndex* CCoinsView::GetBestBlock() { return nullptr; }
bool CCoinsView::SetBestBlock(CBlockIndex*) { return false; }
bool CCoinsView::BatchWrite(const CCoinsMap&, CBlockIndex*) { return false; }
bool CCoinsView::GetStats(CCoinsStats&) { return false; }

bool CCoinsViewBacked::GetCoins(const uint256& txid, CCoins& coins) { return base->GetCoins(txid, coins); }
bool CCoinsViewBacked::SetCoins(const uint256& txid, const CCoins& coins) { return base->SetCoins(txid, coins); }
bool CCoinsViewBacked::HaveCoins(const uint256& txid) { return base->HaveCoins(txid); }
CBlockIndex* CCoinsViewBacked::GetBestBlock() { return base->GetBestBlock(); }
bool CCoinsViewBacked::SetBestBlock(CBlockIndex* pindex) { return base->SetBestBlock(pindex); }
bool CCoinsViewBacked::BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex)
{
    return base->BatchWrite(mapCoins, pindex);
}
bool CCoinsViewBacked::GetStats(CCoinsStats& stats) { return base->GetStats(stats); }

CCoinsViewCache::CCoinsViewCache(CCoinsView& baseIn, bool) : CCoinsViewBacked(baseIn), pindexTip(nullptr) {}

bool CCoinsViewCache::GetCoins(const uint256& txid, CCoins& coins)
{
    CCoinsMap::iterator it = cacheCoins.find(txid);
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

CCoinsMap::iterator CCoinsViewCache::FetchCoins(const uint256& txid)
{
    CCoinsMap::iterator it = cacheCoins.find(txid);
    if (it != cacheCoins.end())
        return it;
    // Loaded into a temporary first, so that a miss leaves no empty record in the cache, where it
    // would pass for a pruned transaction. The swap then moves the outputs in without copying
    // them.
    CCoins tmp;
    if (!base->GetCoins(txid, tmp))
        return cacheCoins.end();
    CCoinsMap::iterator ret = cacheCoins.try_emplace(txid).first;
    tmp.swap(ret->second);
    return ret;
}

// Changes made through the reference alter the cached record directly, with no SetCoins needed. It
// stays valid until a successful Flush clears the table.
CCoins& CCoinsViewCache::GetCoins(const uint256& txid)
{
    CCoinsMap::iterator it = FetchCoins(txid);
    assert(it != cacheCoins.end());
    return it->second;
}

bool CCoinsViewCache::SetCoins(const uint256& txid, const CCoins& coins)
{
    cacheCoins[txid] = coins;
    return true;
}

// Loads the record into the cache as a side effect, and is also true for a pruned record held
// there.
bool CCoinsViewCache::HaveCoins(const uint256& txid)
{
    return FetchCoins(txid) != cacheCoins.end();
}

CBlockIndex* CCoinsViewCache::GetBestBlock()
{
    // Null means not yet known, so a null answer from the base is asked for again next time.
    if (pindexTip == nullptr)
        pindexTip = base->GetBestBlock();
    return pindexTip;
}

bool CCoinsViewCache::SetBestBlock(CBlockIndex* pindex)
{
    pindexTip = pindex;
    return true;
}

bool CCoinsViewCache::BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex)
{
    for (const CCoinsMap::value_type& item : mapCoins)
        cacheCoins[item.first] = item.second;
    pindexTip = pindex;
    return true;
}

bool CCoinsViewCache::Flush()
{
    // Every cached record goes down, those merely read as well as those changed.
    bool fOk = base->BatchWrite(cacheCoins, pindexTip);
    if (fOk)
        cacheCoins.clear();
    return fOk;
}

unsigned int CCoinsViewCache::GetCacheSize()
{
    return (unsigned int)cacheCoins.size();
}
