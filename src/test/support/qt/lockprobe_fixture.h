// Whether a critical section is held right now, by any thread (the caller's holds count too): a
// try from a fresh thread, which holds nothing, since the sections are recursive and the caller's
// own try would succeed. Used to prove order: a call that returned while another thread still
// held the section did not wait for it. Any thread may call it; it keeps no state.
#ifndef OSTRINE_TEST_SUPPORT_QT_LOCKPROBE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_LOCKPROBE_FIXTURE_H

#include "util/sync.h"

#include <thread>

inline bool IsHeld(CCriticalSection& cs)
{
    bool fHeld = false;
    std::thread([&] {
        TRY_LOCK(cs, lockProbe);
        fHeld = !lockProbe;
    }).join();
    return fHeld;
}

#endif // OSTRINE_TEST_SUPPORT_QT_LOCKPROBE_FIXTURE_H
