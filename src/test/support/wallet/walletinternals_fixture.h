// Test support: write access to CWallet's private containers, for fixtures and tests that must
// set up or damage records in ways the wallet's own operations never would (a record placed at a
// chosen depth, a record dropped from memory, a request count preset). Reads go through the
// wallet's public accessors instead. The containers are guarded by cs_wallet: callers hold it, or
// use the wallet from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_WALLETINTERNALS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETINTERNALS_FIXTURE_H

#include <map>
#include <set>

#include "node/blockindex.h"
#include "util/uint256.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

struct WalletInternals {
    // The wallet's transactions by hash.
    static std::map<uint256, CWalletTx>& Transactions(CWallet& wallet) { return wallet.mapWallet; }
    // The indexes of the pool records the wallet believes present.
    static std::set<int64_t>& KeyPool(CWallet& wallet) { return wallet.setKeyPool; }
    // The "mkey" records by id.
    static std::map<unsigned int, CMasterKey>& MasterKeys(CWallet& wallet) { return wallet.mapMasterKeyById; }
    // Peer requests per own transaction or mined block.
    static std::map<uint256, int>& RequestTally(CWallet& wallet) { return wallet.mapRequestTally; }
    // Drops the history index of smart time, as after records were taken out behind the wallet's
    // back: it is built again from what the wallet holds at its next use.
    static void ForgetHistoryIndex(CWallet& wallet) { wallet.ForgetHistoryIndex(); }
};

// Makes the entry hold the transaction as its only one (its Merkle root the transaction's hash);
// false when the entry already held a record of the fixture's.
inline bool PlaceAsOnlyTransaction(CMerkleTx& mtx, CBlockIndex* pindex, std::set<CBlockIndex*>& setUsed)
{
    const bool fFresh = setUsed.insert(pindex).second;
    pindex->hashMerkleRoot = mtx.GetHash();
    mtx.hashBlock = pindex->GetBlockHash();
    mtx.nIndex = 0;
    return fFresh;
}

#endif // OSTRINE_TEST_SUPPORT_WALLETINTERNALS_FIXTURE_H
