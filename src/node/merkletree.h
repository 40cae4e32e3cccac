// Partial Merkle trees: the compact proof that some of a block's transactions are in it, as a
// depth-first walk of the block's Merkle tree that records one flag bit per visited node and the
// hashes needed to rebuild the root. Filtered blocks carry one. A plain value without locks, used
// by one thread at a time.
#ifndef OSTRINE_NODE_MERKLETREE_H
#define OSTRINE_NODE_MERKLETREE_H

#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

// Wire form: nTransactions (4 bytes), the hashes (compact size, 32 bytes each), then the flag
// bits packed into bytes, least significant bit first (compact size of the byte count, the
// bytes; the unused high bits of the last byte are 0).
//
// Geometry for nTransactions leaves: height h has width(h) = (nTransactions + 2^h - 1) >> h
// nodes, leaves being height 0; the tree's height is the smallest h with width(h) <= 1. Node
// (h, pos) has the children (h - 1, 2 pos) and, where it exists, (h - 1, 2 pos + 1); a node
// without a right child is hashed with its left child twice, as in the block's Merkle tree.
class CPartialMerkleTree
{
public:
    // The most transactions a block can hold: a tree announcing more is refused unread.
    static const uint32_t MAX_TRANSACTIONS = 16666;

    // The empty tree: no transactions, marked bad.
    CPartialMerkleTree();

    // The tree for the ids of a block's transactions in block order, with one match flag per
    // id (an id without a flag counts as not matched).
    CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);

    // The Merkle root rebuilt from the tree, with the matched ids in block order in vMatch; the
    // zero hash when the tree is malformed or does not use exactly its hashes and its flag bytes.
    // After a failure vMatch may hold the ids found before it.
    uint256 ExtractMatches(std::vector<uint256>& vMatch);

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const;
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nTransactions, nSerType, nSerVersion);
        ::Serialize(s, vHash, nSerType, nSerVersion);
        ::Serialize(s, PackBits(vBits), nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, nTransactions, nSerType, nSerVersion);
        ::Unserialize(s, vHash, nSerType, nSerVersion);
        std::vector<unsigned char> vBytes;
        ::Unserialize(s, vBytes, nSerType, nSerVersion);
        vBits = UnpackBits(vBytes);
    }

protected:
    uint32_t nTransactions;
    // One flag per node visited, in depth-first order: the node is a matched leaf or has one
    // below it.
    std::vector<bool> vBits;
    // The hashes the walk stored, in depth-first order.
    std::vector<uint256> vHash;
    // Memory only: the last extraction ran out of bits or hashes (each extraction starts clear).
    bool fBad;

    unsigned int CalcTreeWidth(int height) const;
    int CalcTreeHeight() const;
    uint256 CalcHash(int height, unsigned int pos, const std::vector<uint256>& vTxid);
    void TraverseAndBuild(int height, unsigned int pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);
    uint256 TraverseAndExtract(int height, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed,
                               std::vector<uint256>& vMatch);

    static std::vector<unsigned char> PackBits(const std::vector<bool>& vBits);
    static std::vector<bool> UnpackBits(const std::vector<unsigned char>& vBytes);
};

#endif
