// Key stores: which private keys and redeem scripts are held, by identifier.
//
// CKeyStore is the interface that script signing and ownership tests use; CBasicKeyStore keeps
// keys and scripts in memory; CCryptoKeyStore can instead hold every private key encrypted under
// a master key, usable only while the store is unlocked. The wallet derives from CCryptoKeyStore.
//
// cs_KeyStore (recursive) guards every map, the held master key and changes of the crypted-mode
// flag, in this class and in derived ones. Callers that also hold cs_wallet take it first.
// NotifyLockStatusChanged is raised after cs_KeyStore is released, in the caller's thread.
#ifndef OSTRINE_KEYSTORE_H
#define OSTRINE_KEYSTORE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "crypto/crypter.h"
#include "crypto/key.h"
#include "script/script.h"
#include "util/sync.h"

// A store of keys and redeem scripts.
class CKeyStore
{
protected:
    mutable CCriticalSection cs_KeyStore;
    // Counts the changes of which keys and scripts are held (additions, the move into crypted
    // mode), so that answers derived from them can be kept until it moves. Read without a lock.
    std::atomic<uint64_t> nHeldChanges{0};

public:
    virtual ~CKeyStore() {}

    // Grows whenever HaveKey or HaveCScript may answer differently than before.
    uint64_t HeldChanges() const { return nHeldChanges.load(std::memory_order_relaxed); }

    // Adds a key (with its private part), replacing one with the same id.
    virtual bool AddKey(const CKey& key) = 0;
    virtual bool HaveKey(const CKeyID& address) const = 0;
    virtual bool GetKey(const CKeyID& address, CKey& keyOut) const = 0;
    // Replaces the contents of setAddress with the ids of the store's keys.
    virtual void GetKeys(std::set<CKeyID>& setAddress) const = 0;
    virtual bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;

    // Adds a redeem script under its CScriptID, replacing one with the same id.
    virtual bool AddCScript(const CScript& redeemScript) = 0;
    virtual bool HaveCScript(const CScriptID& hash) const = 0;
    virtual bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const = 0;

    virtual bool GetSecret(const CKeyID& address, CSecret& vchSecret, bool& fCompressed) const;
};

typedef std::map<CKeyID, std::pair<CSecret, bool> > KeyMap;
typedef std::map<CScriptID, CScript> ScriptMap;

// Keys (secret and compressed flag) and scripts in memory, keyed by identifier.
class CBasicKeyStore : public CKeyStore
{
protected:
    KeyMap mapKeys;
    ScriptMap mapScripts;

public:
    bool AddKey(const CKey& key) override;
    // AddKey of a key known by its public key and secret, which the caller has checked to belong
    // together (CheckStoredPrivKey): no key object is built.
    bool AddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret, bool fCompressed);
    bool HaveKey(const CKeyID& address) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;

    bool AddCScript(const CScript& redeemScript) override;
    bool HaveCScript(const CScriptID& hash) const override;
    bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const override;
};

typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char> > > CryptedKeyMap;

// A key store that, once in crypted mode, holds only encrypted private keys (each encrypted under
// the master key with the double SHA-256 of its public key as IV). It is locked exactly when it is
// crypted and holds no master key; public keys and ids answer while locked, secrets do not.
// Crypted mode is entered only while no plain key is held, and never left.
class CCryptoKeyStore : public CBasicKeyStore
{
private:
    CryptedKeyMap mapCryptedKeys;
    CKeyingMaterial vMasterKey;
    // Changed only under cs_KeyStore; read without it.
    std::atomic<bool> fUseCrypto;

public:
    CCryptoKeyStore() : fUseCrypto(false) {}
    ~CCryptoKeyStore() override;

    bool IsCrypted() const { return fUseCrypto; }
    bool IsLocked() const;

    // Enters crypted mode; false while plain keys are held. True when already crypted.
    bool SetCrypted();
    // Moves every plain key into the crypted map under vMasterKeyIn, which is not kept: the
    // store is locked afterwards. False when already crypted or crypted keys exist; a failure
    // part-way leaves the store crypted with the plain keys in place.
    bool EncryptKeys(const CKeyingMaterial& vMasterKeyIn);
    // Keeps vMasterKeyIn when it decrypts the first crypted key to its public key (any key passes
    // when none is stored). False, with no signal, for a wrong key or plain keys held.
    bool Unlock(const CKeyingMaterial& vMasterKeyIn);
    // Forgets the master key. False, with no signal, while plain keys are held.
    bool Lock();

    // Keeps (public key, crypted secret) under the key's id. Derived classes may persist the
    // pair but must call this; it is called with cs_KeyStore held.
    virtual bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);

    bool AddKey(const CKey& key) override;
    // AddKey of a checked (public key, secret) pair, as in CBasicKeyStore::AddSecret.
    bool AddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret, bool fCompressed);
    bool HaveKey(const CKeyID& address) const override;
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;

    // Raised with this store whenever it is locked or unlocked.
    boost::signals2::signal<void (CCryptoKeyStore* wallet)> NotifyLockStatusChanged;

private:
    // Encrypts key under vMasterKeyIn and hands it to AddCryptedKey. Needs cs_KeyStore.
    bool EncryptAndAddKey(const CKey& key, const CKeyingMaterial& vMasterKeyIn);
    bool EncryptAndAddSecret(const CPubKey& vchPubKey, const CSecret& vchSecret, const CKeyingMaterial& vMasterKeyIn);
};

#endif
