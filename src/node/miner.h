// Block assembly and the built-in miner: candidate blocks from the memory pool
// (CreateNewBlock), the coinbase's extra nonce, the external-miner buffers, the submission of a
// solution (CheckWork) and the miner threads (GenerateTalvanes). Assembly runs under cs_main and
// then mempool.cs; the hash meter is guarded by its own lock and atomics; the miner thread group
// by a lock of its own (cs_minerThreads in miner.cpp), the count of miner threads not yet ended
// by a leaf lock (cs_minersRunning).
#ifndef OSTRINE_NODE_MINER_H
#define OSTRINE_NODE_MINER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "primitives/block.h"
#include "crypto/key.h"
#include "script/script.h"
#include "util/uint256.h"

class CBlockIndex;

// A payout key reserved from a wallet's key pool. Destroying it returns a still-reserved key to
// the pool; KeepKey removes it for good, so the next GetReservedKey reserves a new one.
class CReserveKeyInterface
{
public:
    virtual ~CReserveKeyInterface() {}
    // The reserved key (reserving one first when none is); false when the wallet has none.
    virtual bool GetReservedKey(CPubKey& pubkey) = 0;
    virtual void KeepKey() = 0;
    virtual void ReturnKey() = 0;
};

// What the miners need of the payout wallet.
class CMiningWalletInterface
{
public:
    virtual ~CMiningWalletInterface() {}
    // A new reserve key on this wallet with no key reserved yet.
    virtual std::unique_ptr<CReserveKeyInterface> NewReserveKey() = 0;
    // Sets the wallet's request count of the hash to 0 (under the wallet's own lock).
    virtual void ResetRequestCount(const uint256& hash) = 0;
};

// An assembled candidate block; entry 0 of the vectors belongs to the coinbase (minus the total
// fees; its legacy signature operations).
struct CBlockTemplate {
    CBlock block;
    std::vector<int64_t> vFeePerTx;
    std::vector<int64_t> vSigOpsPerTx;

    // Filled on first use by the template form of IncrementExtraNonce (or TemplateTxHashes) and
    // kept while the template lives, since only the coinbase changes between extra nonces: the
    // ids of the block's transactions in block order (entry 0 the coinbase's as last set), and
    // the coinbase's Merkle branch, which no coinbase script changes. Guarded like the template.
    std::vector<uint256> vTxHashes;
    std::vector<uint256> vCoinbaseBranch;
};

// Free inclusion threshold of the priority order (one coin a day old in a 250-byte transaction).
static const double MINER_PRIORITY_THRESHOLD = 57600.0;
static const unsigned int DEFAULT_BLOCK_MAX_SIZE = 250000;
static const unsigned int DEFAULT_BLOCK_PRIORITY_SIZE = 27000;
static const unsigned int DEFAULT_BLOCK_MIN_SIZE = 0;

// Transactions and bytes of the last template.
extern std::atomic<uint64_t> nLastBlockTx;
extern std::atomic<uint64_t> nLastBlockSize;
// Appended to every coinbase script after the height and the extra nonce (set at start-up).
extern CScript COINBASE_FLAGS;
// The hash meter: attempts per second over the last interval, and the interval's start in
// milliseconds (0 = not started).
extern std::atomic<double> dHashesPerSec;
extern std::atomic<int64_t> nHPSTimerStart;

// A new template paying the reserved key, or null when the key yields no public key. Throws
// std::runtime_error when the assembled block fails its test connection.
CBlockTemplate* CreateNewBlock(CReserveKeyInterface& reservekey);

// Height, extra nonce and COINBASE_FLAGS into the coinbase script; the Merkle root rebuilt. The
// extra nonce restarts at 1 for a new parent (shared by every caller).
void IncrementExtraNonce(CBlock* pblock, CBlockIndex* pindexPrev, unsigned int& nExtraNonce);
// The same for a template handed out again and again: the same coinbase script and Merkle root,
// the root made from the coinbase's id and the template's cached branch, so an extra nonce costs
// one transaction hash and one hash per tree level instead of the whole tree. After the first
// call the block's cached tree is emptied, since it no longer matches the coinbase.
void IncrementExtraNonce(CBlockTemplate* ptemplate, CBlockIndex* pindexPrev, unsigned int& nExtraNonce);
// The template's transaction ids (vTxHashes), taken once.
const std::vector<uint256>& TemplateTxHashes(CBlockTemplate& templ);

// The getwork buffers: midstate (32 bytes), data (128) and hash1 (64).
void FormatHashBuffers(CBlock* pblock, char* pmidstate, char* pdata, char* phash1);

// One SHA-256 compression of a 64-byte block (words byte-swapped first) from the chaining value
// pinit; the resulting eight words in host order into pstate.
void SHA256Transform(void* pstate, void* pinput, const void* pinit);

// Submits a solved block as if a peer had sent it; true when it was valid and accepted. A stale
// block (its parent is no longer the tip) is not submitted and the key stays reserved.
bool CheckWork(CBlock* pblock, CMiningWalletInterface& wallet, CReserveKeyInterface& reservekey);

// Stops the running miners (interrupted and detached: each ends at its next interruption point,
// so a caller may hold cs_main and cs_wallet), then starts nThreads of them (negative: one per
// processor) when fGenerate and a wallet is given.
void GenerateTalvanes(bool fGenerate, int nThreads, CMiningWalletInterface* pwallet);
// The same with the thread count of "-genproclimit" (default -1).
void GenerateTalvanes(bool fGenerate, CMiningWalletInterface* pwallet);
// Number of miner threads of the current group (0 when stopped).
int MinerThreadCount();
// Miner threads that have not ended yet, stopped ones included.
int MinersRunning();
// Waits until every miner thread has ended, its reserved key returned. Called with no lock held
// (an ending miner may need cs_main and cs_wallet), before the payout wallet goes away.
void WaitForMinersToEnd();
// A miner's pause after a template that failed, in milliseconds (1000), before it tries again;
// an interruption point. Read at each pause: tests lengthen it past their bounds to show that a
// stop ends the pause rather than waiting it out.
extern std::atomic<int> nMinerRetryMillis;

#endif // OSTRINE_NODE_MINER_H
