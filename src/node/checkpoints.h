// Hard checkpoints: per network, a fixed table of (height, block hash) pairs that a block at a
// listed height must match, with the figures used to estimate the chain height and the progress
// of verification. The tables are constant after static initialisation; GetLastCheckpoint reads
// mapBlockIndex and needs cs_main. "-checkpoints=0" switches the table off for block checks and
// estimates.
#ifndef OSTRINE_NODE_CHECKPOINTS_H
#define OSTRINE_NODE_CHECKPOINTS_H

#include <cstdint>
#include <map>

#include "util/uint256.h"

class CBlockIndex;

namespace Checkpoints
{
typedef std::map<int, uint256> MapCheckpoints;

struct CheckpointTable {
    const MapCheckpoints* mapCheckpoints;
    int64_t nTimeLastCheckpoint;         // block time of the last checkpoint
    int64_t nTransactionsLastCheckpoint; // transactions in the chain up to it
    double fTransactionsPerDay;          // estimated after it
};

extern const CheckpointTable data;
extern const CheckpointTable dataTestnet;

// The running network's table, or the one a test installed with SetTableForTesting.
const CheckpointTable& Table();
// Replaces the table in use (null restores the network's own). For tests.
void SetTableForTesting(const CheckpointTable* ptable);

// False only for a listed height with another hash (or true for all with -checkpoints=0).
bool CheckBlock(int nHeight, const uint256& hash);

// The highest listed height; 0 with -checkpoints=0.
int GetTotalBlocksEstimate();

// The index entry of the highest listed block present in mapIndex; null when none is or with
// -checkpoints=0.
CBlockIndex* GetLastCheckpoint(const std::map<uint256, CBlockIndex*>& mapIndex);

// Hash of the highest listed block, whatever -checkpoints says.
uint256 GetLatestHardenedCheckpoint();

// Estimated fraction of the work of verifying the chain done with pindex as the tip (not
// clamped; above 1 for a tip time in the future).
double GuessVerificationProgress(const CBlockIndex* pindex);
} // namespace Checkpoints

#endif // OSTRINE_NODE_CHECKPOINTS_H
