// The block reward schedule and the difficulty rules: the target a block must carry after a
// given parent (retarget every 20 blocks, the test network's minimum-difficulty blocks), the
// easiest target reachable in a given time, and the proof-of-work test of a header hash.
// GetNextWorkRequired reads index entries (callers hold cs_main); the rest touch only constants.
#ifndef OSTRINE_NODE_POW_H
#define OSTRINE_NODE_POW_H

#include <cstdint>

#include "util/uint256.h"

class CBlockHeader;
class CBlockIndex;

// Height of the last block whose coinbase may claim the fixed early reward.
static const int nRewardLastHeight = 2880;

// The coinbase value a block at nHeight may claim: 1 coin for the genesis block, 300,000 coins
// up to height 2,880 (fees not added), then the fees alone.
int64_t _GetBlockValue(int nHeight, int64_t nFees);

// Compact target a block following pindexLast must carry; only the new header's time is read.
unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader* pblock);

// Easiest compact target a chain could reach from nBase within nTime seconds: at most a factor
// of two per 600 s, capped at the limit (the limit itself on the test network after 60 s).
unsigned int ComputeMinWork(unsigned int nBase, int64_t nTime);

// The hash meets its own claimed target, which must be positive and within the limit.
bool CheckProofOfWork(const uint256& hash, unsigned int nBits);

#endif // OSTRINE_NODE_POW_H
