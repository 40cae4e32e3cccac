// A genesis block built from its constants alone, as the tool that chose them built it and the
// genesis tests rebuild it to check the node's: a coinbase whose input pushes the bits word, the
// number 4 and a headline, paying one coin to a key, at version 112 on no parent. No state.
#ifndef OSTRINE_TEST_SUPPORT_CORE_GENESIS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_CORE_GENESIS_FIXTURE_H

#include "primitives/block.h"
#include "script/script.h"

#include <string>
#include <vector>

const uint32_t GENESIS_FIXTURE_BITS = 0x1e0fffff;

inline CBlock MakeGenesisBlock(const std::string& strText, const std::vector<unsigned char>& vchPubKey,
                               uint32_t nTime, uint32_t nNonce)
{
    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vout.resize(1);
    txNew.vin[0].scriptSig = CScript() << 486604799 << std::vector<unsigned char>{4}
                                       << std::vector<unsigned char>(strText.begin(), strText.end());
    txNew.vout[0].nValue = 100000;
    txNew.vout[0].scriptPubKey = CScript() << vchPubKey << OP_CHECKSIG;
    CBlock block;
    block.vtx.push_back(txNew);
    block.nVersion = 112;
    block.hashPrevBlock = 0;
    block.hashMerkleRoot = block.BuildMerkleTree();
    block.nTime = nTime;
    block.nBits = GENESIS_FIXTURE_BITS;
    block.nNonce = nNonce;
    return block;
}

#endif // OSTRINE_TEST_SUPPORT_CORE_GENESIS_FIXTURE_H
