/*
 * Holds signing keys and redeem scripts in memory, either as plain secrets or encrypted under a
 * master key. A store starts plain and keeps secrets in mapKeys; once fUseCrypto is set, key calls
 * go to mapCryptedKeys instead, and nothing here switches it back. Encrypted entries keep the
 * public key readable beside the ciphertext, so lookups by id and public key need no master key.
 * Unlock supplies the master key and Lock drops it. Methods call one another with cs_KeyStore
 * already held, so that lock has to be recursive.
 */
#include "script/keystore.h"

#include "crypto/hash.h"

namespace {

// The IV is derived from the public key, so it need not be stored: encryption and decryption both
// recompute it. Changing this derivation would make existing ciphertexts undecryptable.
uint256 PubKeyIV(const CPubKey& vchPubKey)
{
    const std::vector<unsigned char>& vch = vchPubKey.Raw();
    return Hash2(vch.begin(), vch.end());
}

} // namespace

// Goes through GetKey, so it needs the full private key to be obtainable. CCryptoKeyStore
// overrides this for encrypted mode.
bool CKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    CKey key;
    if (!GetKey(address, key))
        return false;
    vchPubKeyOut = key.GetPubKey();
    return true;
}

bool CKeyStore::GetSecret(const CKeyID& address, CSecret& vchSecret, bool& fCompressed) const
{
    CKey key;
    if (!GetKey(address, key))
        return false;
    vchSecret = key.GetSecret(fCompressed);
    return true;
}

bool CBasicKeyStore::AddKey(const CKey& key)
{
    bool fCompressed = false;
    CSecret secret = key.GetSecret(fCompressed);
    return AddSecret(key.GetPubKey(), secret, fCompressed);
}

bool CBasicKeyStore::AddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret, bool fCompressed)
{
    LOCK(cs_KeyStore);
    // The public key itself is not kept, only its id, so the compressed flag must be stored for
    // GetKey to rebuild the same public key. Adding an id again overwrites its entry and still
    // raises nHeldChanges.
    mapKeys[vchPubKey.GetID()] = std::make_pair(vchSecret, fCompressed);
    nHeldChanges++;
    return true;
}

bool CBasicKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapKeys.count(address) > 0;
}

void CBasicKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    LOCK(cs_KeyStore);
    for (const KeyMap::value_type& entry : mapKeys)
        setAddress.insert(entry.first);
}

bool CBasicKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    KeyMap::const_iterator mi = mapKeys.find(address);
    if (mi == mapKeys.end())
        return false;
    keyOut.Reset();
    keyOut.SetSecret(mi->second.first, mi->second.second);
    return true;
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript)
{
    LOCK(cs_KeyStore);
    // The id is computed from the script's own bytes, so adding the same script twice leaves one
    // entry.
    mapScripts[CScriptID(ShaRipemdHash(redeemScript.begin(), redeemScript.end()))] = redeemScript;
    nHeldChanges++;
    return true;
}

bool CBasicKeyStore::HaveCScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapScripts.count(hash) > 0;
}

bool CBasicKeyStore::GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const
{
    LOCK(cs_KeyStore);
    ScriptMap::const_iterator mi = mapScripts.find(hash);
    if (mi == mapScripts.end())
        return false;
    redeemScriptOut = mi->second;
    return true;
}

CCryptoKeyStore::~CCryptoKeyStore()
{
    NotifyLockStatusChanged.disconnect_all_slots();
    LOCK(cs_KeyStore);
    CKeyingMaterial().swap(vMasterKey); // frees, and so wipes, the master key now
}

// An empty vMasterKey is what marks an encrypted store as locked; a plain store never counts as
// locked.
bool CCryptoKeyStore::IsLocked() const
{
    if (!IsCrypted())
        return false;
    LOCK(cs_KeyStore);
    return vMasterKey.empty();
}

bool CCryptoKeyStore::SetCrypted()
{
    LOCK(cs_KeyStore);
    if (fUseCrypto)
        return true;
    // Refuses while plain keys are held, since after the switch lookups would no longer see them.
    // EncryptKeys is the route for a store that has keys.
    if (!mapKeys.empty())
        return false;
    fUseCrypto = true;
    nHeldChanges++;
    return true;
}

bool CCryptoKeyStore::Lock()
{
    if (!SetCrypted())
        return false;
    {
        LOCK(cs_KeyStore);
        // Swapping with an empty buffer frees the old one, which the allocator wipes.
        CKeyingMaterial().swap(vMasterKey);
    }
    // Sent after the inner scope has released its lock, so slots don't run under a lock taken
    // here.
    NotifyLockStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::Unlock(const CKeyingMaterial& vMasterKeyIn)
{
    {
        LOCK(cs_KeyStore);
        if (!SetCrypted())
            return false;

        // Testing one key is enough to tell a wrong master key from the right one.
        CryptedKeyMap::const_iterator mi = mapCryptedKeys.begin();
        // With no encrypted keys there is nothing to test against, and the master key is accepted
        // as given.
        if (mi != mapCryptedKeys.end()) {
            const CPubKey& vchPubKey = mi->second.first;
            const std::vector<unsigned char>& vchCryptedSecret = mi->second.second;
            CSecret vchSecret;
            if (!DecryptSecret(vMasterKeyIn, vchCryptedSecret, PubKeyIV(vchPubKey), vchSecret))
                return false;
            if (vchSecret.size() != 32)
                return false;
            CKey key;
            key.SetPubKey(vchPubKey);
            key.SetSecret(vchSecret, false);
            // Decryption may report success and still yield wrong bytes, so the public key derived
            // from the secret must equal the stored one before vMasterKey is replaced.
            if (key.GetPubKey() != vchPubKey)
                return false;
        }
        vMasterKey = vMasterKeyIn;
    }
    NotifyLockStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    LOCK(cs_KeyStore);
    if (!SetCrypted())
        return false;
    mapCryptedKeys[vchPubKey.GetID()] = std::make_pair(vchPubKey, vchCryptedSecret);
    nHeldChanges++;
    return true;
}

bool CCryptoKeyStore::EncryptAndAddKey(const CKey& key, const CKeyingMaterial& vMasterKeyIn)
{
    const CPubKey vchPubKey = key.GetPubKey();
    bool fCompressed = false;
    return EncryptAndAddSecret(vchPubKey, key.GetSecret(fCompressed), vMasterKeyIn);
}

bool CCryptoKeyStore::EncryptAndAddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret,
                                          const CKeyingMaterial& vMasterKeyIn)
{
    std::vector<unsigned char> vchCryptedSecret;
    if (!EncryptSecret(vMasterKeyIn, vchSecret, PubKeyIV(vchPubKey), vchCryptedSecret))
        return false;
    return AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CCryptoKeyStore::AddKey(const CKey& key)
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::AddKey(key);
    if (IsLocked())
        return false;
    return EncryptAndAddKey(key, vMasterKey);
}

bool CCryptoKeyStore::AddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret, bool fCompressed)
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::AddSecret(vchPubKey, vchSecret, fCompressed);
    if (IsLocked())
        return false;
    // fCompressed is not passed on: in encrypted mode the form of the key is recovered from the
    // stored public key.
    return EncryptAndAddSecret(vchPubKey, vchSecret, vMasterKey);
}

bool CCryptoKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::HaveKey(address);
    return mapCryptedKeys.count(address) > 0;
}

bool CCryptoKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::GetKey(address, keyOut);

    CryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    const CPubKey& vchPubKey = mi->second.first;
    CSecret vchSecret;
    if (!DecryptSecret(vMasterKey, mi->second.second, PubKeyIV(vchPubKey), vchSecret))
        return false;
    if (vchSecret.size() != 32)
        return false;
    // Start from an empty key: SetPubKey of an uncompressed key would keep a compressed flag
    // left over in keyOut, and the rebuilt key would not match its id.
    keyOut.Reset();
    keyOut.SetPubKey(vchPubKey);
    keyOut.SetSecret(vchSecret, false);
    return true;
}

// Works while locked, because the public key is read directly from the entry without decrypting
// anything.
bool CCryptoKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CKeyStore::GetPubKey(address, vchPubKeyOut);

    CryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    vchPubKeyOut = mi->second.first;
    return true;
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted()) {
        CBasicKeyStore::GetKeys(setAddress);
        return;
    }
    setAddress.clear();
    for (const CryptedKeyMap::value_type& entry : mapCryptedKeys)
        setAddress.insert(entry.first);
}

// Converts a plain store in place, and refuses if it is already encrypted. The master key is used
// but not kept in vMasterKey, so the store is locked afterwards until Unlock is called.
bool CCryptoKeyStore::EncryptKeys(const CKeyingMaterial& vMasterKeyIn)
{
    LOCK(cs_KeyStore);
    if (!mapCryptedKeys.empty() || IsCrypted())
        return false;

    // Set directly because SetCrypted would fail while mapKeys is non-empty. With the flag already
    // on, the SetCrypted call inside AddCryptedKey returns true at once.
    fUseCrypto = true;
    nHeldChanges++;
    for (const KeyMap::value_type& entry : mapKeys) {
        CKey key;
        if (!key.SetSecret(entry.second.first, entry.second.second))
            return false;
        if (!EncryptAndAddKey(key, vMasterKeyIn))
            return false;
    }
    // Plain secrets go only after every one has an encrypted entry. For three keys nHeldChanges
    // rises by five: one for the switch, three for the added entries and one for this clearing.
    mapKeys.clear();
    nHeldChanges++;
    return true;
}
