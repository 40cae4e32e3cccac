// Compact forms of output scripts (and of amounts and whole outputs) for the coin database.
#include <gtest/gtest.h>

#include <ios>
#include <string>
#include <vector>

#include "primitives/compressor.h"
#include "crypto/key.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/streams.h"

#include "test/support/core/record_fixture.h"

namespace {

// Checks the compact coin database forms against byte strings written out by hand, so that an
// error made equally in writing and reading still shows. Scripts pass through a disk-type stream
// by way of Compressed and Decompressed, which also check the computed size and that no bytes are
// left over. The script tests cover special forms, the raw fallback and damaged records; the
// amount tests cover the number mapping. The last test joins both parts, the amount first and then
// the script. Key material comes from generated keys and a search for an X without a point.
Bytes StreamBytes(const CDataStream& ss) { return Bytes(ss.begin(), ss.end()); }

// Takes the script by value so that the wrapper has a modifiable object of its own even when the
// caller's script is const. The size check matters because GetSerializeSize is asked for
// separately from the write and must agree with it.
Bytes Compressed(CScript script)
{
    CDataStream ss(SERTYPE_DISK, 0);
    ss << CScriptCompressor(script);
    EXPECT_EQ(ss.size(), CScriptCompressor(script).GetSerializeSize(SERTYPE_DISK, 0));
    return StreamBytes(ss);
}

// The wrapper fills the script it was given. Leftover bytes mean that the record's length was
// misjudged, which would shift whatever follows it in a real stream.
CScript Decompressed(const Bytes& bytes)
{
    CDataStream ss(bytes, SERTYPE_DISK, 0);
    CScript script;
    ss >> CScriptCompressor(script);
    EXPECT_TRUE(ss.empty());
    return script;
}

// An uncompressed key whose Y has the given parity.
Bytes UncompressedKeyWithParity(int parity)
{
    // The 65 bytes are the prefix 0x04, X in bytes 1 to 32 and Y in bytes 33 to 64, big-endian, so
    // the low bit of byte 64 is the parity of Y. Keys are random and about half have either
    // parity, hence the loop.
    while (true) {
        CKey key;
        key.MakeNewKey(false);
        Bytes pub = key.GetPubKey().Raw();
        if ((pub[64] & 1) == parity)
            return pub;
    }
}

// An X coordinate with no point on the curve: the first small value that does not load.
Bytes XWithoutPoint()
{
    // About half of all X values have no point, so the search ends after a few steps. The prefix
    // 0x02 is enough for both parities: an X with a point has both an even and an odd Y, and one
    // without has neither.
    for (unsigned char i = 0;; i++) {
        Bytes x(32, 0x00);
        x[31] = i;
        CKey key;
        if (!key.SetPubKey(CPubKey(Cat({0x02}, x))))
            return x;
    }
}

// Must stay above pkh and p2sh, which copy it while the file's globals are initialized from top to
// bottom. The 20 in those scripts is the push opcode for the hash, making them 25 and 23 bytes
// long.
const Bytes hash20(20, 0x5c);
const Bytes pkh = Cat(Cat({OP_DUP, OP_HASH160, 20}, hash20), {OP_EQUALVERIFY, OP_CHECKSIG});
const Bytes p2sh = Cat(Cat({OP_HASH160, 20}, hash20), {OP_EQUAL});

} // namespace

TEST(CScriptCompressor, StoresTheCommonShapesInSpecialForms)
{
    const Bytes x(32, 0x9e);
    // One key of each parity is needed because the record keeps X alone and puts the parity of Y
    // in its first byte, 4 or 5. The slices below skip the 0x04 prefix and stop before Y.
    const Bytes even = UncompressedKeyWithParity(0), odd = UncompressedKeyWithParity(1);
    const Bytes evenX(even.begin() + 1, even.begin() + 33), oddX(odd.begin() + 1, odd.begin() + 33);
    struct Case {
        const char* name;
        Bytes script;
        Bytes stored;
    };
    // A first number below 6 names a special form; otherwise it is the script length plus 6,
    // followed by the script itself. A special form needs an exact match: pkh shrinks from 25 to
    // 21 bytes, but with one more opcode it is stored as 32 and then all 26 bytes.
    const Case cases[] = {
        {"pay-to-key-hash: form 0", pkh, Cat({0x00}, hash20)},
        {"pay-to-script-hash: form 1", p2sh, Cat({0x01}, hash20)},
        {"pay-to-key, compressed 0x02 key of any X: form 2", Cat(Cat({33, 0x02}, x), {OP_CHECKSIG}),
         Cat({0x02}, x)},
        {"pay-to-key, compressed 0x03 key: form 3", Cat(Cat({33, 0x03}, x), {OP_CHECKSIG}),
         Cat({0x03}, x)},
        {"pay-to-key, uncompressed key with even Y: form 4", Cat(Cat({65}, even), {OP_CHECKSIG}),
         Cat({0x04}, evenX)},
        {"pay-to-key, uncompressed key with odd Y: form 5", Cat(Cat({65}, odd), {OP_CHECKSIG}),
         Cat({0x05}, oddX)},
        {"empty script: the single byte 6", {}, {0x06}},
        {"pay-to-key-hash with a byte appended is raw (26 + 6)", Cat(pkh, {OP_NOP}),
         Cat({32}, Cat(pkh, {OP_NOP}))},
        {"35-byte pay-to-key starting 0x04 is raw", Cat(Cat({33, 0x04}, x), {OP_CHECKSIG}),
         Cat({35 + 6}, Cat(Cat({33, 0x04}, x), {OP_CHECKSIG}))},
        {"pay-to-script-hash under PUSHDATA1 is raw", Cat(Cat({OP_HASH160, OP_PUSHDATA1, 20}, hash20), {OP_EQUAL}),
         Cat({24 + 6}, Cat(Cat({OP_HASH160, OP_PUSHDATA1, 20}, hash20), {OP_EQUAL}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compressed(Raw(c.script)), c.stored);
        EXPECT_EQ(Decompressed(c.stored), Raw(c.script));
    }
}

// A special form would keep X and a parity bit, and reading would rebuild a Y other than the one
// in this script. Such a key therefore has to be stored whole: 1 + 65 + 1 = 67 script bytes after
// a one-byte size of 73.
TEST(CScriptCompressor, StoresAnUncompressedKeyOffTheCurveRaw)
{
    CKey key;
    key.MakeNewKey(false);
    Bytes pub = key.GetPubKey().Raw();
    pub[64] ^= 0x01; // Y no longer matches X
    CScript script = Raw(Cat(Cat({65}, pub), {OP_CHECKSIG}));
    Bytes out;
    EXPECT_FALSE(CScriptCompressor(script).Compress(out));
    const Bytes stored = Compressed(script);
    ASSERT_EQ(stored.size(), 68u);
    EXPECT_EQ(stored[0], 67 + 6);
    EXPECT_EQ(Decompressed(stored), script);
}

TEST(CScriptCompressor, LongRawScriptsUseAMultiByteVarInt)
{
    // Length 200 plus 6 gives 206, above the 127 that one byte can hold. Reading reverses it as (0
    // + 1) * 128 + 78 = 206, and the two size bytes plus the script make 202.
    const CScript script = Raw(Bytes(200, OP_NOP));
    const Bytes stored = Compressed(script);
    // 206 = 0x80 0x4e in the VarInt form (each continuation group stored minus one).
    ASSERT_EQ(stored.size(), 202u);
    EXPECT_EQ(stored[0], 0x80);
    EXPECT_EQ(stored[1], 0x4e);
    EXPECT_EQ(Decompressed(stored), script);
}

TEST(CScriptCompressor, KeyFormWithoutAPointLeavesTheScriptAndReadingGoesOn)
{
    const Bytes x = XWithoutPoint();
    for (unsigned char form : {0x04, 0x05}) {
        SCOPED_TRACE(form);
        CDataStream ss(Cat(Cat({form}, x), {0x06}), SERTYPE_DISK, 0);
        CScript script;
        ss >> CScriptCompressor(script);
        EXPECT_TRUE(script.empty());
        // Starts non-empty so that finding it empty afterwards proves the second record was read.
        // That works only if the failed form still consumed its 32 bytes.
        CScript next = Raw({OP_NOP});
        ss >> CScriptCompressor(next);
        EXPECT_TRUE(next.empty()); // the following record, the empty script
        EXPECT_TRUE(ss.empty());

        // Called directly, the failure is visible as a false return, and the target keeps its old
        // content.
        CScript kept = Raw({OP_1});
        EXPECT_FALSE(CScriptCompressor(kept).Decompress(form, x));
        EXPECT_EQ(kept, Raw({OP_1}));
    }
    // Forms 2 and 3 do not examine the key.
    CScript script;
    EXPECT_TRUE(CScriptCompressor(script).Decompress(2, x));
    EXPECT_EQ(script, Raw(Cat(Cat({33, 0x02}, x), {OP_CHECKSIG})));
}

TEST(CScriptCompressor, DecompressRefusesFormsAboveFive)
{
    CScript script = Raw({OP_1});
    EXPECT_FALSE(CScriptCompressor(script).Decompress(6, Bytes(32, 1)));
    EXPECT_FALSE(CScriptCompressor(script).Decompress(100, {}));
    EXPECT_EQ(script, Raw({OP_1}));

    // Payload bytes after the form number: a 20-byte hash for 0 and 1, a 32-byte X for 2 to 5.
    // From 6 on the number encodes a raw length, so there is no special size.
    const unsigned int sizes[] = {20, 20, 32, 32, 32, 32, 0, 0};
    for (unsigned int n = 0; n < 8; n++)
        EXPECT_EQ(CScriptCompressor::GetSpecialSize(n), sizes[n]) << n;
}

TEST(CScriptCompressor, TruncatedRecordsFailTheRead)
{
    const Bytes records[] = {
        {0x00, 0x01, 0x02},           // form 0 with 2 of its 20 bytes
        Cat({0x02}, Bytes(31, 1)), // form 2 one byte short
        {0x0a, OP_NOP, OP_NOP},       // raw script of 4 bytes with 2
        {0x80},                       // VarInt cut off
        {},
    };
    for (const Bytes& record : records) {
        CDataStream ss(record, SERTYPE_DISK, 0);
        CScript script;
        EXPECT_THROW(ss >> CScriptCompressor(script), std::ios_base::failure);
    }

    // A corrupt size near 2^32 runs out of data instead of allocating it.
    CDataStream ss(SERTYPE_DISK, 0);
    // Less the 6, this announces 4,294,967,274 script bytes with two present. The capacity check
    // below shows that the buffer grows in bounded steps as data arrives, not at once to the
    // announced size.
    WriteVarInt<CDataStream, unsigned int>(ss, 0xfffffff0u);
    ss.write("\x61\x61", 2);
    CScript script;
    EXPECT_THROW(ss >> CScriptCompressor(script), std::ios_base::failure);
    EXPECT_LE(script.capacity(), (size_t)MAX_VECTOR_STEP_BYTES);
}

TEST(CompressAmount, MapsRoundAmountsToSmallNumbers)
{
    struct Case {
        uint64_t amount;
        uint64_t compressed;
    };
    // Up to nine trailing zeros are stripped and counted as e. Below nine, the last digit d is
    // split off the rest n, giving 1 + (9n + d - 1) * 10 + e: for 15, n = 1 and d = 5 give 131. At
    // e = 9 the result is 1 + (n - 1) * 10 + 9, so 30000000000 with n = 30 gives 300.
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {9, 81},
        {10, 2},
        {15, 131},
        {(uint64_t)ONE_CENT, 4},
        {(uint64_t)ONE_COIN, 6},
        {5000000, 47},
        {1000000000, 10},           // nine trailing zeros: the last digit stays in n
        {30000000000ULL, 300},      // one block reward
        {(uint64_t)MONEY_LIMIT, 864000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(CTxOutCompressor::CompressAmount(c.amount), c.compressed);
        EXPECT_EQ(CTxOutCompressor::DecompressAmount(c.compressed), c.amount);
    }
}

TEST(CompressAmount, IsExactlyInvertedByDecompressAmount)
{
    std::vector<uint64_t> amounts;
    for (uint64_t n = 0; n < 100000; n++)
        amounts.push_back(n);
    // Round amounts and their neighbours one unit away, where the count of trailing zeros jumps.
    // The powers go up to 10^13, past the nine zeros that the mapping strips.
    for (uint64_t p = 1; p <= 10000000000000ULL; p *= 10) {
        for (uint64_t d = 1; d <= 9; d++) {
            amounts.push_back(d * p);
            amounts.push_back(d * p + 1);
            amounts.push_back(d * p - 1);
        }
    }
    // The step is slightly above a thousandth of the limit, so this adds 1000 amounts and passes
    // over the limit itself, which is added afterwards.
    for (uint64_t n = 0; n <= (uint64_t)MONEY_LIMIT; n += 86400000007ULL)
        amounts.push_back(n);
    amounts.push_back((uint64_t)MONEY_LIMIT);
    for (uint64_t n : amounts)
        ASSERT_EQ(CTxOutCompressor::DecompressAmount(CTxOutCompressor::CompressAmount(n)), n) << n;

    // Every small compressed value names one amount and comes back unchanged.
    for (uint64_t x = 0; x < 100000; x++)
        ASSERT_EQ(CTxOutCompressor::CompressAmount(CTxOutCompressor::DecompressAmount(x)), x) << x;
}

TEST(CTxOutCompressor, StoresAmountThenCompactScript)
{
    struct Case {
        const char* name;
        CTxOut txout;
        Bytes stored;
    };
    // Compressed amounts are VarInts too: 300 is stored as 0x81 0x2c, since (1 + 1) * 128 + 44 =
    // 300, and 15 maps to 131, stored as 0x80 0x03. The script record follows with no separator.
    const Case cases[] = {
        {"one coin to a key hash", CTxOut(ONE_COIN, Raw(pkh)), Cat({0x06, 0x00}, hash20)},
        {"nothing to an empty script", CTxOut(0, CScript()), {0x00, 0x06}},
        {"a block reward to a script hash", CTxOut(30000000000LL, Raw(p2sh)), Cat({0x81, 0x2c, 0x01}, hash20)},
        {"odd amount to a raw script", CTxOut(15, Raw({OP_NOP})), {0x80, 0x03, 0x07, OP_NOP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTxOut txout = c.txout;
        CDataStream ss(SERTYPE_DISK, 0);
        ss << CTxOutCompressor(txout);
        // Bytes and size have to be compared before the read below, which consumes the stream.
        EXPECT_EQ(StreamBytes(ss), c.stored);
        EXPECT_EQ(ss.size(), CTxOutCompressor(txout).GetSerializeSize(SERTYPE_DISK, 0));

        CTxOut back;
        back.scriptPubKey.clear();
        ss >> CTxOutCompressor(back);
        EXPECT_TRUE(ss.empty());
        EXPECT_TRUE(back == c.txout);
    }
}
