// Test support: copies of CWallet's guarded containers, and the address-book and order-counter
// calls tests make, each under cs_wallet, for tests that use the wallet from a thread that holds
// no wallet lock. Each takes cs_wallet for the one call only:
// call with no lock held or with cs_wallet (and cs_main before it), never while a thread this
// one waits for holds cs_wallet. Owns no state.
#ifndef OSTRINE_TEST_SUPPORT_WALLETLOCKED_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETLOCKED_FIXTURE_H

#include <map>
#include <set>
#include <string>

#include "util/sync.h"
#include "util/uint256.h"
#include "wallet/wallet.h"

// The indexes of the pool records present and not handed out.
inline std::set<int64_t> LockedKeyPool(const CWallet& wallet)
{
    LOCK(wallet.cs_wallet);
    return wallet.KeyPool();
}

// Peer requests per own transaction or mined block.
inline std::map<uint256, int> LockedRequestTally(const CWallet& wallet)
{
    LOCK(wallet.cs_wallet);
    return wallet.RequestTally();
}

// The address book by destination.
inline std::map<CDestination, std::string> LockedAddressBook(const CWallet& wallet)
{
    LOCK(wallet.cs_wallet);
    return wallet.AddressBook();
}

// The "mkey" records by id.
inline std::map<unsigned int, CMasterKey> LockedMasterKeys(const CWallet& wallet)
{
    LOCK(wallet.cs_wallet);
    return wallet.MasterKeys();
}

// SetAddressBookName under the lock; its result.
inline bool LockedSetAddressBookName(CWallet& wallet, const CDestination& address, const std::string& strName)
{
    LOCK(wallet.cs_wallet);
    return wallet.SetAddressBookName(address, strName);
}

// DelAddressBookName under the lock; its result.
inline bool LockedDelAddressBookName(CWallet& wallet, const CDestination& address)
{
    LOCK(wallet.cs_wallet);
    return wallet.DelAddressBookName(address);
}

// IncOrderPosNext under the lock; the position handed out.
inline int64_t LockedIncOrderPosNext(CWallet& wallet, CWalletDB* pwalletdb = nullptr)
{
    LOCK(wallet.cs_wallet);
    return wallet.IncOrderPosNext(pwalletdb);
}

#endif // OSTRINE_TEST_SUPPORT_WALLETLOCKED_FIXTURE_H
