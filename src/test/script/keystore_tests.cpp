/*
 * Exercises the in-memory key stores: the basic one, which files keys and scripts by id, and the
 * crypto one, which holds either plain keys or encrypted ones. Helpers build predictable master
 * keys, scripts and ciphertexts, so a test can take a store through its modes (plain, crypted and
 * locked, crypted and unlocked) and compare what it hands back with the source key. The order of
 * calls decides the mode: Lock or Unlock turns an empty store crypted, while a store with plain
 * keys gets there through EncryptKeys and must then be unlocked before secrets can be read. A
 * signal counter and a recording subclass watch the lock notifications and the encrypted keys
 * passed on for storage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <vector>

#include "crypto/crypter.h"
#include "crypto/hash.h"
#include "crypto/key.h"
#include "script/keystore.h"
#include "script/script.h"

namespace {

// The flag selects the serialized form of the public key, and with it the key's id. The key itself
// is new on each call, so no test may rely on how two ids compare.
CKey NewKey(bool fCompressed)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// Byte i is fill + 3 * i, so MasterKey(1) runs 1, 4, 7 up to 94. Two different fills differ in
// every byte, and the same fill gives the same key again, which lets a test unlock later without
// keeping the first copy.
CKeyingMaterial MasterKey(unsigned char fill)
{
    CKeyingMaterial v(32);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (unsigned char)(fill + 3 * i);
    return v;
}

CScript ScriptOf(std::vector<unsigned char> bytes)
{
    CScript script;
    script.insert(script.end(), bytes.begin(), bytes.end());
    return script;
}

// Hashes the raw script bytes without any length prefix. The store must compute the same id in
// AddCScript, otherwise the lookups by IdOf would miss.
CScriptID IdOf(const CScript& script)
{
    return CScriptID(ShaRipemdHash(script.begin(), script.end()));
}

// Builds what a caller of AddCryptedKey has to supply. The hash of the public key goes into the
// encryption, so the store can decrypt only if it derives the same hash from the public key the
// secret is filed under.
std::vector<unsigned char> Encrypted(const CKeyingMaterial& master, const CKey& key)
{
    bool fCompressed = false;
    const std::vector<unsigned char> pub = key.GetPubKey().Raw();
    std::vector<unsigned char> crypted;
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so compile only in
    // functions returning void.
    EXPECT_TRUE(EncryptSecret(master, key.GetSecret(fCompressed), Hash2(pub.begin(), pub.end()), crypted));
    return crypted;
}

// Counts lock-status signals.
struct SignalCounter {
    int nCalls = 0;
    CCryptoKeyStore* pLast = nullptr;
    // The slot captures this, so the connection has to end with the counter; scoped_connection
    // disconnects in its destructor. For the same reason a counter must stay at the address where
    // it was built.
    boost::signals2::scoped_connection conn;
    explicit SignalCounter(CCryptoKeyStore& store)
    {
        conn = store.NotifyLockStatusChanged.connect([this](CCryptoKeyStore* p) {
            nCalls++;
            pLast = p;
        });
    }
};

// A crypto store standing in for the wallet: records what it would persist and can refuse.
class RecordingStore : public CCryptoKeyStore
{
public:
    // Filled only after the base class has accepted a key, in order of acceptance. Plain keys
    // never pass through AddCryptedKey and so leave no entry here.
    std::vector<CPubKey> vPersisted;
    // Plays a failed write: while set, AddCryptedKey returns false before the base class sees the
    // key, so nothing is held either.
    bool fRefuse = false;

    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override
    {
        if (fRefuse)
            return false;
        // The base class comes first, so that a key it turns down is not recorded as persisted.
        if (!CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret))
            return false;
        vPersisted.push_back(vchPubKey);
        return true;
    }
};

void ExpectSameKey(const CKey& got, const CKey& want)
{
    EXPECT_EQ(got.GetPubKey(), want.GetPubKey());
    EXPECT_EQ(got.IsCompressed(), want.IsCompressed());
    // GetSecret reports the compressed form through its argument, so each key needs its own flag
    // and the two are compared afterwards.
    bool f1 = false, f2 = false;
    EXPECT_EQ(got.GetSecret(f1), want.GetSecret(f2));
    EXPECT_EQ(f1, f2);
}

} // namespace

// googletest builds a new fixture for each test, so the three keys are fresh every time and no
// test sees another's state. One key is uncompressed and one compressed because the form has to
// survive storage and encryption; keyOther serves as the stranger, absent from the store or
// mismatched with its entry.
class KeyStoreTest : public ::testing::Test
{
protected:
    CKey keyU = NewKey(false);
    CKey keyC = NewKey(true);
    CKey keyOther = NewKey(true);
};

TEST_F(KeyStoreTest, BasicStoreKeepsKeysById)
{
    CBasicKeyStore store;
    EXPECT_TRUE(store.AddKey(keyU));
    EXPECT_TRUE(store.AddKey(keyC));
    EXPECT_TRUE(store.AddKey(keyC)); // replaces

    // The set starts with an id the store does not hold. It must be gone afterwards, which shows
    // that GetKeys replaces the contents instead of adding to them.
    std::set<CKeyID> ids = {keyOther.GetPubKey().GetID()};
    store.GetKeys(ids);
    EXPECT_EQ(ids, (std::set<CKeyID>{keyU.GetPubKey().GetID(), keyC.GetPubKey().GetID()}));

    for (const CKey* want : {&keyU, &keyC}) {
        const CKeyID id = want->GetPubKey().GetID();
        EXPECT_TRUE(store.HaveKey(id));
        CKey got;
        ASSERT_TRUE(store.GetKey(id, got));
        ExpectSameKey(got, *want);

        CPubKey pub;
        ASSERT_TRUE(store.GetPubKey(id, pub));
        EXPECT_EQ(pub, want->GetPubKey());

        CSecret secret;
        // Seeded with the opposite of the right answer, so a GetSecret that forgot to write the
        // flag would fail here.
        bool fCompressed = !want->IsCompressed();
        ASSERT_TRUE(store.GetSecret(id, secret, fCompressed));
        bool fWant = false;
        EXPECT_EQ(secret, want->GetSecret(fWant));
        EXPECT_EQ(fCompressed, fWant);
    }

    const CKeyID absent = keyOther.GetPubKey().GetID();
    CKey key;
    CPubKey pub;
    CSecret secret;
    bool fCompressed;
    EXPECT_FALSE(store.HaveKey(absent));
    EXPECT_FALSE(store.GetKey(absent, key));
    EXPECT_FALSE(store.GetPubKey(absent, pub));
    EXPECT_FALSE(store.GetSecret(absent, secret, fCompressed));
}

// One secret has two public key encodings, and the id is taken from the encoding. A store must
// therefore keep both forms side by side and not let one overwrite the other.
TEST_F(KeyStoreTest, CompressedAndUncompressedFormsAreTwoEntries)
{
    bool fCompressed = false;
    CKey compressed;
    // Gives the same secret as keyU but in compressed form; only the second argument makes the two
    // keys differ.
    compressed.SetSecret(keyU.GetSecret(fCompressed), true);
    ASSERT_NE(compressed.GetPubKey().GetID(), keyU.GetPubKey().GetID());

    CBasicKeyStore store;
    store.AddKey(keyU);
    store.AddKey(compressed);
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids.size(), 2u);

    CKey got;
    ASSERT_TRUE(store.GetKey(compressed.GetPubKey().GetID(), got));
    EXPECT_TRUE(got.IsCompressed());
    ASSERT_TRUE(store.GetKey(keyU.GetPubKey().GetID(), got));
    EXPECT_FALSE(got.IsCompressed()); // the earlier compressed flag of 'got' does not survive
}

TEST_F(KeyStoreTest, ScriptsById)
{
    CBasicKeyStore store;
    const CScript a = ScriptOf({0x51});
    const CScript b = ScriptOf({0x52, 0x53});
    EXPECT_TRUE(store.AddCScript(a));
    // Adding a script that is already held counts as success.
    EXPECT_TRUE(store.AddCScript(a));
    EXPECT_TRUE(store.AddCScript(b));

    for (const CScript* s : {&a, &b}) {
        EXPECT_TRUE(store.HaveCScript(IdOf(*s)));
        CScript got;
        ASSERT_TRUE(store.GetCScript(IdOf(*s), got));
        EXPECT_TRUE(got == *s);
    }
    CScript got;
    EXPECT_FALSE(store.HaveCScript(IdOf(ScriptOf({0x54}))));
    EXPECT_FALSE(store.GetCScript(IdOf(ScriptOf({0x54})), got));
}

TEST_F(KeyStoreTest, PlainCryptoStoreActsAsBasic)
{
    CCryptoKeyStore store;
    SignalCounter signals(store);
    EXPECT_FALSE(store.IsCrypted());
    EXPECT_FALSE(store.IsLocked());
    ASSERT_TRUE(store.AddKey(keyC));

    CKey got;
    ASSERT_TRUE(store.GetKey(keyC.GetPubKey().GetID(), got));
    ExpectSameKey(got, keyC);

    // Neither Lock nor Unlock touches a store that holds plain keys.
    EXPECT_FALSE(store.Lock());
    EXPECT_FALSE(store.Unlock(MasterKey(1)));
    // With plain keys inside, the switch to crypted mode is refused here as well, which keeps
    // plain and encrypted keys from being mixed in one store.
    EXPECT_FALSE(store.SetCrypted());
    EXPECT_FALSE(store.IsCrypted());
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(signals.nCalls, 0);
    EXPECT_TRUE(store.HaveKey(keyC.GetPubKey().GetID()));
}

// A checked (public key, secret) pair is held exactly as AddKey of the same key would hold it, in
// each mode of the store, and counts as a change of what is held.
TEST_F(KeyStoreTest, AddSecretHoldsWhatAddKeyHolds)
{
    struct Mode {
        const char* name;
        bool fCrypted;
        bool fUnlocked;
        bool fAdded;
    };
    // The names are printed by each failing assertion, since the loops below run the same lines
    // for all modes and both key forms.
    const Mode modes[] = {
        {"plain", false, false, true},
        {"crypted and unlocked", true, true, true},
        {"crypted and locked", true, false, false}, // refused: no master key to encrypt it under
    };
    for (const Mode& m : modes) {
        for (const CKey* key : {&keyU, &keyC}) {
            // Two empty stores get identical treatment except for the call that adds the key, so
            // any difference between them comes from that call.
            RecordingStore viaSecret, viaKey;
            for (RecordingStore* store : {&viaSecret, &viaKey}) {
                // The mode has to be set while the stores are still empty; once a plain key is
                // inside, Lock and Unlock refuse.
                if (m.fCrypted) {
                    ASSERT_TRUE(m.fUnlocked ? store->Unlock(MasterKey(4)) : store->Lock()) << m.name;
                }
            }
            bool fCompressed = false;
            const CSecret secret = key->GetSecret(fCompressed);
            // Read after the mode is set, so that only AddSecret can account for a rise.
            const uint64_t nChangesBefore = viaSecret.HeldChanges();
            EXPECT_EQ(m.fAdded, viaSecret.AddSecret(key->GetPubKey(), secret, fCompressed)) << m.name;
            EXPECT_EQ(m.fAdded, viaKey.AddKey(*key)) << m.name;
            // Covers both directions: the counter must grow when the secret is taken and stand
            // still when it is refused. How far it grows is left open.
            EXPECT_EQ(m.fAdded, viaSecret.HeldChanges() > nChangesBefore) << m.name;
            EXPECT_EQ(m.fAdded, viaSecret.HaveKey(key->GetPubKey().GetID())) << m.name;
            // Both lists are empty in plain mode and when locked, and hold the one key when
            // unlocked.
            EXPECT_EQ(viaKey.vPersisted, viaSecret.vPersisted) << m.name;
            if (!m.fAdded)
                continue;
            CKey gotSecret, gotKey;
            ASSERT_TRUE(viaSecret.GetKey(key->GetPubKey().GetID(), gotSecret)) << m.name;
            ASSERT_TRUE(viaKey.GetKey(key->GetPubKey().GetID(), gotKey)) << m.name;
            ExpectSameKey(gotSecret, *key);
            ExpectSameKey(gotSecret, gotKey);
        }
    }
}

TEST_F(KeyStoreTest, EmptyStoreEntersCryptedModeOnLockOrUnlock)
{
    CCryptoKeyStore locked;
    SignalCounter s1(locked);
    EXPECT_TRUE(locked.Lock());
    EXPECT_TRUE(locked.IsCrypted());
    EXPECT_TRUE(locked.IsLocked());
    EXPECT_EQ(s1.nCalls, 1);
    EXPECT_FALSE(locked.AddKey(keyU)); // a plain key arriving while locked is refused

    CCryptoKeyStore unlocked;
    SignalCounter s2(unlocked);
    EXPECT_TRUE(unlocked.Unlock(MasterKey(1))); // nothing to test the key against
    EXPECT_TRUE(unlocked.IsCrypted());
    EXPECT_FALSE(unlocked.IsLocked());
    EXPECT_EQ(s2.nCalls, 1);
    EXPECT_EQ(s2.pLast, &unlocked);

    // A key added now is encrypted under the held master key.
    ASSERT_TRUE(unlocked.AddKey(keyU));
    // Lock gives up the master key. From here on the store has an entry to test against, so fill 2
    // is refused, although the first Unlock would have accepted any fill.
    ASSERT_TRUE(unlocked.Lock());
    EXPECT_TRUE(unlocked.HaveKey(keyU.GetPubKey().GetID()));
    EXPECT_FALSE(unlocked.Unlock(MasterKey(2)));
    ASSERT_TRUE(unlocked.Unlock(MasterKey(1)));
    CKey got;
    ASSERT_TRUE(unlocked.GetKey(keyU.GetPubKey().GetID(), got));
    ExpectSameKey(got, keyU);
}

TEST_F(KeyStoreTest, EncryptKeysLocksAndAnswersPublicQueries)
{
    RecordingStore store;
    SignalCounter signals(store);
    ASSERT_TRUE(store.AddKey(keyU));
    ASSERT_TRUE(store.AddKey(keyC));
    ASSERT_TRUE(store.AddCScript(ScriptOf({0x51})));

    const CKeyingMaterial master = MasterKey(7);
    // Encryption hands each key to the virtual AddCryptedKey, which is how the recording subclass
    // gets to see them, and leaves the store without the master key.
    ASSERT_TRUE(store.EncryptKeys(master));
    EXPECT_TRUE(store.IsCrypted());
    EXPECT_TRUE(store.IsLocked());
    // One entry for each key: the two AddKey calls made in plain mode added none.
    EXPECT_EQ(store.vPersisted.size(), 2u);
    // The store is now locked, yet no signal was raised. A listener cannot rely on the
    // notification to learn of this change.
    EXPECT_EQ(signals.nCalls, 0);

    // Public data answers while locked; secrets do not.
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids, (std::set<CKeyID>{keyU.GetPubKey().GetID(), keyC.GetPubKey().GetID()}));
    for (const CKey* k : {&keyU, &keyC}) {
        const CKeyID id = k->GetPubKey().GetID();
        EXPECT_TRUE(store.HaveKey(id));
        CPubKey pub;
        ASSERT_TRUE(store.GetPubKey(id, pub));
        EXPECT_EQ(pub, k->GetPubKey());
        CKey key;
        EXPECT_FALSE(store.GetKey(id, key));
        CSecret secret;
        bool fCompressed;
        EXPECT_FALSE(store.GetSecret(id, secret, fCompressed));
    }
    CPubKey pub;
    EXPECT_FALSE(store.GetPubKey(keyOther.GetPubKey().GetID(), pub));
    EXPECT_FALSE(store.AddKey(keyOther));
    EXPECT_TRUE(store.HaveCScript(IdOf(ScriptOf({0x51}))));

    // Encrypting twice is refused.
    EXPECT_FALSE(store.EncryptKeys(master));
}

TEST_F(KeyStoreTest, EncryptKeysRefusesStoreWithCryptedKeys)
{
    CCryptoKeyStore store;
    // Adding an encrypted key is enough to turn an empty store crypted; no Lock or Unlock has to
    // come first.
    ASSERT_TRUE(store.AddCryptedKey(keyU.GetPubKey(), Encrypted(MasterKey(7), keyU)));
    EXPECT_TRUE(store.IsCrypted());
    // Refused even with the master key that fits the entry, because encryption starts only from
    // plain mode.
    EXPECT_FALSE(store.EncryptKeys(MasterKey(7)));
}

TEST_F(KeyStoreTest, UnlockWithRightAndWrongMasterKey)
{
    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddKey(keyU));
    ASSERT_TRUE(store.AddKey(keyC));
    ASSERT_TRUE(store.EncryptKeys(MasterKey(7)));
    SignalCounter signals(store);

    EXPECT_FALSE(store.Unlock(MasterKey(8)));
    // An empty key and one a byte short of 32 must be turned down like a wrong one, with no change
    // of state and no signal.
    EXPECT_FALSE(store.Unlock(CKeyingMaterial()));
    EXPECT_FALSE(store.Unlock(CKeyingMaterial(31, 1)));
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(signals.nCalls, 0);

    ASSERT_TRUE(store.Unlock(MasterKey(7)));
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(signals.nCalls, 1);

    // Each key comes back in its own form: the compressed one compressed again.
    for (const CKey* want : {&keyU, &keyC}) {
        const CKeyID id = want->GetPubKey().GetID();
        CKey got;
        ASSERT_TRUE(store.GetKey(id, got));
        ExpectSameKey(got, *want);
        CSecret secret;
        bool fCompressed = !want->IsCompressed();
        ASSERT_TRUE(store.GetSecret(id, secret, fCompressed));
        EXPECT_EQ(fCompressed, want->IsCompressed());
    }

    // A reused key object that was compressed still yields the uncompressed key.
    CKey reused = NewKey(true);
    ASSERT_TRUE(store.GetKey(keyU.GetPubKey().GetID(), reused));
    EXPECT_EQ(reused.GetPubKey(), keyU.GetPubKey());

    // A wrong key while unlocked leaves the held key in place.
    EXPECT_FALSE(store.Unlock(MasterKey(9)));
    EXPECT_FALSE(store.IsLocked());

    ASSERT_TRUE(store.Lock());
    EXPECT_TRUE(store.IsLocked());
    // One signal for the good Unlock and one for Lock; the failed attempt with fill 9 added none.
    EXPECT_EQ(signals.nCalls, 2);
    CKey got;
    EXPECT_FALSE(store.GetKey(keyC.GetPubKey().GetID(), got));
}

TEST_F(KeyStoreTest, OnlyTheFirstCryptedKeyIsTested)
{
    // Two keys under different master keys; the one with the smaller id decides Unlock.
    CKey first = keyU, second = keyC;
    // The ids are random, so the pair is put in order here. Without the swap the test would pass
    // or fail depending on which id happened to be smaller.
    if (second.GetPubKey().GetID() < first.GetPubKey().GetID())
        std::swap(first, second);

    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddCryptedKey(first.GetPubKey(), Encrypted(MasterKey(1), first)));
    ASSERT_TRUE(store.AddCryptedKey(second.GetPubKey(), Encrypted(MasterKey(2), second)));

    EXPECT_FALSE(store.Unlock(MasterKey(2)));
    ASSERT_TRUE(store.Unlock(MasterKey(1)));
    CKey got;
    ASSERT_TRUE(store.GetKey(first.GetPubKey().GetID(), got));
    ExpectSameKey(got, first);
    // Unlocked does not mean that every key can be read: this entry was encrypted under fill 2, so
    // the read fails although Unlock succeeded.
    EXPECT_FALSE(store.GetKey(second.GetPubKey().GetID(), got));
    CSecret secret;
    bool fCompressed;
    EXPECT_FALSE(store.GetSecret(second.GetPubKey().GetID(), secret, fCompressed));
}

TEST_F(KeyStoreTest, CryptedSecretMustMatchItsPublicKey)
{
    // A crypted secret that decrypts under the master key but belongs to another public key.
    CCryptoKeyStore store;
    // AddCryptedKey accepts the pair, since the mismatch cannot be seen without the master key. It
    // comes to light at Unlock, which must then leave the store locked.
    ASSERT_TRUE(store.AddCryptedKey(keyU.GetPubKey(), Encrypted(MasterKey(1), keyOther)));
    EXPECT_FALSE(store.Unlock(MasterKey(1)));
    EXPECT_TRUE(store.IsLocked());
}

TEST_F(KeyStoreTest, DerivedStoreSeesEveryCryptedKey)
{
    RecordingStore store;
    ASSERT_TRUE(store.Unlock(MasterKey(3)));
    ASSERT_TRUE(store.AddKey(keyU));
    ASSERT_EQ(store.vPersisted.size(), 1u);
    EXPECT_EQ(store.vPersisted[0], keyU.GetPubKey());

    store.fRefuse = true;
    // The refusal in the override has to travel back through AddKey, and the key must not be held
    // in memory when it could not be persisted.
    EXPECT_FALSE(store.AddKey(keyC));
    EXPECT_FALSE(store.HaveKey(keyC.GetPubKey().GetID()));

    RecordingStore plain;
    ASSERT_TRUE(plain.AddKey(keyU));
    ASSERT_TRUE(plain.AddKey(keyC));
    plain.fRefuse = true;
    // The mode changes before the keys are handed over, so a false return does not mean that the
    // store is as it was.
    EXPECT_FALSE(plain.EncryptKeys(MasterKey(3)));
    EXPECT_TRUE(plain.IsCrypted()); // a failure part-way leaves crypted mode on
}

TEST_F(KeyStoreTest, SignalIsRaisedAfterTheLockIsReleased)
{
    // A handler that hands work to another thread must not deadlock on cs_KeyStore.
    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddKey(keyU));
    ASSERT_TRUE(store.EncryptKeys(MasterKey(5)));
    std::vector<bool> vOtherThreadSawUnlocked;
    boost::signals2::scoped_connection conn = store.NotifyLockStatusChanged.connect([&](CCryptoKeyStore* p) {
        // The question is asked from a second thread because the notifying thread might be able to
        // take a lock it already holds, which would hide the problem.
        auto f = std::async(std::launch::async, [p] { return !p->IsLocked(); });
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        vOtherThreadSawUnlocked.push_back(f.get());
    });
    ASSERT_TRUE(store.Unlock(MasterKey(5)));
    ASSERT_TRUE(store.Lock());
    // Also shows that the new state is already visible when the handler runs: unlocked during
    // Unlock, locked during Lock.
    EXPECT_EQ(vOtherThreadSawUnlocked, (std::vector<bool>{true, false}));
}

TEST_F(KeyStoreTest, PassphraseUnlocksThroughMasterKeyRecord)
{
    // The wallet's flow: a master key kept encrypted under a passphrase-derived key.
    const CKeyingMaterial master = MasterKey(11);
    CMasterKey record;
    record.vchSalt = {9, 8, 7, 6, 5, 4, 3, 2};
    // Salt, iteration count and derivation method are kept in the record because the same values
    // must be used again to derive the same key from the passphrase.
    record.nDeriveIterations = 1000;
    {
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(PassphraseString("open sesame"), record.vchSalt,
                                                 record.nDeriveIterations, record.nDerivationMethod));
        ASSERT_TRUE(crypter.Encrypt(master, record.vchCryptedKey));
    }

    CCryptoKeyStore store;
    ASSERT_TRUE(store.AddKey(keyU));
    ASSERT_TRUE(store.AddKey(keyC));
    ASSERT_TRUE(store.EncryptKeys(master));

    // A wrong passphrase can be stopped at two places: Decrypt may fail, or it may yield a wrong
    // candidate that Unlock then tests against the stored keys. Both end in false, so callers need
    // not tell them apart.
    auto unlockWith = [&](const char* pass) {
        CCrypter crypter;
        CKeyingMaterial candidate;
        if (!crypter.SetKeyFromPassphrase(PassphraseString(pass), record.vchSalt, record.nDeriveIterations,
                                          record.nDerivationMethod))
            return false;
        if (!crypter.Decrypt(record.vchCryptedKey, candidate))
            return false;
        return store.Unlock(candidate);
    };

    EXPECT_FALSE(unlockWith("open sesamE"));
    EXPECT_FALSE(unlockWith(""));
    EXPECT_TRUE(store.IsLocked());
    ASSERT_TRUE(unlockWith("open sesame"));
    EXPECT_FALSE(store.IsLocked());
    CKey got;
    ASSERT_TRUE(store.GetKey(keyC.GetPubKey().GetID(), got));
    ExpectSameKey(got, keyC);
    ASSERT_TRUE(store.Lock());
    EXPECT_FALSE(store.GetKey(keyC.GetPubKey().GetID(), got));
}
