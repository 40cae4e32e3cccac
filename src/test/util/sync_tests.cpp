/*
 * Checks recursive critical sections, a counting semaphore and the grant object that holds one of
 * its slots. A section can be locked again by the thread that has it, so contention is only seen
 * from a second thread, which the tests start themselves. Promises and joins set the order of
 * steps between threads instead of sleeps. The grant tests run in one thread and measure the
 * semaphore with FreeSlots, which takes the free slots and puts them back.
 */
#include "util/sync.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <future>
#include <vector>

namespace {

// Holds cs in another thread from construction until Release().
class HeldElsewhere
{
public:
    // Returns only once the other thread has the lock, so a TRY_LOCK right after it is sure to
    // meet a held section. cs is used by reference and must outlive this object.
    explicit HeldElsewhere(CCriticalSection& cs)
        : thread([this, &cs] {
              LOCK(cs);
              locked.set_value();
              // The wait is inside the scope of LOCK, so the section stays held until Release()
              // sets the promise.
              release.get_future().wait();
          })
    {
        locked.get_future().wait();
    }
    // Also covers a test that returns early from a failed ASSERT, which would otherwise leave the
    // thread waiting.
    ~HeldElsewhere() { Release(); }
    void Release()
    {
        // After the join the thread is no longer joinable, so a second call, such as the
        // destructor's, does nothing. Setting the promise twice would throw.
        if (thread.joinable()) {
            release.set_value();
            thread.join();
        }
    }

private:
    std::promise<void> locked;
    std::promise<void> release;
    // Must stay the last member: members are built in the order of declaration, and the thread
    // uses both promises as soon as it starts.
    boost::thread thread;
};

// The thread-safety analysis has no notion of a recursive lock: a second LOCK of a held section
// is what this checks, and what it would report.
void LockRecursively(CCriticalSection& cs) NO_THREAD_SAFETY_ANALYSIS
{
    LOCK(cs);
    LOCK(cs); // a second lock in the same scope and thread
    {
        LOCK2(cs, cs);
        // The fifth hold of the same section by this thread.
        TRY_LOCK(cs, lockAgain);
        EXPECT_TRUE(lockAgain);
    }
}

TEST(CriticalSection, IsRecursiveInOneThread)
{
    CCriticalSection cs;
    LockRecursively(cs);
}

TEST(CriticalSection, TryLockHeldByOtherThreadFailsThenSucceedsAfterRelease)
{
    CCriticalSection cs;
    HeldElsewhere holder(cs);
    {
        TRY_LOCK(cs, lockTry);
        EXPECT_FALSE(lockTry);
    }
    holder.Release();
    TRY_LOCK(cs, lockTry);
    EXPECT_TRUE(lockTry);
}

TEST(CriticalSection, TryLockFailureLeavesNothingToUnlock)
{
    CCriticalSection cs;
    {
        HeldElsewhere holder(cs);
        // Declared after holder and so destroyed before it, while the other thread still owns the
        // section.
        TRY_LOCK(cs, lockTry);
        ASSERT_FALSE(lockTry);
        // lockTry's destructor must not unlock a mutex it does not own.
    }
    // A blocking lock: it would hang here if the section were still held.
    CCriticalBlock blocking(cs, "cs", __FILE__, __LINE__);
    EXPECT_TRUE(blocking);
}

TEST(CriticalSection, Lock2HoldsBoth)
{
    CCriticalSection cs1, cs2;
    LOCK2(cs1, cs2);
    bool fGot1 = true, fGot2 = true;
    // Needs its own thread, because in this one both attempts would succeed as recursive locks.
    boost::thread t([&] {
        TRY_LOCK(cs1, lock1);
        TRY_LOCK(cs2, lock2);
        fGot1 = bool(lock1);
        fGot2 = bool(lock2);
    });
    t.join();
    EXPECT_FALSE(fGot1);
    EXPECT_FALSE(fGot2);
}

TEST(CriticalSection, LockSerialisesThreads)
{
    CCriticalSection cs;
    int nCounter = 0; // guarded by cs
    std::vector<boost::thread> threads;
    // Eight threads add 10000 each. Without the lock, increments could overlap and the sum could
    // fall short of 80000.
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; j++) {
                LOCK(cs);
                nCounter++;
            }
        });
    for (boost::thread& t : threads)
        t.join();
    LOCK(cs);
    EXPECT_EQ(nCounter, 80000);
}

TEST(Semaphore, TryWaitTakesOnlyFreeSlots)
{
    CCountingSemaphore sem(2);
    EXPECT_TRUE(sem.try_wait());
    EXPECT_TRUE(sem.try_wait());
    EXPECT_FALSE(sem.try_wait());
    sem.post();
    EXPECT_TRUE(sem.try_wait());
    EXPECT_FALSE(sem.try_wait());
}

TEST(Semaphore, PostWakesBlockedWait)
{
    CCountingSemaphore sem(0);
    std::promise<void> started;
    std::atomic<bool> fWoken{false};
    boost::thread t([&] {
        started.set_value();
        sem.wait();
        fWoken = true;
    });
    // The thread may not have reached wait() yet, but fWoken is false in either case, because no
    // slot exists before post().
    started.get_future().wait();
    EXPECT_FALSE(fWoken);
    sem.post();
    t.join();
    EXPECT_TRUE(fWoken);
    EXPECT_FALSE(sem.try_wait()); // the waiter took the slot
}

TEST(Semaphore, WaitIsInterruptionPoint)
{
    CCountingSemaphore sem(0);
    std::atomic<bool> fInterrupted{false};
    boost::thread t([&] {
        try {
            sem.wait();
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    // The request may come before the thread reaches wait(). Boost keeps it until the next
    // interruption point, so no signal from the thread is needed.
    t.interrupt();
    t.join();
    EXPECT_TRUE(fInterrupted);
    sem.post();
    EXPECT_TRUE(sem.try_wait()); // the interrupted wait took nothing
}

TEST(Semaphore, GrantsBoundConcurrency)
{
    CCountingSemaphore sem(2);
    std::atomic<int> nInside{0}, nMaxInside{0};
    std::vector<boost::thread> threads;
    for (int i = 0; i < 6; i++)
        threads.emplace_back([&] {
            for (int j = 0; j < 200; j++) {
                CSemaphoreGrant grant(sem);
                int n = ++nInside;
                int nMax = nMaxInside;
                // Raises the maximum to n. A failed exchange loads the current maximum into nMax,
                // so the loop ends as soon as another thread has stored a value at least as high.
                while (n > nMax && !nMaxInside.compare_exchange_weak(nMax, n)) {
                }
                boost::this_thread::yield();
                // Runs before the grant is destroyed at the end of the round, so nInside does not
                // count a thread that has already given up its slot.
                --nInside;
            }
        });
    for (boost::thread& t : threads)
        t.join();
    EXPECT_LE(nMaxInside, 2);
    // Just 1, since the scheduler need not let two threads overlap.
    EXPECT_GE(nMaxInside, 1);
}

// Free slots of sem, counted by taking them all and giving them back.
int FreeSlots(CCountingSemaphore& sem)
{
    // Does not block, and leaves the count as it was. The result holds only while no other thread
    // uses sem.
    int n = 0;
    while (sem.try_wait())
        n++;
    for (int i = 0; i < n; i++)
        sem.post();
    return n;
}

TEST(SemaphoreGrant, TryGrantOnExhaustedSemaphoreHoldsNothing)
{
    CCountingSemaphore sem(1);
    CSemaphoreGrant first(sem, true);
    EXPECT_TRUE(first);
    // With true the constructor only tries. A waiting one would never return here, since this same
    // thread holds the only slot.
    CSemaphoreGrant second(sem, true);
    EXPECT_FALSE(second);
    EXPECT_FALSE(second.TryAcquire());
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
    EXPECT_EQ(FreeSlots(sem), 0);
}

TEST(SemaphoreGrant, ReleaseTwicePostsOnce)
{
    CCountingSemaphore sem(2);
    CSemaphoreGrant grant(sem);
    EXPECT_EQ(FreeSlots(sem), 1);
    grant.Release();
    EXPECT_FALSE(grant);
    grant.Release();
    // A second post would make this 3.
    EXPECT_EQ(FreeSlots(sem), 2);
}

TEST(SemaphoreGrant, AcquireWhileHeldTakesNoSecondSlot)
{
    CCountingSemaphore sem(2);
    CSemaphoreGrant grant(sem);
    // Taking another slot here would leave 0 free at the end instead of 1.
    grant.Acquire();
    EXPECT_TRUE(grant.TryAcquire());
    EXPECT_EQ(FreeSlots(sem), 1);
}

TEST(SemaphoreGrant, DestructorReleases)
{
    CCountingSemaphore sem(1);
    {
        CSemaphoreGrant grant(sem);
        EXPECT_EQ(FreeSlots(sem), 0);
    }
    EXPECT_EQ(FreeSlots(sem), 1);
}

TEST(SemaphoreGrant, MoveToHandsOverSlotAndReleasesTargetsOwn)
{
    // The counts run 3, 2 while the slot is held, still 2 after the move, and 3 once target
    // releases it.
    CCountingSemaphore semOutbound(3), semOther(1);
    CSemaphoreGrant target(semOther);
    EXPECT_EQ(FreeSlots(semOther), 0);
    {
        CSemaphoreGrant grant(semOutbound);
        EXPECT_EQ(FreeSlots(semOutbound), 2);
        grant.MoveTo(target);
        EXPECT_FALSE(grant);
        EXPECT_TRUE(target);
        EXPECT_EQ(FreeSlots(semOther), 1); // the target's own slot went back first
    }
    EXPECT_EQ(FreeSlots(semOutbound), 2); // the emptied grant's destructor posted nothing
    target.Release();
    EXPECT_EQ(FreeSlots(semOutbound), 3);
}

TEST(SemaphoreGrant, EmptyGrantTakesSlotByMove)
{
    CCountingSemaphore sem(1);
    CSemaphoreGrant target;
    EXPECT_FALSE(target);
    // The temporary is destroyed at the end of this statement. It is empty by then, so the slot
    // stays with target.
    CSemaphoreGrant(sem).MoveTo(target);
    EXPECT_TRUE(target);
    EXPECT_EQ(FreeSlots(sem), 0);
}

} // namespace
