/*
 * Encrypts and decrypts wallet secrets with AES-256-CBC through OpenSSL's EVP calls. A CCrypter
 * must first get its key and IV from SetKeyFromPassphrase or SetKey, which set fKeySet; until then
 * Encrypt and Decrypt return false. EncryptSecret and DecryptSecret do the whole sequence on a
 * local CCrypter, whose destructor wipes the key on every return path.
 */
#include "crypto/crypter.h"

#include <cstring>
#include <memory>

#include <openssl/aes.h>
#include <openssl/evp.h>

namespace {

// Frees the cipher context on each return, including the early ones after a failed step.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> CipherCtxPtr;

} // namespace

CCrypter::CCrypter() : fKeySet(false)
{
    memset(chKey, 0, sizeof(chKey));
    memset(chIV, 0, sizeof(chIV));
    // Keep key and IV out of swap for the object's lifetime.
    LockedPageManager::instance.LockRange(&chKey[0], sizeof(chKey));
    LockedPageManager::instance.LockRange(&chIV[0], sizeof(chIV));
}

CCrypter::~CCrypter()
{
    // Wiped before unlocking, so the pages cannot be swapped out while they still hold the key.
    CleanKey();
    LockedPageManager::instance.UnlockRange(&chKey[0], sizeof(chKey));
    LockedPageManager::instance.UnlockRange(&chIV[0], sizeof(chIV));
}

void CCrypter::CleanKey()
{
    OPENSSL_cleanse(chKey, sizeof(chKey));
    OPENSSL_cleanse(chIV, sizeof(chIV));
    fKeySet = false;
}

bool CCrypter::SetKeyFromPassphrase(const PassphraseString& strKeyData, const std::vector<unsigned char>& chSalt,
                                    unsigned int nRounds, unsigned int nDerivationMethod)
{
    // Returning here leaves an earlier key in place, whereas a failed derivation below clears it.
    if (nRounds < 1 || chSalt.size() != WALLET_CRYPTO_SALT_SIZE)
        return false;

    // Stays 0 for an unknown method, which then fails the key-size check.
    int i = 0;
    // Returns the key length, 32 on success. It fills the key and the 16 IV bytes that the cipher
    // uses; the rest of chIV stays as it was.
    if (nDerivationMethod == 0)
        i = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), &chSalt[0],
                           reinterpret_cast<const unsigned char*>(strKeyData.data()), (int)strKeyData.size(),
                           (int)nRounds, chKey, chIV);

    if (i != (int)WALLET_CRYPTO_KEY_SIZE) {
        CleanKey();
        return false;
    }

    fKeySet = true;
    return true;
}

bool CCrypter::SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV)
{
    // The IV is checked against the key size because chIV is 32 bytes long.
    if (chNewKey.size() != WALLET_CRYPTO_KEY_SIZE || chNewIV.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;

    memcpy(&chKey[0], &chNewKey[0], sizeof(chKey));
    memcpy(&chIV[0], &chNewIV[0], sizeof(chIV));

    fKeySet = true;
    return true;
}

bool CCrypter::Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext)
{
    if (!fKeySet)
        return false;

    // PKCS#7 adds 1 to 16 bytes, so the ciphertext fits in plaintext length + one block.
    int nLen = (int)vchPlaintext.size();
    int nCLen = nLen + AES_BLOCK_SIZE, nFLen = 0;
    vchCiphertext = std::vector<unsigned char>(nCLen);

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;

    bool fOk = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey, chIV) == 1;
    if (fOk)
        fOk = EVP_EncryptUpdate(ctx.get(), vchCiphertext.data(), &nCLen, vchPlaintext.data(), nLen) == 1;
    if (fOk)
        fOk = EVP_EncryptFinal_ex(ctx.get(), vchCiphertext.data() + nCLen, &nFLen) == 1;
    if (!fOk)
        return false;

    // nCLen now holds what the update wrote, and nFLen the final block. A 33-byte plaintext gets a
    // 49-byte buffer but yields 32 + 16 = 48 bytes.
    vchCiphertext.resize(nCLen + nFLen);
    return true;
}

bool CCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext)
{
    if (!fKeySet)
        return false;

    // The plaintext is never longer than the ciphertext.
    int nLen = (int)vchCiphertext.size();
    int nPLen = nLen, nFLen = 0;
    vchPlaintext = CKeyingMaterial(nPLen);

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;

    bool fOk = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey, chIV) == 1;
    if (fOk)
        fOk = EVP_DecryptUpdate(ctx.get(), vchPlaintext.data(), &nPLen, vchCiphertext.data(), nLen) == 1;
    // The update holds back the last block, and this call checks and removes its padding. For a
    // 48-byte ciphertext of a 32-byte secret, the update gives 32 bytes and this gives 0.
    if (fOk)
        fOk = EVP_DecryptFinal_ex(ctx.get(), vchPlaintext.data() + nPLen, &nFLen) == 1;
    if (!fOk)
        return false;

    vchPlaintext.resize(nPLen + nFLen);
    return true;
}

bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Encrypt(vchPlaintext, vchCiphertext);
}

// nIV must be the value used for encryption. In CBC it affects only the first block, so for a
// 32-byte secret a different one still passes the padding check and returns true with the first 16
// bytes wrong.
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Decrypt(vchCiphertext, vchPlaintext);
}
