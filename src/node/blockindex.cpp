/*
 * Holds the in-memory tree of known blocks and the globals that describe the best chain.
 * mapBlockIndex owns the entries, which link back through pprev and, on the main chain, forward
 * through pnext; the other containers and globals only point at them. Lookups by height and by
 * locator walk these links, and UnloadBlockIndex frees the entries and resets the pointers
 * together.
 */
#include "node/blockindex.h"

#include <algorithm>

#include "crypto/hash.h"
#include "node/chainparams.h"
#include "util/util.h"

CCriticalSection cs_main;
std::map<uint256, CBlockIndex*> mapBlockIndex;
std::set<CBlockIndex*, CBlockIndexWorkComparator> setBlockIndexValid;
CBlockIndex* pindexGenesisBlock = nullptr;
CBlockIndex* pindexBest = nullptr;
uint256 hashBestChain = 0;
// Rises by one when UnloadBlockIndex frees the entries, so an entry pointer kept from an earlier
// value is stale.
uint64_t nBlockIndexEpoch = 1;
std::atomic<int> nBestHeight{-1};
uint256 nBestChainWork = 0;
uint256 nBestInvalidWork = 0;

// The expected number of hashes to meet the target: a target of 255 gives 2^256 / 256 = 2^248. A
// zero or negative target counts as no work.
CBigNum CBlockIndex::GetBlockWork() const
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    if (bnTarget <= 0)
        return 0;
    return (CBigNum(1) << 256) / (bnTarget + 1);
}

bool CBlockIndex::IsInMainChain() const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return pnext != nullptr || this == pindexBest;
}

int64_t CBlockIndex::GetMedianTimePast() const
{
    int64_t pmedian[nMedianTimeSpan + 1];
    int64_t* pbegin = &pmedian[nMedianTimeSpan + 1];
    int64_t* pend = pbegin;
    const CBlockIndex* pindex = this;
    for (int i = 0; i < nMedianTimeSpan + 1 && pindex; i++, pindex = pindex->pprev)
        *(--pbegin) = pindex->GetBlockTime();
    std::sort(pbegin, pend);
    // Picks the time two thirds up the sorted list, not the middle one: index 8 of 12 times, or
    // index 0 when the genesis block stands alone.
    return pbegin[(pend - pbegin) * 2 / 3];
}

bool CBlockIndex::IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired, unsigned int nToCheck)
{
    unsigned int nFound = 0;
    for (unsigned int i = 0; i < nToCheck && nFound < nRequired && pstart != nullptr; i++) {
        if (pstart->nVersion >= minVersion)
            ++nFound;
        pstart = pstart->pprev;
    }
    return nFound >= nRequired;
}

std::string CBlockIndex::ToString() const
{
    return strprintf("CBlockIndex(pprev=%p, pnext=%p, nHeight=%d, merkle=%s, hashBlock=%s)", (const void*)pprev,
                     (const void*)pnext, nHeight, hashMerkleRoot.ToString().c_str(),
                     (phashBlock ? *phashBlock : uint256(0)).ToString().c_str());
}

void CBlockIndex::print() const
{
    OutputDebugStringF("%s\n", ToString().c_str());
}

// Orders by chain work, then by hash reversed, so that of two entries with equal work the smaller
// hash ranks higher and the set's last element is the best candidate. An entry's work must not
// change while it is in such a set.
bool CBlockIndexWorkComparator::operator()(const CBlockIndex* pa, const CBlockIndex* pb) const
{
    if (pa->nChainWork > pb->nChainWork)
        return false;
    if (pa->nChainWork < pb->nChainWork)
        return true;
    if (pa->GetBlockHash() < pb->GetBlockHash())
        return false;
    if (pa->GetBlockHash() > pb->GetBlockHash())
        return true;
    return false;
}

// Rebuilds the header from the stored fields, with hashPrev in place of the parent link, so
// neither pprev nor phashBlock need be set.
uint256 CDiskBlockIndex::GetBlockHash() const
{
    CBlockHeader block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block.GetHash();
}

std::string CDiskBlockIndex::ToString() const
{
    return strprintf("CDiskBlockIndex(%s hashBlock=%s, hashPrev=%s)", CBlockIndex::ToString().c_str(),
                     GetBlockHash().ToString().c_str(), hashPrev.ToString().c_str());
}

// Lists hashes from pindex backwards, densely at first and then with doubling gaps. From height
// 100 it takes 100 down to 89, then 87, 83, 75, 59 and 27, and ends with the genesis hash.
void CBlockLocator::Set(const CBlockIndex* pindex)
{
    vHave.clear();
    int nStep = 1;
    while (pindex) {
        vHave.push_back(pindex->GetBlockHash());
        for (int i = 0; pindex && i < nStep; i++)
            pindex = pindex->pprev;
        if (vHave.size() > 10)
            nStep *= 2;
    }
    vHave.push_back(hashGenesisBlock);
}

// Newest hashes come first in a list built by Set, so the first main-chain match is the highest
// shared block listed.
CBlockIndex* CBlockLocator::GetBlockIndex() const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (const uint256& hash : vHave) {
        std::map<uint256, CBlockIndex*>::const_iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end() && mi->second->IsInMainChain())
            return mi->second;
    }
    return pindexGenesisBlock;
}

// The last result of FindBlockByHeight. It must lie on the main chain, because the upward walk
// follows pnext.
static CBlockIndex* pblockindexFBBHLast = nullptr;

CBlockIndex* FindBlockByHeight(int nHeight)
{
    if (nHeight < 0 || nHeight > nBestHeight || pindexBest == nullptr)
        return nullptr;
    CBlockIndex* pblockindex;
    if (nHeight < nBestHeight / 2)
        pblockindex = pindexGenesisBlock;
    else
        pblockindex = pindexBest;
    // Starts from the nearer point: with the tip at 1,000, height 700 wanted and 650 cached, the
    // walk takes 50 steps instead of 300.
    if (pblockindexFBBHLast && abs(nHeight - pblockindex->nHeight) > abs(nHeight - pblockindexFBBHLast->nHeight))
        pblockindex = pblockindexFBBHLast;
    while (pblockindex->nHeight > nHeight)
        pblockindex = pblockindex->pprev;
    while (pblockindex->nHeight < nHeight)
        pblockindex = pblockindex->pnext;
    pblockindexFBBHLast = pblockindex;
    return pblockindex;
}

void ResetFindBlockByHeightCache()
{
    pblockindexFBBHLast = nullptr;
}

CBlockIndex* InsertBlockIndex(const uint256& hash)
{
    if (hash == 0)
        return nullptr;
    // One walk down the tree finds the entry or the place for a new one (the block-index load
    // calls this twice per record).
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.lower_bound(hash);
    if (mi != mapBlockIndex.end() && mi->first == hash)
        return mi->second;
    CBlockIndex* pindexNew = new CBlockIndex();
    mi = mapBlockIndex.emplace_hint(mi, hash, pindexNew);
    // The entry borrows the map's key as its hash; std::map never moves its nodes, so the pointer
    // holds until the entry is erased.
    pindexNew->phashBlock = &mi->first;
    return pindexNew;
}

void UnloadBlockIndex()
{
    setBlockIndexValid.clear();
    for (std::map<uint256, CBlockIndex*>::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it)
        delete it->second;
    mapBlockIndex.clear();
    nBlockIndexEpoch++;
    pindexGenesisBlock = nullptr;
    pindexBest = nullptr;
    hashBestChain = 0;
    nBestHeight = 0;
    nBestChainWork = 0;
    nBestInvalidWork = 0;
    pblockindexFBBHLast = nullptr;
}

namespace {
// Frees the index entries at process exit.
class CMainCleanup
{
public:
    // Defined after the maps in this file, so it is destroyed before them and can still walk them.
    ~CMainCleanup() { UnloadBlockIndex(); }
} instance_of_cmaincleanup;
} // namespace
