/*
 * Answers checkpoint questions from one table, which Table() chooses anew on each call: an
 * installed one first, otherwise that of the network fTestNet selects. The block check, the height
 * estimate and the index search consult -checkpoints before they touch the table, while the latest
 * hash and the progress estimate use the table whatever the option says.
 */
#include "node/checkpoints.h"

#include <ctime>

#include "node/blockindex.h"
#include "node/chainparams.h"
#include "util/util.h"

namespace Checkpoints
{
// A transaction after the last checkpoint costs this many times one before it: its signatures
// are verified.
static const double SIGCHECK_VERIFICATION_FACTOR = 5.0;

// The main network's later blocks are not known to this build, so its table holds the genesis
// block only: the node then accepts its own chain from the start.
static const MapCheckpoints mapCheckpoints = {
    {0, uint256(GENESIS_HASH_MAIN)},
};
// 2880 transactions a day is one every 30 seconds (86400 / 2880). With a count of 0 up to the
// checkpoint, the progress estimate weighs every transaction as an expensive one.
const CheckpointTable data = {&mapCheckpoints, 1445634720, 0, 2880.0};

static const MapCheckpoints mapCheckpointsTestnet = {
    {0, uint256(GENESIS_HASH_TESTNET)},
};
const CheckpointTable dataTestnet = {&mapCheckpointsTestnet, 1373481000, 0, 2880.0};

// Not owned: an installed table must outlive its use, and no lock guards the pointer here.
static const CheckpointTable* ptableForTesting = nullptr;

const CheckpointTable& Table()
{
    if (ptableForTesting)
        return *ptableForTesting;
    return fTestNet ? dataTestnet : data;
}

void SetTableForTesting(const CheckpointTable* ptable)
{
    ptableForTesting = ptable;
}

static bool Enabled()
{
    return GetBoolArg("-checkpoints", true);
}

bool CheckBlock(int nHeight, const uint256& hash)
{
    if (!Enabled())
        return true;
    const MapCheckpoints& checkpoints = *Table().mapCheckpoints;
    MapCheckpoints::const_iterator i = checkpoints.find(nHeight);
    if (i == checkpoints.end())
        return true;
    return hash == i->second;
}

int GetTotalBlocksEstimate()
{
    if (!Enabled())
        return 0;
    const MapCheckpoints& checkpoints = *Table().mapCheckpoints;
    // The map is ordered by height, so its last entry is the highest.
    return checkpoints.empty() ? 0 : checkpoints.rbegin()->first;
}

CBlockIndex* GetLastCheckpoint(const std::map<uint256, CBlockIndex*>& mapIndex)
{
    if (!Enabled())
        return nullptr;
    const MapCheckpoints& checkpoints = *Table().mapCheckpoints;
    // Walking down from the highest height makes the first hash found the right answer; listed
    // blocks not yet in the index are passed over.
    for (MapCheckpoints::const_reverse_iterator i = checkpoints.rbegin(); i != checkpoints.rend(); ++i) {
        std::map<uint256, CBlockIndex*>::const_iterator t = mapIndex.find(i->second);
        if (t != mapIndex.end())
            return t->second;
    }
    return nullptr;
}

uint256 GetLatestHardenedCheckpoint()
{
    OutputDebugStringF("GetLatestHardenedCheckpoint\n");
    const MapCheckpoints& checkpoints = *Table().mapCheckpoints;
    return checkpoints.empty() ? uint256(0) : checkpoints.rbegin()->second;
}

double GuessVerificationProgress(const CBlockIndex* pindex)
{
    if (pindex == nullptr)
        return 0.0;
    const CheckpointTable& table = Table();
    const int64_t nNow = (int64_t)time(nullptr);
    double fWorkBefore;
    double fWorkAfter;
    // Work is counted in cheap transactions. With a table count of 0, a tip with 1000 transactions
    // and a block time one day ago has 5000 done and 2880 * 5 = 14400 to go, so the result is 5000
    // / 19400, about 0.26.
    if ((int64_t)pindex->nChainTx <= table.nTransactionsLastCheckpoint) {
        const double nCheapBefore = pindex->nChainTx;
        const double nCheapAfter = table.nTransactionsLastCheckpoint - pindex->nChainTx;
        const double nExpensiveAfter = (nNow - table.nTimeLastCheckpoint) / 86400.0 * table.fTransactionsPerDay;
        fWorkBefore = nCheapBefore;
        fWorkAfter = nCheapAfter + nExpensiveAfter * SIGCHECK_VERIFICATION_FACTOR;
    } else {
        const double nCheapBefore = table.nTransactionsLastCheckpoint;
        const double nExpensiveBefore = pindex->nChainTx - table.nTransactionsLastCheckpoint;
        const double nExpensiveAfter = (nNow - pindex->GetBlockTime()) / 86400.0 * table.fTransactionsPerDay;
        fWorkBefore = nCheapBefore + nExpensiveBefore * SIGCHECK_VERIFICATION_FACTOR;
        fWorkAfter = nExpensiveAfter * SIGCHECK_VERIFICATION_FACTOR;
    }
    return fWorkBefore / (fWorkBefore + fWorkAfter);
}
} // namespace Checkpoints
