// Address classification: IsRoutable and GetGroup per address against a plain 16-byte equality
// test over the same addresses (the cheapest thing one can do with an address).
#include "netsetup.h"
#include "net/netbase.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A mix of IPv4 (public and private), IPv6, 6to4, Teredo and onion addresses.
std::vector<CNetAddr> Mix()
{
    std::vector<CNetAddr> v;
    const char* texts[] = {"1.2.3.4", "10.0.0.1", "192.168.5.5", "8.8.8.8", "2a01:1234::1", "2002:102:304::1",
                           "2001::1", "fe80::1", "2011:470:abcd::", "::1", "172.20.0.1", "203.0.113.9"};
    for (int i = 0; i < 1024; i++) {
        CNetAddr a(texts[i % 12]);
        if (i % 16 == 15)
            a.SetSpecial("aaaaaaaaaaaaaaaa.onion");
        v.push_back(a);
    }
    return v;
}

void BM_AddrEquals(benchmark::State& state)
{
    std::vector<CNetAddr> v = Mix();
    size_t i = 0;
    for (auto _ : state) {
        bool f = v[i & 1023] == v[(i + 1) & 1023];
        benchmark::DoNotOptimize(f);
        i++;
    }
}

void BM_IsRoutable(benchmark::State& state)
{
    std::vector<CNetAddr> v = Mix();
    size_t i = 0;
    for (auto _ : state) {
        bool f = v[i & 1023].IsRoutable();
        benchmark::DoNotOptimize(f);
        i++;
    }
}

void BM_GetGroup(benchmark::State& state)
{
    std::vector<CNetAddr> v = Mix();
    size_t i = 0;
    for (auto _ : state) {
        std::vector<unsigned char> g = v[i & 1023].GetGroup();
        benchmark::DoNotOptimize(g.data());
        i++;
    }
}

} // namespace

BENCHMARK(BM_AddrEquals);
BENCHMARK(BM_IsRoutable);
BENCHMARK(BM_GetGroup);
