// Standard output templates: recognition, the relay test, destinations and the scripts that pay
// them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/hash.h"
#include "crypto/key.h"
#include "script/keystore.h"
#include "script/script.h"

#include "test/support/core/record_fixture.h"

namespace {

// A template key is any push of 33..120 bytes; the content is never examined.
Bytes FakeKey(size_t n, unsigned char fill) { return Bytes(n, fill); }

// Templates take a hash of exactly 20 bytes, which is also the size of a uint160, so the result
// can be passed to Uint160Of as well.
Bytes Hash20(unsigned char fill) { return Bytes(20, fill); }

// The key length is not checked here, which lets the tests build near misses with 32 and 121
// bytes.
CScript PayToKey(const Bytes& key) { return CScript() << key << OP_CHECKSIG; }

// The hash goes in at whatever length it has; the 19-byte case relies on that to get a script of
// the right opcodes but the wrong shape.
CScript PayToKeyHash(const Bytes& hash)
{
    return CScript() << OP_DUP << OP_HASH160 << hash << OP_EQUALVERIFY << OP_CHECKSIG;
}

CScript PayToScriptHash(const Bytes& hash) { return CScript() << OP_HASH160 << hash << OP_EQUAL; }

// m and n are written as given and are not compared with keys.size(), so a test can build a script
// whose counts contradict its keys. Callers keep both within 0 to 16, the range of the
// small-number opcodes.
CScript Multisig(int m, const std::vector<Bytes>& keys, int n)
{
    CScript s;
    s << CScript::EncodeOP_N(m);
    for (const Bytes& k : keys)
        s << k;
    s << CScript::EncodeOP_N(n) << OP_CHECKMULTISIG;
    return s;
}

// Keys differ in their fill byte, so a mix-up in order or a dropped key shows: n = 3 gives keys
// filled with 0x10, 0x11 and 0x12.
std::vector<Bytes> FakeKeys(int n)
{
    std::vector<Bytes> keys;
    for (int i = 0; i < n; i++)
        keys.push_back(FakeKey(33, (unsigned char)(0x10 + i)));
    return keys;
}

// The identifier is the hash of the full key bytes, so the compressed and uncompressed forms of
// one key have different identifiers.
CKeyID KeyIDOf(const Bytes& key) { return CKeyID(ShaRipemdHash(key)); }

// Copies the bytes in stored order, without reversing them. The length of b is not checked, so it
// must hold at least 20 bytes or the copy reads past its end.
uint160 Uint160Of(const Bytes& b)
{
    uint160 n;
    memcpy(n.begin(), b.data(), n.size());
    return n;
}

// Makes real keys, compressed at even indexes and uncompressed at odd ones. Three keys therefore
// come out as compressed, uncompressed, compressed, and multisig tests cover both sizes in one
// script.
std::vector<CKey> NewKeys(int n)
{
    std::vector<CKey> keys(n);
    for (int i = 0; i < n; i++)
        keys[i].MakeNewKey(i % 2 == 0);
    return keys;
}

} // namespace

TEST(Solver, RecognisesTheStandardShapes)
{
    const Bytes k1 = FakeKey(33, 0x11), k2 = FakeKey(33, 0x22), k3 = FakeKey(65, 0x33);
    const Bytes h = Hash20(0x5a);
    struct Case {
        const char* name;
        CScript script;
        bool ok;
        txnouttype type;
        // For a multisig row, an empty list means the solutions are not compared; for other types
        // it means that Solver must return none.
        std::vector<Bytes> solutions;
    };
    // Key sizes are tried on both sides of the limits: 33 and 120 match, 32 and 121 do not. A
    // PUSHDATA1 hash is accepted in pay-to-key-hash, where any push of 20 bytes will do, but
    // refused in pay-to-script-hash, which has one exact byte form. Multisig solutions are m, the
    // keys in script order, then n, with each count as a one-byte vector.
    const Case cases[] = {
        {"pay-to-script-hash", PayToScriptHash(h), true, TX_SCRIPTHASH, {h}},
        {"pay-to-script-hash with the hash under PUSHDATA1 (24 bytes)",
         Raw(Cat(Cat({OP_HASH160, OP_PUSHDATA1, 20}, h), {OP_EQUAL})), false, TX_NONSTANDARD, {}},
        {"pay-to-script-hash with a byte appended", Raw(Cat(PayToScriptHash(h), {OP_NOP})), false,
         TX_NONSTANDARD, {}},
        {"pay-to-key, 33-byte key of any content", PayToKey(FakeKey(33, 0x00)), true, TX_PUBKEY,
         {FakeKey(33, 0x00)}},
        {"pay-to-key, 120-byte key", PayToKey(FakeKey(120, 0x07)), true, TX_PUBKEY, {FakeKey(120, 0x07)}},
        {"pay-to-key, 32-byte key", PayToKey(FakeKey(32, 0x02)), false, TX_NONSTANDARD, {}},
        {"pay-to-key, 121-byte key", PayToKey(FakeKey(121, 0x02)), false, TX_NONSTANDARD, {}},
        {"pay-to-key without OP_CHECKSIG", CScript() << k1, false, TX_NONSTANDARD, {}},
        {"pay-to-key-hash", PayToKeyHash(h), true, TX_PUBKEYHASH, {h}},
        {"pay-to-key-hash with the hash under PUSHDATA1",
         Raw(Cat(Cat({OP_DUP, OP_HASH160, OP_PUSHDATA1, 20}, h), {OP_EQUALVERIFY, OP_CHECKSIG})), true,
         TX_PUBKEYHASH, {h}},
        {"pay-to-key-hash with a 19-byte hash", PayToKeyHash(Bytes(19, 1)), false, TX_NONSTANDARD, {}},
        {"pay-to-key-hash with a byte appended", Raw(Cat(PayToKeyHash(h), {OP_NOP})), false, TX_NONSTANDARD,
         {}},
        {"1-of-2 multisig", Multisig(1, {k1, k2}, 2), true, TX_MULTISIG, {{1}, k1, k2, {2}}},
        {"2-of-2 multisig with a 65-byte key", Multisig(2, {k1, k3}, 2), true, TX_MULTISIG, {{2}, k1, k3, {2}}},
        {"1-of-16 multisig", Multisig(1, FakeKeys(16), 16), true, TX_MULTISIG, {}},
        {"empty script", CScript(), false, TX_NONSTANDARD, {}},
        {"OP_RETURN and data", CScript() << OP_RETURN << Bytes(10, 1), false, TX_NONSTANDARD, {}},
        {"truncated push", Raw({0x21, 0x02}), false, TX_NONSTANDARD, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with stale values, so a nonstandard row fails if Solver returns false
        // without resetting the type and emptying the solutions.
        txnouttype type = TX_MULTISIG;
        std::vector<valtype> solutions{{9, 9}};
        EXPECT_EQ(Solver(c.script, type, solutions), c.ok);
        EXPECT_EQ(type, c.type);
        // Skips the comparison for the 1-of-16 row, which lists no solutions; its return value and
        // type are still checked.
        if (c.type != TX_MULTISIG || c.solutions.size()) {
            EXPECT_EQ(solutions, c.solutions);
        }
    }
}

TEST(Solver, RefusesMultisigCountsThatDisagreeWithTheKeys)
{
    const Bytes k1 = FakeKey(33, 0x11), k2 = FakeKey(33, 0x22);
    struct Case {
        const char* name;
        CScript script;
    };
    // Each key here has a valid size, so the counts alone must cause the refusal. In the first row
    // the script asks for 2 signatures while offering 1 key and stating n = 1.
    const Case cases[] = {
        {"m above n", Multisig(2, {k1}, 1)},
        {"m of zero", Multisig(0, {k1}, 1)},
        {"n above the number of keys", Multisig(1, {k1}, 2)},
        {"n below the number of keys", Multisig(1, {k1, k2}, 1)},
        {"no keys", Multisig(1, {}, 1)},
        {"0-of-0", Multisig(0, {}, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        txnouttype type;
        std::vector<valtype> solutions;
        // Only the refusal is checked for these rows; the type and solutions left behind by a
        // count mismatch are not part of what this test fixes.
        EXPECT_FALSE(Solver(c.script, type, solutions));
        EXPECT_FALSE(IsStandard(c.script));
    }
    // A multisig key of the wrong size is no key: the shape does not match at all.
    txnouttype type;
    std::vector<valtype> solutions;
    EXPECT_FALSE(Solver(Multisig(1, {FakeKey(121, 1)}, 1), type, solutions));
    EXPECT_EQ(type, TX_NONSTANDARD);
    EXPECT_TRUE(solutions.empty());
}

// Eight threads call Solver at once, so anything it sets up on first use would be raced for. That
// first use happens here when the test runs by itself, since earlier tests in the same process
// also call Solver.
TEST(Solver, FirstCallsFromManyThreadsAgree)
{
    const CScript scripts[] = {PayToKey(FakeKey(33, 1)), PayToKeyHash(Hash20(2)),
                               Multisig(1, FakeKeys(3), 3), Raw({OP_NOP})};
    // Matched to scripts by index, so the two arrays must change together.
    const txnouttype expected[] = {TX_PUBKEY, TX_PUBKEYHASH, TX_MULTISIG, TX_NONSTANDARD};
    // One counter per thread: no two threads write the same element, so no lock is needed, and the
    // gtest check stays on the main thread.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and must outlive the threads.
        threads.emplace_back([&, t] {
            // 200 rounds over 4 scripts make 800 calls per thread, 6400 in total.
            for (int round = 0; round < 200; round++) {
                for (int i = 0; i < 4; i++) {
                    txnouttype type;
                    std::vector<valtype> solutions;
                    Solver(scripts[i], type, solutions);
                    if (type != expected[i])
                        failures[t]++;
                }
            }
        });
    }
    // Joining comes before the counters are read and before the captured locals go out of scope.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(GetTxnOutputType, NamesEveryTypeAndNothingElse)
{
    EXPECT_STREQ(GetTxnOutputType(TX_NONSTANDARD), "nonstandard");
    EXPECT_STREQ(GetTxnOutputType(TX_PUBKEY), "pubkey");
    EXPECT_STREQ(GetTxnOutputType(TX_PUBKEYHASH), "pubkeyhash");
    EXPECT_STREQ(GetTxnOutputType(TX_SCRIPTHASH), "scripthash");
    EXPECT_STREQ(GetTxnOutputType(TX_MULTISIG), "multisig");
    // Values outside the enumeration give a null pointer, not a placeholder text, so a caller with
    // an unchecked value must test for null before printing.
    EXPECT_EQ(GetTxnOutputType((txnouttype)5), nullptr);
    EXPECT_EQ(GetTxnOutputType((txnouttype)-1), nullptr);
}

TEST(ScriptSigArgsExpected, CountsThePushesOfAPlainInputScript)
{
    struct Case {
        const char* name;
        txnouttype type;
        std::vector<Bytes> solutions;
        int expected;
    };
    // The multisig count is m plus one, read from the first solution: {2} gives 2 + 1 = 3, and the
    // key entries can be empty because they do not affect it. Pay-to-key-hash needs a signature
    // and the key, hence 2. Where no count can be given the answer is -1, including a multisig
    // whose m is absent.
    const Case cases[] = {
        {"pubkey", TX_PUBKEY, {FakeKey(33, 1)}, 1},
        {"pubkeyhash", TX_PUBKEYHASH, {Hash20(1)}, 2},
        {"scripthash: the redeem script alone", TX_SCRIPTHASH, {Hash20(1)}, 1},
        {"2-of-3 multisig: two signatures and the extra element", TX_MULTISIG, {{2}, {}, {}, {}, {3}}, 3},
        {"multisig without solutions", TX_MULTISIG, {}, -1},
        {"multisig with an empty first solution", TX_MULTISIG, {{}}, -1},
        {"nonstandard", TX_NONSTANDARD, {}, -1},
        {"unknown type value", (txnouttype)7, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptSigArgsExpected(c.type, c.solutions), c.expected);
    }
}

TEST(IsStandard, AllowsMultisigOfUpToThreeKeys)
{
    struct Case {
        const char* name;
        CScript script;
        bool standard;
    };
    // The limit is on n, not m: 3-of-3 passes while 1-of-4 does not.
    const Case cases[] = {
        {"pay-to-key", PayToKey(FakeKey(33, 2)), true},
        {"pay-to-key-hash", PayToKeyHash(Hash20(1)), true},
        {"pay-to-script-hash", PayToScriptHash(Hash20(1)), true},
        {"1-of-1", Multisig(1, FakeKeys(1), 1), true},
        {"1-of-3", Multisig(1, FakeKeys(3), 3), true},
        {"3-of-3", Multisig(3, FakeKeys(3), 3), true},
        {"1-of-4, recognised but not relayed", Multisig(1, FakeKeys(4), 4), false},
        {"nonstandard", Raw({OP_1}), false},
        {"empty", CScript(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsStandard(c.script), c.standard);
    }
    txnouttype type;
    std::vector<valtype> solutions;
    // The same 1-of-4 script satisfies Solver, which shows that the refusal above comes from the
    // relay rule and not from the template match.
    EXPECT_TRUE(Solver(Multisig(1, FakeKeys(4), 4), type, solutions));
}

TEST(ExtractDestination, GivesTheSingleDestination)
{
    // Filler bytes, not a real public key: the identifier is expected even though the content is
    // no valid curve point.
    const Bytes key = FakeKey(65, 0x04);
    const Bytes h = Hash20(0x77);
    struct Case {
        const char* name;
        CScript script;
        bool ok;
        CDestination expected;
    };
    // A marker that no successful row produces. Failing rows expect it back, which fixes the rule
    // that ExtractDestination leaves its output alone when it returns false.
    const CDestination unchanged = CKeyID(uint160(12345));
    const Case cases[] = {
        {"pay-to-key gives the key's identifier", PayToKey(key), true, KeyIDOf(key)},
        {"pay-to-key-hash", PayToKeyHash(h), true, CKeyID(Uint160Of(h))},
        {"pay-to-script-hash", PayToScriptHash(h), true, CScriptID(Uint160Of(h))},
        {"multisig has none", Multisig(1, FakeKeys(2), 2), false, unchanged},
        {"nonstandard", Raw({OP_NOP}), false, unchanged},
        {"empty", CScript(), false, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDestination dest = unchanged;
        EXPECT_EQ(ExtractDestination(c.script, dest), c.ok);
        EXPECT_TRUE(dest == c.expected);
    }
}

TEST(ExtractDestinations, ListsEveryKeyOfAMultisigOutput)
{
    const std::vector<Bytes> keys = {FakeKey(33, 0x31), FakeKey(65, 0x32), FakeKey(33, 0x33)};
    txnouttype type;
    // Starts with one stale entry: if the list were appended to instead of replaced, the size
    // would be 4 and not 3.
    std::vector<CDestination> dests{CNoDestination()};
    int nRequired = 0;
    ASSERT_TRUE(ExtractDestinations(Multisig(2, keys, 3), type, dests, nRequired));
    EXPECT_EQ(type, TX_MULTISIG);
    EXPECT_EQ(nRequired, 2);
    ASSERT_EQ(dests.size(), 3u);
    // The destinations must follow the order of the keys in the script, not a sorted order.
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_TRUE(dests[i] == CDestination(KeyIDOf(keys[i])));

    // Two stale entries and an nRequired of 2 remain from before; a single-destination output must
    // bring both down to 1.
    dests.assign(2, CNoDestination());
    ASSERT_TRUE(ExtractDestinations(PayToScriptHash(Hash20(3)), type, dests, nRequired));
    EXPECT_EQ(type, TX_SCRIPTHASH);
    EXPECT_EQ(nRequired, 1);
    ASSERT_EQ(dests.size(), 1u);
    EXPECT_TRUE(dests[0] == CDestination(CScriptID(Uint160Of(Hash20(3)))));

    // On failure this call still resets the type and empties the list, unlike ExtractDestination,
    // which keeps the caller's value. nRequired is not checked in that case.
    type = TX_PUBKEY;
    dests.assign(2, CNoDestination());
    EXPECT_FALSE(ExtractDestinations(Raw({OP_NOP}), type, dests, nRequired));
    EXPECT_EQ(type, TX_NONSTANDARD);
    EXPECT_TRUE(dests.empty());
}

TEST(SetDestination, BuildsTheStandardScripts)
{
    const uint160 id = Uint160Of(Hash20(0xab));
    // Starts non-empty to show that SetDestination replaces the script and does not append to it.
    CScript script = Raw({OP_NOP});
    script.SetDestination(CNoDestination());
    EXPECT_TRUE(script.empty());
    EXPECT_FALSE(IsStandard(script));

    script.SetDestination(CKeyID(id));
    // Spelled out in raw bytes so that the check does not lean on the opcode names: 0x76 0xa9 is
    // OP_DUP OP_HASH160, 0x14 pushes 20 bytes, and 0x88 0xac is OP_EQUALVERIFY OP_CHECKSIG, 25
    // bytes in total.
    EXPECT_EQ(script, Raw(Cat(Cat({0x76, 0xa9, 0x14}, Hash20(0xab)), {0x88, 0xac})));

    script.SetDestination(CScriptID(id));
    // OP_HASH160, a direct 20-byte push and OP_EQUAL, 23 bytes: the one form that Solver
    // recognises as pay-to-script-hash.
    EXPECT_EQ(script, Raw(Cat(Cat({0xa9, 0x14}, Hash20(0xab)), {0x87})));

    // Every destination survives the round trip through its script.
    for (const CDestination& dest : {CDestination(CKeyID(id)), CDestination(CScriptID(id))}) {
        CScript s;
        s.SetDestination(dest);
        CDestination back;
        ASSERT_TRUE(ExtractDestination(s, back));
        EXPECT_TRUE(back == dest);
    }
}

TEST(CDestination, OrdersByAlternativeThenIdentifier)
{
    // Inserted out of order and with the empty destination twice; the two compare equal, so five
    // entries leave four.
    std::set<CDestination> dests = {CScriptID(uint160(1)), CKeyID(uint160(2)), CKeyID(uint160(1)),
                                    CNoDestination(), CNoDestination()};
    ASSERT_EQ(dests.size(), 4u);
    auto it = dests.begin();
    EXPECT_TRUE(*it++ == CDestination(CNoDestination()));
    EXPECT_TRUE(*it++ == CDestination(CKeyID(uint160(1))));
    EXPECT_TRUE(*it++ == CDestination(CKeyID(uint160(2))));
    // The script identifier 1 sorts after the key identifier 2, because the kind of destination is
    // compared before its number.
    EXPECT_TRUE(*it++ == CDestination(CScriptID(uint160(1))));
}

TEST(SetMultisig, BuildsTheScriptInKeyOrder)
{
    std::vector<CKey> keys = NewKeys(3);
    CScript script;
    ASSERT_TRUE(script.SetMultisig(2, keys));
    CScript expected;
    expected << OP_2 << keys[0].GetPubKey() << keys[1].GetPubKey() << keys[2].GetPubKey() << OP_3
             << OP_CHECKMULTISIG;
    EXPECT_EQ(script, expected);

    txnouttype type;
    std::vector<valtype> solutions;
    ASSERT_TRUE(Solver(script, type, solutions));
    EXPECT_EQ(type, TX_MULTISIG);
    // m, three keys and n: 1 + 3 + 1 entries, with the keys at indexes 1 to 3.
    ASSERT_EQ(solutions.size(), 5u);
    EXPECT_EQ(solutions[1], keys[0].GetPubKey().Raw());
    EXPECT_EQ(solutions[2], keys[1].GetPubKey().Raw());
    EXPECT_EQ(solutions[2].size(), 65u); // an uncompressed key beside compressed ones
    EXPECT_EQ(solutions[3], keys[2].GetPubKey().Raw());

    // SetMultisig accepts 0 of 0 and replaces the old script, although Solver refuses that same
    // shape. Building a script is therefore no proof that it is standard.
    ASSERT_TRUE(script.SetMultisig(0, {}));
    EXPECT_EQ(script, Raw({OP_0, OP_0, OP_CHECKMULTISIG}));
}

TEST(SetMultisig, RefusesCountsAboveSixteenWithoutAScript)
{
    std::vector<CKey> keys17 = NewKeys(17);
    std::vector<CKey> keys16(keys17.begin(), keys17.begin() + 16);
    struct Case {
        const char* name;
        int nRequired;
        // Points at the vectors above to avoid copying keys into every row; they must outlive the
        // table.
        const std::vector<CKey>* keys;
        bool ok;
    };
    // Sixteen is the highest count a small-number opcode can hold, so 17 is refused for the keys
    // and for the required number separately, and 16 of 16 is the largest case that passes.
    const Case cases[] = {
        {"17 keys", 1, &keys17, false},
        {"17 required", 17, &keys16, false},
        {"negative required", -1, &keys16, false},
        {"16 of 16", 16, &keys16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftover opcodes, so that a refusal which kept the old script would be noticed.
        CScript script = Raw({OP_NOP, OP_NOP});
        EXPECT_EQ(script.SetMultisig(c.nRequired, *c.keys), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(script.empty());
        } else {
            txnouttype type;
            std::vector<valtype> solutions;
            EXPECT_TRUE(Solver(script, type, solutions));
            // m, sixteen keys and n make 18 entries.
            EXPECT_EQ(solutions.size(), 18u);
        }
    }
}

namespace {

// A store holding keys A and B, and three redeem scripts: pay-to-key-hash of A, pay-to-key-hash
// of a key it lacks, and pay-to-script-hash of the first.
struct OwnershipFixture {
    CKey keyA, keyB, keyC; // C is never in the store
    CScript redeemMine, redeemNotMine, redeemNested;

    // The order matters: the keys must exist before scripts name their identifiers, and redeemMine
    // must be complete before redeemNested hashes it. Key B is uncompressed, so both key forms are
    // looked up.
    OwnershipFixture()
    {
        keyA.MakeNewKey(true);
        keyB.MakeNewKey(false);
        keyC.MakeNewKey(true);
        redeemMine.SetDestination(keyA.GetPubKey().GetID());
        redeemNotMine.SetDestination(keyC.GetPubKey().GetID());
        redeemNested.SetDestination(CScriptID(ShaRipemdHash(redeemMine)));
    }

    // Must run before ExpectOwnership, and before the store is encrypted. A failed ASSERT returns
    // from this function only; the calling test goes on.
    void Fill(CBasicKeyStore& store) const
    {
        ASSERT_TRUE(store.AddKey(keyA));
        ASSERT_TRUE(store.AddKey(keyB));
        ASSERT_TRUE(store.AddCScript(redeemMine));
        ASSERT_TRUE(store.AddCScript(redeemNotMine));
        ASSERT_TRUE(store.AddCScript(redeemNested));
    }

    // The output commits to the hash of the whole redeem script, so the store can follow it only
    // if it holds that exact script.
    static CScript PayToScript(const CScript& redeem)
    {
        CScript s;
        s.SetDestination(CScriptID(ShaRipemdHash(redeem)));
        return s;
    }

    static CScript PayToKeyOf(const CKey& key) { return CScript() << key.GetPubKey() << OP_CHECKSIG; }

    static CScript MultisigOf(int m, const std::vector<CKey>& keys)
    {
        CScript s;
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(s.SetMultisig(m, keys));
        return s;
    }

    // Takes the base class so that the plain and the encrypted store are held to one and the same
    // table.
    void ExpectOwnership(const CKeyStore& store) const
    {
        struct Case {
            const char* name;
            CScript script;
            bool mine;
        };
        CScript pkhA, pkhC;
        pkhA.SetDestination(keyA.GetPubKey().GetID());
        pkhC.SetDestination(keyC.GetPubKey().GetID());
        // An output is ours only if the store can spend it alone. For multisig that means holding
        // every listed key whatever m is: 1-of-2 with A and C is refused though A could sign. The
        // nested case is followed from redeemNested to redeemMine to key A, while a script not
        // held fails even though it pays held key A.
        const Case cases[] = {
            {"pay-to-key of a held key", PayToKeyOf(keyB), true},
            {"pay-to-key of a key not held", PayToKeyOf(keyC), false},
            {"pay-to-key-hash of a held key", pkhA, true},
            {"pay-to-key-hash of a key not held", pkhC, false},
            {"pay-to-script-hash of a held, spendable script", PayToScript(redeemMine), true},
            {"pay-to-script-hash of a held script paying a key not held", PayToScript(redeemNotMine), false},
            {"pay-to-script-hash of a script not held", PayToScript(PayToKeyOf(keyA)), false},
            {"pay-to-script-hash of a pay-to-script-hash redeem script is followed", PayToScript(redeemNested), true},
            {"2-of-2 multisig with both keys", MultisigOf(2, {keyA, keyB}), true},
            {"1-of-2 multisig with both keys", MultisigOf(1, {keyB, keyA}), true},
            {"2-of-2 multisig with one of the keys", MultisigOf(2, {keyA, keyC}), false},
            {"1-of-2 multisig with one of the keys", MultisigOf(1, {keyA, keyC}), false},
            {"nonstandard", CScript() << OP_NOP, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(IsMine(store, c.script), c.mine);
        }

        struct DestCase {
            const char* name;
            CDestination dest;
            bool mine;
        };
        // For a destination the question is only whether the key or script is held. redeemNotMine
        // therefore gives true here, while the output paying to it gave false above.
        const DestCase destCases[] = {
            {"no destination", CNoDestination(), false},
            {"held key", keyA.GetPubKey().GetID(), true},
            {"key not held", keyC.GetPubKey().GetID(), false},
            {"held script, spendable or not", CScriptID(ShaRipemdHash(redeemNotMine)), true},
            {"script not held", CScriptID(ShaRipemdHash(PayToKeyOf(keyA))), false},
        };
        for (const DestCase& c : destCases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(IsMine(store, c.dest), c.mine);
        }

        // HaveKeys counts entries, not distinct keys: A, C, B, A gives 3, with A counted twice and
        // C not at all.
        const std::vector<valtype> pubkeys = {keyA.GetPubKey().Raw(), keyC.GetPubKey().Raw(),
                                              keyB.GetPubKey().Raw(), keyA.GetPubKey().Raw()};
        EXPECT_EQ(HaveKeys(pubkeys, store), 3u);
        EXPECT_EQ(HaveKeys({}, store), 0u);
    }
};

} // namespace

TEST(IsMine, AnswersFromAPlainStore)
{
    OwnershipFixture f;
    CBasicKeyStore store;
    f.Fill(store);
    f.ExpectOwnership(store);
}

TEST(IsMine, AnswersTheSameFromALockedEncryptedStore)
{
    OwnershipFixture f;
    CCryptoKeyStore store;
    f.Fill(store);
    // An arbitrary 32-byte key; it is not needed again, as the store is never unlocked here.
    CKeyingMaterial vMasterKey(32, 0x42);
    // Encryption comes after Fill, which adds the keys in plain form, and it leaves the store
    // locked without a separate call.
    ASSERT_TRUE(store.EncryptKeys(vMasterKey));
    // Guards the point of the test: with secrets out of reach, ownership must be answered from
    // public keys and scripts alone.
    ASSERT_TRUE(store.IsLocked());
    f.ExpectOwnership(store);
}
