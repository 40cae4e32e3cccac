// The node core. This header owns the chain records: amounts and the money range, transactions
// (COutPoint, CTxIn, CTxOut, CTransaction, implemented in transaction.cpp) and blocks with their
// Merkle trees (CBlockHeader, CBlock, CMerkleTx, implemented in block.cpp).
//
// The records are plain values without locks: a record shared between threads is an immutable
// copy or is guarded by its owner's lock (cs_main for the chain state, mempool.cs, cs_wallet).
#ifndef OSTRINE_MAIN_H
#define OSTRINE_MAIN_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "script.h"
#include "serialize.h"
#include "uint256.h"
#include "util.h"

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

// ---------------------------------------------------------------------------------------------
// Blocks, Merkle trees and Merkle transactions (block.cpp)
// ---------------------------------------------------------------------------------------------

// The 80-byte block header; its memory layout equals the wire layout (integers little-endian,
// hashes least significant byte first). Its Hash9 is the block's id and the value compared
// with the proof-of-work target.
class CBlockHeader
{
public:
    static const int32_t CURRENT_VERSION = 112;

    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    CBlockHeader() { SetNull(); }

    void SetNull()
    {
        nVersion = CURRENT_VERSION;
        hashPrevBlock = 0;
        hashMerkleRoot = 0;
        nTime = 0;
        nBits = 0;
        nNonce = 0;
    }

    // Hash9 of the 80 header bytes.
    uint256 GetHash() const;

    unsigned int GetSerializeSize(int /*nSerType*/, int /*nSerVersion*/) const { return 80; }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nVersion, nSerType, nSerVersion);
        ::Serialize(s, hashPrevBlock, nSerType, nSerVersion);
        ::Serialize(s, hashMerkleRoot, nSerType, nSerVersion);
        ::Serialize(s, nTime, nSerType, nSerVersion);
        ::Serialize(s, nBits, nSerType, nSerVersion);
        ::Serialize(s, nNonce, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        ::Unserialize(s, nVersion, nSerType, nSerVersion);
        ::Unserialize(s, hashPrevBlock, nSerType, nSerVersion);
        ::Unserialize(s, hashMerkleRoot, nSerType, nSerVersion);
        ::Unserialize(s, nTime, nSerType, nSerVersion);
        ::Unserialize(s, nBits, nSerType, nSerVersion);
        ::Unserialize(s, nNonce, nSerType, nSerVersion);
    }
};

// A header and its transactions, the first being the coinbase in a valid block. vMerkleTree
// caches the Merkle tree (leaves, then each level up to the root); it is filled through a const
// reference and never serialized, so a block shared between threads must not have its tree
// built concurrently (blocks are handled under cs_main or by a single miner thread).
class CBlock : public CBlockHeader
{
public:
    std::vector<CTransaction> vtx;
    mutable std::vector<uint256> vMerkleTree;

    CBlock() {}
    explicit CBlock(const CBlockHeader& header) : CBlockHeader(header) {}

    void SetNull()
    {
        CBlockHeader::SetNull();
        vtx.clear();
        vMerkleTree.clear();
    }

    // Fills the cache and returns the root (0 for a block without transactions). A level with
    // an odd number of nodes pairs its last node with itself.
    uint256 BuildMerkleTree() const;

    // Id of transaction nIndex, from the cache. The tree must have been built and nIndex must
    // name a transaction of the block.
    uint256 GetTxHash(unsigned int nIndex) const;

    // Sibling hashes of transaction nIndex from its leaf up to the level below the root,
    // building the cache first when it is empty. nIndex must name a transaction of the block.
    std::vector<uint256> MerkleBranchOf(int nIndex) const;

    // The root implied by a leaf hash, its branch and its index; 0 for index -1.
    static uint256 CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    // The block's log text: a header line, each transaction's text, then the cached tree.
    std::string ToString() const;
    // Writes ToString() to the debug log.
    void print() const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return CBlockHeader::GetSerializeSize(nSerType, nSerVersion) + ::GetSerializeSize(vtx, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        CBlockHeader::Serialize(s, nSerType, nSerVersion);
        ::Serialize(s, vtx, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        // A cache built for the transactions being replaced would give wrong ids (and indexes
        // past its end), so it goes with them.
        vMerkleTree.clear();
        CBlockHeader::Unserialize(s, nSerType, nSerVersion);
        ::Unserialize(s, vtx, nSerType, nSerVersion);
    }
};

// A transaction with the block that holds it and the Merkle branch that proves it; the wallet's
// transaction record builds on it.
class CMerkleTx : public CTransaction
{
public:
    uint256 hashBlock;                  // 0 when no block is known
    std::vector<uint256> vMerkleBranch; // sibling hashes from the leaf up
    int32_t nIndex;                     // position in the block; -1 when not found
    mutable bool fMerkleVerified;       // memory only: the branch matched the block's root

    CMerkleTx() { Init(); }
    CMerkleTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock = 0;
        nIndex = -1;
        fMerkleVerified = false;
    }

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return CTransaction::GetSerializeSize(nSerType, nSerVersion) + 32
               + ::GetSerializeSize(vMerkleBranch, nSerType, nSerVersion) + 4;
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        CTransaction::Serialize(s, nSerType, nSerVersion);
        ::Serialize(s, hashBlock, nSerType, nSerVersion);
        ::Serialize(s, vMerkleBranch, nSerType, nSerVersion);
        ::Serialize(s, nIndex, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        // What is read has not been checked against any block yet.
        fMerkleVerified = false;
        CTransaction::Unserialize(s, nSerType, nSerVersion);
        ::Unserialize(s, hashBlock, nSerType, nSerVersion);
        ::Unserialize(s, vMerkleBranch, nSerType, nSerVersion);
        ::Unserialize(s, nIndex, nSerType, nSerVersion);
    }
};

#endif
