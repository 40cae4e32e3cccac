// Filtered blocks: a block header and the partial Merkle tree proving which of the block's
// transactions match a peer's bloom filter, sent as "merkleblock". A plain value without locks;
// the caller holds the filter's lock (the peer's cs_filter) while building one.
#ifndef OSTRINE_NODE_MERKLEBLOCK_H
#define OSTRINE_NODE_MERKLEBLOCK_H

#include "primitives/block.h"
#include "node/merkletree.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBloomFilter;

class CMerkleBlock
{
public:
    CBlockHeader header;
    CPartialMerkleTree txn;
    // Position in the block and id of each matched transaction, in block order (memory only).
    std::vector<std::pair<uint32_t, uint256>> vMatchedTxn;

    CMerkleBlock() {}
    // Matches every transaction against the filter in block order; the matching may add the
    // outpoints of matched outputs to the filter, so a later spend in the same block matches too.
    CMerkleBlock(const CBlock& block, CBloomFilter& filter);

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return header.GetSerializeSize(nSerType, nSerVersion) + txn.GetSerializeSize(nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        header.Serialize(s, nSerType, nSerVersion);
        txn.Serialize(s, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        header.Unserialize(s, nSerType, nSerVersion);
        txn.Unserialize(s, nSerType, nSerVersion);
    }
};

#endif // OSTRINE_NODE_MERKLEBLOCK_H
