// The wallet's timed unlock: the relock deadline that walletpassphrase sets, the relock and
// key-pool top-up threads it starts, and their stop at shutdown.
//
// Locks: the deadline is an atomic, read without a lock (getinfo) and zeroed without one by the
// wallet's lock notice, which may come while cs_KeyStore is held. Every other write, the thread
// list and the relock thread's state are guarded by cs_nWalletUnlockTime (private), taken after
// cs_main and cs_wallet and before cs_KeyStore.
#ifndef OSTRINE_RPC_RPCWALLETLOCK_H
#define OSTRINE_RPC_RPCWALLETLOCK_H

#include "rpc/json.h"

#include <cstddef>
#include <cstdint>

// When the wallet is to be locked again, in milliseconds since the epoch; 0 while no relock is
// pending (never unlocked by walletpassphrase, or locked since, by any means).
int64_t WalletUnlockDeadline();
// Whether a relock thread is waiting on the deadline. It ends once the deadline is met, cleared
// by a lock, or the threads are stopped.
bool WalletRelockThreadRunning();

// Interrupts and joins the relock and key-pool top-up threads; a relock still pending locks the
// wallet at once. Called by StopRPCThreads, and before a wallet the threads may use is deleted;
// never with cs_wallet held (the top-up thread waits for it). Threads may be started again after.
void StopWalletLockThreads();

// Wipes the first nCount parameters (those that are there) when it goes out of scope, however
// the handler ends: passphrases and private keys do not outlive the call in the request.
struct SecretParamsWiper {
    const json::Array& params;
    size_t nCount;
    ~SecretParamsWiper();
};

#endif // OSTRINE_RPC_RPCWALLETLOCK_H
