// Why a script failed: the value that EvalScript and VerifyScript leave in their optional
// out parameter, one per way out of them. The values never travel or get stored; a caller logs
// them or tests them. Plain values without state, so there is no lock.
#ifndef OSTRINE_SCRIPT_SCRIPTERROR_H
#define OSTRINE_SCRIPT_SCRIPTERROR_H

enum ScriptError {
    SCRIPT_ERR_OK = 0,
    SCRIPT_ERR_UNKNOWN_ERROR, // an exception inside an operation, or the call has not ended
    SCRIPT_ERR_EVAL_FALSE,    // the scripts ran but left an empty stack or a false top

    // limits
    SCRIPT_ERR_SCRIPT_SIZE,
    SCRIPT_ERR_PUSH_SIZE,
    SCRIPT_ERR_OP_COUNT,
    SCRIPT_ERR_STACK_SIZE,
    SCRIPT_ERR_SIG_COUNT,
    SCRIPT_ERR_PUBKEY_COUNT,

    // operations that failed when run
    SCRIPT_ERR_VERIFY,
    SCRIPT_ERR_EQUALVERIFY,
    SCRIPT_ERR_NUMEQUALVERIFY,
    SCRIPT_ERR_CHECKSIGVERIFY,
    SCRIPT_ERR_CHECKMULTISIGVERIFY,
    SCRIPT_ERR_OP_RETURN,

    // malformed scripts and operands
    SCRIPT_ERR_BAD_OPCODE,
    SCRIPT_ERR_TRUNCATED_PUSH,
    SCRIPT_ERR_DISABLED_OPCODE,
    SCRIPT_ERR_INVALID_STACK_OPERATION,
    SCRIPT_ERR_INVALID_ALTSTACK_OPERATION,
    SCRIPT_ERR_UNBALANCED_CONDITIONAL,
    SCRIPT_ERR_INVALID_NUMBER_RANGE,

    // pay-to-script-hash
    SCRIPT_ERR_SIG_PUSHONLY,

    SCRIPT_ERR_ERROR_COUNT // not an error: the number of values above
};

// A short English text for the value, "unknown error" for anything outside the enum.
const char* ScriptErrorString(ScriptError serror);

#endif // OSTRINE_SCRIPT_SCRIPTERROR_H
