#include "node/nodestores.h"

#include <boost/filesystem.hpp>

#include "node/main.h"
#include "node/synccheckpoint.h"
#include "util/util.h"

namespace {
// The coin database view under pcoinsTip; only this file creates and deletes it (cs_main).
CCoinsViewDB* pcoinsdbview = nullptr;

// Empties the memory pool, the orphan transactions and the orphan blocks (cs_main held).
void ClearPendingTransactionsAndBlocks() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    mempool.clear();
    ClearOrphanBlocks();
    while (!mapOrphanTransactions.empty())
        EraseOrphanTx(mapOrphanTransactions.begin()->first);
}

// Clears the switches, counters and messages that outlive the block index (cs_main held).
void ClearChainSwitches()
{
    {
        LOCK(cs_LastBlockFile);
        nLastBlockFile = 0;
        infoLastBlockFile.SetNull();
    }
    hashPrevBestCoinBase = 0;
    fImporting = false;
    fReindex = false;
    fTxIndex = false;
    nScriptCheckThreads = 0;
    cPeerBlockCounts = CMedianFilter<int>(8, 0);
    SetMiscWarning("");
    SetCheckpointWarning("");
    Checkpoints::ClearSyncCheckpointState();
    ClearShutdownRequestForTesting();
}
} // namespace

void OpenNodeStores(const CNodeStoreOptions& options)
{
    LOCK(cs_main);
    const boost::filesystem::path blocksDir = GetDataDir() / "blocks";
    if (!boost::filesystem::exists(blocksDir))
        boost::filesystem::create_directories(blocksDir);
    CloseNodeStores();
    pblocktree = new CBlockTreeDB(options.nBlockTreeDBCache, options.fMemory, options.fWipe);
    pcoinsdbview = new CCoinsViewDB(options.nCoinDBCache, options.fMemory, options.fWipe);
    pcoinsTip = new CCoinsViewCache(*pcoinsdbview);
}

void CloseNodeStores()
{
    LOCK(cs_main);
    delete pcoinsTip;
    pcoinsTip = nullptr;
    delete pcoinsdbview;
    pcoinsdbview = nullptr;
    delete pblocktree;
    pblocktree = nullptr;
}

void ResetNodeCoreForTesting()
{
    {
        LOCK(cs_main);
        ClearPendingTransactionsAndBlocks();
        UnloadBlockIndex();
        CloseNodeStores();
        ClearChainSwitches();
    }
    boost::system::error_code ec;
    boost::filesystem::remove_all(GetDataDir() / "blocks", ec);
    boost::filesystem::remove_all(GetDataDir() / "chainstate", ec);
}
