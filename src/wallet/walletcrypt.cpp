// Wallet encryption: the master key and its records under passphrases, the timed calibration of
// their derivation, unlocking, and the change of a passphrase.
#include "wallet/wallet.h"

#include <cstdlib>

#include "util/debuglog.h"
#include "util/random.h"
#include "util/time.h"
#include "wallet/walletdb.h"

namespace {

// Each derivation should take about this long; fewer rounds than the floor are never used.
const double DERIVATION_TARGET_MS = 100.0;
const unsigned int MIN_DERIVE_ITERATIONS = 25000;

// Milliseconds one derivation with nRounds takes; a derivation faster than the clock counts as
// 1 ms, so the scaling below never divides by zero.
double DerivationMillis(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    CCrypter crypter;
    const int64_t nStart = GetTimeMillis();
    crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, nRounds, kMasterKey.nDerivationMethod);
    const int64_t nElapsed = GetTimeMillis() - nStart;
    return nElapsed > 0 ? double(nElapsed) : 1.0;
}

// The second step of both calibrations: time nRounds and move half way to the count that would
// have hit the target; never below the floor.
unsigned int RefineIterations(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    const double dElapsed = DerivationMillis(strPhrase, kMasterKey, nRounds);
    const unsigned int nScaled = nRounds * 100u; // unsigned 32-bit, as stored files were made
    unsigned int n = static_cast<unsigned int>((double(nRounds) + double(nScaled) / dElapsed) / 2);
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
    const unsigned int n = static_cast<unsigned int>(nCurrent * (DERIVATION_TARGET_MS / dElapsed));
    return RefineIterations(strPhrase, kMasterKey, n);
}

// Decrypts the record's master key with the passphrase; false when derivation or decryption
// fails.
bool DecryptMasterKey(const PassphraseString& strPhrase, const CMasterKey& kMasterKey, CKeyingMaterial& vMasterKey)
{
    CCrypter crypter;
    if (!crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                      kMasterKey.nDerivationMethod))
        return false;
    return crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKey);
}

// Encrypts the master key into the record under the passphrase and the record's parameters.
bool EncryptMasterKey(const PassphraseString& strPhrase, const CKeyingMaterial& vMasterKey, CMasterKey& kMasterKey)
{
    CCrypter crypter;
    if (!crypter.SetKeyFromPassphrase(strPhrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                      kMasterKey.nDerivationMethod))
        return false;
    return crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey);
}

} // namespace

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

        Lock();
        Unlock(strWalletPassphrase);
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

    LOCK(cs_wallet);
    for (const auto& item : mapMasterKeyById) {
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strWalletPassphrase, item.second, vMasterKey))
            return false;
        if (CCryptoKeyStore::Unlock(vMasterKey))
            return true;
    }
    return false;
}

bool CWallet::ChangeWalletPassphrase(const PassphraseString& strOldWalletPassphrase,
                                     const PassphraseString& strNewWalletPassphrase)
{
    const bool fWasLocked = IsLocked();

    LOCK(cs_wallet);
    Lock();

    for (auto& item : mapMasterKeyById) {
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strOldWalletPassphrase, item.second, vMasterKey))
            return false;
        if (!CCryptoKeyStore::Unlock(vMasterKey))
            continue;

        const CMasterKey kOldMasterKey = item.second;
        CMasterKey& kMasterKey = item.second;
        kMasterKey.nDeriveIterations = CalibrateChangedIterations(strNewWalletPassphrase, kMasterKey);
        OutputDebugStringF("Wallet passphrase changed to an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);

        // Until the record is stored the old passphrase is the one that opens the file, so a
        // failure keeps the old record in memory too.
        if (!EncryptMasterKey(strNewWalletPassphrase, vMasterKey, kMasterKey) ||
            (fBackedByFile && !CWalletDB(strDbFileName).WriteMasterKey(item.first, kMasterKey))) {
            kMasterKey = kOldMasterKey;
            Lock();
            return false;
        }

        if (fWasLocked)
            Lock();
        return true;
    }
    return false;
}
