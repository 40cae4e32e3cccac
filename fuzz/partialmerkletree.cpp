// Fuzz target: partial Merkle trees, both ways.
//   Decoding (first byte even): the rest is a tree as a "merkleblock" carries it. ExtractMatches
//   gives the zero hash or a root with at most as many matches as the tree has transactions,
//   and the decoded tree serializes to a tree that extracts the same.
//   Building (first byte odd): the next byte gives a block of 1..64 distinct transactions and
//   the bytes after it their match flags. The tree built for them extracts exactly the matched
//   ids, in block order, and the root CBlock::BuildMerkleTree gives.
#include "decoderenv.h"

#include "node/merkletree.h"
#include "primitives/block.h"
#include "util/streams.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>

namespace {

void Decode(const uint8_t* pData, size_t nSize)
{
    CDataStream ss(pData, pData + nSize, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CPartialMerkleTree tree;
    try {
        ss >> tree;
    } catch (const std::ios_base::failure&) {
        return;
    }
    std::vector<uint256> vMatch;
    const uint256 hashRoot = tree.ExtractMatches(vMatch);
    const std::vector<unsigned char> vBytes = Ser(tree, PROTOCOL_VERSION);
    const uint32_t nTransactions = vBytes[0] | (vBytes[1] << 8) | (vBytes[2] << 16) | ((uint32_t)vBytes[3] << 24);
    if (hashRoot != 0)
        FUZZ_ASSERT(vMatch.size() <= nTransactions);

    CPartialMerkleTree again;
    CDataStream ssAgain(vBytes, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ssAgain >> again;
    std::vector<uint256> vMatchAgain;
    FUZZ_ASSERT(again.ExtractMatches(vMatchAgain) == hashRoot);
    if (hashRoot != 0)
        FUZZ_ASSERT(vMatchAgain == vMatch);
}

void Build(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return;
    const unsigned int nTx = 1 + pData[0] % 64;
    CBlock block;
    std::vector<uint256> vTxid, vExpected;
    std::vector<bool> vFlags;
    for (unsigned int i = 0; i < nTx; i++) {
        CTransaction tx;
        tx.nLockTime = i;
        block.vtx.push_back(tx);
        vTxid.push_back(tx.GetHash());
        const size_t nByte = 1 + i / 8;
        const bool fMatch = nByte < nSize && (pData[nByte] >> (i % 8)) & 1;
        vFlags.push_back(fMatch);
        if (fMatch)
            vExpected.push_back(vTxid.back());
    }
    CPartialMerkleTree built(vTxid, vFlags);
    CPartialMerkleTree tree;
    CDataStream ss(Ser(built, PROTOCOL_VERSION), SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss >> tree;
    std::vector<uint256> vMatch;
    FUZZ_ASSERT(tree.ExtractMatches(vMatch) == block.BuildMerkleTree());
    FUZZ_ASSERT(vMatch == vExpected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    if (pData[0] & 1)
        Build(pData + 1, nSize - 1);
    else
        Decode(pData + 1, nSize - 1);
    return 0;
}
