/*
 * Works out what a coinbase may claim and which target a header has to meet, moving between the
 * compact form stored in headers and CBigNum for the arithmetic. A larger target means easier
 * work, so both difficulty calculations cap their result at bnProofOfWorkLimit before packing it
 * again. GetNextWorkRequired derives the expected bits from the parent chain, while
 * CheckProofOfWork only tests a hash against the bits it is handed, so a pass there doesn't show
 * that the bits were right for that height.
 */
#include "node/pow.h"

#include <algorithm>

#include "crypto/bignum.h"
#include "primitives/block.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "util/util.h"

int64_t _GetBlockValue(int nHeight, int64_t nFees)
{
    if (nHeight == 0)
        return ONE_COIN;
    if (nHeight <= nRewardLastHeight)
        return 300000 * ONE_COIN;
    return nFees;
}

unsigned int ComputeMinWork(unsigned int nBase, int64_t nTime)
{
    if (fTestNet && nTime > nTestnetMinDifficultySpacing)
        return bnProofOfWorkLimit.GetCompact();

    CBigNum bnResult;
    bnResult.SetCompact(nBase);
    // Each started timespan counts in full: an nTime one second longer than nTargetTimespan
    // doubles the target twice.
    while (nTime > 0 && bnResult < bnProofOfWorkLimit) {
        bnResult = bnResult * 2;
        nTime -= nTargetTimespan;
    }
    if (bnResult > bnProofOfWorkLimit)
        bnResult = bnProofOfWorkLimit;
    return bnResult.GetCompact();
}

unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader* pblock)
{
    const unsigned int nProofOfWorkLimit = bnProofOfWorkLimit.GetCompact();

    if (pindexLast == nullptr)
        return nProofOfWorkLimit;

    if ((pindexLast->nHeight + 1) % nInterval != 0) {
        if (fTestNet) {
            // A block long after its parent may be mined at the limit.
            if (pblock->GetBlockTime() > pindexLast->GetBlockTime() + nTestnetMinDifficultySpacing)
                return nProofOfWorkLimit;
            // Otherwise the last target that was not such a minimum-difficulty block.
            const CBlockIndex* pindex = pindexLast;
            // The walk also ends at a multiple of nInterval, because the bits there come from a
            // retarget even if they equal the limit.
            while (pindex->pprev && pindex->nHeight % nInterval != 0 && pindex->nBits == nProofOfWorkLimit)
                pindex = pindex->pprev;
            return pindex->nBits;
        }
        return pindexLast->nBits;
    }

    // The first block of the interval, 19 parents back.
    const CBlockIndex* pindexFirst = pindexLast;
    // With a parent at height 39 the walk ends at height 20. A retarget parent has height 19 or
    // more, so enough ancestors exist.
    for (int i = 0; pindexFirst && i < nInterval - 1; i++)
        pindexFirst = pindexFirst->pprev;
    assert(pindexFirst);

    int64_t nActualTimespan = pindexLast->GetBlockTime() - pindexFirst->GetBlockTime();
    OutputDebugStringF("  nActualTimespan = %lld  before bounds\n", (long long)nActualTimespan);
    if (nActualTimespan < nMinActualTimespan)
        nActualTimespan = nMinActualTimespan;
    if (nActualTimespan > nMaxActualTimespan)
        nActualTimespan = nMaxActualTimespan;

    CBigNum bnNew;
    bnNew.SetCompact(pindexLast->nBits);
    // Multiplying before the integer division keeps the precision; a span of half nTargetTimespan,
    // if the bounds allow it, halves the target.
    bnNew = bnNew * CBigNum((long long)nActualTimespan);
    bnNew = bnNew / CBigNum((long long)nTargetTimespan);
    if (bnNew > bnProofOfWorkLimit)
        bnNew = bnProofOfWorkLimit;

    CBigNum bnBefore;
    bnBefore.SetCompact(pindexLast->nBits);
    OutputDebugStringF("GetNextWorkRequired RETARGET\n");
    OutputDebugStringF("nTargetTimespan = %lld    nActualTimespan = %lld\n", (long long)nTargetTimespan,
                       (long long)nActualTimespan);
    OutputDebugStringF("Before: %08x  %s\n", pindexLast->nBits, bnBefore.getuint256().ToString().c_str());
    OutputDebugStringF("After:  %08x  %s\n", bnNew.GetCompact(), bnNew.getuint256().ToString().c_str());

    return bnNew.GetCompact();
}

bool CheckProofOfWork(const uint256& hash, unsigned int nBits)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);

    if (bnTarget <= 0 || bnTarget > bnProofOfWorkLimit)
        return error("CheckProofOfWork() : nBits below minimum work");
    if (hash > bnTarget.getuint256())
        return error("CheckProofOfWork() : hash doesn't match nBits");
    return true;
}

void CBlockHeader::UpdateTime(const CBlockIndex* pindexPrev)
{
    // The time must stay above the median of the preceding blocks even when the local clock lags
    // behind it.
    nTime = (uint32_t)std::max(pindexPrev->GetMedianTimePast() + 1, GetAdjustedTime());
}
