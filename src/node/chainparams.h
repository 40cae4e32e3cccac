// What the two networks (main and test) fix before any block is read: the genesis block hashes,
// the proof-of-work limit and the retarget schedule. The values are written at static
// initialisation and once by SelectChainParams at start-up, before any thread reads them;
// read-only after that. (The message-signing prefix lives with the keys: crypto/signedmessage.h.)
#ifndef OSTRINE_NODE_CHAINPARAMS_H
#define OSTRINE_NODE_CHAINPARAMS_H

#include <cstdint>

#include "crypto/bignum.h"
#include "util/uint256.h"

// Genesis block hashes of the two networks as 64-digit texts (the blocks themselves are built
// by CreateGenesisBlock from the constants beside it).
extern const char* const GENESIS_HASH_MAIN;
extern const char* const GENESIS_HASH_TESTNET;

// Hash of the running network's genesis block (main network until SelectChainParams).
extern uint256 hashGenesisBlock;

// Easiest target a block may carry: 2^236 - 1 (compact 0x1e0fffff) on both networks. Set at
// static initialisation and never changed by the node; benchmarks raise it so that made-up
// headers pass the proof-of-work test at full cost.
extern CBigNum bnProofOfWorkLimit;

// Retarget schedule: one block every 30 s, a new target every 20 blocks (600 s).
static const int64_t nTargetSpacing = 30;
static const int64_t nTargetTimespan = 600;
static const int64_t nInterval = nTargetTimespan / nTargetSpacing;
// Bounds of a measured interval before it scales the target.
static const int64_t nMinActualTimespan = 545;
static const int64_t nMaxActualTimespan = 1200;
// Test network: a block this many seconds after its parent may carry the limit.
static const int64_t nTestnetMinDifficultySpacing = 60;

// Installs the genesis hash and message-start bytes of the test network (fTestNetIn) or of the
// main network.
void SelectChainParams(bool fTestNetIn);

#endif // OSTRINE_NODE_CHAINPARAMS_H
