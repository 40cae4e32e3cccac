// Chain state: entering a stored block into the index, choosing the best chain and moving the
// tip onto it (reorganising through a throw-away coin cache), recording invalid chains, and the
// user-visible warnings. Under cs_main, except GetWarnings and the warning setters, which take
// the warnings lock (a leaf); GetWarnings also takes Checkpoints::cs_hashSyncCheckpoint, never
// while it holds the warnings lock.
#include <cmath>
#include <mutex>

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread/thread.hpp>

#include "node/main.h"
#include "net/alert.h"
#include "node/synccheckpoint.h"
#include "node/txmempool.h"
#include "node/validation.h"
#include "node/walletregistry.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"
#include "util/warnings.h"

uint256 hashPrevBestCoinBase = 0;

namespace {
std::mutex csWarnings;
std::string strCheckpointWarning;

// Chain-work figures GetWarnings compares, copied under the warnings lock when they change.
uint256 nWarnBestInvalidWork = 0;
uint256 nWarnBestChainWork = 0;
uint256 nWarnTipWork = 0;

void PublishChainWork() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::lock_guard<std::mutex> lock(csWarnings);
    nWarnBestInvalidWork = nBestInvalidWork;
    nWarnBestChainWork = nBestChainWork;
    nWarnTipWork = pindexBest ? pindexBest->GetBlockWork().getuint256() : uint256(0);
}

std::string TimeText(int64_t nTime)
{
    return DateTimeStrFormat("%Y-%m-%d %H:%M:%S", nTime);
}

bool InvalidWorkAboveWarningLine() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    return pindexBest && CBigNum(nBestInvalidWork) > CBigNum(nBestChainWork) + pindexBest->GetBlockWork() * 6;
}

void InvalidChainFound(CBlockIndex* pindexNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (pindexNew->nChainWork > nBestInvalidWork) {
        nBestInvalidWork = pindexNew->nChainWork;
        pblocktree->WriteBestInvalidWork(CBigNum(nBestInvalidWork));
        PublishChainWork();
        uiInterface.NotifyBlocksChanged();
    }
    OutputDebugStringF("InvalidChainFound: invalid block=%s  height=%d  log2_work=%.8g  date=%s\n",
                       pindexNew->GetBlockHash().ToString().c_str(), pindexNew->nHeight,
                       log(pindexNew->nChainWork.getdouble()) / log(2.0), TimeText(pindexNew->GetBlockTime()).c_str());
    if (pindexBest)
        OutputDebugStringF("InvalidChainFound:  current best=%s  height=%d  log2_work=%.8g  date=%s\n",
                           hashBestChain.ToString().c_str(), nBestHeight.load(), log(nBestChainWork.getdouble()) / log(2.0),
                           TimeText(pindexBest->GetBlockTime()).c_str());
    else
        OutputDebugStringF("InvalidChainFound:  current best=none\n");
    if (InvalidWorkAboveWarningLine())
        OutputDebugStringF("InvalidChainFound: Warning: Displayed transactions may not be correct! You may need to upgrade, or other "
                           "nodes may need to upgrade.\n");
}

void InvalidBlockFound(CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    pindex->nStatus |= BLOCK_FAILED_VALID;
    pblocktree->WriteBlockIndex(CDiskBlockIndex(pindex));
    setBlockIndexValid.erase(pindex);
    InvalidChainFound(pindex);
    if (pindex->pnext) {
        CValidationState stateDummy;
        ConnectBestBlock(stateDummy);
    }
}

void RunBlockNotify(std::string strCmd)
{
    runCommand(strCmd);
}
} // namespace

void SetCheckpointWarning(const std::string& strWarning)
{
    std::lock_guard<std::mutex> lock(csWarnings);
    strCheckpointWarning = strWarning;
}

std::string GetCheckpointWarning()
{
    std::lock_guard<std::mutex> lock(csWarnings);
    return strCheckpointWarning;
}

std::string GetWarnings(const std::string& strFor)
{
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;
    if (GetBoolArg("-testsafemode"))
        strRPC = "test";
    // The misc warning has its own leaf lock in the core; read it apart from the warnings lock.
    const std::string strMisc = GetMiscWarning();
    {
        std::lock_guard<std::mutex> lock(csWarnings);
        if (!strCheckpointWarning.empty()) {
            nPriority = 900;
            strStatusBar = strCheckpointWarning;
        }
        if (!strMisc.empty()) {
            nPriority = 1000;
            strStatusBar = strMisc;
        }
        if (nWarnTipWork != 0 && CBigNum(nWarnBestInvalidWork) > CBigNum(nWarnBestChainWork) + CBigNum(nWarnTipWork) * 6) {
            nPriority = 2000;
            strStatusBar = strRPC = _("Warning: Displayed transactions may not be correct! You may need to upgrade, or other nodes may "
                                      "need to upgrade.");
        }
    }
    // Read apart from the warnings lock, which is a leaf; this lock comes after cs_main.
    bool fInvalidCheckpoint;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        fInvalidCheckpoint = Checkpoints::hashInvalidCheckpoint != 0;
    }
    if (fInvalidCheckpoint) {
        nPriority = 3000;
        strStatusBar = strRPC = "WARNING: Inconsistent checkpoint found! Stop enforcing checkpoints and notify developers to "
                                "resolve the issue.";
    }

    // An alert that applies to this node outranks the warnings above when its priority is higher.
    {
        LOCK(cs_mapAlerts);
        for (const std::pair<const uint256, CAlert>& item : mapAlerts) {
            const CAlert& alert = item.second;
            if (alert.AppliesToMe() && alert.nPriority > nPriority) {
                nPriority = alert.nPriority;
                strStatusBar = alert.strStatusBar;
            }
        }
    }

    if (strFor == "statusbar")
        return strStatusBar;
    if (strFor == "rpc")
        return strRPC;
    assert(!"GetWarnings() : invalid parameter");
    return "error";
}

bool CBlock::AddToBlockIndex(CValidationState& state, const CDiskBlockPos& pos) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const uint256 hash = GetHash();
    if (mapBlockIndex.count(hash))
        return state.Invalid(error("AddToBlockIndex() : %s already exists", hash.ToString().c_str()));

    CBlockIndex* pindexNew = new CBlockIndex(*this);
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.insert(std::make_pair(hash, pindexNew)).first;
    pindexNew->phashBlock = &((*mi).first);
    std::map<uint256, CBlockIndex*>::iterator miPrev = mapBlockIndex.find(hashPrevBlock);
    if (miPrev != mapBlockIndex.end()) {
        pindexNew->pprev = (*miPrev).second;
        pindexNew->nHeight = pindexNew->pprev->nHeight + 1;
    }
    pindexNew->nTx = vtx.size();
    pindexNew->nChainWork = (pindexNew->pprev ? pindexNew->pprev->nChainWork : uint256(0)) + pindexNew->GetBlockWork().getuint256();
    pindexNew->nChainTx = (pindexNew->pprev ? pindexNew->pprev->nChainTx : 0) + pindexNew->nTx;
    pindexNew->nFile = pos.nFile;
    pindexNew->nDataPos = pos.nPos;
    pindexNew->nUndoPos = 0;
    pindexNew->nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA;
    setBlockIndexValid.insert(pindexNew);

    if (!pblocktree->WriteBlockIndex(CDiskBlockIndex(pindexNew))) {
        AbortNode(_("Failed to write block index"));
        return state.Error();
    }

    if (!ConnectBestBlock(state))
        return false;

    if (pindexNew == pindexBest) {
        UpdatedTransactionWallets(hashPrevBestCoinBase);
        hashPrevBestCoinBase = GetTxHash(0);
    }

    uiInterface.NotifyBlocksChanged();
    return true;
}

bool ConnectBestBlock(CValidationState& state)
{
    do {
        CBlockIndex* pindexNewBest;
        {
            if (setBlockIndexValid.empty())
                return true;
            std::set<CBlockIndex*, CBlockIndexWorkComparator>::reverse_iterator it = setBlockIndexValid.rbegin();
            pindexNewBest = *it;
        }
        if (pindexNewBest == pindexBest || (pindexBest && pindexNewBest->nChainWork == pindexBest->nChainWork))
            return true;

        std::vector<CBlockIndex*> vAttach;
        CBlockIndex* pindexTest = pindexNewBest;
        bool fRestart = false;
        while (true) {
            if (pindexTest->nStatus & BLOCK_FAILED_MASK) {
                for (CBlockIndex* pindexFailed = pindexNewBest; pindexFailed != pindexTest; pindexFailed = pindexFailed->pprev) {
                    pindexFailed->nStatus |= BLOCK_FAILED_CHILD;
                    setBlockIndexValid.erase(pindexFailed);
                    pblocktree->WriteBlockIndex(CDiskBlockIndex(pindexFailed));
                }
                InvalidChainFound(pindexNewBest);
                fRestart = true;
                break;
            }
            if (pindexBest == nullptr || pindexTest->nChainWork > pindexBest->nChainWork)
                vAttach.push_back(pindexTest);
            if (pindexTest->pprev == nullptr || pindexTest->pnext != nullptr)
                break;
            pindexTest = pindexTest->pprev;
        }
        if (fRestart)
            continue;

        for (std::vector<CBlockIndex*>::reverse_iterator it = vAttach.rbegin(); it != vAttach.rend(); ++it) {
            boost::this_thread::interruption_point();
            try {
                if (!SetBestChain(state, *it))
                    return false;
            } catch (std::runtime_error& e) {
                AbortNode(_("System error: ") + e.what());
                return state.Error();
            }
        }
        return true;
    } while (true);
}

namespace {
// What one tip switch takes off and puts on, and the transactions it hands to the memory pool.
struct CChainSwitch {
    CBlockIndex* pfork = nullptr;          // the last entry both chains share (null: no tip yet)
    std::vector<CBlockIndex*> vDisconnect; // from the old tip down to the fork, newest first
    std::vector<CBlockIndex*> vConnect;    // from the fork up to the new tip, oldest first
    std::vector<CTransaction> vResurrect;  // spends of disconnected blocks above the checkpoints
    std::vector<CTransaction> vDelete;     // every transaction of the connected blocks
};

// The last entry that the chain ending at pfork and the one ending at plonger share.
CBlockIndex* FindFork(CBlockIndex* pfork, CBlockIndex* plonger)
{
    while (pfork && pfork != plonger) {
        while (plonger->nHeight > pfork->nHeight) {
            plonger = plonger->pprev;
            assert(plonger != nullptr);
        }
        if (pfork == plonger)
            break;
        pfork = pfork->pprev;
        assert(pfork != nullptr);
    }
    return pfork;
}

// The blocks between the view's best block and pindexNew; a reorganisation is logged.
void PlanChainSwitch(CCoinsViewCache& view, CBlockIndex* pindexNew, CChainSwitch& sw) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    sw.pfork = FindFork(view.GetBestBlock(), pindexNew);
    for (CBlockIndex* pindex = view.GetBestBlock(); pindex != sw.pfork; pindex = pindex->pprev)
        sw.vDisconnect.push_back(pindex);
    for (CBlockIndex* pindex = pindexNew; pindex != sw.pfork; pindex = pindex->pprev)
        sw.vConnect.push_back(pindex);
    std::reverse(sw.vConnect.begin(), sw.vConnect.end());
    if (!sw.vDisconnect.empty()) {
        OutputDebugStringF("REORGANIZE: Disconnect %zu blocks; %s..\n", sw.vDisconnect.size(), sw.pfork->GetBlockHash().ToString().c_str());
        OutputDebugStringF("REORGANIZE: Connect %zu blocks; ..%s\n", sw.vConnect.size(), pindexNew->GetBlockHash().ToString().c_str());
    }
}

// Reads a block of the switch; a failure stops the node.
bool ReadSwitchBlock(CValidationState& state, CBlock& block, CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (block.ReadFromDisk(pindex))
        return true;
    AbortNode(_("Failed to read block"));
    return state.Error();
}

// Takes the old branch off the view, keeping its spends above the checkpoints for the pool.
bool DisconnectOldBranch(CValidationState& state, CCoinsViewCache& view, CChainSwitch& sw) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (CBlockIndex* pindex : sw.vDisconnect) {
        CBlock block;
        if (!ReadSwitchBlock(state, block, pindex))
            return false;
        const int64_t nStart = GetTimeMicros();
        if (!block.DisconnectBlock(state, pindex, view))
            return error("SetBestBlock() : DisconnectBlock %s failed", pindex->GetBlockHash().ToString().c_str());
        if (fBenchmark)
            OutputDebugStringF("- Disconnect: %.2fms\n", (GetTimeMicros() - nStart) * 0.001);
        if (pindex->nHeight > Checkpoints::GetTotalBlocksEstimate())
            for (const CTransaction& tx : block.vtx)
                if (!tx.IsCoinBase())
                    sw.vResurrect.push_back(tx);
    }
    return true;
}

// Puts the new branch onto the view; an invalid block marks it and the new tip's chain invalid.
bool ConnectNewBranch(CValidationState& state, CCoinsViewCache& view, CBlockIndex* pindexNew, CChainSwitch& sw) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (CBlockIndex* pindex : sw.vConnect) {
        CBlock block;
        if (!ReadSwitchBlock(state, block, pindex))
            return false;
        const int64_t nStart = GetTimeMicros();
        if (!block.ConnectBlock(state, pindex, view)) {
            if (state.IsInvalid()) {
                InvalidChainFound(pindexNew);
                InvalidBlockFound(pindex);
            }
            return error("SetBestBlock() : ConnectBlock %s failed", pindex->GetBlockHash().ToString().c_str());
        }
        if (fBenchmark)
            OutputDebugStringF("- Connect: %.2fms\n", (GetTimeMicros() - nStart) * 0.001);
        for (const CTransaction& tx : block.vtx)
            sw.vDelete.push_back(tx);
    }
    return true;
}

// Writes the switch's view into pcoinsTip (a cache into a cache, which cannot fail).
void FlushSwitchIntoTip(CCoinsViewCache& view) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const int64_t nStartFlush = GetTimeMicros();
    const int nModified = view.GetCacheSize();
    bool fFlushed = view.Flush();
    assert(fFlushed);
    if (fBenchmark)
        OutputDebugStringF("- Flush %i transactions: %.2fms (%.4fms/tx)\n", nModified, (GetTimeMicros() - nStartFlush) * 0.001,
                           nModified ? (GetTimeMicros() - nStartFlush) * 0.001 / nModified : 0.0);
}

// Outside initial download, or once the tip cache outgrows nCoinCacheSize: the block files, the
// block tree and the coin cache go to disk. A failure stops the node.
bool WriteStoresWhenDue(CValidationState& state, bool fIsInitialDownload) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (fIsInitialDownload && pcoinsTip->GetCacheSize() <= nCoinCacheSize)
        return true;
    if (!CheckDiskSpace(100 * 2 * 2 * pcoinsTip->GetCacheSize()))
        return state.Error();
    FlushBlockFile();
    pblocktree->SyncToDisk();
    if (!pcoinsTip->Flush()) {
        AbortNode(_("Failed to write to coin database"));
        return state.Error();
    }
    return true;
}

// Points the active chain's pnext links along the new branch.
void RelinkActiveChain(const CChainSwitch& sw) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (CBlockIndex* pindex : sw.vDisconnect)
        if (pindex->pprev)
            pindex->pprev->pnext = nullptr;
    for (CBlockIndex* pindex : sw.vConnect)
        if (pindex->pprev)
            pindex->pprev->pnext = pindex;
}

// Offers the old branch's spends back to the pool, then drops the new branch's transactions and
// whatever conflicts with them.
void UpdateMemoryPool(CChainSwitch& sw) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    for (CTransaction& tx : sw.vResurrect) {
        CValidationState stateDummy;
        tx.AcceptToMemoryPool(stateDummy, true, false);
    }
    for (const CTransaction& tx : sw.vDelete) {
        mempool.remove(tx);
        mempool.removeConflicts(tx);
    }
}

// Every WALLET_LOCATOR_EVERY_IBD blocks, or every WALLET_LOCATOR_EVERY outside initial download,
// the wallets store a locator of the new tip.
void TellWalletsWhenDue(CBlockIndex* pindexNew, bool fIsInitialDownload) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if ((pindexNew->nHeight % WALLET_LOCATOR_EVERY_IBD) == 0 || (!fIsInitialDownload && (pindexNew->nHeight % WALLET_LOCATOR_EVERY) == 0)) {
        const CBlockLocator locator(pindexNew);
        SetBestChainWallets(locator);
    }
}

// Makes pindexNew the tip and logs it.
void MoveTip(CBlockIndex* pindexNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    ResetFindBlockByHeightCache();
    hashBestChain = pindexNew->GetBlockHash();
    pindexBest = pindexNew;
    nBestHeight = pindexBest->nHeight;
    nBestChainWork = pindexNew->nChainWork;
    nTimeBestReceived = GetTime();
    nTransactionsUpdated++;
    PublishChainWork();
    OutputDebugStringF("SetBestChain: new best=%s  height=%d  log2_work=%.8g  tx=%lu  date=%s progress=%f\n",
                       hashBestChain.ToString().c_str(), nBestHeight.load(), log(nBestChainWork.getdouble()) / log(2.0),
                       (unsigned long)pindexNew->nChainTx, TimeText(pindexBest->GetBlockTime()).c_str(),
                       Checkpoints::GuessVerificationProgress(pindexBest));
}

// Counts the tip and up to 99 ancestors above this version; past half, this version is obsolete.
void WarnWhenBlocksAreUpgraded() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    int nUpgraded = 0;
    const CBlockIndex* pindex = pindexBest;
    for (int i = 0; i < 100 && pindex != nullptr; i++) {
        if (pindex->nVersion > CURRENT_BLOCK_VERSION)
            ++nUpgraded;
        pindex = pindex->pprev;
    }
    if (nUpgraded > 0)
        OutputDebugStringF("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded, CURRENT_BLOCK_VERSION);
    if (nUpgraded > 100 / 2)
        SetMiscWarning(_("Warning: This version is obsolete, upgrade required!"));
}

// Runs -blocknotify with "%s" replaced by the tip's hash, in a detached thread.
void StartBlockNotify() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::string strCmd = GetArg("-blocknotify", "");
    if (strCmd.empty())
        return;
    boost::replace_all(strCmd, "%s", hashBestChain.GetHex());
    boost::thread t(RunBlockNotify, strCmd);
    t.detach();
}
} // namespace

// The coin changes are made in a throw-away view over pcoinsTip, so a failure before the stores
// are written leaves the tip, the pnext links, the pool and the wallets as they were.
bool SetBestChain(CValidationState& state, CBlockIndex* pindexNew)
{
    CCoinsViewCache view(*pcoinsTip, true);
    CChainSwitch sw;
    PlanChainSwitch(view, pindexNew, sw);
    if (!DisconnectOldBranch(state, view, sw) || !ConnectNewBranch(state, view, pindexNew, sw))
        return false;
    FlushSwitchIntoTip(view);

    const bool fIsInitialDownload = IsInitialBlockDownload();
    if (!WriteStoresWhenDue(state, fIsInitialDownload))
        return false;
    RelinkActiveChain(sw);
    UpdateMemoryPool(sw);
    TellWalletsWhenDue(pindexNew, fIsInitialDownload);
    MoveTip(pindexNew);
    if (!fIsInitialDownload)
        WarnWhenBlocksAreUpgraded();
    if (!Checkpoints::IsSyncCheckpointEnforced())
        Checkpoints::UpdateCheckpointWarning();
    if (!fIsInitialDownload)
        StartBlockNotify();
    return true;
}
