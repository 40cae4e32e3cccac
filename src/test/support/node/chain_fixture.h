// Block-index chains for the node-core tests: entries with chosen times, targets and versions,
// inserted into mapBlockIndex and linked as the active chain (or a side branch). The fixture
// empties the index and the chain globals when it goes, so each test starts from none. Each
// change takes cs_main (the index's and the chain globals' lock) for itself; the entries it
// returns point into the index, so read them under cs_main where another thread may change it.
#ifndef OSTRINE_TEST_SUPPORT_CHAIN_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_CHAIN_FIXTURE_H

#include <vector>

#include "node/blockindex.h"
#include "primitives/block.h"
#include "node/chainparams.h"

class ChainFixture
{
public:
    ChainFixture() { UnloadBlockIndex(); }
    ~ChainFixture() { UnloadBlockIndex(); }
    ChainFixture(const ChainFixture&) = delete;
    ChainFixture& operator=(const ChainFixture&) = delete;

    // A new entry on top of pprev (genesis when null) with a synthetic hash, not yet active.
    CBlockIndex* Add(CBlockIndex* pprev, unsigned int nTime, unsigned int nBits = 0x1e0fffff, int nVersion = 2)
    {
        LOCK(cs_main);
        uint256 hash;
        if (pprev == nullptr) {
            hash = hashGenesisBlock;
        } else {
            hash = uint256(++nNext);
            hash.begin()[31] = 0x5a; // keep clear of small numbers used elsewhere
        }
        CBlockIndex* pindex = new CBlockIndex();
        pindex->phashBlock = &mapBlockIndex.insert(std::make_pair(hash, pindex)).first->first;
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nTime = nTime;
        pindex->nBits = nBits;
        pindex->nVersion = nVersion;
        pindex->nTx = 1;
        pindex->nChainTx = (pprev ? pprev->nChainTx : 0) + 1;
        pindex->nChainWork = (pprev ? pprev->nChainWork : uint256(0)) + pindex->GetBlockWork().getuint256();
        if (pprev == nullptr)
            pindexGenesisBlock = pindex;
        return pindex;
    }

    // A new entry for a real header on top of pprev, under the header's own hash, not yet
    // active; so SetMerkleBranch of a block with that header finds it.
    CBlockIndex* AddHeader(CBlockIndex* pprev, const CBlockHeader& header)
    {
        LOCK(cs_main);
        CBlockIndex* pindex = new CBlockIndex();
        pindex->phashBlock = &mapBlockIndex.insert(std::make_pair(header.GetHash(), pindex)).first->first;
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nTime = header.nTime;
        pindex->nBits = header.nBits;
        pindex->nVersion = header.nVersion;
        pindex->hashMerkleRoot = header.hashMerkleRoot;
        pindex->nTx = 1;
        pindex->nChainTx = (pprev ? pprev->nChainTx : 0) + 1;
        pindex->nChainWork = (pprev ? pprev->nChainWork : uint256(0)) + pindex->GetBlockWork().getuint256();
        return pindex;
    }

    // Entries 0..n-1 (times from the function), made the active chain.
    template <typename TimeOf>
    std::vector<CBlockIndex*> Build(int n, TimeOf timeOf, unsigned int nBits = 0x1e0fffff)
    {
        std::vector<CBlockIndex*> v;
        CBlockIndex* prev = nullptr;
        for (int i = 0; i < n; i++) {
            prev = Add(prev, timeOf(i), nBits);
            v.push_back(prev);
        }
        Activate(v.back());
        return v;
    }

    // Makes the path from the genesis entry to ptip the active chain.
    static void Activate(CBlockIndex* ptip)
    {
        LOCK(cs_main);
        for (auto& item : mapBlockIndex)
            item.second->pnext = nullptr;
        for (CBlockIndex* p = ptip; p->pprev; p = p->pprev)
            p->pprev->pnext = p;
        pindexBest = ptip;
        hashBestChain = ptip->GetBlockHash();
        nBestHeight = ptip->nHeight;
        nBestChainWork = ptip->nChainWork;
        ResetFindBlockByHeightCache();
    }

private:
    uint64_t nNext = 0;
};

#endif // OSTRINE_TEST_SUPPORT_CHAIN_FIXTURE_H
