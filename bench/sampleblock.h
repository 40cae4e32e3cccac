// The 1 MB block the serialization and block-file benchmarks share: 2,800 transactions of two
// inputs (107-byte scripts) and two outputs (25-byte scripts), with its Merkle root set.
#ifndef OSTRINE_BENCH_SAMPLE_BLOCK_H
#define OSTRINE_BENCH_SAMPLE_BLOCK_H

#include <cstdint>

#include "primitives/block.h"
#include "util/uint256.h"

inline CBlock MakeSampleBlock(uint32_t nTime)
{
    CBlock b;
    b.nVersion = CBlockHeader::CURRENT_VERSION;
    b.hashPrevBlock = ~uint256(0) >> 20;
    b.nTime = nTime;
    b.vtx.resize(2800);
    uint64_t seed = 1;
    for (CTransaction& tx : b.vtx) {
        tx.vin.resize(2);
        for (CTxIn& in : tx.vin) {
            in.prevout = COutPoint(uint256(seed * 0x9e3779b97f4a7c15ULL), (uint32_t)(seed % 3));
            seed++;
            in.scriptSig.assign(107, (unsigned char)seed);
        }
        tx.vout.resize(2);
        for (CTxOut& out : tx.vout) {
            out.nValue = (int64_t)(seed * 1000);
            out.scriptPubKey.assign(25, (unsigned char)(seed >> 3));
        }
    }
    b.hashMerkleRoot = b.BuildMerkleTree();
    return b;
}

#endif // OSTRINE_BENCH_SAMPLE_BLOCK_H
