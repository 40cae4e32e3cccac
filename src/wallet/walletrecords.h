// The value types of the wallet file's records other than the wallet transaction (wallettx.h):
// accounting entries with their packed value form, key-pool entries, account keys, old-style
// wallet keys, the corrupt "addrIncoming" setting value and the order-position helpers shared
// with the wallet transaction. Plain values without locks: a record shared between threads is
// guarded by its owner (the wallet's cs_wallet).
//
// Values carrying a version prefix write the stream's version before their fields (never in a
// hash preimage) and skip it when read.
#ifndef OSTRINE_WALLETRECORDS_H
#define OSTRINE_WALLETRECORDS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crypto/key.h"
#include "util/serialize.h"
#include "util/streams.h"

typedef std::map<std::string, std::string> mapValue_t;

// Puts nOrderPos into mapValue under "n" as decimal text; does nothing for -1.
void WriteOrderPos(const int64_t& nOrderPos, mapValue_t& mapValue);
// nOrderPos from mapValue's "n": -1 without one, else the value of the text's leading decimal
// digits (0 when it starts with none).
void ReadOrderPos(int64_t& nOrderPos, mapValue_t& mapValue);

// Writes the stream's version as the record's version prefix, or skips it when reading.
template <typename Stream, typename Operation>
inline void SerVersionPrefix(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
{
    int nPrefix = nSerVersion;
    if (!(nSerType & SERTYPE_HASH))
        READWRITE(nPrefix);
}

// A key-pool entry ("pool" record): a public key made in advance and when it was made.
class CKeyPool
{
public:
    int64_t nTimeMade; // seconds
    CPubKey vchPubKey;

    CKeyPool() : nTimeMade(0) {}
    CKeyPool(int64_t nTimeMadeIn, const CPubKey& vchPubKeyIn) : nTimeMade(nTimeMadeIn), vchPubKey(vchPubKeyIn) {}

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        SerVersionPrefix(s, ser_action, nSerType, nSerVersion);
        READWRITE(nTimeMade);
        READWRITE(vchPubKey);
    }
};

// An account's current receiving key ("acc" record); empty when the account has none.
class CAccount
{
public:
    CPubKey vchPubKey;

    CAccount() { SetNull(); }

    void SetNull() { vchPubKey = CPubKey(); }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        SerVersionPrefix(s, ser_action, nSerType, nSerVersion);
        READWRITE(vchPubKey);
    }
};

// A private key with its times and comment ("wkey" record, read from older files only). The key
// lives in secure-allocated memory, wiped and unlocked when freed.
class CWalletKey
{
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated; // seconds; 0 when unknown
    int64_t nTimeExpires; // seconds; 0 for never
    std::string strComment;

    CWalletKey() : nTimeCreated(0), nTimeExpires(0) {}

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        SerVersionPrefix(s, ser_action, nSerType, nSerVersion);
        READWRITE(vchPrivKey);
        READWRITE(nTimeCreated);
        READWRITE(nTimeExpires);
        READWRITE(strComment);
    }
};

// The value of the ("setting", "addrIncoming") record: the version prefix alone, which is too
// short to be read back as an address, so older clients reading it drop the setting.
class CCorruptAddress
{
public:
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        SerVersionPrefix(s, ser_action, nSerType, nSerVersion);
    }
};

// A move of money between accounts ("acentry" record) that never touches the block chain. The
// account name and the entry number are parts of the record's key, set by the readers; the
// value packs the order position (as "n" in mapEntryValues) and the extra bytes behind a zero
// byte in the comment.
class CAccountingEntry
{
public:
    std::string strAccountName;
    int64_t nAmount; // base units: positive credit, negative debit
    int64_t nEntryTime; // seconds
    std::string strCounterAccount;
    std::string strEntryComment; // never holds a zero byte once read
    mapValue_t mapEntryValues; // never holds "n" outside writing and reading
    int64_t nOrderPosition; // -1 when not placed in the history
    uint64_t nEntryNumber; // not set by the constructor: comes from the record's key
    std::vector<char> vExtraBytes;

    CAccountingEntry() : nAmount(0), nEntryTime(0), nOrderPosition(-1) {}

    // The comment as stored: the text before any zero byte, then, when the map (with "n"
    // added) or the extra bytes are not empty, a zero byte, the map and the extra bytes.
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        CSizeComputer s(nSerType, nSerVersion);
        Serialize(s, nSerType, nSerVersion);
        return (unsigned int)s.size();
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        SerVersionPrefix(s, CSerActionSerialize(), nSerType, nSerVersion);
        ::Serialize(s, nAmount, nSerType, nSerVersion);
        ::Serialize(s, nEntryTime, nSerType, nSerVersion);
        ::Serialize(s, strCounterAccount, nSerType, nSerVersion);
        ::Serialize(s, PackedComment(nSerType, nSerVersion), nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        SerVersionPrefix(s, CSerActionUnserialize(), nSerType, nSerVersion);
        ::Unserialize(s, nAmount, nSerType, nSerVersion);
        ::Unserialize(s, nEntryTime, nSerType, nSerVersion);
        ::Unserialize(s, strCounterAccount, nSerType, nSerVersion);
        std::string strPacked;
        ::Unserialize(s, strPacked, nSerType, nSerVersion);
        UnpackComment(strPacked, nSerType, nSerVersion);
    }

private:
    std::string PackedComment(int nSerType, int nSerVersion) const;
    // Throws std::ios_base::failure when the packed map runs past the comment's end.
    void UnpackComment(const std::string& strPacked, int nSerType, int nSerVersion);
};

#endif // OSTRINE_WALLETRECORDS_H
