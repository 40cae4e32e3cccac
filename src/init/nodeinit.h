// The start-up and shutdown steps of the node core: the store budgets from -dbcache, the
// script-check thread count from -par, creating the block-tree and coin stores, loading and
// verifying the block index and the orderly release of the stores. These run in the start-up
// thread before other threads exist; shutdown runs after the other threads have been joined.
#ifndef OSTRINE_INIT_NODEINIT_H
#define OSTRINE_INIT_NODEINIT_H

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

struct CNodeStoreBudgets {
    size_t nBlockTreeDBCache; // bytes
    size_t nCoinDBCache;      // bytes
    unsigned int nCoinCacheSize; // records
};

// Budgets for -dbcache=nTotalMiB.
CNodeStoreBudgets ComputeStoreBudgets(int64_t nTotalMiB, bool fTxIndexIn);

// Script-check threads for -par=nPar on nCores processors: 0 or less adds the processor count,
// 1 or less becomes 0 (no queue), above 16 becomes 16.
int ScriptCheckThreadsFromPar(int64_t nPar, int nCores);

// Sets nScriptCheckThreads from -par and starts all but one of them in the group.
void StartScriptCheckThreads(boost::thread_group& threadGroup);

// One attempt of the chain-loading sequence: unload, open the stores on disk (sized from
// -dbcache, wiped and marked as reindexing when fReindex), LoadBlockIndex, InitBlockIndex,
// "Verifying blocks..." and VerifyDB. False with the load error for the user: "Error loading
// block database", "Error initializing block database", "Corrupted block database detected", or
// "Error opening block database" for any exception (whose text is logged).
bool LoadNodeChain(std::string& strError);

// Makes the stored chain with the most work the best chain; takes cs_main. False on failure.
bool ConnectNodeBestBlock();

// Releases the node core after the threads have stopped: flushes the coin cache and deletes the
// coin cache, the coin database view and the block tree, in that order.
void ShutdownNodeCore();

#endif // OSTRINE_INIT_NODEINIT_H
