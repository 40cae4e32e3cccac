// The script interpreter: every opcode, every limit, the number and truth rules and the flags.
// Signed scripts, strict encoding and pay-to-script-hash are in signedscript_tests.cpp.
#include <gtest/gtest.h>

#include "crypto/bignum.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "test/script/interpreter_fixture.h"
#include "test/support/scripttext_fixture.h"
#include "util/util.h"

#include <string>
#include <vector>

namespace {

valtype Bytes(size_t n, unsigned char c = 0x01)
{
    return valtype(n, c);
}

// ---------------------------------------------------------------------------------------
// One row per rule: input script, output script, whether the spend verifies. Every row
// is run with no flags and with all flags, since none of them signs or pays to a script
// hash.
struct ScriptCase
{
    const char* scriptSig;
    const char* scriptPubKey;
    bool ok;
    const char* why;
};

const ScriptCase opcodeCases[] = {
    // pushes
    {"0", "0 EQUAL", true, "OP_0 pushes the empty string"},
    {"", "0", false, "OP_0 alone leaves false"},
    {"0x01 0x07", "7 EQUAL", true, "a direct push of one byte"},
    {"0x4c 0x01 0x07", "7 EQUAL", true, "OP_PUSHDATA1 need not be the shortest form"},
    {"0x4d 0x0100 0x07", "7 EQUAL", true, "OP_PUSHDATA2 with a little-endian length"},
    {"0x4e 0x01000000 0x07", "7 EQUAL", true, "OP_PUSHDATA4 with a little-endian length"},
    {"0x4c 0x00", "0 EQUAL", true, "OP_PUSHDATA1 of nothing is the empty string"},
    {"0x4c", "1", false, "OP_PUSHDATA1 without its length byte"},
    {"0x4d 0x01", "1", false, "OP_PUSHDATA2 with half a length"},
    {"0x4e 0x010000", "1", false, "OP_PUSHDATA4 with three length bytes"},
    {"0x02 0xaa", "1", false, "a push longer than the rest of the script"},
    {"0x4c 0x02 0xaa", "1", false, "an OP_PUSHDATA1 push longer than the rest"},
    {"", "1 0x4e 0xffffffff", false, "a 4-byte length near 2^32 does not wrap"},
    {"17", "[11] EQUAL", true, "17 is pushed as data"},
    {"-1", "[81] EQUAL", true, "OP_1NEGATE pushes 0x81"},
    {"-1", "1ADD", false, "OP_1NEGATE is -1: plus one is false"},
    {"16", "[10] EQUAL", true, "OP_16 pushes 0x10"},
    {"16", "[0f] EQUAL", false, "OP_16 is not 15"},

    // no operation
    {"", "NOP 1", true, "OP_NOP does nothing"},
    {"0", "NOP", false, "OP_NOP leaves the false value false"},
    {"1", "NOP1 NOP2 NOP3 NOP4 NOP5 NOP6 NOP7 NOP8 NOP9 NOP10", true, "OP_NOP1..OP_NOP10 do nothing"},
    {"0", "NOP1 NOP2 NOP3 NOP4 NOP5 NOP6 NOP7 NOP8 NOP9 NOP10", false, "OP_NOP1..OP_NOP10 do not make true"},

    // flow control
    {"1", "IF 1 ELSE 0 ENDIF", true, "OP_IF takes the first branch on true"},
    {"0", "IF 1 ELSE 0 ENDIF", false, "OP_IF takes the second branch on false"},
    {"", "IF 1 ENDIF 1", false, "OP_IF needs an element"},
    {"[80]", "IF 0 ELSE 1 ENDIF", true, "negative zero is false"},
    {"[000000]", "IF 0 ELSE 1 ENDIF", true, "zero bytes are false"},
    {"[8000]", "IF 1 ELSE 0 ENDIF", true, "0x80 0x00 is true"},
    {"[000080]", "IF 0 ELSE 1 ENDIF", true, "zero bytes ending in 0x80 are false"},
    {"0", "NOTIF 1 ELSE 0 ENDIF", true, "OP_NOTIF takes the first branch on false"},
    {"1", "NOTIF 1 ELSE 0 ENDIF", false, "OP_NOTIF takes the second branch on true"},
    {"", "NOTIF 1 ENDIF 1", false, "OP_NOTIF needs an element"},
    {"0", "IF 0 ELSE 1 ENDIF", true, "OP_ELSE runs its branch when OP_IF skipped"},
    {"", "ELSE 1", false, "OP_ELSE without OP_IF fails"},
    {"", "0 IF 0 ELSE 1 ELSE 0 ENDIF", true, "every OP_ELSE flips the branch (skip, run, skip)"},
    {"", "1 IF 0 ELSE 1 ELSE 0 ENDIF", false, "every OP_ELSE flips the branch (run, skip, run)"},
    {"", "1 IF 1 ENDIF", true, "OP_ENDIF closes the branch"},
    {"", "ENDIF 1", false, "OP_ENDIF without OP_IF fails"},
    {"", "1 IF 1 ENDIF ENDIF", false, "a second OP_ENDIF has nothing to close"},
    {"1", "IF 1", false, "OP_IF without OP_ENDIF fails at the end"},
    {"", "0 IF 1 IF RETURN ENDIF ENDIF 1", true, "OP_IF in a skipped branch reads no element"},
    {"", "1 IF 0 IF RETURN ELSE 1 ENDIF ENDIF", true, "nested branches"},
    {"1 IF", "1 ENDIF", false, "a conditional cannot begin in the input script"},
    {"0 IF", "ENDIF 1", false, "a conditional cannot end in the output script"},
    {"1", "VERIFY 1", true, "OP_VERIFY passes on true"},
    {"2", "VERIFY DEPTH 0 EQUAL", true, "OP_VERIFY pops the true value"},
    {"0", "VERIFY 1", false, "OP_VERIFY fails on false"},
    {"", "VERIFY 1", false, "OP_VERIFY needs an element"},
    {"", "0 IF RETURN ENDIF 1", true, "OP_RETURN in a skipped branch is harmless"},
    {"", "1 RETURN", false, "OP_RETURN fails when executed"},
    {"", "[65] DROP 1", true, "the byte of OP_VERIF as pushed data is only data"},
    {"", "0 IF VERIF ENDIF 1", false, "OP_VERIF fails even in a skipped branch"},
    {"", "[66] DROP 1", true, "the byte of OP_VERNOTIF as pushed data is only data"},
    {"", "0 IF VERNOTIF ENDIF 1", false, "OP_VERNOTIF fails even in a skipped branch"},
    {"", "0 IF RESERVED ENDIF 1", true, "OP_RESERVED in a skipped branch is harmless"},
    {"", "1 IF RESERVED ENDIF 1", false, "OP_RESERVED fails when executed"},
    {"", "0 IF VER ENDIF 1", true, "OP_VER in a skipped branch is harmless"},
    {"", "1 VER", false, "OP_VER fails when executed"},
    {"", "0 IF RESERVED1 RESERVED2 ENDIF 1", true, "OP_RESERVED1 and 2 in a skipped branch"},
    {"", "1 RESERVED1", false, "OP_RESERVED1 fails when executed"},
    {"", "1 RESERVED2", false, "OP_RESERVED2 fails when executed"},

    // stack
    {"7", "TOALTSTACK DEPTH 0 EQUALVERIFY FROMALTSTACK 7 EQUAL", true, "OP_TOALTSTACK and OP_FROMALTSTACK"},
    {"", "TOALTSTACK 1", false, "OP_TOALTSTACK needs an element"},
    {"1", "FROMALTSTACK", false, "OP_FROMALTSTACK needs an element on the alternate stack"},
    {"7 TOALTSTACK", "FROMALTSTACK 7 EQUAL", false, "the alternate stack does not outlive its script"},
    {"1 2 3", "2DROP 1 EQUAL", true, "OP_2DROP pops two"},
    {"1", "2DROP 1", false, "OP_2DROP needs two"},
    {"1 2", "2DUP 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_2DUP"},
    {"1", "2DUP 1", false, "OP_2DUP needs two"},
    {"1 2 3", "3DUP 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_3DUP"},
    {"1 2", "3DUP 1", false, "OP_3DUP needs three"},
    {"1 2 3 4", "2OVER 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_2OVER"},
    {"1 2 3", "2OVER 1", false, "OP_2OVER needs four"},
    {"1 2 3 4 5 6", "2ROT 2 EQUALVERIFY 1 EQUALVERIFY 6 EQUALVERIFY 5 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true, "OP_2ROT"},
    {"1 2 3 4 5", "2ROT 1", false, "OP_2ROT needs six"},
    {"1 2 3 4", "2SWAP 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true, "OP_2SWAP"},
    {"1 2 3", "2SWAP 1", false, "OP_2SWAP needs four"},
    {"1", "IFDUP DEPTH 2 EQUALVERIFY", true, "OP_IFDUP duplicates a true top"},
    {"0", "IFDUP DEPTH 1 EQUALVERIFY 0 EQUAL", true, "OP_IFDUP leaves a false top alone"},
    {"", "IFDUP 1", false, "OP_IFDUP needs an element"},
    {"1 1 1", "DEPTH 3 EQUAL", true, "OP_DEPTH counts the main stack"},
    {"", "DEPTH 0 EQUAL", true, "OP_DEPTH of an empty stack is the empty string"},
    {"", "DEPTH", false, "OP_DEPTH of an empty stack is false"},
    {"1 0", "DROP", true, "OP_DROP"},
    {"", "DROP 1", false, "OP_DROP needs an element"},
    {"7", "DUP 7 EQUALVERIFY 7 EQUAL", true, "OP_DUP"},
    {"", "DUP 1", false, "OP_DUP needs an element"},
    {"1 2", "NIP 2 EQUALVERIFY DEPTH 0 EQUAL", true, "OP_NIP removes the second"},
    {"1", "NIP 1", false, "OP_NIP needs two"},
    {"1 2", "OVER 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_OVER"},
    {"1", "OVER 1", false, "OP_OVER needs two"},
    {"1 2 3", "2 PICK 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_PICK copies the n-th"},
    {"1 2", "0 PICK 2 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, "OP_PICK with n = 0 duplicates the top"},
    {"1 2", "2 PICK", false, "OP_PICK with n equal to the depth fails"},
    {"1 2", "-1 PICK", false, "OP_PICK with a negative n fails"},
    {"1 2", "[0000000001] PICK", false, "OP_PICK with a 5-byte n fails"},
    {"", "PICK 1", false, "OP_PICK needs two"},
    {"1 2 3", "2 ROLL 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY DEPTH 0 EQUAL", true, "OP_ROLL moves the n-th"},
    {"1 2", "0 ROLL 2 EQUALVERIFY 1 EQUAL", true, "OP_ROLL with n = 0 changes nothing"},
    {"1 2", "2 ROLL", false, "OP_ROLL with n equal to the depth fails"},
    {"1 2", "-1 ROLL", false, "OP_ROLL with a negative n fails"},
    {"1 2 3", "ROT 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", true, "OP_ROT"},
    {"1 2", "ROT 1", false, "OP_ROT needs three"},
    {"1 2", "SWAP 1 EQUALVERIFY 2 EQUAL", true, "OP_SWAP"},
    {"1", "SWAP 1", false, "OP_SWAP needs two"},
    {"1 2", "TUCK 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUAL", true, "OP_TUCK"},
    {"1", "TUCK 1", false, "OP_TUCK needs two"},

    // splice
    {"'abc'", "SIZE 3 EQUALVERIFY 'abc' EQUAL", true, "OP_SIZE keeps the element"},
    {"0", "SIZE 0 EQUAL", true, "OP_SIZE of the empty string is zero"},
    {"[0102030405060708]", "SIZE 8 EQUAL", true, "OP_SIZE of an element too long for a number"},
    {"", "SIZE 1", false, "OP_SIZE needs an element"},
    {"", "[01] [02] CAT", false, "OP_CAT is disabled"},
    {"", "[01] 0 0 SUBSTR", false, "OP_SUBSTR is disabled"},
    {"", "[01] 0 LEFT", false, "OP_LEFT is disabled"},
    {"", "[01] 0 RIGHT", false, "OP_RIGHT is disabled"},

    // bitwise logic
    {"", "1 INVERT", false, "OP_INVERT is disabled"},
    {"", "1 1 AND", false, "OP_AND is disabled"},
    {"", "1 1 OR", false, "OP_OR is disabled"},
    {"", "1 1 XOR", false, "OP_XOR is disabled"},
    {"'a'", "'a' EQUAL", true, "OP_EQUAL of equal bytes"},
    {"'a'", "'b' EQUAL", false, "OP_EQUAL of different bytes"},
    {"[00]", "0 EQUAL", false, "OP_EQUAL compares bytes, not numbers"},
    {"1", "EQUAL", false, "OP_EQUAL needs two"},
    {"'a'", "'a' EQUALVERIFY 1", true, "OP_EQUALVERIFY pops the true value"},
    {"'a'", "'b' EQUALVERIFY 1", false, "OP_EQUALVERIFY fails on different bytes"},

    // arithmetic
    {"1", "1ADD 2 EQUAL", true, "OP_1ADD"},
    {"[0000000001]", "1ADD", false, "OP_1ADD of a 5-byte operand fails"},
    {"[ffffff7f]", "1ADD [0000008000] EQUAL", true, "2^31-1 plus one gives a 5-byte result"},
    {"[ffffff7f]", "1ADD 1ADD", false, "a 5-byte result cannot be used as a number again"},
    {"2", "1SUB 1 EQUAL", true, "OP_1SUB"},
    {"1", "1SUB", false, "one minus one is false"},
    {"0", "1SUB -1 EQUAL", true, "zero minus one is -1"},
    {"5", "NEGATE [85] EQUAL", true, "OP_NEGATE"},
    {"0", "NEGATE", false, "the negation of zero is zero"},
    {"[85]", "ABS 5 EQUAL", true, "OP_ABS of -5"},
    {"0", "ABS", false, "OP_ABS of zero"},
    {"0", "NOT", true, "OP_NOT of zero is one"},
    {"[80]", "NOT", true, "negative zero is the number zero"},
    {"[0000]", "NOT", true, "a padded zero is the number zero"},
    {"7", "NOT", false, "OP_NOT of non-zero is zero"},
    {"7", "0NOTEQUAL 1 EQUAL", true, "OP_0NOTEQUAL of non-zero is one"},
    {"0", "0NOTEQUAL", false, "OP_0NOTEQUAL of zero is zero"},
    {"2 3", "ADD 5 EQUAL", true, "OP_ADD"},
    {"-1 1", "ADD", false, "-1 plus 1 is zero"},
    {"[ffffff7f] [ffffff7f]", "ADD [feffffff00] EQUAL", true, "OP_ADD to a 5-byte result"},
    {"1", "ADD 1", false, "OP_ADD needs two"},
    {"5 3", "SUB 2 EQUAL", true, "OP_SUB subtracts the top from the one below"},
    {"3 5", "SUB -2 EQUAL", true, "OP_SUB to a negative result"},
    {"3 3", "SUB", false, "OP_SUB to zero"},
    {"1 2", "BOOLAND 1 EQUAL", true, "OP_BOOLAND of two non-zero"},
    {"1 0", "BOOLAND", false, "OP_BOOLAND with a zero"},
    {"0 2", "BOOLOR 1 EQUAL", true, "OP_BOOLOR with one non-zero"},
    {"0 [80]", "BOOLOR", false, "OP_BOOLOR of zero and negative zero"},
    {"[0500] 5", "NUMEQUAL", true, "OP_NUMEQUAL compares values, not bytes"},
    {"5 6", "NUMEQUAL", false, "OP_NUMEQUAL of different values"},
    {"5 5", "NUMEQUALVERIFY 1", true, "OP_NUMEQUALVERIFY pops the true value"},
    {"5 6", "NUMEQUALVERIFY 1", false, "OP_NUMEQUALVERIFY fails on different values"},
    {"5 6", "NUMNOTEQUAL", true, "OP_NUMNOTEQUAL of different values"},
    {"[0500] 5", "NUMNOTEQUAL", false, "OP_NUMNOTEQUAL of equal values"},
    {"5 6", "LESSTHAN", true, "5 < 6"},
    {"5 5", "LESSTHAN", false, "5 < 5 is false"},
    {"6 5", "GREATERTHAN", true, "6 > 5"},
    {"-1 0", "GREATERTHAN", false, "-1 > 0 is false"},
    {"5 5", "LESSTHANOREQUAL", true, "5 <= 5"},
    {"6 5", "LESSTHANOREQUAL", false, "6 <= 5 is false"},
    {"5 5", "GREATERTHANOREQUAL", true, "5 >= 5"},
    {"5 6", "GREATERTHANOREQUAL", false, "5 >= 6 is false"},
    {"5 6", "MIN 5 EQUAL", true, "OP_MIN"},
    {"-1 1", "MIN -1 EQUAL", true, "OP_MIN is signed"},
    {"0 6", "MIN", false, "OP_MIN of zero and six is zero"},
    {"5 6", "MAX 6 EQUAL", true, "OP_MAX"},
    {"0 -1", "MAX", false, "OP_MAX of zero and -1 is zero"},
    {"5 5 6", "WITHIN", true, "OP_WITHIN includes the minimum"},
    {"6 5 6", "WITHIN", false, "OP_WITHIN excludes the maximum"},
    {"4 5 6", "WITHIN", false, "OP_WITHIN below the minimum"},
    {"5 6", "WITHIN 1", false, "OP_WITHIN needs three"},
    {"", "2 2MUL", false, "OP_2MUL is disabled"},
    {"", "2 2DIV", false, "OP_2DIV is disabled"},
    {"", "2 2 MUL", false, "OP_MUL is disabled"},
    {"", "2 2 DIV", false, "OP_DIV is disabled"},
    {"", "2 2 MOD", false, "OP_MOD is disabled"},
    {"", "2 1 LSHIFT", false, "OP_LSHIFT is disabled"},
    {"", "2 1 RSHIFT", false, "OP_RSHIFT is disabled"},

    // hashes
    {"0", "RIPEMD160 [9c1185a5c5e9fc54612808977ee8f548b2258d31] EQUAL", true, "RIPEMD-160 of nothing"},
    {"'abc'", "RIPEMD160 [8eb208f7e05d987a9b044a8e98c6b087f15a0bfc] EQUAL", true, "RIPEMD-160 of abc"},
    {"", "RIPEMD160 1", false, "OP_RIPEMD160 needs an element"},
    {"0", "SHA1 [da39a3ee5e6b4b0d3255bfef95601890afd80709] EQUAL", true, "SHA-1 of nothing"},
    {"'abc'", "SHA1 [a9993e364706816aba3e25717850c26c9cd0d89d] EQUAL", true, "SHA-1 of abc"},
    {"", "SHA1 1", false, "OP_SHA1 needs an element"},
    {"0", "SHA256 [e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855] EQUAL", true, "SHA-256 of nothing"},
    {"'abc'", "SHA256 [ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad] EQUAL", true, "SHA-256 of abc"},
    {"'abd'", "SHA256 [ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad] EQUAL", false, "SHA-256 of another text"},
    {"", "SHA256 1", false, "OP_SHA256 needs an element"},
    // (EQUALVERIFY: HASH160 <20 bytes> EQUAL alone would be a pay-to-script-hash output)
    {"0", "HASH160 [b472a266d0bd89c13706a4132ccfb16f7c3b9fcb] EQUALVERIFY 1", true, "HASH160 of nothing"},
    {"'abc'", "HASH160 [bb1be98c142444d7a56aa3981c3942a978e4dc33] EQUALVERIFY 1", true, "HASH160 of abc"},
    {"", "HASH160 1", false, "OP_HASH160 needs an element"},
    {"0", "HASH256 [5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456] EQUAL", true, "HASH256 of nothing"},
    {"'abc'", "HASH256 [4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358] EQUAL", true, "HASH256 of abc"},
    {"", "HASH256 1", false, "OP_HASH256 needs an element"},

    // signature opcodes without valid signatures (signed cases have their own tests)
    {"", "CODESEPARATOR 1", true, "OP_CODESEPARATOR alone changes no stack"},
    {"0", "CODESEPARATOR", false, "OP_CODESEPARATOR leaves the false value false"},
    {"0 0", "CHECKSIG NOT", true, "OP_CHECKSIG of an empty signature pushes false and goes on"},
    {"0", "CHECKSIG NOT", false, "OP_CHECKSIG needs two"},
    {"0 0", "CHECKSIGVERIFY 1", false, "OP_CHECKSIGVERIFY fails on a bad signature"},
    {"0 0 0", "CHECKMULTISIG", true, "0-of-0 with the extra element"},
    {"0 0", "CHECKMULTISIG", false, "0-of-0 without the extra element"},
    {"0 0 'x' 'y'", "2 CHECKMULTISIG", true, "0-of-2 with any keys"},
    {"0 0 'x' 'y'", "3 CHECKMULTISIG", false, "three keys announced, two present"},
    {"0 0", "1 'k' 1 CHECKMULTISIG NOT", true, "1-of-1 with an empty signature pushes false"},
    {"0 2 'a'", "1 CHECKMULTISIG", false, "more signatures than keys"},
    {"0 -1 'a'", "1 CHECKMULTISIG", false, "a negative signature count"},
    {"0 0", "-1 CHECKMULTISIG", false, "a negative key count"},
    {"0 0", "21 CHECKMULTISIG", false, "more than 20 keys"},
    {"", "CHECKMULTISIG 1", false, "OP_CHECKMULTISIG needs a key count"},
    {"0 0 0", "CHECKMULTISIGVERIFY 1", true, "OP_CHECKMULTISIGVERIFY pops the true value"},
    {"0 0 0", "CHECKMULTISIGVERIFY DEPTH 0 EQUAL", true, "OP_CHECKMULTISIGVERIFY pops every element"},
    {"0 0", "1 'k' 1 CHECKMULTISIGVERIFY 1", false, "OP_CHECKMULTISIGVERIFY fails on a bad signature"},

    // final stack
    {"", "1", true, "an output script 1 with an empty input script"},
    {"1", "", true, "an empty output script after a true input"},
    {"", "", false, "an empty stack at the end"},
    {"1", "DROP", false, "an output script that empties the stack"},
    {"1 0", "", false, "a false top at the end"},
};

TEST(InterpreterOpcodes, EveryOpcodeAsItsRuleSays)
{
    for (const ScriptCase& c : opcodeCases) {
        CScript scriptSig = ParseScriptText(c.scriptSig);
        CScript scriptPubKey = ParseScriptText(c.scriptPubKey);
        for (unsigned int flags : {0u, ALL_FLAGS}) {
            EXPECT_EQ(Verify(scriptSig, scriptPubKey, flags), c.ok)
                << c.why << ": '" << c.scriptSig << "' / '" << c.scriptPubKey << "' flags " << flags;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Opcode classes over the whole byte range.

TEST(InterpreterOpcodes, SmallIntegersPushTheirValue)
{
    for (int n = 1; n <= 16; n++) {
        CScript pass = CScript() << CScript::EncodeOP_N(n) << valtype(1, (unsigned char)n) << OP_EQUAL;
        EXPECT_TRUE(Verify(CScript(), pass, 0)) << n;
        CScript fail = CScript() << CScript::EncodeOP_N(n) << valtype(1, (unsigned char)(n + 1)) << OP_EQUAL;
        EXPECT_FALSE(Verify(CScript(), fail, 0)) << n;
    }
}

TEST(InterpreterOpcodes, UnassignedAndTemplateValuesFailOnlyWhenExecuted)
{
    for (int op = 0xba; op <= 0xff; op++) {
        CScript skipped = CScript() << OP_0 << OP_IF << (opcodetype)op << OP_ENDIF << OP_1;
        EXPECT_TRUE(Verify(CScript(), skipped, 0)) << std::hex << op;
        CScript executed = CScript() << OP_1 << OP_IF << (opcodetype)op << OP_ENDIF << OP_1;
        EXPECT_FALSE(Verify(CScript(), executed, 0)) << std::hex << op;
    }
}

TEST(InterpreterOpcodes, DisabledOpcodesFailWhereverTheyStand)
{
    const opcodetype disabled[] = {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT, OP_INVERT, OP_AND, OP_OR, OP_XOR,
                                   OP_2MUL, OP_2DIV, OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT};
    for (opcodetype op : disabled) {
        CScript skipped = CScript() << OP_0 << OP_IF << op << OP_ENDIF << OP_1;
        EXPECT_FALSE(Verify(CScript(), skipped, 0)) << GetOpName(op);
        // as data it is harmless
        CScript asData = CScript() << valtype(1, (unsigned char)op) << OP_DROP << OP_1;
        EXPECT_TRUE(Verify(CScript(), asData, 0)) << GetOpName(op);
    }
}

TEST(InterpreterOpcodes, SkippedBranchOfReturnPassesButVerifOrCatFails)
{
    EXPECT_FALSE(Verify(CScript(), ParseScriptText("0 IF VERIF ENDIF 1"), 0));
    EXPECT_TRUE(Verify(CScript(), ParseScriptText("0 IF RETURN ENDIF 1"), 0));
    EXPECT_FALSE(Verify(CScript(), ParseScriptText("0 IF CAT ENDIF 1"), 0));
}

// ---------------------------------------------------------------------------------------
// Limits.

CScript SkippedFiller(size_t nTotal)
{
    // 0 IF <OP_0 bytes> ENDIF 1: only the two flow opcodes count, nothing is pushed
    CScript s = CScript() << OP_0 << OP_IF;
    s.insert(s.end(), nTotal - 4, (unsigned char)OP_0);
    s << OP_ENDIF << OP_1;
    return s;
}

TEST(InterpreterLimits, ScriptOfTenThousandBytesRunsOneMoreFails)
{
    CScript s10000 = SkippedFiller(10000);
    ASSERT_EQ(s10000.size(), 10000u);
    EXPECT_TRUE(Verify(CScript(), s10000, 0));
    CScript s10001 = SkippedFiller(10001);
    ASSERT_EQ(s10001.size(), 10001u);
    EXPECT_FALSE(Verify(CScript(), s10001, 0));

    // also as an input script: the limit is per script
    EXPECT_TRUE(Verify(s10000, CScript() << OP_1, 0));
    EXPECT_FALSE(Verify(s10001, CScript() << OP_1, 0));
}

TEST(InterpreterLimits, PushOf520BytesAcceptedAnd521FailsEvenWhenSkipped)
{
    CScript size520 = CScript() << OP_SIZE << 520 << OP_EQUAL;
    EXPECT_TRUE(Verify(CScript() << Bytes(520), size520, 0));
    EXPECT_FALSE(Verify(CScript() << Bytes(521), CScript() << OP_SIZE << 521 << OP_EQUAL, 0));

    EXPECT_TRUE(Verify(CScript(), CScript() << OP_0 << OP_IF << Bytes(520) << OP_ENDIF << OP_1, 0));
    EXPECT_FALSE(Verify(CScript(), CScript() << OP_0 << OP_IF << Bytes(521) << OP_ENDIF << OP_1, 0));
}

CScript WithOps(const CScript& prefix, int nNops, const CScript& suffix)
{
    CScript s = prefix;
    for (int i = 0; i < nNops; i++)
        s << OP_NOP;
    s.insert(s.end(), suffix.begin(), suffix.end());
    return s;
}

TEST(InterpreterLimits, TwoHundredOneOperationsAcceptedTheNextFails)
{
    EXPECT_TRUE(Verify(CScript(), WithOps(CScript() << OP_1, 201, CScript()), 0));
    EXPECT_FALSE(Verify(CScript(), WithOps(CScript() << OP_1, 202, CScript()), 0));

    // counted inside a skipped branch too: OP_IF + 199 + OP_ENDIF = 201
    CScript open = CScript() << OP_0 << OP_IF;
    CScript close = CScript() << OP_ENDIF << OP_1;
    EXPECT_TRUE(Verify(CScript(), WithOps(open, 199, close), 0));
    EXPECT_FALSE(Verify(CScript(), WithOps(open, 200, close), 0));

    // small integers and pushes do not count
    CScript uncounted;
    for (int i = 0; i < 100; i++)
        uncounted << OP_16 << Bytes(3) << OP_1NEGATE << OP_RESERVED;
    // OP_RESERVED (0x50) is not above OP_16 either, but would fail if executed: skip it
    CScript s = CScript() << OP_0 << OP_IF;
    s.insert(s.end(), uncounted.begin(), uncounted.end());
    s << OP_ENDIF << OP_1;
    EXPECT_TRUE(Verify(CScript(), WithOps(s, 199, CScript()), 0));

    CScript numbers = CScript() << OP_1;
    for (int i = 0; i < 300; i++)
        numbers << OP_16 << Bytes(2);
    EXPECT_TRUE(Verify(CScript(), WithOps(numbers, 201, CScript()), 0));
}

CScript MultisigWithKeys(int nKeys)
{
    // m = 0, so the keys need not be valid
    CScript s = CScript() << OP_0 << OP_0;
    for (int i = 0; i < nKeys; i++)
        s << Bytes(33, 0x02);
    s << nKeys << OP_CHECKMULTISIG;
    return s;
}

TEST(InterpreterLimits, MultisigTakesAtMostTwentyKeysAndCountsThemAsOperations)
{
    EXPECT_TRUE(Verify(CScript(), MultisigWithKeys(20), 0));
    EXPECT_FALSE(Verify(CScript(), MultisigWithKeys(21), 0));

    // 180 + OP_CHECKMULTISIG + 20 keys = 201
    EXPECT_TRUE(Verify(CScript(), WithOps(CScript(), 180, MultisigWithKeys(20)), 0));
    EXPECT_FALSE(Verify(CScript(), WithOps(CScript(), 181, MultisigWithKeys(20)), 0));
}

TEST(InterpreterLimits, StackAndAlternateStackHoldAtMostOneThousandElements)
{
    CScript s1000;
    for (int i = 0; i < 1000; i++)
        s1000 << OP_1;
    EXPECT_TRUE(Verify(CScript(), s1000, 0));
    CScript s1001 = s1000;
    s1001 << OP_1;
    EXPECT_FALSE(Verify(CScript(), s1001, 0));

    // the alternate stack counts too
    CScript withAlt = s1000;
    withAlt << OP_TOALTSTACK;
    EXPECT_TRUE(Verify(CScript(), withAlt, 0));
    withAlt << OP_1;
    EXPECT_FALSE(Verify(CScript(), withAlt, 0));

    // and elements made by operations
    CScript s999 = CScript();
    for (int i = 0; i < 999; i++)
        s999 << OP_1;
    EXPECT_TRUE(Verify(CScript(), CScript(s999) << OP_DUP, 0));
    EXPECT_FALSE(Verify(CScript(), CScript(s999) << OP_2DUP, 0));

    // the limit holds over the stack the input script hands to the output script
    EXPECT_TRUE(Verify(s1000, CScript() << OP_DROP, 0));
    EXPECT_FALSE(Verify(s1000, CScript() << OP_1, 0));
}

// ---------------------------------------------------------------------------------------
// EvalScript itself and the number and truth rules.

TEST(EvalScript, LeavesTheStackAndDoesNotJudgeIt)
{
    CTransaction tx;
    std::vector<valtype> stack;
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("1 2 0"), tx, 0, 0, 0));
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], valtype(1, 1));
    EXPECT_EQ(stack[1], valtype(1, 2));
    EXPECT_TRUE(stack[2].empty());

    // runs on the stack it is given
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("DROP ADD 3 EQUAL"), tx, 0, 0, 0));
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0], valtype(1, 1));

    std::vector<valtype> open;
    EXPECT_FALSE(EvalScript(open, ParseScriptText("1 IF 2"), tx, 0, 0, 0));
}

TEST(EvalScript, SkippedPushesLeaveNoElement)
{
    CTransaction tx;
    std::vector<valtype> stack;
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("0 IF 1 2 'abc' ENDIF"), tx, 0, 0, 0));
    EXPECT_TRUE(stack.empty());
}

TEST(EvalScript, FailuresInsideOperationsAreFalseNotExceptions)
{
    CTransaction tx;
    const char* scripts[] = {"[0000000001] 1ADD", "DROP", "FROMALTSTACK", "1 [0102030405] PICK",
                             "[0102030405] [01] ADD", "1 [0102030405] 1 WITHIN"};
    for (const char* text : scripts) {
        std::vector<valtype> stack;
        bool fResult = true;
        EXPECT_NO_THROW(fResult = EvalScript(stack, ParseScriptText(text), tx, 0, 0, 0)) << text;
        EXPECT_FALSE(fResult) << text;
    }
}

TEST(CastToBool, ZeroBytesAndNegativeZeroAreFalse)
{
    struct Case
    {
        valtype vch;
        bool fTrue;
    };
    const Case cases[] = {
        {{}, false},
        {{0x00}, false},
        {{0x00, 0x00, 0x00}, false},
        {{0x80}, false},
        {{0x00, 0x00, 0x80}, false},
        {{0x80, 0x00}, true},   // 0x80 is not the last byte
        {{0x01}, true},
        {{0x00, 0x01}, true},
        {{0x81}, true},
        {{0x00, 0x80, 0x00}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CastToBool(c.vch), c.fTrue) << HexStr(c.vch);
}

TEST(CastToBigNum, AcceptsFourBytesNormalisedAndRefusesFive)
{
    struct Case
    {
        valtype vch;
        int value;
        valtype minimal;
    };
    const Case cases[] = {
        {{}, 0, {}},
        {{0x80}, 0, {}},               // negative zero
        {{0x00, 0x00}, 0, {}},         // padded zero
        {{0x01, 0x00}, 1, {0x01}},     // padded one
        {{0x81}, -1, {0x81}},
        {{0x80, 0x80}, -128, {0x80, 0x80}},
        {{0xff, 0xff, 0xff, 0x7f}, 2147483647, {0xff, 0xff, 0xff, 0x7f}},
        {{0xff, 0xff, 0xff, 0xff}, -2147483647, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        CBigNum bn = CastToBigNum(c.vch);
        EXPECT_EQ(bn.getint(), c.value) << HexStr(c.vch);
        EXPECT_EQ(bn.getvch(), c.minimal) << HexStr(c.vch);
    }

    try {
        CastToBigNum(valtype(5, 0));
        FAIL() << "a 5-byte number was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CastToBigNum() : overflow");
    }
}

TEST(PopStack, EmptyStackThrows)
{
    std::vector<valtype> stack(1);
    popstack(stack);
    EXPECT_TRUE(stack.empty());
    try {
        popstack(stack);
        FAIL() << "popped an empty stack";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popstack() : stack empty");
    }
}

TEST(VerifyScript, OtherFlagBitsAreIgnored)
{
    EXPECT_TRUE(Verify(CScript(), ParseScriptText("1"), 0xfffffff8u));
    EXPECT_FALSE(Verify(CScript(), ParseScriptText("0"), 0xfffffff8u));
}

} // namespace
