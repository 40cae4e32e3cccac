// Critical sections, scoped locks and the counting semaphore. Every named critical section
// (cs_main, cs_vNodes, cs_wallet, ...) is a CCriticalSection, a recursive mutex, locked for a
// scope with LOCK, LOCK2 or TRY_LOCK; a leaf lock that is never taken twice by one thread may be
// a Mutex. Sections are taken in the documented lock order; there is no lock-order checking at
// run time (the thread sanitizer reports inversions in tests). Both lock types are capabilities
// for clang's thread-safety analysis (util/threadsafety.h): a field names its lock with
// GUARDED_BY and the ThreadSafetyAnalysis test fails on an access without it.
#ifndef OSTRINE_SYNC_H
#define OSTRINE_SYNC_H

#include "util/threadsafety.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <mutex>

// A mutex type with the lock interface spelled out, so every critical section is one type and
// the analysis sees each call take or release it.
template <typename PARENT>
class LOCKABLE AnnotatedMixin : public PARENT
{
public:
    void lock() ACQUIRE() { PARENT::lock(); }
    void unlock() RELEASE() { PARENT::unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return PARENT::try_lock(); }
};

// Recursive: a thread that holds a section may call code that locks it again.
typedef AnnotatedMixin<boost::recursive_mutex> CCriticalSection;
// Not recursive; also usable with std::condition_variable through its std::mutex base.
typedef AnnotatedMixin<std::mutex> Mutex;

// Tells the analysis that cs is held where it cannot see the lock being taken (a callback the
// caller runs with the lock held). Checks nothing at run time: a recursive mutex has no owner to
// ask. Use sparingly, with a comment saying who holds the lock.
template <typename MutexType>
inline void AssertLockHeld(MutexType& cs) ASSERT_CAPABILITY(cs)
{
    (void)cs;
}

// Scoped lock of one mutex. The name, file and line of the lock site are passed along for the
// benefit of a debugger; nothing records them. A try (TRY_LOCK) counts as held to the analysis,
// which cannot follow a scoped try; the code tests the lock before touching what it guards.
template <typename MutexType>
class SCOPED_CAPABILITY CMutexLock
{
public:
    CMutexLock(MutexType& mutexIn, const char* pszName, const char* pszFile, int nLine, bool fTry = false) ACQUIRE(mutexIn)
        : lock(mutexIn, boost::defer_lock)
    {
        (void)pszName;
        (void)pszFile;
        (void)nLine;
        if (fTry)
            lock.try_lock();
        else
            lock.lock();
    }
    ~CMutexLock() RELEASE() {}

    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    // Whether this lock owns the mutex (always for a blocking lock; a try may fail).
    explicit operator bool() const { return lock.owns_lock(); }

private:
    boost::unique_lock<MutexType> lock;
};

typedef CMutexLock<CCriticalSection> CCriticalBlock;

#define OSTRINE_PASTE(x, y) x##y
#define OSTRINE_PASTE2(x, y) OSTRINE_PASTE(x, y)
#define OSTRINE_UNIQUE_NAME(prefix) OSTRINE_PASTE2(prefix, __COUNTER__)

// Locks cs (a CCriticalSection or a Mutex) for the rest of the scope.
#define LOCK(cs) CMutexLock OSTRINE_UNIQUE_NAME(criticalblock)(cs, #cs, __FILE__, __LINE__)
// Locks cs1 and then cs2 for the rest of the scope; keep the order of each pair fixed.
#define LOCK2(cs1, cs2)                                                           \
    CMutexLock OSTRINE_UNIQUE_NAME(criticalblock)(cs1, #cs1, __FILE__, __LINE__); \
    CMutexLock OSTRINE_UNIQUE_NAME(criticalblock)(cs2, #cs2, __FILE__, __LINE__)
// Tries once to lock cs for the rest of the scope; `name` tests true when it was taken.
#define TRY_LOCK(cs, name) CMutexLock name(cs, #cs, __FILE__, __LINE__, true)

// Counting semaphore: the number of free slots, guarded by its own mutex. Safe from any thread.
class CCountingSemaphore
{
public:
    explicit CCountingSemaphore(int nInit) : value(nInit) {}

    CCountingSemaphore(const CCountingSemaphore&) = delete;
    CCountingSemaphore& operator=(const CCountingSemaphore&) = delete;

    // Blocks until a slot is free and takes it. An interruption point.
    void wait();
    // Takes a slot when one is free; never blocks.
    bool try_wait();
    // Frees a slot and wakes one waiter.
    void post();

private:
    boost::condition_variable condition;
    boost::mutex mutex;
    int value;
};

// One slot of a semaphore, held at most once and freed by Release() or the destructor.
class CSemaphoreGrant
{
public:
    // Holds nothing and belongs to no semaphore; MoveTo can give it a slot later.
    CSemaphoreGrant() : sem(nullptr), fHaveGrant(false) {}
    // Takes a slot of sema: blocking, or with fTry a single try that may leave it empty.
    explicit CSemaphoreGrant(CCountingSemaphore& sema, bool fTry = false);
    ~CSemaphoreGrant() { Release(); }

    CSemaphoreGrant(const CSemaphoreGrant&) = delete;
    CSemaphoreGrant& operator=(const CSemaphoreGrant&) = delete;

    // Waits for a slot unless one is held.
    void Acquire();
    // Frees the slot if one is held.
    void Release();
    // Takes a slot without waiting unless one is held; returns whether one is held.
    bool TryAcquire();
    // Hands this grant's slot to grant (which first releases its own); this one holds nothing.
    void MoveTo(CSemaphoreGrant& grant);

    // Whether a slot is held.
    explicit operator bool() const { return fHaveGrant; }

private:
    CCountingSemaphore* sem;
    bool fHaveGrant;
};

#endif
