// Opcode names, script building and decoding, and the utilities run over scripts without
// executing them.
#include "script/script.h"

#include <cstdio>
#include <cstdlib>

#include "crypto/key.h"
#include "util/util.h"

namespace {

// The 256 printable names, indexed by opcode; built once on first use.
struct OpNameTable {
    // The literals assigned here have static storage, so the table owns nothing and has nothing to
    // free.
    const char* names[256];

    OpNameTable()
    {
        // This runs first so that a slot no later step fills still holds a valid string rather
        // than an uninitialised pointer.
        for (const char*& name : names)
            name = "OP_UNKNOWN";
        static const char* const szSmall[] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                              "9", "10", "11", "12", "13", "14", "15", "16"};
        // Relies on OP_1..OP_16 having consecutive values: i = 0 fills slot 0x51 and i = 15 fills
        // slot 0x60.
        for (int i = 0; i < 16; i++)
            names[OP_1 + i] = szSmall[i];
        static const char* const szNops[] = {"OP_NOP1", "OP_NOP2", "OP_NOP3", "OP_NOP4", "OP_NOP5",
                                             "OP_NOP6", "OP_NOP7", "OP_NOP8", "OP_NOP9", "OP_NOP10"};
        for (int i = 0; i < 10; i++)
            names[OP_NOP1 + i] = szNops[i];

        // Each row carries its own opcode, so the order of rows is free. An opcode left out keeps
        // its "OP_UNKNOWN" entry.
        static const struct {
            opcodetype opcode;
            const char* name;
        } named[] = {
            {OP_0, "0"},
            {OP_PUSHDATA1, "OP_PUSHDATA1"},
            {OP_PUSHDATA2, "OP_PUSHDATA2"},
            {OP_PUSHDATA4, "OP_PUSHDATA4"},
            {OP_1NEGATE, "-1"},
            {OP_RESERVED, "OP_RESERVED"},
            {OP_NOP, "OP_NOP"},
            {OP_VER, "OP_VER"},
            {OP_IF, "OP_IF"},
            {OP_NOTIF, "OP_NOTIF"},
            {OP_VERIF, "OP_VERIF"},
            {OP_VERNOTIF, "OP_VERNOTIF"},
            {OP_ELSE, "OP_ELSE"},
            {OP_ENDIF, "OP_ENDIF"},
            {OP_VERIFY, "OP_VERIFY"},
            {OP_RETURN, "OP_RETURN"},
            {OP_TOALTSTACK, "OP_TOALTSTACK"},
            {OP_FROMALTSTACK, "OP_FROMALTSTACK"},
            {OP_2DROP, "OP_2DROP"},
            {OP_2DUP, "OP_2DUP"},
            {OP_3DUP, "OP_3DUP"},
            {OP_2OVER, "OP_2OVER"},
            {OP_2ROT, "OP_2ROT"},
            {OP_2SWAP, "OP_2SWAP"},
            {OP_IFDUP, "OP_IFDUP"},
            {OP_DEPTH, "OP_DEPTH"},
            {OP_DROP, "OP_DROP"},
            {OP_DUP, "OP_DUP"},
            {OP_NIP, "OP_NIP"},
            {OP_OVER, "OP_OVER"},
            {OP_PICK, "OP_PICK"},
            {OP_ROLL, "OP_ROLL"},
            {OP_ROT, "OP_ROT"},
            {OP_SWAP, "OP_SWAP"},
            {OP_TUCK, "OP_TUCK"},
            {OP_CAT, "OP_CAT"},
            {OP_SUBSTR, "OP_SUBSTR"},
            {OP_LEFT, "OP_LEFT"},
            {OP_RIGHT, "OP_RIGHT"},
            {OP_SIZE, "OP_SIZE"},
            {OP_INVERT, "OP_INVERT"},
            {OP_AND, "OP_AND"},
            {OP_OR, "OP_OR"},
            {OP_XOR, "OP_XOR"},
            {OP_EQUAL, "OP_EQUAL"},
            {OP_EQUALVERIFY, "OP_EQUALVERIFY"},
            {OP_RESERVED1, "OP_RESERVED1"},
            {OP_RESERVED2, "OP_RESERVED2"},
            {OP_1ADD, "OP_1ADD"},
            {OP_1SUB, "OP_1SUB"},
            {OP_2MUL, "OP_2MUL"},
            {OP_2DIV, "OP_2DIV"},
            {OP_NEGATE, "OP_NEGATE"},
            {OP_ABS, "OP_ABS"},
            {OP_NOT, "OP_NOT"},
            {OP_0NOTEQUAL, "OP_0NOTEQUAL"},
            {OP_ADD, "OP_ADD"},
            {OP_SUB, "OP_SUB"},
            {OP_MUL, "OP_MUL"},
            {OP_DIV, "OP_DIV"},
            {OP_MOD, "OP_MOD"},
            {OP_LSHIFT, "OP_LSHIFT"},
            {OP_RSHIFT, "OP_RSHIFT"},
            {OP_BOOLAND, "OP_BOOLAND"},
            {OP_BOOLOR, "OP_BOOLOR"},
            {OP_NUMEQUAL, "OP_NUMEQUAL"},
            {OP_NUMEQUALVERIFY, "OP_NUMEQUALVERIFY"},
            {OP_NUMNOTEQUAL, "OP_NUMNOTEQUAL"},
            {OP_LESSTHAN, "OP_LESSTHAN"},
            {OP_GREATERTHAN, "OP_GREATERTHAN"},
            {OP_LESSTHANOREQUAL, "OP_LESSTHANOREQUAL"},
            {OP_GREATERTHANOREQUAL, "OP_GREATERTHANOREQUAL"},
            {OP_MIN, "OP_MIN"},
            {OP_MAX, "OP_MAX"},
            {OP_WITHIN, "OP_WITHIN"},
            {OP_RIPEMD160, "OP_RIPEMD160"},
            {OP_SHA1, "OP_SHA1"},
            {OP_SHA256, "OP_SHA256"},
            {OP_HASH160, "OP_HASH160"},
            {OP_HASH256, "OP_HASH256"},
            {OP_CODESEPARATOR, "OP_CODESEPARATOR"},
            {OP_CHECKSIG, "OP_CHECKSIG"},
            {OP_CHECKSIGVERIFY, "OP_CHECKSIGVERIFY"},
            {OP_CHECKMULTISIG, "OP_CHECKMULTISIG"},
            {OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
            // The template wildcards OP_SMALLINTEGER and OP_PUBKEYS print as unknown.
            {OP_PUBKEYHASH, "OP_PUBKEYHASH"},
            {OP_PUBKEY, "OP_PUBKEY"},
            {OP_INVALIDOPCODE, "OP_INVALIDOPCODE"},
        };
        for (const auto& entry : named)
            names[entry.opcode] = entry.name;
    }
};

} // namespace

const char* GetOpName(opcodetype opcode)
{
    // A function-local static is initialised exactly once even when threads make the first call
    // together, and being const it can then be read without a lock.
    static const OpNameTable table;
    // Keeps the index inside the 256 entries, since an opcodetype may come from a cast integer.
    if (opcode < 0 || opcode > 0xff)
        return "OP_UNKNOWN";
    return table.names[opcode];
}

void ScriptPreconditionFailed(const char* szCondition, const char* szFunction)
{
    fprintf(stderr, "CScript::%s: Assertion `%s' failed.\n", szFunction, szCondition);
    abort();
}

CScript& CScript::push_int64(int64_t n)
{
    // Zero must stay out of this branch: 0 + 0x50 would append OP_RESERVED. With the same sum -1
    // gives 0x4f (OP_1NEGATE) and 16 gives 0x60 (OP_16).
    if (n == -1 || (n >= 1 && n <= 16)) {
        push_back((unsigned char)(n + (OP_1 - 1)));
    } else {
        CBigNum bn(n);
        *this << bn.getvch();
    }
    return *this;
}

// A CScript passed here binds as its base vector, so it is appended as one data push, as a redeem
// script needs, and not concatenated operation by operation.
CScript& CScript::operator<<(const std::vector<unsigned char>& b)
{
    const size_t nSize = b.size();
    // Up to 75 bytes the length itself is the opcode. An empty vector therefore becomes the single
    // byte 0x00, which is OP_0.
    if (nSize < OP_PUSHDATA1) {
        push_back((unsigned char)nSize);
    } else if (nSize <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back((unsigned char)nSize);
    } else if (nSize <= 0xffff) {
        // The length goes low byte first, the order GetOp2 reads: 300 bytes (0x012c) give the
        // header 4d 2c 01.
        push_back(OP_PUSHDATA2);
        push_back((unsigned char)(nSize & 0xff));
        push_back((unsigned char)(nSize >> 8));
    } else {
        const uint32_t n32 = (uint32_t)nSize;
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; i++)
            push_back((unsigned char)(n32 >> (8 * i)));
    }
    insert(end(), b.begin(), b.end());
    return *this;
}

CScript& CScript::operator<<(const CPubKey& key)
{
    return *this << key.Raw();
}

bool CScript::GetOp2(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet) const
{
    // Set before any return, so that each failure leaves an invalid opcode and empty data instead
    // of the results of the previous call.
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet)
        pvchRet->clear();
    // The end of the script and a truncated push both return false. Callers that must tell them
    // apart loop on pc < end() and treat false inside the loop as an error.
    if (pc >= cend())
        return false;

    // Every length below is checked against what remains before anything is read.
    unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        size_t nSize = 0;
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else {
            const size_t nField = opcode == OP_PUSHDATA1 ? 1 : opcode == OP_PUSHDATA2 ? 2 : 4;
            if ((size_t)(cend() - pc) < nField)
                return false;
            // Assembles the little-endian length: 2c 01 gives 0x2c | 0x01 << 8 = 300. Widening to
            // size_t before the shift keeps a high fourth byte out of the sign bit of an int.
            for (size_t i = 0; i < nField; i++)
                nSize |= (size_t)pc[i] << (8 * i);
            pc += nField;
        }
        // A four-byte field can claim almost 4 GB. Comparing with the remaining size, rather than
        // testing pc + nSize, avoids forming an iterator beyond the end.
        if ((size_t)(cend() - pc) < nSize)
            return false;
        if (pvchRet)
            pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    opcodeRet = (opcodetype)opcode;
    return true;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    // Starts as a value outside OP_1..OP_16, so a multisig opcode at the very start counts 20 even
    // with fAccurate.
    opcodetype lastOpcode = OP_INVALIDOPCODE;
    while (pc < end()) {
        opcodetype opcode;
        if (!GetOp(pc, opcode))
            break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // For OP_2 <key> <key> <key> OP_3 OP_CHECKMULTISIG the accurate count is 3. The range
            // test also protects DecodeOP_N, which aborts on other opcodes; a key count given as
            // OP_0 or as a data push falls to 20.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16)
                n += DecodeOP_N(lastOpcode);
            else
                n += 20;
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    if (!IsPayToScriptHash())
        return GetSigOpCount(true);

    // The redeem script is the last push; a scriptSig that is not push-only counts nothing.
    const_iterator pc = scriptSig.begin();
    // GetOp clears this on each call, so after the loop it holds the last operation's data. It is
    // empty, giving a count of 0, when scriptSig is empty or ends in an opcode such as OP_1 that
    // carries no data.
    std::vector<unsigned char> data;
    while (pc < scriptSig.end()) {
        opcodetype opcode;
        if (!scriptSig.GetOp(pc, opcode, data))
            return 0;
        if (opcode > OP_16)
            return 0;
    }
    CScript subscript(data.begin(), data.end());
    return subscript.GetSigOpCount(true);
}

bool CScript::IsPayToScriptHash() const
{
    // The size is tested first so that the indexing stays in range. The 23 bytes are 1 + 1 + 20 +
    // 1, so the same hash pushed through OP_PUSHDATA1 takes 24 bytes and does not match.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

bool CScript::IsPushOnly() const
{
    const_iterator pc = begin();
    while (pc < end()) {
        opcodetype opcode;
        if (!GetOp(pc, opcode))
            return false;
        // The limit also lets OP_1NEGATE and OP_RESERVED through, as both lie below OP_16. An
        // empty script passes too.
        if (opcode > OP_16)
            return false;
    }
    return true;
}

int CScript::FindAndDelete(const CScript& b)
{
    int nFound = 0;
    // An empty pattern would match everywhere and erase nothing, so the inner loop below would
    // never end.
    if (b.empty())
        return nFound;
    iterator pc = begin();
    opcodetype opcode;
    // Matches are tried before each decode, so the first operation is covered, and the scan stops
    // at the end or at an operation that does not decode, leaving the rest as it is. A match
    // inside pushed data is not seen: pattern 01 aa leaves 02 01 aa alone.
    do {
        // Repeats in place to catch adjacent matches: removing 01 aa from 01 aa 01 aa ac leaves ac
        // and returns 2. Erasing invalidates pc, so it is taken again from the result.
        while ((size_t)(end() - pc) >= b.size() && memcmp(&*pc, b.data(), b.size()) == 0) {
            pc = erase(pc, pc + b.size());
            ++nFound;
        }
    } while (GetOp(pc, opcode));
    return nFound;
}

std::string CScript::ToString() const
{
    std::string str;
    opcodetype opcode;
    std::vector<unsigned char> vch;
    const_iterator pc = begin();
    while (pc < end()) {
        if (!str.empty())
            str += " ";
        if (!GetOp(pc, opcode, vch)) {
            str += "[error]";
            return str;
        }
        if (opcode <= OP_PUSHDATA4) {
            // The text cannot be turned back into the exact script: the push 01 05 and the opcode
            // OP_5 both print as 5.
            if (vch.size() <= 4)
                str += strprintf("%d", CBigNum(vch).getint());
            else
                str += HexStr(vch.begin(), vch.end());
        } else {
            str += GetOpName(opcode);
        }
    }
    return str;
}
