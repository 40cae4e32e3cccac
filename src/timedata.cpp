// The clock with mock time, the network-adjusted time and the random sources.
#include "util.h"

#include <sys/time.h>

namespace {

std::atomic<int64_t> nMockTime(0);
// Written by the message thread (under cs_main), read from any thread without a lock.
std::atomic<int64_t> nTimeOffset(0);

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
    return nTimeOffset.load(std::memory_order_relaxed);
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}
