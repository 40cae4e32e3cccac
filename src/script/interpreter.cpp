// The script interpreter: EvalScript runs one script on a stack machine, VerifyScript decides
// whether an input script may spend an output script (with pay-to-script-hash redeem scripts).
// The loop decodes and bounds each operation and hands it to the function of its opcode group;
// every exit names its ScriptError. Every rule here is consensus. No state is kept between
// calls; the signature cache that CheckSig consults has its own lock (sighash.cpp).
#include "script/script.h"

#include "crypto/bignum.h"
#include "util/util.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace {

const unsigned int MAX_SCRIPT_SIZE = 10000;
const unsigned int MAX_SCRIPT_ELEMENT_SIZE = 520;
const int MAX_OPS_PER_SCRIPT = 201;
const unsigned int MAX_STACK_SIZE = 1000;
const int MAX_PUBKEYS_PER_MULTISIG = 20;
const unsigned int MAX_NUM_SIZE = 4;

// The script engine's constants, built once at start-up.
const valtype vchFalse;
const valtype vchTrue(1, 1);
const CBigNum bnZero(0);
const CBigNum bnOne(1);

// Element i counted from the top: -1 is the top. Callers check the depth first.
inline valtype& stacktop(std::vector<valtype>& stack, int i)
{
    return stack[stack.size() + i];
}

inline bool IsDisabled(opcodetype opcode)
{
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_2MUL:
    case OP_2DIV:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return true;
    default:
        return false;
    }
}

// The signature and key tests of OP_CHECKSIG and OP_CHECKMULTISIG: the strict-encoding
// tests first (when asked for), then the signature itself.
bool CheckOneSignature(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                       const CTransaction& txTo, unsigned int nIn, int nHashType, unsigned int flags)
{
    if ((flags & VERIFY_STRICTENC) && (!IsCanonicalSignature(vchSig) || !IsCanonicalPubKey(vchPubKey)))
        return false;
    return CheckSig(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags);
}

// The hash opcodes use the digest contexts: OpenSSL 3's one-shot calls look the digest up by
// name on every call, which costs ten times the hashing of a short element.
void Sha256(const unsigned char* p, size_t n, unsigned char out[SHA256_DIGEST_LENGTH])
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, p, n);
    SHA256_Final(out, &ctx);
}

void Ripemd160(const unsigned char* p, size_t n, unsigned char out[RIPEMD160_DIGEST_LENGTH])
{
    RIPEMD160_CTX ctx;
    RIPEMD160_Init(&ctx);
    RIPEMD160_Update(&ctx, p, n);
    RIPEMD160_Final(out, &ctx);
}

void Sha1(const unsigned char* p, size_t n, unsigned char out[SHA_DIGEST_LENGTH])
{
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, p, n);
    SHA1_Final(out, &ctx);
}

// Replaces the top element by the digest.
void ReplaceTop(std::vector<valtype>& stack, const unsigned char* p, size_t n)
{
    stack.back().assign(p, p + n);
}

} // namespace

void popstack(std::vector<valtype>& stack)
{
    if (stack.empty())
        throw std::runtime_error("popstack() : stack empty");
    stack.pop_back();
}

bool CastToBool(const valtype& vch)
{
    for (size_t i = 0; i < vch.size(); i++) {
        if (vch[i] != 0) {
            // negative zero: only the sign bit set, in the last byte
            if (i == vch.size() - 1 && vch[i] == 0x80)
                return false;
            return true;
        }
    }
    return false;
}

CBigNum CastToBigNum(const valtype& vch)
{
    if (vch.size() > MAX_NUM_SIZE)
        throw std::runtime_error("CastToBigNum() : overflow");
    // through the minimal form, so that negative zero and padded forms become the plain value
    return CBigNum(CBigNum(vch).getvch());
}

bool IsCanonicalPubKey(const valtype& vchPubKey)
{
    if (vchPubKey.size() < 33)
        return error("Non-canonical public key: too short");
    if (vchPubKey[0] == 0x04) {
        if (vchPubKey.size() != 65)
            return error("Non-canonical public key: invalid length for uncompressed key");
    } else if (vchPubKey[0] == 0x02 || vchPubKey[0] == 0x03) {
        if (vchPubKey.size() != 33)
            return error("Non-canonical public key: invalid length for compressed key");
    } else {
        return error("Non-canonical public key: compressed nor uncompressed");
    }
    return true;
}

bool IsCanonicalSignature(const valtype& vchSig)
{
    // 0x30 <total> 0x02 <lenR> <R> 0x02 <lenS> <S> <hashtype>
    if (vchSig.size() < 9)
        return error("Non-canonical signature: too short");
    if (vchSig.size() > 73)
        return error("Non-canonical signature: too long");
    unsigned char nHashType = vchSig[vchSig.size() - 1] & ~SIGHASH_ANYONECANPAY;
    if (nHashType < SIGHASH_ALL || nHashType > SIGHASH_SINGLE)
        return error("Non-canonical signature: unknown hashtype byte");
    if (vchSig[0] != 0x30)
        return error("Non-canonical signature: wrong type");
    if (vchSig[1] != vchSig.size() - 3)
        return error("Non-canonical signature: wrong length marker");
    unsigned int nLenR = vchSig[3];
    if (5 + nLenR >= vchSig.size())
        return error("Non-canonical signature: S length misplaced");
    unsigned int nLenS = vchSig[5 + nLenR];
    if (nLenR + nLenS + 7 != vchSig.size())
        return error("Non-canonical signature: R+S length mismatch");

    // From here on both lengths are known to fit inside the signature.
    const unsigned char* R = &vchSig[4];
    if (R[-2] != 0x02)
        return error("Non-canonical signature: R value type mismatch");
    if (nLenR == 0)
        return error("Non-canonical signature: R length is zero");
    if (R[0] & 0x80)
        return error("Non-canonical signature: R value negative");
    if (nLenR > 1 && R[0] == 0x00 && !(R[1] & 0x80))
        return error("Non-canonical signature: R value excessively padded");

    const unsigned char* S = &vchSig[6 + nLenR];
    if (S[-2] != 0x02)
        return error("Non-canonical signature: S value type mismatch");
    if (nLenS == 0)
        return error("Non-canonical signature: S length is zero");
    if (S[0] & 0x80)
        return error("Non-canonical signature: S value negative");
    if (nLenS > 1 && S[0] == 0x00 && !(S[1] & 0x80))
        return error("Non-canonical signature: S value excessively padded");
    return true;
}

namespace {

// Records why a script stopped; true only for SCRIPT_ERR_OK, so an exit reads
// `return SetError(serror, ...)`.
inline bool SetError(ScriptError* serror, ScriptError err)
{
    if (serror)
        *serror = err;
    return err == SCRIPT_ERR_OK;
}

// A stack element may be used as a number; CastToBigNum throws for longer ones.
inline bool FitsNumber(const valtype& vch)
{
    return vch.size() <= MAX_NUM_SIZE;
}

// What one EvalScript call shares between its operations. It lives on that call's stack, so
// it needs no lock.
struct ScriptMachine
{
    ScriptMachine(std::vector<valtype>& stackIn, const CScript& script, const CTransaction& txToIn,
                  unsigned int nInIn, unsigned int flagsIn, int nHashTypeIn)
        : stack(stackIn), pc(script.begin()), pend(script.end()), pbegincodehash(script.begin()),
          txTo(txToIn), nIn(nInIn), flags(flagsIn), nHashType(nHashTypeIn)
    {
    }

    std::vector<valtype>& stack;    // the caller's main stack
    std::vector<valtype> altstack;  // empty at the start of every script
    std::vector<bool> vfExec;       // one entry per open conditional: whether its branch runs
    CScript::const_iterator pc;     // the next operation to decode
    CScript::const_iterator pend;
    CScript::const_iterator pbegincodehash; // where the signed code starts
    int nOpCount = 0;               // non-push operations plus the keys of multisig checks

    // the spend whose signatures are checked
    const CTransaction& txTo;
    unsigned int nIn;
    unsigned int flags;
    int nHashType;
};

// Pushes the result of a test, then for the VERIFY form pops it again or fails with errVerify.
ScriptError PushResult(ScriptMachine& m, bool fResult, bool fVerify, ScriptError errVerify)
{
    m.stack.push_back(fResult ? vchTrue : vchFalse);
    if (fVerify) {
        if (!fResult)
            return errVerify;
        popstack(m.stack);
    }
    return SCRIPT_ERR_OK;
}

// OP_1NEGATE and OP_1..OP_16 push their number; OP_RESERVED between them is not an operation.
ScriptError PushSmallInteger(ScriptMachine& m, opcodetype opcode)
{
    if (opcode != OP_1NEGATE && !(OP_1 <= opcode && opcode <= OP_16))
        return SCRIPT_ERR_BAD_OPCODE;
    CBigNum bn((int)opcode - (int)(OP_1 - 1));
    m.stack.push_back(bn.getvch());
    return SCRIPT_ERR_OK;
}

// OP_NOP, the conditionals, OP_VERIFY and OP_RETURN. The conditionals also run in skipped
// branches (fExec false), to keep the nesting; so do OP_VERIF and OP_VERNOTIF, which fail.
ScriptError RunFlowControl(ScriptMachine& m, opcodetype opcode, bool fExec)
{
    switch (opcode) {
    case OP_NOP:
        return SCRIPT_ERR_OK;
    case OP_IF:
    case OP_NOTIF: {
        bool fValue = false;
        if (fExec) {
            if (m.stack.size() < 1)
                return SCRIPT_ERR_INVALID_STACK_OPERATION;
            fValue = CastToBool(stacktop(m.stack, -1));
            if (opcode == OP_NOTIF)
                fValue = !fValue;
            popstack(m.stack);
        }
        m.vfExec.push_back(fValue);
        return SCRIPT_ERR_OK;
    }
    case OP_ELSE:
        if (m.vfExec.empty())
            return SCRIPT_ERR_UNBALANCED_CONDITIONAL;
        m.vfExec.back() = !m.vfExec.back();
        return SCRIPT_ERR_OK;
    case OP_ENDIF:
        if (m.vfExec.empty())
            return SCRIPT_ERR_UNBALANCED_CONDITIONAL;
        m.vfExec.pop_back();
        return SCRIPT_ERR_OK;
    case OP_VERIFY:
        if (m.stack.size() < 1)
            return SCRIPT_ERR_INVALID_STACK_OPERATION;
        if (!CastToBool(stacktop(m.stack, -1)))
            return SCRIPT_ERR_VERIFY;
        popstack(m.stack);
        return SCRIPT_ERR_OK;
    case OP_RETURN:
        return SCRIPT_ERR_OP_RETURN;
    default:
        return SCRIPT_ERR_BAD_OPCODE; // OP_VER, OP_VERIF, OP_VERNOTIF
    }
}

// OP_2DUP, OP_3DUP, OP_2OVER and OP_2ROT: copy nCopy elements, the deepest nFrom below the top,
// onto the top; fMove (OP_2ROT) removes them from their old place. The caller checked the depth.
ScriptError CopyToTop(std::vector<valtype>& stack, int nFrom, int nCopy, bool fMove)
{
    valtype vch1 = stacktop(stack, -nFrom);
    valtype vch2 = stacktop(stack, -nFrom + 1);
    if (nCopy == 3) {
        valtype vch3 = stacktop(stack, -nFrom + 2);
        stack.push_back(vch1);
        stack.push_back(vch2);
        stack.push_back(vch3);
        return SCRIPT_ERR_OK;
    }
    if (fMove)
        stack.erase(stack.end() - nFrom, stack.end() - nFrom + 2);
    stack.push_back(vch1);
    stack.push_back(vch2);
    return SCRIPT_ERR_OK;
}

// OP_PICK and OP_ROLL: (xn ... x2 x1 x0 n - xn ... x2 x1 x0 xn), OP_ROLL removing xn. The
// caller checked that n is there; n itself must leave it below the remaining depth.
ScriptError PickOrRoll(std::vector<valtype>& stack, opcodetype opcode)
{
    if (!FitsNumber(stacktop(stack, -1)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    int n = CastToBigNum(stacktop(stack, -1)).getint();
    popstack(stack);
    if (n < 0 || (unsigned int)n >= stack.size())
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    valtype vch = stacktop(stack, -n - 1);
    if (opcode == OP_ROLL)
        stack.erase(stack.end() - n - 1);
    stack.push_back(vch);
    return SCRIPT_ERR_OK;
}

// The operations that only rearrange elements, and OP_DEPTH.
ScriptError RunStackOperation(ScriptMachine& m, opcodetype opcode)
{
    std::vector<valtype>& stack = m.stack;
    // the depth each needs, in opcode order
    static const unsigned char vNeed[] = {
        1, 0, 2, 2, 3, // TOALTSTACK FROMALTSTACK 2DROP 2DUP 3DUP
        4, 6, 4, 1, 0, // 2OVER 2ROT 2SWAP IFDUP DEPTH
        1, 1, 2, 2, 2, // DROP DUP NIP OVER PICK
        2, 3, 2, 2,    // ROLL ROT SWAP TUCK
    };
    static_assert(sizeof(vNeed) == OP_TUCK - OP_TOALTSTACK + 1, "one depth per stack opcode");
    if (stack.size() < vNeed[opcode - OP_TOALTSTACK])
        return SCRIPT_ERR_INVALID_STACK_OPERATION;

    switch (opcode) {
    case OP_TOALTSTACK:
        m.altstack.push_back(stacktop(stack, -1));
        popstack(stack);
        break;
    case OP_FROMALTSTACK:
        if (m.altstack.size() < 1)
            return SCRIPT_ERR_INVALID_ALTSTACK_OPERATION;
        stack.push_back(m.altstack.back());
        popstack(m.altstack);
        break;
    case OP_2DROP:
        popstack(stack);
        popstack(stack);
        break;
    case OP_2DUP: return CopyToTop(stack, 2, 2, false);
    case OP_3DUP: return CopyToTop(stack, 3, 3, false);
    case OP_2OVER: return CopyToTop(stack, 4, 2, false);
    case OP_2ROT: return CopyToTop(stack, 6, 2, true);
    case OP_2SWAP:
        std::swap(stacktop(stack, -4), stacktop(stack, -2));
        std::swap(stacktop(stack, -3), stacktop(stack, -1));
        break;
    case OP_IFDUP: {
        valtype vch = stacktop(stack, -1);
        if (CastToBool(vch))
            stack.push_back(vch);
        break;
    }
    case OP_DEPTH: {
        CBigNum bn((uint64_t)stack.size());
        stack.push_back(bn.getvch());
        break;
    }
    case OP_DROP:
        popstack(stack);
        break;
    case OP_DUP: {
        valtype vch = stacktop(stack, -1);
        stack.push_back(vch);
        break;
    }
    case OP_NIP:
        stack.erase(stack.end() - 2);
        break;
    case OP_OVER: {
        valtype vch = stacktop(stack, -2);
        stack.push_back(vch);
        break;
    }
    case OP_PICK:
    case OP_ROLL:
        return PickOrRoll(stack, opcode);
    case OP_ROT:
        // (x1 x2 x3 -- x2 x3 x1)
        std::swap(stacktop(stack, -3), stacktop(stack, -2));
        std::swap(stacktop(stack, -2), stacktop(stack, -1));
        break;
    case OP_SWAP:
        std::swap(stacktop(stack, -2), stacktop(stack, -1));
        break;
    case OP_TUCK: {
        // (x1 x2 -- x2 x1 x2)
        valtype vch = stacktop(stack, -1);
        stack.insert(stack.end() - 2, vch);
        break;
    }
    default:
        return SCRIPT_ERR_BAD_OPCODE; // cannot happen: the caller passes only this range
    }
    return SCRIPT_ERR_OK;
}

// OP_SIZE, OP_EQUAL and OP_EQUALVERIFY; the other splice and bitwise opcodes are disabled
// (refused before they get here) or reserved.
ScriptError RunSpliceOrBitwise(ScriptMachine& m, opcodetype opcode)
{
    std::vector<valtype>& stack = m.stack;
    switch (opcode) {
    case OP_SIZE: {
        if (stack.size() < 1)
            return SCRIPT_ERR_INVALID_STACK_OPERATION;
        CBigNum bn((uint64_t)stacktop(stack, -1).size());
        stack.push_back(bn.getvch());
        return SCRIPT_ERR_OK;
    }
    case OP_EQUAL:
    case OP_EQUALVERIFY: {
        if (stack.size() < 2)
            return SCRIPT_ERR_INVALID_STACK_OPERATION;
        bool fEqual = stacktop(stack, -2) == stacktop(stack, -1);
        popstack(stack);
        popstack(stack);
        return PushResult(m, fEqual, opcode == OP_EQUALVERIFY, SCRIPT_ERR_EQUALVERIFY);
    }
    default:
        return SCRIPT_ERR_BAD_OPCODE; // OP_RESERVED1, OP_RESERVED2
    }
}

// OP_1ADD, OP_1SUB, OP_NEGATE, OP_ABS, OP_NOT and OP_0NOTEQUAL: (a -- result).
ScriptError RunUnaryArithmetic(std::vector<valtype>& stack, opcodetype opcode)
{
    if (stack.size() < 1)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    if (!FitsNumber(stacktop(stack, -1)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    CBigNum bn = CastToBigNum(stacktop(stack, -1));
    switch (opcode) {
    case OP_1ADD: bn = bn + bnOne; break;
    case OP_1SUB: bn = bn - bnOne; break;
    case OP_NEGATE: bn = -bn; break;
    case OP_ABS: if (bn < bnZero) bn = -bn; break;
    case OP_NOT: bn = CBigNum(bn == bnZero ? 1 : 0); break;
    case OP_0NOTEQUAL: bn = CBigNum(bn != bnZero ? 1 : 0); break;
    default: break; // cannot happen: the caller lists them all
    }
    popstack(stack);
    stack.push_back(bn.getvch());
    return SCRIPT_ERR_OK;
}

// The two-operand number operations: (a b -- result), b the top.
ScriptError RunBinaryArithmetic(ScriptMachine& m, opcodetype opcode)
{
    std::vector<valtype>& stack = m.stack;
    if (stack.size() < 2)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    if (!FitsNumber(stacktop(stack, -2)) || !FitsNumber(stacktop(stack, -1)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    CBigNum bn1 = CastToBigNum(stacktop(stack, -2));
    CBigNum bn2 = CastToBigNum(stacktop(stack, -1));
    CBigNum bn;
    switch (opcode) {
    case OP_ADD: bn = bn1 + bn2; break;
    case OP_SUB: bn = bn1 - bn2; break;
    case OP_BOOLAND: bn = CBigNum(bn1 != bnZero && bn2 != bnZero ? 1 : 0); break;
    case OP_BOOLOR: bn = CBigNum(bn1 != bnZero || bn2 != bnZero ? 1 : 0); break;
    case OP_NUMEQUAL:
    case OP_NUMEQUALVERIFY: bn = CBigNum(bn1 == bn2 ? 1 : 0); break;
    case OP_NUMNOTEQUAL: bn = CBigNum(bn1 != bn2 ? 1 : 0); break;
    case OP_LESSTHAN: bn = CBigNum(bn1 < bn2 ? 1 : 0); break;
    case OP_GREATERTHAN: bn = CBigNum(bn1 > bn2 ? 1 : 0); break;
    case OP_LESSTHANOREQUAL: bn = CBigNum(bn1 <= bn2 ? 1 : 0); break;
    case OP_GREATERTHANOREQUAL: bn = CBigNum(bn1 >= bn2 ? 1 : 0); break;
    case OP_MIN: bn = bn1 < bn2 ? bn1 : bn2; break;
    case OP_MAX: bn = bn1 > bn2 ? bn1 : bn2; break;
    default: break; // cannot happen: the caller lists them all
    }
    popstack(stack);
    popstack(stack);
    stack.push_back(bn.getvch());
    if (opcode == OP_NUMEQUALVERIFY) {
        if (!CastToBool(stacktop(stack, -1)))
            return SCRIPT_ERR_NUMEQUALVERIFY;
        popstack(stack);
    }
    return SCRIPT_ERR_OK;
}

// OP_WITHIN: (x min max -- min <= x < max).
ScriptError RunWithin(std::vector<valtype>& stack)
{
    if (stack.size() < 3)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    if (!FitsNumber(stacktop(stack, -3)) || !FitsNumber(stacktop(stack, -2)) || !FitsNumber(stacktop(stack, -1)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    CBigNum bn1 = CastToBigNum(stacktop(stack, -3));
    CBigNum bn2 = CastToBigNum(stacktop(stack, -2));
    CBigNum bn3 = CastToBigNum(stacktop(stack, -1));
    bool fValue = bn2 <= bn1 && bn1 < bn3;
    popstack(stack);
    popstack(stack);
    popstack(stack);
    stack.push_back(fValue ? vchTrue : vchFalse);
    return SCRIPT_ERR_OK;
}

// The number operations; the disabled ones among them were refused before they get here.
ScriptError RunArithmetic(ScriptMachine& m, opcodetype opcode)
{
    switch (opcode) {
    case OP_1ADD: case OP_1SUB: case OP_NEGATE: case OP_ABS: case OP_NOT: case OP_0NOTEQUAL:
        return RunUnaryArithmetic(m.stack, opcode);
    case OP_ADD: case OP_SUB: case OP_BOOLAND: case OP_BOOLOR:
    case OP_NUMEQUAL: case OP_NUMEQUALVERIFY: case OP_NUMNOTEQUAL:
    case OP_LESSTHAN: case OP_GREATERTHAN: case OP_LESSTHANOREQUAL: case OP_GREATERTHANOREQUAL:
    case OP_MIN: case OP_MAX:
        return RunBinaryArithmetic(m, opcode);
    case OP_WITHIN:
        return RunWithin(m.stack);
    default:
        return SCRIPT_ERR_BAD_OPCODE; // cannot happen: only disabled opcodes are left
    }
}

// OP_RIPEMD160, OP_SHA1, OP_SHA256, OP_HASH160 and OP_HASH256 replace the top by its digest.
ScriptError RunHash(std::vector<valtype>& stack, opcodetype opcode)
{
    if (stack.size() < 1)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    const valtype& vch = stacktop(stack, -1);
    unsigned char hash[SHA256_DIGEST_LENGTH];
    unsigned char hash2[SHA256_DIGEST_LENGTH];
    switch (opcode) {
    case OP_RIPEMD160:
        Ripemd160(vch.data(), vch.size(), hash);
        ReplaceTop(stack, hash, RIPEMD160_DIGEST_LENGTH);
        break;
    case OP_SHA1:
        Sha1(vch.data(), vch.size(), hash);
        ReplaceTop(stack, hash, SHA_DIGEST_LENGTH);
        break;
    case OP_SHA256:
        Sha256(vch.data(), vch.size(), hash);
        ReplaceTop(stack, hash, SHA256_DIGEST_LENGTH);
        break;
    case OP_HASH160:
        Sha256(vch.data(), vch.size(), hash);
        Ripemd160(hash, sizeof(hash), hash2);
        ReplaceTop(stack, hash2, RIPEMD160_DIGEST_LENGTH);
        break;
    case OP_HASH256:
        Sha256(vch.data(), vch.size(), hash);
        Sha256(hash, sizeof(hash), hash2);
        ReplaceTop(stack, hash2, SHA256_DIGEST_LENGTH);
        break;
    default: break; // cannot happen: the caller passes only these
    }
    return SCRIPT_ERR_OK;
}

// OP_CHECKSIG and OP_CHECKSIGVERIFY: (sig pubkey -- bool).
ScriptError CheckSignatureOp(ScriptMachine& m, opcodetype opcode)
{
    std::vector<valtype>& stack = m.stack;
    if (stack.size() < 2)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    const valtype& vchSig = stacktop(stack, -2);
    const valtype& vchPubKey = stacktop(stack, -1);

    // A signature cannot sign itself: drop it from the signed code.
    CScript scriptCode(m.pbegincodehash, m.pend);
    scriptCode.FindAndDelete(CScript() << vchSig);

    bool fSuccess = CheckOneSignature(vchSig, vchPubKey, scriptCode, m.txTo, m.nIn, m.nHashType, m.flags);
    popstack(stack);
    popstack(stack);
    return PushResult(m, fSuccess, opcode == OP_CHECKSIGVERIFY, SCRIPT_ERR_CHECKSIGVERIFY);
}

// Where the parts of a multisignature check lie, as depths below the top (1 is the top).
struct MultisigLayout
{
    int nKeysCount;
    int ikey;      // the key pushed last
    int nSigsCount;
    int isig;      // the signature pushed last
    int nElements; // counts, keys, signatures and the extra element below them
};

// Reads and bounds the counts of a multisignature check, adding its keys to the operations.
ScriptError ReadMultisigLayout(ScriptMachine& m, MultisigLayout& layout)
{
    std::vector<valtype>& stack = m.stack;
    int i = 1;
    if ((int)stack.size() < i)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    if (!FitsNumber(stacktop(stack, -i)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    layout.nKeysCount = CastToBigNum(stacktop(stack, -i)).getint();
    if (layout.nKeysCount < 0 || layout.nKeysCount > MAX_PUBKEYS_PER_MULTISIG)
        return SCRIPT_ERR_PUBKEY_COUNT;
    m.nOpCount += layout.nKeysCount;
    if (m.nOpCount > MAX_OPS_PER_SCRIPT)
        return SCRIPT_ERR_OP_COUNT;
    layout.ikey = ++i;
    i += layout.nKeysCount;
    if ((int)stack.size() < i)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;

    if (!FitsNumber(stacktop(stack, -i)))
        return SCRIPT_ERR_INVALID_NUMBER_RANGE;
    layout.nSigsCount = CastToBigNum(stacktop(stack, -i)).getint();
    if (layout.nSigsCount < 0 || layout.nSigsCount > layout.nKeysCount)
        return SCRIPT_ERR_SIG_COUNT;
    layout.isig = ++i;
    i += layout.nSigsCount;
    // the extra element below the signatures must exist
    if ((int)stack.size() < i)
        return SCRIPT_ERR_INVALID_STACK_OPERATION;
    layout.nElements = i;
    return SCRIPT_ERR_OK;
}

// OP_CHECKMULTISIG and OP_CHECKMULTISIGVERIFY:
// (extra [sig ...] num_of_signatures [pubkey ...] num_of_pubkeys -- bool).
ScriptError CheckMultisigOp(ScriptMachine& m, opcodetype opcode)
{
    std::vector<valtype>& stack = m.stack;
    MultisigLayout layout;
    ScriptError err = ReadMultisigLayout(m, layout);
    if (err != SCRIPT_ERR_OK)
        return err;

    CScript scriptCode(m.pbegincodehash, m.pend);
    for (int k = 0; k < layout.nSigsCount; k++) {
        const valtype& vchSig = stacktop(stack, -layout.isig - k);
        scriptCode.FindAndDelete(CScript() << vchSig);
    }

    // Keys and signatures are walked in step, so signatures must come in the order of their keys.
    int ikey = layout.ikey, nKeysCount = layout.nKeysCount;
    int isig = layout.isig, nSigsCount = layout.nSigsCount;
    bool fSuccess = true;
    while (fSuccess && nSigsCount > 0) {
        const valtype& vchSig = stacktop(stack, -isig);
        const valtype& vchPubKey = stacktop(stack, -ikey);
        if (CheckOneSignature(vchSig, vchPubKey, scriptCode, m.txTo, m.nIn, m.nHashType, m.flags)) {
            isig++;
            nSigsCount--;
        }
        ikey++;
        nKeysCount--;
        // more signatures left than keys: they can no longer all match
        if (nSigsCount > nKeysCount)
            fSuccess = false;
    }

    for (int i = layout.nElements; i-- > 0;)
        popstack(stack);
    return PushResult(m, fSuccess, opcode == OP_CHECKMULTISIGVERIFY, SCRIPT_ERR_CHECKMULTISIGVERIFY);
}

// The hashes, OP_CODESEPARATOR and the signature checks.
ScriptError RunCrypto(ScriptMachine& m, opcodetype opcode)
{
    switch (opcode) {
    case OP_CODESEPARATOR:
        // the signed code starts after the most recent separator
        m.pbegincodehash = m.pc;
        return SCRIPT_ERR_OK;
    case OP_CHECKSIG:
    case OP_CHECKSIGVERIFY:
        return CheckSignatureOp(m, opcode);
    case OP_CHECKMULTISIG:
    case OP_CHECKMULTISIGVERIFY:
        return CheckMultisigOp(m, opcode);
    default:
        return RunHash(m.stack, opcode);
    }
}

// Runs one operation that is not a push: in a running branch any, in a skipped one only the
// conditionals (and OP_VERIF, OP_VERNOTIF). Each opcode group of the enum has its function.
ScriptError RunOperation(ScriptMachine& m, opcodetype opcode, bool fExec)
{
    if (opcode <= OP_16)
        return PushSmallInteger(m, opcode);
    if (opcode <= OP_RETURN)
        return RunFlowControl(m, opcode, fExec);
    if (opcode <= OP_TUCK)
        return RunStackOperation(m, opcode);
    if (opcode <= OP_RESERVED2)
        return RunSpliceOrBitwise(m, opcode);
    if (opcode <= OP_WITHIN)
        return RunArithmetic(m, opcode);
    if (opcode <= OP_CHECKMULTISIGVERIFY)
        return RunCrypto(m, opcode);
    if (opcode <= OP_NOP10)
        return SCRIPT_ERR_OK; // OP_NOP1..OP_NOP10
    return SCRIPT_ERR_BAD_OPCODE; // template-only, unassigned and invalid opcodes
}

// The operation loop of EvalScript: decode, apply the limits, run.
ScriptError RunScript(ScriptMachine& m, const CScript& script)
{
    opcodetype opcode;
    valtype vchPushValue;
    while (m.pc < m.pend) {
        bool fExec = std::find(m.vfExec.begin(), m.vfExec.end(), false) == m.vfExec.end();

        if (!script.GetOp(m.pc, opcode, vchPushValue))
            return SCRIPT_ERR_TRUNCATED_PUSH;
        if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE)
            return SCRIPT_ERR_PUSH_SIZE;
        if (opcode > OP_16 && ++m.nOpCount > MAX_OPS_PER_SCRIPT)
            return SCRIPT_ERR_OP_COUNT;
        if (IsDisabled(opcode))
            return SCRIPT_ERR_DISABLED_OPCODE;

        if (fExec && opcode <= OP_PUSHDATA4) {
            m.stack.push_back(vchPushValue);
        } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
            ScriptError err = RunOperation(m, opcode, fExec);
            if (err != SCRIPT_ERR_OK)
                return err;
        }

        if (m.stack.size() + m.altstack.size() > MAX_STACK_SIZE)
            return SCRIPT_ERR_STACK_SIZE;
    }
    return SCRIPT_ERR_OK;
}

} // namespace

bool EvalScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType, ScriptError* serror)
{
    SetError(serror, SCRIPT_ERR_UNKNOWN_ERROR); // what a caller sees if the context throws
    CAutoBN_CTX pctx; // the only failure that leaves as an exception
    if (script.size() > MAX_SCRIPT_SIZE)
        return SetError(serror, SCRIPT_ERR_SCRIPT_SIZE);

    ScriptMachine machine(stack, script, txTo, nIn, flags, nHashType);
    ScriptError err;
    try {
        err = RunScript(machine, script);
    } catch (...) {
        // an empty-stack pop or a big-number failure inside an operation
        err = SCRIPT_ERR_UNKNOWN_ERROR;
    }
    if (err == SCRIPT_ERR_OK && !machine.vfExec.empty())
        err = SCRIPT_ERR_UNBALANCED_CONDITIONAL;
    return SetError(serror, err);
}

bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo,
                  unsigned int nIn, unsigned int flags, int nHashType, ScriptError* serror)
{
    std::vector<valtype> stack, stackCopy;
    if (!EvalScript(stack, scriptSig, txTo, nIn, flags, nHashType, serror))
        return false;
    if (flags & VERIFY_P2SH)
        stackCopy = stack;
    if (!EvalScript(stack, scriptPubKey, txTo, nIn, flags, nHashType, serror))
        return false;
    if (stack.empty() || !CastToBool(stack.back()))
        return SetError(serror, SCRIPT_ERR_EVAL_FALSE);

    if ((flags & VERIFY_P2SH) && scriptPubKey.IsPayToScriptHash()) {
        // the input script of a pay-to-script-hash spend may only push data
        if (!scriptSig.IsPushOnly())
            return SetError(serror, SCRIPT_ERR_SIG_PUSHONLY);

        // The hash test of the output script consumed an element, so the copy holds one.
        assert(!stackCopy.empty());
        const valtype& vchRedeem = stackCopy.back();
        CScript scriptRedeem(vchRedeem.begin(), vchRedeem.end());
        popstack(stackCopy);

        if (!EvalScript(stackCopy, scriptRedeem, txTo, nIn, flags, nHashType, serror))
            return false;
        if (stackCopy.empty() || !CastToBool(stackCopy.back()))
            return SetError(serror, SCRIPT_ERR_EVAL_FALSE);
    }
    return SetError(serror, SCRIPT_ERR_OK);
}
