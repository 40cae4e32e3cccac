// The connection bloom filter a peer installs so that it is sent only the transactions that
// concern it. No lock of its own: each peer's filter is owned by its CNode and used only under
// that peer's cs_filter.
#ifndef OSTRINE_NET_BLOOM_H
#define OSTRINE_NET_BLOOM_H

#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

class COutPoint;
class CTransaction;

// Bounds on what a peer may load: at most 50 hash evaluations per element over 36,000 bytes.
static const unsigned int FILTER_MAX_BYTES = 36000;
static const unsigned int FILTER_MAX_HASH_FUNCS = 50;

// What a match adds to the filter by itself (the low two bits of nUpdateFlags).
enum bloomflags {
    FILTER_UPDATE_NONE = 0,
    FILTER_UPDATE_ALL = 1,
    FILTER_UPDATE_P2PUBKEY_ONLY = 2,
    FILTER_UPDATE_MASK = 3,
};

class CBloomFilter
{
public:
    // Sized for nElements (at least 1) at false-positive rate nFPRate (strictly between 0 and 1).
    CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweak, unsigned char nFlagsIn);
    // An empty filter, to be read from a "filterload" payload.
    CBloomFilter() : nHashCount(0), nTweakSeed(0), nUpdateFlags(0) {}

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchBits);
        READWRITE(nHashCount);
        READWRITE(nTweakSeed);
        READWRITE(nUpdateFlags);
    }

    void insert(const std::vector<unsigned char>& vKey);
    void insert(const COutPoint& outpoint);
    void insert(const uint256& hash);

    bool contains(const std::vector<unsigned char>& vKey) const;
    bool contains(const COutPoint& outpoint) const;
    bool contains(const uint256& hash) const;

    bool IsWithinSizeConstraints() const;

    // Whether tx (with id hash) pays to or spends from something in the filter; adds the
    // outpoints of matched outputs as the update flags say.
    bool IsRelevantAndUpdate(const CTransaction& tx, const uint256& hash);

    std::vector<unsigned char> vchBits;
    unsigned int nHashCount;
    unsigned int nTweakSeed;
    unsigned char nUpdateFlags;

private:
    // The bit that hash function nHashNum selects; vchBits must not be empty.
    unsigned int Hash(unsigned int nHashNum, const std::vector<unsigned char>& vDataToHash) const;
    bool IsMatchAll() const { return vchBits.size() == 1 && vchBits[0] == 0xff; }
};

#endif // OSTRINE_NET_BLOOM_H
