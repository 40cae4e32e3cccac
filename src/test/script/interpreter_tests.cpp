// The script interpreter: every opcode, every limit, the number and truth rules and the flags.
// Signed scripts, strict encoding and pay-to-script-hash are in signedscript_tests.cpp.
#include <gtest/gtest.h>

#include "crypto/bignum.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "test/support/core/interpreter_fixture.h"
#include "test/support/core/scripttext_fixture.h"
#include "util/util.h"

#include <set>
#include <string>
#include <vector>

namespace {

// The script tests that use this depend on the length; the byte value matters little there. The
// default 0x01 is non-zero, so an element made with it also reads as true if it ends up on top of
// the final stack.
valtype Bytes(size_t n, unsigned char c = 0x01)
{
    return valtype(n, c);
}

// ---------------------------------------------------------------------------------------
// One row per rule: input script, output script, whether the spend verifies and why not.
// Every row is run with no flags and with all flags, since none of them signs or pays to a
// script hash.
struct ScriptCase
{
    // Both scripts are text for ParseScriptText. Opcode names are written without OP_, [..] is a
    // push of those hex bytes, quotes push text, and 0x.. puts bytes into the script as they
    // stand. So "0x4c 0x01 0x07" spells out an OP_PUSHDATA1, its length and its data, while "[07]"
    // leaves the push form to the parser.
    const char* scriptSig;
    const char* scriptPubKey;
    // Has to agree with error: true goes with SCRIPT_ERR_OK and false with any other code. The two
    // are compared in separate runs, so a row that contradicts itself fails on one of them.
    bool ok;
    ScriptError error; // SCRIPT_ERR_OK for the rows that verify
    const char* why;
};

// The input script runs first and the output script continues on its stack. A row that rearranges
// the stack reads it back from the top down: "1 2 3 4" 2OVER gives 1 2 3 4 1 2, so the comparisons
// expect 2, 1, 4, 3, 2, 1. Numbers are little-endian with the sign in the top bit of the last
// byte. [ffffff7f] is 2^31-1; adding one gives 00 00 00 80, whose top bit would read as a minus
// sign, so a fifth byte 00 follows and the result is [0000008000].
const ScriptCase opcodeCases[] = {
    // pushes
    {"0", "0 EQUAL", true, SCRIPT_ERR_OK, "OP_0 pushes the empty string"},
    {"", "0", false, SCRIPT_ERR_EVAL_FALSE, "OP_0 alone leaves false"},
    {"0x01 0x07", "7 EQUAL", true, SCRIPT_ERR_OK, "a direct push of one byte"},
    {"0x4c 0x01 0x07", "7 EQUAL", true, SCRIPT_ERR_OK, "OP_PUSHDATA1 need not be the shortest form"},
    {"0x4d 0x0100 0x07", "7 EQUAL", true, SCRIPT_ERR_OK, "OP_PUSHDATA2 with a little-endian length"},
    {"0x4e 0x01000000 0x07", "7 EQUAL", true, SCRIPT_ERR_OK, "OP_PUSHDATA4 with a little-endian length"},
    {"0x4c 0x00", "0 EQUAL", true, SCRIPT_ERR_OK, "OP_PUSHDATA1 of nothing is the empty string"},
    {"0x4c", "1", false, SCRIPT_ERR_TRUNCATED_PUSH, "OP_PUSHDATA1 without its length byte"},
    {"0x4d 0x01", "1", false, SCRIPT_ERR_TRUNCATED_PUSH, "OP_PUSHDATA2 with half a length"},
    {"0x4e 0x010000", "1", false, SCRIPT_ERR_TRUNCATED_PUSH, "OP_PUSHDATA4 with three length bytes"},
    {"0x02 0xaa", "1", false, SCRIPT_ERR_TRUNCATED_PUSH, "a push longer than the rest of the script"},
    {"0x4c 0x02 0xaa", "1", false, SCRIPT_ERR_TRUNCATED_PUSH, "an OP_PUSHDATA1 push longer than the rest"},
    {"", "1 0x4e 0xffffffff", false, SCRIPT_ERR_TRUNCATED_PUSH, "a 4-byte length near 2^32 does not wrap"},
    {"17", "[11] EQUAL", true, SCRIPT_ERR_OK, "17 is pushed as data"},
    {"-1", "[81] EQUAL", true, SCRIPT_ERR_OK, "OP_1NEGATE pushes 0x81"},
    {"-1", "1ADD", false, SCRIPT_ERR_EVAL_FALSE, "OP_1NEGATE is -1: plus one is false"},
    {"16", "[10] EQUAL", true, SCRIPT_ERR_OK, "OP_16 pushes 0x10"},
    {"16", "[0f] EQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_16 is not 15"},

    // no operation
    {"", "NOP 1", true, SCRIPT_ERR_OK, "OP_NOP does nothing"},
    {"0", "NOP", false, SCRIPT_ERR_EVAL_FALSE, "OP_NOP leaves the false value false"},
    {"1", "NOP1 NOP2 NOP3 NOP4 NOP5 NOP6 NOP7 NOP8 NOP9 NOP10", true, SCRIPT_ERR_OK, "OP_NOP1..OP_NOP10 do nothing"},
    {"0", "NOP1 NOP2 NOP3 NOP4 NOP5 NOP6 NOP7 NOP8 NOP9 NOP10", false, SCRIPT_ERR_EVAL_FALSE, "OP_NOP1..OP_NOP10 do not make true"},

    // flow control
    {"1", "IF 1 ELSE 0 ENDIF", true, SCRIPT_ERR_OK, "OP_IF takes the first branch on true"},
    {"0", "IF 1 ELSE 0 ENDIF", false, SCRIPT_ERR_EVAL_FALSE, "OP_IF takes the second branch on false"},
    {"", "IF 1 ENDIF 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_IF needs an element"},
    {"[80]", "IF 0 ELSE 1 ENDIF", true, SCRIPT_ERR_OK, "negative zero is false"},
    {"[000000]", "IF 0 ELSE 1 ENDIF", true, SCRIPT_ERR_OK, "zero bytes are false"},
    {"[8000]", "IF 1 ELSE 0 ENDIF", true, SCRIPT_ERR_OK, "0x80 0x00 is true"},
    {"[000080]", "IF 0 ELSE 1 ENDIF", true, SCRIPT_ERR_OK, "zero bytes ending in 0x80 are false"},
    {"0", "NOTIF 1 ELSE 0 ENDIF", true, SCRIPT_ERR_OK, "OP_NOTIF takes the first branch on false"},
    {"1", "NOTIF 1 ELSE 0 ENDIF", false, SCRIPT_ERR_EVAL_FALSE, "OP_NOTIF takes the second branch on true"},
    {"", "NOTIF 1 ENDIF 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_NOTIF needs an element"},
    {"0", "IF 0 ELSE 1 ENDIF", true, SCRIPT_ERR_OK, "OP_ELSE runs its branch when OP_IF skipped"},
    {"", "ELSE 1", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "OP_ELSE without OP_IF fails"},
    {"", "0 IF 0 ELSE 1 ELSE 0 ENDIF", true, SCRIPT_ERR_OK, "every OP_ELSE flips the branch (skip, run, skip)"},
    {"", "1 IF 0 ELSE 1 ELSE 0 ENDIF", false, SCRIPT_ERR_EVAL_FALSE, "every OP_ELSE flips the branch (run, skip, run)"},
    {"", "1 IF 1 ENDIF", true, SCRIPT_ERR_OK, "OP_ENDIF closes the branch"},
    {"", "ENDIF 1", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "OP_ENDIF without OP_IF fails"},
    {"", "1 IF 1 ENDIF ENDIF", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "a second OP_ENDIF has nothing to close"},
    {"1", "IF 1", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "OP_IF without OP_ENDIF fails at the end"},
    {"", "0 IF 1 IF RETURN ENDIF ENDIF 1", true, SCRIPT_ERR_OK, "OP_IF in a skipped branch reads no element"},
    {"", "1 IF 0 IF RETURN ELSE 1 ENDIF ENDIF", true, SCRIPT_ERR_OK, "nested branches"},
    {"1 IF", "1 ENDIF", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "a conditional cannot begin in the input script"},
    {"0 IF", "ENDIF 1", false, SCRIPT_ERR_UNBALANCED_CONDITIONAL, "a conditional cannot end in the output script"},
    {"1", "VERIFY 1", true, SCRIPT_ERR_OK, "OP_VERIFY passes on true"},
    {"2", "VERIFY DEPTH 0 EQUAL", true, SCRIPT_ERR_OK, "OP_VERIFY pops the true value"},
    {"0", "VERIFY 1", false, SCRIPT_ERR_VERIFY, "OP_VERIFY fails on false"},
    {"", "VERIFY 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_VERIFY needs an element"},
    {"", "0 IF RETURN ENDIF 1", true, SCRIPT_ERR_OK, "OP_RETURN in a skipped branch is harmless"},
    {"", "1 RETURN", false, SCRIPT_ERR_OP_RETURN, "OP_RETURN fails when executed"},
    {"", "[65] DROP 1", true, SCRIPT_ERR_OK, "the byte of OP_VERIF as pushed data is only data"},
    {"", "0 IF VERIF ENDIF 1", false, SCRIPT_ERR_BAD_OPCODE, "OP_VERIF fails even in a skipped branch"},
    {"", "[66] DROP 1", true, SCRIPT_ERR_OK, "the byte of OP_VERNOTIF as pushed data is only data"},
    {"", "0 IF VERNOTIF ENDIF 1", false, SCRIPT_ERR_BAD_OPCODE, "OP_VERNOTIF fails even in a skipped branch"},
    {"", "0 IF RESERVED ENDIF 1", true, SCRIPT_ERR_OK, "OP_RESERVED in a skipped branch is harmless"},
    {"", "1 IF RESERVED ENDIF 1", false, SCRIPT_ERR_BAD_OPCODE, "OP_RESERVED fails when executed"},
    {"", "0 IF VER ENDIF 1", true, SCRIPT_ERR_OK, "OP_VER in a skipped branch is harmless"},
    {"", "1 VER", false, SCRIPT_ERR_BAD_OPCODE, "OP_VER fails when executed"},
    {"", "0 IF RESERVED1 RESERVED2 ENDIF 1", true, SCRIPT_ERR_OK, "OP_RESERVED1 and 2 in a skipped branch"},
    {"", "1 RESERVED1", false, SCRIPT_ERR_BAD_OPCODE, "OP_RESERVED1 fails when executed"},
    {"", "1 RESERVED2", false, SCRIPT_ERR_BAD_OPCODE, "OP_RESERVED2 fails when executed"},

    // stack
    {"7", "TOALTSTACK DEPTH 0 EQUALVERIFY FROMALTSTACK 7 EQUAL", true, SCRIPT_ERR_OK, "OP_TOALTSTACK and OP_FROMALTSTACK"},
    {"", "TOALTSTACK 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_TOALTSTACK needs an element"},
    {"1", "FROMALTSTACK", false, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION, "OP_FROMALTSTACK needs an element on the alternate stack"},
    {"7 TOALTSTACK", "FROMALTSTACK 7 EQUAL", false, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION, "the alternate stack does not outlive its script"},
    {"1 2 3", "2DROP 1 EQUAL", true, SCRIPT_ERR_OK, "OP_2DROP pops two"},
    {"1", "2DROP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_2DROP needs two"},
    {"1 2", "2DUP 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_2DUP"},
    {"1", "2DUP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_2DUP needs two"},
    {"1 2 3", "3DUP 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_3DUP"},
    {"1 2", "3DUP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_3DUP needs three"},
    {"1 2 3 4", "2OVER 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_2OVER"},
    {"1 2 3", "2OVER 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_2OVER needs four"},
    {"1 2 3 4 5 6", "2ROT 2 EQUALVERIFY 1 EQUALVERIFY 6 EQUALVERIFY 5 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true, SCRIPT_ERR_OK, "OP_2ROT"},
    {"1 2 3 4 5", "2ROT 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_2ROT needs six"},
    {"1 2 3 4", "2SWAP 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true, SCRIPT_ERR_OK, "OP_2SWAP"},
    {"1 2 3", "2SWAP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_2SWAP needs four"},
    {"1", "IFDUP DEPTH 2 EQUALVERIFY", true, SCRIPT_ERR_OK, "OP_IFDUP duplicates a true top"},
    {"0", "IFDUP DEPTH 1 EQUALVERIFY 0 EQUAL", true, SCRIPT_ERR_OK, "OP_IFDUP leaves a false top alone"},
    {"", "IFDUP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_IFDUP needs an element"},
    {"1 1 1", "DEPTH 3 EQUAL", true, SCRIPT_ERR_OK, "OP_DEPTH counts the main stack"},
    {"", "DEPTH 0 EQUAL", true, SCRIPT_ERR_OK, "OP_DEPTH of an empty stack is the empty string"},
    {"", "DEPTH", false, SCRIPT_ERR_EVAL_FALSE, "OP_DEPTH of an empty stack is false"},
    {"1 0", "DROP", true, SCRIPT_ERR_OK, "OP_DROP"},
    {"", "DROP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_DROP needs an element"},
    {"7", "DUP 7 EQUALVERIFY 7 EQUAL", true, SCRIPT_ERR_OK, "OP_DUP"},
    {"", "DUP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_DUP needs an element"},
    {"1 2", "NIP 2 EQUALVERIFY DEPTH 0 EQUAL", true, SCRIPT_ERR_OK, "OP_NIP removes the second"},
    {"1", "NIP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_NIP needs two"},
    {"1 2", "OVER 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_OVER"},
    {"1", "OVER 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_OVER needs two"},
    {"1 2 3", "2 PICK 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_PICK copies the n-th"},
    {"1 2", "0 PICK 2 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_PICK with n = 0 duplicates the top"},
    {"1 2", "2 PICK", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_PICK with n equal to the depth fails"},
    {"1 2", "-1 PICK", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_PICK with a negative n fails"},
    {"1 2", "[0000000001] PICK", false, SCRIPT_ERR_INVALID_NUMBER_RANGE, "OP_PICK with a 5-byte n fails"},
    {"", "PICK 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_PICK needs two"},
    {"1 2 3", "2 ROLL 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY DEPTH 0 EQUAL", true, SCRIPT_ERR_OK, "OP_ROLL moves the n-th"},
    {"1 2", "0 ROLL 2 EQUALVERIFY 1 EQUAL", true, SCRIPT_ERR_OK, "OP_ROLL with n = 0 changes nothing"},
    {"1 2", "2 ROLL", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_ROLL with n equal to the depth fails"},
    {"1 2", "-1 ROLL", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_ROLL with a negative n fails"},
    {"1 2 3", "ROT 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", true, SCRIPT_ERR_OK, "OP_ROT"},
    {"1 2", "ROT 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_ROT needs three"},
    {"1 2", "SWAP 1 EQUALVERIFY 2 EQUAL", true, SCRIPT_ERR_OK, "OP_SWAP"},
    {"1", "SWAP 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_SWAP needs two"},
    {"1 2", "TUCK 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUAL", true, SCRIPT_ERR_OK, "OP_TUCK"},
    {"1", "TUCK 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_TUCK needs two"},

    // splice
    {"'abc'", "SIZE 3 EQUALVERIFY 'abc' EQUAL", true, SCRIPT_ERR_OK, "OP_SIZE keeps the element"},
    {"0", "SIZE 0 EQUAL", true, SCRIPT_ERR_OK, "OP_SIZE of the empty string is zero"},
    {"[0102030405060708]", "SIZE 8 EQUAL", true, SCRIPT_ERR_OK, "OP_SIZE of an element too long for a number"},
    {"", "SIZE 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_SIZE needs an element"},
    {"", "[01] [02] CAT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_CAT is disabled"},
    {"", "[01] 0 0 SUBSTR", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_SUBSTR is disabled"},
    {"", "[01] 0 LEFT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_LEFT is disabled"},
    {"", "[01] 0 RIGHT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_RIGHT is disabled"},

    // bitwise logic
    {"", "1 INVERT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_INVERT is disabled"},
    {"", "1 1 AND", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_AND is disabled"},
    {"", "1 1 OR", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_OR is disabled"},
    {"", "1 1 XOR", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_XOR is disabled"},
    {"'a'", "'a' EQUAL", true, SCRIPT_ERR_OK, "OP_EQUAL of equal bytes"},
    {"'a'", "'b' EQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_EQUAL of different bytes"},
    {"[00]", "0 EQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_EQUAL compares bytes, not numbers"},
    {"1", "EQUAL", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_EQUAL needs two"},
    {"'a'", "'a' EQUALVERIFY 1", true, SCRIPT_ERR_OK, "OP_EQUALVERIFY pops the true value"},
    {"'a'", "'b' EQUALVERIFY 1", false, SCRIPT_ERR_EQUALVERIFY, "OP_EQUALVERIFY fails on different bytes"},

    // arithmetic
    {"1", "1ADD 2 EQUAL", true, SCRIPT_ERR_OK, "OP_1ADD"},
    {"[0000000001]", "1ADD", false, SCRIPT_ERR_INVALID_NUMBER_RANGE, "OP_1ADD of a 5-byte operand fails"},
    {"[ffffff7f]", "1ADD [0000008000] EQUAL", true, SCRIPT_ERR_OK, "2^31-1 plus one gives a 5-byte result"},
    {"[ffffff7f]", "1ADD 1ADD", false, SCRIPT_ERR_INVALID_NUMBER_RANGE, "a 5-byte result cannot be used as a number again"},
    {"2", "1SUB 1 EQUAL", true, SCRIPT_ERR_OK, "OP_1SUB"},
    {"1", "1SUB", false, SCRIPT_ERR_EVAL_FALSE, "one minus one is false"},
    {"0", "1SUB -1 EQUAL", true, SCRIPT_ERR_OK, "zero minus one is -1"},
    {"5", "NEGATE [85] EQUAL", true, SCRIPT_ERR_OK, "OP_NEGATE"},
    {"0", "NEGATE", false, SCRIPT_ERR_EVAL_FALSE, "the negation of zero is zero"},
    {"[85]", "ABS 5 EQUAL", true, SCRIPT_ERR_OK, "OP_ABS of -5"},
    {"0", "ABS", false, SCRIPT_ERR_EVAL_FALSE, "OP_ABS of zero"},
    {"0", "NOT", true, SCRIPT_ERR_OK, "OP_NOT of zero is one"},
    {"[80]", "NOT", true, SCRIPT_ERR_OK, "negative zero is the number zero"},
    {"[0000]", "NOT", true, SCRIPT_ERR_OK, "a padded zero is the number zero"},
    {"7", "NOT", false, SCRIPT_ERR_EVAL_FALSE, "OP_NOT of non-zero is zero"},
    {"7", "0NOTEQUAL 1 EQUAL", true, SCRIPT_ERR_OK, "OP_0NOTEQUAL of non-zero is one"},
    {"0", "0NOTEQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_0NOTEQUAL of zero is zero"},
    {"2 3", "ADD 5 EQUAL", true, SCRIPT_ERR_OK, "OP_ADD"},
    {"-1 1", "ADD", false, SCRIPT_ERR_EVAL_FALSE, "-1 plus 1 is zero"},
    {"[ffffff7f] [ffffff7f]", "ADD [feffffff00] EQUAL", true, SCRIPT_ERR_OK, "OP_ADD to a 5-byte result"},
    {"1", "ADD 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_ADD needs two"},
    {"5 3", "SUB 2 EQUAL", true, SCRIPT_ERR_OK, "OP_SUB subtracts the top from the one below"},
    {"3 5", "SUB -2 EQUAL", true, SCRIPT_ERR_OK, "OP_SUB to a negative result"},
    {"3 3", "SUB", false, SCRIPT_ERR_EVAL_FALSE, "OP_SUB to zero"},
    {"1 2", "BOOLAND 1 EQUAL", true, SCRIPT_ERR_OK, "OP_BOOLAND of two non-zero"},
    {"1 0", "BOOLAND", false, SCRIPT_ERR_EVAL_FALSE, "OP_BOOLAND with a zero"},
    {"0 2", "BOOLOR 1 EQUAL", true, SCRIPT_ERR_OK, "OP_BOOLOR with one non-zero"},
    {"0 [80]", "BOOLOR", false, SCRIPT_ERR_EVAL_FALSE, "OP_BOOLOR of zero and negative zero"},
    {"[0500] 5", "NUMEQUAL", true, SCRIPT_ERR_OK, "OP_NUMEQUAL compares values, not bytes"},
    {"5 6", "NUMEQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_NUMEQUAL of different values"},
    {"5 5", "NUMEQUALVERIFY 1", true, SCRIPT_ERR_OK, "OP_NUMEQUALVERIFY pops the true value"},
    {"5 6", "NUMEQUALVERIFY 1", false, SCRIPT_ERR_NUMEQUALVERIFY, "OP_NUMEQUALVERIFY fails on different values"},
    {"5 6", "NUMNOTEQUAL", true, SCRIPT_ERR_OK, "OP_NUMNOTEQUAL of different values"},
    {"[0500] 5", "NUMNOTEQUAL", false, SCRIPT_ERR_EVAL_FALSE, "OP_NUMNOTEQUAL of equal values"},
    {"5 6", "LESSTHAN", true, SCRIPT_ERR_OK, "5 < 6"},
    {"5 5", "LESSTHAN", false, SCRIPT_ERR_EVAL_FALSE, "5 < 5 is false"},
    {"6 5", "GREATERTHAN", true, SCRIPT_ERR_OK, "6 > 5"},
    {"-1 0", "GREATERTHAN", false, SCRIPT_ERR_EVAL_FALSE, "-1 > 0 is false"},
    {"5 5", "LESSTHANOREQUAL", true, SCRIPT_ERR_OK, "5 <= 5"},
    {"6 5", "LESSTHANOREQUAL", false, SCRIPT_ERR_EVAL_FALSE, "6 <= 5 is false"},
    {"5 5", "GREATERTHANOREQUAL", true, SCRIPT_ERR_OK, "5 >= 5"},
    {"5 6", "GREATERTHANOREQUAL", false, SCRIPT_ERR_EVAL_FALSE, "5 >= 6 is false"},
    {"5 6", "MIN 5 EQUAL", true, SCRIPT_ERR_OK, "OP_MIN"},
    {"-1 1", "MIN -1 EQUAL", true, SCRIPT_ERR_OK, "OP_MIN is signed"},
    {"0 6", "MIN", false, SCRIPT_ERR_EVAL_FALSE, "OP_MIN of zero and six is zero"},
    {"5 6", "MAX 6 EQUAL", true, SCRIPT_ERR_OK, "OP_MAX"},
    {"0 -1", "MAX", false, SCRIPT_ERR_EVAL_FALSE, "OP_MAX of zero and -1 is zero"},
    {"5 5 6", "WITHIN", true, SCRIPT_ERR_OK, "OP_WITHIN includes the minimum"},
    {"6 5 6", "WITHIN", false, SCRIPT_ERR_EVAL_FALSE, "OP_WITHIN excludes the maximum"},
    {"4 5 6", "WITHIN", false, SCRIPT_ERR_EVAL_FALSE, "OP_WITHIN below the minimum"},
    {"5 6", "WITHIN 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_WITHIN needs three"},
    {"", "2 2MUL", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_2MUL is disabled"},
    {"", "2 2DIV", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_2DIV is disabled"},
    {"", "2 2 MUL", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_MUL is disabled"},
    {"", "2 2 DIV", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_DIV is disabled"},
    {"", "2 2 MOD", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_MOD is disabled"},
    {"", "2 1 LSHIFT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_LSHIFT is disabled"},
    {"", "2 1 RSHIFT", false, SCRIPT_ERR_DISABLED_OPCODE, "OP_RSHIFT is disabled"},

    // hashes
    {"0", "RIPEMD160 [9c1185a5c5e9fc54612808977ee8f548b2258d31] EQUAL", true, SCRIPT_ERR_OK, "RIPEMD-160 of nothing"},
    {"'abc'", "RIPEMD160 [8eb208f7e05d987a9b044a8e98c6b087f15a0bfc] EQUAL", true, SCRIPT_ERR_OK, "RIPEMD-160 of abc"},
    {"", "RIPEMD160 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_RIPEMD160 needs an element"},
    {"0", "SHA1 [da39a3ee5e6b4b0d3255bfef95601890afd80709] EQUAL", true, SCRIPT_ERR_OK, "SHA-1 of nothing"},
    {"'abc'", "SHA1 [a9993e364706816aba3e25717850c26c9cd0d89d] EQUAL", true, SCRIPT_ERR_OK, "SHA-1 of abc"},
    {"", "SHA1 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_SHA1 needs an element"},
    {"0", "SHA256 [e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855] EQUAL", true, SCRIPT_ERR_OK, "SHA-256 of nothing"},
    {"'abc'", "SHA256 [ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad] EQUAL", true, SCRIPT_ERR_OK, "SHA-256 of abc"},
    {"'abd'", "SHA256 [ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad] EQUAL", false, SCRIPT_ERR_EVAL_FALSE, "SHA-256 of another text"},
    {"", "SHA256 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_SHA256 needs an element"},
    // (EQUALVERIFY: HASH160 <20 bytes> EQUAL alone would be a pay-to-script-hash output)
    {"0", "HASH160 [b472a266d0bd89c13706a4132ccfb16f7c3b9fcb] EQUALVERIFY 1", true, SCRIPT_ERR_OK, "HASH160 of nothing"},
    {"'abc'", "HASH160 [bb1be98c142444d7a56aa3981c3942a978e4dc33] EQUALVERIFY 1", true, SCRIPT_ERR_OK, "HASH160 of abc"},
    {"", "HASH160 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_HASH160 needs an element"},
    {"0", "HASH256 [5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456] EQUAL", true, SCRIPT_ERR_OK, "HASH256 of nothing"},
    {"'abc'", "HASH256 [4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358] EQUAL", true, SCRIPT_ERR_OK, "HASH256 of abc"},
    {"", "HASH256 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_HASH256 needs an element"},

    // signature opcodes without valid signatures (signed cases have their own tests)
    {"", "CODESEPARATOR 1", true, SCRIPT_ERR_OK, "OP_CODESEPARATOR alone changes no stack"},
    {"0", "CODESEPARATOR", false, SCRIPT_ERR_EVAL_FALSE, "OP_CODESEPARATOR leaves the false value false"},
    {"0 0", "CHECKSIG NOT", true, SCRIPT_ERR_OK, "OP_CHECKSIG of an empty signature pushes false and goes on"},
    {"0", "CHECKSIG NOT", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_CHECKSIG needs two"},
    {"0 0", "CHECKSIGVERIFY 1", false, SCRIPT_ERR_CHECKSIGVERIFY, "OP_CHECKSIGVERIFY fails on a bad signature"},
    {"0 0 0", "CHECKMULTISIG", true, SCRIPT_ERR_OK, "0-of-0 with the extra element"},
    {"0 0", "CHECKMULTISIG", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "0-of-0 without the extra element"},
    {"0 0 'x' 'y'", "2 CHECKMULTISIG", true, SCRIPT_ERR_OK, "0-of-2 with any keys"},
    {"0 0 'x' 'y'", "3 CHECKMULTISIG", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "three keys announced, two present"},
    {"0 0", "1 'k' 1 CHECKMULTISIG NOT", true, SCRIPT_ERR_OK, "1-of-1 with an empty signature pushes false"},
    {"0 2 'a'", "1 CHECKMULTISIG", false, SCRIPT_ERR_SIG_COUNT, "more signatures than keys"},
    {"0 -1 'a'", "1 CHECKMULTISIG", false, SCRIPT_ERR_SIG_COUNT, "a negative signature count"},
    {"0 0", "-1 CHECKMULTISIG", false, SCRIPT_ERR_PUBKEY_COUNT, "a negative key count"},
    {"0 0", "21 CHECKMULTISIG", false, SCRIPT_ERR_PUBKEY_COUNT, "more than 20 keys"},
    {"", "CHECKMULTISIG 1", false, SCRIPT_ERR_INVALID_STACK_OPERATION, "OP_CHECKMULTISIG needs a key count"},
    {"0 0 0", "CHECKMULTISIGVERIFY 1", true, SCRIPT_ERR_OK, "OP_CHECKMULTISIGVERIFY pops the true value"},
    {"0 0 0", "CHECKMULTISIGVERIFY DEPTH 0 EQUAL", true, SCRIPT_ERR_OK, "OP_CHECKMULTISIGVERIFY pops every element"},
    {"0 0", "1 'k' 1 CHECKMULTISIGVERIFY 1", false, SCRIPT_ERR_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY fails on a bad signature"},

    // final stack
    {"", "1", true, SCRIPT_ERR_OK, "an output script 1 with an empty input script"},
    {"1", "", true, SCRIPT_ERR_OK, "an empty output script after a true input"},
    {"", "", false, SCRIPT_ERR_EVAL_FALSE, "an empty stack at the end"},
    {"1", "DROP", false, SCRIPT_ERR_EVAL_FALSE, "an output script that empties the stack"},
    {"1 0", "", false, SCRIPT_ERR_EVAL_FALSE, "a false top at the end"},
};

// A row has one expected result for both flag settings, so a script whose outcome depends on a
// flag cannot go into the table. The rows with a longer push form than needed verify under all
// flags too, which fixes that no flag asks for the shortest form here.
TEST(InterpreterOpcodes, EveryOpcodeAsItsRuleSays)
{
    for (const ScriptCase& c : opcodeCases) {
        CScript scriptSig = ParseScriptText(c.scriptSig);
        CScript scriptPubKey = ParseScriptText(c.scriptPubKey);
        // The two extremes stand for the combinations in between. The flags are part of the
        // failure message because the scripts and the reason are the same in both rounds.
        for (unsigned int flags : {0u, ALL_FLAGS}) {
            EXPECT_EQ(Verify(scriptSig, scriptPubKey, flags), c.ok)
                << c.why << ": '" << c.scriptSig << "' / '" << c.scriptPubKey << "' flags " << flags;
            // The result alone would let a failing row pass for the wrong reason. "1 2" with "2
            // PICK" must fail on the stack operation, not because a false value was left at the
            // end.
            EXPECT_EQ(VerifyError(scriptSig, scriptPubKey, flags), c.error)
                << c.why << ": '" << c.scriptSig << "' / '" << c.scriptPubKey << "' flags " << flags;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Opcode classes over the whole byte range.

TEST(InterpreterOpcodes, SmallIntegersPushTheirValue)
{
    // Starts at 1 because OP_0 pushes the empty string and not a byte 0x00, so the one-byte
    // comparison below would not hold for it.
    for (int n = 1; n <= 16; n++) {
        // The expected value is given as a one-byte element and not as an integer, so the
        // comparison does not depend on how the script class writes small integers. For n = 16 the
        // opcode must push exactly the byte 0x10.
        CScript pass = CScript() << CScript::EncodeOP_N(n) << valtype(1, (unsigned char)n) << OP_EQUAL;
        EXPECT_TRUE(Verify(CScript(), pass, 0)) << n;
        // The same script with the neighbouring value must end in false, which shows that the
        // first comparison depends on the value pushed. For n = 16 the byte is 17, still within
        // one byte.
        CScript fail = CScript() << CScript::EncodeOP_N(n) << valtype(1, (unsigned char)(n + 1)) << OP_EQUAL;
        EXPECT_EQ(VerifyError(CScript(), fail, 0), SCRIPT_ERR_EVAL_FALSE) << n;
    }
}

TEST(InterpreterOpcodes, UnassignedAndTemplateValuesFailOnlyWhenExecuted)
{
    // 0xba is the first value after OP_NOP10 (0xb9), the last of the opcodes that do nothing. The
    // loop runs to the end of the byte range, 70 values in all.
    for (int op = 0xba; op <= 0xff; op++) {
        // OP_0 makes OP_IF skip its branch, so the value under test is read but not run. The
        // closing OP_1 supplies the true result.
        CScript skipped = CScript() << OP_0 << OP_IF << (opcodetype)op << OP_ENDIF << OP_1;
        EXPECT_TRUE(Verify(CScript(), skipped, 0)) << std::hex << op;
        // Differs from the skipped script only in its first opcode, which now enters the branch.
        // The closing OP_1 would make the script verify if the value were treated as doing
        // nothing, so the error can come only from executing it.
        CScript executed = CScript() << OP_1 << OP_IF << (opcodetype)op << OP_ENDIF << OP_1;
        EXPECT_EQ(VerifyError(CScript(), executed, 0), SCRIPT_ERR_BAD_OPCODE) << std::hex << op;
    }
}

// Only the skipped position is built here, since the table already has each of these opcodes in an
// executed one. A disabled opcode is refused as soon as it is read, unlike an unassigned value,
// which is harmless until it runs.
TEST(InterpreterOpcodes, DisabledOpcodesFailWhereverTheyStand)
{
    const opcodetype disabled[] = {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT, OP_INVERT, OP_AND, OP_OR, OP_XOR,
                                   OP_2MUL, OP_2DIV, OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT};
    for (opcodetype op : disabled) {
        CScript skipped = CScript() << OP_0 << OP_IF << op << OP_ENDIF << OP_1;
        EXPECT_EQ(VerifyError(CScript(), skipped, 0), SCRIPT_ERR_DISABLED_OPCODE) << GetOpName(op);
        // as data it is harmless
        CScript asData = CScript() << valtype(1, (unsigned char)op) << OP_DROP << OP_1;
        // The opcode's byte now follows a length byte, so it is read as the content of a push and
        // not as an instruction. A search of the raw script bytes for disabled values would
        // wrongly refuse this script.
        EXPECT_TRUE(Verify(CScript(), asData, 0)) << GetOpName(op);
    }
}

// Three scripts of the same shape have three different outcomes, so the order of the interpreter's
// checks matters. OP_RETURN is looked at only when executed and OP_CAT is refused before the
// branch state counts. OP_VERIF (0x65) lies between OP_IF (0x63) and OP_ENDIF (0x68), a range that
// has to be handled in skipped branches as well to keep track of nesting.
TEST(InterpreterOpcodes, SkippedBranchOfReturnPassesButVerifOrCatFails)
{
    EXPECT_EQ(VerifyError(CScript(), ParseScriptText("0 IF VERIF ENDIF 1"), 0), SCRIPT_ERR_BAD_OPCODE);
    EXPECT_TRUE(Verify(CScript(), ParseScriptText("0 IF RETURN ENDIF 1"), 0));
    EXPECT_EQ(VerifyError(CScript(), ParseScriptText("0 IF CAT ENDIF 1"), 0), SCRIPT_ERR_DISABLED_OPCODE);
}

// ---------------------------------------------------------------------------------------
// Limits.

CScript SkippedFiller(size_t nTotal)
{
    // 0 IF <OP_0 bytes> ENDIF 1: only the two flow opcodes count, nothing is pushed
    CScript s = CScript() << OP_0 << OP_IF;
    // The 4 is for OP_0, OP_IF, OP_ENDIF and OP_1, one byte each, so a total of 10000 takes 9996
    // filler bytes. nTotal must be at least 4, because the subtraction is unsigned and would wrap
    // to a huge count. The bytes are inserted directly, each one being an opcode of its own.
    s.insert(s.end(), nTotal - 4, (unsigned char)OP_0);
    s << OP_ENDIF << OP_1;
    return s;
}

TEST(InterpreterLimits, ScriptOfTenThousandBytesRunsOneMoreFails)
{
    CScript s10000 = SkippedFiller(10000);
    // Stops the test if the builder's arithmetic is off. The boundary checks would otherwise run
    // on a script of another length and prove nothing about the limit.
    ASSERT_EQ(s10000.size(), 10000u);
    EXPECT_TRUE(Verify(CScript(), s10000, 0));
    CScript s10001 = SkippedFiller(10001);
    ASSERT_EQ(s10001.size(), 10001u);
    // One more filler byte is the only difference from the script that passed. The operation count
    // and the stack are the same in both, so nothing but the size can cause the failure.
    EXPECT_EQ(VerifyError(CScript(), s10001, 0), SCRIPT_ERR_SCRIPT_SIZE);

    // also as an input script: the limit is per script
    EXPECT_TRUE(Verify(s10000, CScript() << OP_1, 0));
    // In the passing check just above, the two scripts have 10000 + 1 = 10001 bytes together, so
    // the sizes are not added up. Here the input script alone is over the limit, and its error is
    // reported although the output script is fine.
    EXPECT_EQ(VerifyError(s10001, CScript() << OP_1, 0), SCRIPT_ERR_SCRIPT_SIZE);
}

TEST(InterpreterLimits, PushOf520BytesAcceptedAnd521FailsEvenWhenSkipped)
{
    // OP_SIZE leaves the element in place and pushes its length, so the script ends with the
    // 520-byte element below a true value. This also shows that the push arrives whole and not cut
    // to the limit.
    CScript size520 = CScript() << OP_SIZE << 520 << OP_EQUAL;
    EXPECT_TRUE(Verify(CScript() << Bytes(520), size520, 0));
    // The expected size moves to 521 as well. The comparison would then hold if the element got
    // through, and only the push limit can stop the spend.
    EXPECT_EQ(VerifyError(CScript() << Bytes(521), CScript() << OP_SIZE << 521 << OP_EQUAL, 0), SCRIPT_ERR_PUSH_SIZE);

    EXPECT_TRUE(Verify(CScript(), CScript() << OP_0 << OP_IF << Bytes(520) << OP_ENDIF << OP_1, 0));
    // The skipped push would never reach the stack, yet its size is tested when the opcode is
    // read, before the branch state is looked at. The 520-byte twin above verifies, so being in
    // the branch is not itself the cause.
    EXPECT_EQ(VerifyError(CScript(), CScript() << OP_0 << OP_IF << Bytes(521) << OP_ENDIF << OP_1, 0),
              SCRIPT_ERR_PUSH_SIZE);
}

// Each OP_NOP adds exactly one operation and leaves the stack alone, so nNops sets the operation
// count without changing what the prefix and suffix do. Callers have to add the operations in
// those two themselves.
CScript WithOps(const CScript& prefix, int nNops, const CScript& suffix)
{
    // Works on a copy, so one prefix can be used for both sides of a boundary, as the
    // skipped-branch checks do with 199 and 200.
    CScript s = prefix;
    for (int i = 0; i < nNops; i++)
        s << OP_NOP;
    // The suffix is appended byte for byte so that its opcodes run. Pushed as data it would be a
    // single element and its operations would not be counted.
    s.insert(s.end(), suffix.begin(), suffix.end());
    return s;
}

TEST(InterpreterLimits, TwoHundredOneOperationsAcceptedTheNextFails)
{
    // OP_1 is there for the final true value and is not counted, so the 201 OP_NOPs use the limit
    // up exactly.
    EXPECT_TRUE(Verify(CScript(), WithOps(CScript() << OP_1, 201, CScript()), 0));
    EXPECT_EQ(VerifyError(CScript(), WithOps(CScript() << OP_1, 202, CScript()), 0), SCRIPT_ERR_OP_COUNT);

    // counted inside a skipped branch too: OP_IF + 199 + OP_ENDIF = 201
    CScript open = CScript() << OP_0 << OP_IF;
    CScript close = CScript() << OP_ENDIF << OP_1;
    EXPECT_TRUE(Verify(CScript(), WithOps(open, 199, close), 0));
    // OP_IF + 200 + OP_ENDIF is 202. The OP_NOPs are never executed, so the count must grow as
    // opcodes are read and not as they run.
    EXPECT_EQ(VerifyError(CScript(), WithOps(open, 200, close), 0), SCRIPT_ERR_OP_COUNT);

    // small integers and pushes do not count
    CScript uncounted;
    // One hundred rounds of four opcodes give 400 that must not be counted. If even one kind of
    // them were, the script would be at least 100 operations over the limit of 201 when the 199
    // OP_NOPs are added.
    for (int i = 0; i < 100; i++)
        uncounted << OP_16 << Bytes(3) << OP_1NEGATE << OP_RESERVED;
    // OP_RESERVED (0x50) is not above OP_16 either, but would fail if executed: skip it
    CScript s = CScript() << OP_0 << OP_IF;
    s.insert(s.end(), uncounted.begin(), uncounted.end());
    s << OP_ENDIF << OP_1;
    // The counted operations are OP_IF, OP_ENDIF and 199 OP_NOPs, 201 in all. There is no room
    // left, so a single counted push would make this fail.
    EXPECT_TRUE(Verify(CScript(), WithOps(s, 199, CScript()), 0));

    CScript numbers = CScript() << OP_1;
    // The same rule where the pushes are really executed. They leave 1 + 300 * 2 = 601 elements,
    // below the stack limit of 1000, and about 1400 bytes of script, below the size limit, so
    // neither of those can interfere. The last push is non-zero and gives the true result.
    for (int i = 0; i < 300; i++)
        numbers << OP_16 << Bytes(2);
    EXPECT_TRUE(Verify(CScript(), WithOps(numbers, 201, CScript()), 0));
}

// Builds a complete 0-of-nKeys check that needs no input script. From the bottom the stack holds
// the extra element that OP_CHECKMULTISIG also pops, the signature count 0, the keys and the key
// count. With no signature to match, the result is true whatever the keys contain.
CScript MultisigWithKeys(int nKeys)
{
    // m = 0, so the keys need not be valid
    CScript s = CScript() << OP_0 << OP_0;
    for (int i = 0; i < nKeys; i++)
        s << Bytes(33, 0x02);
    // The key count is pushed last because OP_CHECKMULTISIG reads it from the top to learn how
    // many elements below it are keys. Being a push, it adds no operation.
    s << nKeys << OP_CHECKMULTISIG;
    return s;
}

TEST(InterpreterLimits, MultisigTakesAtMostTwentyKeysAndCountsThemAsOperations)
{
    EXPECT_TRUE(Verify(CScript(), MultisigWithKeys(20), 0));
    // With 21 keys the operations would come to only 22, far from their own limit, so the failure
    // belongs to the key count. All 21 keys are present, which rules out a missing element as the
    // cause.
    EXPECT_EQ(VerifyError(CScript(), MultisigWithKeys(21), 0), SCRIPT_ERR_PUBKEY_COUNT);

    // 180 + OP_CHECKMULTISIG + 20 keys = 201
    EXPECT_TRUE(Verify(CScript(), WithOps(CScript(), 180, MultisigWithKeys(20)), 0));
    // 181 + OP_CHECKMULTISIG + 20 keys is 202. Without the keys the count would be 182 and pass,
    // so this fails only if the keys are added when the opcode runs.
    EXPECT_EQ(VerifyError(CScript(), WithOps(CScript(), 181, MultisigWithKeys(20)), 0), SCRIPT_ERR_OP_COUNT);
}

TEST(InterpreterLimits, StackAndAlternateStackHoldAtMostOneThousandElements)
{
    CScript s1000;
    // A thousand small integers are a thousand bytes and no counted operations, so the size and
    // operation limits stay out of the way. The top element is 1, which makes the full stack
    // verify.
    for (int i = 0; i < 1000; i++)
        s1000 << OP_1;
    EXPECT_TRUE(Verify(CScript(), s1000, 0));
    CScript s1001 = s1000;
    s1001 << OP_1;
    // The limit is checked while the script runs. The extra element would be true as well, so the
    // final stack would otherwise be accepted.
    EXPECT_EQ(VerifyError(CScript(), s1001, 0), SCRIPT_ERR_STACK_SIZE);

    // the alternate stack counts too
    CScript withAlt = s1000;
    // The move leaves 999 elements on the main stack and one on the alternate stack, still 1000
    // together.
    withAlt << OP_TOALTSTACK;
    EXPECT_TRUE(Verify(CScript(), withAlt, 0));
    // The main stack is back at 1000, which is allowed by itself. Only the element waiting on the
    // alternate stack makes it 1001, so the two must be counted as one sum.
    withAlt << OP_1;
    EXPECT_EQ(VerifyError(CScript(), withAlt, 0), SCRIPT_ERR_STACK_SIZE);

    // and elements made by operations
    CScript s999 = CScript();
    for (int i = 0; i < 999; i++)
        s999 << OP_1;
    // The copy is needed because << changes the script it is applied to, and the next line starts
    // again from 999. OP_DUP makes 1000 elements and OP_2DUP makes 1001.
    EXPECT_TRUE(Verify(CScript(), CScript(s999) << OP_DUP, 0));
    EXPECT_EQ(VerifyError(CScript(), CScript(s999) << OP_2DUP, 0), SCRIPT_ERR_STACK_SIZE);

    // the limit holds over the stack the input script hands to the output script
    EXPECT_TRUE(Verify(s1000, CScript() << OP_DROP, 0));
    // Neither script breaks the limit alone: the first leaves exactly 1000 elements and the second
    // pushes one. The check just above has the same full stack and verifies, because OP_DROP
    // brings it down to 999.
    EXPECT_EQ(VerifyError(s1000, CScript() << OP_1, 0), SCRIPT_ERR_STACK_SIZE);
}

// ---------------------------------------------------------------------------------------
// EvalScript itself and the number and truth rules.

TEST(EvalScript, LeavesTheStackAndDoesNotJudgeIt)
{
    // A default transaction is enough to fill the parameter, because no signature is checked
    // against it in these scripts.
    CTransaction tx;
    std::vector<valtype> stack;
    // The top element at the end is false and the call still returns true. True means only that
    // the script ran to its end; deciding whether the result is a valid spend is left to
    // VerifyScript.
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("1 2 0"), tx, 0, 0, 0));
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], valtype(1, 1));
    EXPECT_EQ(stack[1], valtype(1, 2));
    // Zero is stored as an empty element and not as a byte 0x00, which is why it is tested for
    // length and not against valtype(1, 0).
    EXPECT_TRUE(stack[2].empty());

    // runs on the stack it is given
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("DROP ADD 3 EQUAL"), tx, 0, 0, 0));
    // Starting from 1, 2 and the empty element, OP_DROP removes the empty one, OP_ADD turns 1 and
    // 2 into 3, and OP_EQUAL with 3 leaves one true element. A call that cleared the stack first
    // would have failed at OP_DROP.
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0], valtype(1, 1));

    std::vector<valtype> open;
    ScriptError serror = SCRIPT_ERR_OK;
    // Everything in the script is executed without trouble. The missing OP_ENDIF is noticed only
    // once the end is reached, so the error does not come from a single opcode.
    EXPECT_FALSE(EvalScript(open, ParseScriptText("1 IF 2"), tx, 0, 0, 0, &serror));
    EXPECT_EQ(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
}

TEST(EvalScript, SkippedPushesLeaveNoElement)
{
    CTransaction tx;
    std::vector<valtype> stack;
    // The 0 is consumed by OP_IF, so the stack is empty before the branch begins. A small integer,
    // a number and a text are all in the branch, and one leaking through would be seen in the
    // check below.
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("0 IF 1 2 'abc' ENDIF"), tx, 0, 0, 0));
    EXPECT_TRUE(stack.empty());
}

// The pushed elements of a script of pushes, in order.
std::vector<valtype> PushedElements(const CScript& script)
{
    std::vector<valtype> elements;
    // GetOp moves this iterator past each opcode and its data, so the loop needs no step of its
    // own and ends when GetOp finds nothing more to read.
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    valtype vch;
    while (script.GetOp(pc, opcode, vch)) {
        // Small integers such as OP_1 carry no data, so their value would be missing from the
        // list. Expected stacks must therefore be written as [01] and not as 1, while 0 is fine
        // because OP_0 is an empty push. The check records a failure and lets the loop go on, so a
        // badly written row is reported with its script.
        EXPECT_LE(opcode, OP_PUSHDATA4) << script.ToString();
        elements.push_back(vch);
    }
    return elements;
}

TEST(EvalScript, FailuresInsideOperationsAreFalseNotExceptions)
{
    // A failed script leaves the stack as its operations had made it up to the failure: a
    // caller that merges partial input scripts reads it.
    struct Case
    {
        const char* script;
        // Needed beside the false result, since the rows differ mainly in which code a failure
        // gives. Several of them fail in the same opcode for different reasons.
        ScriptError error;
        const char* stackLeft; // pushes of the elements left, bottom first
    };
    // What remains depends on how far the operation had come. A number over four bytes is refused
    // while it is read, so OP_PICK leaves it in place; a readable n of 5 is popped first and then
    // found to be too deep, so only 7 and 8 remain. The comparing VERIFY opcodes replace their
    // operands with the false result and leave that. OP_VERIFY pops only a true value, so its 0
    // stays on top of the 7.
    const Case cases[] = {
        {"[0000000001] 1ADD", SCRIPT_ERR_INVALID_NUMBER_RANGE, "[0000000001]"},
        {"DROP", SCRIPT_ERR_INVALID_STACK_OPERATION, ""},
        {"FROMALTSTACK", SCRIPT_ERR_INVALID_ALTSTACK_OPERATION, ""},
        {"1 [0102030405] PICK", SCRIPT_ERR_INVALID_NUMBER_RANGE, "[01] [0102030405]"},
        {"[0102030405] [01] ADD", SCRIPT_ERR_INVALID_NUMBER_RANGE, "[0102030405] [01]"},
        {"1 [0102030405] 1 WITHIN", SCRIPT_ERR_INVALID_NUMBER_RANGE, "[01] [0102030405] [01]"},
        {"0 0 [0102030405] CHECKMULTISIG", SCRIPT_ERR_INVALID_NUMBER_RANGE, "0 0 [0102030405]"},
        {"7 8 5 PICK", SCRIPT_ERR_INVALID_STACK_OPERATION, "[07] [08]"}, // n is popped before its test
        {"7 8 -1 ROLL", SCRIPT_ERR_INVALID_STACK_OPERATION, "[07] [08]"},
        {"'a' 'b' EQUALVERIFY", SCRIPT_ERR_EQUALVERIFY, "0"},           // the false result stays
        {"4 5 NUMEQUALVERIFY", SCRIPT_ERR_NUMEQUALVERIFY, "0"},
        {"0 0 CHECKSIGVERIFY", SCRIPT_ERR_CHECKSIGVERIFY, "0"},
        {"0 0 1 'k' 1 CHECKMULTISIGVERIFY", SCRIPT_ERR_CHECKMULTISIGVERIFY, "0"},
        {"7 0 VERIFY", SCRIPT_ERR_VERIFY, "[07] 0"},
        {"7 RETURN 8", SCRIPT_ERR_OP_RETURN, "[07]"},
    };
    CTransaction tx;
    for (const Case& c : cases) {
        std::vector<valtype> stack;
        ScriptError serror = SCRIPT_ERR_OK;
        // Starts as true so that an exception, which would skip the assignment, also fails the
        // next check. serror starts as SCRIPT_ERR_OK for the same reason: the expected code must
        // have been written by the call.
        bool fResult = true;
        // The helpers for numbers and for popping report errors by throwing std::runtime_error.
        // That must not leave EvalScript; its callers get false and a code instead.
        EXPECT_NO_THROW(fResult = EvalScript(stack, ParseScriptText(c.script), tx, 0, 0, 0, &serror)) << c.script;
        EXPECT_FALSE(fResult) << c.script;
        EXPECT_EQ(serror, c.error) << c.script;
        // Compared as whole stacks, so the number of elements, their order from the bottom and
        // their exact bytes must all match.
        EXPECT_EQ(stack, PushedElements(ParseScriptText(c.stackLeft))) << c.script;
    }
}

TEST(EvalScript, EveryCallSetsTheErrorOverWhatTheCallerHeld)
{
    CTransaction tx;
    std::vector<valtype> stack;
    // Holds a failure code on purpose. A call that wrote the error only when it failed would leave
    // it here and be caught by the next check.
    ScriptError serror = SCRIPT_ERR_EVAL_FALSE;
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("1"), tx, 0, 0, 0, &serror));
    EXPECT_EQ(serror, SCRIPT_ERR_OK);

    // the size limit is tested before anything runs: the stack is untouched
    CScript tooLong;
    // If any of these OP_1 bytes ran before the size was tested, the caller's stack would have
    // grown. The comparison below still finds the single element left by the first script.
    tooLong.insert(tooLong.end(), 10001, (unsigned char)OP_1);
    EXPECT_FALSE(EvalScript(stack, tooLong, tx, 0, 0, 0, &serror));
    EXPECT_EQ(serror, SCRIPT_ERR_SCRIPT_SIZE);
    EXPECT_EQ(stack, std::vector<valtype>(1, valtype(1, 1)));

    // success after a failure clears it again; so does VerifyScript
    EXPECT_TRUE(EvalScript(stack, ParseScriptText("DROP"), tx, 0, 0, 0, &serror));
    EXPECT_EQ(serror, SCRIPT_ERR_OK);
    // Replaces the SCRIPT_ERR_OK left by the previous call. Without this the last check would pass
    // even if VerifyScript never touched the variable.
    serror = SCRIPT_ERR_UNKNOWN_ERROR;
    EXPECT_TRUE(VerifyScript(CScript(), CScript() << OP_1, tx, 0, 0, 0, &serror));
    EXPECT_EQ(serror, SCRIPT_ERR_OK);
}

TEST(ScriptErrorString, EveryValueHasItsOwnText)
{
    std::set<std::string> seen;
    // Walks the enum by its numeric values, so the codes must be contiguous and a new one must
    // come before SCRIPT_ERR_ERROR_COUNT to be covered. A value past that end would be tested only
    // as an unknown one.
    for (int i = SCRIPT_ERR_OK; i < SCRIPT_ERR_ERROR_COUNT; i++) {
        std::string text = ScriptErrorString((ScriptError)i);
        EXPECT_FALSE(text.empty()) << i;
        // insert reports false in second when the text is already in the set. A code without a
        // text of its own is caught this way too, since the fallback text would then appear more
        // than once.
        EXPECT_TRUE(seen.insert(text).second) << i << " repeats '" << text << "'";
    }
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_OK), "no error");
    // The text names the limit itself. Changing the number of allowed operations means changing
    // this string together with the boundary checks for 201 and 202.
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_OP_COUNT), "more than 201 operations");
    // values outside the enum read as the unknown error
    EXPECT_STREQ(ScriptErrorString(SCRIPT_ERR_ERROR_COUNT), "unknown error");
    EXPECT_STREQ(ScriptErrorString((ScriptError)999), "unknown error");
}

TEST(CastToBool, ZeroBytesAndNegativeZeroAreFalse)
{
    struct Case
    {
        valtype vch;
        bool fTrue;
    };
    // An element is true as soon as one byte is non-zero, with one exception: 0x80 in the last
    // position, where it is only the sign, so a zero with that sign is still false. In {0x00,
    // 0x80, 0x00} the 0x80 is in the middle and counts as value, so the element is true.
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
        // The bytes expected when the number is written back. It differs from vch where the input
        // was padded or a negative zero, which shows that the conversion keeps the value and not
        // the original bytes.
        valtype minimal;
    };
    // Bytes are little-endian and the top bit of the last one is the sign. {0x80, 0x80} has the
    // magnitude 0x0080 = 128 with the sign set, so it is -128; one byte would not do, as 0x80
    // alone is negative zero. Four bytes ff have the magnitude 0x7fffffff and a minus sign, which
    // makes -2147483647. The range is therefore symmetric, without the -2147483648 of a 32-bit
    // int.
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
        // The shortest form matters because OP_EQUAL compares bytes. A result that kept the
        // padding of {0x01, 0x00} would be unequal to a plain 1.
        EXPECT_EQ(bn.getvch(), c.minimal) << HexStr(c.vch);
    }

    try {
        // Five zero bytes have the value zero, which would fit easily. They are refused all the
        // same, so the limit is on the length of the element and not on the size of the number.
        CastToBigNum(valtype(5, 0));
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test
        // without throwing, so the handler below cannot take it for the expected exception.
        FAIL() << "a 5-byte number was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CastToBigNum() : overflow");
    }
}

TEST(PopStack, EmptyStackThrows)
{
    // The one element is itself an empty vector. Popping it must work, because what counts is the
    // number of elements on the stack and not whether the top one has content.
    std::vector<valtype> stack(1);
    popstack(stack);
    EXPECT_TRUE(stack.empty());
    try {
        popstack(stack);
        FAIL() << "popped an empty stack";
    } catch (const std::runtime_error& e) {
        // The exact text is compared because other errors can also arrive as std::runtime_error,
        // and the type alone would not tell them apart.
        EXPECT_STREQ(e.what(), "popstack() : stack empty");
    }
}

TEST(VerifyScript, OtherFlagBitsAreIgnored)
{
    // The mask leaves the lowest three bits clear and sets the other 29, so unknown bits are tried
    // together without switching on one of the low flags.
    EXPECT_TRUE(Verify(CScript(), ParseScriptText("1"), 0xfffffff8u));
    // The failing script matters as much as the passing one. The extra bits must neither turn a
    // false result into a valid spend nor replace its error with another.
    EXPECT_EQ(VerifyError(CScript(), ParseScriptText("0"), 0xfffffff8u), SCRIPT_ERR_EVAL_FALSE);
}

} // namespace
