// Helpers shared by the node-core benchmarks: a temporary data directory for the stores and
// files, and the ratio of a measured loop to a baseline timed in the same run.
#ifndef OSTRINE_BENCH_UTIL_H
#define OSTRINE_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "test/support/core/tempdir_fixture.h"
#include "util/util.h"

// A data directory under the system's temporary directory for the process, removed at exit.
inline const boost::filesystem::path& BenchDataDir()
{
    static const struct BenchDir : TempDir {
        BenchDir() : TempDir(boost::filesystem::path(), "ostrine-bench")
        {
            boost::filesystem::create_directories(path() / "blocks");
            SetArg("-datadir", path().string());
            ClearDatadirCache();
        }
    } dir;
    return dir.path();
}

typedef std::chrono::steady_clock BenchClock;

inline double SecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The median of samples (the upper one of an even count).
inline double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median seconds of nRuns calls of baseline.
template <typename F>
double MedianSeconds(int nRuns, F baseline)
{
    std::vector<double> samples;
    for (int i = 0; i < nRuns; i++) {
        const BenchClock::time_point start = BenchClock::now();
        baseline();
        samples.push_back(SecondsSince(start));
    }
    return Median(samples);
}

#endif
