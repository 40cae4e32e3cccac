// Script building, decoding, counting, pattern removal and text form.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <limits>
#include <string>
#include <vector>

#include "crypto/key.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include "test/support/core/record_fixture.h"

namespace {

// Has the length and leading byte of a compressed public key, but need not be a point on the
// curve; these tests look only at bytes and lengths.
Bytes Key33(unsigned char fill)
{
    Bytes k(33, fill);
    k[0] = 0x02;
    return k;
}

// OP_m <k1>..<kn> OP_n OP_CHECKMULTISIG with dummy 33-byte keys.
CScript Multisig(int m, int n)
{
    CScript s;
    // EncodeOP_N takes 0 to 16 only, which bounds m and n. The second count, just before the
    // opcode, is the one the accurate signature count reads.
    s << CScript::EncodeOP_N(m);
    for (int i = 0; i < n; i++)
        s << Key33((unsigned char)(i + 1));
    s << CScript::EncodeOP_N(n) << OP_CHECKMULTISIG;
    return s;
}

// The script hash is not checked by the counters, so any 20 bytes serve.
CScript PayToScriptHash()
{
    CScript s;
    // Comes to 1 + 21 + 1 = 23 bytes, the only length the pay-to-script-hash check accepts.
    s << OP_HASH160 << Bytes(20, 0x5a) << OP_EQUAL;
    return s;
}

} // namespace

TEST(ScriptGetOp, DecodesPushesAndRefusesTruncation)
{
    struct Case {
        const char* name;
        Bytes script;
        bool ok;
        // For a direct push the opcode is the length byte itself, so 0x4b stands for 75 bytes of
        // data. After a failure it must be OP_INVALIDOPCODE.
        int opcode;
        Bytes data;
        size_t posAfter; // where the read position stands on success
    };
    // Lengths after the PUSHDATA opcodes are little-endian: 0x4d 0x01 0x00 announces one byte, and
    // 1 + 2 + 1 gives the position 4. The rows with huge lengths require that the announced length
    // be weighed against the bytes left, since moving the position forward first could run past
    // the end or wrap.
    const Case cases[] = {
        {"empty script", {}, false, OP_INVALIDOPCODE, {}, 0},
        {"OP_0 pushes nothing", {0x00}, true, OP_0, {}, 1},
        {"direct push", {0x01, 0x07}, true, 0x01, {0x07}, 2},
        {"75-byte direct push", Cat({0x4b}, Bytes(75, 0x11)), true, 0x4b, Bytes(75, 0x11), 76},
        {"PUSHDATA1", {0x4c, 0x02, 0xaa, 0xbb, 0x51}, true, OP_PUSHDATA1, {0xaa, 0xbb}, 4},
        {"PUSHDATA1 of nothing, not the shortest form", {0x4c, 0x00}, true, OP_PUSHDATA1, {}, 2},
        {"PUSHDATA2", {0x4d, 0x01, 0x00, 0xcc}, true, OP_PUSHDATA2, {0xcc}, 4},
        {"PUSHDATA4", {0x4e, 0x01, 0x00, 0x00, 0x00, 0xdd}, true, OP_PUSHDATA4, {0xdd}, 6},
        {"operation", {0xac, 0x51}, true, OP_CHECKSIG, {}, 1},
        {"unassigned byte decodes", {0xba}, true, 0xba, {}, 1},
        {"PUSHDATA1 without its length byte", {0x4c}, false, OP_INVALIDOPCODE, {}, 0},
        {"PUSHDATA2 with one length byte", {0x4d, 0x01}, false, OP_INVALIDOPCODE, {}, 0},
        {"PUSHDATA4 with three length bytes", {0x4e, 0x01, 0x00, 0x00}, false, OP_INVALIDOPCODE, {}, 0},
        {"direct push short of data", {0x02, 0xaa}, false, OP_INVALIDOPCODE, {}, 0},
        {"PUSHDATA1 short of data", {0x4c, 0x03, 0xaa, 0xbb}, false, OP_INVALIDOPCODE, {}, 0},
        {"PUSHDATA4 length near 2^32", {0x4e, 0xff, 0xff, 0xff, 0xff, 0x00}, false, OP_INVALIDOPCODE, {}, 0},
        {"PUSHDATA2 length 0xffff, one byte present", {0x4d, 0xff, 0xff, 0x00}, false, OP_INVALIDOPCODE, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CScript script = Raw(c.script);

        CScript::const_iterator pc = script.begin();
        // No row expects OP_NOP, so an opcode that GetOp failed to write would be noticed.
        opcodetype opcode = OP_NOP;
        Bytes data = {0xee, 0xee}; // must be replaced, also for a non-push
        EXPECT_EQ(c.ok, script.GetOp(pc, opcode, data));
        EXPECT_EQ(c.opcode, (int)opcode);
        // On failure the data must be empty as well, so a caller never sees a partial push.
        EXPECT_EQ(c.ok ? c.data : Bytes(), data);
        // The position is compared only on success; nothing is promised about it after a failed
        // decode.
        if (c.ok) {
            EXPECT_EQ(c.posAfter, (size_t)(pc - script.begin()));
        }

        // The form without data output decodes the same way.
        CScript::const_iterator pc2 = script.begin();
        opcodetype opcode2 = OP_NOP;
        EXPECT_EQ(c.ok, script.GetOp(pc2, opcode2));
        EXPECT_EQ(c.opcode, (int)opcode2);
        if (c.ok) {
            EXPECT_EQ(pc, pc2);
        }
    }
}

TEST(ScriptGetOp, MutableIteratorFormWalksTheScript)
{
    // Holds a one-byte push, OP_CHECKSIG and a PUSHDATA1 without its length. The same iterator is
    // carried through the calls, moving from 0 to 2 to 3, where the last decode fails.
    CScript script = Raw({0x01, 0x07, 0xac, 0x4c});
    CScript::iterator pc = script.begin();
    opcodetype opcode;
    Bytes data;
    ASSERT_TRUE(script.GetOp(pc, opcode, data));
    EXPECT_EQ(Bytes({0x07}), data);
    ASSERT_TRUE(script.GetOp(pc, opcode));
    EXPECT_EQ(OP_CHECKSIG, opcode);
    EXPECT_FALSE(script.GetOp(pc, opcode));
    EXPECT_EQ(OP_INVALIDOPCODE, opcode);
}

TEST(ScriptPush, BytesUseTheShortestForm)
{
    struct Case {
        size_t size;
        Bytes prefix;
    };
    // The sizes sit on both sides of each change of form: up to 75 the length is the opcode, up to
    // 255 it takes one extra byte, up to 65535 two and beyond that four. So 65536 is 0x00010000,
    // written 00 00 01 00. No data at all gives the single byte OP_0.
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {75, {0x4b}},
        {76, {0x4c, 0x4c}},
        {255, {0x4c, 0xff}},
        {256, {0x4d, 0x00, 0x01}},
        {65535, {0x4d, 0xff, 0xff}},
        {65536, {0x4e, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data(c.size, 0x42);
        CScript script;
        script << data;
        EXPECT_EQ(Cat(c.prefix, data), Bytes(script.begin(), script.end()));

        // and it reads back as one push of the same bytes
        CScript::const_iterator pc = script.begin();
        opcodetype opcode;
        Bytes back;
        ASSERT_TRUE(script.GetOp(pc, opcode, back));
        EXPECT_EQ(data, back);
        // Reaching the end proves that the one push accounts for the whole script, with no stray
        // bytes behind it.
        EXPECT_EQ(script.end(), pc);
    }
}

TEST(ScriptPush, IntegersAsOpcodesOrScriptNumbers)
{
    struct Case {
        int64_t n;
        Bytes bytes;
    };
    // -1 and 0 to 16 have opcodes of their own. Other values are pushed as little-endian magnitude
    // with the sign in the top bit of the last byte: -2 is 0x82. When the magnitude already uses
    // that bit, a further byte carries the sign, so 128 becomes 80 00 and -128 becomes 80 80. The
    // smallest int64_t has magnitude 2^63 and thus needs nine bytes; it has no positive
    // counterpart in the type, so plain negation would overflow.
    const Case cases[] = {
        {-1, {0x4f}},
        {0, {0x00}},
        {1, {0x51}},
        {16, {0x60}},
        {17, {0x01, 0x11}},
        {-2, {0x01, 0x82}},
        {127, {0x01, 0x7f}},
        {128, {0x02, 0x80, 0x00}},
        {-128, {0x02, 0x80, 0x80}},
        {255, {0x02, 0xff, 0x00}},
        {256, {0x02, 0x00, 0x01}},
        {-256, {0x02, 0x00, 0x81}},
        {0x7fffffff, {0x04, 0xff, 0xff, 0xff, 0x7f}},
        {std::numeric_limits<int64_t>::max(), {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {std::numeric_limits<int64_t>::min(), {0x09, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CScript script;
        script << c.n;
        EXPECT_EQ(c.bytes, Bytes(script.begin(), script.end()));
        // The constructor and push_int64 must give the same bytes as the operator, so callers may
        // use whichever is handy.
        const CScript constructed(c.n);
        EXPECT_EQ(script, constructed);
        CScript viaPush;
        viaPush.push_int64(c.n);
        EXPECT_EQ(script, viaPush);
    }
}

TEST(ScriptPush, OpcodesAppendOneByteAndRefuseOutOfRange)
{
    CScript script;
    // OP_INVALIDOPCODE is 0xff, the largest value that fits in one byte, and is still accepted;
    // the range check is about size, not about meaning.
    script << OP_DUP << OP_0 << OP_INVALIDOPCODE;
    EXPECT_EQ(Bytes({0x76, 0x00, 0xff}), Bytes(script.begin(), script.end()));

    // One past the largest opcode, one below the smallest, and one far outside.
    for (int bad : {256, -1, 0x1000}) {
        SCOPED_TRACE(bad);
        try {
            script << (opcodetype)bad;
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("CScript::operator<<() : invalid opcode", e.what());
        }
    }
    // The refused values must leave the script as it was, with no byte appended before the
    // exception.
    EXPECT_EQ(3u, script.size());
}

TEST(ScriptPush, IdentifiersAndPublicKeysAsRawBytes)
{
    uint160 id;
    for (unsigned int i = 0; i < 20; i++)
        id.begin()[i] = (unsigned char)i;
    CScript byId;
    // Both id types are written as the length 0x14 (20) and the raw bytes, so the script does not
    // show which kind of id it holds.
    byId << CKeyID(id) << CScriptID(id);
    Bytes raw(id.begin(), id.end());
    EXPECT_EQ(Cat(Cat({0x14}, raw), Cat({0x14}, raw)), Bytes(byId.begin(), byId.end()));

    const Bytes compressed = Key33(0x77);
    Bytes uncompressed(65, 0x33);
    uncompressed[0] = 0x04;
    CScript byKey;
    // The prefixes are the lengths 33 (0x21) and 65 (0x41). The filler bytes go in unchanged, so
    // pushing does not check that the key is valid.
    byKey << CPubKey(compressed) << CPubKey(uncompressed);
    EXPECT_EQ(Cat(Cat({0x21}, compressed), Cat({0x41}, uncompressed)), Bytes(byKey.begin(), byKey.end()));
}

TEST(ScriptSmallNumbers, EncodeAndDecodeRoundTrip)
{
    EXPECT_EQ(OP_0, CScript::EncodeOP_N(0));
    EXPECT_EQ(OP_1, CScript::EncodeOP_N(1));
    EXPECT_EQ(OP_16, CScript::EncodeOP_N(16));
    // Zero is the special case: OP_0 is 0x00, while 1 to 16 run from 0x51 to 0x60, so a single
    // offset cannot cover the whole range.
    for (int n = 0; n <= 16; n++)
        EXPECT_EQ(n, CScript::DecodeOP_N(CScript::EncodeOP_N(n)));
}

TEST(ScriptSmallNumbersDeathTest, OutOfRangeIsAProgrammingError)
{
    // In this style the child process runs the test binary anew instead of continuing from a bare
    // fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against what the dying process prints, so rewording the assertion in
    // the script code means changing it here too.
    EXPECT_DEATH(CScript::EncodeOP_N(17), "n >= 0 && n <= 16");
    EXPECT_DEATH(CScript::EncodeOP_N(-1), "n >= 0 && n <= 16");
    EXPECT_DEATH(CScript::DecodeOP_N(OP_1NEGATE), "opcode >= OP_1 && opcode <= OP_16");
    // OP_NOP is 0x61, directly after OP_16, and so marks the upper edge of the range.
    EXPECT_DEATH(CScript::DecodeOP_N(OP_NOP), "opcode >= OP_1 && opcode <= OP_16");
}

TEST(ScriptOpName, NamesSmallNumbersAndUnknowns)
{
    struct Case {
        int opcode;
        const char* name;
    };
    // Small numbers appear as decimal digits, the way they are shown in a script's text form. The
    // rows around 0x4c, 0xba and 0xfd pin the places where named opcodes begin or end.
    const Case cases[] = {
        {0x00, "0"},
        {0x01, "OP_UNKNOWN"}, // direct pushes have no name
        {0x4b, "OP_UNKNOWN"},
        {0x4c, "OP_PUSHDATA1"},
        {0x4e, "OP_PUSHDATA4"},
        {0x4f, "-1"},
        {0x50, "OP_RESERVED"},
        {0x51, "1"},
        {0x5a, "10"},
        {0x60, "16"},
        {0x61, "OP_NOP"},
        {0x6a, "OP_RETURN"},
        {0x7e, "OP_CAT"},
        {0x87, "OP_EQUAL"},
        {0x8a, "OP_RESERVED2"},
        {0xa5, "OP_WITHIN"},
        {0xa9, "OP_HASH160"},
        {0xac, "OP_CHECKSIG"},
        {0xaf, "OP_CHECKMULTISIGVERIFY"},
        {0xb0, "OP_NOP1"},
        {0xb9, "OP_NOP10"},
        {0xba, "OP_UNKNOWN"},
        {0xf9, "OP_UNKNOWN"},
        {0xfa, "OP_UNKNOWN"}, // template wildcards print as unknown
        {0xfb, "OP_UNKNOWN"},
        {0xfc, "OP_UNKNOWN"},
        {0xfd, "OP_PUBKEYHASH"},
        {0xfe, "OP_PUBKEY"},
        {0xff, "OP_INVALIDOPCODE"},
        {0x100, "OP_UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, GetOpName((opcodetype)c.opcode)) << std::hex << c.opcode;

    // Every operation from OP_NOP to OP_NOP10 has a name of its own.
    for (int op = OP_NOP; op <= OP_NOP10; op++) {
        const std::string name = GetOpName((opcodetype)op);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The fallback name has the same prefix and is therefore ruled out
        // separately.
        EXPECT_EQ(0u, name.rfind("OP_", 0)) << std::hex << op;
        EXPECT_NE("OP_UNKNOWN", name) << std::hex << op;
    }
}

TEST(ScriptSigOps, LegacyAndAccurateCounts)
{
    struct Case {
        const char* name;
        CScript script;
        unsigned int legacy;
        unsigned int accurate;
    };
    // The legacy count charges 20 for every multisig; the accurate one uses the number in front if
    // it is OP_1 to OP_16 and otherwise also charges 20. In the last row OP_CHECKSIG gives 1, then
    // OP_1 with the multisig gives 20 or 1, hence 21 and 2. The 0x4c that follows takes the final
    // 0xac as a length of 172 with no data behind it, so that byte is not counted as a signature
    // check.
    const Case cases[] = {
        {"empty", CScript(), 0, 0},
        {"checksig and checksigverify", CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY, 2, 2},
        {"2-of-3 multisig", Multisig(2, 3), 20, 3},
        {"multisig after OP_0", CScript() << OP_0 << OP_CHECKMULTISIG, 20, 20},
        {"multisig after OP_1NEGATE", CScript() << OP_1NEGATE << OP_CHECKMULTISIG, 20, 20},
        {"multisigverify after OP_16", CScript() << OP_16 << OP_CHECKMULTISIGVERIFY, 20, 16},
        {"multisig first in the script", CScript() << OP_CHECKMULTISIG, 20, 20},
        {"signature opcode inside pushed data", Raw({0x02, 0xac, 0xae}), 0, 0},
        {"counts stop at a truncated push", Raw({0xac, 0x51, 0xae, 0x4c, 0xac}), 21, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.legacy, c.script.GetSigOpCount(false));
        EXPECT_EQ(c.accurate, c.script.GetSigOpCount(true));
    }
}

TEST(ScriptSigOps, PayToScriptHashCountsTheRedeemScript)
{
    const CScript redeem = Multisig(2, 3);
    const CScript p2sh = PayToScriptHash();
    ASSERT_TRUE(p2sh.IsPayToScriptHash());
    // The script is 1 + 3 * 34 + 2 = 105 bytes long, over the 75 of a direct push, so the rows
    // below push it with PUSHDATA1.
    const Bytes redeemBytes(redeem.begin(), redeem.end());

    struct Case {
        const char* name;
        CScript output;
        CScript scriptSig;
        unsigned int count;
    };
    // The count comes from the data of the last push in scriptSig, read as a script, and 2-of-3
    // gives 3. With OP_1 last, that operation carries no data, so there is nothing to count even
    // though a redeem script came before it. For other outputs scriptSig plays no part, and
    // Multisig(1, 2) gives 2.
    const Case cases[] = {
        {"redeem script pushed last", p2sh, CScript() << OP_0 << Bytes(71, 1) << redeemBytes, 3},
        {"redeem script alone", p2sh, CScript() << redeemBytes, 3},
        {"non-push opcode in scriptSig", p2sh, CScript() << OP_NOP << redeemBytes, 0},
        {"empty scriptSig", p2sh, CScript(), 0},
        {"last operation pushes nothing", p2sh, CScript() << redeemBytes << OP_1, 0},
        {"not pay-to-script-hash: accurate count of the output", Multisig(1, 2), CScript() << redeemBytes, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.count, c.output.GetSigOpCount(c.scriptSig));
    }
}

TEST(ScriptSigOps, PayToScriptHashWithTruncatedScriptSigCountsNothing)
{
    const CScript redeem = Multisig(2, 3);
    CScript scriptSig;
    scriptSig << Bytes(redeem.begin(), redeem.end());
    scriptSig.push_back(0x4c); // PUSHDATA1 without its length
    // The redeem script was pushed whole, yet the broken tail makes the result zero. This differs
    // from counting a script directly, where the operations before a truncated push still count.
    EXPECT_EQ(0u, PayToScriptHash().GetSigOpCount(scriptSig));
}

TEST(ScriptForm, PayToScriptHashNeedsTheExact23Bytes)
{
    const Bytes hash(20, 0x5a);
    CScript exact;
    exact << OP_HASH160 << hash << OP_EQUAL;
    ASSERT_EQ(23u, exact.size());

    CScript longer = exact;
    longer.push_back(OP_NOP);

    // Pushes the same 20 bytes, but the longer push form makes the script 24 bytes. The check
    // compares bytes and not the decoded meaning, so this does not qualify.
    CScript pushdata1 = Raw(Cat(Cat({OP_HASH160, OP_PUSHDATA1, 0x14}, hash), {OP_EQUAL}));
    CScript wrongEnd = exact;
    // Index 22 is the last of the 23 bytes and index 1 is the length of the push, so each change
    // breaks one fixed byte and leaves the size right.
    wrongEnd[22] = OP_EQUALVERIFY;
    CScript wrongPush = exact;
    wrongPush[1] = 0x13;

    EXPECT_TRUE(exact.IsPayToScriptHash());
    EXPECT_FALSE(longer.IsPayToScriptHash());
    EXPECT_FALSE(pushdata1.IsPayToScriptHash());
    EXPECT_FALSE(wrongEnd.IsPayToScriptHash());
    EXPECT_FALSE(wrongPush.IsPayToScriptHash());
    EXPECT_FALSE(CScript().IsPayToScriptHash());
}

TEST(ScriptForm, PushOnlyAllowsEverythingUpToOP_16)
{
    struct Case {
        const char* name;
        CScript script;
        bool pushOnly;
    };
    // The test is on the opcode value, with OP_16 (0x60) as the limit. OP_RESERVED is 0x50 and
    // passes for that reason, although it pushes nothing. A script that cannot be decoded to its
    // end is not push-only.
    const Case cases[] = {
        {"empty", CScript(), true},
        {"data pushes", CScript() << Bytes(3, 1) << Bytes(300, 2), true},
        {"OP_1NEGATE, OP_RESERVED, OP_1 and OP_16", CScript() << OP_1NEGATE << OP_RESERVED << OP_1 << OP_16, true},
        {"OP_NOP", CScript() << OP_1 << OP_NOP, false},
        {"OP_CHECKSIG", CScript() << OP_CHECKSIG, false},
        {"truncated push", Raw({0x51, 0x02, 0x01}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pushOnly, c.script.IsPushOnly());
    }
}

TEST(ScriptFindAndDelete, RemovesOnlyAtOperationBoundaries)
{
    const Bytes sig(71, 0x30);
    struct Case {
        const char* name;
        Bytes script;
        Bytes pattern;
        Bytes result;
        // The number of erasures made, which is also what FindAndDelete returns.
        int count;
    };
    // At each operation boundary matches are erased first, and only then is the next operation
    // decoded. For 01 01 01 51 with pattern 01 01, the first two bytes go; the rest, 01 51, is now
    // one push of 0x51, so no second match arises. In 51 05 ab ab the 0x05 asks for five bytes and
    // finds two, so the walk ends before either 0xab is compared.
    const Case cases[] = {
        {"empty pattern removes nothing", {0xab, 0x51}, {}, {0xab, 0x51}, 0},
        {"pattern only inside pushed data", {0x02, 0xab, 0xcd, 0x51}, {0xab}, {0x02, 0xab, 0xcd, 0x51}, 0},
        {"two adjacent copies both go", {0xab, 0xab, 0x51}, {0xab}, {0x51}, 2},
        {"copies at separate boundaries", {0xab, 0x51, 0xab}, {0xab}, {0x51}, 2},
        {"a pushed signature", Cat(Cat({0x47}, sig), {0xac}), Cat({0x47}, sig), {0xac}, 1},
        {"pattern longer than the script", {0xab}, {0xab, 0xab}, {0xab}, 0},
        {"boundaries are those after the erasures", {0x01, 0x01, 0x01, 0x51}, {0x01, 0x01}, {0x01, 0x51}, 1},
        {"stops at a truncated push", {0x51, 0x05, 0xab, 0xab}, {0xab}, {0x51, 0x05, 0xab, 0xab}, 0},
        {"a match is tried before decoding the truncated tail", {0xab, 0x4c}, {0x4c}, {0xab}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScript script = Raw(c.script);
        // The pattern is taken as raw bytes. To remove a pushed signature it must include the
        // length byte, as the row with 0x47 (71) does.
        EXPECT_EQ(c.count, script.FindAndDelete(Raw(c.pattern)));
        EXPECT_EQ(c.result, Bytes(script.begin(), script.end()));
    }
}

TEST(ScriptToString, ShowsNumbersHexAndNames)
{
    Bytes hash(20);
    // Gives a0 to b3, all different, so bytes printed in the wrong order would show in the text.
    for (unsigned int i = 0; i < 20; i++)
        hash[i] = (unsigned char)(0xa0 + i);
    CScript p2pkh;
    p2pkh << OP_DUP << OP_HASH160 << hash << OP_EQUALVERIFY << OP_CHECKSIG;

    struct Case {
        const char* name;
        CScript script;
        std::string text;
    };
    // Pushes of up to four bytes are shown as signed numbers and longer ones as hex. Four 0xff
    // bytes are a sign bit and the magnitude 0x7fffffff, hence -2147483647, and 0x80 alone is a
    // negative zero, shown as 0. A decoding error ends the text but keeps what was printed before
    // it.
    const Case cases[] = {
        {"empty", CScript(), ""},
        {"truncated push", Raw({0x02, 0xaa}), "[error]"},
        {"error after an operation", Raw({0xac, 0x02, 0xaa}), "OP_CHECKSIG [error]"},
        {"OP_0", CScript() << OP_0, "0"},
        {"small numbers", CScript() << OP_1 << OP_16 << OP_1NEGATE, "1 16 -1"},
        {"four bytes, all ones", Raw({0x04, 0xff, 0xff, 0xff, 0xff}), "-2147483647"},
        {"negative zero", Raw({0x01, 0x80}), "0"},
        {"pushed numbers", CScript() << 17 << -2 << 128 << 0x7fffffff, "17 -2 128 2147483647"},
        {"five bytes as hex", Raw({0x05, 0x01, 0x02, 0x03, 0xab, 0xcd}), "010203abcd"},
        {"unassigned opcode", Raw({0xba}), "OP_UNKNOWN"},
        {"pay to key hash", p2pkh, "OP_DUP OP_HASH160 a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3 OP_EQUALVERIFY OP_CHECKSIG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.script.ToString());
    }
}

TEST(ScriptSerialize, LikeAByteVector)
{
    const CScript script = Raw({0x51, 0x52, 0xac});
    CDataStream ss(SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    ss << script;
    // The leading 0x03 is the byte count, which takes a single byte for short scripts. The
    // computed size must include it, 1 + 3 = 4.
    EXPECT_EQ(Bytes({0x03, 0x51, 0x52, 0xac}), Bytes(ss.begin(), ss.end()));
    EXPECT_EQ(4u, ::GetSerializeSize(script, SERTYPE_NETWORK, NET_PROTOCOL_VERSION));

    // Starts with a byte of its own, so that reading is seen to replace the contents and not to
    // append to them.
    CScript back = Raw({0x00});
    ss >> back;
    EXPECT_EQ(script, back);

    // a length that promises more bytes than arrive
    const Bytes truncated = {0x05, 0x51, 0x52};
    CDataStream bad(truncated, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    CScript sink;
    // The prefix promises five bytes and two follow; the read must throw and not deliver a
    // shortened script.
    EXPECT_THROW(bad >> sink, std::ios_base::failure);
}
