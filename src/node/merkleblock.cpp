/*
 * Builds a filtered block by testing its transactions against the filter and turning all ids and
 * match flags into a partial Merkle tree.
 */
#include "node/merkleblock.h"

#include "net/bloom.h"
#include "primitives/transaction.h"

CMerkleBlock::CMerkleBlock(const CBlock& block, CBloomFilter& filter)
{
    header = block;

    std::vector<bool> vMatch;
    std::vector<uint256> vHashes;
    vMatch.reserve(block.vtx.size());
    vHashes.reserve(block.vtx.size());
    for (uint32_t i = 0; i < block.vtx.size(); i++) {
        const uint256 hash = block.vtx[i].GetHash();
        const bool fMatch = filter.IsRelevantAndUpdate(block.vtx[i], hash);
        if (fMatch)
            vMatchedTxn.push_back(std::make_pair(i, hash));
        vMatch.push_back(fMatch);
        // Unmatched ids are kept too, since the tree hashes over every leaf.
        vHashes.push_back(hash);
    }
    txn = CPartialMerkleTree(vHashes, vMatch);
}
