// Wallet-encryption primitives: the AES-256-CBC cipher object CCrypter, the per-key helpers
// EncryptSecret and DecryptSecret, and the master-key record CMasterKey.
//
// A random 32-byte master key encrypts every private key; the master key itself is stored
// encrypted under a key derived from the user's passphrase. Nothing here is shared: each
// CCrypter lives on one caller's stack, its key and IV sit in locked pages and are wiped when it
// goes away. No lock of its own (page locking uses the secure-memory manager's leaf lock).
#ifndef OSTRINE_CRYPTER_H
#define OSTRINE_CRYPTER_H

#include <vector>

#include "util/allocators.h"
#include "util/serialize.h"
#include "util/uint256.h"

const unsigned int WALLET_CRYPTO_KEY_SIZE = 32;
const unsigned int WALLET_CRYPTO_SALT_SIZE = 8;

// Key material in secure memory: the master key and plain secrets. The same type as CSecret.
typedef std::vector<unsigned char, secure_allocator<unsigned char> > CKeyingMaterial;

// The master key encrypted under a passphrase-derived key, as the wallet file stores it
// ("mkey" records). Derivation method 0 is EVP_BytesToKey with SHA-512 over passphrase and salt,
// nDeriveIterations rounds; vchDerivationParams is reserved for other methods.
class CMasterKey
{
public:
    std::vector<unsigned char> vchCryptedKey;
    std::vector<unsigned char> vchSalt;
    unsigned int nDerivationMethod;
    unsigned int nDeriveIterations;
    std::vector<unsigned char> vchDerivationParams;

    CMasterKey() : nDerivationMethod(0), nDeriveIterations(25000) {}

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchCryptedKey);
        READWRITE(vchSalt);
        READWRITE(nDerivationMethod);
        READWRITE(nDeriveIterations);
        READWRITE(vchDerivationParams);
    }
};

// AES-256-CBC with PKCS#7 padding under a key that is either derived from a passphrase or given
// directly. The IV buffer is 32 bytes of which the cipher uses the first 16. Not copyable.
class CCrypter
{
public:
    CCrypter();
    ~CCrypter();
    CCrypter(const CCrypter&) = delete;
    CCrypter& operator=(const CCrypter&) = delete;

    // Derives key and IV from the passphrase bytes and an 8-byte salt. False for zero rounds, a
    // salt of another size, an unknown method, or a derivation that does not give a 32-byte key.
    bool SetKeyFromPassphrase(const PassphraseString& strKeyData, const std::vector<unsigned char>& chSalt,
                              unsigned int nRounds, unsigned int nDerivationMethod);
    // Both must be exactly 32 bytes; otherwise false and nothing changes.
    bool SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV);
    bool Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext);
    // False when no key is set or the padding does not check out (usually a wrong key); the
    // output must not be used after a false result.
    bool Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext);
    // Wipes key and IV and forgets that a key was set.
    void CleanKey();

private:
    unsigned char chKey[WALLET_CRYPTO_KEY_SIZE];
    unsigned char chIV[WALLET_CRYPTO_KEY_SIZE];
    bool fKeySet;
};

// Encrypts one private key under the master key. The IV is the first 16 bytes of nIV in storage
// order (the key store passes the double SHA-256 of the public key). A master key that is not
// 32 bytes (such as the empty one of a locked store) fails.
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext);
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext);

#endif
