// Blocks with their Merkle trees (CBlockHeader, CBlock, CMerkleTx), implemented in block.cpp.
// Plain values without locks: a block shared between threads is guarded by its owner (cs_main
// for the chain state, or a single miner thread).
#ifndef OSTRINE_BLOCK_H
#define OSTRINE_BLOCK_H

#include <cstdint>
#include <string>
#include <vector>

#include "util/serialize.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

class CBlockIndex;
class CCoinsViewCache;
class CValidationState;
class CDiskBlockPos;

// ---------------------------------------------------------------------------------------------
// Blocks, Merkle trees and Merkle transactions (block.cpp)
// ---------------------------------------------------------------------------------------------

// The 80-byte block header; its memory layout equals the wire layout (integers little-endian,
// hashes least significant byte first). Its Hash9 is the block's id and the value compared
// with the proof-of-work target.
class CBlockHeader
{
public:
    static const int32_t CURRENT_VERSION = 112;

    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    CBlockHeader() { SetNull(); }

    void SetNull()
    {
        nVersion = CURRENT_VERSION;
        hashPrevBlock = 0;
        hashMerkleRoot = 0;
        nTime = 0;
        nBits = 0;
        nNonce = 0;
    }

    // Hash9 of the 80 header bytes.
    uint256 GetHash() const;

    int64_t GetBlockTime() const { return (int64_t)nTime; }

    // Mining: the time becomes the later of the parent's median time past + 1 and the adjusted
    // time (defined by the node core, which owns the block index).
    void UpdateTime(const CBlockIndex* pindexPrev);

    unsigned int GetSerializeSize(int /*nSerType*/, int /*nSerVersion*/) const { return 80; }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nVersion, nSerType, nSerVersion);
        ::Serialize(s, hashPrevBlock, nSerType, nSerVersion);
        ::Serialize(s, hashMerkleRoot, nSerType, nSerVersion);
        ::Serialize(s, nTime, nSerType, nSerVersion);
        ::Serialize(s, nBits, nSerType, nSerVersion);
        ::Serialize(s, nNonce, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, nVersion, nSerType, nSerVersion);
        ::Unserialize(s, hashPrevBlock, nSerType, nSerVersion);
        ::Unserialize(s, hashMerkleRoot, nSerType, nSerVersion);
        ::Unserialize(s, nTime, nSerType, nSerVersion);
        ::Unserialize(s, nBits, nSerType, nSerVersion);
        ::Unserialize(s, nNonce, nSerType, nSerVersion);
    }
};

// A header and its transactions, the first being the coinbase in a valid block. vMerkleTree
// caches the Merkle tree (leaves, then each level up to the root); it is filled through a const
// reference and never serialized, so a block shared between threads must not have its tree
// built concurrently (blocks are handled under cs_main or by a single miner thread).
class CBlock : public CBlockHeader
{
public:
    std::vector<CTransaction> vtx;
    mutable std::vector<uint256> vMerkleTree;

    CBlock() {}
    explicit CBlock(const CBlockHeader& header) : CBlockHeader(header) {}

    void SetNull()
    {
        CBlockHeader::SetNull();
        vtx.clear();
        vMerkleTree.clear();
    }

    // Fills the cache and returns the root (0 for a block without transactions). A level with
    // an odd number of nodes pairs its last node with itself.
    uint256 BuildMerkleTree() const;

    // Id of transaction nIndex, from the cache. The tree must have been built and nIndex must
    // name a transaction of the block.
    uint256 GetTxHash(unsigned int nIndex) const;

    // Sibling hashes of transaction nIndex from its leaf up to the level below the root,
    // building the cache first when it is empty. nIndex must name a transaction of the block.
    std::vector<uint256> MerkleBranchOf(int nIndex) const;

    // The root implied by a leaf hash, its branch and its index; 0 for index -1.
    static uint256 CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    // Block files (defined by the node core, which owns the files and their positions): the
    // record at pos, and the block of an index entry, which must hash to the entry's hash.
    bool WriteToDisk(CDiskBlockPos& pos);
    bool ReadFromDisk(const CDiskBlockPos& pos);
    bool ReadFromDisk(const CBlockIndex* pindex);

    // Validation and chain state (node core): context-free checks, contextual acceptance and
    // storage, entry into the block index, and applying the block to a coin view or undoing it.
    bool CheckBlock(CValidationState& state, bool fCheckPOW = true, bool fCheckMerkleRoot = true) const;
    bool AcceptBlock(CValidationState& state, CDiskBlockPos* dbp = nullptr);
    bool AddToBlockIndex(CValidationState& state, const CDiskBlockPos& pos);
    bool ConnectBlock(CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view, bool fJustCheck = false);
    bool DisconnectBlock(CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view, bool* pfClean = nullptr);

    // The block's log text: a header line, each transaction's text, then the cached tree.
    std::string ToString() const;
    // Writes ToString() to the debug log.
    void print() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return CBlockHeader::GetSerializeSize(nSerType, nSerVersion) + ::GetSerializeSize(vtx, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        CBlockHeader::Serialize(s, nSerType, nSerVersion);
        ::Serialize(s, vtx, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        // A cache built for the transactions being replaced would give wrong ids (and indexes
        // past its end), so it goes with them.
        vMerkleTree.clear();
        CBlockHeader::Unserialize(s, nSerType, nSerVersion);
        ::Unserialize(s, vtx, nSerType, nSerVersion);
    }
};

// A transaction with the block that holds it and the Merkle branch that proves it; the wallet's
// transaction record builds on it.
class CMerkleTx : public CTransaction
{
public:
    uint256 hashBlock;                  // 0 when no block is known
    std::vector<uint256> vMerkleBranch; // sibling hashes from the leaf up
    int32_t nIndex;                     // position in the block; -1 when not found
    mutable bool fMerkleVerified;       // memory only: the branch matched the block's root
    // Memory only, written by the depth query under cs_main: the index entry last found for
    // hashDepthMemo in block-index epoch nDepthMemoEpoch (0: none). The index deletes entries
    // only when it is unloaded, which starts a new epoch, so the entry stands in for the map
    // lookup while the hash and the epoch are the same.
    mutable CBlockIndex* pindexDepthMemo;
    mutable uint256 hashDepthMemo;
    mutable uint64_t nDepthMemoEpoch;

    CMerkleTx() { Init(); }
    CMerkleTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock = 0;
        nIndex = -1;
        fMerkleVerified = false;
        pindexDepthMemo = nullptr;
        nDepthMemoEpoch = 0;
    }

    // Chain position (node core; callers hold cs_main). pblock null: the block the coin set
    // points to. Returns the depth.
    int SetMerkleBranch(const CBlock* pblock = nullptr);
    // Confirmations (0 when not in the main chain); pindexRet is set only on success.
    int GetDepthInMainChain(CBlockIndex*& pindexRet) const;
    int GetDepthInMainChain() const
    {
        CBlockIndex* pindexRet;
        return GetDepthInMainChain(pindexRet);
    }
    // Blocks a coinbase still needs before the wallet counts it (0 for others).
    int GetBlocksToMaturity() const;
    bool AcceptToMemoryPool(bool fCheckInputs = true, bool fLimitFree = true);

    // The index entry of hashBlock (remembered, see pindexDepthMemo); null when the index does
    // not hold it. Needs cs_main.
    CBlockIndex* BlockIndexEntry() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return CTransaction::GetSerializeSize(nSerType, nSerVersion) + 32
               + ::GetSerializeSize(vMerkleBranch, nSerType, nSerVersion) + 4;
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        CTransaction::Serialize(s, nSerType, nSerVersion);
        ::Serialize(s, hashBlock, nSerType, nSerVersion);
        ::Serialize(s, vMerkleBranch, nSerType, nSerVersion);
        ::Serialize(s, nIndex, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        // What is read has not been checked against any block yet.
        fMerkleVerified = false;
        CTransaction::Unserialize(s, nSerType, nSerVersion);
        ::Unserialize(s, hashBlock, nSerType, nSerVersion);
        ::Unserialize(s, vMerkleBranch, nSerType, nSerVersion);
        ::Unserialize(s, nIndex, nSerType, nSerVersion);
    }
};

#endif
