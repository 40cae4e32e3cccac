// The clock (with the mock time of tests and the regression options) and the network-adjusted
// time: the clock offsets that peers report, their median filter and the correction derived
// from them.
//
// Locks: none of its own. The mock time and the offset are atomics, read from any thread; the
// process-wide samples (timeData) are fed by the message thread under cs_main, which serialises
// CTimeData::Add. The one-time clock warning goes to the misc warning (util/warnings.h) under
// that warning's own lock.
#ifndef OSTRINE_UTIL_TIME_H
#define OSTRINE_UTIL_TIME_H

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Seconds since 1970: the mock time when one is set, else the system clock.
int64_t GetTime();
// Sets the mock time (0 returns to the real clock). For tests and the regression options.
void SetMockTime(int64_t nMockTimeIn);
// Wall-clock milliseconds and microseconds since 1970; they ignore the mock time.
int64_t GetTimeMillis();
int64_t GetTimeMicros();
// The correction that the peers' clocks give to ours, in seconds.
int64_t GetTimeOffset();
// GetTime() plus the network time offset.
int64_t GetAdjustedTime();

// A window of at most nSize samples and their median. Never empty: it starts with one value.
// No lock of its own; its owner serialises access.
template <typename T>
class CMedianFilter
{
private:
    std::vector<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;

public:
    CMedianFilter(unsigned int size, T initial_value) : nSize(size)
    {
        vValues.reserve(size);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    void input(T value)
    {
        if (vValues.size() == nSize)
            vValues.erase(vValues.begin());
        vValues.push_back(value);
        vSorted.resize(vValues.size());
        std::copy(vValues.begin(), vValues.end(), vSorted.begin());
        std::sort(vSorted.begin(), vSorted.end());
    }

    T median() const
    {
        int size = vSorted.size();
        assert(size > 0);
        if (size & 1) // odd number of elements
            return vSorted[size / 2];
        // Summed in a wider type: the values may come from peers and lie at the ends of T's range.
        return (T)(((__int128)vSorted[size / 2 - 1] + (__int128)vSorted[size / 2]) / 2);
    }

    int size() const { return vValues.size(); }

    std::vector<T> sorted() const { return vSorted; }
};

// The clock offsets that peers report and the correction derived from them. One process-wide
// instance feeds GetAdjustedTime; its owner serialises Add (the message thread, under cs_main),
// while the offset may be read from any thread.
class CTimeData
{
public:
    CTimeData();

    // One sample from a peer: its clock nPeerTime minus ours. strPeer identifies the peer's network
    // address (without port); each address gives one sample for the life of the object. Once at
    // least 5 samples (an odd number) are held, the offset becomes their median if that is within
    // 70 minutes, else 0, with a one-time warning to the user when no peer is within 5 minutes.
    void Add(const std::string& strPeer, int64_t nPeerTime);
    int64_t GetOffset() const { return nTimeOffset.load(std::memory_order_relaxed); }
    const CMedianFilter<int64_t>& Samples() const { return vTimeOffsets; }

private:
    // Guarded by the owner's serialisation of Add (cs_main for timeData).
    CMedianFilter<int64_t> vTimeOffsets; // at most 200 samples; our own clock is the first
    std::set<std::string> setKnown;      // addresses that already gave a sample
    bool fDone;                          // the clock warning was given
    // Written by Add, read by any thread.
    std::atomic<int64_t> nTimeOffset;
};

// The instance behind GetTimeOffset and GetAdjustedTime.
extern CTimeData timeData;

// timeData.Add(strPeer, nTime).
void AddTimeSample(const std::string& strPeer, int64_t nTime);

#endif
