// The texts of the script-error values.
#include "script/scripterror.h"

// Maps a script result to fixed text through a switch, without allocating or touching shared
// state, so any thread may call it. The returned pointer refers to a string literal: it stays
// valid for the whole run, and the caller must not free it.
const char* ScriptErrorString(ScriptError serror)
{
    // There is no default label, so a compiler that checks switches over enums can report a newly
    // added value that has no text here.
    switch (serror) {
    case SCRIPT_ERR_OK: return "no error";
    case SCRIPT_ERR_UNKNOWN_ERROR: return "unknown error";
    case SCRIPT_ERR_EVAL_FALSE: return "script left an empty stack or a false top element";
    // The limits in these texts are plain literals, so a changed limit needs its text edited by
    // hand.
    case SCRIPT_ERR_SCRIPT_SIZE: return "script longer than 10,000 bytes";
    case SCRIPT_ERR_PUSH_SIZE: return "push longer than 520 bytes";
    case SCRIPT_ERR_OP_COUNT: return "more than 201 operations";
    case SCRIPT_ERR_STACK_SIZE: return "more than 1,000 stack elements";
    case SCRIPT_ERR_SIG_COUNT: return "signature count negative or above the key count";
    case SCRIPT_ERR_PUBKEY_COUNT: return "key count negative or above 20";
    case SCRIPT_ERR_VERIFY: return "OP_VERIFY of a false value";
    case SCRIPT_ERR_EQUALVERIFY: return "OP_EQUALVERIFY of unequal elements";
    case SCRIPT_ERR_NUMEQUALVERIFY: return "OP_NUMEQUALVERIFY of unequal numbers";
    case SCRIPT_ERR_CHECKSIGVERIFY: return "OP_CHECKSIGVERIFY of a failed signature check";
    case SCRIPT_ERR_CHECKMULTISIGVERIFY: return "OP_CHECKMULTISIGVERIFY of a failed signature check";
    case SCRIPT_ERR_OP_RETURN: return "OP_RETURN executed";
    case SCRIPT_ERR_BAD_OPCODE: return "reserved or unknown opcode executed";
    case SCRIPT_ERR_TRUNCATED_PUSH: return "push runs past the end of the script";
    case SCRIPT_ERR_DISABLED_OPCODE: return "disabled opcode";
    case SCRIPT_ERR_INVALID_STACK_OPERATION: return "too few stack elements for the operation";
    case SCRIPT_ERR_INVALID_ALTSTACK_OPERATION: return "OP_FROMALTSTACK of an empty alternate stack";
    case SCRIPT_ERR_UNBALANCED_CONDITIONAL: return "OP_ELSE or OP_ENDIF without OP_IF, or OP_IF without OP_ENDIF";
    case SCRIPT_ERR_INVALID_NUMBER_RANGE: return "number operand longer than 4 bytes";
    case SCRIPT_ERR_SIG_PUSHONLY: return "pay-to-script-hash input script does more than push";
    // Listed only to keep the switch complete; as the count, 23, it leaves for the fallback below.
    case SCRIPT_ERR_ERROR_COUNT: break;
    }
    // Also catches integers cast to the enum, such as 40.
    return "unknown error";
}
