// The clock with mock time and the network-adjusted time.
#include "util/time.h"

#include "util/debuglog.h"
#include "util/options.h"
#include "util/uiinterface.h"
#include "util/warnings.h"

#include <ctime>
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
                    SetMiscWarning(strMessage);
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
