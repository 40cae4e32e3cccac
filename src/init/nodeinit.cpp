/*
 * Turns -dbcache, -txindex and -par into cache budgets and script-check workers, and carries the
 * chain stores from opening to release. LoadNodeChain can be run again after a failure, since it
 * first drops the block index and the checkpoint state. Its results live in globals such as
 * pblocktree, pcoinsTip and nCoinCacheSize, which ConnectNodeBestBlock and ShutdownNodeCore depend
 * on, so a successful load must come before the best chain is connected.
 */
#include "init/nodeinit.h"

#include <algorithm>

#include <boost/filesystem.hpp>

#include "node/main.h"
#include "node/nodestores.h"
#include "node/synccheckpoint.h"
#include "util/uiinterface.h"
#include "util/util.h"

CNodeStoreBudgets ComputeStoreBudgets(int64_t nTotalMiB, bool fTxIndexIn)
{
    CNodeStoreBudgets budgets;
    int64_t nTotalCache = nTotalMiB << 20;
    // Below 4 MiB, zero included, the budgets are fixed at what the formula below gives for
    // exactly 4 MiB: an eighth is 524288, and half of the rest is 1835008.
    if (nTotalCache < (4 << 20)) {
        budgets.nBlockTreeDBCache = 524288;
        budgets.nCoinDBCache = 1835008;
        budgets.nCoinCacheSize = 6116;
        return budgets;
    }
    size_t nBlockTreeDBCache = nTotalCache / 8;
    // For 25 MiB an eighth is 3276800 bytes, cut to 2097152 without -txindex. The remaining
    // 24117248 are halved, and 12058624 / 300 gives 40195 records.
    if (nBlockTreeDBCache > (1 << 21) && !fTxIndexIn)
        nBlockTreeDBCache = (1 << 21);
    nTotalCache -= nBlockTreeDBCache;
    const size_t nCoinDBCache = nTotalCache / 2;
    nTotalCache -= nCoinDBCache;
    budgets.nBlockTreeDBCache = nBlockTreeDBCache;
    budgets.nCoinDBCache = nCoinDBCache;
    budgets.nCoinCacheSize = (unsigned int)(nTotalCache / 300);
    return budgets;
}

int ScriptCheckThreadsFromPar(int64_t nPar, int nCores)
{
    int64_t n = nPar;
    // On 4 processors, 0 gives 4, -1 gives 3 and -4 gives 0. An unknown processor count arrives as
    // 0, so the default then starts no workers.
    if (n <= 0)
        n += nCores;
    if (n <= 1)
        return 0;
    return (int)std::min<int64_t>(n, 16);
}

void StartScriptCheckThreads(boost::thread_group& threadGroup)
{
    nScriptCheckThreads = ScriptCheckThreadsFromPar(GetArg("-par", 0), (int)boost::thread::hardware_concurrency());
    if (nScriptCheckThreads) {
        OutputDebugStringF("Using %u threads for script verification\n", (unsigned)nScriptCheckThreads);
        for (int i = 0; i < nScriptCheckThreads - 1; i++)
            threadGroup.create_thread(&ThreadScriptCheck);
    }
}

namespace {
// Opens the stores on disk with the -dbcache budgets, wiped when reindexing, and records the
// reindex in the block tree.
void OpenStartupStores()
{
    const CNodeStoreBudgets budgets = ComputeStoreBudgets(GetArg("-dbcache", 25), GetBoolArg("-txindex", false));
    nCoinCacheSize = budgets.nCoinCacheSize;
    OpenNodeStores(CNodeStoreOptions::OnDisk(budgets.nBlockTreeDBCache, budgets.nCoinDBCache, fReindex));
    // Written after the stores are opened, as the wipe would otherwise take the mark with it.
    if (fReindex)
        pblocktree->WriteReindexing(true);
}
} // namespace

bool LoadNodeChain(std::string& strError)
{
    try {
        {
            LOCK(cs_main);
            UnloadBlockIndex();
        }
        // The stored checkpoint is not read back: a loaded node has none until one arrives.
        Checkpoints::ClearSyncCheckpointState();
        OpenStartupStores();
        if (!LoadBlockIndex()) {
            strError = _("Error loading block database");
            return false;
        }
        if (!InitBlockIndex()) {
            strError = _("Error initializing block database");
            return false;
        }
        uiInterface.InitMessage(_("Verifying blocks..."));
        if (!VerifyDB()) {
            strError = _("Corrupted block database detected");
            return false;
        }
    } catch (const std::exception& e) {
        // The user sees the plain text; what the store said goes to the log.
        OutputDebugStringF("ERROR: opening the block database: %s\n", e.what());
        strError = _("Error opening block database");
        return false;
    }
    return true;
}

bool ConnectNodeBestBlock()
{
    CValidationState state;
    LOCK(cs_main);
    return ConnectBestBlock(state);
}

void ShutdownNodeCore()
{
    nTransactionsUpdated++;
    {
        LOCK(cs_main);
        // Null when start-up ended before the stores were opened. The flush must precede
        // CloseNodeStores, which deletes the cache and the database beneath it.
        if (pcoinsTip)
            pcoinsTip->Flush();
        CloseNodeStores();
    }
}
