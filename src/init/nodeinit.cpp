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
    if (nTotalCache < (4 << 20)) {
        budgets.nBlockTreeDBCache = 524288;
        budgets.nCoinDBCache = 1835008;
        budgets.nCoinCacheSize = 6116;
        return budgets;
    }
    size_t nBlockTreeDBCache = nTotalCache / 8;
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
// reindex in the block tree. False with the start-up error text.
bool OpenStartupStores(std::string& strError)
{
    try {
        const CNodeStoreBudgets budgets = ComputeStoreBudgets(GetArg("-dbcache", 25), GetBoolArg("-txindex", false));
        nCoinCacheSize = budgets.nCoinCacheSize;
        OpenNodeStores(CNodeStoreOptions::OnDisk(budgets.nBlockTreeDBCache, budgets.nCoinDBCache, fReindex));
        if (fReindex)
            pblocktree->WriteReindexing(true);
    } catch (std::exception& e) {
        strError = std::string("Error opening block database: ") + e.what();
        return false;
    }
    return true;
}
} // namespace

bool LoadNodeChain(std::string& strError)
{
    UnloadBlockIndex();
    // The stored checkpoint is not read back: a loaded node has none until one arrives.
    Checkpoints::ClearSyncCheckpointState();
    if (!OpenStartupStores(strError))
        return false;
    if (!LoadBlockIndex()) {
        strError = _("Error loading block database");
        return false;
    }
    if (!InitBlockIndex()) {
        strError = _("Error initializing block database");
        return false;
    }
    if (!VerifyDB()) {
        strError = _("Corrupted block database detected");
        return false;
    }
    CValidationState state;
    LOCK(cs_main);
    if (!ConnectBestBlock(state)) {
        strError = "Failed to connect best block";
        return false;
    }
    if (GetBoolArg("-printblockindex") || GetBoolArg("-printblocktree"))
        PrintBlockTree();
    return true;
}

void ShutdownNodeCore()
{
    nTransactionsUpdated++;
    {
        LOCK(cs_main);
        if (pcoinsTip)
            pcoinsTip->Flush();
        CloseNodeStores();
    }
}
