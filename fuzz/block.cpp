// Fuzz target: a "block" payload decoded as a block. A block that decodes serializes to bytes
// that decode to the same block (same hash, same bytes again); the Merkle branch of each of its
// first transactions leads back to the root the tree gives; CheckBlock (without proof of work,
// so the fuzzer reaches the checks behind it) either passes with every transaction passing
// CheckTransaction, or leaves the state invalid.
#include "decoderenv.h"

#include "node/validationstate.h"
#include "primitives/block.h"
#include "util/version.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CBlock block;
    if (!fuzz::DecodeNet(pData, nSize, block, PROTOCOL_VERSION))
        return 0;
    FUZZ_ASSERT(fuzz::CheckReserializes(block, PROTOCOL_VERSION).GetHash() == block.GetHash());

    const uint256 hashRoot = block.BuildMerkleTree();
    FUZZ_ASSERT((hashRoot == 0) == block.vtx.empty());
    for (unsigned int i = 0; i < std::min<size_t>(block.vtx.size(), 16); i++) {
        FUZZ_ASSERT(block.GetTxHash(i) == block.vtx[i].GetHash());
        FUZZ_ASSERT(CBlock::CheckMerkleBranch(block.GetTxHash(i), block.MerkleBranchOf(i), i) == hashRoot);
    }

    CValidationState state;
    const bool fValid = block.CheckBlock(state, false, true);
    FUZZ_ASSERT(fValid == state.IsValid());
    if (fValid) {
        FUZZ_ASSERT(block.hashMerkleRoot == hashRoot);
        for (const CTransaction& tx : block.vtx) {
            CValidationState stateTx;
            FUZZ_ASSERT(tx.CheckTransaction(stateTx));
        }
    }
    return 0;
}
