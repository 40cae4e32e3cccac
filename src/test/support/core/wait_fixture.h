// Waiting for a condition that another thread or process brings about, with a bound: the tests
// poll, since what they wait for (a log line, a tip file, a peer count) signals nothing.
#ifndef OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H

#include <chrono>
#include <functional>
#include <thread>

// Polls cond every nStepMillis for at most nMillis; true once it holds.
inline bool WaitFor(const std::function<bool()>& cond, int nMillis = 10000, int nStepMillis = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(nStepMillis));
    }
    return cond();
}

#endif // OSTRINE_TEST_SUPPORT_WAIT_FIXTURE_H
