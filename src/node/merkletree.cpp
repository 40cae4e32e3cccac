// Building and checking partial Merkle trees.
#include "node/merkletree.h"

#include "crypto/hash.h"

#include <algorithm>

namespace {

uint256 HashNodes(const uint256& left, const uint256& right)
{
    return HashPair(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

CPartialMerkleTree::CPartialMerkleTree() : nTransactions(0), fBad(true) {}

CPartialMerkleTree::CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
    : nTransactions((uint32_t)vTxid.size()), fBad(false)
{
    // A walk needs a leaf: a tree of no transactions stays without bits and hashes (and is
    // refused by ExtractMatches).
    if (vTxid.empty())
        return;
    TraverseAndBuild(CalcTreeHeight(), 0, vTxid, vMatch);
}

unsigned int CPartialMerkleTree::CalcTreeWidth(int height) const
{
    // Rounds up, so an incomplete last node still counts. Five transactions give widths 5, 3, 2
    // and 1 at heights 0 to 3.
    return (nTransactions + (1u << height) - 1) >> height;
}

int CPartialMerkleTree::CalcTreeHeight() const
{
    int nHeight = 0;
    // Five transactions give height 3; a single one gives 0, where the leaf is itself the root.
    while (CalcTreeWidth(nHeight) > 1)
        nHeight++;
    return nHeight;
}

uint256 CPartialMerkleTree::CalcHash(int height, unsigned int pos, const std::vector<uint256>& vTxid)
{
    if (height == 0)
        return vTxid[pos];
    const uint256 left = CalcHash(height - 1, pos * 2, vTxid);
    // A node without a right child is hashed with its left child twice: with three leaves, the
    // second node at height 1 is the hash of leaf 2 with itself.
    const uint256 right = pos * 2 + 1 < CalcTreeWidth(height - 1) ? CalcHash(height - 1, pos * 2 + 1, vTxid) : left;
    return HashNodes(left, right);
}

// Walks depth first, storing one bit per visited node and a hash wherever the descent stops. With
// four transactions and only number 2 matched, the bits are 1, 0, 1, 1, 0 and the hashes are the
// left pair's node, leaf 2 and leaf 3.
void CPartialMerkleTree::TraverseAndBuild(int height, unsigned int pos, const std::vector<uint256>& vTxid,
                                          const std::vector<bool>& vMatch)
{
    // Does this node have a matched leaf below it (or is it one)?
    bool fParentOfMatch = false;
    // The last node of a level may cover fewer leaves than its height allows, so the range is cut
    // at the real count. The 64-bit shift keeps the bound from wrapping.
    const uint64_t nEnd = std::min<uint64_t>((uint64_t)(pos + 1) << height, std::min<uint64_t>(nTransactions, vMatch.size()));
    for (uint64_t p = (uint64_t)pos << height; p < nEnd && !fParentOfMatch; p++)
        fParentOfMatch = vMatch[(size_t)p];
    vBits.push_back(fParentOfMatch);
    if (height == 0 || !fParentOfMatch) {
        vHash.push_back(CalcHash(height, pos, vTxid));
        return;
    }
    TraverseAndBuild(height - 1, pos * 2, vTxid, vMatch);
    if (pos * 2 + 1 < CalcTreeWidth(height - 1))
        TraverseAndBuild(height - 1, pos * 2 + 1, vTxid, vMatch);
}

// Repeats the walk of TraverseAndBuild, taking bits and hashes in the order they were stored. Both
// counters are shared by the whole recursion. Running out of either sets fBad, and the zero
// returned then is only a placeholder.
uint256 CPartialMerkleTree::TraverseAndExtract(int height, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed,
                                               std::vector<uint256>& vMatch)
{
    if (nBitsUsed >= vBits.size()) {
        fBad = true;
        return uint256(0);
    }
    const bool fParentOfMatch = vBits[nBitsUsed++];
    if (height == 0 || !fParentOfMatch) {
        if (nHashUsed >= vHash.size()) {
            fBad = true;
            return uint256(0);
        }
        const uint256& hash = vHash[nHashUsed++];
        if (height == 0 && fParentOfMatch)
            vMatch.push_back(hash);
        return hash;
    }
    const uint256 left = TraverseAndExtract(height - 1, pos * 2, nBitsUsed, nHashUsed, vMatch);
    const uint256 right = pos * 2 + 1 < CalcTreeWidth(height - 1) ? TraverseAndExtract(height - 1, pos * 2 + 1, nBitsUsed, nHashUsed, vMatch)
                                                                  : left;
    return HashNodes(left, right);
}

// Returns the root computed from the stored hashes, which the caller has to compare with the block
// header's. Zero means the tree was refused, and vMatch may then still hold ids gathered before
// the fault was found.
uint256 CPartialMerkleTree::ExtractMatches(std::vector<uint256>& vMatch)
{
    vMatch.clear();
    if (nTransactions == 0)
        return uint256(0);
    // Tested before the height is computed, because the rounding in CalcTreeWidth could overflow
    // for a huge count.
    if (nTransactions > MAX_TRANSACTIONS)
        return uint256(0);
    // Every hash stands for at least one transaction, and every hash was preceded by its bit.
    if (vHash.size() > nTransactions)
        return uint256(0);
    if (vBits.size() < vHash.size())
        return uint256(0);
    fBad = false;
    unsigned int nBitsUsed = 0, nHashUsed = 0;
    const uint256 hashRoot = TraverseAndExtract(CalcTreeHeight(), 0, nBitsUsed, nHashUsed, vMatch);
    if (fBad)
        return uint256(0);
    // Only the fill bits of the last flag byte may be left over, and every hash must be used.
    if ((nBitsUsed + 7) / 8 != (vBits.size() + 7) / 8)
        return uint256(0);
    if (nHashUsed != vHash.size())
        return uint256(0);
    return hashRoot;
}

unsigned int CPartialMerkleTree::GetSerializeSize(int nSerType, int nSerVersion) const
{
    // Sizes the bits as packed bytes: ten bits take two.
    const size_t nFlagBytes = (vBits.size() + 7) / 8;
    return 4 + ::GetSerializeSize(vHash, nSerType, nSerVersion) + CompactSizeLength(nFlagBytes) + (unsigned int)nFlagBytes;
}

std::vector<unsigned char> CPartialMerkleTree::PackBits(const std::vector<bool>& vBits)
{
    std::vector<unsigned char> vBytes((vBits.size() + 7) / 8);
    // The lowest bit of each byte comes first: 1, 0, 1, 1, 0 packs to 1 + 4 + 8 = 13.
    for (size_t i = 0; i < vBits.size(); i++)
        vBytes[i / 8] |= (unsigned char)(vBits[i] << (i % 8));
    return vBytes;
}

std::vector<bool> CPartialMerkleTree::UnpackBits(const std::vector<unsigned char>& vBytes)
{
    // The exact bit count is lost in packing, so five bits come back as eight with three false
    // ones at the end. ExtractMatches therefore compares used and stored bits in whole bytes.
    std::vector<bool> vBits(vBytes.size() * 8);
    for (size_t i = 0; i < vBits.size(); i++)
        vBits[i] = (vBytes[i / 8] & (1 << (i % 8))) != 0;
    return vBits;
}
