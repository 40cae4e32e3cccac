// The key pool: keys made ahead of need under increasing indexes, handed out lowest first and
// either kept (record erased) or returned; CReserveKey over it, and the miners' view of the
// wallet.
#include "wallet/wallet.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <vector>

#include "node/main.h"
#include "util/debuglog.h"
#include "util/options.h"
#include "util/time.h"
#include "wallet/walletbatch.h"
#include "wallet/walletdb.h"

namespace {

// max(-keypool, 0) as an unsigned 32-bit count.
unsigned int KeyPoolSizeSetting()
{
    const int64_t nSize = GetArg("-keypool", DEFAULT_KEYPOOL_SIZE);
    return static_cast<unsigned int>(std::max<int64_t>(nSize, 0));
}

// The index a new entry takes: one above the highest present, 1 for an empty pool.
int64_t NextPoolIndex(const std::set<int64_t>& setKeyPool)
{
    return setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
}

} // namespace

bool CWallet::NewKeyPool()
{
    LOCK(cs_wallet);
    CWalletDB walletdb(strDbFileName);
    for (int64_t nIndex : setKeyPool)
        walletdb.ErasePool(nIndex);
    setKeyPool.clear();

    if (IsLocked())
        return false;

    const int64_t nKeys = KeyPoolSizeSetting();
    for (int64_t i = 1; i <= nKeys; i++) {
        walletdb.WritePool(i, CKeyPool(GetTime(), GenerateNewKey()));
        setKeyPool.insert(i);
    }
    OutputDebugStringF("CWallet::NewKeyPool wrote %lld new keys\n", (long long)nKeys);
    return true;
}

namespace {

// The pool's target: max(-keypool, 0) + 1 entries.
uint64_t KeyPoolTarget()
{
    return uint64_t(KeyPoolSizeSetting()) + 1;
}

} // namespace

// Keys one database transaction of a top-up takes at most: a key and its pool entry lock some
// pages each until the commit, and the environment has 40,000 locks.
static const unsigned int KEYPOOL_TXN_KEYS = 1000;

// One batch of a top-up: every key record, pool record and feature-level record through the one
// handle, a database transaction per KEYPOOL_TXN_KEYS keys (commits do not sync; the caller's
// handle syncs once when it closes). A crash leaves whole transactions or none; a failure takes
// the uncommitted entries out of the pool again (their keys stay in memory only, unused). A
// single key (the refill after a reservation) goes without a transaction: a crash between its
// two records leaves an unused key, nothing half-made.
unsigned int CWallet::AddPoolKeys(CWalletDB& walletdb, uint64_t nTarget, unsigned int nMax)
{
    unsigned int nAdded = 0;
    while (setKeyPool.size() < nTarget && nAdded < nMax) {
        const uint64_t nTxnKeys = std::min<uint64_t>({nTarget - setKeyPool.size(), nMax - nAdded, KEYPOOL_TXN_KEYS});
        const int nFeatureLevelBefore = nFeatureLevel, nMaxFeatureLevelBefore = nMaxFeatureLevel;
        std::vector<int64_t> vUncommitted;
        CWalletBatch batch(*this, &walletdb);
        const bool fTxn = nTxnKeys > 1 && batch.Begin();
        try {
            while (vUncommitted.size() < nTxnKeys) {
                const int64_t nIndex = NextPoolIndex(setKeyPool);
                if (!walletdb.WritePool(nIndex, CKeyPool(GetTime(), GenerateNewKey())))
                    throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
                setKeyPool.insert(nIndex);
                vUncommitted.push_back(nIndex);
                nAdded++;
                OutputDebugStringF("keypool added key %lld, size=%zu\n", (long long)nIndex, setKeyPool.size());
            }
            if (!batch.Commit())
                throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
        } catch (...) {
            // Without a transaction what was written stays, and so do its entries.
            if (fTxn) {
                batch.Abort();
                for (int64_t nIndex : vUncommitted)
                    setKeyPool.erase(nIndex);
                // The feature-level records went with the transaction.
                nFeatureLevel = nFeatureLevelBefore;
                nMaxFeatureLevel = nMaxFeatureLevelBefore;
            }
            throw;
        }
    }
    return nAdded;
}

bool CWallet::TopUpKeyPool()
{
    LOCK(cs_wallet);
    if (IsLocked())
        return false;

    CWalletDB walletdb(strDbFileName);
    AddPoolKeys(walletdb, KeyPoolTarget(), std::numeric_limits<unsigned int>::max());
    return true;
}

bool CWallet::TopUpKeyPoolInBatches(unsigned int nBatch, unsigned int nMinWanted,
                                    const std::function<void(unsigned int, unsigned int)>& progress)
{
    const uint64_t nTarget = KeyPoolTarget();
    unsigned int nWanted = 0, nDone = 0;
    {
        LOCK(cs_wallet);
        if (IsLocked())
            return false;
        nWanted = setKeyPool.size() < nTarget ? (unsigned int)(nTarget - setKeyPool.size()) : 0;
        if (nWanted < nMinWanted)
            return true;
    }
    while (nDone < nWanted) {
        unsigned int nAdded = 0;
        {
            LOCK(cs_wallet);
            if (IsLocked())
                return false;
            CWalletDB walletdb(strDbFileName);
            nAdded = AddPoolKeys(walletdb, nTarget, std::max(1u, std::min(nBatch, nWanted - nDone)));
        }
        // Another thread's top-up may have filled the pool meanwhile: nothing is left to add.
        if (nAdded == 0)
            break;
        nDone += nAdded;
        progress(nDone, nWanted);
    }
    return true;
}

void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();

    LOCK(cs_wallet);
    if (!IsLocked())
        TopUpKeyPool();
    if (setKeyPool.empty())
        return;

    CWalletDB walletdb(strDbFileName);
    nIndex = *setKeyPool.begin();
    setKeyPool.erase(setKeyPool.begin());
    if (!walletdb.ReadPool(nIndex, keypool))
        throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
    if (!HaveKey(keypool.vchPubKey.GetID()))
        throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
    assert(keypool.vchPubKey.IsValid());
    OutputDebugStringF("keypool reserve %lld\n", (long long)nIndex);
}

void CWallet::KeepKey(int64_t nIndex)
{
    if (fBackedByFile)
        CWalletDB(strDbFileName).ErasePool(nIndex);
    OutputDebugStringF("keypool keep %lld\n", (long long)nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    {
        LOCK(cs_wallet);
        setKeyPool.insert(nIndex);
    }
    OutputDebugStringF("keypool return %lld\n", (long long)nIndex);
}

bool CWallet::GetKeyFromPool(CPubKey& pubkey, bool fReuseAllowed)
{
    LOCK(cs_wallet);
    int64_t nIndex = -1;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex != -1) {
        KeepKey(nIndex);
        pubkey = keypool.vchPubKey;
        return true;
    }
    if (fReuseAllowed && vchDefaultPubKey.IsValid()) {
        pubkey = vchDefaultPubKey;
        return true;
    }
    if (IsLocked())
        return false;
    pubkey = GenerateNewKey();
    return true;
}

int64_t CWallet::GetOldestKeyPoolTime()
{
    int64_t nIndex = -1;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1)
        return GetTime();
    ReturnKey(nIndex);
    return keypool.nTimeMade;
}

int64_t CWallet::AddReserveKey(const CKeyPool& keypool)
{
    LOCK2(cs_main, cs_wallet);
    const int64_t nIndex = NextPoolIndex(setKeyPool);
    if (!CWalletDB(strDbFileName).WritePool(nIndex, keypool))
        throw std::runtime_error("AddReserveKey() : writing added key failed");
    setKeyPool.insert(nIndex);
    return nIndex;
}

void CWallet::GetAllReserveKeys(std::set<CKeyID>& setAddress)
{
    setAddress.clear();

    LOCK2(cs_main, cs_wallet);
    CWalletDB walletdb(strDbFileName);
    for (int64_t nIndex : setKeyPool) {
        CKeyPool keypool;
        if (!walletdb.ReadPool(nIndex, keypool))
            throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        const CKeyID keyID = keypool.vchPubKey.GetID();
        if (!HaveKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
}

std::unique_ptr<CReserveKeyInterface> CWallet::NewReserveKey()
{
    return std::unique_ptr<CReserveKeyInterface>(new CReserveKey(this));
}

void CWallet::ResetRequestCount(const uint256& hash)
{
    LOCK(cs_wallet);
    mapRequestTally[hash] = 0;
}

CReserveKey::~CReserveKey()
{
    ReturnKey();
}

bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nPoolIndex == -1 && !vchPubKey.IsValid()) {
        CKeyPool keypool;
        pwalletOwner->ReserveKeyFromKeyPool(nPoolIndex, keypool);
        if (nPoolIndex != -1) {
            vchPubKey = keypool.vchPubKey;
        } else {
            CPubKey vchDefault;
            {
                LOCK(pwalletOwner->cs_wallet);
                vchDefault = pwalletOwner->vchDefaultPubKey;
            }
            if (!vchDefault.IsValid())
                return false;
            OutputDebugStringF("CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, top "
                               "up your keypool!\n");
            vchPubKey = vchDefault;
        }
    }
    assert(vchPubKey.IsValid());
    pubkey = vchPubKey;
    return true;
}

void CReserveKey::KeepKey()
{
    if (nPoolIndex != -1)
        pwalletOwner->KeepKey(nPoolIndex);
    nPoolIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::MarkKept()
{
    if (nPoolIndex != -1)
        OutputDebugStringF("keypool keep %lld\n", (long long)nPoolIndex);
    nPoolIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::ReturnKey()
{
    if (nPoolIndex != -1)
        pwalletOwner->ReturnKey(nPoolIndex);
    nPoolIndex = -1;
    vchPubKey = CPubKey();
}
