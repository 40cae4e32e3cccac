#include "node/chain.h"

#include <algorithm>
#include <mutex>

#include "node/blockindex.h"
#include "node/checkpoints.h"

std::atomic<bool> fImporting(false);
std::atomic<bool> fReindex(false);
bool fTxIndex = false;
bool fBenchmark = false;
int64_t nTimeBestReceived = 0;
unsigned int nTransactionsUpdated = 0;
unsigned int nCoinCacheSize = 5000;
int nScriptCheckThreads = 0;
int64_t nTransactionFee = 0;
CMedianFilter<int> cPeerBlockCounts(8, 0);

// Reads the tip without cs_main by design (GUI and RPC threads ask); the pointer is copied once.
bool IsInitialBlockDownload() NO_THREAD_SAFETY_ANALYSIS
{
    if (pindexBest == nullptr || fImporting || fReindex || nBestHeight < Checkpoints::GetTotalBlocksEstimate())
        return true;
    // The GUI and RPC threads ask without cs_main: the remembered tip and time stay a pair.
    static std::mutex csLast;
    static const CBlockIndex* pindexLastBest = nullptr;
    static int64_t nLastUpdate = 0;
    const CBlockIndex* pindexTip = pindexBest;
    std::lock_guard<std::mutex> lock(csLast);
    if (pindexTip != pindexLastBest) {
        pindexLastBest = pindexTip;
        nLastUpdate = GetTime();
    }
    return (GetTime() - nLastUpdate < 10 && pindexTip->GetBlockTime() < GetTime() - 4 * 24 * 60 * 60);
}

int GetNumBlocksOfPeers()
{
    return std::max(cPeerBlockCounts.median(), Checkpoints::GetTotalBlocksEstimate());
}
