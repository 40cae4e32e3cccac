// The script interpreter: EvalScript runs one script on a stack machine, VerifyScript decides
// whether an input script may spend an output script (with pay-to-script-hash redeem scripts).
// Every rule here is consensus. No state is kept between calls; the signature cache that
// CheckSig consults has its own lock (sighash.cpp).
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

bool EvalScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType)
{
    CAutoBN_CTX pctx; // the only failure that leaves as an exception
    if (script.size() > MAX_SCRIPT_SIZE)
        return false;

    CScript::const_iterator pc = script.begin();
    CScript::const_iterator pend = script.end();
    CScript::const_iterator pbegincodehash = script.begin();
    opcodetype opcode;
    valtype vchPushValue;
    std::vector<bool> vfExec;
    std::vector<valtype> altstack;
    int nOpCount = 0;

    try {
        while (pc < pend) {
            bool fExec = std::find(vfExec.begin(), vfExec.end(), false) == vfExec.end();

            if (!script.GetOp(pc, opcode, vchPushValue))
                return false;
            if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE)
                return false;
            if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT)
                return false;
            if (IsDisabled(opcode))
                return false;

            if (fExec && opcode <= OP_PUSHDATA4) {
                stack.push_back(vchPushValue);
            } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                switch (opcode) {
                // Push value
                case OP_1NEGATE:
                case OP_1: case OP_2: case OP_3: case OP_4: case OP_5: case OP_6: case OP_7: case OP_8:
                case OP_9: case OP_10: case OP_11: case OP_12: case OP_13: case OP_14: case OP_15: case OP_16: {
                    CBigNum bn((int)opcode - (int)(OP_1 - 1));
                    stack.push_back(bn.getvch());
                    break;
                }

                // Control
                case OP_NOP:
                case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5:
                case OP_NOP6: case OP_NOP7: case OP_NOP8: case OP_NOP9: case OP_NOP10:
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    bool fValue = false;
                    if (fExec) {
                        if (stack.size() < 1)
                            return false;
                        fValue = CastToBool(stacktop(stack, -1));
                        if (opcode == OP_NOTIF)
                            fValue = !fValue;
                        popstack(stack);
                    }
                    vfExec.push_back(fValue);
                    break;
                }

                case OP_ELSE:
                    if (vfExec.empty())
                        return false;
                    vfExec.back() = !vfExec.back();
                    break;

                case OP_ENDIF:
                    if (vfExec.empty())
                        return false;
                    vfExec.pop_back();
                    break;

                case OP_VERIFY:
                    if (stack.size() < 1)
                        return false;
                    if (!CastToBool(stacktop(stack, -1)))
                        return false;
                    popstack(stack);
                    break;

                // Stack
                case OP_TOALTSTACK:
                    if (stack.size() < 1)
                        return false;
                    altstack.push_back(stacktop(stack, -1));
                    popstack(stack);
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.size() < 1)
                        return false;
                    stack.push_back(altstack.back());
                    popstack(altstack);
                    break;

                case OP_2DROP:
                    if (stack.size() < 2)
                        return false;
                    popstack(stack);
                    popstack(stack);
                    break;

                case OP_2DUP: {
                    if (stack.size() < 2)
                        return false;
                    valtype vch1 = stacktop(stack, -2);
                    valtype vch2 = stacktop(stack, -1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_3DUP: {
                    if (stack.size() < 3)
                        return false;
                    valtype vch1 = stacktop(stack, -3);
                    valtype vch2 = stacktop(stack, -2);
                    valtype vch3 = stacktop(stack, -1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    stack.push_back(vch3);
                    break;
                }

                case OP_2OVER: {
                    if (stack.size() < 4)
                        return false;
                    valtype vch1 = stacktop(stack, -4);
                    valtype vch2 = stacktop(stack, -3);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_2ROT: {
                    if (stack.size() < 6)
                        return false;
                    valtype vch1 = stacktop(stack, -6);
                    valtype vch2 = stacktop(stack, -5);
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    break;
                }

                case OP_2SWAP:
                    if (stack.size() < 4)
                        return false;
                    std::swap(stacktop(stack, -4), stacktop(stack, -2));
                    std::swap(stacktop(stack, -3), stacktop(stack, -1));
                    break;

                case OP_IFDUP: {
                    if (stack.size() < 1)
                        return false;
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
                    if (stack.size() < 1)
                        return false;
                    popstack(stack);
                    break;

                case OP_DUP: {
                    if (stack.size() < 1)
                        return false;
                    valtype vch = stacktop(stack, -1);
                    stack.push_back(vch);
                    break;
                }

                case OP_NIP:
                    if (stack.size() < 2)
                        return false;
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    if (stack.size() < 2)
                        return false;
                    valtype vch = stacktop(stack, -2);
                    stack.push_back(vch);
                    break;
                }

                case OP_PICK:
                case OP_ROLL: {
                    // (xn ... x2 x1 x0 n - xn ... x2 x1 x0 xn)
                    if (stack.size() < 2)
                        return false;
                    int n = CastToBigNum(stacktop(stack, -1)).getint();
                    popstack(stack);
                    if (n < 0 || (unsigned int)n >= stack.size())
                        return false;
                    valtype vch = stacktop(stack, -n - 1);
                    if (opcode == OP_ROLL)
                        stack.erase(stack.end() - n - 1);
                    stack.push_back(vch);
                    break;
                }

                case OP_ROT:
                    // (x1 x2 x3 -- x2 x3 x1)
                    if (stack.size() < 3)
                        return false;
                    std::swap(stacktop(stack, -3), stacktop(stack, -2));
                    std::swap(stacktop(stack, -2), stacktop(stack, -1));
                    break;

                case OP_SWAP:
                    if (stack.size() < 2)
                        return false;
                    std::swap(stacktop(stack, -2), stacktop(stack, -1));
                    break;

                case OP_TUCK: {
                    // (x1 x2 -- x2 x1 x2)
                    if (stack.size() < 2)
                        return false;
                    valtype vch = stacktop(stack, -1);
                    stack.insert(stack.end() - 2, vch);
                    break;
                }

                // Splice
                case OP_SIZE: {
                    if (stack.size() < 1)
                        return false;
                    CBigNum bn((uint64_t)stacktop(stack, -1).size());
                    stack.push_back(bn.getvch());
                    break;
                }

                // Bitwise logic
                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    if (stack.size() < 2)
                        return false;
                    bool fEqual = stacktop(stack, -2) == stacktop(stack, -1);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fEqual ? vchTrue : vchFalse);
                    if (opcode == OP_EQUALVERIFY) {
                        if (!fEqual)
                            return false;
                        popstack(stack);
                    }
                    break;
                }

                // Numeric
                case OP_1ADD:
                case OP_1SUB:
                case OP_NEGATE:
                case OP_ABS:
                case OP_NOT:
                case OP_0NOTEQUAL: {
                    if (stack.size() < 1)
                        return false;
                    CBigNum bn = CastToBigNum(stacktop(stack, -1));
                    switch (opcode) {
                    case OP_1ADD: bn = bn + bnOne; break;
                    case OP_1SUB: bn = bn - bnOne; break;
                    case OP_NEGATE: bn = -bn; break;
                    case OP_ABS: if (bn < bnZero) bn = -bn; break;
                    case OP_NOT: bn = CBigNum(bn == bnZero ? 1 : 0); break;
                    case OP_0NOTEQUAL: bn = CBigNum(bn != bnZero ? 1 : 0); break;
                    default: break; // cannot happen: the outer case lists them all
                    }
                    popstack(stack);
                    stack.push_back(bn.getvch());
                    break;
                }

                case OP_ADD:
                case OP_SUB:
                case OP_BOOLAND:
                case OP_BOOLOR:
                case OP_NUMEQUAL:
                case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL:
                case OP_LESSTHAN:
                case OP_GREATERTHAN:
                case OP_LESSTHANOREQUAL:
                case OP_GREATERTHANOREQUAL:
                case OP_MIN:
                case OP_MAX: {
                    if (stack.size() < 2)
                        return false;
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
                    default: break; // cannot happen: the outer case lists them all
                    }
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(bn.getvch());
                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!CastToBool(stacktop(stack, -1)))
                            return false;
                        popstack(stack);
                    }
                    break;
                }

                case OP_WITHIN: {
                    // (x min max -- out)
                    if (stack.size() < 3)
                        return false;
                    CBigNum bn1 = CastToBigNum(stacktop(stack, -3));
                    CBigNum bn2 = CastToBigNum(stacktop(stack, -2));
                    CBigNum bn3 = CastToBigNum(stacktop(stack, -1));
                    bool fValue = bn2 <= bn1 && bn1 < bn3;
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fValue ? vchTrue : vchFalse);
                    break;
                }

                // Crypto
                case OP_RIPEMD160:
                case OP_SHA1:
                case OP_SHA256:
                case OP_HASH160:
                case OP_HASH256: {
                    if (stack.size() < 1)
                        return false;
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
                    default: break; // cannot happen: the outer case lists them all
                    }
                    break;
                }

                case OP_CODESEPARATOR:
                    // the signed code starts after the most recent separator
                    pbegincodehash = pc;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    // (sig pubkey -- bool)
                    if (stack.size() < 2)
                        return false;
                    const valtype& vchSig = stacktop(stack, -2);
                    const valtype& vchPubKey = stacktop(stack, -1);

                    // A signature cannot sign itself: drop it from the signed code.
                    CScript scriptCode(pbegincodehash, pend);
                    scriptCode.FindAndDelete(CScript() << vchSig);

                    bool fSuccess = CheckOneSignature(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKSIGVERIFY) {
                        if (!fSuccess)
                            return false;
                        popstack(stack);
                    }
                    break;
                }

                case OP_CHECKMULTISIG:
                case OP_CHECKMULTISIGVERIFY: {
                    // (extra [sig ...] num_of_signatures [pubkey ...] num_of_pubkeys -- bool)
                    int i = 1;
                    if ((int)stack.size() < i)
                        return false;

                    int nKeysCount = CastToBigNum(stacktop(stack, -i)).getint();
                    if (nKeysCount < 0 || nKeysCount > MAX_PUBKEYS_PER_MULTISIG)
                        return false;
                    nOpCount += nKeysCount;
                    if (nOpCount > MAX_OPS_PER_SCRIPT)
                        return false;
                    int ikey = ++i;
                    i += nKeysCount;
                    if ((int)stack.size() < i)
                        return false;

                    int nSigsCount = CastToBigNum(stacktop(stack, -i)).getint();
                    if (nSigsCount < 0 || nSigsCount > nKeysCount)
                        return false;
                    int isig = ++i;
                    i += nSigsCount;
                    // the extra element below the signatures must exist
                    if ((int)stack.size() < i)
                        return false;

                    CScript scriptCode(pbegincodehash, pend);
                    for (int k = 0; k < nSigsCount; k++) {
                        const valtype& vchSig = stacktop(stack, -isig - k);
                        scriptCode.FindAndDelete(CScript() << vchSig);
                    }

                    bool fSuccess = true;
                    while (fSuccess && nSigsCount > 0) {
                        const valtype& vchSig = stacktop(stack, -isig);
                        const valtype& vchPubKey = stacktop(stack, -ikey);
                        if (CheckOneSignature(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags)) {
                            isig++;
                            nSigsCount--;
                        }
                        ikey++;
                        nKeysCount--;
                        // more signatures left than keys: they can no longer all match
                        if (nSigsCount > nKeysCount)
                            fSuccess = false;
                    }

                    while (i-- > 0)
                        popstack(stack);
                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!fSuccess)
                            return false;
                        popstack(stack);
                    }
                    break;
                }

                default:
                    // reserved, template-only, unassigned and invalid opcodes
                    return false;
                }
            }

            if (stack.size() + altstack.size() > MAX_STACK_SIZE)
                return false;
        }
    } catch (...) {
        return false;
    }

    if (!vfExec.empty())
        return false;
    return true;
}

bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo,
                  unsigned int nIn, unsigned int flags, int nHashType)
{
    std::vector<valtype> stack, stackCopy;
    if (!EvalScript(stack, scriptSig, txTo, nIn, flags, nHashType))
        return false;
    if (flags & VERIFY_P2SH)
        stackCopy = stack;
    if (!EvalScript(stack, scriptPubKey, txTo, nIn, flags, nHashType))
        return false;
    if (stack.empty())
        return false;
    if (!CastToBool(stack.back()))
        return false;

    if ((flags & VERIFY_P2SH) && scriptPubKey.IsPayToScriptHash()) {
        // the input script of a pay-to-script-hash spend may only push data
        if (!scriptSig.IsPushOnly())
            return false;

        // The hash test of the output script consumed an element, so the copy holds one.
        assert(!stackCopy.empty());
        const valtype& vchRedeem = stackCopy.back();
        CScript scriptRedeem(vchRedeem.begin(), vchRedeem.end());
        popstack(stackCopy);

        if (!EvalScript(stackCopy, scriptRedeem, txTo, nIn, flags, nHashType))
            return false;
        if (stackCopy.empty())
            return false;
        return CastToBool(stackCopy.back());
    }
    return true;
}
