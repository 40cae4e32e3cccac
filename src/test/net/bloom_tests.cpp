/*
 * Checks how a Bloom filter is sized, filled, matched against transactions and serialized,
 * comparing it with byte values and results worked out in the tests. Small helpers build a paying
 * transaction and one that spends it; the matching tests insert an element first and then pass the
 * transaction to IsRelevantAndUpdate. That call can also write outpoints into the filter, so the
 * order of checks matters: the outpoint is looked up before and after it. Several tests set the
 * filter's fields directly to reach states the constructor would not produce. The tests share no
 * state with each other.
 */
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/key.h"
#include "primitives/block.h"
#include "net/bloom.h"
#include "script/script.h"
#include "test/support/core/bytes_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

#include <vector>

namespace {

CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// A transaction with one output paying by the given script.
CTransaction Paying(const CScript& script)
{
    CTransaction tx;
    tx.vin.resize(1);
    // The input points at a made-up transaction, which is enough because nothing here looks the
    // spent output up.
    tx.vin[0].prevout = COutPoint(Hash2(Bytes{1, 2, 3}), 0);
    tx.vout.push_back(CTxOut(5000, script));
    return tx;
}

// A transaction spending output n of txFrom with an empty signature script.
CTransaction Spending(const CTransaction& txFrom, unsigned int n)
{
    CTransaction tx;
    // The outpoint holds the ID of txFrom as it is now, so txFrom must be complete before this
    // call; a later change would give it another ID.
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), n)));
    tx.vout.push_back(CTxOut(4000, CScript() << OP_TRUE));
    return tx;
}

} // namespace

TEST(Bloom, SizingAndCaps)
{
    struct Case {
        unsigned int n;
        double rate;
        size_t bytes;
        unsigned int hashes;
    };
    // For 10 elements at 0.01 the usual formula asks for about 95.9 bits, cut to 11 whole bytes.
    // Those 88 bits over 10 elements are cut to 8 before the multiplication by ln 2, which gives
    // 5.5 and so 5 functions; exact division would give 6.
    const Case cases[] = {
        {1000, 0.0001, 2396, 13},
        {1000000, 0.0001, 36000, 0}, // the byte cap leaves under one bit per element
        {10, 0.01, 11, 5},
        {1, 1e-20, 11, 50}, // the hash-function cap
        {3, 0.5, 0, 0},     // fewer than 8 bits round down to no bytes
    };
    for (const Case& c : cases) {
        CBloomFilter f(c.n, c.rate, 7, FILTER_UPDATE_ALL);
        EXPECT_EQ(c.bytes, f.vchBits.size()) << c.n << " @ " << c.rate;
        EXPECT_EQ(c.hashes, f.nHashCount) << c.n << " @ " << c.rate;
        EXPECT_EQ(7u, f.nTweakSeed);
        EXPECT_EQ(FILTER_UPDATE_ALL, f.nUpdateFlags);
        EXPECT_TRUE(f.IsWithinSizeConstraints());
        for (unsigned char b : f.vchBits)
            ASSERT_EQ(0, b);
    }
}

TEST(Bloom, SizeConstraints)
{
    struct Case {
        size_t bytes;
        unsigned int hashes;
        bool ok;
    };
    // Both limits are inclusive: 36000 bytes and 50 functions pass, and one more of either fails.
    // An entirely empty filter is within them.
    const Case cases[] = {
        {36000, 50, true},
        {36001, 50, false},
        {36000, 51, false},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        CBloomFilter f;
        f.vchBits.resize(c.bytes);
        f.nHashCount = c.hashes;
        EXPECT_EQ(c.ok, f.IsWithinSizeConstraints()) << c.bytes << " " << c.hashes;
    }
}

TEST(Bloom, BitsAndSeedsOfEachHashFunction)
{
    const Bytes data = {'a', 'b', 'c'};
    CBloomFilter f;
    f.vchBits.assign(4, 0);
    f.nHashCount = 2;
    f.nTweakSeed = 5;
    f.insert(data);
    Bytes expect(4, 0);
    for (unsigned int i = 0; i < 2; i++) {
        // Each function has its own seed, 5 for the first and 0xFBA4C795 + 5 for the second, with
        // unsigned arithmetic that may wrap. Four bytes give 32 positions; bit 13, for example, is
        // bit 5 of byte 1, value 0x20.
        unsigned int bit = MurmurHash3(i * 0xFBA4C795u + 5u, data) % 32;
        expect[bit / 8] |= 1 << (bit % 8); // least significant bit first
    }
    EXPECT_EQ(expect, f.vchBits);
    EXPECT_TRUE(f.contains(data));

    // Outpoints are hashed as their 36-byte serialization, hashes as their 32 stored bytes.
    CBloomFilter g(100, 0.001, 0, FILTER_UPDATE_NONE);
    uint256 h = Hash2(data);
    COutPoint op(h, 0x01020304);
    g.insert(op);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << op;
    EXPECT_TRUE(g.contains(Bytes(ss.begin(), ss.end())));
    // The neighbouring output index must miss. Data and seed are fixed, so the outcome is the same
    // on each run and cannot fail by chance.
    EXPECT_FALSE(g.contains(COutPoint(h, 0x01020305)));
    g.insert(h);
    EXPECT_TRUE(g.contains(Bytes(h.begin(), h.end())));
}

TEST(Bloom, MatchAllAndEmptyFilters)
{
    CKey key = NewKey();
    CTransaction tx = Paying(CScript() << key.GetPubKey() << OP_CHECKSIG);

    CBloomFilter all;
    // With every bit set, any lookup succeeds and no insert can alter the byte. The match below
    // would add an outpoint under FILTER_UPDATE_ALL, and the filter still reads 0xff afterwards.
    all.vchBits = {0xff};
    all.nHashCount = 3;
    all.nUpdateFlags = FILTER_UPDATE_ALL;
    all.insert(Bytes{1, 2, 3});
    EXPECT_EQ(Bytes{0xff}, all.vchBits);
    EXPECT_TRUE(all.contains(Bytes{9}));
    EXPECT_TRUE(all.IsRelevantAndUpdate(tx, tx.GetHash()));
    EXPECT_EQ(Bytes{0xff}, all.vchBits);

    // No bytes but hash functions: nothing matches, and nothing divides by zero.
    CBloomFilter empty;
    empty.nHashCount = 5;
    empty.nUpdateFlags = FILTER_UPDATE_ALL;
    empty.insert(Bytes{1});
    EXPECT_TRUE(empty.vchBits.empty());
    EXPECT_FALSE(empty.contains(Bytes{1}));
    EXPECT_FALSE(empty.IsRelevantAndUpdate(tx, tx.GetHash()));

    // No hash functions: every element is contained.
    CBloomFilter none;
    none.vchBits.assign(8, 0);
    // A lookup fails only when some function finds its bit clear. With no functions there is
    // nothing to fail, even though all 64 bits are zero.
    EXPECT_TRUE(none.contains(Bytes{1}));
}

TEST(Bloom, UpdateRules)
{
    enum Kind { KEYHASH, PUBKEY, MULTISIG };
    struct Case {
        unsigned char flags;
        Kind kind;
        bool spendRelevant; // whether the outpoint was added
    };
    // The key-only mode records the outpoint for public key and multisig outputs but not for a key
    // hash. FILTER_UPDATE_MASK is the value with both low bits set, which equals neither updating
    // mode, so it records nothing.
    const Case cases[] = {
        {FILTER_UPDATE_NONE, KEYHASH, false},
        {FILTER_UPDATE_NONE, PUBKEY, false},
        {FILTER_UPDATE_ALL, KEYHASH, true},
        {FILTER_UPDATE_ALL, PUBKEY, true},
        {FILTER_UPDATE_P2PUBKEY_ONLY, KEYHASH, false},
        {FILTER_UPDATE_P2PUBKEY_ONLY, PUBKEY, true},
        {FILTER_UPDATE_P2PUBKEY_ONLY, MULTISIG, true},
        {FILTER_UPDATE_MASK, PUBKEY, false},
        {FILTER_UPDATE_ALL | 4, KEYHASH, true}, // only the low two bits count
    };
    for (const Case& c : cases) {
        CKey key = NewKey(), other = NewKey();
        CScript script;
        // The bytes put into the filter, which must equal one whole push in the script: the hash
        // for KEYHASH, the serialized public key otherwise.
        Bytes element;
        switch (c.kind) {
        case KEYHASH: {
            CKeyID id = key.GetPubKey().GetID();
            script.SetDestination(id);
            element = Bytes(id.begin(), id.end());
            break;
        }
        case PUBKEY:
            script << key.GetPubKey() << OP_CHECKSIG;
            element = key.GetPubKey().Raw();
            break;
        case MULTISIG:
            // The watched key comes second, so a match shows that the pushes after the first are
            // examined too.
            ASSERT_TRUE(script.SetMultisig(1, {other, key}));
            element = key.GetPubKey().Raw();
            break;
        }
        CTransaction tx = Paying(script);
        CTransaction spend = Spending(tx, 0);
        // Keys are random, so a false positive is possible in principle; the rate of one in a
        // million makes it negligible.
        CBloomFilter f(10, 0.000001, 0, c.flags);
        f.insert(element);
        SCOPED_TRACE(testing::Message() << "flags " << (int)c.flags << " kind " << c.kind);
        EXPECT_FALSE(f.contains(spend.vin[0].prevout));
        EXPECT_TRUE(f.IsRelevantAndUpdate(tx, tx.GetHash()));
        EXPECT_EQ(c.spendRelevant, f.contains(COutPoint(tx.GetHash(), 0)));
        // The spending transaction has an empty signature script and an output without data, so
        // the outpoint recorded by the call on tx is what makes it relevant.
        EXPECT_EQ(c.spendRelevant, f.IsRelevantAndUpdate(spend, spend.GetHash()));
    }
}

TEST(Bloom, EveryOutputIsExaminedAfterAMatch)
{
    CKey a = NewKey(), b = NewKey();
    CTransaction tx = Paying(CScript() << a.GetPubKey() << OP_CHECKSIG);
    // Output 1 pushes no data and must stay unrecorded. It sits between two matching outputs, so a
    // scan that stopped at the first match would miss output 2.
    tx.vout.push_back(CTxOut(1, CScript() << OP_RETURN));
    tx.vout.push_back(CTxOut(1, CScript() << b.GetPubKey() << OP_CHECKSIG));
    CBloomFilter f(10, 0.000001, 0, FILTER_UPDATE_ALL);
    f.insert(a.GetPubKey().Raw());
    f.insert(b.GetPubKey().Raw());
    EXPECT_TRUE(f.IsRelevantAndUpdate(tx, tx.GetHash()));
    EXPECT_TRUE(f.contains(COutPoint(tx.GetHash(), 0)));
    EXPECT_FALSE(f.contains(COutPoint(tx.GetHash(), 1)));
    EXPECT_TRUE(f.contains(COutPoint(tx.GetHash(), 2)));
}

TEST(Bloom, WhatMatchesATransaction)
{
    Bytes data = {0xab, 0xcd, 0xef, 0x01};
    CTransaction plain = Paying(CScript() << OP_DUP << OP_DROP);
    const uint256 plainId = plain.GetHash();

    struct Case {
        const char* what;
        CTransaction tx;
        Bytes element; // inserted into the filter
        bool relevant;
    };
    CTransaction withSig = plain;
    // The empty push comes first, which shows that the scan passes over it and still reaches the
    // data behind it.
    withSig.vin[0].scriptSig = CScript() << OP_0 << data;
    CTransaction emptyPush = Paying(CScript() << OP_0 << OP_DROP);
    CTransaction truncated = Paying(CScript() << OP_DUP);
    truncated.vout[0].scriptPubKey.push_back(0x05); // a push of 5 bytes with 2 present
    truncated.vout[0].scriptPubKey.push_back(0xab);
    truncated.vout[0].scriptPubKey.push_back(0xcd);
    CTransaction afterTruncated = truncated;
    CScript sig;
    // The byte 0x04 is the opcode that pushes the next four bytes, the length of data. The script
    // is assembled by hand as raw bytes.
    sig.push_back(0x04);
    sig.insert(sig.end(), data.begin(), data.end());
    afterTruncated.vin[0].scriptSig = sig;
    const Case cases[] = {
        {"its own id", plain, Bytes(plainId.begin(), plainId.end()), true},
        {"a push in an input script", withSig, data, true},
        {"an empty push never matches", emptyPush, Bytes(), false},
        {"a truncated push is not data", truncated, Bytes{0xab, 0xcd}, false},
        {"the input script after a bad output", afterTruncated, data, true},
        {"nothing in the filter", plain, data, false},
    };
    for (const Case& c : cases) {
        CBloomFilter f(10, 0.000001, 0, FILTER_UPDATE_ALL);
        // For the empty push case this really inserts an empty element, so the false result comes
        // from empty pushes being skipped, not from the filter lacking it.
        f.insert(c.element);
        EXPECT_EQ(c.relevant, f.IsRelevantAndUpdate(c.tx, c.tx.GetHash())) << c.what;
    }

    // The spent outpoint alone makes a transaction relevant.
    CBloomFilter f(10, 0.000001, 0, FILTER_UPDATE_NONE);
    f.insert(plain.vin[0].prevout);
    EXPECT_TRUE(f.IsRelevantAndUpdate(plain, plain.GetHash()));
}

TEST(Bloom, WireForm)
{
    CBloomFilter f;
    f.vchBits = {0x01, 0x80};
    // All bytes of the two integers differ, so a wrong byte order would show. The count is far
    // above 50, yet the round trip keeps it: reading a filter does not enforce the size limits.
    f.nHashCount = 0x0a0b0c0d;
    f.nTweakSeed = 0x01020304;
    f.nUpdateFlags = 2;
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << f;
    // One length byte for the bits, the two bytes of bits, two four-byte integers with the lowest
    // byte first and one flag byte make 12 bytes.
    Bytes expect = {2, 0x01, 0x80, 0x0d, 0x0c, 0x0b, 0x0a, 0x04, 0x03, 0x02, 0x01, 2};
    EXPECT_EQ(expect, Bytes(ss.begin(), ss.end()));
    CBloomFilter back;
    ss >> back;
    EXPECT_EQ(f.vchBits, back.vchBits);
    EXPECT_EQ(f.nHashCount, back.nHashCount);
    EXPECT_EQ(f.nTweakSeed, back.nTweakSeed);
    EXPECT_EQ(f.nUpdateFlags, back.nUpdateFlags);
}
