// Block identity, the Merkle tree of a block's transactions, branches and the block's log text.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/hash.h"
#include "primitives/block.h"
#include "util/util.h"

namespace {

// A caller broke a precondition that no outside input reaches: stop before reading past a
// vector.
[[noreturn]] void BlockPreconditionFailed(const char* szCondition, const char* szFunction)
{
    // Unlike assert, this check stays active when NDEBUG is defined.
    fprintf(stderr, "CBlock::%s: Assertion `%s' failed.\n", szFunction, szCondition);
    abort();
}

void WriteLE32(unsigned char* p, uint32_t n)
{
    // The lowest byte goes first on any host: version 112 (0x70) becomes 70 00 00 00.
    p[0] = (unsigned char)n;
    p[1] = (unsigned char)(n >> 8);
    p[2] = (unsigned char)(n >> 16);
    p[3] = (unsigned char)(n >> 24);
}

uint256 HashNodes(const uint256& left, const uint256& right)
{
    return HashPair(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

uint256 CBlockHeader::GetHash() const
{
    // The wire bytes, laid out explicitly so the id does not depend on the host's padding or
    // byte order.
    unsigned char header[80];
    // The fields fill offsets 0, 4, 36, 68, 72 and 76 in the order Serialize writes them; changing
    // one without the other would make ids disagree with the serialized bytes.
    WriteLE32(header, (uint32_t)nVersion);
    memcpy(header + 4, hashPrevBlock.begin(), 32);
    memcpy(header + 36, hashMerkleRoot.begin(), 32);
    WriteLE32(header + 68, nTime);
    WriteLE32(header + 72, nBits);
    WriteLE32(header + 76, nNonce);
    return Hash9(header, header + sizeof(header));
}

uint256 CBlock::BuildMerkleTree() const
{
    vMerkleTree.clear();
    vMerkleTree.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx)
        vMerkleTree.push_back(tx.GetHash());
    size_t j = 0;
    // With three transactions the leaves fill slots 0 to 2, the first pass appends nodes 3 (0 with
    // 1) and 4 (2 with itself), and the second appends the root, 5. With one transaction the loop
    // is skipped and its id is the root.
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        for (size_t i = 0; i < nSize; i += 2) {
            const size_t i2 = std::min(i + 1, nSize - 1);
            const uint256 node = HashNodes(vMerkleTree[j + i], vMerkleTree[j + i2]);
            vMerkleTree.push_back(node);
        }
        j += nSize;
    }
    return vMerkleTree.empty() ? uint256(0) : vMerkleTree.back();
}

uint256 CBlock::GetTxHash(unsigned int nIndex) const
{
    if (!(vMerkleTree.size() > 0))
        BlockPreconditionFailed("vMerkleTree.size() > 0", "GetTxHash");
    if (!(nIndex < vtx.size()))
        BlockPreconditionFailed("nIndex < vtx.size()", "GetTxHash");
    // Leaves come first in the cache, so a transaction's index is also its slot.
    return vMerkleTree[nIndex];
}

std::vector<uint256> CBlock::MerkleBranchOf(int nIndex) const
{
    // Only an empty cache is built here: after changing vtx, a caller must rebuild or clear it, or
    // the branch describes the old transactions.
    if (vMerkleTree.empty())
        BuildMerkleTree();
    std::vector<uint256> vMerkleBranch;
    // A lone transaction is its own root, so its branch is empty.
    if (vtx.size() <= 1)
        return vMerkleBranch;
    if (!(nIndex >= 0 && (size_t)nIndex < vtx.size()))
        BlockPreconditionFailed("nIndex >= 0 && nIndex < vtx.size()", "MerkleBranchOf");
    size_t j = 0;
    size_t nPos = (size_t)nIndex;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // Flipping the lowest bit names the sibling, and the clamp picks the node itself at an odd
        // end. Index 2 of three takes slot 2, then, with nPos 1 and j 3, slot 3.
        const size_t i = std::min(nPos ^ 1, nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i]);
        nPos >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex)
{
    if (nIndex == -1)
        return 0;
    for (const uint256& otherside : vMerkleBranch) {
        // A set low bit marks a right child, so the sibling goes first. Index 2 of three hashes
        // leaf 2 with itself, then, as index 1, puts node 3 on the left to reach the root.
        if (nIndex & 1)
            hash = HashNodes(otherside, hash);
        else
            hash = HashNodes(hash, otherside);
        nIndex >>= 1;
    }
    return hash;
}

std::string CBlock::ToString() const
{
    std::string str = strprintf(
        "CBlock(hash=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, vtx=%zu)\n",
        GetHash().GetHex().c_str(), nVersion, hashPrevBlock.GetHex().c_str(), hashMerkleRoot.GetHex().c_str(), nTime,
        nBits, nNonce, vtx.size());
    for (const CTransaction& tx : vtx)
        str += "  " + tx.ToString();
    str += "  vMerkleTree: ";
    // The cache is printed as it stands, so no hashes appear when the tree has not been built.
    for (const uint256& hash : vMerkleTree)
        str += hash.GetHex() + " ";
    str += "\n";
    return str;
}

void CBlock::print() const
{
    OutputDebugStringF("%s", ToString().c_str());
}
