// The node core's stores and their one owner: the block-tree store pblocktree, the coin database
// view beneath the tip and the coin cache pcoinsTip over it. Start-up opens them, shutdown closes
// them; the tests, the fuzz harness and the benchmarks open them the same way and return the whole
// node core to its empty state with ResetNodeCoreForTesting. The three pointers and the coin
// database view are guarded by cs_main; start-up and shutdown may call without it while no other
// thread runs, the rest take it here.
#ifndef OSTRINE_NODE_NODESTORES_H
#define OSTRINE_NODE_NODESTORES_H

#include <cstddef>

// Where the stores keep their records and how much each may cache.
struct CNodeStoreOptions {
    size_t nBlockTreeDBCache; // bytes of the block-tree store's cache
    size_t nCoinDBCache;      // bytes of the coin database's cache
    bool fMemory;             // memory stores (nothing written under the data directory)
    bool fWipe;               // start the stores empty (a reindex, or fresh stores for a run)

    // Stores in the data directory with the given cache budgets.
    static CNodeStoreOptions OnDisk(size_t nBlockTreeDBCacheIn, size_t nCoinDBCacheIn, bool fWipeIn)
    {
        return CNodeStoreOptions{nBlockTreeDBCacheIn, nCoinDBCacheIn, false, fWipeIn};
    }
    // The memory stores of the tests and the fuzz harness: 1 MiB and 8 MiB of cache.
    static CNodeStoreOptions InMemory() { return CNodeStoreOptions{1 << 20, 1 << 23, true, false}; }
};

// Creates "blocks" in the data directory when it is missing, deletes any stores opened before
// and opens new ones: the block tree, the coin database view and the coin cache over it. Throws
// what the database throws when a store cannot be opened; the stores after it stay null.
void OpenNodeStores(const CNodeStoreOptions& options);

// Deletes the coin cache, the coin database view and the block tree, newest first, without
// flushing, and sets the pointers to null. Harmless when nothing is open.
void CloseNodeStores();

// Returns the node core to the state of a fresh process on the chosen network: the memory pool
// and the orphan transactions and blocks emptied, the block index unloaded (and with it the tip),
// the stores closed and their directories "blocks" and "chainstate" removed, the block-file
// position, the import, reindex and transaction-index flags, the script-check thread count, the
// peers' height filter, the warnings, the synchronized checkpoint and the shutdown request
// cleared. For tests, fuzzing and benchmarks; no other thread may use the node core meanwhile.
void ResetNodeCoreForTesting();

#endif // OSTRINE_NODE_NODESTORES_H
