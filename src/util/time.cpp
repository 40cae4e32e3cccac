// The clock with mock time, the network-adjusted time and the random sources.
#include "util/util.h"

#include "util/uiinterface.h"
#include "util/uint256.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <limits>
#include <sys/time.h>

namespace {

std::atomic<int64_t> nMockTime(0);

// |n| < nLimit without taking the magnitude, which the most negative value does not have.
bool WithinSeconds(int64_t n, int64_t nLimit)
{
    return n > -nLimit && n < nLimit;
}

} // namespace

int64_t GetTime()
{
    int64_t nMock = nMockTime.load(std::memory_order_relaxed);
    if (nMock)
        return nMock;
    return time(NULL);
}

void SetMockTime(int64_t nMockTimeIn)
{
    nMockTime.store(nMockTimeIn, std::memory_order_relaxed);
}

int64_t GetTimeMillis()
{
    return GetTimeMicros() / 1000;
}

int64_t GetTimeMicros()
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

int64_t GetTimeOffset()
{
    return timeData.GetOffset();
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}

CTimeData::CTimeData() : vTimeOffsets(200, 0), fDone(false), nTimeOffset(0)
{
}

void CTimeData::Add(const std::string& strPeer, int64_t nPeerTime)
{
    // Wrapping subtraction: a peer's time is any 64-bit value, and a difference that leaves the
    // range must not be undefined. It still lands far from zero.
    int64_t nOffsetSample = (int64_t)((uint64_t)nPeerTime - (uint64_t)GetTime());

    // One sample per address for the life of the process.
    if (!setKnown.insert(strPeer).second)
        return;

    vTimeOffsets.input(nOffsetSample);
    OutputDebugStringF("Added time data, samples %d, offset %+lld (%+lld minutes)\n", vTimeOffsets.size(),
                       (long long)nOffsetSample, (long long)(nOffsetSample / 60));

    // Once the window is full its count stays even, so the offset is never recomputed after that.
    if (vTimeOffsets.size() >= 5 && vTimeOffsets.size() % 2 == 1) {
        int64_t nMedian = vTimeOffsets.median();
        std::vector<int64_t> vSorted = vTimeOffsets.sorted();
        // Only let other nodes change our time by so much
        if (WithinSeconds(nMedian, 70 * 60)) {
            nTimeOffset.store(nMedian, std::memory_order_relaxed);
        } else {
            nTimeOffset.store(0, std::memory_order_relaxed);
            if (!fDone) {
                // If nobody has a time different than ours but within 5 minutes of ours, give a warning
                bool fMatch = false;
                for (int64_t nOffset : vSorted)
                    if (nOffset != 0 && WithinSeconds(nOffset, 5 * 60))
                        fMatch = true;
                if (!fMatch) {
                    fDone = true;
                    std::string strMessage = _("Warning: Please check that your computer's date and time are "
                                               "correct! If your clock is wrong Dazuzedezuv will not work properly.");
                    strMiscWarning = strMessage;
                    OutputDebugStringF("*** %s\n", strMessage.c_str());
                    uiInterface.ThreadSafeMessageBox(strMessage, "", STYLE_WARNING);
                }
            }
        }
        if (fDebug) {
            for (int64_t n : vSorted)
                OutputDebugStringF("%+lld  ", (long long)n);
            OutputDebugStringF("|  ");
        }
        int64_t nOffset = nTimeOffset.load(std::memory_order_relaxed);
        OutputDebugStringF("nTimeOffset = %+lld  (%+lld minutes)\n", (long long)nOffset, (long long)(nOffset / 60));
    }
}

void AddTimeSample(const std::string& strPeer, int64_t nTime)
{
    timeData.Add(strPeer, nTime);
}

void GetRandBytes(unsigned char* pch, int num)
{
    if (RAND_bytes(pch, num) != 1) {
        // A generator that cannot deliver must never be replaced by something predictable.
        unsigned long nErr = ERR_get_error();
        char szErr[256];
        ERR_error_string_n(nErr, szErr, sizeof(szErr));
        std::string strMessage = strprintf("Fatal error: the cryptographic random number generator failed (%s); "
                                           "stopping so that no predictable value is used.",
                                           szErr);
        OutputDebugStringF("%s\n", strMessage.c_str());
        fprintf(stderr, "%s\n", strMessage.c_str());
        abort();
    }
}

uint64_t GetRand(uint64_t nMax)
{
    if (nMax == 0)
        return 0;

    // The range of the random source must be a multiple of the modulus to give every possible
    // output value an equal possibility
    uint64_t nRange = (std::numeric_limits<uint64_t>::max() / nMax) * nMax;
    uint64_t nRand = 0;
    do
        GetRandBytes((unsigned char*)&nRand, sizeof(nRand));
    while (nRand >= nRange);
    return nRand % nMax;
}

int GetRandInt(int nMax)
{
    return (int)GetRand((uint64_t)(int64_t)nMax);
}

uint256 GetRandHash()
{
    uint256 hash;
    GetRandBytes(hash.begin(), sizeof(hash));
    return hash;
}

void RandAddSeed()
{
    // Seed with the entire set of perfmon data: on this platform the high-resolution clock
    struct timeval tv;
    gettimeofday(&tv, NULL);
    int64_t nCounter = (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
}

void RandAddSeedPerfmon()
{
    RandAddSeed();
}

uint32_t insecure_rand_Rz = 11;
uint32_t insecure_rand_Rw = 11;

void seed_insecure_rand(bool fDeterministic)
{
    // The seed values have some unlikely fixed points which we avoid.
    if (fDeterministic) {
        insecure_rand_Rz = insecure_rand_Rw = 11;
        return;
    }
    uint32_t tmp;
    do
        GetRandBytes((unsigned char*)&tmp, 4);
    while (tmp == 0 || tmp == 0x9068ffffU);
    insecure_rand_Rz = tmp;
    do
        GetRandBytes((unsigned char*)&tmp, 4);
    while (tmp == 0 || tmp == 0x464fffffU);
    insecure_rand_Rw = tmp;
}
