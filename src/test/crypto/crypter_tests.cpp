/*
 * Tests passphrase derivation, encryption and decryption by CCrypter, the EncryptSecret and
 * DecryptSecret pair built for single secrets, and the stored CMasterKey record. The tests do not
 * read the key inside a crypter; they judge it by its output, so equal ciphertext for equal
 * plaintext stands for equal key and IV. A crypter must be given a key, directly or from a
 * passphrase, before it encrypts or decrypts. The last test joins the parts: it derives a key,
 * encrypts a master key into a record, serializes the record and recovers the master key from the
 * copy.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/crypter.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

namespace {


// ParseHex yields a plain byte vector, while CCrypter takes keys and plaintext as CKeyingMaterial,
// so the bytes are copied across.
CKeyingMaterial Material(const std::vector<unsigned char>& v) { return CKeyingMaterial(v.begin(), v.end()); }

// Gives n consecutive byte values starting at first, wrapping after 255. Two calls with different
// starting values differ in every position, which makes distinct keys easy to produce.
CKeyingMaterial Bytes(size_t n, unsigned char first = 1)
{
    CKeyingMaterial v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(first + i);
    return v;
}

// Eight bytes is the length that the derivation accepts; the tests below show seven and nine being
// refused.
const std::vector<unsigned char> SALT = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The derivation written out step by step: D = SHA-512(pass || salt), then rounds-1 more
// SHA-512 passes; key = D[0..31], IV = D[32..47].
void DeriveBySha512Chain(const std::string& pass, const std::vector<unsigned char>& salt, unsigned int rounds,
                         CKeyingMaterial& key, std::vector<unsigned char>& iv)
{
    // The results go out through references because ASSERT_EQ can only be used in a function that
    // returns void. A failed assertion leaves this helper but not the test that called it.
    std::vector<unsigned char> input(pass.begin(), pass.end());
    input.insert(input.end(), salt.begin(), salt.end());
    unsigned char d[64];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest(input.data(), input.size(), d, &len, EVP_sha512(), nullptr), 1);
    // Starts at 1 because the digest above was the first round. With rounds = 1 the loop does not
    // run.
    for (unsigned int i = 1; i < rounds; i++)
        ASSERT_EQ(EVP_Digest(d, 64, d, &len, EVP_sha512(), nullptr), 1);
    key.assign(d, d + 32);
    iv.assign(d + 32, d + 48);
    iv.resize(32, 0); // the cipher reads only the first 16 bytes
}

// Uses EXPECT_TRUE because a function that returns a value cannot contain a fatal assertion. After
// a failure the test goes on with whatever cipher holds.
std::vector<unsigned char> EncryptWith(CCrypter& crypter, const CKeyingMaterial& plain)
{
    std::vector<unsigned char> cipher;
    EXPECT_TRUE(crypter.Encrypt(plain, cipher));
    return cipher;
}

} // namespace

// Each row spoils one parameter and keeps the others valid, so a refusal can be traced to that
// parameter.
TEST(CCrypterPassphrase, RejectsBadParameters)
{
    struct Case { const char* why; size_t salt_size; unsigned int rounds; unsigned int method; };
    const Case cases[] = {
        {"7-byte salt", 7, 1000, 0},
        {"9-byte salt", 9, 1000, 0},
        {"empty salt", 0, 1000, 0},
        {"zero rounds", 8, 0, 0},
        {"unknown method", 8, 1000, 1},
    };
    for (const Case& c : cases) {
        CCrypter crypter;
        std::vector<unsigned char> salt(c.salt_size, 0x5a);
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(PassphraseString("passphrase"), salt, c.rounds, c.method)) << c.why;
        std::vector<unsigned char> cipher;
        EXPECT_FALSE(crypter.Encrypt(Bytes(32), cipher)) << c.why << ": no key may be set";
    }
}

// A failed derivation must not leave the first key in place, or a caller that missed the failure
// would encrypt under the earlier passphrase. SetKey behaves differently: its refusal keeps the
// existing key, as a later test shows.
TEST(CCrypterPassphrase, FailedDerivationWipesEarlierKey)
{
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(PassphraseString("first"), SALT, 10, 0));
    EXPECT_FALSE(crypter.SetKeyFromPassphrase(PassphraseString("second"), SALT, 10, 1));
    std::vector<unsigned char> cipher;
    EXPECT_FALSE(crypter.Encrypt(Bytes(32), cipher));
}

TEST(CCrypterPassphrase, MatchesSha512Chain)
{
    struct Case { const char* pass; unsigned int rounds; };
    // The rows cover an empty passphrase, where only the salt is hashed, a single round with no
    // repetition, the first repeated round, and 25000 rounds, the default count of a CMasterKey.
    const Case cases[] = {{"", 1}, {"a", 1}, {"correct horse", 2}, {"passphrase", 25000}};
    for (const Case& c : cases) {
        CCrypter derived;
        ASSERT_TRUE(derived.SetKeyFromPassphrase(PassphraseString(c.pass), SALT, c.rounds, 0));

        CKeyingMaterial key;
        std::vector<unsigned char> iv;
        DeriveBySha512Chain(c.pass, SALT, c.rounds, key, iv);
        CCrypter direct;
        ASSERT_TRUE(direct.SetKey(key, iv));

        const CKeyingMaterial plain = Bytes(32);
        // In CBC mode the IV enters the first block and the key enters each block, so equal
        // ciphertext confirms both halves of the derivation.
        EXPECT_EQ(EncryptWith(derived, plain), EncryptWith(direct, plain)) << c.pass << " x" << c.rounds;
    }
}

TEST(CCrypterPassphrase, DeterministicAndSaltSensitive)
{
    const CKeyingMaterial plain = Bytes(32);
    CCrypter a, b, c, d;
    ASSERT_TRUE(a.SetKeyFromPassphrase(PassphraseString("pass"), SALT, 100, 0));
    ASSERT_TRUE(b.SetKeyFromPassphrase(PassphraseString("pass"), SALT, 100, 0));
    std::vector<unsigned char> otherSalt = SALT;
    // Flips a single bit, turning the last salt byte from 0x88 into 0x89.
    otherSalt[7] ^= 1;
    ASSERT_TRUE(c.SetKeyFromPassphrase(PassphraseString("pass"), otherSalt, 100, 0));
    // One additional round must be enough to give another key.
    ASSERT_TRUE(d.SetKeyFromPassphrase(PassphraseString("pass"), SALT, 101, 0));

    EXPECT_EQ(EncryptWith(a, plain), EncryptWith(b, plain));
    EXPECT_NE(EncryptWith(a, plain), EncryptWith(c, plain));
    EXPECT_NE(EncryptWith(a, plain), EncryptWith(d, plain));
}

TEST(CCrypterCipher, KnownAnswerAes256Cbc)
{
    // First block of the AES-256 CBC example of NIST SP 800-38A (F.2.5); our padding adds a block.
    CCrypter crypter;
    std::vector<unsigned char> iv = ParseHex("000102030405060708090a0b0c0d0e0f");
    iv.resize(32, 0xee); // bytes past the AES block are not used
    ASSERT_TRUE(crypter.SetKey(Material(ParseHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")), iv));
    std::vector<unsigned char> cipher = EncryptWith(crypter, Material(ParseHex("6bc1bee22e409f96e93d7e117393172a")));
    // A plaintext of exactly one block gains a full block of padding, hence 32 bytes. Only the
    // first 16 are compared with the known answer, which does not cover the padding block.
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(std::vector<unsigned char>(cipher.begin(), cipher.begin() + 16),
              ParseHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));
}

// Padding adds 1 to 16 bytes, so the ciphertext length is (n / 16 + 1) * 16. 15 bytes fit in one
// block, while 16 need a second one: 16 / 16 + 1 = 2, or 32 bytes.
TEST(CCrypterCipher, RoundTripsWithPaddedLengths)
{
    struct Case { size_t plain; size_t cipher; };
    const Case cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {32, 48}, {48, 64}};
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Bytes(32, 7), std::vector<unsigned char>(32, 9)));
    for (const Case& c : cases) {
        const CKeyingMaterial plain = Bytes(c.plain);
        std::vector<unsigned char> cipher = EncryptWith(crypter, plain);
        EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
        CKeyingMaterial back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back)) << c.plain;
        EXPECT_EQ(back, plain) << c.plain;
    }
}

TEST(CCrypterCipher, RefusesWithoutKey)
{
    CCrypter crypter;
    std::vector<unsigned char> cipher;
    CKeyingMaterial plain;
    EXPECT_FALSE(crypter.Encrypt(Bytes(32), cipher));
    // 48 bytes is a whole number of blocks, so the length gives no reason to refuse and the
    // missing key is what is tested.
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(48, 1), plain));

    ASSERT_TRUE(crypter.SetKey(Bytes(32), std::vector<unsigned char>(32, 0)));
    crypter.CleanKey();
    EXPECT_FALSE(crypter.Encrypt(Bytes(32), cipher));
}

TEST(CCrypterCipher, SetKeyRejectsWrongSizesAndKeepsKey)
{
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Bytes(32), std::vector<unsigned char>(32, 3)));
    // This output is the reference for the key in place. The refused calls below use other key and
    // IV bytes, so taking over even part of them would change the final ciphertext.
    const std::vector<unsigned char> before = EncryptWith(crypter, Bytes(32));

    EXPECT_FALSE(crypter.SetKey(Bytes(31, 50), std::vector<unsigned char>(32, 4)));
    EXPECT_FALSE(crypter.SetKey(Bytes(33, 50), std::vector<unsigned char>(32, 4)));
    // The IV argument must be 32 bytes long even though the cipher reads only the first 16.
    EXPECT_FALSE(crypter.SetKey(Bytes(32, 50), std::vector<unsigned char>(16, 4)));
    EXPECT_FALSE(crypter.SetKey(CKeyingMaterial(), std::vector<unsigned char>(32, 4)));
    EXPECT_EQ(EncryptWith(crypter, Bytes(32)), before);
}

TEST(CCrypterCipher, DecryptRejectsDamagedCiphertext)
{
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Bytes(32), std::vector<unsigned char>(32, 3)));
    // 32 bytes of plaintext give 48 of ciphertext. The shortened copies below have 47 and 40
    // bytes, neither a multiple of the 16-byte block.
    const std::vector<unsigned char> cipher = EncryptWith(crypter, Bytes(32));
    CKeyingMaterial plain;

    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(), plain));
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(cipher.begin(), cipher.end() - 1), plain));
    EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(cipher.begin(), cipher.begin() + 40), plain));
}

TEST(CCrypterCipher, WrongKeyDoesNotRecoverPlaintext)
{
    const CKeyingMaterial plain = Bytes(32);
    CCrypter right;
    ASSERT_TRUE(right.SetKey(Bytes(32, 1), std::vector<unsigned char>(32, 3)));
    const std::vector<unsigned char> cipher = EncryptWith(right, plain);

    // A wrong key fails the padding check, or (rarely) yields 32 to 47 bytes that are not the secret.
    int failures = 0;
    // Tries 64 keys, starting from 2 because 1 is the right one. The keys are fixed, so the
    // outcome is the same in each run.
    for (unsigned char k = 2; k < 66; k++) {
        CCrypter wrong;
        ASSERT_TRUE(wrong.SetKey(Bytes(32, k), std::vector<unsigned char>(32, 3)));
        CKeyingMaterial out;
        if (!wrong.Decrypt(cipher, out)) {
            failures++;
            continue;
        }
        // Valid padding removes between 1 and 16 of the 48 bytes, which leaves 32 to 47.
        EXPECT_GE(out.size(), 32u);
        EXPECT_LE(out.size(), 47u);
        EXPECT_NE(out, plain);
    }
    EXPECT_GT(failures, 48); // a valid padding by chance happens for about 1 key in 256
}

TEST(EncryptSecret, RoundTripUnderMasterKey)
{
    const CKeyingMaterial master = Bytes(32, 100);
    const CKeyingMaterial secret = Bytes(32, 200);
    uint256 iv;
    iv.SetHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

    std::vector<unsigned char> cipher;
    ASSERT_TRUE(EncryptSecret(master, secret, iv, cipher));
    EXPECT_EQ(cipher.size(), 48u);

    CKeyingMaterial back;
    ASSERT_TRUE(DecryptSecret(master, cipher, iv, back));
    EXPECT_EQ(back, secret);

    // The IV is the first 16 bytes of the uint256 in storage order.
    CCrypter crypter;
    // The uint256 supplies the full 32 bytes that SetKey asks for. Equal output shows that
    // EncryptSecret is the same encryption with the master key as key.
    ASSERT_TRUE(crypter.SetKey(master, std::vector<unsigned char>(iv.begin(), iv.end())));
    EXPECT_EQ(EncryptWith(crypter, secret), cipher);
}

TEST(EncryptSecret, DifferentIvGivesDifferentCiphertext)
{
    // The key store derives the IV from the public key, so the compressed and the uncompressed
    // encoding of one secret encrypt differently.
    const CKeyingMaterial master = Bytes(32, 100);
    const CKeyingMaterial secret = Bytes(32, 200);
    // The two values differ in their lowest byte, which is stored first and so lies within the 16
    // bytes that the cipher uses.
    uint256 iv1(1), iv2(2);
    std::vector<unsigned char> c1, c2;
    ASSERT_TRUE(EncryptSecret(master, secret, iv1, c1));
    ASSERT_TRUE(EncryptSecret(master, secret, iv2, c2));
    EXPECT_NE(c1, c2);

    CKeyingMaterial back;
    // In CBC mode a wrong IV garbles only the first block. The padding sits in the last block and
    // can still be valid, so decryption may succeed with a wrong result. Either outcome is
    // accepted, as long as the secret does not come back.
    EXPECT_TRUE(!DecryptSecret(master, c1, iv2, back) || back != secret);
}

// An empty master key stands for the locked store, and a 16-byte one shows that a short key is
// refused too.
TEST(EncryptSecret, LockedStoreMasterKeyFails)
{
    const CKeyingMaterial secret = Bytes(32, 200);
    std::vector<unsigned char> cipher;
    CKeyingMaterial back;
    EXPECT_FALSE(EncryptSecret(CKeyingMaterial(), secret, uint256(1), cipher));
    EXPECT_FALSE(EncryptSecret(Bytes(16), secret, uint256(1), cipher));
    // Produces valid ciphertext, so the refusal below can come only from the empty master key.
    ASSERT_TRUE(EncryptSecret(Bytes(32), secret, uint256(1), cipher));
    EXPECT_FALSE(DecryptSecret(CKeyingMaterial(), cipher, uint256(1), back));
}

TEST(CMasterKeyRecord, DefaultSerialization)
{
    CMasterKey mk;
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << mk;
    // Two zero lengths for the empty encrypted key and salt, four bytes for derivation method 0,
    // then 25000 = 0x61A8 with its lowest byte first, and a closing zero byte.
    const std::vector<unsigned char> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA8, 0x61, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(ss.begin(), ss.end()), expected);
    EXPECT_EQ(GetSerializeSize(mk, SERTYPE_DISK, CLIENT_VERSION_NUMBER), 11u);

    CMasterKey back;
    // Moves the count away from its default, so the check below proves that it was read from the
    // stream.
    back.nDeriveIterations = 1;
    ss >> back;
    EXPECT_EQ(back.nDeriveIterations, 25000u);
    EXPECT_EQ(back.nDerivationMethod, 0u);
    EXPECT_TRUE(back.vchCryptedKey.empty());
    EXPECT_TRUE(back.vchSalt.empty());
}

TEST(CMasterKeyRecord, ProtectsMasterKeyWithPassphrase)
{
    // The wallet's use: derive from the record's parameters, encrypt the master key, read it back.
    const CKeyingMaterial master = Bytes(32, 42);
    CMasterKey mk;
    mk.vchSalt = SALT;
    mk.nDeriveIterations = 500;
    {
        // This crypter lives only inside the block. The decryption below has to rebuild its key
        // from the passphrase and the stored record.
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(PassphraseString("hunter2"), mk.vchSalt, mk.nDeriveIterations,
                                                 mk.nDerivationMethod));
        ASSERT_TRUE(crypter.Encrypt(master, mk.vchCryptedKey));
    }
    EXPECT_EQ(mk.vchCryptedKey.size(), 48u);

    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << mk;
    // The encrypted key and the salt each take a length byte plus their 48 and 8 bytes. Two 4-byte
    // integers and a closing byte follow, 67 in total.
    EXPECT_EQ(ss.size(), 1 + 48 + 1 + 8 + 4 + 4 + 1u);
    CMasterKey stored;
    ss >> stored;
    EXPECT_EQ(stored.vchCryptedKey, mk.vchCryptedKey);
    EXPECT_EQ(stored.vchSalt, mk.vchSalt);
    EXPECT_EQ(stored.nDeriveIterations, 500u);

    CCrypter right;
    ASSERT_TRUE(right.SetKeyFromPassphrase(PassphraseString("hunter2"), stored.vchSalt, stored.nDeriveIterations,
                                           stored.nDerivationMethod));
    CKeyingMaterial back;
    ASSERT_TRUE(right.Decrypt(stored.vchCryptedKey, back));
    EXPECT_EQ(back, master);

    CCrypter wrong;
    ASSERT_TRUE(wrong.SetKeyFromPassphrase(PassphraseString("hunter3"), stored.vchSalt, stored.nDeriveIterations,
                                           stored.nDerivationMethod));
    // A wrong passphrase usually fails the padding check but can pass it by chance, so both
    // outcomes are allowed. Decrypt must be tested first: after a refusal, back may still hold the
    // master key from the successful decryption above.
    EXPECT_TRUE(!wrong.Decrypt(stored.vchCryptedKey, back) || back != master);
}
