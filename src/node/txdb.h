// The two LevelDB stores of the node core: the block tree ("blocks/index": block-index records,
// block-file summaries, the current file, flags, the transaction index and checkpoint state) and
// the coin database ("chainstate": the unspent outputs as of one best block). No locks of their
// own: users hold cs_main (the block-file summaries also cs_LastBlockFile).
#ifndef OSTRINE_NODE_TXDB_H
#define OSTRINE_NODE_TXDB_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bignum.h"
#include "node/blockindex.h"
#include "node/coins.h"
#include "node/diskpos.h"
#include "node/leveldb.h"
#include "util/uint256.h"

class CBlockIndex;
class CDiskBlockIndex;

// How CBlockTreeDB::LoadBlockIndexGuts runs. The defaults are what the node uses; tests choose
// the threads and the chunk size and watch the chunks go by.
struct CBlockIndexLoadOptions {
    // Threads that hash headers, the loading thread included; 0: one per core. At most 8.
    unsigned int nHashThreads = 0;
    // Records handed to a hashing thread at a time; 0: 256.
    size_t nChunkRecords = 0;
    // Called on the loading thread after each chunk is queued for hashing, with the number of
    // chunks queued so far (the walk goes on when it returns).
    std::function<void(size_t)> onChunkQueued;
};

// What one load did, written by the loading thread.
struct CBlockIndexLoadStats {
    unsigned int nHashThreads = 0;    // hashing threads, the loading thread included
    unsigned int nThreadsStarted = 0; // helper threads started
    unsigned int nThreadsJoined = 0;  // helper threads joined before the load returned or threw
    size_t nChunks = 0;               // chunks queued for hashing
    size_t nChunksHashedByLoader = 0; // of them, hashed by the loading thread itself
};

// Default coin-database and block-tree cache budgets, in bytes.
static const size_t nDefaultDbCache = 25 << 20;

// Where a transaction lies: the block's data position and the bytes from the end of the block's
// 80-byte header to the transaction.
class CDiskTxPos : public CDiskBlockPos
{
public:
    unsigned int nTxOffset;

    CDiskTxPos() { SetNull(); }
    CDiskTxPos(const CDiskBlockPos& blockIn, unsigned int nTxOffsetIn) : CDiskBlockPos(blockIn.nFile, blockIn.nPos), nTxOffset(nTxOffsetIn) {}

    void SetNull()
    {
        CDiskBlockPos::SetNull();
        nTxOffset = 0;
    }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(*(CDiskBlockPos*)this);
        READWRITE(VARINT(nTxOffset));
    }
};

class CBlockTreeDB : public CLevelDB
{
public:
    CBlockTreeDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    bool WriteBlockIndex(const CDiskBlockIndex& blockindex);
    bool ReadBlockFileInfo(int nFile, CBlockFileInfo& fileinfo);
    bool WriteBlockFileInfo(int nFile, const CBlockFileInfo& fileinfo);
    bool ReadLastBlockFile(int& nFile);
    bool WriteLastBlockFile(int nFile);
    bool WriteReindexing(bool fReindexing);
    bool ReadReindexing(bool& fReindexing);
    bool ReadTxIndex(const uint256& txid, CDiskTxPos& pos);
    bool WriteTxIndex(const std::vector<std::pair<uint256, CDiskTxPos> >& list);
    bool WriteFlag(const std::string& name, bool fValue);
    bool ReadFlag(const std::string& name, bool& fValue);
    bool ReadBestInvalidWork(CBigNum& bnBestInvalidWork);
    bool WriteBestInvalidWork(const CBigNum& bnBestInvalidWork);
    bool ReadSyncCheckpoint(uint256& hashCheckpoint);
    bool WriteSyncCheckpoint(uint256 hashCheckpoint);
    bool ReadCheckpointPubKey(std::string& strPubKey);
    bool WriteCheckpointPubKey(const std::string& strPubKey);

    // Loads every 'b' record into mapBlockIndex, checking each header's proof of work. When
    // given, pvWithoutParentRecord receives (in hash order) the entries whose record names a
    // parent that has no record of its own: the store lost that record. Headers are hashed on
    // helper threads (none on a one-core machine), all joined before it returns or throws; they
    // take no lock, so the caller's cs_main does not hold them up.
    bool LoadBlockIndexGuts(std::vector<const CBlockIndex*>* pvWithoutParentRecord = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    bool LoadBlockIndexGuts(std::vector<const CBlockIndex*>* pvWithoutParentRecord, const CBlockIndexLoadOptions& options,
                            CBlockIndexLoadStats* pstats = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
};

// Adds the record of txid to a batch: a delete when every output is spent, else a put.
void BatchWriteCoins(CLevelDBBatch& batch, const uint256& txid, const CCoins& coins);

// The coin database view, at the bottom of the stack of coin views.
class CCoinsViewDB : public CCoinsView
{
protected:
    CLevelDB db;

public:
    CCoinsViewDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    bool GetCoins(const uint256& txid, CCoins& coins) override;
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    bool HaveCoins(const uint256& txid) override;
    CBlockIndex* GetBestBlock() override;
    bool SetBestBlock(CBlockIndex* pindex) override;
    // Writes the records in the order of their ids, whatever the table's order.
    bool BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex) override;
    // Scans the whole store. False when a record does not decode, when an amount or the running
    // total leaves the money range, and when there is no best block record or it names a block
    // the index does not hold.
    bool GetStats(CCoinsStats& stats) EXCLUSIVE_LOCKS_REQUIRED(cs_main) override;
};

// The block tree (created and deleted by the start-up; guarded by cs_main).
extern CBlockTreeDB* pblocktree;

#endif // OSTRINE_NODE_TXDB_H
