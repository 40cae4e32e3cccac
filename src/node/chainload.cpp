// Block-index loading at start-up, the genesis block, verification of the newest blocks, import
// of block files and the block-tree dump. Loading and verification run in the start-up thread
// before other threads exist; InitBlockIndex after a reindex and LoadExternalBlockFile run in the
// import thread and take cs_main.
#include <algorithm>

#include <boost/thread/thread.hpp>

#include "node/main.h"
#include "net/protocol.h"
#include "node/synccheckpoint.h"
#include "node/validation.h"
#include "node/walletregistry.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

// One value serves both networks, because the genesis transaction does not depend on the network.
// InitBlockIndex asserts it.
const char* const GENESIS_MERKLE_ROOT = "0xb17836bae8a403799c6a8d92ca6296c1d12ec2810d2aafe536e9f2d4a432be03";

namespace {
// Goes into the input script of the genesis transaction, so changing one character changes the
// Merkle root and the genesis hash.
const char* const GENESIS_HEADLINE = "Lindenport Herald 3722636 23/Oct/2015 Tide mill runs again after 104 yrs";
const char* const GENESIS_PUBKEY =
    "04dd90a261044d9874fe9d833f469410c72d143c0dc65e6d9067cd760da956012e"
    "6cd5e87581da1b386f7867b7ec191c4b52f0cbcd6626c940d6a45f4f5c84cd2a";
// Time and nonce belong together for each network: both are hashed in the header, so a new time
// needs a new nonce and a new hashGenesisBlock.
const unsigned int GENESIS_TIME_MAIN = 1445634720;
const unsigned int GENESIS_NONCE_MAIN = 3459931;
const unsigned int GENESIS_TIME_TESTNET = 1373481000;
const unsigned int GENESIS_NONCE_TESTNET = 905886206;

std::string TimeText(int64_t nTime)
{
    return DateTimeStrFormat("%Y-%m-%d %H:%M:%S", nTime);
}
} // namespace

// Only the time and the nonce follow the argument. nBits comes from the global bnProofOfWorkLimit,
// so the chain parameters must already be those of the same network.
CBlock CreateGenesisBlock(bool fTestNetIn)
{
    const std::string strText = GENESIS_HEADLINE;
    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vout.resize(1);
    // The 4 is given as a one-byte vector so that it is pushed as data; as a plain number CScript
    // would encode it as a small-integer opcode, and the hashes would differ.
    txNew.vin[0].scriptSig = CScript() << 486604799 << std::vector<unsigned char>{4}
                                       << std::vector<unsigned char>(strText.begin(), strText.end());
    txNew.vout[0].nValue = ONE_COIN;
    txNew.vout[0].scriptPubKey = CScript() << ParseHex(GENESIS_PUBKEY) << OP_CHECKSIG;
    CBlock block;
    block.vtx.push_back(txNew);
    block.nVersion = CURRENT_BLOCK_VERSION;
    block.hashPrevBlock = 0;
    block.hashMerkleRoot = block.BuildMerkleTree();
    block.nTime = fTestNetIn ? GENESIS_TIME_TESTNET : GENESIS_TIME_MAIN;
    block.nBits = bnProofOfWorkLimit.GetCompact();
    block.nNonce = fTestNetIn ? GENESIS_NONCE_TESTNET : GENESIS_NONCE_MAIN;
    return block;
}

// Restores the chain state from the block tree: first the entries, then the fields that exist in
// memory only, then the file counters and flags, and last the tip with the forward links of the
// active chain.
static bool LoadBlockIndexDB() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<const CBlockIndex*> vWithoutParentRecord;
    if (!pblocktree->LoadBlockIndexGuts(&vWithoutParentRecord))
        return false;
    // The entry made for a lost record has no parent: it would stand as a second root of the
    // tree under its children, which the chain state's walks never expect.
    if (!vWithoutParentRecord.empty())
        return error("LoadBlockIndex() : no record for block %s, the parent of %s",
                     vWithoutParentRecord[0]->pprev->GetBlockHash().ToString().c_str(),
                     vWithoutParentRecord[0]->GetBlockHash().ToString().c_str());
    boost::this_thread::interruption_point();

    std::vector<std::pair<int, CBlockIndex*> > vSortedByHeight;
    vSortedByHeight.reserve(mapBlockIndex.size());
    for (const auto& item : mapBlockIndex)
        vSortedByHeight.push_back(std::make_pair(item.second->nHeight, item.second));
    // Sorting by height puts each parent before its children, which the sums below depend on. The
    // order among entries of equal height does not matter.
    std::sort(vSortedByHeight.begin(), vSortedByHeight.end());
    for (const auto& item : vSortedByHeight) {
        CBlockIndex* pindex = item.second;
        // Three blocks in a row with work 2, 3 and 4 get chain work 2, 5 and 9.
        pindex->nChainWork = (pindex->pprev ? pindex->pprev->nChainWork : uint256(0)) + pindex->GetBlockWork().getuint256();
        pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
        // Insertion has to follow the nChainWork line, since the set is ordered by work and a key
        // must not change once it is inside. A status of 0x1d has level 5 and no failure bit, so
        // it goes in; 0x3d carries BLOCK_FAILED_VALID and stays out.
        if ((pindex->nStatus & BLOCK_VALID_LEVEL_MASK) >= BLOCK_VALID_TRANSACTIONS && !(pindex->nStatus & BLOCK_FAILED_MASK))
            setBlockIndexValid.insert(pindex);
    }

    {
        LOCK(cs_LastBlockFile);
        // The number is read first because it is the key under which the file's info is looked up.
        pblocktree->ReadLastBlockFile(nLastBlockFile);
        OutputDebugStringF("LoadBlockIndexDB(): last block file = %i\n", nLastBlockFile);
        if (pblocktree->ReadBlockFileInfo(nLastBlockFile, infoLastBlockFile))
            OutputDebugStringF("LoadBlockIndexDB(): last block file info: %s\n", infoLastBlockFile.ToString().c_str());
    }

    CBigNum bnBestInvalidWork;
    pblocktree->ReadBestInvalidWork(bnBestInvalidWork);
    nBestInvalidWork = bnBestInvalidWork.getuint256();

    bool fReindexing = false;
    pblocktree->ReadReindexing(fReindexing);
    // The stored flag can only switch fReindex on; a value of true that is already set is not
    // cleared.
    if (fReindexing)
        fReindex = true;

    // The stored setting counts here, not -txindex: InitBlockIndex reads that option only when it
    // sets up a new index.
    bool fTxIndexStored = false;
    pblocktree->ReadFlag("txindex", fTxIndexStored);
    fTxIndex = fTxIndexStored;
    OutputDebugStringF("LoadBlockIndexDB(): transaction index %s\n", fTxIndex ? "enabled" : "disabled");

    // The coin database decides the tip. Having none is not an error, as InitBlockIndex can still
    // create the genesis block.
    pindexBest = pcoinsTip->GetBestBlock();
    if (pindexBest == nullptr)
        return true;
    hashBestChain = pindexBest->GetBlockHash();
    nBestHeight = pindexBest->nHeight;
    nBestChainWork = pindexBest->nChainWork;
    CBlockIndex* pindex = pindexBest;
    // pnext is not stored, so it is rebuilt by walking from the tip to the genesis block. The
    // tip's own pnext stays null, and side branches get no forward link.
    while (pindex != nullptr && pindex->pprev != nullptr) {
        pindex->pprev->pnext = pindex;
        pindex = pindex->pprev;
    }
    OutputDebugStringF("LoadBlockIndexDB(): hashBestChain=%s  height=%d date=%s\n", hashBestChain.ToString().c_str(), nBestHeight.load(),
                       TimeText(pindexBest->GetBlockTime()).c_str());
    return true;
}

// Start-up, before any other thread uses the chain state: no cs_main (the analysis cannot know).
bool LoadBlockIndex() NO_THREAD_SAFETY_ANALYSIS
{
    // Must come before the load, so that everything after it sees the test network's parameters.
    if (fTestNet)
        SelectChainParams(true);
    // A rebuild starts from an empty index, so nothing is read and success is reported.
    if (fReindex)
        return true;
    return LoadBlockIndexDB();
}

// Does nothing once a genesis entry exists, so calling it again is harmless. Otherwise it records
// the transaction-index choice and, unless a reindex is running, stores the genesis block.
bool InitBlockIndex()
{
    LOCK(cs_main);
    if (pindexGenesisBlock != nullptr)
        return true;

    fTxIndex = GetBoolArg("-txindex", false);
    pblocktree->WriteFlag("txindex", fTxIndex);
    OutputDebugStringF("Initializing databases...\n");

    // During a reindex the blocks come from the existing files, so no second genesis record is
    // written here.
    if (!fReindex) {
        CBlock block = CreateGenesisBlock(fTestNet);
        const uint256 bnLimit = bnProofOfWorkLimit.getuint256();
        uint256 hash = block.GetHash();
        // With a matching built-in nonce the body does not run. Otherwise it tries further nonces
        // until the hash is at or below the limit or the nonce wraps to 0; the lines logged
        // afterwards show the values that the asserts compare.
        while (hash > bnLimit) {
            if (++block.nNonce == 0)
                break;
            hash = block.GetHash();
        }
        OutputDebugStringF("%s\n", hash.ToString().c_str());
        OutputDebugStringF("%s\n", hashGenesisBlock.ToString().c_str());
        OutputDebugStringF("%s\n", block.hashMerkleRoot.ToString().c_str());
        OutputDebugStringF("%d\n", (int)block.nNonce);
        block.print();
        // Properties of the build, not of stored data.
        assert(block.hashMerkleRoot == uint256(GENESIS_MERKLE_ROOT));
        assert(hash == hashGenesisBlock);

        try {
            // The order is fixed: FindBlockPos reserves the block plus 8 header bytes, WriteToDisk
            // moves blockPos to the data, and AddToBlockIndex receives that final position.
            const unsigned int nBlockSize = ::GetSerializeSize(block, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CDiskBlockPos blockPos;
            CValidationState state;
            if (!FindBlockPos(state, blockPos, nBlockSize + 8, 0, block.nTime))
                return error("LoadBlockIndex() : FindBlockPos failed");
            if (!block.WriteToDisk(blockPos))
                return error("LoadBlockIndex() : writing genesis block to disk failed");
            if (!block.AddToBlockIndex(state, blockPos))
                return error("LoadBlockIndex() : genesis block not accepted");
            OutputDebugStringF("InitBlockIndex\n");
            // Synchronized checkpoints start from the genesis block.
            {
                LOCK(Checkpoints::cs_hashSyncCheckpoint);
                if (!Checkpoints::WriteSyncCheckpoint(hashGenesisBlock))
                    return error("LoadBlockIndex() : failed to init sync checkpoint");
            }
            OutputDebugStringF("InitBlockIndex_Pass\n");
        } catch (std::runtime_error& e) {
            return error("LoadBlockIndex() : failed to initialize block database: %s", e.what());
        }
    }

    OutputDebugStringF("InitBlockIndex_CheckCheckpointPubKey\n");
    // Runs during a reindex too, as it stands outside the genesis branch.
    if (!Checkpoints::CheckCheckpointPubKey())
        return error("LoadBlockIndex() : failed to reset checkpoint master pubkey");
    return true;
}

// Walks back from the tip with checks that add up by level: 0 reads the blocks, 1 runs CheckBlock,
// 2 reads the undo data, 3 disconnects the blocks in a temporary coin view, 4 connects them again.
bool VerifyDB()
{
    LOCK(cs_main);
    if (pindexBest == nullptr || pindexBest->pprev == nullptr)
        return true;

    int nCheckLevel = (int)GetArg("-checklevel", 3);
    int nCheckDepth = (int)GetArg("-checkblocks", 288);
    // A depth of 0 means the whole chain; the huge number is cut to the tip's height just below.
    // With the tip at 1,000 and the default 288, the walk goes no lower than height 712.
    if (nCheckDepth == 0)
        nCheckDepth = 1000000000;
    if (nCheckDepth > nBestHeight)
        nCheckDepth = nBestHeight;
    nCheckLevel = std::max(0, std::min(4, nCheckLevel));
    OutputDebugStringF("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    // A view layered over pcoinsTip that this function does not flush, so disconnecting blocks in
    // it leaves the coin database as it is.
    CCoinsViewCache coins(*pcoinsTip, true);
    // The block whose state coins currently represents; it moves down with each disconnected
    // block.
    CBlockIndex* pindexState = pindexBest;
    CBlockIndex* pindexFailure = nullptr;
    int nGoodTransactions = 0;
    CValidationState state;
    for (CBlockIndex* pindex = pindexBest; pindex && pindex->pprev; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        if (pindex->nHeight < nBestHeight - nCheckDepth)
            break;
        CBlock block;
        if (!block.ReadFromDisk(pindex))
            return error("VerifyDB() : *** block.ReadFromDisk failed at %d, hash=%s", pindex->nHeight,
                         pindex->GetBlockHash().ToString().c_str());
        if (nCheckLevel >= 1 && !block.CheckBlock(state))
            return error("VerifyDB() : *** found bad block at %d, hash=%s\n", pindex->nHeight, pindex->GetBlockHash().ToString().c_str());
        if (nCheckLevel >= 2) {
            CDiskBlockPos pos = pindex->GetUndoPos();
            // An entry without undo data is passed over, not treated as a failure.
            if (!pos.IsNull()) {
                CBlockUndo undo;
                if (!undo.ReadFromDisk(pos, pindex->pprev->GetBlockHash()))
                    return error("VerifyDB() : *** found bad undo data at %d, hash=%s\n", pindex->nHeight,
                                 pindex->GetBlockHash().ToString().c_str());
            }
        }
        // Blocks can only be disconnected in unbroken order from the tip. Once the cache limit (2
        // * 5,000 + 32,000 = 42,000 with the default size) skips one, pindexState stays behind and
        // no lower block matches it, while the checks of levels 0 to 2 go on.
        if (nCheckLevel >= 3 && pindex == pindexState && (coins.GetCacheSize() + pcoinsTip->GetCacheSize()) <= 2 * nCoinCacheSize + 32000) {
            bool fClean = true;
            if (!block.DisconnectBlock(state, pindex, coins, &fClean))
                return error("VerifyDB() : *** irrecoverable inconsistency in block data at %d, hash=%s", pindex->nHeight,
                             pindex->GetBlockHash().ToString().c_str());
            pindexState = pindex->pprev;
            // An unclean disconnect finished but found coins that did not fit. Restarting the
            // count there means that at the end pindexFailure is the lowest such block and the
            // count covers only the transactions below it.
            if (!fClean) {
                nGoodTransactions = 0;
                pindexFailure = pindex;
            } else {
                nGoodTransactions += block.vtx.size();
            }
        }
    }
    // With the tip at 1,000 and the lowest failure at 990, the message speaks of the last 11
    // blocks.
    if (pindexFailure)
        return error("VerifyDB() : *** coin database inconsistencies found (last %i blocks, %i good transactions before that)\n",
                     pindexBest->nHeight - pindexFailure->nHeight + 1, nGoodTransactions);

    // Goes back up along pnext from where the disconnects ended, so each block is connected on its
    // parent's state. If nothing was disconnected, pindexState is still the tip and the loop does
    // not run.
    if (nCheckLevel >= 4) {
        CBlockIndex* pindex = pindexState;
        while (pindex != pindexBest) {
            boost::this_thread::interruption_point();
            pindex = pindex->pnext;
            CBlock block;
            if (!block.ReadFromDisk(pindex))
                return error("VerifyDB() : *** block.ReadFromDisk failed at %d, hash=%s", pindex->nHeight,
                             pindex->GetBlockHash().ToString().c_str());
            if (!block.ConnectBlock(state, pindex, coins))
                return error("VerifyDB() : *** found unconnectable block at %d, hash=%s", pindex->nHeight,
                             pindex->GetBlockHash().ToString().c_str());
        }
    }

    // The height difference counts the blocks disconnected above, so levels below 3 report 0.
    OutputDebugStringF("No coin database inconsistencies in last %i blocks (%i transactions)\n", pindexBest->nHeight - pindexState->nHeight,
                       nGoodTransactions);
    return true;
}

// Scans a file for block records and passes each to ProcessBlock. With dbp the file is one of the
// node's own: dbp->nFile must be set by the caller, and nPos is updated to each block's data.
// Returns true if at least one block was counted as loaded.
bool LoadExternalBlockFile(FILE* fileIn, CDiskBlockPos* dbp)
{
    const int64_t nStart = GetTimeMillis();
    int nLoaded = 0;
    try {
        // The rewind allowance of one largest block plus its 8 header bytes lets the scan return
        // to the start of a record after reading it.
        CBufferedFile blkdat(fileIn, 2 * MAX_BLOCK_SIZE, MAX_BLOCK_SIZE + 8, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        uint64_t nStartByte = 0;
        if (dbp) {
            CBlockFileInfo info;
            if (pblocktree->ReadBlockFileInfo(dbp->nFile, info)) {
                // Bytes below the recorded size were already handled by an earlier pass, so the
                // scan resumes there.
                nStartByte = info.nSize;
                blkdat.SeekSource(info.nSize);
            }
        }
        uint64_t nRewind = blkdat.ReadPosition();
        while (blkdat.IsGood() && !blkdat.AtEndOfSource()) {
            boost::this_thread::interruption_point();
            blkdat.MoveReadPosition(nRewind);
            // Advancing by one at once means a pass that fails early still makes progress, so the
            // loop cannot stay on one byte.
            nRewind++;
            // Lifts the limit that the previous record set, which would otherwise stop the search
            // for the next one.
            blkdat.LimitReads();
            unsigned int nSize = 0;
            try {
                unsigned char buf[4];
                blkdat.SkipToByte((char)pchMessageStart[0]);
                // If the match proves false, the search goes on from the byte after it: a match at
                // 500 sets 501. A block read whole moves this to its own end.
                nRewind = blkdat.ReadPosition() + 1;
                blkdat.read((char*)buf, 4);
                if (memcmp(buf, pchMessageStart, 4) != 0)
                    continue;
                blkdat >> nSize;
                // 80 bytes is the size of a block header, so a smaller length cannot hold a block.
                // A rejected length only sends the scan on to the next candidate.
                if (nSize < 80 || nSize > MAX_BLOCK_SIZE)
                    continue;
            } catch (std::exception&) {
                // No further record start in the file.
                break;
            }
            try {
                const uint64_t nBlockPos = blkdat.ReadPosition();
                // Keeps a damaged block from reading into the records behind it; running over the
                // limit ends in the catch below.
                blkdat.LimitReads(nBlockPos + nSize);
                CBlock block;
                blkdat >> block;
                nRewind = blkdat.ReadPosition();
                // The reader takes a record's length as its block's: a longer record would be
                // stored, then refused when read back.
                if (nRewind != nBlockPos + nSize) {
                    OutputDebugStringF("LoadExternalBlockFile() : block record at %llu longer than its block (%u of %u bytes), skipped\n",
                                       (unsigned long long)nBlockPos, (unsigned int)(nRewind - nBlockPos), nSize);
                    continue;
                }
                // Also holds if the seek above did not move the source: blocks below the recorded
                // size are then parsed but not processed again.
                if (nBlockPos >= nStartByte) {
                    // Taken for one block at a time, so other threads can get cs_main between
                    // blocks.
                    LOCK(cs_main);
                    if (dbp)
                        dbp->nPos = (unsigned int)nBlockPos;
                    CValidationState state;
                    // Counted only when the block was stored: an orphan is dropped without a peer
                    // to ask, and a known block is refused.
                    const bool fKnownParent = block.hashPrevBlock == 0 || mapBlockIndex.count(block.hashPrevBlock);
                    if (ProcessBlock(state, nullptr, &block, dbp) && fKnownParent)
                        nLoaded++;
                    // Only a system error ends the scan; a block that is merely refused does not.
                    if (state.IsError())
                        break;
                }
            } catch (std::exception& e) {
                OutputDebugStringF("%s() : Deserialize or I/O error caught during load\n", "bool LoadExternalBlockFile(FILE*, CDiskBlockPos*)");
                // A damaged record: the scan goes on just after its start. Reading it may have
                // failed at the end of the file or read past what the buffer can rewind, so the
                // buffer restarts from the file there.
                if (!blkdat.SeekSource(nRewind))
                    break;
            }
        }
        fclose(fileIn);
    } catch (std::runtime_error& e) {
        AbortNode(_("Error: system error: ") + e.what());
    }
    if (nLoaded > 0)
        OutputDebugStringF("Loaded %i blocks from external file in %lldms\n", nLoaded, (long long)(GetTimeMillis() - nStart));
    return nLoaded > 0;
}

// Prints the tree depth first, using its own stack instead of recursion, which a long chain would
// make very deep. Children are grouped by parent beforehand because entries link only to their
// parent and, on the active chain, to one child.
void PrintBlockTree()
{
    std::map<CBlockIndex*, std::vector<CBlockIndex*> > mapNext;
    for (const auto& item : mapBlockIndex)
        mapNext[item.second->pprev].push_back(item.second);

    std::vector<std::pair<int, CBlockIndex*> > vStack;
    vStack.push_back(std::make_pair(0, pindexGenesisBlock));
    int nPrevCol = 0;
    while (!vStack.empty()) {
        const int nCol = vStack.back().first;
        CBlockIndex* pindex = vStack.back().second;
        vStack.pop_back();
        // Without a genesis entry the stack holds just this null, and nothing is printed.
        if (pindex == nullptr)
            continue;

        // A step to the right draws a branch opening, a step to the left a plain connector. Going
        // from column 1 to 2 prints one "| " and then "|\".
        if (nCol > nPrevCol) {
            for (int i = 0; i < nCol - 1; i++)
                OutputDebugStringF("| ");
            OutputDebugStringF("|\\\n");
        } else if (nCol < nPrevCol) {
            for (int i = 0; i < nCol; i++)
                OutputDebugStringF("| ");
            OutputDebugStringF("|\n");
        }
        nPrevCol = nCol;

        for (int i = 0; i < nCol; i++)
            OutputDebugStringF("| ");
        CBlock block;
        // The result is not tested: an entry without stored data still gets its line, with an
        // empty block and 0 transactions.
        block.ReadFromDisk(pindex);
        const CDiskBlockPos pos = pindex->GetBlockPos();
        OutputDebugStringF("%d (blk%05u.dat:0x%x)  %s  tx %zu", pindex->nHeight, (unsigned)(pos.IsNull() ? -1 : pos.nFile),
                           pos.IsNull() ? 0u : pos.nPos, TimeText(block.GetBlockTime()).c_str(), block.vtx.size());
        PrintWallets(block);

        std::vector<CBlockIndex*>& vNext = mapNext[pindex];
        // A child with pnext lies on the active chain; moving it to the front keeps it in its
        // parent's column.
        for (unsigned int i = 0; i < vNext.size(); i++) {
            if (vNext[i]->pnext) {
                std::swap(vNext[0], vNext[i]);
                break;
            }
        }
        // The first child keeps column nCol and the others move right. As the stack returns the
        // last one pushed, three children of column 0 are printed in the order 2, 1, 0, side
        // branches before the continuing chain.
        for (unsigned int i = 0; i < vNext.size(); i++)
            vStack.push_back(std::make_pair(nCol + i, vNext[i]));
    }
}
