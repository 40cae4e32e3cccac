// One database transaction for one wallet operation of many records (a rescan's block, a key-pool
// refill): while a CWalletBatch lives, every record write of the wallet (keys, feature level,
// transactions, spent marks, the order counter) goes through the caller's handle and, once Begin
// succeeded, into its transaction (CWallet::pdbBatch). Commits do not sync the log; the handle's
// Close does, so an operation that keeps one handle open syncs once at its end.
//
// Locks: the caller holds cs_wallet for the batch's whole life (pdbBatch is guarded by it). No
// other handle may write or read the file inside the batch's transaction from this thread: the
// library would make it wait for the transaction's own page locks for ever.
#ifndef OSTRINE_WALLET_WALLETBATCH_H
#define OSTRINE_WALLET_WALLETBATCH_H

#include <cassert>

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

class CWalletBatch
{
public:
    // Routes the wallet's writes through walletdb (null: nothing changes, for a wallet without
    // file). Batches do not nest.
    CWalletBatch(CWallet& walletIn, CWalletDB* pwalletdbIn) EXCLUSIVE_LOCKS_REQUIRED(walletIn.cs_wallet)
        : wallet(walletIn), pwalletdb(pwalletdbIn), fInTxn(false)
    {
        AssertLockHeld(wallet.cs_wallet);
        assert(wallet.pdbBatch == nullptr);
        wallet.pdbBatch = pwalletdb;
    }
    // An uncommitted transaction is aborted: the file keeps none of its records.
    ~CWalletBatch()
    {
        AssertLockHeld(wallet.cs_wallet);
        Abort();
        wallet.pdbBatch = nullptr;
    }
    CWalletBatch(const CWalletBatch&) = delete;
    CWalletBatch& operator=(const CWalletBatch&) = delete;

    // Begins the transaction; false (writes then go through the handle one by one) when the
    // library refuses or there is no handle.
    bool Begin()
    {
        fInTxn = pwalletdb && pwalletdb->BeginTxn();
        return fInTxn;
    }
    // Commits what the transaction holds; true as well when none was begun and there is a handle.
    bool Commit()
    {
        if (!fInTxn)
            return pwalletdb != nullptr;
        fInTxn = false;
        return pwalletdb->CommitTxn();
    }
    void Abort()
    {
        if (fInTxn)
            pwalletdb->AbortTxn();
        fInTxn = false;
    }

private:
    CWallet& wallet;
    CWalletDB* const pwalletdb;
    bool fInTxn;
};

#endif // OSTRINE_WALLET_WALLETBATCH_H
