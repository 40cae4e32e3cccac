// The wallet object: construction, keys and scripts with their records, key generation, the
// default key, the feature levels and the cache reset of every transaction.
#include "wallet/wallet.h"

#include <memory>
#include <stdexcept>

#include "crypto/hash.h"
#include "util/random.h"
#include "wallet/walletdb.h"

CWallet* pwalletMain = nullptr;

CWallet::CWallet() : CWallet(false, std::string()) {}

CWallet::CWallet(const std::string& strFileIn) : CWallet(true, strFileIn) {}

// nMaxFeatureLevel starts at the base, so CanSupportFeature(FEATURE_LEVEL_COMPRESSED_KEYS)
// compares 10500 >= 60000 and new keys are uncompressed until SetMaxVersion or SetMinVersion
// raises it.
CWallet::CWallet(bool fBackedByFileIn, const std::string& strFileIn)
    : pdbEncrypting(nullptr), pdbBatch(nullptr), nFeatureLevel(FEATURE_LEVEL_BASE), nMaxFeatureLevel(FEATURE_LEVEL_BASE),
      fBackedByFile(fBackedByFileIn), strDbFileName(strFileIn), nLastMasterKeyId(0), nNextOrderPos(0),
      fHistoryIndexBuilt(false)
{
}

CWallet::~CWallet()
{
    NotifyAddressBookChanged.disconnect_all_slots();
    NotifyTransactionChanged.disconnect_all_slots();
    // Owned while non-null, unlike pdbBatch, which belongs to the running batch and must not be
    // deleted here.
    delete pdbEncrypting;
}

bool CWallet::AddKey(const CKey& key)
{
    // In crypted mode the base calls AddCryptedKey under cs_KeyStore, which takes cs_wallet:
    // take it first to keep the order.
    LOCK(cs_wallet);
    if (!CCryptoKeyStore::AddKey(key))
        return false;
    if (!fBackedByFile || IsCrypted())
        return true; // in crypted mode AddCryptedKey has written the "ckey" record
    // The batch's handle puts the record into its open transaction; a handle opened here would
    // write outside it.
    if (pdbBatch)
        return pdbBatch->WritePrivateKey(key.GetPubKey(), key.GetPrivKey());
    return CWalletDB(strDbFileName).WritePrivateKey(key.GetPubKey(), key.GetPrivKey());
}

bool CWallet::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    if (!CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret))
        return false;
    if (!fBackedByFile)
        return true;
    // Recursive, so a call that came through AddKey, which already holds it, passes. It must be
    // held to read the two handle pointers below.
    LOCK(cs_wallet);
    // Tested before pdbBatch: during encryption each "ckey" record has to commit or abort together
    // with the "mkey" record in that transaction.
    if (pdbEncrypting)
        return pdbEncrypting->WriteCryptedKey(vchPubKey, vchCryptedSecret);
    if (pdbBatch)
        return pdbBatch->WriteCryptedKey(vchPubKey, vchCryptedSecret);
    return CWalletDB(strDbFileName).WriteCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    // The qualified call bypasses the override above, which would write the record just read back
    // to the file.
    return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    if (!CCryptoKeyStore::AddCScript(redeemScript))
        return false;
    if (!fBackedByFile)
        return true;
    const CScriptID scriptId(ShaRipemdHash(redeemScript.begin(), redeemScript.end()));
    return CWalletDB(strDbFileName).WriteRedeemScript(scriptId, redeemScript);
}

CPubKey CWallet::GenerateNewKey()
{
    const bool fCompressed = CanSupportFeature(FEATURE_LEVEL_COMPRESSED_KEYS);

    RandAddSeedPerfmon();
    CKey key;
    key.MakeNewKey(fCompressed);

    // Raised before AddKey, so the level is put on file ahead of the first compressed key. Later
    // calls return at once, since 60000 >= 60000.
    if (fCompressed)
        SetMinVersion(FEATURE_LEVEL_COMPRESSED_KEYS);

    if (!AddKey(key))
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return key.GetPubKey();
}

bool CWallet::SetDefaultKey(const CPubKey& pubkey)
{
    LOCK(cs_wallet);
    // File first, memory second: a failed write returns with the old default still in both.
    if (fBackedByFile && !CWalletDB(strDbFileName).WriteDefaultPubKey(pubkey))
        return false;
    vchDefaultPubKey = pubkey;
    return true;
}

bool CWallet::SetMinVersion(WalletFeature level, CWalletDB* pWalletDbHandle, bool fExplicitUpgrade)
{
    if (nFeatureLevel >= level)
        return true;

    // An explicit upgrade past what this run allows goes all the way.
    int nLevel = level;
    // With a maximum of 10500, an explicit request for 40000 becomes 60000, while a plain one
    // stays 40000 and lifts the maximum to 40000 below.
    if (fExplicitUpgrade && nLevel > nMaxFeatureLevel)
        nLevel = FEATURE_LEVEL_LATEST;

    nFeatureLevel = nLevel;
    if (nLevel > nMaxFeatureLevel)
        nMaxFeatureLevel = nLevel;

    if (fBackedByFile) {
        std::unique_ptr<CWalletDB> pwalletdbOwn;
        CWalletDB* pwalletdb = pWalletDbHandle;
        if (!pwalletdb) {
            // Inside a batch (this thread holds cs_wallet) its handle; another thread waits here
            // until the batch is over.
            LOCK(cs_wallet);
            // Non-null only if this thread runs the batch; its outer hold on cs_wallet keeps the
            // handle valid after this block ends.
            pwalletdb = pdbBatch;
        }
        if (!pwalletdb) {
            pwalletdbOwn.reset(new CWalletDB(strDbFileName));
            pwalletdb = pwalletdbOwn.get();
        }
        // At 40000 only this record is written; at 60000 both are, as the next test is strict.
        if (nFeatureLevel >= FEATURE_LEVEL_ENCRYPTION)
            pwalletdb->WriteLegacySetting(std::string("addrIncoming"), CCorruptAddress());
        if (nFeatureLevel > FEATURE_LEVEL_ENCRYPTION)
            pwalletdb->WriteMinFeatureLevel(nFeatureLevel);
    }
    return true;
}

bool CWallet::SetMaxVersion(int nVersion)
{
    // Keeps the maximum at or above the current level: at level 60000, 40000 is refused and 60000
    // accepted.
    if (nFeatureLevel > nVersion)
        return false;
    nMaxFeatureLevel = nVersion;
    return true;
}

void CWallet::MarkDirty()
{
    LOCK(cs_wallet);
    // The lock spans the whole walk, because an erase by another thread could remove the node the
    // loop stands on.
    for (auto& item : mapWallet)
        item.second.InvalidateCaches();
}

bool GetWalletFile(CWallet* pwallet, std::string& strFile)
{
    if (!pwallet->fBackedByFile)
        return false;
    strFile = pwallet->strDbFileName;
    return true;
}
