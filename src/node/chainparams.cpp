/*
 * Starts with the main network's genesis hash, then switches hash and message start together by
 * one flag.
 */
#include "node/chainparams.h"

#include "net/protocol.h"

const char* const GENESIS_HASH_MAIN = "0x00000cc55961de89c9689e7081e512334394f9d28356c2f31df6ec1d12b89a0a";
const char* const GENESIS_HASH_TESTNET = "0x00000774541275ca20ebfb85694348e01c8456f30556c5005f42327afb84feaa";

uint256 hashGenesisBlock(GENESIS_HASH_MAIN);

// Shifting 256 one bits right by 20 leaves 236 of them.
CBigNum bnProofOfWorkLimit(~uint256(0) >> 20);

void SelectChainParams(bool fTestNetIn)
{
    hashGenesisBlock = uint256(fTestNetIn ? GENESIS_HASH_TESTNET : GENESIS_HASH_MAIN);
    SelectMessageStart(fTestNetIn);
}
