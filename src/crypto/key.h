// Elliptic-curve keys on secp256k1: CKey (a key pair or a public key alone, held as an OpenSSL
// EC key), its encodings (CPubKey, CPrivKey, CSecret), the 160-bit identifiers of keys and
// scripts, DER signatures and 65-byte compact signatures that rebuild the signer's public key.
// OpenSSL makes and encodes keys and signs; signatures are verified with libsecp256k1 after a
// lenient DER reading that takes what the network has always accepted, and stored private keys
// are checked against their public keys with it (CheckStoredPrivKey). A CKey has no lock of its
// own: one thread at a time, or under its owner's lock.
#ifndef OSTRINE_KEY_H
#define OSTRINE_KEY_H

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <secp256k1.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/allocators.h"
#include "util/serialize.h"
#include "util/uint256.h"

class key_error : public std::runtime_error
{
public:
    explicit key_error(const std::string& str) : std::runtime_error(str) {}
};

// The DER encoding of a whole EC private key (the wallet's plain key records).
typedef std::vector<unsigned char, secure_allocator<unsigned char> > CPrivKey;
// The private scalar: exactly 32 bytes, big-endian, left-padded with zeros.
typedef std::vector<unsigned char, secure_allocator<unsigned char> > CSecret;

// RIPEMD-160 of SHA-256 of a public key's bytes.
class CKeyID : public uint160
{
public:
    CKeyID() : uint160(0) {}
    CKeyID(const uint160& in) : uint160(in) {}
};

// RIPEMD-160 of SHA-256 of a script's bytes: the identifier of a redeem script.
class CScriptID : public uint160
{
public:
    CScriptID() : uint160(0) {}
    CScriptID(const uint160& in) : uint160(in) {}
};

// An encoded public key: 33 bytes (0x02/0x03 and x) or 65 bytes (0x04, x and y).
class CPubKey
{
    std::vector<unsigned char> vchPubKey;

public:
    CPubKey() {}
    explicit CPubKey(const std::vector<unsigned char>& vchPubKeyIn) : vchPubKey(vchPubKeyIn) {}

    friend bool operator==(const CPubKey& a, const CPubKey& b) { return a.vchPubKey == b.vchPubKey; }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return a.vchPubKey != b.vchPubKey; }
    friend bool operator<(const CPubKey& a, const CPubKey& b) { return a.vchPubKey < b.vchPubKey; }

    CKeyID GetID() const;
    bool IsValid() const { return vchPubKey.size() == 33 || vchPubKey.size() == 65; }
    bool IsCompressed() const { return vchPubKey.size() == 33; }
    const std::vector<unsigned char>& Raw() const { return vchPubKey; }

    // A byte vector: compact-size length, then the bytes.
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchPubKey);
    }
};

// Reads a DER-like ECDSA signature the way the network has always read it: a SEQUENCE of two
// INTEGERs, where lengths may use the long form, integers may carry superfluous leading zero
// bytes and any bytes may follow the sequence. Writes r and s as 32-byte big-endian numbers into
// rs (r first). False for anything else, for a negative integer and for an integer of more than
// 256 bits (never a valid r or s). Reads nothing outside [sig, sig + len).
bool ParseLaxDERSignature(const unsigned char* sig, size_t len, unsigned char rs[64]);

// Verifies a lenient DER signature of a 32-byte digest against a libsecp256k1 public key. The
// upper-half s the network accepts is folded to the lower half that libsecp256k1 requires.
bool VerifyLaxDERSignature(const secp256k1_pubkey& pubkey, const unsigned char digest[32],
                           const unsigned char* sig, size_t len);
// Parses a public key encoding (33 or 65 bytes) for VerifyLaxDERSignature; false for any
// encoding that is not a point of the curve.
bool ParseVerifyPubKey(const unsigned char* pub, size_t len, secp256k1_pubkey& out);
// The 65-byte uncompressed encoding of a parsed public key.
void SerializeUncompressedPubKey(const secp256k1_pubkey& pubkey, unsigned char out[65]);

// One key pair (or public key alone) on secp256k1. The OpenSSL key's point-conversion form
// follows the compressed flag.
class CKey
{
protected:
    EC_KEY* pkey;
    bool fSet;
    bool fCompressedPubKey;
    // The public key as libsecp256k1 takes it, parsed on the first Verify after a change.
    bool fVerifyKeyCached;
    secp256k1_pubkey verifyKey;

    void ForgetVerifyKey() { fVerifyKeyCached = false; }
    bool GetVerifyKey(secp256k1_pubkey& pubkeyOut);

public:
    void SetCompressedPubKey(bool fCompressed = true);
    void Reset();

    CKey();
    CKey(const CKey& b);
    CKey& operator=(const CKey& b);
    ~CKey();

    bool IsNull() const { return !fSet; }
    bool IsCompressed() const { return fCompressedPubKey; }

    void MakeNewKey(bool fCompressed);
    bool SetPrivKey(const CPrivKey& vchPrivKey);
    bool SetSecret(const CSecret& vchSecret, bool fCompressed = false);
    CSecret GetSecret(bool& fCompressed) const;
    CPrivKey GetPrivKey() const;
    bool SetPubKey(const CPubKey& vchPubKey);
    CPubKey GetPubKey() const;

    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig);
    // 65 bytes: header 27 + recovery id (+ 4 for a compressed key), then r and s, big-endian.
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig);
    // Loads the public key rebuilt from a compact signature of hash.
    bool SetCompactSignature(const uint256& hash, const std::vector<unsigned char>& vchSig);

    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig);
    bool VerifyCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);

    bool IsValid();
};

// How a stored private key stands against the public key it is stored under (the wallet's plain
// key records); the loader gives each refusal its own text.
enum class StoredKeyCheck {
    OK,
    CORRUPT,         // not a DER key of secp256k1 whose public point matches its scalar
    PUBKEY_MISMATCH, // the key's public key, in the point form of the DER data, is not the stored one
    INVALID,         // the secret loaded afresh does not give that public key again
};

// Judges the record as a fresh CKey given SetPubKey(vchPubKey), then SetPrivKey(vchPrivKey),
// compared by GetPubKey and checked by IsValid would; on OK, vchSecretOut and fCompressedOut are
// that key's GetSecret. The forms CKey::GetPrivKey writes, and those that spell the curve out,
// are read here and cost one libsecp256k1 public-key derivation; any other form goes to
// CheckStoredPrivKeyWithCKey. Safe from any thread.
StoredKeyCheck CheckStoredPrivKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, CSecret& vchSecretOut,
                                  bool& fCompressedOut);
// The same judgement made with a CKey, i.e. through OpenSSL alone: the reference for every form.
StoredKeyCheck CheckStoredPrivKeyWithCKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, CSecret& vchSecretOut,
                                          bool& fCompressedOut);
// How many CheckStoredPrivKey calls of this process went to CheckStoredPrivKeyWithCKey: records
// in forms the fast reader does not take, each some hundred times slower.
uint64_t StoredKeyChecksWithCKey();

// Sets eckey's private scalar to priv_key and its public point to priv_key x G. 1 on success,
// 0 on failure.
int EC_KEY_regenerate_key(EC_KEY* eckey, const BIGNUM* priv_key);

// Recovers the public key of an ECDSA signature (SEC 1, 4.1.6) over a prime-field curve and sets
// it as eckey's public point. 1 on success; 0 when the key is null or recid gives no point;
// -1 for a big-number or context failure; -2 for a curve-operation or point-allocation failure.
int ECDSA_SIG_recover_key_GFp(EC_KEY* eckey, ECDSA_SIG* ecsig, const unsigned char* msg, int msglen,
                              int recid, int check);

#endif
