#include "node/chainparams.h"

#include "net/protocol.h"

// Placeholders: the genesis blocks are built later; these two texts are the only copies.
const char* const GENESIS_HASH_MAIN = "0x00000f6b3d6a7b8e52f7e59b4c2fa2d1e34bd32c9ad8e51c0b0a16f8f2a7c9d1";
const char* const GENESIS_HASH_TESTNET = "0x000007a1c65e9b83a4e2cbf24ad3f1f0c3c97d2a0b7e48c6f31d92e5b8a4c0e3";

uint256 hashGenesisBlock(GENESIS_HASH_MAIN);

CBigNum bnProofOfWorkLimit(~uint256(0) >> 20);

const std::string strMessageMagic = "Dazuzedezuv Signed Message:\n";

void SelectChainParams(bool fTestNetIn)
{
    hashGenesisBlock = uint256(fTestNetIn ? GENESIS_HASH_TESTNET : GENESIS_HASH_MAIN);
    SelectMessageStart(fTestNetIn);
}
