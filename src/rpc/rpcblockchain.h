// The difficulty and block forms of the blockchain commands (rpc/rpcblockchain.cpp), which other
// callers share. They read the block index: the caller holds cs_main.
#ifndef OSTRINE_RPC_RPCBLOCKCHAIN_H
#define OSTRINE_RPC_RPCBLOCKCHAIN_H

#include "rpc/json.h"

class CBlock;
class CBlockIndex;

// The difficulty of the entry's compact target as a multiple of 0x1e00ffff's; null means the
// tip, and 1.0 when there is no tip either.
double GetDifficulty(const CBlockIndex* blockindex = nullptr);
// The block object of getblock for a block and its index entry.
json::Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex);

#endif // OSTRINE_RPC_RPCBLOCKCHAIN_H
