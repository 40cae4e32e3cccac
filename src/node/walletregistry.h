// The wallets the node core tells of transactions and blocks: an interface the wallet
// implements, the process-wide set of registered wallets with its dispatch functions, and the
// lookup of a transaction by id. The set is changed under cs_setpwalletRegistered, only while no
// other thread dispatches (start-up and shutdown); dispatches run under cs_main and each wallet
// takes its own cs_wallet.
#ifndef OSTRINE_NODE_WALLETREGISTRY_H
#define OSTRINE_NODE_WALLETREGISTRY_H

#include <set>

#include "primitives/block.h"
#include "util/sync.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

class CBlockLocator;

// What the node core calls in a wallet.
class CWalletInterface
{
public:
    virtual ~CWalletInterface() {}
    // Adds or updates the transaction when it concerns the wallet; pblock when it is in a block.
    virtual bool AddToWalletIfInvolvingMe(const uint256& hash, const CTransaction& tx, const CBlock* pblock, bool fRefresh,
                                          bool fLocateBlock) = 0;
    // Stores the locator of the new best block.
    virtual void SetBestChain(const CBlockLocator& loc) = 0;
    // One of the wallet's transactions may have changed.
    virtual void UpdatedTransaction(const uint256& hash) = 0;
    // Appends the wallet's part to a block line of the block-tree dump.
    virtual void PrintWallet(const CBlock& block) = 0;
    // A peer asked for this transaction or block.
    virtual void CountRequest(const uint256& hash) = 0;
    // Relays the wallet's unconfirmed transactions when a rebroadcast is due.
    virtual void ResendWalletTransactions() = 0;
    // Copies the wallet's transaction with this id; fFromMe tells whether the wallet sent it.
    virtual bool GetTransaction(const uint256& hash, CMerkleTx& wtxOut, bool& fFromMe) = 0;
};

extern CCriticalSection cs_setpwalletRegistered;
extern std::set<CWalletInterface*> setpwalletRegistered;

void RegisterWallet(CWalletInterface* pwalletIn);
void UnregisterWallet(CWalletInterface* pwalletIn);

void SyncWithWallets(const uint256& hash, const CTransaction& tx, const CBlock* pblock, bool fUpdate);
void SetBestChainWallets(const CBlockLocator& loc);
void UpdatedTransactionWallets(const uint256& hashTx);
void PrintWallets(const CBlock& block);
void InventoryWallets(const uint256& hash);
void ResendWalletTransactions();
// True when one of the wallets holds the transaction; fFromMe is that wallet's flag for it.
bool GetWalletTransaction(const uint256& hashTx, CMerkleTx& wtx, bool& fFromMe);

// The transaction with this id from the memory pool, the transaction index or (fAllowSlow) the
// block the coin set points to; hashBlock is set unless it came from the pool.
bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow = false);

#endif // OSTRINE_NODE_WALLETREGISTRY_H
