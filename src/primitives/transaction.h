// Amounts and the money range, and the transaction records (COutPoint, CTxIn, CTxOut,
// CTransaction), implemented in transaction.cpp. The records are plain values without locks: a
// record shared between threads is an immutable copy or is guarded by its owner's lock.
#ifndef OSTRINE_TRANSACTION_H
#define OSTRINE_TRANSACTION_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "script/script.h"
#include "util/serialize.h"
#include "util/uint256.h"

// Validation against the chain lives in the node core (node/txverify.cpp, node/txmempool.cpp),
// which defines the members declared below that take these types.
class CCoinsViewCache;
class CScriptCheck;
class CTxUndo;
class CValidationState;

// Which base fee GetMinFee applies: the relay fee (memory pool) or the sending fee (any other).
enum GetMinFee_mode {
    GMF_BLOCK = 0,
    GMF_RELAY = 1,
    GMF_SEND = 2,
};

// Lock times below this are block heights, at or above it Unix times.
static const unsigned int LOCKTIME_THRESHOLD = 500000000;

// ---------------------------------------------------------------------------------------------
// Amounts and transactions (transaction.cpp)
// ---------------------------------------------------------------------------------------------

// Amounts are signed counts of base units; ONE_COIN (100,000 base units) lives in util.h.
static const int64_t ONE_CENT = 1000;
// The largest amount there can be: 864,000,000 coins.
static const int64_t MONEY_LIMIT = 86400000000000LL;

// 0 <= nValue <= MONEY_LIMIT.
inline bool InMoneyRange(int64_t nValue) { return nValue >= 0 && nValue <= MONEY_LIMIT; }

// The output being spent: id of the transaction that holds it and its index there. The null
// outpoint (hash 0, n 0xFFFFFFFF) marks a coinbase input.
class COutPoint
{
public:
    uint256 hash;
    uint32_t n;

    COutPoint() { SetNull(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    void SetNull()
    {
        hash = 0;
        n = (uint32_t)-1;
    }
    bool IsNull() const { return hash == 0 && n == (uint32_t)-1; }

    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        return a.hash < b.hash || (a.hash == b.hash && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    // "COutPoint(<hash>, <n>)"
    std::string ToString() const;

    unsigned int GetSerializeSize(int /*nSerType*/, int /*nSerVersion*/) const { return 36; }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, hash, nSerType, nSerVersion);
        ::Serialize(s, n, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, hash, nSerType, nSerVersion);
        ::Unserialize(s, n, nSerType, nSerVersion);
    }
};

// An input: the outpoint it spends, the unlocking script, and a sequence number (0xFFFFFFFF
// means final).
class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence;

    CTxIn() : nSequence(std::numeric_limits<uint32_t>::max()) {}
    explicit CTxIn(const COutPoint& prevoutIn, const CScript& scriptSigIn = CScript(),
                   uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max())
        : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn)
    {
    }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    // "CTxIn(<outpoint>, coinbase <hex>)" or "CTxIn(<outpoint>, scriptSig=<24 chars>)", with
    // ", nSequence=<n>" before the ")" when the input is not final.
    std::string ToString() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return prevout.GetSerializeSize(nSerType, nSerVersion) + scriptSig.GetSerializeSize(nSerType, nSerVersion)
               + 4;
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, prevout, nSerType, nSerVersion);
        ::Serialize(s, scriptSig, nSerType, nSerVersion);
        ::Serialize(s, nSequence, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, prevout, nSerType, nSerVersion);
        ::Unserialize(s, scriptSig, nSerType, nSerVersion);
        ::Unserialize(s, nSequence, nSerType, nSerVersion);
    }
};

// An output: an amount and the script that locks it. The null output (nValue -1) is the
// default and marks spent outputs in the coin records.
class CTxOut
{
public:
    int64_t nValue;
    CScript scriptPubKey;

    CTxOut() { SetNull(); }
    CTxOut(int64_t nValueIn, const CScript& scriptPubKeyIn) : nValue(nValueIn), scriptPubKey(scriptPubKeyIn) {}

    void SetNull()
    {
        nValue = -1;
        scriptPubKey.clear();
    }
    bool IsNull() const { return nValue == -1; }

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    // Worth less than a third of what spending it would cost at the relay fee.
    bool IsDust() const;

    // "CTxOut(nValue=<coins>.<5 digits>, scriptPubKey=<30 chars>)"; "CTxOut(error)" for a script
    // shorter than 6 bytes.
    std::string ToString() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return 8 + scriptPubKey.GetSerializeSize(nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nValue, nSerType, nSerVersion);
        ::Serialize(s, scriptPubKey, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, nValue, nSerType, nSerVersion);
        ::Unserialize(s, scriptPubKey, nSerType, nSerVersion);
    }
};

// A transaction. From version 2 on it carries a free-text comment after the lock time, which is
// part of its id and of what its signatures cover. The id is recomputed on every GetHash.
class CTransaction
{
public:
    // Base fees set from the options; their use belongs to transaction validation.
    static int64_t nMinTxFee;
    static int64_t nMinRelayTxFee;

    int32_t nVersion;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;
    std::string strTxComment;

    CTransaction() { SetNull(); }

    void SetNull()
    {
        nVersion = 1;
        vin.clear();
        vout.clear();
        nLockTime = 0;
        strTxComment.clear();
    }

    // Double SHA-256 of the serialization.
    uint256 GetHash() const;

    // Exactly one input, spending the null outpoint.
    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull(); }

    // Sum of the output values; throws std::runtime_error when a value or a partial sum leaves
    // the money range.
    int64_t GetValueOut() const;

    // Context-free checks: inputs and outputs present, size, amounts, duplicate and null inputs.
    bool CheckTransaction(CValidationState& state) const;
    // Final at the height and time (0: the best height, the adjusted time).
    bool IsFinal(int nBlockHeight = 0, int64_t nBlockTime = 0) const;
    // Relay policy on the transaction alone.
    bool IsStandard() const;
    unsigned int GetLegacySigOpCount() const;
    unsigned int GetP2SHSigOpCount(CCoinsViewCache& mapInputs) const;
    bool AreInputsStandard(CCoinsViewCache& mapInputs) const;
    bool HaveInputs(CCoinsViewCache& view) const;
    int64_t GetValueIn(CCoinsViewCache& view) const;
    static const CTxOut& GetOutputFor(const CTxIn& input, CCoinsViewCache& view);
    int64_t GetMinFee(unsigned int nBlockSize = 1, bool fAllowFree = true, enum GetMinFee_mode mode = GMF_RELAY) const;
    // Inputs present and unspent, amounts in range and covering the outputs, and (fScriptChecks)
    // the input scripts: run at once, or appended to pvChecks for the check queue.
    bool CheckInputs(CValidationState& state, CCoinsViewCache& view, bool fScriptChecks, unsigned int flags,
                     std::vector<CScriptCheck>* pvChecks = nullptr) const;
    // Spends the inputs (recording undo data) and adds this transaction's outputs at nHeight.
    void UpdateCoins(CValidationState& state, CCoinsViewCache& inputs, CTxUndo& txundo, int nHeight,
                     const uint256& txhash) const;
    // Offers the transaction to the memory pool.
    bool AcceptToMemoryPool(CValidationState& state, bool fCheckInputs = true, bool fLimitFree = true,
                            bool* pfMissingInputs = nullptr);

    // The comment takes no part in equality: transactions differing only in it compare equal
    // although their ids differ.
    friend bool operator==(const CTransaction& a, const CTransaction& b)
    {
        return a.nVersion == b.nVersion && a.vin == b.vin && a.vout == b.vout && a.nLockTime == b.nLockTime;
    }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    // A header line with the id, then one indented line per input and per output.
    std::string ToString() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const;
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nVersion, nSerType, nSerVersion);
        ::Serialize(s, vin, nSerType, nSerVersion);
        ::Serialize(s, vout, nSerType, nSerVersion);
        ::Serialize(s, nLockTime, nSerType, nSerVersion);
        if (nVersion > 1)
            ::Serialize(s, strTxComment, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        // Whether a comment follows depends only on the version just read.
        ::Unserialize(s, nVersion, nSerType, nSerVersion);
        ::Unserialize(s, vin, nSerType, nSerVersion);
        ::Unserialize(s, vout, nSerType, nSerVersion);
        ::Unserialize(s, nLockTime, nSerType, nSerVersion);
        if (nVersion > 1)
            ::Unserialize(s, strTxComment, nSerType, nSerVersion);
        else
            strTxComment.clear();
    }
};

#endif
