// The address manager at 20,000 offered addresses: Add of a further address and Select, against
// the two bucket-hash computations that every Add needs (the baseline); and the selection
// chance of an entry with 2^31-1 stored attempts against one with a single attempt (its
// baseline): a power, so the two cost the same.
#include "netsetup.h"
#include "net/addrman.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <limits>

namespace {

CNetAddr Source(uint32_t n)
{
    struct in_addr a;
    a.s_addr = htonl(0x50000000u + ((n % 400) << 16));
    return CNetAddr(a);
}

CAddrMan& Filled()
{
    static CAddrMan* pam = nullptr;
    if (!pam) {
        pam = new CAddrMan();
        for (uint32_t i = 0; i < 20000; i++)
            pam->Add(Addr(i), Source(i));
        for (uint32_t i = 0; i < 6000; i++)
            pam->Good(Addr(i * 3));
    }
    return *pam;
}

void BM_BucketHashes(benchmark::State& state)
{
    std::vector<unsigned char> key(32, 7);
    uint32_t n = 0;
    for (auto _ : state) {
        CAddrInfo info(Addr(n), Source(n));
        int b = info.GetNewBucket(key) + info.GetTriedBucket(key);
        benchmark::DoNotOptimize(b);
        n++;
    }
}

void BM_AddrManAdd(benchmark::State& state)
{
    CAddrMan& am = Filled();
    uint32_t n = 20000;
    for (auto _ : state) {
        bool f = am.Add(Addr(n % 1000000), Source(n));
        benchmark::DoNotOptimize(f);
        n++;
    }
    state.counters["entries"] = am.size();
    state.SetItemsProcessed(state.iterations());
}

void BM_AddrManSelect(benchmark::State& state)
{
    CAddrMan& am = Filled();
    for (auto _ : state) {
        CAddress a = am.Select(50);
        benchmark::DoNotOptimize(a);
    }
    state.counters["entries"] = am.size();
    state.SetItemsProcessed(state.iterations());
}

CAddrInfo ChanceEntry(int nAttempts)
{
    const int64_t nNow = 1700000000;
    CAddrInfo info(CAddress(CService("250.1.2.3", 1)), CNetAddr("251.4.5.6"));
    info.nLastSeen = nNow - 600;
    info.nLastTryTime = nNow - 10000;
    info.nAttemptCount = nAttempts;
    return info;
}

void BM_ChanceFewAttempts(benchmark::State& state)
{
    const CAddrInfo info = ChanceEntry(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(info.GetChance(1700000000));
}

void BM_ChanceHugeAttemptCount(benchmark::State& state)
{
    const CAddrInfo info = ChanceEntry(std::numeric_limits<int>::max());
    for (auto _ : state)
        benchmark::DoNotOptimize(info.GetChance(1700000000));
}

} // namespace

BENCHMARK(BM_BucketHashes);
BENCHMARK(BM_AddrManAdd);
BENCHMARK(BM_AddrManSelect);
BENCHMARK(BM_ChanceFewAttempts);
BENCHMARK(BM_ChanceHugeAttemptCount);
