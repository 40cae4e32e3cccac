// Process-wide switches and counters of the chain state besides the block index: import and
// reindex flags, the transaction-index switch, the coin-cache size, the wallet's fee setting, the peers' announced heights,
// and the tests built on them (initial block download, the peers' height estimate). Guarded by
// cs_main unless noted.
#ifndef OSTRINE_NODE_CHAIN_H
#define OSTRINE_NODE_CHAIN_H

#include <atomic>
#include <cstdint>

#include "util/util.h"

extern std::atomic<bool> fImporting; // block files being imported (read without cs_main)
extern std::atomic<bool> fReindex;   // block index being rebuilt (read without cs_main)
extern bool fTxIndex;
extern bool fBenchmark;
extern int64_t nTimeBestReceived;
extern unsigned int nTransactionsUpdated;
extern unsigned int nCoinCacheSize;
extern int nScriptCheckThreads;
// Fee per started 1,000 bytes that the wallet pays on the payments it creates (-paytxfee,
// settxfee); 0 by default.
extern int64_t nTransactionFee;
extern CMedianFilter<int> cPeerBlockCounts;

// True while there is no tip, while importing or reindexing, below the last checkpoint's height,
// or while a tip older than four days keeps changing (a tip unchanged for 10 s counts as
// synchronised).
bool IsInitialBlockDownload();

// The larger of the median of the peers' starting heights and the checkpoint estimate.
int GetNumBlocksOfPeers();

#endif // OSTRINE_NODE_CHAIN_H
