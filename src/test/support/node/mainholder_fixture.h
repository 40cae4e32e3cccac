// Another thread holding cs_main, as a long validation step would: from construction (which
// returns once the lock is held) until Release() or at most the given time. Used from one test
// thread; the holder thread only waits.
#ifndef OSTRINE_TEST_SUPPORT_MAINHOLDER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_MAINHOLDER_FIXTURE_H

#include <chrono>
#include <future>
#include <thread>

#include "node/main.h"

class CsMainHolder
{
public:
    // maxHold is a hang guard: a test that forgets Release() still ends.
    explicit CsMainHolder(std::chrono::milliseconds maxHold = std::chrono::seconds(30))
        : holder([this, maxHold] {
              LOCK(cs_main);
              held.set_value();
              released.wait_for(maxHold);
          })
    {
        held.get_future().wait();
    }
    ~CsMainHolder() { Release(); }
    CsMainHolder(const CsMainHolder&) = delete;
    CsMainHolder& operator=(const CsMainHolder&) = delete;

    // Frees the lock and waits for the holder to end.
    void Release()
    {
        if (!holder.joinable())
            return;
        release.set_value();
        holder.join();
    }

private:
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder; // last: starts once the promises exist
};

#endif // OSTRINE_TEST_SUPPORT_MAINHOLDER_FIXTURE_H
