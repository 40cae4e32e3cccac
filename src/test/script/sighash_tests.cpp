// Signature hashing, CheckSig and the signature cache.
#include <gtest/gtest.h>

#include "crypto/key.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "util/util.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/scripttext_fixture.h"
#include "test/support/core/util_fixture.h"

#include <openssl/sha.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bytes a signature hash covers, written out by hand.
class Preimage
{
public:
    // Appends n least significant byte first: 0x01020304 goes in as 04 03 02 01. A negative int
    // converts to unsigned on the way in, so a version of -1 becomes ff ff ff ff.
    Preimage& U32(uint32_t n)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back((n >> (8 * i)) & 0xff);
        return *this;
    }
    Preimage& I64(int64_t v)
    {
        // Shifting an unsigned copy keeps negative values well defined. The value -1, used for a
        // null output, becomes eight ff bytes.
        uint64_t n = (uint64_t)v;
        for (int i = 0; i < 8; i++)
            bytes.push_back((n >> (8 * i)) & 0xff);
        return *this;
    }
    Preimage& Count(unsigned char n) // every count here is below 253
    {
        bytes.push_back(n);
        return *this;
    }
    // The length goes in as one byte, so v must stay below 253 bytes. The longest script hashed
    // through here is the 25-byte one with OP_HASH160. An empty v adds the single byte 00.
    Preimage& Data(const std::vector<unsigned char>& v)
    {
        Count((unsigned char)v.size());
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
    Preimage& Hash(const uint256& h)
    {
        // A hash has a fixed width, so it gets no length byte, unlike Data().
        bytes.insert(bytes.end(), h.begin(), h.end());
        return *this;
    }

    // SHA-256 applied twice, as a uint256 in digest byte order
    uint256 Digest() const
    {
        unsigned char h1[32], h2[32];
        SHA256(bytes.data(), bytes.size(), h1);
        SHA256(h1, sizeof(h1), h2);
        uint256 result;
        memcpy(result.begin(), h2, 32);
        return result;
    }

    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> B(const CScript& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Every byte is the same, so the value reads alike in either byte order and a test can't depend on
// which one is used.
uint256 HashOfByte(unsigned char c)
{
    uint256 h;
    memset(h.begin(), c, 32);
    return h;
}

// Three inputs and three outputs, every field distinct.
CTransaction ThreeByThree()
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.vin.resize(3);
    tx.vout.resize(3);
    for (int i = 0; i < 3; i++) {
        // The inputs get hashes of repeated 0x11, 0x22 and 0x33, with output indexes 10, 11 and
        // 12. A swapped or wrongly kept input therefore changes the digest.
        tx.vin[i].prevout.hash = HashOfByte(0x11 * (i + 1));
        tx.vin[i].prevout.n = 10 + i;
        tx.vin[i].scriptSig = CScript() << valtype(3, 0xa0 + i); // dropped by the hash
        tx.vin[i].nSequence = 100 + i;
        tx.vout[i].nValue = 1000 * (i + 1);
        // Each script is OP_DUP and a two-byte push that differs per output, so taking the wrong
        // output shows up even if the values were ignored.
        tx.vout[i].scriptPubKey = CScript() << OP_DUP << valtype(2, 0xb0 + i);
    }
    tx.nLockTime = 777;
    return tx;
}

// What the modified copy holds: which inputs, whose sequence numbers were zeroed, and which
// outputs (-1 stands for the null output).
struct CopyShape
{
    // Indexes into tx.vin, in the order in which they are serialized. The size is also the input
    // count that gets hashed.
    std::vector<int> vInputs;
    bool fZeroOtherSequences;
    std::vector<int> vOutputs;
};

// Builds the digest independently of SignatureHash(): it serializes the inputs and outputs that
// shape names straight from tx and hashes the result twice. The caller decides the shape, so
// nHashType affects nothing here except the type word at the end. Every index in shape must exist
// in tx, apart from -1 among the outputs.
uint256 ExpectedHash(const CTransaction& tx, unsigned int nIn, const CScript& scriptCode, const CopyShape& shape,
                     int nHashType)
{
    Preimage p;
    p.U32(tx.nVersion);
    p.Count((unsigned char)shape.vInputs.size());
    for (int i : shape.vInputs) {
        p.Hash(tx.vin[i].prevout.hash).U32(tx.vin[i].prevout.n);
        // Only the input being signed carries a script, and that is scriptCode, not its scriptSig.
        // Every other input contributes an empty script, the byte 00.
        p.Data((unsigned int)i == nIn ? B(scriptCode) : std::vector<unsigned char>());
        // The signed input keeps its own sequence even when the others are zeroed. For nIn=1 with
        // the flag set, the three words are 0, 101, 0.
        p.U32(((unsigned int)i != nIn && shape.fZeroOtherSequences) ? 0 : tx.vin[i].nSequence);
    }
    p.Count((unsigned char)shape.vOutputs.size());
    for (int o : shape.vOutputs) {
        // A null output is the value -1 with an empty script: eight ff bytes and then 00. It holds
        // the place of an earlier output so that the signed one keeps its index.
        if (o < 0)
            p.I64(-1).Data({});
        else
            p.I64(tx.vout[o].nValue).Data(B(tx.vout[o].scriptPubKey));
    }
    p.U32(tx.nLockTime);
    // The comparison is signed, so version -1 adds no comment, just like version 1. From version 2
    // on, an empty comment still adds its length byte 00.
    if (tx.nVersion > 1)
        p.Data(std::vector<unsigned char>(tx.strTxComment.begin(), tx.strTxComment.end()));
    // All four bytes of the type are hashed, so two types that select the same copy still give
    // different digests.
    p.U32((uint32_t)nHashType);
    return p.Digest();
}

// Runs a table of hash types against hand-written copy shapes, comparing SignatureHash() with
// ExpectedHash() for each. The why text is printed with a failing case.
TEST(SignatureHash, EachHashTypeSignsItsPartOfTheTransaction)
{
    struct Case
    {
        int nHashType;
        unsigned int nIn;
        CopyShape shape;
        const char* why;
    };
    // The low 5 bits pick the output rule and 0x80 picks the input rule: 0x43 & 0x1f is 3, SINGLE,
    // while 0x41 & 0x1f is 1, ALL. For SINGLE the output list ends at nIn, so input 1 gives {-1,
    // 1} and input 2 gives {-1, -1, 2}.
    const Case cases[] = {
        {SIGHASH_ALL, 1, {{0, 1, 2}, false, {0, 1, 2}}, "ALL signs every input and output"},
        {0x04, 1, {{0, 1, 2}, false, {0, 1, 2}}, "an unknown low value is ALL"},
        {0x00, 0, {{0, 1, 2}, false, {0, 1, 2}}, "zero is ALL"},
        {0x41, 2, {{0, 1, 2}, false, {0, 1, 2}}, "only 0x80 is a flag; 0x41 is ALL"},
        {SIGHASH_NONE, 1, {{0, 1, 2}, true, {}}, "NONE signs no output and frees the other sequences"},
        {SIGHASH_SINGLE, 1, {{0, 1, 2}, true, {-1, 1}}, "SINGLE keeps the outputs up to its own, earlier ones null"},
        {SIGHASH_SINGLE, 0, {{0, 1, 2}, true, {0}}, "SINGLE on input 0 keeps output 0 only"},
        {0x43, 2, {{0, 1, 2}, true, {-1, -1, 2}}, "0x43 is SINGLE by its low 5 bits"},
        {SIGHASH_ALL | SIGHASH_ANYONECANPAY, 1, {{1}, false, {0, 1, 2}}, "ANYONECANPAY keeps the own input"},
        {SIGHASH_NONE | SIGHASH_ANYONECANPAY, 2, {{2}, true, {}}, "NONE with ANYONECANPAY: one input, no outputs"},
        {SIGHASH_SINGLE | SIGHASH_ANYONECANPAY, 0, {{0}, true, {0}}, "SINGLE with ANYONECANPAY"},
    };
    CTransaction tx = ThreeByThree();
    CScript scriptCode = CScript() << OP_DUP << OP_HASH160 << valtype(20, 0x5a) << OP_EQUALVERIFY << OP_CHECKSIG;
    for (const Case& c : cases) {
        EXPECT_EQ(SignatureHash(scriptCode, tx, c.nIn, c.nHashType),
                  ExpectedHash(tx, c.nIn, scriptCode, c.shape, c.nHashType))
            << c.why;
    }
}

TEST(SignatureHash, HashTypeWordIsHashed)
{
    CTransaction tx = ThreeByThree();
    CScript scriptCode = CScript() << OP_1;
    // same copy, different type word
    EXPECT_NE(SignatureHash(scriptCode, tx, 0, 0x01), SignatureHash(scriptCode, tx, 0, 0x04));
    // the whole int is hashed, not only its low byte
    EXPECT_NE(SignatureHash(scriptCode, tx, 0, 0x01), SignatureHash(scriptCode, tx, 0, 0x101));
    // 0x101 has low 5 bits of 1 and no 0x80, so the copy is the full one. Only the type word
    // differs from plain ALL: 01 01 00 00 in place of 01 00 00 00.
    CopyShape all{{0, 1, 2}, false, {0, 1, 2}};
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, 0x101), ExpectedHash(tx, 0, scriptCode, all, 0x101));
}

TEST(SignatureHash, AnyoneCanPayWithNoneKeepsTheOwnSequence)
{
    CTransaction tx = ThreeByThree();
    CScript scriptCode = CScript() << OP_1;
    // the kept input keeps its sequence: changing another input's sequence changes nothing
    uint256 before = SignatureHash(scriptCode, tx, 1, SIGHASH_NONE | SIGHASH_ANYONECANPAY);
    // These three edits touch another input's sequence, another input's prevout and all outputs.
    // None of them is covered by this type, so the digest must stay the same.
    tx.vin[0].nSequence = 5;
    tx.vin[2].prevout.n = 99;
    tx.vout.clear();
    EXPECT_EQ(SignatureHash(scriptCode, tx, 1, SIGHASH_NONE | SIGHASH_ANYONECANPAY), before);
    // The counter-check: the signed input's own sequence is still covered, so without this step a
    // hash that ignored all sequences would pass too.
    tx.vin[1].nSequence = 5;
    EXPECT_NE(SignatureHash(scriptCode, tx, 1, SIGHASH_NONE | SIGHASH_ANYONECANPAY), before);
}

// An index with no matching input, or with SINGLE no matching output, yields the fixed value 1 and
// a log line instead of a digest. Callers get no separate error signal, so the value itself is
// part of the behaviour to keep.
TEST(SignatureHash, OutOfRangeInputsGiveTheValueOne)
{
    CTransaction tx = ThreeByThree();
    CScript scriptCode = CScript() << OP_1;
    {
        // Each failing call has its own scope and its own LogTail, because the text is compared
        // whole and must hold that call's message alone.
        LogTail log;
        EXPECT_EQ(SignatureHash(scriptCode, tx, 3, SIGHASH_ALL), uint256(1));
        EXPECT_EQ(log.Text(), "ERROR: SignatureHash() : nIn=3 out of range\n");
    }

    // Inputs 0 to 2 remain but only outputs 0 and 1, so input 2 is valid while its SINGLE output
    // is not.
    tx.vout.resize(2);
    {
        LogTail log;
        EXPECT_EQ(SignatureHash(scriptCode, tx, 2, SIGHASH_SINGLE), uint256(1));
        EXPECT_EQ(log.Text(), "ERROR: SignatureHash() : nOut=2 out of range\n");
    }
    // Dropping the other inputs doesn't renumber anything: the output is still looked up by the
    // original index 2.
    EXPECT_EQ(SignatureHash(scriptCode, tx, 2, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY), uint256(1));
    // Input 1 still has output 1, so the fixed value must not appear here.
    EXPECT_NE(SignatureHash(scriptCode, tx, 1, SIGHASH_SINGLE), uint256(1));
}

// Follows from the fixed value 1: a signature made over that constant is accepted for an input
// whose SINGLE output doesn't exist. Both CheckSig() alone and a complete script run must agree on
// this.
TEST(SignatureHash, SignatureOverTheValueOneVerifiesForSingleWithoutOutput)
{
    CTransaction tx = ThreeByThree();
    tx.vout.resize(2);
    CKey key;
    key.MakeNewKey(true);
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(key.Sign(uint256(1), vchSig));
    // The appended byte is what makes CheckSig() hash with SINGLE. With two outputs and nIn=2 that
    // leads to the value 1, the very value signed above.
    vchSig.push_back(SIGHASH_SINGLE);
    CScript scriptCode = CScript() << key.GetPubKey() << OP_CHECKSIG;
    valtype vchPubKey = key.GetPubKey().Raw();
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 2, 0, VERIFY_NOCACHE));
    // and the whole script verifies for input 2
    EXPECT_TRUE(VerifyScript(CScript() << vchSig, scriptCode, tx, 2, VERIFY_P2SH | VERIFY_STRICTENC, 0));
}

TEST(SignatureHash, CodeSeparatorsAtOperationBoundariesAreRemoved)
{
    CTransaction tx = ThreeByThree();
    // 01 ab | ab | 51: the first 0xab is pushed data, the second a separator
    CScript scriptCode = ParseScriptText("[ab] CODESEPARATOR 1 CODESEPARATOR");
    // In bytes, 01 ab ab 51 ab must shrink to 01 ab 51. Removing every 0xab byte blindly would
    // also destroy the pushed data, so the script has to be walked operation by operation.
    CScript stripped = ParseScriptText("[ab] 1");
    CopyShape all{{0, 1, 2}, false, {0, 1, 2}};
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, SIGHASH_ALL), ExpectedHash(tx, 0, stripped, all, SIGHASH_ALL));
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, SIGHASH_ALL), SignatureHash(stripped, tx, 0, SIGHASH_ALL));
}

// Changes the comment and version of one transaction in steps and compares digests, to pin down
// exactly when the comment is covered.
TEST(SignatureHash, CommentIsHashedFromVersionTwo)
{
    CTransaction tx = ThreeByThree();
    CScript scriptCode = CScript() << OP_1;
    CopyShape all{{0, 1, 2}, false, {0, 1, 2}};

    tx.strTxComment = "hi";
    uint256 v1 = SignatureHash(scriptCode, tx, 0, SIGHASH_ALL);
    EXPECT_EQ(v1, ExpectedHash(tx, 0, scriptCode, all, SIGHASH_ALL)); // no comment at version 1
    // At version 1 a different comment must leave the digest unchanged.
    tx.strTxComment = "other";
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, SIGHASH_ALL), v1);

    tx.nVersion = 2;
    tx.strTxComment = "hi";
    uint256 v2 = SignatureHash(scriptCode, tx, 0, SIGHASH_ALL);
    EXPECT_EQ(v2, ExpectedHash(tx, 0, scriptCode, all, SIGHASH_ALL));
    tx.strTxComment = "";
    uint256 v2empty = SignatureHash(scriptCode, tx, 0, SIGHASH_ALL);
    EXPECT_EQ(v2empty, ExpectedHash(tx, 0, scriptCode, all, SIGHASH_ALL)); // one byte 00
    EXPECT_NE(v2, v2empty);

    // a negative version hashes no comment either
    tx.nVersion = -1;
    tx.strTxComment = "hi";
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, SIGHASH_ALL), ExpectedHash(tx, 0, scriptCode, all, SIGHASH_ALL));
}

TEST(SignatureHash, LeavesTheCallersScriptAndTransactionAlone)
{
    CTransaction tx = ThreeByThree();
    CTransaction copy = tx;
    // The separator, SINGLE and ANYONECANPAY together make the hash strip the script, cut the
    // outputs and drop inputs, so an edit made on the caller's objects instead of on a copy would
    // be noticed.
    CScript scriptCode = ParseScriptText("CODESEPARATOR 1");
    CScript codeCopy = scriptCode;
    SignatureHash(scriptCode, tx, 1, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY);
    EXPECT_TRUE(tx == copy);
    EXPECT_EQ(tx.vin[0].scriptSig, copy.vin[0].scriptSig);
    EXPECT_EQ(scriptCode, codeCopy);
}

// ---------------------------------------------------------------------------------------
// CheckSig and the cache.

class CheckSigTest : public testing::Test
{
protected:
    // The order matters: the script embeds the public key, so the key and its raw bytes must exist
    // first. A new key per test also means new digests and cache entries per test.
    void SetUp() override
    {
        key.MakeNewKey(true);
        vchPubKey = key.GetPubKey().Raw();
        tx = ThreeByThree();
        scriptCode = CScript() << vchPubKey << OP_CHECKSIG;
    }

    // Signs the digest for nHashType and appends the same type as one byte, which is how
    // CheckSig() learns what to hash. Types above 0xff would lose their high bits in that byte and
    // no longer match the signed digest.
    valtype SignInput(unsigned int nIn, int nHashType)
    {
        uint256 hash = SignatureHash(scriptCode, tx, nIn, nHashType);
        valtype vchSig;
        EXPECT_TRUE(key.Sign(hash, vchSig));
        vchSig.push_back((unsigned char)nHashType);
        return vchSig;
    }

    // Takes its argument by value, so the caller's signature keeps its last byte. The argument
    // must not be empty.
    static valtype WithoutHashType(valtype vchSig)
    {
        vchSig.pop_back();
        return vchSig;
    }

    CKey key;
    valtype vchPubKey;
    CTransaction tx;
    CScript scriptCode;
};

TEST_F(CheckSigTest, RefusesEmptySignatureMismatchedTypeAndBadKey)
{
    valtype vchSig = SignInput(0, SIGHASH_ALL | SIGHASH_ANYONECANPAY);
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 0, 0, VERIFY_NOCACHE));
    // The sixth argument is the required type. Zero accepts whatever the signature's byte says,
    // and any other value must equal that byte: here ALL with ANYONECANPAY is 0x81, so 0x81 passes
    // and plain ALL fails.
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 0, 0x81, VERIFY_NOCACHE));
    EXPECT_FALSE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 0, SIGHASH_ALL, VERIFY_NOCACHE));
    EXPECT_FALSE(CheckSig(valtype(), vchPubKey, scriptCode, tx, 0, 0, VERIFY_NOCACHE));
    // These 33 bytes have the length and prefix of a compressed key but are not the signer's key.
    EXPECT_FALSE(CheckSig(vchSig, valtype(33, 0x02), scriptCode, tx, 0, 0, VERIFY_NOCACHE));
    EXPECT_FALSE(CheckSig(vchSig, valtype(), scriptCode, tx, 0, 0, VERIFY_NOCACHE));
    // another input, another digest
    EXPECT_FALSE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 1, 0, VERIFY_NOCACHE));

    // valid over the required type's digest, but the byte names another type
    valtype vchRelabelled = SignInput(0, SIGHASH_ALL);
    EXPECT_TRUE(CheckSig(vchRelabelled, vchPubKey, scriptCode, tx, 0, SIGHASH_ALL, VERIFY_NOCACHE));
    // Only the type byte changes; the signature proper still fits the ALL digest. The refusal must
    // therefore come from comparing the byte with the required type, not from the signature check.
    vchRelabelled.back() = SIGHASH_ALL | SIGHASH_ANYONECANPAY;
    EXPECT_FALSE(CheckSig(vchRelabelled, vchPubKey, scriptCode, tx, 0, SIGHASH_ALL, VERIFY_NOCACHE));
}

// Uses the process-wide cache that CheckSig() fills, looking entries up directly to see what was
// stored. The first lookup must come before the call without VERIFY_NOCACHE, which adds the entry.
TEST_F(CheckSigTest, ValidSignatureEntersTheCacheUnlessNoCache)
{
    CSignatureCache& cache = CSignatureCache::Instance();

    valtype vchSig = SignInput(1, SIGHASH_ALL);
    uint256 hash = SignatureHash(scriptCode, tx, 1, SIGHASH_ALL);
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 1, 0, VERIFY_NOCACHE));
    EXPECT_FALSE(cache.Get(hash, WithoutHashType(vchSig), vchPubKey));
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 1, 0, 0));
    EXPECT_TRUE(cache.Get(hash, WithoutHashType(vchSig), vchPubKey));
    // the entry is the signature without its hash-type byte
    EXPECT_FALSE(cache.Get(hash, vchSig, vchPubKey));

    // a failed check stores nothing
    valtype vchBad = vchSig;
    // The last byte is the hash type, so size() - 2 is the final byte of the signature itself.
    // Flipping it leaves the digest the same and the signature wrong.
    vchBad[vchBad.size() - 2] ^= 1;
    EXPECT_FALSE(CheckSig(vchBad, vchPubKey, scriptCode, tx, 1, 0, 0));
    EXPECT_FALSE(cache.Get(hash, WithoutHashType(vchBad), vchPubKey));
}

TEST_F(CheckSigTest, CachedEntrySparesTheVerification)
{
    // An entry for a key that is not even a valid key: only a cache hit can accept it.
    valtype vchSig = SignInput(2, SIGHASH_ALL);
    valtype vchFakeKey(33, 0x07);
    uint256 hash = SignatureHash(scriptCode, tx, 2, SIGHASH_ALL);
    // Shows first that the fake key is refused on its own merits; otherwise the acceptance below
    // would prove nothing about the cache.
    EXPECT_FALSE(CheckSig(vchSig, vchFakeKey, scriptCode, tx, 2, 0, 0));
    // The entry must match what CheckSig() looks up: the digest, the signature without its type
    // byte, and the key bytes.
    CSignatureCache::Instance().Set(hash, WithoutHashType(vchSig), vchFakeKey);
    EXPECT_TRUE(CheckSig(vchSig, vchFakeKey, scriptCode, tx, 2, 0, 0));
}

TEST_F(CheckSigTest, ZeroCacheSizeStoresNothing)
{
    ArgsGuard args;
    SetArg("-maxsigcachesize", "0");
    tx.nLockTime = 4242; // a digest no other test caches
    valtype vchSig = SignInput(0, SIGHASH_ALL);
    uint256 hash = SignatureHash(scriptCode, tx, 0, SIGHASH_ALL);
    EXPECT_TRUE(CheckSig(vchSig, vchPubKey, scriptCode, tx, 0, 0, 0));
    EXPECT_FALSE(CSignatureCache::Instance().Get(hash, WithoutHashType(vchSig), vchPubKey));

    // A fresh cache makes the size meaningful, since the shared one may hold entries from other
    // tests.
    CSignatureCache local;
    local.Set(hash, vchSig, vchPubKey);
    EXPECT_EQ(local.Size(), 0u);
    // A negative limit has to behave like zero. Taken as an unsigned size, -5 would be a huge
    // limit and the entry would be stored.
    SetArg("-maxsigcachesize", "-5");
    local.Set(hash, vchSig, vchPubKey);
    EXPECT_EQ(local.Size(), 0u);
}

TEST(SignatureCache, EntriesDifferBySignatureAndKey)
{
    CSignatureCache cache;
    uint256 hash = HashOfByte(0x33);
    // The lookups below vary one part at a time. The shortened signature and the key with an extra
    // zero byte check that whole vectors are compared, lengths included, so a common prefix is no
    // match.
    valtype sig{1, 2, 3}, key{2, 9};
    cache.Set(hash, sig, key);
    EXPECT_TRUE(cache.Get(hash, sig, key));
    EXPECT_FALSE(cache.Get(HashOfByte(0x34), sig, key));
    EXPECT_FALSE(cache.Get(hash, valtype{1, 2}, key));
    EXPECT_FALSE(cache.Get(hash, sig, valtype{2, 9, 0}));
    cache.Set(hash, sig, key); // already present
    EXPECT_EQ(cache.Size(), 1u);
    cache.Set(hash, valtype{1, 2}, key);
    EXPECT_EQ(cache.Size(), 2u);
}

// With limit 10 the size settles at 11, the limit plus the newest entry. That fits evicting down
// to the limit first and inserting afterwards, which is also why the entry just added can't be the
// one evicted.
TEST(SignatureCache, HoldsAtMostTheLimitPlusOne)
{
    ArgsGuard args;
    SetArg("-maxsigcachesize", "10");
    CSignatureCache cache;
    valtype sig{1}, key{2};
    for (int i = 0; i < 200; i++) {
        uint256 hash = GetRandHash();
        cache.Set(hash, sig, key);
        EXPECT_LE(cache.Size(), 11u);
        EXPECT_TRUE(cache.Get(hash, sig, key)) << "the newest entry is kept";
    }
    EXPECT_EQ(cache.Size(), 11u);

    // a lower limit shrinks the set at the next insertion
    SetArg("-maxsigcachesize", "3");
    cache.Set(GetRandHash(), sig, key);
    // One insertion takes the set from 11 to 4: eight entries go to reach the new limit 3, then
    // the new one is added.
    EXPECT_EQ(cache.Size(), 4u);
}

TEST(SignatureCache, ClearForgetsEveryEntryAndFreesTheLimit)
{
    ArgsGuard args;
    SetArg("-maxsigcachesize", "10");
    CSignatureCache cache;
    valtype sig{1}, key{2};
    std::vector<uint256> vHashes;
    // Eleven entries are the most that limit 10 holds without evicting, so all of them are present
    // before Clear().
    for (int i = 0; i < 11; i++) {
        vHashes.push_back(GetRandHash());
        cache.Set(vHashes.back(), sig, key);
    }
    ASSERT_EQ(cache.Size(), 11u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    for (const uint256& hash : vHashes)
        EXPECT_FALSE(cache.Get(hash, sig, key));
    // the count went down with the entries: eleven new ones fit again without eviction
    for (int i = 0; i < 11; i++)
        cache.Set(vHashes[i], sig, key);
    // A size counter left at 11 by Clear() would cause evictions during the refill, and some of
    // these entries would be missing.
    EXPECT_EQ(cache.Size(), 11u);
    for (const uint256& hash : vHashes)
        EXPECT_TRUE(cache.Get(hash, sig, key));
}

TEST(SignatureCache, EvictionIsNotByAge)
{
    // With random eviction some of the first entries outlive later ones.
    ArgsGuard args;
    SetArg("-maxsigcachesize", "50");
    CSignatureCache cache;
    valtype sig{1}, key{2};
    std::vector<uint256> hashes;
    for (int i = 0; i < 100; i++) {
        hashes.push_back(GetRandHash());
        cache.Set(hashes.back(), sig, key);
    }
    // After 100 insertions 51 entries remain, so 49 were evicted. If each eviction took the latest
    // entry, 0 to 49 would all stay and the count would be 50, which the upper bound rejects. A
    // uniform random pick would leave about 19 of them.
    int nFirstHalfKept = 0;
    for (int i = 0; i < 50; i++)
        nFirstHalfKept += cache.Get(hashes[i], sig, key);
    EXPECT_GT(nFirstHalfKept, 0);
    EXPECT_LT(nFirstHalfKept, 50);
}

TEST(SignatureCache, BoundAndNewestEntryHoldWhereverTheHashesFall)
{
    // Hashes crowded into one part of the order (the same top byte) or spread over all of it:
    // eviction finds an entry either way and the newest is kept.
    struct Case { const char* name; bool fCrowded; };
    const Case cases[] = {{"spread", false}, {"same top byte", true}};
    ArgsGuard args;
    SetArg("-maxsigcachesize", "5");
    for (const Case& c : cases) {
        CSignatureCache cache;
        valtype sig{1}, key{2};
        for (int i = 0; i < 100; i++) {
            uint256 hash = GetRandHash();
            // The last stored byte is the most significant one in the order of uint256. Fixing it
            // packs all entries into a narrow range, so a position drawn at random over the full
            // range will mostly fall outside them.
            if (c.fCrowded)
                *(hash.end() - 1) = 0x7f;
            cache.Set(hash, sig, key);
            ASSERT_TRUE(cache.Get(hash, sig, key)) << c.name << ", entry " << i;
            ASSERT_LE(cache.Size(), 6u) << c.name;
        }
        EXPECT_EQ(cache.Size(), 6u) << c.name;
    }
}

// Eight threads insert their own entries and look up their own and the others' at once.
// Without eviction every inserted entry is found from its insertion on and nothing else is;
// with a small limit the entries never exceed it by more than one at any instant.
TEST(SignatureCache, ConcurrentInsertsAndLookupsStayExact)
{
    struct Case { const char* name; int nLimit; int nPerThread; };
    const Case cases[] = {{"no eviction", 100000, 1500}, {"evicting", 40, 1500}};
    const int nThreads = 8;
    for (const Case& c : cases) {
        ArgsGuard args;
        SetArg("-maxsigcachesize", std::to_string(c.nLimit));
        CSignatureCache cache;
        // All threads together insert 8 * 1500 = 12000 entries. That stays under 100000, so
        // nothing is evicted in the first case, and far exceeds 40 in the second.
        const bool fEvicting = c.nLimit < nThreads * c.nPerThread;

        // hashes[t][i]: entry i of thread t; its signature names the thread, so the threads'
        // entries differ even on equal hashes.
        std::vector<std::vector<uint256>> hashes(nThreads);
        for (auto& v : hashes)
            for (int i = 0; i < c.nPerThread; i++)
                v.push_back(GetRandHash());
        const valtype key{3, 3};
        // One counter per thread, published after each insertion. A reader that sees n may rely on
        // entries 0 to n - 1 of that thread having been inserted.
        std::atomic<int> nInserted[nThreads];
        for (auto& n : nInserted)
            n = 0;
        std::atomic<int> nWrong{0};
        std::atomic<bool> fDone{false};
        std::atomic<size_t> nMaxSeen{0};

        // Samples the size while the workers run. It is the only writer of nMaxSeen, so the
        // separate compare and store can't lose a larger value.
        std::thread monitor([&] {
            while (!fDone) {
                size_t n = cache.Size();
                if (n > nMaxSeen)
                    nMaxSeen = n;
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; t++) {
            // t is captured by value because the loop goes on changing it. Everything else is
            // shared by reference, which holds because all threads are joined before those objects
            // go out of scope.
            threads.emplace_back([&, t] {
                const valtype sig{(unsigned char)t, 0x30};
                const valtype sigOther{(unsigned char)t, 0x31}; // never inserted
                for (int i = 0; i < c.nPerThread; i++) {
                    cache.Set(hashes[t][i], sig, key);
                    // Must follow Set(): raising the counter first would let another thread look
                    // for an entry that isn't in the cache yet.
                    nInserted[t] = i + 1;
                    if (!fEvicting && !cache.Get(hashes[t][i], sig, key))
                        nWrong++;
                    if (cache.Get(hashes[t][i], sigOther, key))
                        nWrong++;
                    // an entry another thread has already inserted
                    int u = (t + 1 + i) % nThreads;
                    // Read once, so that the test for zero and the modulo below use the same
                    // number even while the other thread advances. When i % 8 is 7, u is t itself,
                    // whose counter already includes entry i.
                    int nTheirs = nInserted[u];
                    if (!fEvicting && nTheirs > 0) {
                        const valtype sigTheirs{(unsigned char)u, 0x30};
                        if (!cache.Get(hashes[u][i % nTheirs], sigTheirs, key))
                            nWrong++;
                    }
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
        // The workers are joined first so that the monitor watches the whole run; it loops until
        // this flag is set, so joining it earlier would never return.
        fDone = true;
        monitor.join();

        EXPECT_EQ(nWrong.load(), 0) << c.name;
        EXPECT_LE(nMaxSeen.load(), (size_t)c.nLimit + 1) << c.name;
        if (fEvicting) {
            EXPECT_LE(cache.Size(), (size_t)c.nLimit + 1) << c.name;
            EXPECT_GE(cache.Size(), 1u) << c.name;
        } else {
            // Without eviction the size must be exact: a lost insertion would make it smaller and
            // a double count larger.
            EXPECT_EQ(cache.Size(), (size_t)(nThreads * c.nPerThread)) << c.name;
            for (int t = 0; t < nThreads; t++)
                for (const uint256& hash : hashes[t])
                    ASSERT_TRUE(cache.Get(hash, valtype{(unsigned char)t, 0x30}, key)) << c.name;
        }
        // Every entry still held is one that was inserted: the count of found entries over all
        // inserted ones equals the size.
        size_t nFound = 0;
        for (int t = 0; t < nThreads; t++)
            for (const uint256& hash : hashes[t])
                nFound += cache.Get(hash, valtype{(unsigned char)t, 0x30}, key);
        EXPECT_EQ(nFound, cache.Size()) << c.name;
    }
}

// Eight threads verify the same signatures at once through the shared cache while it is
// filled and evicted (a small limit forces evictions). Run under ThreadSanitizer.
TEST(SignatureCache, ConcurrentChecksFromEightThreads)
{
    ArgsGuard args;
    // The limit is below the 24 signatures, so later rounds meet both cached entries and ones that
    // were evicted and must be verified again.
    SetArg("-maxsigcachesize", "16");
    const int nSigs = 24;
    CKey key;
    key.MakeNewKey(true);
    valtype vchPubKey = key.GetPubKey().Raw();
    CScript scriptCode = CScript() << vchPubKey << OP_CHECKSIG;

    std::vector<CTransaction> txs(nSigs);
    std::vector<valtype> sigs(nSigs);
    for (int i = 0; i < nSigs; i++) {
        txs[i] = ThreeByThree();
        // The lock time is the only difference between the transactions, and it is enough to give
        // each its own digest. All transactions and signatures are complete before the threads
        // start and are only read afterwards.
        txs[i].nLockTime = 90000 + i;
        uint256 hash = SignatureHash(scriptCode, txs[i], 0, SIGHASH_ALL);
        ASSERT_TRUE(key.Sign(hash, sigs[i]));
        sigs[i].push_back(SIGHASH_ALL);
    }

    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; round++) {
                for (int i = 0; i < nSigs; i++) {
                    // Each thread starts three signatures further on, thread 2 at index 6 for
                    // example, so the threads mix lookups and insertions of different entries.
                    int k = (i + t * 3) % nSigs;
                    // Signatures 0, 5, 10, 15 and 20 are checked without the cache, so uncached
                    // checks run alongside cached ones and must give the same answers.
                    unsigned int flags = (k % 5 == 0) ? VERIFY_NOCACHE : 0;
                    if (!CheckSig(sigs[k], vchPubKey, scriptCode, txs[k], 0, 0, flags))
                        nWrong++;
                    // the signature of another transaction must never pass
                    if (CheckSig(sigs[k], vchPubKey, scriptCode, txs[(k + 1) % nSigs], 0, 0, flags))
                        nWrong++;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(nWrong.load(), 0);
    // The shared cache may still hold entries from earlier tests, but an insertion under the limit
    // of 16 trims it, leaving at most 16 + 1.
    EXPECT_LE(CSignatureCache::Instance().Size(), 17u);
}

} // namespace
