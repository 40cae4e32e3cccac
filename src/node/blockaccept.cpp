// Block checks and acceptance: the context-free checks of a block, its contextual acceptance and
// storage, and ProcessBlock with the orphan-block pool. Everything runs under cs_main.
#include <algorithm>
#include <map>
#include <memory>

#include "net/node.h"
#include "node/main.h"
#include "node/msghandler.h"
#include "node/synccheckpoint.h"
#include "node/validation.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

namespace {
// Orphan blocks: owned copies by hash, and the same by parent hash (several may wait for one).
std::map<uint256, CBlock*> mapOrphanBlocks;
// Holds bare pointers to the copies that mapOrphanBlocks owns, so an entry here must go whenever
// its block is deleted.
std::multimap<uint256, CBlock*> mapOrphanBlocksByPrev;
size_t nOrphanBlockBytes = 0;
unsigned int nMaxOrphanBlocks = MAX_ORPHAN_BLOCKS;
size_t nMaxOrphanBlocksBytes = MAX_ORPHAN_BLOCKS_BYTES;

// The pool adds this size when a copy enters and subtracts it when the copy leaves, so a stored
// block must not change in between or nOrphanBlockBytes would drift.
size_t BlockBytes(const CBlock& block)
{
    return ::GetSerializeSize(block, SERTYPE_NETWORK, PROTOCOL_VERSION);
}

void EraseOrphanBlock(std::map<uint256, CBlock*>::iterator it)
{
    CBlock* pblock = it->second;
    auto range = mapOrphanBlocksByPrev.equal_range(pblock->hashPrevBlock);
    // Several orphans may share this parent, so the pointer picks the entry; the loop stops at
    // once because the erase invalidates itPrev.
    for (auto itPrev = range.first; itPrev != range.second; ++itPrev) {
        if (itPrev->second == pblock) {
            mapOrphanBlocksByPrev.erase(itPrev);
            break;
        }
    }
    nOrphanBlockBytes -= BlockBytes(*pblock);
    mapOrphanBlocks.erase(it);
    delete pblock;
}

// Random eviction until the pool is within its bounds.
void LimitOrphanBlocks()
{
    while (!mapOrphanBlocks.empty() && (mapOrphanBlocks.size() > nMaxOrphanBlocks || nOrphanBlockBytes > nMaxOrphanBlocksBytes)) {
        // Takes the first hash at or above a random one, wrapping to the start: with keys 3, 7 and
        // 9, a draw of 5 evicts 7 and a draw of 10 evicts 3.
        auto it = mapOrphanBlocks.lower_bound(GetRandHash());
        if (it == mapOrphanBlocks.end())
            it = mapOrphanBlocks.begin();
        EraseOrphanBlock(it);
    }
}
} // namespace

bool HaveOrphanBlock(const uint256& hash)
{
    return mapOrphanBlocks.count(hash) != 0;
}

// The pool keeps ownership, so the pointer is good only until the entry is erased or the pool
// cleared.
const CBlock* FindOrphanBlock(const uint256& hash)
{
    std::map<uint256, CBlock*>::const_iterator it = mapOrphanBlocks.find(hash);
    return it == mapOrphanBlocks.end() ? nullptr : it->second;
}

unsigned int OrphanBlockCount()
{
    return (unsigned int)mapOrphanBlocks.size();
}

size_t OrphanBlockBytes()
{
    return nOrphanBlockBytes;
}

void ClearOrphanBlocks()
{
    for (auto& item : mapOrphanBlocks)
        delete item.second;
    mapOrphanBlocks.clear();
    mapOrphanBlocksByPrev.clear();
    nOrphanBlockBytes = 0;
}

// Zero restores the built-in limit. Nothing is evicted here; new limits apply when ProcessBlock
// next stores an orphan.
void SetOrphanBlockLimitsForTesting(unsigned int nMaxCount, size_t nMaxBytes)
{
    nMaxOrphanBlocks = nMaxCount ? nMaxCount : MAX_ORPHAN_BLOCKS;
    nMaxOrphanBlocksBytes = nMaxBytes ? nMaxBytes : MAX_ORPHAN_BLOCKS_BYTES;
}

// Follows parent links through the pool to the earliest ancestor held there. With C on B on A, and
// A's parent not pooled, starting from C gives A's hash; a block whose parent is not pooled gives
// its own.
uint256 GetOrphanRoot(const CBlockHeader* pblock)
{
    std::map<uint256, CBlock*>::iterator it;
    while ((it = mapOrphanBlocks.find(pblock->hashPrevBlock)) != mapOrphanBlocks.end())
        pblock = it->second;
    return pblock->GetHash();
}

bool CBlock::CheckBlock(CValidationState& state, bool fCheckPOW, bool fCheckMerkleRoot) const
{
    // The empty test must come first, since the coinbase checks below read vtx[0].
    if (vtx.empty() || vtx.size() > MAX_BLOCK_TX || ::GetSerializeSize(*this, SERTYPE_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return state.DoS(100, error("CheckBlock() : size limits failed"));

    if (fCheckPOW && !CheckProofOfWork(GetHash(), nBits))
        return state.DoS(50, error("CheckBlock() : proof of work failed"));

    // One hour ahead is the most allowed: at adjusted time 10,000 a block time of 13,600 passes
    // and 13,601 fails.
    if (GetBlockTime() > GetAdjustedTime() + 3600)
        return state.Invalid(error("CheckBlock() : block timestamp too far in the future"));

    if (!vtx[0].IsCoinBase())
        return state.DoS(100, error("CheckBlock() : first tx is not coinbase"));
    for (unsigned int i = 1; i < vtx.size(); i++)
        if (vtx[i].IsCoinBase())
            return state.DoS(100, error("CheckBlock() : more than one coinbase"));

    for (const CTransaction& tx : vtx)
        if (!tx.CheckTransaction(state))
            return error("CheckBlock() : CheckTransaction failed");

    BuildMerkleTree();

    std::set<uint256> uniqueTx;
    for (unsigned int i = 0; i < vtx.size(); i++)
        uniqueTx.insert(GetTxHash(i));
    if (uniqueTx.size() != vtx.size())
        return state.DoS(100, error("CheckBlock() : duplicate transaction"));

    // Counts legacy operations only: those in P2SH scripts need the spent outputs, which this
    // check does not look up. A total equal to the limit passes.
    unsigned int nSigOps = 0;
    for (const CTransaction& tx : vtx)
        nSigOps += tx.GetLegacySigOpCount();
    if (nSigOps > MAX_BLOCK_SIGOPS)
        return state.DoS(100, error("CheckBlock() : out-of-bounds SigOpCount"));

    if (fCheckMerkleRoot && hashMerkleRoot != vMerkleTree.back())
        return state.DoS(100, error("CheckBlock() : hashMerkleRoot mismatch"));
    return true;
}

// The checks against the parent come before storage, so a block they reject is neither written nor
// indexed. A non-null dbp gives the place where the block already lies on disk, so it is not
// written again.
bool CBlock::AcceptBlock(CValidationState& state, CDiskBlockPos* dbp) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    const uint256 hash = GetHash();
    if (mapBlockIndex.count(hash))
        return state.Invalid(error("AcceptBlock() : block already in mapBlockIndex"));

    CBlockIndex* pindexPrev = nullptr;
    int nHeight = 0;
    if (hash != hashGenesisBlock) {
        std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(hashPrevBlock);
        if (mi == mapBlockIndex.end())
            return state.DoS(10, error("AcceptBlock() : prev block not found"));
        pindexPrev = mi->second;
        nHeight = pindexPrev->nHeight + 1;

        if (nBits != GetNextWorkRequired(pindexPrev, this))
            return state.DoS(100, error("AcceptBlock() : incorrect proof of work"));

        if (GetBlockTime() <= pindexPrev->GetMedianTimePast())
            return state.Invalid(error("AcceptBlock() : block's timestamp is too early"));

        // Finality is judged at this block's own height and time; CheckBlock cannot do it because
        // it does not know the height.
        for (const CTransaction& tx : vtx)
            if (!tx.IsFinal(nHeight, GetBlockTime()))
                return state.DoS(10, error("AcceptBlock() : contains a non-final transaction"));

        if (!Checkpoints::CheckBlock(nHeight, hash))
            return state.DoS(100, error("AcceptBlock() : rejected by checkpoint lock-in at %d", nHeight));

        // Never true in this system: a block disagreeing with the checkpoint only sets a warning.
        if (Checkpoints::IsSyncCheckpointEnforced() && !Checkpoints::CheckSyncCheckpoint(hash, pindexPrev))
            return error("AcceptBlock() : rejected by synchronized checkpoint");

        // Version 2 blocks must carry their height once enough ancestors have that version or a
        // later one: 750 of the last 1,000, or 51 of the last 100 on the test network. Counting
        // starts at the parent, so this block does not vote for itself.
        if (nVersion >= 2) {
            const bool fMajority = fTestNet ? CBlockIndex::IsSuperMajority(2, pindexPrev, 51, 100)
                                            : CBlockIndex::IsSuperMajority(2, pindexPrev, 750, 1000);
            if (fMajority) {
                CScript expect = CScript() << nHeight;
                const CScript& scriptSig = vtx[0].vin[0].scriptSig;
                // Only the start of the script is compared, so other data may follow the height;
                // the length test keeps std::equal from reading past the end of scriptSig.
                if (scriptSig.size() < expect.size() || !std::equal(expect.begin(), expect.end(), scriptSig.begin()))
                    return state.DoS(100, error("AcceptBlock() : block height mismatch in coinbase"));
            }
        }
    }

    // A failed write or a thrown runtime_error is a local fault, not the block's, so it stops the
    // node and is reported through state.Error instead of a DoS score.
    try {
        const unsigned int nBlockSize = ::GetSerializeSize(*this, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CDiskBlockPos blockPos;
        if (dbp != nullptr)
            blockPos = *dbp;
        if (!FindBlockPos(state, blockPos, nBlockSize + 8, nHeight, nTime, dbp != nullptr))
            return error("AcceptBlock() : FindBlockPos failed");
        if (dbp == nullptr && !WriteToDisk(blockPos)) {
            AbortNode(_("Failed to write block"));
            return state.Error();
        }
        if (!AddToBlockIndex(state, blockPos))
            return error("AcceptBlock() : AddToBlockIndex failed");
    } catch (std::runtime_error& e) {
        AbortNode(_("System error: ") + e.what());
        return state.Error();
    }

    // Equal only when this block became the tip; one stored on a side branch is not announced.
    if (hashBestChain == hash)
        RelayBlockToPeers(hash);

    // A checkpoint that waited for this block becomes current.
    Checkpoints::AcceptPendingSyncCheckpoint();
    return true;
}

// Screens a block, then either parks it because its parent is unknown or accepts it together with
// the orphans waiting on it. True is also returned for an orphan, so it does not prove that the
// block is in the index.
bool ProcessBlock(CValidationState& state, CNode* pfrom, CBlock* pblock, CDiskBlockPos* dbp)
{
    const uint256 hash = pblock->GetHash();
    std::map<uint256, CBlockIndex*>::iterator miKnown = mapBlockIndex.find(hash);
    if (miKnown != mapBlockIndex.end())
        return state.Invalid(error("ProcessBlock() : already have block %d %s", miKnown->second->nHeight, hash.ToString().c_str()));
    if (mapOrphanBlocks.count(hash))
        return state.Invalid(error("ProcessBlock() : already have block (orphan) %s", hash.ToString().c_str()));

    if (!pblock->CheckBlock(state))
        return error("ProcessBlock() : CheckBlock FAILED");

    CBlockIndex* pcheckpoint = Checkpoints::GetLastCheckpoint(mapBlockIndex);
    // A block that does not extend the tip must still show plausible work for the time since the
    // checkpoint, or cheap side-branch blocks could fill the disk and the orphan pool. A larger
    // target means less work, hence the greater-than test below.
    if (pcheckpoint && pblock->hashPrevBlock != hashBestChain) {
        const int64_t deltaTime = pblock->GetBlockTime() - pcheckpoint->GetBlockTime();
        if (deltaTime < 0)
            return state.DoS(100, error("ProcessBlock() : block with timestamp before last checkpoint"));
        CBigNum bnNewBlock;
        bnNewBlock.SetCompact(pblock->nBits);
        CBigNum bnRequired;
        bnRequired.SetCompact(ComputeMinWork(pcheckpoint->nBits, deltaTime));
        if (bnNewBlock > bnRequired)
            return state.DoS(100, error("ProcessBlock() : block with too little proof-of-work"));
    }

    if (!IsInitialBlockDownload())
        Checkpoints::AskForPendingSyncCheckpoint(pfrom);

    if (pblock->hashPrevBlock != 0 && !mapBlockIndex.count(pblock->hashPrevBlock)) {
        OutputDebugStringF("ProcessBlock: ORPHAN BLOCK, prev=%s\n", pblock->hashPrevBlock.ToString().c_str());
        // Without a peer there is nobody to ask for the missing ancestors, so the block is not
        // kept, though the result is still true.
        if (pfrom) {
            CBlock* pblock2 = new CBlock(*pblock);
            mapOrphanBlocks.insert(std::make_pair(hash, pblock2));
            mapOrphanBlocksByPrev.insert(std::make_pair(pblock2->hashPrevBlock, pblock2));
            nOrphanBlockBytes += BlockBytes(*pblock2);
            // Worked out before LimitOrphanBlocks, which may evict and delete the very copy
            // pblock2 points to.
            const uint256 hashRoot = GetOrphanRoot(pblock2);
            LimitOrphanBlocks();
            pfrom->PushGetBlocks(pindexBest, hashRoot);
        }
        return true;
    }

    if (!pblock->AcceptBlock(state, dbp))
        return error("ProcessBlock() : AcceptBlock FAILED");

    // Accepts waiting descendants level by level without recursion. If A was just accepted, B
    // waits on A and C on B, the queue grows from A to A, B and then to A, B, C.
    std::vector<uint256> vWorkQueue;
    vWorkQueue.push_back(hash);
    for (unsigned int i = 0; i < vWorkQueue.size(); i++) {
        const uint256 hashPrev = vWorkQueue[i];
        auto range = mapOrphanBlocksByPrev.equal_range(hashPrev);
        // The pointers are copied first because EraseOrphanBlock removes entries from the multimap
        // being walked.
        std::vector<CBlock*> vWaiting;
        for (auto it = range.first; it != range.second; ++it)
            vWaiting.push_back(it->second);
        for (CBlock* pblockOrphan : vWaiting) {
            // An orphan's failure stays in its own state, so it neither fails the block just
            // accepted nor counts against pfrom.
            CValidationState stateDummy;
            const uint256 hashOrphan = pblockOrphan->GetHash();
            if (pblockOrphan->AcceptBlock(stateDummy))
                vWorkQueue.push_back(hashOrphan);
            // The orphan leaves the pool whether accepted or not; if it was refused, its hash is
            // not queued and its own children stay pooled.
            auto itOrphan = mapOrphanBlocks.find(hashOrphan);
            if (itOrphan != mapOrphanBlocks.end())
                EraseOrphanBlock(itOrphan);
        }
    }

    OutputDebugStringF("ProcessBlock: ACCEPTED\n");

    // The master node checkpoints a block -checkpointdepth below the tip after each peer block.
    if (pfrom && !CSyncCheckpoint::strMasterPrivKey.empty() && GetArg("-checkpointdepth", (int64_t)-1) >= 0)
        Checkpoints::SendSyncCheckpoint(Checkpoints::AutoSelectSyncCheckpoint());
    return true;
}
