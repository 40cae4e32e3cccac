// The block index: one CBlockIndex per known block header, owned by mapBlockIndex and linked
// into a tree by parent pointers, with the active chain threaded forward through pnext; the
// candidate order of tips, the median time past, the supermajority count, height lookup on the
// active chain, the stored form of an entry (CDiskBlockIndex) and block locators.
//
// Every global here and every entry's mutable fields (status, positions, counts, pnext) are
// guarded by cs_main. Header fields and pprev never change once an entry exists, so the miner
// may follow parent links and read times without the lock.
#ifndef OSTRINE_NODE_BLOCKINDEX_H
#define OSTRINE_NODE_BLOCKINDEX_H

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/bignum.h"
#include "primitives/block.h"
#include "node/diskpos.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

enum BlockStatus : unsigned int {
    BLOCK_VALID_UNKNOWN = 0,
    BLOCK_VALID_LEVEL_MASK = 0x07,
    BLOCK_VALID_TRANSACTIONS = 3, // passed the acceptance checks, data stored
    BLOCK_VALID_SCRIPTS = 5,      // connected once: inputs, scripts and reward verified
    BLOCK_HAVE_DATA = 0x08,       // block data at (nFile, nDataPos)
    BLOCK_HAVE_UNDO = 0x10,       // undo data at (nFile, nUndoPos)
    BLOCK_HAVE_MASK = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO,
    BLOCK_FAILED_VALID = 0x20,    // the block itself failed to connect
    BLOCK_FAILED_CHILD = 0x40,    // an ancestor failed
    BLOCK_FAILED_MASK = BLOCK_FAILED_VALID | BLOCK_FAILED_CHILD,
};

class CBlockIndex
{
public:
    const uint256* phashBlock; // the entry's key in mapBlockIndex; null until inserted
    CBlockIndex* pprev;
    CBlockIndex* pnext;        // child on the active chain
    int nHeight;
    int nFile;
    unsigned int nDataPos;
    unsigned int nUndoPos;
    uint256 nChainWork;        // memory only: work of the chain up to and including this block
    unsigned int nTx;
    unsigned int nChainTx;     // memory only: transactions of the chain up to this block
    unsigned int nStatus;

    int nVersion;
    uint256 hashMerkleRoot;
    unsigned int nTime;
    unsigned int nBits;
    unsigned int nNonce;

    CBlockIndex() { SetNull(); }
    explicit CBlockIndex(const CBlockHeader& block)
    {
        SetNull();
        nVersion = block.nVersion;
        hashMerkleRoot = block.hashMerkleRoot;
        nTime = block.nTime;
        nBits = block.nBits;
        nNonce = block.nNonce;
    }

    void SetNull()
    {
        phashBlock = nullptr;
        pprev = nullptr;
        pnext = nullptr;
        nHeight = 0;
        nFile = 0;
        nDataPos = 0;
        nUndoPos = 0;
        nChainWork = 0;
        nTx = 0;
        nChainTx = 0;
        nStatus = 0;
        nVersion = 0;
        hashMerkleRoot = 0;
        nTime = 0;
        nBits = 0;
        nNonce = 0;
    }

    CDiskBlockPos GetBlockPos() const
    {
        CDiskBlockPos ret;
        if (nStatus & BLOCK_HAVE_DATA) {
            ret.nFile = nFile;
            ret.nPos = nDataPos;
        }
        return ret;
    }
    CDiskBlockPos GetUndoPos() const
    {
        CDiskBlockPos ret;
        if (nStatus & BLOCK_HAVE_UNDO) {
            ret.nFile = nFile;
            ret.nPos = nUndoPos;
        }
        return ret;
    }

    CBlockHeader GetBlockHeader() const
    {
        CBlockHeader block;
        block.nVersion = nVersion;
        if (pprev)
            block.hashPrevBlock = pprev->GetBlockHash();
        block.hashMerkleRoot = hashMerkleRoot;
        block.nTime = nTime;
        block.nBits = nBits;
        block.nNonce = nNonce;
        return block;
    }

    uint256 GetBlockHash() const { return *phashBlock; }
    int64_t GetBlockTime() const { return (int64_t)nTime; }

    // Expected number of hashes to find this block: 2^256 / (target + 1); 0 for a target that is
    // zero or negative.
    CBigNum GetBlockWork() const;

    // On the active chain: has a child there, or is the tip.
    bool IsInMainChain() const;

    static const int nMedianTimeSpan = 11;
    // The time at index 2n/3 of the sorted times of this entry and up to 11 ancestors.
    int64_t GetMedianTimePast() const;

    // Whether nRequired of the (at most nToCheck) entries from pstart back have nVersion >=
    // minVersion.
    static bool IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired, unsigned int nToCheck);

    std::string ToString() const;
    void print() const;
};

// Strict weak order of the candidate tips: less work first; with equal work the larger hash
// first, so the last element is the most work and, among equals, the smallest hash.
struct CBlockIndexWorkComparator {
    bool operator()(const CBlockIndex* pa, const CBlockIndex* pb) const;
};

// The stored form of an entry: the entry plus its parent's hash, so the header can be rebuilt.
class CDiskBlockIndex : public CBlockIndex
{
public:
    uint256 hashPrev;

    CDiskBlockIndex() { hashPrev = 0; }
    explicit CDiskBlockIndex(const CBlockIndex* pindex) : CBlockIndex(*pindex)
    {
        hashPrev = (pprev ? pprev->GetBlockHash() : uint256(0));
    }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        int nStreamVersion = nSerVersion;
        if (!(nSerType & SERTYPE_HASH))
            READWRITE(VARINT(nStreamVersion)); // read and ignored
        READWRITE(VARINT(nHeight));
        READWRITE(VARINT(nStatus));
        READWRITE(VARINT(nTx));
        if (nStatus & BLOCK_HAVE_MASK)
            READWRITE(VARINT(nFile));
        if (nStatus & BLOCK_HAVE_DATA)
            READWRITE(VARINT(nDataPos));
        if (nStatus & BLOCK_HAVE_UNDO)
            READWRITE(VARINT(nUndoPos));
        READWRITE(nVersion);
        READWRITE(hashPrev);
        READWRITE(hashMerkleRoot);
        READWRITE(nTime);
        READWRITE(nBits);
        READWRITE(nNonce);
    }

    // Hash9 of the 80-byte header rebuilt from the stored fields.
    uint256 GetBlockHash() const;

    std::string ToString() const;
};

// A chain position named by hashes, newest first, dense near the start and exponentially
// sparser, ending with the genesis hash.
class CBlockLocator
{
public:
    std::vector<uint256> vHave;

    CBlockLocator() {}
    explicit CBlockLocator(const CBlockIndex* pindex) { Set(pindex); }
    explicit CBlockLocator(const std::vector<uint256>& vHaveIn) : vHave(vHaveIn) {}

    void SetNull() { vHave.clear(); }
    bool IsNull() const { return vHave.empty(); }

    void Set(const CBlockIndex* pindex);

    // The newest listed block that lies on the active chain; the genesis entry when none does.
    CBlockIndex* GetBlockIndex() const;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        int nStreamVersion = nSerVersion;
        if (!(nSerType & SERTYPE_HASH))
            READWRITE(nStreamVersion); // written from the stream, ignored when read
        READWRITE(vHave);
    }
};

// Chain state (guarded by cs_main).
extern CCriticalSection cs_main;
extern std::map<uint256, CBlockIndex*> mapBlockIndex GUARDED_BY(cs_main);
extern std::set<CBlockIndex*, CBlockIndexWorkComparator> setBlockIndexValid GUARDED_BY(cs_main);
extern CBlockIndex* pindexGenesisBlock GUARDED_BY(cs_main);
extern CBlockIndex* pindexBest GUARDED_BY(cs_main);
extern uint256 hashBestChain GUARDED_BY(cs_main);
extern std::atomic<int> nBestHeight; // written under cs_main, read without it (GUI polls)
extern uint256 nBestChainWork GUARDED_BY(cs_main);
extern uint256 nBestInvalidWork GUARDED_BY(cs_main);
// Starts at 1 and grows at every UnloadBlockIndex: an entry found in one epoch lives as long as
// the epoch does, so a remembered entry pointer is valid while the epoch is unchanged.
extern uint64_t nBlockIndexEpoch GUARDED_BY(cs_main);

// The active-chain entry at nHeight (0..nBestHeight); null for a height outside that range.
CBlockIndex* FindBlockByHeight(int nHeight) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Forgets the entry FindBlockByHeight remembers; the chain state calls it when the tip changes.
void ResetFindBlockByHeightCache();

// The entry for hash, created (with its hash pointer set) when the index does not hold it yet;
// null for the zero hash.
CBlockIndex* InsertBlockIndex(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// Deletes every entry of mapBlockIndex and empties it and setBlockIndexValid (process exit, and
// tests that build their own index).
void UnloadBlockIndex() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // OSTRINE_NODE_BLOCKINDEX_H
