// Wallet encryption: the master key and its records under passphrases, the timed calibration of
// their derivation, unlocking, and the change of a passphrase.
#include "wallet/wallet.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "util/debuglog.h"
#include "util/strencodings.h"
#include "util/random.h"
#include "util/time.h"
#include "wallet/walletdb.h"

namespace {

// Each derivation should take about this long; fewer rounds than the floor are never used.
const double DERIVATION_TARGET_MS = 100.0;
const unsigned int MIN_DERIVE_ITERATIONS = 25000;

// Every passphrase derivation starts here; none runs with cs_wallet held by this file, except the
// calibration's when a caller holds the lock itself.
bool DeriveKey(CCrypter& crypter, const PassphraseString& strPhrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    if (fnPassphraseDerivationProbe)
        fnPassphraseDerivationProbe();
    return crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, nRounds, kMasterKey.nDerivationMethod);
}

// Milliseconds one derivation with nRounds takes; a derivation faster than the clock counts as
// 1 ms, so the scaling below never divides by zero.
double DerivationMillis(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    CCrypter crypter;
    const int64_t nStart = GetTimeMillis();
    DeriveKey(crypter, strPhrase, kMasterKey, nRounds);
    const int64_t nElapsed = GetTimeMillis() - nStart;
    return nElapsed > 0 ? double(nElapsed) : 1.0;
}

// The second step of both calibrations: time nRounds and move half way to the count that would
// have hit the target; never below the floor, never above what a record may ask for.
unsigned int RefineIterations(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    const double dElapsed = DerivationMillis(strPhrase, kMasterKey, nRounds);
    const unsigned int nScaled = nRounds * 100u; // unsigned 32-bit, as stored files were made
    const double dRefined = (double(nRounds) + double(nScaled) / dElapsed) / 2;
    if (dRefined >= double(MAX_DERIVE_ITERATIONS))
        return MAX_DERIVE_ITERATIONS;
    const unsigned int n = static_cast<unsigned int>(dRefined);
    return n < MIN_DERIVE_ITERATIONS ? MIN_DERIVE_ITERATIONS : n;
}

// Rounds for a new master-key record: scale from a timed run at the floor, then refine.
unsigned int CalibrateNewIterations(const PassphraseString& strPhrase, const CMasterKey& kMasterKey)
{
    const double dElapsed = DerivationMillis(strPhrase, kMasterKey, MIN_DERIVE_ITERATIONS);
    const unsigned int n = static_cast<unsigned int>(MIN_DERIVE_ITERATIONS * DERIVATION_TARGET_MS / dElapsed);
    return RefineIterations(strPhrase, kMasterKey, n);
}

// Rounds for a record whose passphrase changes: scale from its current count, then refine.
unsigned int CalibrateChangedIterations(const PassphraseString& strPhrase, const CMasterKey& kMasterKey)
{
    const unsigned int nCurrent = kMasterKey.nDeriveIterations;
    const double dElapsed = DerivationMillis(strPhrase, kMasterKey, nCurrent);
    const double dScaled = nCurrent * (DERIVATION_TARGET_MS / dElapsed);
    const unsigned int n = dScaled >= double(MAX_DERIVE_ITERATIONS) ? MAX_DERIVE_ITERATIONS : static_cast<unsigned int>(dScaled);
    return RefineIterations(strPhrase, kMasterKey, n);
}

// Decrypts the record's master key with the passphrase; false when derivation or decryption
// fails.
bool DecryptMasterKey(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, CKeyingMaterial& vMasterKey)
{
    CCrypter crypter;
    if (!DeriveKey(crypter, strPhrase, kMasterKey, kMasterKey.nDeriveIterations))
        return false;
    return crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKey);
}

// Encrypts the master key into the record under the passphrase and the record's parameters.
bool EncryptMasterKey(const PassphraseString& strPhrase, const CKeyingMaterial& vMasterKey, CMasterKey& kMasterKey)
{
    CCrypter crypter;
    if (!DeriveKey(crypter, strPhrase, kMasterKey, kMasterKey.nDeriveIterations))
        return false;
    return crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey);
}

bool SameRecord(const CMasterKey& a, const CMasterKey& b)
{
    return a.vchCryptedKey == b.vchCryptedKey && a.vchSalt == b.vchSalt && a.nDerivationMethod == b.nDerivationMethod &&
           a.nDeriveIterations == b.nDeriveIterations && a.vchDerivationParams == b.vchDerivationParams;
}

} // namespace

std::function<void()> fnPassphraseDerivationProbe;

std::string CWallet::MasterKeyDamage() const
{
    LOCK(cs_wallet);
    for (const auto& item : mapMasterKeyById) {
        if (item.second.nDeriveIterations > MAX_DERIVE_ITERATIONS)
            return strprintf("Error: The wallet's master key record %u asks for %u derivation rounds, more than the %u "
                             "this client accepts; the record is damaged.",
                             item.first, item.second.nDeriveIterations, MAX_DERIVE_ITERATIONS);
    }
    return "";
}

std::vector<std::pair<unsigned int, CMasterKey> > CWallet::CopyMasterKeys() const
{
    LOCK(cs_wallet);
    return std::vector<std::pair<unsigned int, CMasterKey> >(mapMasterKeyById.begin(), mapMasterKeyById.end());
}

CUnlockKeys CWallet::DeriveUnlockKeys(const PassphraseString& strWalletPassphrase) const
{
    CUnlockKeys keys;
    for (const auto& item : CopyMasterKeys()) {
        // A damaged round count is refused before it can keep the caller busy for an hour.
        if (item.second.nDeriveIterations > MAX_DERIVE_ITERATIONS)
            break;
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strWalletPassphrase, item.second, vMasterKey))
            break;
        keys.vMasterKeys.push_back(vMasterKey);
    }
    return keys;
}

bool CWallet::UnlockWithKeys(const CUnlockKeys& keys)
{
    LOCK(cs_wallet);
    if (!IsLocked())
        return false;
    // A record changed meanwhile still held the one master key: the key store checks it.
    for (const CKeyingMaterial& vMasterKey : keys.vMasterKeys) {
        if (CCryptoKeyStore::Unlock(vMasterKey))
            return true;
    }
    return false;
}

bool CWallet::EncryptWallet(const PassphraseString& strWalletPassphrase)
{
    if (IsCrypted())
        return false;

    CKeyingMaterial vMasterKey(WALLET_CRYPTO_KEY_SIZE);
    RandAddSeedPerfmon();
    GetRandBytes(&vMasterKey[0], WALLET_CRYPTO_KEY_SIZE);

    CMasterKey kMasterKey;
    RandAddSeedPerfmon();
    kMasterKey.vchSalt.resize(WALLET_CRYPTO_SALT_SIZE);
    GetRandBytes(&kMasterKey.vchSalt[0], WALLET_CRYPTO_SALT_SIZE);

    kMasterKey.nDeriveIterations = CalibrateNewIterations(strWalletPassphrase, kMasterKey);
    OutputDebugStringF("Encrypting Wallet with an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);

    if (!EncryptMasterKey(strWalletPassphrase, vMasterKey, kMasterKey))
        return false;

    {
        LOCK(cs_wallet);
        const unsigned int nMasterKeyId = nLastMasterKeyId + 1;
        if (fBackedByFile && !BeginEncryptingTxn(nMasterKeyId, kMasterKey))
            return false;
        mapMasterKeyById[nMasterKeyId] = kMasterKey;
        nLastMasterKeyId = nMasterKeyId;

        // A part-way failure would leave keys in two states; the aborted transaction leaves the
        // file as it was, so the next start loads the unencrypted wallet.
        if (!EncryptKeys(vMasterKey)) {
            if (fBackedByFile)
                pdbEncrypting->AbortTxn();
            exit(1);
        }

        SetMinVersion(FEATURE_LEVEL_ENCRYPTION, pdbEncrypting, true);

        if (fBackedByFile) {
            if (!pdbEncrypting->CommitTxn())
                exit(1);
            delete pdbEncrypting;
            pdbEncrypting = nullptr;
        }

        // The master key is in hand: no derivation under the lock.
        Lock();
        CCryptoKeyStore::Unlock(vMasterKey);
        NewKeyPool();
        Lock();

        // The plain keys are gone from the records but not from the file's freed pages: a fresh
        // copy of the file holds none of them.
        if (fBackedByFile && !CDB::Rewrite(strDbFileName))
            OutputDebugStringF("EncryptWallet: rewriting %s failed\n", strDbFileName.c_str());
    }
    NotifyLockStatusChanged(this);
    return true;
}

bool CWallet::BeginEncryptingTxn(unsigned int nMasterKeyId, const CMasterKey& kMasterKey)
{
    pdbEncrypting = new CWalletDB(strDbFileName);
    if (pdbEncrypting->BeginTxn()) {
        if (pdbEncrypting->WriteMasterKey(nMasterKeyId, kMasterKey))
            return true;
        // Committing keys encrypted under a master key the file does not hold would lose them.
        pdbEncrypting->AbortTxn();
    }
    delete pdbEncrypting;
    pdbEncrypting = nullptr;
    return false;
}

bool CWallet::Unlock(const PassphraseString& strWalletPassphrase)
{
    if (!IsLocked())
        return false;
    return UnlockWithKeys(DeriveUnlockKeys(strWalletPassphrase));
}

bool CWallet::ChangeWalletPassphrase(const PassphraseString& strOldWalletPassphrase,
                                     const PassphraseString& strNewWalletPassphrase)
{
    const bool fWasLocked = IsLocked();
    {
        LOCK(cs_wallet);
        Lock();
    }
    if (!MasterKeyDamage().empty())
        return false;

    // The derivations run with no lock held; the record is stored only if nobody changed it
    // meanwhile (its old passphrase would no longer be the one given).
    for (const auto& item : CopyMasterKeys()) {
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strOldWalletPassphrase, item.second, vMasterKey))
            return false;
        {
            LOCK(cs_wallet);
            if (!CCryptoKeyStore::Unlock(vMasterKey))
                continue;
        }

        CMasterKey kMasterKey = item.second;
        kMasterKey.nDeriveIterations = CalibrateChangedIterations(strNewWalletPassphrase, kMasterKey);
        OutputDebugStringF("Wallet passphrase changed to an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);
        const bool fEncrypted = EncryptMasterKey(strNewWalletPassphrase, vMasterKey, kMasterKey);

        LOCK(cs_wallet);
        auto it = mapMasterKeyById.find(item.first);
        // Until the record is stored the old passphrase is the one that opens the file, so a
        // failure keeps the old record in memory too.
        if (!fEncrypted || it == mapMasterKeyById.end() || !SameRecord(it->second, item.second) ||
            (fBackedByFile && !CWalletDB(strDbFileName).WriteMasterKey(item.first, kMasterKey))) {
            Lock();
            return false;
        }
        it->second = kMasterKey;
        if (fWasLocked)
            Lock();
        return true;
    }
    return false;
}
