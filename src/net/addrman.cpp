/*
 * Keeps peer addresses in hashed buckets and picks which one to connect to next. An address enters
 * through Add_ into a new bucket, Good_ moves it through MakeTried to a tried bucket, and a full
 * tried bucket sends one entry back to the new table. Entries live in mapInfo under an integer id;
 * mapIdByAddr, vRandom and the buckets hold or lead to ids, so a change to one must be matched in
 * the others. The public methods take cs, call the helper ending in an underscore, and the
 * changing ones then run CheckOrAbort. Select_ and GetAddr_ draw at random from this shared state.
 */
#include "net/addrman.h"

#include "crypto/hash.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

CAddrMan addrman;

// H64: the first 8 bytes of a hash stream's double SHA-256, little-endian.
static uint64_t FirstWord(CHashWriter& ss)
{
    return ss.GetHash().GetLow64();
}

// The first hash, over the address key, picks one of 4 slots; the second, over the group and that
// slot, picks the bucket. With hash1 = 10 the slot is 2. However many addresses a group has, they
// reach at most 4 of the 64 buckets, so at most 256 tried entries.
int CAddrInfo::GetTriedBucket(const std::vector<unsigned char>& nKey) const
{
    CHashWriter ss1(SERTYPE_HASH, 0);
    std::vector<unsigned char> vchKey = GetKey();
    ss1 << nKey << vchKey;
    uint64_t hash1 = FirstWord(ss1);
    CHashWriter ss2(SERTYPE_HASH, 0);
    std::vector<unsigned char> vchGroupKey = GetGroup();
    ss2 << nKey << vchGroupKey << (uint64_t)(hash1 % AM_TRIED_BUCKETS_PER_GROUP);
    uint64_t hash2 = FirstWord(ss2);
    return hash2 % AM_TRIED_BUCKET_COUNT;
}

// The source group and a slot from 0 to 31 decide the bucket, so one source group reaches at most
// 32 of the 256 buckets. The address counts only by its group: two addresses of one group,
// reported from one source group, land in the same bucket.
int CAddrInfo::GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddr& src) const
{
    CHashWriter ss1(SERTYPE_HASH, 0);
    std::vector<unsigned char> vchGroupKey = GetGroup();
    std::vector<unsigned char> vchSourceGroupKey = src.GetGroup();
    ss1 << nKey << vchGroupKey << vchSourceGroupKey;
    uint64_t hash1 = FirstWord(ss1);
    CHashWriter ss2(SERTYPE_HASH, 0);
    ss2 << nKey << vchSourceGroupKey << (uint64_t)(hash1 % AM_NEW_BUCKETS_PER_SOURCE_GROUP);
    uint64_t hash2 = FirstWord(ss2);
    return hash2 % AM_NEW_BUCKET_COUNT;
}

bool CAddrInfo::IsTerrible(int64_t nNow) const
{
    // This test comes first so that an entry being tried right now is kept even when a later test
    // would condemn it.
    if (nLastTryTime && nLastTryTime >= nNow - 60) // tried in the last minute
        return false;
    if (nLastSeen == 0 || (int64_t)nLastSeen > nNow + 10 * 60) // no time, or from the future
        return true;
    if (nNow - (int64_t)nLastSeen > AM_HORIZON_DAYS * 86400) // not seen for a month
        return true;
    if (nLastGood == 0 && nAttemptCount >= AM_RETRIES) // never connected despite tries
        return true;
    if (nNow - nLastGood > AM_MIN_FAIL_DAYS * 86400 && nAttemptCount >= AM_MAX_FAILURES) // failing for a week
        return true;
    return false;
}

double CAddrInfo::GetChance(int64_t nNow) const
{
    double fChance = 1.0;
    int64_t nSinceLastSeen = nNow - (int64_t)nLastSeen;
    int64_t nSinceLastTry = nNow - nLastTryTime;
    // A last-seen time in the future would shrink the divisor below, and at 600 seconds ahead make
    // it zero, so it counts as seen just now.
    if (nSinceLastSeen < 0)
        nSinceLastSeen = 0;
    // Recently seen addresses are more likely to be up.
    fChance *= 600.0 / (600.0 + nSinceLastSeen);
    // Do not hammer an address tried in the last ten minutes.
    if (nSinceLastTry < 60 * 10)
        fChance *= 0.01;
    // Each failed attempt since the last success divides it by 1.5. A power, not a loop: the
    // stored count may be as large as 2^31-1.
    if (nAttemptCount > 0)
        fChance /= std::pow(1.5, (double)nAttemptCount);
    // The floor keeps every selection finite: Select's factor grows by 1.2 per refusal and
    // reaches 1 / AM_MIN_CHANCE after at most 379 refusals.
    return std::max(fChance, AM_MIN_CHANCE);
}

CAddrMan::CAddrMan() : fConsistencyChecks(false), nLastSelectRefusals(0)
{
    // The random key makes bucket positions differ between managers. Clear_ leaves it alone, while
    // Unserialize replaces it with the stored key, without which stored tried entries would hash
    // to other buckets.
    vchBucketKey.resize(32);
    GetRandBytes(&vchBucketKey[0], 32);
    Clear_();
}

void CAddrMan::Clear_()
{
    nNextId = 0;
    mapInfo.clear();
    mapIdByAddr.clear();
    vRandom.clear();
    nTriedCount = 0;
    // The outer vectors get their full size here and keep it: the bucket numbers computed from the
    // hashes index them without a bounds check.
    vvTriedBuckets.assign(AM_TRIED_BUCKET_COUNT, std::vector<int>());
    nNewCount = 0;
    vvNew.assign(AM_NEW_BUCKET_COUNT, std::set<int>());
}

void CAddrMan::Clear()
{
    LOCK(cs);
    Clear_();
}

// The lookup ignores the port, so a host has one entry whatever its port; callers that care
// compare the CService afterwards. On a miss *pnId is left unset.
CAddrInfo* CAddrMan::Find(const CNetAddr& addr, int* pnId)
{
    std::map<CNetAddr, int>::iterator it = mapIdByAddr.find(addr);
    if (it == mapIdByAddr.end())
        return NULL;
    if (pnId)
        *pnId = it->second;
    std::map<int, CAddrInfo>::iterator it2 = mapInfo.find(it->second);
    if (it2 != mapInfo.end())
        return &it2->second;
    return NULL;
}

// The address must not be known yet, or its old id would lose its place in mapIdByAddr. The entry
// starts with no bucket and is not counted: Add_ raises nNewCount and nRefCount. The returned
// pointer survives later insertions, as std::map does not move its elements.
CAddrInfo* CAddrMan::Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId)
{
    int nId = nNextId++;
    mapInfo[nId] = CAddrInfo(addr, addrSource);
    mapInfo[nId].nLastTryTime = 0;
    mapIdByAddr[addr] = nId;
    mapInfo[nId].nRandomIndex = (int)vRandom.size();
    vRandom.push_back(nId);
    if (pnId)
        *pnId = nId;
    return &mapInfo[nId];
}

void CAddrMan::SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2)
{
    if (nRndPos1 == nRndPos2)
        return;
    assert(nRndPos1 < vRandom.size() && nRndPos2 < vRandom.size());
    int nId1 = vRandom[nRndPos1];
    int nId2 = vRandom[nRndPos2];
    // Each entry's nRandomIndex must follow its id. Swapping positions 0 and 2 of 5, 8, 9 gives 9,
    // 8, 5, and id 5 then records index 2.
    mapInfo[nId1].nRandomIndex = nRndPos2;
    mapInfo[nId2].nRandomIndex = nRndPos1;
    vRandom[nRndPos1] = nId2;
    vRandom[nRndPos2] = nId1;
}

// Removes a new-table entry that no bucket holds any more.
void CAddrMan::Delete(int nId)
{
    CAddrInfo& info = mapInfo[nId];
    // Moving the id to the end lets pop_back remove it without shifting the others, whose
    // nRandomIndex would otherwise all need correcting.
    SwapRandom(info.nRandomIndex, vRandom.size() - 1);
    vRandom.pop_back();
    // The address is read through info, a reference into mapInfo, so this erase has to come before
    // the one that destroys the entry.
    mapIdByAddr.erase(info);
    mapInfo.erase(nId);
    nNewCount--;
}

// Returns a position in the bucket, not an id, and reorders the bucket on the way. An empty bucket
// would give -1; MakeTried calls it only for a full one.
int CAddrMan::SelectTried(int nKBucket)
{
    std::vector<int>& vTried = vvTriedBuckets[nKBucket];

    // The least recently successful of up to four entries, drawn by a partial shuffle.
    int nOldest = -1;
    int nOldestPos = -1;
    for (unsigned int i = 0; i < AM_TRIED_ENTRIES_INSPECT_ON_EVICT && i < vTried.size(); i++) {
        int nPos = GetRandInt(vTried.size() - i) + i;
        int nTemp = vTried[nPos];
        vTried[nPos] = vTried[i];
        vTried[i] = nTemp;
        assert(nOldest == -1 || mapInfo.count(nTemp) == 1);
        if (nOldest == -1 || mapInfo[nTemp].nLastGood < mapInfo[nOldest].nLastGood) {
            nOldest = nTemp;
            // Later rounds swap only positions above i, so this one still holds nOldest at the
            // end.
            nOldestPos = i;
        }
    }
    return nOldestPos;
}

// Frees one place in a bucket that must not be empty. The entry loses only this reference and is
// deleted when it was the last; other buckets may still hold it. The result is 0 when a terrible
// entry went and 1 when the draw decided.
int CAddrMan::ShrinkNew(int nUBucket)
{
    assert(nUBucket >= 0 && (unsigned int)nUBucket < vvNew.size());
    std::set<int>& vNew = vvNew[nUBucket];

    // First a terrible entry, if there is one.
    int64_t nNow = GetAdjustedTime();
    for (std::set<int>::iterator it = vNew.begin(); it != vNew.end(); ++it) {
        int nId = *it;
        CAddrInfo& info = mapInfo[nId];
        if (info.IsTerrible(nNow)) {
            vNew.erase(it);
            if (--info.nRefCount == 0)
                Delete(nId);
            return 0;
        }
    }

    // Otherwise the oldest of four drawn at random.
    int n[4] = {GetRandInt(vNew.size()), GetRandInt(vNew.size()), GetRandInt(vNew.size()), GetRandInt(vNew.size())};
    int nI = 0;
    int nOldest = -1;
    for (std::set<int>::iterator it = vNew.begin(); it != vNew.end(); ++it) {
        // The draws may coincide: 3, 3, 7 and 50 compare only three entries. The one with the
        // smallest nLastSeen goes.
        if (nI == n[0] || nI == n[1] || nI == n[2] || nI == n[3]) {
            assert(nOldest == -1 || mapInfo.count(*it) == 1);
            if (nOldest == -1 || mapInfo[*it].nLastSeen < mapInfo[nOldest].nLastSeen)
                nOldest = *it;
        }
        nI++;
    }
    CAddrInfo& info = mapInfo[nOldest];
    vNew.erase(nOldest);
    if (--info.nRefCount == 0)
        Delete(nOldest);
    return 1;
}

// Expects an entry of the new table that bucket nOrigin holds. The reference count must fall to 0,
// since a tried entry has no new buckets.
void CAddrMan::MakeTried(CAddrInfo& info, int nId, int nOrigin)
{
    assert(vvNew[nOrigin].count(nId) == 1);

    // An entry records how many new buckets hold it but not which, so all of them are searched.
    for (std::set<int>& vNew : vvNew)
        if (vNew.erase(nId))
            info.nRefCount--;
    nNewCount--;
    assert(info.nRefCount == 0);

    int nKBucket = info.GetTriedBucket(vchBucketKey);
    std::vector<int>& vTried = vvTriedBuckets[nKBucket];

    if (vTried.size() < AM_TRIED_BUCKET_SIZE) {
        vTried.push_back(nId);
        nTriedCount++;
        info.fTried = true;
        return;
    }

    // The bucket is full: the evicted entry goes back to the new table.
    int nPos = SelectTried(nKBucket);
    int nIdEvict = vTried[nPos];
    assert(mapInfo.count(nIdEvict) == 1);
    CAddrInfo& infoOld = mapInfo[nIdEvict];
    infoOld.fTried = false;
    // The newcomer takes over the evicted entry's place, so nTriedCount stays as it is. nNewCount,
    // lowered above for the newcomer, is raised again below for the evicted entry.
    vTried[nPos] = nId;
    int nUBucket = infoOld.GetNewBucket(vchBucketKey);
    std::set<int>& vNew = vvNew[nUBucket];
    if (vNew.size() < AM_NEW_BUCKET_SIZE) {
        infoOld.nRefCount = 1;
        vNew.insert(nIdEvict);
    } else {
        // The origin bucket has just lost an id, so there is room.
        infoOld.nRefCount = 1;
        vvNew[nOrigin].insert(nIdEvict);
    }
    nNewCount++;
    info.fTried = true;
}

// True means that an entry was created; refreshing a known address or giving it another bucket
// returns false.
bool CAddrMan::Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    if (!addr.IsRoutable())
        return false;

    bool fNew = false;
    int nId;
    CAddrInfo* pinfo = Find(addr, &nId);

    if (pinfo) {
        // Refresh the time now and then, more often for an address in use today.
        bool fCurrentlyOnline = (GetAdjustedTime() - (int64_t)addr.nLastSeen < 24 * 60 * 60);
        int64_t nUpdateInterval = (fCurrentlyOnline ? 60 * 60 : 24 * 60 * 60);
        // With a report of time T, seen within a day, and a penalty of 7200, the stored time
        // changes only if it is older than T - 10800, and becomes T - 7200. The max stops a large
        // penalty from wrapping the unsigned time.
        if (addr.nLastSeen && (!pinfo->nLastSeen || (int64_t)pinfo->nLastSeen < (int64_t)addr.nLastSeen - nUpdateInterval - nTimePenalty))
            pinfo->nLastSeen = (unsigned int)std::max((int64_t)0, (int64_t)addr.nLastSeen - nTimePenalty);

        pinfo->nServiceBits |= addr.nServiceBits;

        // A report no newer than the stored time earns no further bucket. Without a penalty, a
        // refresh just above makes the two times equal and also ends here.
        if (!addr.nLastSeen || (pinfo->nLastSeen && addr.nLastSeen <= pinfo->nLastSeen))
            return false;
        if (pinfo->fTried)
            return false;
        if (pinfo->nRefCount == AM_NEW_BUCKETS_PER_ADDRESS)
            return false;

        // Each further reference is half as likely as the one before.
        int nFactor = 1 << pinfo->nRefCount;
        // With one reference the chance of another is 1 in 2, with two 1 in 4, with three 1 in 8.
        if (nFactor > 1 && GetRandInt(nFactor) != 0)
            return false;
    } else {
        pinfo = Create(addr, source, &nId);
        pinfo->nLastSeen = (unsigned int)std::max((int64_t)0, (int64_t)pinfo->nLastSeen - nTimePenalty);
        nNewCount++;
        fNew = true;
    }

    // The bucket follows the present source, not the stored addrSource, which is how reports from
    // different groups spread an address over several buckets.
    int nUBucket = pinfo->GetNewBucket(vchBucketKey, source);
    std::set<int>& vNew = vvNew[nUBucket];
    if (!vNew.count(nId)) {
        pinfo->nRefCount++;
        // Making room first keeps the bucket within its limit of 64. The entry being added cannot
        // be the one evicted, as this bucket does not hold it yet.
        if (vNew.size() == AM_NEW_BUCKET_SIZE)
            ShrinkNew(nUBucket);
        vvNew[nUBucket].insert(nId);
    }
    return fNew;
}

void CAddrMan::Good_(const CService& addr, int64_t nTime)
{
    int nId;
    CAddrInfo* pinfo = Find(addr, &nId);
    if (!pinfo)
        return;
    CAddrInfo& info = *pinfo;
    // The entry may belong to another port of the same host, whose history this connection says
    // nothing about.
    if (static_cast<const CService&>(info) != addr)
        return;

    info.nLastGood = nTime;
    info.nLastTryTime = nTime;
    info.nLastSeen = (unsigned int)nTime;
    info.nAttemptCount = 0;

    if (info.fTried)
        return;

    // Any new bucket that holds it serves as the origin.
    int nRnd = GetRandInt(vvNew.size());
    int nUBucket = -1;
    for (unsigned int n = 0; n < vvNew.size(); n++) {
        // The search starts at a random bucket and wraps round: from 250, step 10 looks at bucket
        // 4. The origin matters because MakeTried may put an evicted entry there.
        int nB = (n + nRnd) % vvNew.size();
        if (vvNew[nB].count(nId)) {
            nUBucket = nB;
            break;
        }
    }
    if (nUBucket == -1)
        return;

    OutputDebugStringF("Moving %s to tried\n", addr.ToString().c_str());
    MakeTried(info, nId, nUBucket);
}

void CAddrMan::Attempt_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr)
        return;
    pinfo->nLastTryTime = nTime;
    // The attempt is counted before its outcome is known; a success sets the count back to 0 in
    // Good_. Three attempts without any success are enough for IsTerrible.
    pinfo->nAttemptCount++;
}

void CAddrMan::Connected_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr)
        return;
    int64_t nUpdateInterval = 20 * 60;
    // Only the seen time moves, and only when it is more than 20 minutes old; nLastGood and the
    // attempt count stay.
    if (nTime - (int64_t)pinfo->nLastSeen > nUpdateInterval)
        pinfo->nLastSeen = (unsigned int)nTime;
}

CAddress CAddrMan::Select_(int nUnkBias)
{
    nLastSelectRefusals = 0;
    if (size() == 0)
        return CAddress();

    // Square roots soften the difference in table size. With 400 tried, 1600 new and a bias of 50
    // the weights are 1000 and 2000, so a tried entry is chosen one time in three.
    double nCorTried = sqrt(nTriedCount) * (100.0 - nUnkBias);
    double nCorNew = sqrt(nNewCount) * nUnkBias;
    bool fTried = (nCorTried + nCorNew) * GetRandInt(1 << 30) / (1 << 30) < nCorTried;
    // A bias outside 1..99 could point at an empty table; never loop over one.
    if (fTried && nTriedCount == 0)
        fTried = false;
    else if (!fTried && nNewCount == 0)
        fTried = true;
    int64_t nNow = GetAdjustedTime();

    double fChanceFactor = 1.0;
    if (fTried) {
        // A bucket is drawn first and then an entry in it, so entries of sparse buckets come up
        // more often. Empty buckets are redrawn without counting as refusals.
        for (;;) {
            int nKBucket = GetRandInt(vvTriedBuckets.size());
            std::vector<int>& vTried = vvTriedBuckets[nKBucket];
            if (vTried.size() == 0)
                continue;
            int nPos = GetRandInt(vTried.size());
            CAddrInfo& info = mapInfo[vTried[nPos]];
            // The draw is below 2^30, so an entry passes for certain once factor times chance
            // reaches 1. A chance of 0.01 met after two refusals passes with 0.0144.
            if (GetRandInt(1 << 30) < fChanceFactor * info.GetChance(nNow) * (1 << 30))
                return info;
            nLastSelectRefusals++;
            fChanceFactor *= 1.2;
        }
    }
    for (;;) {
        int nUBucket = GetRandInt(vvNew.size());
        std::set<int>& vNew = vvNew[nUBucket];
        if (vNew.size() == 0)
            continue;
        int nPos = GetRandInt(vNew.size());
        std::set<int>::iterator it = vNew.begin();
        // A set has no access by position, so the iterator walks there.
        while (nPos--)
            ++it;
        CAddrInfo& info = mapInfo[*it];
        if (GetRandInt(1 << 30) < fChanceFactor * info.GetChance(nNow) * (1 << 30))
            return info;
        nLastSelectRefusals++;
        fChanceFactor *= 1.2;
    }
}

void CAddrMan::GetAddr_(std::vector<CAddress>& vAddr)
{
    // The division rounds down: 4 entries give 0 addresses, 5 give 1 and 1000 give 230; 20,000
    // would give 4600 and are cut to 2500. New and tried entries are sampled alike.
    int nNodes = AM_GETADDR_MAX_PCT * (int)vRandom.size() / 100;
    if (nNodes > AM_GETADDR_MAX)
        nNodes = AM_GETADDR_MAX;

    // A partial Fisher-Yates shuffle of vRandom yields distinct, uniform picks.
    for (int n = 0; n < nNodes; n++) {
        int nRndPos = GetRandInt(vRandom.size() - n) + n;
        SwapRandom(n, nRndPos);
        assert(mapInfo.count(vRandom[n]) == 1);
        vAddr.push_back(mapInfo[vRandom[n]]);
    }
}

// The first loop collects tried ids and the reference counts of new ones from mapInfo; the bucket
// loops then tick them off. An id found too often or unknown fails at once, and one left over at
// the end is in too few buckets.
int CAddrMan::Check_(bool fHashes) const
{
    std::unordered_set<int> setTried;
    std::unordered_map<int, int> mapNew;
    setTried.reserve(nTriedCount);
    mapNew.reserve(nNewCount);

    if ((int)vRandom.size() != nTriedCount + nNewCount)
        return -7;
    if (mapInfo.size() != vRandom.size() || mapIdByAddr.size() != mapInfo.size())
        return -1;

    for (std::map<int, CAddrInfo>::const_iterator it = mapInfo.begin(); it != mapInfo.end(); ++it) {
        int n = it->first;
        const CAddrInfo& info = it->second;
        if (n < 0 || n >= nNextId)
            return -2;
        if (info.fTried) {
            if (info.nRefCount)
                return -3;
            setTried.insert(n);
        } else {
            if (info.nRefCount < 1 || info.nRefCount > AM_NEW_BUCKETS_PER_ADDRESS)
                return -4;
            mapNew[n] = info.nRefCount;
        }
        std::map<CNetAddr, int>::const_iterator itAddr = mapIdByAddr.find(info);
        if (itAddr == mapIdByAddr.end() || itAddr->second != n)
            return -5;
        if (info.nRandomIndex < 0 || (size_t)info.nRandomIndex >= vRandom.size() || vRandom[info.nRandomIndex] != n)
            return -14;
        if (info.nLastTryTime < 0)
            return -6;
    }

    if ((int)setTried.size() != nTriedCount)
        return -9;
    if ((int)mapNew.size() != nNewCount)
        return -10;

    for (int n = 0; n < AM_TRIED_BUCKET_COUNT; n++) {
        const std::vector<int>& vTried = vvTriedBuckets[n];
        if (vTried.size() > (size_t)AM_TRIED_BUCKET_SIZE)
            return -15;
        for (int nId : vTried) {
            if (!setTried.count(nId))
                return -11;
            // The find cannot miss, because setTried holds only ids taken from mapInfo.
            if (fHashes && mapInfo.find(nId)->second.GetTriedBucket(vchBucketKey) != n)
                return -17;
            setTried.erase(nId);
        }
    }

    for (int n = 0; n < AM_NEW_BUCKET_COUNT; n++) {
        // Bucket numbers are not recomputed here even with fHashes: a further reference depends on
        // a source that is not stored, and an evicted entry may sit in the origin bucket of
        // another.
        const std::set<int>& vNew = vvNew[n];
        if (vNew.size() > (size_t)AM_NEW_BUCKET_SIZE)
            return -16;
        for (int nId : vNew) {
            std::unordered_map<int, int>::iterator itNew = mapNew.find(nId);
            if (itNew == mapNew.end())
                return -12;
            if (--itNew->second == 0)
                mapNew.erase(itNew);
        }
    }

    if (setTried.size())
        return -13;
    if (mapNew.size())
        return -8;
    return 0;
}

int CAddrMan::Check() const
{
    LOCK(cs);
    return Check_(true);
}

void CAddrMan::CheckOrAbort() const
{
    if (!fConsistencyChecks)
        return;
    // The bucket hashes are left out here: two digests per tried entry on every call.
    int err = Check_(false);
    if (err) {
        OutputDebugStringF("ADDRMAN CONSISTENCY CHECK FAILED!!! err=%i\n", err);
        assert(err == 0);
    }
}

bool CAddrMan::Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    LOCK(cs);
    bool fRet = Add_(addr, source, nTimePenalty);
    CheckOrAbort();
    if (fRet)
        OutputDebugStringF("Added %s from %s: %i tried, %i new\n", addr.ToStringIPPort().c_str(), source.ToString().c_str(), nTriedCount, nNewCount);
    return fRet;
}

// The whole batch runs under one lock with one check at the end. The result is true when at least
// one address was new, so an empty list gives false.
bool CAddrMan::Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty)
{
    LOCK(cs);
    int nAdd = 0;
    for (const CAddress& addr : vAddr)
        nAdd += Add_(addr, source, nTimePenalty) ? 1 : 0;
    CheckOrAbort();
    if (nAdd)
        OutputDebugStringF("Added %i addresses from %s: %i tried, %i new\n", nAdd, source.ToString().c_str(), nTriedCount, nNewCount);
    return nAdd > 0;
}

void CAddrMan::Good(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Good_(addr, nTime);
    CheckOrAbort();
}

void CAddrMan::Attempt(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Attempt_(addr, nTime);
    CheckOrAbort();
}

void CAddrMan::Connected(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Connected_(addr, nTime);
    CheckOrAbort();
}

CAddress CAddrMan::Select(int nUnkBias)
{
    LOCK(cs);
    // The result is a copy made under the lock, so the caller holds nothing that a later Delete
    // could invalidate.
    CAddress addrRet = Select_(nUnkBias);
    CheckOrAbort();
    return addrRet;
}

int CAddrMan::LastSelectRefusals() const
{
    LOCK(cs);
    return nLastSelectRefusals;
}

// Not const, because drawing the sample reorders vRandom.
std::vector<CAddress> CAddrMan::GetAddr()
{
    LOCK(cs);
    std::vector<CAddress> vAddr;
    GetAddr_(vAddr);
    CheckOrAbort();
    return vAddr;
}

int CAddrMan::NewCount() const
{
    LOCK(cs);
    return nNewCount;
}

int CAddrMan::TriedCount() const
{
    LOCK(cs);
    return nTriedCount;
}

bool CAddrMan::GetInfo(const CNetAddr& addr, CAddrInfo& infoOut) const
{
    LOCK(cs);
    std::map<CNetAddr, int>::const_iterator it = mapIdByAddr.find(addr);
    if (it == mapIdByAddr.end())
        return false;
    // Relies on each id in mapIdByAddr having its entry in mapInfo. For an unknown address infoOut
    // is left as it was.
    infoOut = mapInfo.find(it->second)->second;
    return true;
}

std::vector<unsigned char> CAddrMan::GetBucketKey() const
{
    LOCK(cs);
    return vchBucketKey;
}

// A bucket number out of range throws std::out_of_range through at(). Tried ids come in stored
// order, which SelectTried may change, and new ids in ascending order.
std::vector<int> CAddrMan::BucketIds(bool fTried, int nBucket) const
{
    LOCK(cs);
    if (fTried)
        return vvTriedBuckets.at(nBucket);
    const std::set<int>& vNew = vvNew.at(nBucket);
    return std::vector<int>(vNew.begin(), vNew.end());
}
