// The signature cache under contending threads: lookups of present entries mixed with one
// insertion in sixteen, as script-check threads connecting a block do. The baseline is the
// same set behind one reader-writer lock, measured in the same run; the ratio of the two at
// eight threads is the figure that matters.
#include <benchmark/benchmark.h>

#include "script/script.h"
#include "util/util.h"

#include <set>
#include <shared_mutex>
#include <vector>

namespace {

// One ordered set under one reader-writer lock, evicting at random like the cache.
class SingleLockCache
{
public:
    // Lookups share the lock and so run side by side, yet none can overlap a Set that is changing
    // the tree.
    bool Get(const uint256& hash, const std::vector<unsigned char>& vchSig,
             const std::vector<unsigned char>& vchPubKey) const
    {
        std::shared_lock<std::shared_mutex> lock(cs);
        return setValid.count(Entry{hash, vchSig, vchPubKey}) != 0;
    }
    void Set(const uint256& hash, const std::vector<unsigned char>& vchSig,
             const std::vector<unsigned char>& vchPubKey)
    {
        int64_t nMax = GetArg("-maxsigcachesize", 50000);
        if (nMax <= 0)
            return;
        Entry entry{hash, vchSig, vchPubKey};
        std::unique_lock<std::shared_mutex> lock(cs);
        // Room is made before the insertion: at the default limit a Set that finds 50001 entries
        // erases one, and one that finds 50000 erases none.
        while ((int64_t)setValid.size() > nMax) {
            // Empty vectors sort before all others, so this finds the first entry whose hash is
            // not below the random one, wrapping to the first entry when there is none.
            auto it = setValid.lower_bound(Entry{GetRandHash(), {}, {}});
            if (it == setValid.end())
                it = setValid.begin();
            setValid.erase(it);
        }
        setValid.insert(std::move(entry));
    }

private:
    struct Entry
    {
        uint256 hash;
        std::vector<unsigned char> vchSig;
        std::vector<unsigned char> vchPubKey;
        // Entries are duplicates only when all three fields agree. Random hashes nearly always
        // settle the order at once; a lookup that hits goes on to compare both vectors.
        bool operator<(const Entry& o) const
        {
            if (hash < o.hash)
                return true;
            if (o.hash < hash)
                return false;
            if (vchSig != o.vchSig)
                return vchSig < o.vchSig;
            return vchPubKey < o.vchPubKey;
        }
    };
    std::set<Entry> setValid;
    mutable std::shared_mutex cs;
};

struct CacheEntries
{
    std::vector<uint256> hashes;
    std::vector<unsigned char> vchSig;
    std::vector<unsigned char> vchPubKey;
};

// Made once for both cache types, so they are filled and probed with the same keys. Only the hash
// differs between the 4096 entries.
const CacheEntries& Entries()
{
    static const CacheEntries e = [] {
        CacheEntries c;
        c.vchSig.assign(71, 0x30);
        c.vchPubKey.assign(33, 0x02);
        for (int i = 0; i < 4096; i++)
            c.hashes.push_back(GetRandHash());
        return c;
    }();
    return e;
}

// One instance per cache type, filled by the first caller while other threads wait on the static's
// initialisation. Both benchmarks of a type use it, so what LookupAndInsert adds is still there
// for Lookup.
template <typename Cache>
Cache& Filled()
{
    static Cache* pcache = [] {
        Cache* p = new Cache();
        const CacheEntries& e = Entries();
        for (const uint256& hash : e.hashes)
            p->Set(hash, e.vchSig, e.vchPubKey);
        return p;
    }();
    return *pcache;
}

template <typename Cache>
void LookupAndInsert(benchmark::State& state)
{
    const CacheEntries& e = Entries();
    Cache& cache = Filled<Cache>();
    // Threads start 97 entries apart. As 97 is 1 modulo 16, they also enter the insertion cycle at
    // different steps: thread 2 starts at 194, step 2.
    size_t i = state.thread_index() * 97;
    for (auto _ : state) {
        if ((i & 15) == 0) {
            // The hash is copied because other threads read the shared one. At i = 112 its first
            // byte is xored with 7.
            uint256 hash = e.hashes[i % e.hashes.size()];
            *hash.begin() ^= (unsigned char)(i >> 4);
            cache.Set(hash, e.vchSig, e.vchPubKey);
        } else {
            bool found = cache.Get(e.hashes[i % e.hashes.size()], e.vchSig, e.vchPubKey);
            benchmark::DoNotOptimize(found);
        }
        i++;
    }
}

void BM_SingleLock_LookupAndInsert(benchmark::State& state) { LookupAndInsert<SingleLockCache>(state); }
// Wall time counts the waits of threads asleep on the lock, which CPU time would leave out.
BENCHMARK(BM_SingleLock_LookupAndInsert)->Threads(1)->Threads(8)->UseRealTime();

void BM_SigCache_LookupAndInsert(benchmark::State& state) { LookupAndInsert<CSignatureCache>(state); }
BENCHMARK(BM_SigCache_LookupAndInsert)->Threads(1)->Threads(8)->UseRealTime();

template <typename Cache>
void Lookup(benchmark::State& state)
{
    const CacheEntries& e = Entries();
    Cache& cache = Filled<Cache>();
    size_t i = state.thread_index() * 97;
    for (auto _ : state) {
        bool found = cache.Get(e.hashes[i++ % e.hashes.size()], e.vchSig, e.vchPubKey);
        benchmark::DoNotOptimize(found);
    }
}

void BM_SingleLock_Lookup(benchmark::State& state) { Lookup<SingleLockCache>(state); }
BENCHMARK(BM_SingleLock_Lookup)->Threads(1)->Threads(8)->UseRealTime();

void BM_SigCache_Lookup(benchmark::State& state) { Lookup<CSignatureCache>(state); }
BENCHMARK(BM_SigCache_Lookup)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
