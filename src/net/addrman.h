// The address manager: every peer address this node has heard of, in a "new" table (heard of)
// and a "tried" table (once connected), each of buckets chosen by a keyed hash of network
// groups so that one neighbourhood can fill only a few of them. One process-wide instance,
// addrman. Everything in a CAddrMan is guarded by its own recursive lock cs, held for the whole
// of each public operation (and of Serialize and Unserialize); size() reads without it.
#ifndef OSTRINE_NET_ADDRMAN_H
#define OSTRINE_NET_ADDRMAN_H

#include "net/netbase.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/util.h"

#include <cstdint>
#include <ios>
#include <map>
#include <set>
#include <vector>

static const int AM_TRIED_BUCKET_COUNT = 64;
static const int AM_TRIED_BUCKET_SIZE = 64;
static const int AM_NEW_BUCKET_COUNT = 256;
static const int AM_NEW_BUCKET_SIZE = 64;
static const int AM_TRIED_BUCKETS_PER_GROUP = 4;
static const int AM_NEW_BUCKETS_PER_SOURCE_GROUP = 32;
static const int AM_NEW_BUCKETS_PER_ADDRESS = 4;
static const int AM_TRIED_ENTRIES_INSPECT_ON_EVICT = 4;
static const int AM_HORIZON_DAYS = 30;
static const int AM_RETRIES = 3;
static const int AM_MAX_FAILURES = 10;
static const int AM_MIN_FAIL_DAYS = 7;
static const int AM_GETADDR_MAX_PCT = 23;
static const int AM_GETADDR_MAX = 2500;
// The smallest chance GetChance gives, far below that of any entry with a plausible history.
static const double AM_MIN_CHANCE = 1e-30;

// One address with what the manager knows of it. The first four fields after the address are
// stored in the peer address file; the rest is rebuilt on reading.
class CAddrInfo : public CAddress
{
public:
    CNetAddr addrSource;  // the peer that first reported it
    int64_t nLastGood;    // last successful connection
    int nAttemptCount;    // attempts since the last success
    int nRefCount;        // new buckets holding it (0 while tried)
    bool fTried;          // in the tried table
    int nRandomIndex;     // position in vRandom (memory only)

    CAddrInfo(const CAddress& addrIn, const CNetAddr& addrSourceIn) : CAddress(addrIn), addrSource(addrSourceIn) { Init(); }
    CAddrInfo() : CAddress(), addrSource() { Init(); }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(*static_cast<CAddress*>(this));
        READWRITE(addrSource);
        READWRITE(nLastGood);
        READWRITE(nAttemptCount);
    }

    // The tried bucket of this address (with port) under the bucket key.
    int GetTriedBucket(const std::vector<unsigned char>& nKey) const;
    // The new bucket of this address as reported by src.
    int GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddr& src) const;
    int GetNewBucket(const std::vector<unsigned char>& nKey) const { return GetNewBucket(nKey, addrSource); }

    // Whether the entry is stale or failing enough to be dropped first.
    bool IsTerrible(int64_t nNow = GetAdjustedTime()) const;
    // The relative chance that Select takes this entry, never below AM_MIN_CHANCE.
    double GetChance(int64_t nNow = GetAdjustedTime()) const;

private:
    void Init()
    {
        nLastGood = 0;
        nAttemptCount = 0;
        nRefCount = 0;
        fTried = false;
        nRandomIndex = -1;
    }
};

class CAddrMan
{
public:
    CAddrMan();

    // Add a routable address heard of from source; true when it was new to the manager.
    bool Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    bool Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty = 0);
    // A connection to the address succeeded: it moves to the tried table.
    void Good(const CService& addr, int64_t nTime = GetAdjustedTime());
    // A connection to the address is being attempted.
    void Attempt(const CService& addr, int64_t nTime = GetAdjustedTime());
    // The peer at the address is still connected.
    void Connected(const CService& addr, int64_t nTime = GetAdjustedTime());
    // An address to connect to; nUnkBias (1..99) is the preference for new entries in percent.
    // An empty manager gives a default CAddress, which is not valid.
    CAddress Select(int nUnkBias = 50);
    // How many drawn entries the last Select refused before it took one: the cost of a selection,
    // which the chance floor bounds (at most 379 refusals, see GetChance).
    int LastSelectRefusals() const;
    // A random sample for a "getaddr" reply: 23% of the entries, at most 2,500.
    std::vector<CAddress> GetAddr();

    // Reads without cs by design (a count for the connection logic, stale at once anyway).
    int size() const NO_THREAD_SAFETY_ANALYSIS { return (int)vRandom.size(); }

    // Drops every entry (the bucket key stays).
    void Clear();

    // Internal consistency: 0 when every invariant holds, else a code naming the first broken one.
    int Check() const;
    // With checks on, every public operation verifies the invariants after it ran and stops the
    // process on a broken one (for tests and debugging).
    void SetConsistencyChecks(bool fOn)
    {
        LOCK(cs);
        fConsistencyChecks = fOn;
    }

    // Read-only views for diagnostics and tests.
    int NewCount() const;
    int TriedCount() const;
    bool GetInfo(const CNetAddr& addr, CAddrInfo& infoOut) const;
    std::vector<unsigned char> GetBucketKey() const;
    // Ids in a bucket: tried (fTried) or new.
    std::vector<int> BucketIds(bool fTried, int nBucket) const;

    // The peer address file's body: format byte, key, counts and the tables.
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        CSizeComputer s(nSerType, nSerVersion);
        Serialize(s, nSerType, nSerVersion);
        return (unsigned int)s.size();
    }

    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        LOCK(cs);
        (void)nSerVersion;
        // Entries are written in their disk form under the file's format version 0.
        const unsigned char nFormat = 0;
        ::Serialize(s, nFormat, nSerType, 0);
        ::Serialize(s, vchBucketKey, nSerType, 0);
        ::Serialize(s, nNewCount, nSerType, 0);
        ::Serialize(s, nTriedCount, nSerType, 0);
        int nUBuckets = AM_NEW_BUCKET_COUNT;
        ::Serialize(s, nUBuckets, nSerType, 0);

        std::map<int, int> mapUnkIds;
        int nIds = 0;
        for (std::map<int, CAddrInfo>::const_iterator it = mapInfo.begin(); it != mapInfo.end(); ++it) {
            if (nIds == nNewCount)
                break;
            mapUnkIds[it->first] = nIds;
            if (it->second.nRefCount > 0) {
                it->second.Serialize(s, nSerType, nFormat);
                nIds++;
            }
        }
        nIds = 0;
        for (std::map<int, CAddrInfo>::const_iterator it = mapInfo.begin(); it != mapInfo.end(); ++it) {
            if (nIds == nTriedCount)
                break;
            if (it->second.fTried) {
                it->second.Serialize(s, nSerType, nFormat);
                nIds++;
            }
        }
        for (const std::set<int>& vNew : vvNew) {
            int nSize = (int)vNew.size();
            ::Serialize(s, nSize, nSerType, 0);
            for (int nId : vNew) {
                int nIndex = mapUnkIds[nId];
                ::Serialize(s, nIndex, nSerType, 0);
            }
        }
    }

    // Replaces the content with what the stream holds. Bad data throws std::ios_base::failure;
    // the manager is then left empty.
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        LOCK(cs);
        (void)nSerVersion;
        try {
            UnserializeBody(s, nSerType);
        } catch (...) {
            Clear_();
            throw;
        }
    }

private:
    mutable CCriticalSection cs;
    // State below is guarded by cs; the helpers ending in _ and the ones below them need it held.
    std::vector<unsigned char> vchBucketKey GUARDED_BY(cs);
    int nNextId GUARDED_BY(cs);
    std::map<int, CAddrInfo> mapInfo GUARDED_BY(cs);
    std::map<CNetAddr, int> mapIdByAddr GUARDED_BY(cs);
    std::vector<int> vRandom GUARDED_BY(cs);
    int nTriedCount GUARDED_BY(cs);
    std::vector<std::vector<int> > vvTriedBuckets GUARDED_BY(cs);
    int nNewCount GUARDED_BY(cs);
    std::vector<std::set<int> > vvNew GUARDED_BY(cs);
    bool fConsistencyChecks GUARDED_BY(cs);
    int nLastSelectRefusals GUARDED_BY(cs); // of the last Select_

    template <typename Stream>
    void UnserializeBody(Stream& s, int nSerType) EXCLUSIVE_LOCKS_REQUIRED(cs)
    {
        unsigned char nFormat;
        ::Unserialize(s, nFormat, nSerType, 0);
        std::vector<unsigned char> vchKey;
        ::Unserialize(s, vchKey, nSerType, 0);
        int nNew = 0, nTried = 0, nUBuckets = 0;
        ::Unserialize(s, nNew, nSerType, 0);
        ::Unserialize(s, nTried, nSerType, 0);
        ::Unserialize(s, nUBuckets, nSerType, 0);
        // More entries than the tables hold cannot come from a writer of this format.
        if (nNew < 0 || nNew > AM_NEW_BUCKET_COUNT * AM_NEW_BUCKET_SIZE || nTried < 0 ||
            nTried > AM_TRIED_BUCKET_COUNT * AM_TRIED_BUCKET_SIZE)
            throw std::ios_base::failure("CAddrMan::Unserialize : entry count out of range");

        Clear_();
        vchBucketKey = vchKey;

        // Stored index -> id; -1 for an entry that was not loaded (a repeated address).
        std::vector<int> vIdOfIndex(nNew, -1);
        for (int n = 0; n < nNew; n++) {
            CAddrInfo info;
            info.Unserialize(s, nSerType, nFormat);
            if (mapIdByAddr.count(info))
                continue;
            int nId = nNextId++;
            vIdOfIndex[n] = nId;
            info.nRandomIndex = (int)vRandom.size();
            vRandom.push_back(nId);
            mapIdByAddr[info] = nId;
            CAddrInfo& stored = mapInfo[nId] = info;
            nNewCount++;
            if (nUBuckets != AM_NEW_BUCKET_COUNT) {
                std::set<int>& vNew = vvNew[stored.GetNewBucket(vchBucketKey)];
                if ((int)vNew.size() < AM_NEW_BUCKET_SIZE) {
                    vNew.insert(nId);
                    stored.nRefCount++;
                }
            }
        }

        for (int n = 0; n < nTried; n++) {
            CAddrInfo info;
            info.Unserialize(s, nSerType, nFormat);
            std::vector<int>& vTried = vvTriedBuckets[info.GetTriedBucket(vchBucketKey)];
            if ((int)vTried.size() >= AM_TRIED_BUCKET_SIZE || mapIdByAddr.count(info))
                continue;
            int nId = nNextId++;
            info.fTried = true;
            info.nRandomIndex = (int)vRandom.size();
            vRandom.push_back(nId);
            mapInfo[nId] = info;
            mapIdByAddr[info] = nId;
            vTried.push_back(nId);
            nTriedCount++;
        }

        for (int b = 0; b < nUBuckets; b++) {
            int nSize = 0;
            ::Unserialize(s, nSize, nSerType, 0);
            for (int n = 0; n < nSize; n++) {
                int nIndex = 0;
                ::Unserialize(s, nIndex, nSerType, 0);
                if (nUBuckets != AM_NEW_BUCKET_COUNT)
                    continue;
                // An index that names no stored new entry would put an unknown id in a bucket.
                if (nIndex < 0 || nIndex >= nNew)
                    throw std::ios_base::failure("CAddrMan::Unserialize : bucket entry index out of range");
                int nId = vIdOfIndex[nIndex];
                if (nId < 0)
                    continue;
                CAddrInfo& info = mapInfo[nId];
                if (info.nRefCount < AM_NEW_BUCKETS_PER_ADDRESS && (int)vvNew[b].size() < AM_NEW_BUCKET_SIZE &&
                    vvNew[b].insert(nId).second)
                    info.nRefCount++;
            }
        }

        // A new entry that no bucket holds could never be selected or evicted.
        std::vector<int> vOrphans;
        for (const std::pair<const int, CAddrInfo>& item : mapInfo)
            if (!item.second.fTried && item.second.nRefCount == 0)
                vOrphans.push_back(item.first);
        for (int nId : vOrphans)
            Delete(nId);
    }

    CAddrInfo* Find(const CNetAddr& addr, int* pnId = NULL) EXCLUSIVE_LOCKS_REQUIRED(cs);
    CAddrInfo* Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId = NULL) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void SwapRandom(unsigned int nRandomPos1, unsigned int nRandomPos2) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Delete(int nId) EXCLUSIVE_LOCKS_REQUIRED(cs);
    int SelectTried(int nKBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    int ShrinkNew(int nUBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void MakeTried(CAddrInfo& info, int nId, int nOrigin) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Clear_() EXCLUSIVE_LOCKS_REQUIRED(cs);
    int Check_(bool fHashes) const EXCLUSIVE_LOCKS_REQUIRED(cs);
    void CheckOrAbort() const EXCLUSIVE_LOCKS_REQUIRED(cs);

    bool Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Good_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Attempt_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Connected_(const CService& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    CAddress Select_(int nUnkBias) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void GetAddr_(std::vector<CAddress>& vAddr) EXCLUSIVE_LOCKS_REQUIRED(cs);
};

// The process-wide address manager.
extern CAddrMan addrman;

#endif // OSTRINE_NET_ADDRMAN_H
