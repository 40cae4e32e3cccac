// Waiting for a condition that another thread or process brings about, with a bound: the tests
// poll, since what they wait for (a log line, a tip file, a peer count) signals nothing. Every
// bound here is a hang guard, far above the time the awaited thing takes even on a busy machine:
// a test that passes never waits it out. No state of its own; callable from any thread.
#ifndef OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

// The default bound of WaitFor: a hang guard, not a measure of how long anything takes.
static const int WAIT_HANG_GUARD_MILLIS = 30000;

// Polls cond every nStepMillis for at most nMillis; true once it holds.
inline bool WaitFor(const std::function<bool()>& cond, int nMillis = WAIT_HANG_GUARD_MILLIS, int nStepMillis = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(nStepMillis));
    }
    return cond();
}

// The kernel's id of the calling thread, for WaitUntilAsleep.
inline pid_t CurrentThreadId()
{
    return (pid_t)syscall(SYS_gettid);
}

// The kernel's state letter of thread nTid of this process ('R' running or runnable, 'S' or 'D'
// waiting in the kernel), or 0 once the thread has ended.
inline char ThreadState(pid_t nTid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(nTid) + "/stat");
    std::string strStat;
    if (!std::getline(in, strStat))
        return 0;
    // "tid (name) S ...": the name may hold blanks and parentheses; the state follows the last ')'.
    const size_t nClose = strStat.rfind(')');
    return nClose == std::string::npos || nClose + 2 >= strStat.size() ? 0 : strStat[nClose + 2];
}

// Waits until thread nTid sleeps in the kernel: blocked on a lock, a condition or a timed sleep.
// A test that made a thread wait on something it holds learns by this that the thread got
// there, instead of guessing that some milliseconds were enough. False when the thread ended
// first, or (hang guard) when it never slept within nMillis.
inline bool WaitUntilAsleep(pid_t nTid, int nMillis = WAIT_HANG_GUARD_MILLIS)
{
    char cState = 0;
    const bool fAsleep = WaitFor([&] {
        cState = ThreadState(nTid);
        return cState == 0 || cState == 'S' || cState == 'D';
    }, nMillis, 1);
    return fAsleep && cState != 0;
}

// Runs fn on a thread of its own and returns its future once that thread sleeps in the kernel
// (or has ended): for a call that should wait for a lock the test holds, the test then sees
// whether it waits (the future is not ready) without guessing a time. The wait is a hang guard.
template <typename F>
auto StartUntilAsleep(F fn) -> std::future<decltype(fn())>
{
    std::shared_ptr<std::atomic<pid_t> > pTid = std::make_shared<std::atomic<pid_t> >(0);
    std::future<decltype(fn())> result = std::async(std::launch::async, [pTid, fn] {
        *pTid = CurrentThreadId();
        return fn();
    });
    if (WaitFor([&] { return pTid->load() != 0; }))
        WaitUntilAsleep(*pTid);
    return result;
}

#endif // OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H
