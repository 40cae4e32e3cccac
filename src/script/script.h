// Scripts: the byte-string programs that lock a transaction output (scriptPubKey) and unlock it
// (scriptSig). This header owns the opcode values and names, CScript with its builders, decoder
// and the utilities run over scripts without executing them (pay-to-script-hash test, signature
// operation counts, pattern removal, text form) — implemented in script.cpp.
//
// Further sections of this module follow below, each implemented in its own source file: the
// interpreter (interpreter.cpp), signature hashing and the signature cache (sighash.cpp), the
// standard templates and ownership (standard.cpp), signing (sign.cpp) and compressed scripts
// (compressor.cpp).
//
// Scripts are plain values without locks; a script is used by one thread at a time unless its
// owner (a transaction under cs_main, mempool.cs or cs_wallet) locks it.
#ifndef OSTRINE_SCRIPT_H
#define OSTRINE_SCRIPT_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/variant.hpp>

#include "crypto/bignum.h"
#include "crypto/key.h"
#include "script/scripterror.h"
#include "util/serialize.h"
#include "util/uint256.h"

class CKeyStore;

// ---------------------------------------------------------------------------------------------
// Opcodes and CScript (script.cpp)
// ---------------------------------------------------------------------------------------------

// A stack element, and the data of a push.
typedef std::vector<unsigned char> valtype;

// One-byte opcodes. 0x00..0x4e push data; everything above is an operation.
enum opcodetype {
    // pushes
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // flow control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bitwise logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // arithmetic
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // expansion
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    // wildcards of the standard templates; never valid in a real script
    OP_SMALLINTEGER = 0xfa,
    OP_PUBKEYS = 0xfb,
    OP_PUBKEYHASH = 0xfd,
    OP_PUBKEY = 0xfe,

    OP_INVALIDOPCODE = 0xff,
};

// ---------------------------------------------------------------------------------------------
// Payment destinations (standard.cpp)
// ---------------------------------------------------------------------------------------------

// The destination of an output that pays no key or script identifier. All are equal.
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

// What an output pays to: nothing recognisable, a key identifier (pay-to-key and
// pay-to-key-hash) or a script identifier (pay-to-script-hash). Ordered by alternative, then by
// identifier, so destinations can key maps and sets.
typedef boost::variant<CNoDestination, CKeyID, CScriptID> CDestination;

// ---------------------------------------------------------------------------------------------

// Printable name of an opcode: "0", "-1", "1".."16" for the small numbers, the OP_ name for the
// rest, "OP_UNKNOWN" for values without a name (the template wildcards included) and above 255.
const char* GetOpName(opcodetype opcode);

// Aborts the process: a caller broke a precondition that no outside input can reach.
[[noreturn]] void ScriptPreconditionFailed(const char* szCondition, const char* szFunction);

// A script is a byte string and nothing else; any byte string is a valid CScript, even one that
// does not decode. It is serialized like a byte vector (compact-size length, then the bytes).
class CScript : public std::vector<unsigned char>
{
public:
    CScript() {}
    CScript(const_iterator pbegin, const_iterator pend) : std::vector<unsigned char>(pbegin, pend) {}
    CScript(const unsigned char* pbegin, const unsigned char* pend) : std::vector<unsigned char>(pbegin, pend) {}

    explicit CScript(int64_t n) { push_int64(n); }
    explicit CScript(opcodetype opcode) { *this << opcode; }

    // Appends an integer: -1 and 1..16 as their one-byte opcodes, every other value (zero
    // included) as a push of its script-number bytes.
    CScript& push_int64(int64_t n);

    CScript& operator<<(int64_t n) { return push_int64(n); }

    CScript& operator<<(opcodetype opcode)
    {
        if (opcode < 0 || opcode > 0xff)
            throw std::runtime_error("CScript::operator<<() : invalid opcode");
        insert(end(), (unsigned char)opcode);
        return *this;
    }

    // Appends a push of the bytes in the shortest form.
    CScript& operator<<(const std::vector<unsigned char>& b);

    // Key and script identifiers (CKeyID, CScriptID) are pushed as their 20 raw bytes.
    CScript& operator<<(const uint160& b)
    {
        return *this << std::vector<unsigned char>(b.begin(), b.end());
    }

    // A push of the encoded public key (33 or 65 bytes for a valid key).
    CScript& operator<<(const CPubKey& key);

    // Decodes the operation at pc and moves pc past it. The data form fills vchRet with the
    // pushed bytes (empty for a non-push). False at the end or on a truncated push, with
    // opcodeRet = OP_INVALIDOPCODE; pc may then have moved past the opcode and length field.
    bool GetOp(iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet)
    {
        const_iterator pc2 = pc;
        bool fRet = GetOp2(pc2, opcodeRet, &vchRet);
        pc = begin() + (pc2 - cbegin());
        return fRet;
    }
    bool GetOp(iterator& pc, opcodetype& opcodeRet)
    {
        const_iterator pc2 = pc;
        bool fRet = GetOp2(pc2, opcodeRet, nullptr);
        pc = begin() + (pc2 - cbegin());
        return fRet;
    }
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet) const
    {
        return GetOp2(pc, opcodeRet, &vchRet);
    }
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet) const { return GetOp2(pc, opcodeRet, nullptr); }

    bool GetOp2(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet) const;

    // OP_0 -> 0, OP_1..OP_16 -> 1..16; callers test the range first.
    static int DecodeOP_N(opcodetype opcode)
    {
        if (opcode == OP_0)
            return 0;
        if (!(opcode >= OP_1 && opcode <= OP_16))
            ScriptPreconditionFailed("opcode >= OP_1 && opcode <= OP_16", "DecodeOP_N");
        return (int)opcode - (int)(OP_1 - 1);
    }

    // 0 -> OP_0, 1..16 -> OP_1..OP_16; callers keep to 0..16.
    static opcodetype EncodeOP_N(int n)
    {
        if (!(n >= 0 && n <= 16))
            ScriptPreconditionFailed("n >= 0 && n <= 16", "EncodeOP_N");
        if (n == 0)
            return OP_0;
        return (opcodetype)(OP_1 + n - 1);
    }

    // Signature operations: CHECKSIG(VERIFY) count 1, CHECKMULTISIG(VERIFY) count 20, or, with
    // fAccurate, the key count pushed by the preceding OP_1..OP_16. Counting stops at the first
    // operation that does not decode.
    unsigned int GetSigOpCount(bool fAccurate) const;

    // Signature operations of spending this output script with scriptSig: for pay-to-script-hash
    // the accurate count of the redeem script (the last push of a push-only scriptSig), else the
    // accurate count of this script.
    unsigned int GetSigOpCount(const CScript& scriptSig) const;

    // Exactly OP_HASH160, a 20-byte push, OP_EQUAL (23 bytes).
    bool IsPayToScriptHash() const;

    // Every operation decodes and none is above OP_16.
    bool IsPushOnly() const;

    // Removes every occurrence of the pattern that starts on an operation boundary; returns how
    // many were removed.
    int FindAndDelete(const CScript& b);

    // Readable form: pushes of up to 4 bytes as numbers, longer pushes as hex, other opcodes by
    // name, separated by blanks; "[error]" where decoding fails.
    std::string ToString() const;

    // Standard templates (standard.cpp).

    // Replaces the script by the standard one paying dest: empty for no destination, pay-to-key-
    // hash (25 bytes) for a key identifier, pay-to-script-hash (23 bytes) for a script identifier.
    void SetDestination(const CDestination& dest);

    // Replaces the script by an nRequired-of-keys.size() multisignature script, keys in the given
    // order. Both counts must lie in 0..16; otherwise the script is cleared and false returned.
    [[nodiscard]] bool SetMultisig(int nRequired, const std::vector<CKey>& keys);

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return ::GetSerializeSize((const std::vector<unsigned char>&)*this, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, (const std::vector<unsigned char>&)*this, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, (std::vector<unsigned char>&)*this, nSerType, nSerVersion);
    }
};

// ---------------------------------------------------------------------------------------------
// Interpreter (interpreter.cpp), signature hashing and the signature cache (sighash.cpp)
// ---------------------------------------------------------------------------------------------

// Nothing here keeps state between calls except the signature cache, whose shards each have
// their own reader-writer lock (leaves: no other lock is taken while one is held).

#include <array>
#include <atomic>
#include <set>
#include <mutex>
#include <shared_mutex>

class CTransaction;

// Bits of the flags argument of EvalScript and VerifyScript; other bits are ignored.
enum ScriptVerifyFlag
{
    VERIFY_P2SH = 1,      // evaluate the redeem script of pay-to-script-hash outputs
    VERIFY_STRICTENC = 2, // signature opcodes require canonical signatures and public keys
    VERIFY_NOCACHE = 4,   // keep verified signatures out of the signature cache
};

// Signature-hash types. The low 5 bits pick the signed outputs (any value but NONE and
// SINGLE means ALL); ANYONECANPAY signs only the own input. Only the low byte travels,
// appended to each signature.
enum SignatureHashKind
{
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,
};

// Truth of a stack element: false for the empty string, any string of zero bytes and
// negative zero (zero bytes followed by a last byte 0x80).
bool CastToBool(const valtype& vch);
// A stack element read as a number: at most 4 bytes, little-endian magnitude with the sign
// in the top bit of the last byte; longer throws "CastToBigNum() : overflow".
CBigNum CastToBigNum(const valtype& vch);
// Removes the top element; throws "popstack() : stack empty" when there is none.
void popstack(std::vector<valtype>& stack);

// Strict-encoding tests of VERIFY_STRICTENC; each failure is logged through error().
bool IsCanonicalPubKey(const valtype& vchPubKey);
bool IsCanonicalSignature(const valtype& vchSig);

// Runs one script on the given stack. True when it ran to its end with every conditional
// closed; the stack holds what it left (also after a failure). nHashType 0 lets every
// signature name its own type. A non-null serror receives why it failed, SCRIPT_ERR_OK on
// success (SCRIPT_ERR_UNKNOWN_ERROR when the big-number context cannot be had and it throws).
bool EvalScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType, ScriptError* serror = nullptr);
// True when scriptSig spends scriptPubKey as input nIn of txTo; serror as for EvalScript, with
// the error of whichever script failed.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo,
                  unsigned int nIn, unsigned int flags, int nHashType, ScriptError* serror = nullptr);

// The digest that a signature of input nIn over scriptCode signs. Out-of-range inputs (and
// SINGLE without a matching output) log one line and give the value 1.
uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType);
// Checks one signature (with its hash-type byte) by one public key. nHashType 0 takes the
// signature's own byte; any other value must equal it. Consults and fills the signature
// cache (unless VERIFY_NOCACHE).
bool CheckSig(std::vector<unsigned char> vchSig, const std::vector<unsigned char>& vchPubKey,
              const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType,
              unsigned int flags);

// Signatures already found valid, as (signature hash, signature without its hash-type byte,
// public key). One instance serves the process (Instance(), created on first use). The entries
// are split by the top bits of the hash into shards, each under its own reader-writer lock, so
// script-check threads looking up and inserting at once rarely meet on a lock; taken in order,
// the shards are the whole ordered set. A shared count keeps the total at most -maxsigcachesize
// (default 50,000, read on each insertion) plus one; eviction is random over all entries.
class CSignatureCache
{
public:
    bool Get(const uint256& hash, const std::vector<unsigned char>& vchSig,
             const std::vector<unsigned char>& vchPubKey) const;
    void Set(const uint256& hash, const std::vector<unsigned char>& vchSig,
             const std::vector<unsigned char>& vchPubKey);
    // Entries held.
    size_t Size() const;
    // Forgets every entry (benchmarks that must start cold).
    void Clear();

    static CSignatureCache& Instance();

private:
    struct Entry
    {
        uint256 hash;
        std::vector<unsigned char> vchSig;
        std::vector<unsigned char> vchPubKey;
    };
    struct EntryRef
    {
        const uint256& hash;
        const std::vector<unsigned char>& vchSig;
        const std::vector<unsigned char>& vchPubKey;
    };
    struct Less
    {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const;
    };
    // A reader-writer lock that spins (then yields) instead of sleeping: its holders keep it
    // for a tree walk or a relinking of a few hundred nanoseconds, far less than a sleep and a
    // wake-up would cost. A waiting writer holds off new readers.
    class SharedSpinMutex
    {
    public:
        void lock();
        void unlock();
        void lock_shared();
        void unlock_shared();

    private:
        std::atomic<uint32_t> nState{0}; // bit 0: a writer holds or waits; above: readers * 2
    };
    // One per cache line, so that threads on different shards do not share the lock's line.
    struct alignas(64) Shard
    {
        mutable SharedSpinMutex cs_sigcache;
        std::set<Entry, Less> setValid;
    };

    static const int SHARD_BITS = 6;
    static size_t ShardOf(const uint256& hash);
    // Erases one entry at random: the first at or after a random hash in the order of the whole
    // set, or the very first entry when none is. False when every shard was empty.
    bool EvictRandom();

    std::array<Shard, 1 << SHARD_BITS> vShards;
    // Entries held plus insertions under way; only raised while at most the limit.
    std::atomic<int64_t> nEntries{0};
};

// ---------------------------------------------------------------------------------------------
// Standard scripts and ownership (standard.cpp)
// ---------------------------------------------------------------------------------------------

// The recognised shapes of an output script.
enum txnouttype {
    TX_NONSTANDARD = 0,
    TX_PUBKEY = 1,     // <public key> OP_CHECKSIG
    TX_PUBKEYHASH = 2, // OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG
    TX_SCRIPTHASH = 3, // OP_HASH160 <20 bytes> OP_EQUAL, exactly 23 bytes
    TX_MULTISIG = 4,   // m <public key>... n OP_CHECKMULTISIG
};

// "nonstandard", "pubkey", "pubkeyhash", "scripthash", "multisig"; nullptr for any other value.
const char* GetTxnOutputType(txnouttype t);

// Recognises scriptPubKey. The solutions are, by type: the key bytes (pubkey); the 20-byte key
// identifier (pubkeyhash); the 20-byte script identifier (scripthash); m as one byte, the n keys,
// n as one byte (multisig). A public key is any push of 33 to 120 bytes. False with
// TX_NONSTANDARD and no solutions for anything else, and false for a multisig shape whose counts
// do not hold (1 <= m <= n, n keys). Safe to call from any thread.
bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet);

// How many items a plain input script for the type pushes (for pay-to-script-hash, not counting
// what the redeem script needs); -1 when unknown.
int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions);

// The relay test of an output script: recognised, and a multisignature output is at most 3 keys.
bool IsStandard(const CScript& scriptPubKey);

// Whether the key store can spend the output: it holds the key, or every key of a multisignature
// output, or the redeem script of a pay-to-script-hash output and can spend that.
bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey);
// Whether the store holds the key or script the destination names (not whether it can sign it).
bool IsMine(const CKeyStore& keystore, const CDestination& dest);

// How many of the public keys the store holds.
unsigned int HaveKeys(const std::vector<valtype>& pubkeys, const CKeyStore& keystore);

// The single destination of a pubkey, pubkeyhash or scripthash output. False, leaving addressRet
// unchanged, for multisig and anything unrecognised.
bool ExtractDestination(const CScript& scriptPubKey, CDestination& addressRet);

// Every destination of the output and how many of them must sign: the identifiers of all keys of
// a multisig output with m, or the one destination of ExtractDestination with 1.
bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CDestination>& addressRet,
                         int& nRequiredRet);

// ---------------------------------------------------------------------------------------------
// Script signing and signature combination (sign.cpp)
// ---------------------------------------------------------------------------------------------

// Signs hash with the store's key for address and appends the push of the signature plus the
// hash type's low byte. False, appending nothing, when the store lacks the key or signing fails.
bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet);
// Appends signatures by the store's keys among those of a multisig solution (m, keys, n), in key
// order, up to m; true when m were made.
bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet);
// The signing solver: replaces scriptSigRet by the input script for the output type, which it
// reports. For pay-to-script-hash that is the redeem script itself, to be signed in turn.
bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet);

// Writes the input script of txTo.vin[nIn] spending fromPubKey and verifies it; true on a
// complete, valid signature. Missing keys leave a partial solution in the input, to be completed
// with CombineSignatures. nIn must be an existing input.
bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType = SIGHASH_ALL);
// The same against the output of txFrom that txTo.vin[nIn] spends; that output must exist.
bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType = SIGHASH_ALL);

// Merges two input scripts for the same output into one: the signatures of both placed on their
// keys for multisig (also under pay-to-script-hash), otherwise the more complete script.
CScript CombineSignatures(CScript scriptPubKey, const CTransaction& txTo, unsigned int nIn, const CScript& scriptSig1,
                          const CScript& scriptSig2);

// A script of one push per element, in order.
CScript PushAll(const std::vector<valtype>& values);

#endif
