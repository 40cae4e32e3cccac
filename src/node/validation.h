// Block and transaction validation and the chain state built on it: the consensus limits, block
// processing with the orphan-block pool, the best-chain choice and reorganisation, warnings,
// block-index loading, verification and import. A new tip is relayed and an orphan's gap asked
// for by plain calls into the network. Everything here runs under cs_main unless noted;
// GetWarnings and the orphan-pool counts may be called without it.
#ifndef OSTRINE_NODE_VALIDATION_H
#define OSTRINE_NODE_VALIDATION_H

#include <cstdio>
#include <string>

#include "primitives/block.h"
#include "node/blockindex.h"
#include "util/uint256.h"

class CBlockIndex;
class CDiskBlockPos;
class CNode;
class CValidationState;

static const unsigned int MAX_BLOCK_SIZE = 1000000;
static const unsigned int MAX_BLOCK_SIZE_GEN = MAX_BLOCK_SIZE / 2;
static const unsigned int MAX_BLOCK_SIGOPS = 20000;
static const unsigned int MAX_BLOCK_TX = 1000000;
static const unsigned int MAX_STANDARD_TX_SIZE = 100000;
static const unsigned int MAX_TX_COMMENT_LEN = 140;
// Blocks whose time is after this are verified with pay-to-script-hash evaluation.
static const int64_t P2SH_SWITCH_TIME = 1333238399;
// A new best block's height multiple at which the wallets store the locator (also during
// initial download), and the finer one used outside it.
static const int WALLET_LOCATOR_EVERY_IBD = 9600;
static const int WALLET_LOCATOR_EVERY = 240;
// Blocks whose parent is missing, kept from peers until the parent arrives. Bounded so that no
// peer can fill memory with them; over a bound a random orphan goes.
static const unsigned int MAX_ORPHAN_BLOCKS = 750;
static const size_t MAX_ORPHAN_BLOCKS_BYTES = 100 * 1000 * 1000;
// Confirmations the wallet waits for before it counts a coinbase.
static const int COINBASE_MATURITY = 20;
// The version this program writes into its blocks.
static const int CURRENT_BLOCK_VERSION = 112;

// Coinbase id of the previous best block (zero before the first tip).
extern uint256 hashPrevBestCoinBase;

// ---- Block processing (node/blockaccept.cpp) ----

// Checks a block from a peer (pfrom), the miner, RPC (both null) or a block file (dbp set) and
// accepts it or parks it as an orphan. True means accepted or parked (or, without a peer, an
// orphan dropped).
bool ProcessBlock(CValidationState& state, CNode* pfrom, CBlock* pblock, CDiskBlockPos* dbp = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Hash of the oldest ancestor of an orphan that is still an orphan.
uint256 GetOrphanRoot(const CBlockHeader* pblock);
bool HaveOrphanBlock(const uint256& hash);
// The orphan block with this hash, or null; valid until the orphan pool next changes.
const CBlock* FindOrphanBlock(const uint256& hash);
unsigned int OrphanBlockCount();
size_t OrphanBlockBytes();
// Frees every orphan block (process exit, tests).
void ClearOrphanBlocks();
// Replaces the orphan pool's bounds (0, 0 restores the defaults). For tests.
void SetOrphanBlockLimitsForTesting(unsigned int nMaxCount, size_t nMaxBytes);

// ---- Chain state (node/chainstate.cpp) ----

bool ConnectBestBlock(CValidationState& state) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
bool SetBestChain(CValidationState& state, CBlockIndex* pindexNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// "statusbar" or "rpc".
std::string GetWarnings(const std::string& strFor);
// The checkpoint warning and the status-bar override of the synchronized checkpoints, kept here
// under the warnings lock so readers without cs_main see whole strings.
void SetCheckpointWarning(const std::string& strWarning);
std::string GetCheckpointWarning();

// ---- Loading, verification and import (node/chainload.cpp) ----

// The genesis block of the running network.
CBlock CreateGenesisBlock(bool fTestNetIn);
extern const char* const GENESIS_MERKLE_ROOT;

bool LoadBlockIndex();
bool InitBlockIndex();
// Checks the newest blocks at -checklevel over -checkblocks.
bool VerifyDB();
// Imports the block records of an open file (closed here); dbp for the node's own block files.
bool LoadExternalBlockFile(FILE* fileIn, CDiskBlockPos* dbp = nullptr);
void PrintBlockTree() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

#endif // OSTRINE_NODE_VALIDATION_H
