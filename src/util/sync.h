// Critical sections, scoped locks and the counting semaphore. Every named critical section
// (cs_main, cs_vNodes, cs_wallet, ...) is a CCriticalSection, a recursive mutex, locked for a
// scope with LOCK, LOCK2 or TRY_LOCK. Sections are taken in the documented lock order; there
// is no lock-order checking at run time (the thread sanitizer reports inversions in tests).
#ifndef OSTRINE_SYNC_H
#define OSTRINE_SYNC_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

// A mutex type with the lock interface spelled out, so every critical section is one type.
template <typename PARENT>
class AnnotatedMixin : public PARENT
{
public:
    void lock() { PARENT::lock(); }
    void unlock() { PARENT::unlock(); }
    bool try_lock() { return PARENT::try_lock(); }
};

// Recursive: a thread that holds a section may call code that locks it again.
typedef AnnotatedMixin<boost::recursive_mutex> CCriticalSection;

// Scoped lock of one mutex. The name, file and line of the lock site are passed along for the
// benefit of a debugger; nothing records them.
template <typename Mutex>
class CMutexLock
{
public:
    CMutexLock(Mutex& mutexIn, const char* pszName, const char* pszFile, int nLine, bool fTry = false)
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

    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    // Whether this lock owns the mutex (always for a blocking lock; a try may fail).
    explicit operator bool() const { return lock.owns_lock(); }

private:
    boost::unique_lock<Mutex> lock;
};

typedef CMutexLock<CCriticalSection> CCriticalBlock;

#define OSTRINE_PASTE(x, y) x##y
#define OSTRINE_PASTE2(x, y) OSTRINE_PASTE(x, y)
#define OSTRINE_UNIQUE_NAME(prefix) OSTRINE_PASTE2(prefix, __COUNTER__)

// Locks cs for the rest of the scope.
#define LOCK(cs) CCriticalBlock OSTRINE_UNIQUE_NAME(criticalblock)(cs, #cs, __FILE__, __LINE__)
// Locks cs1 and then cs2 for the rest of the scope; keep the order of each pair fixed.
#define LOCK2(cs1, cs2)                                                               \
    CCriticalBlock OSTRINE_UNIQUE_NAME(criticalblock)(cs1, #cs1, __FILE__, __LINE__), \
        OSTRINE_UNIQUE_NAME(criticalblock)(cs2, #cs2, __FILE__, __LINE__)
// Tries once to lock cs for the rest of the scope; `name` tests true when it was taken.
#define TRY_LOCK(cs, name) CCriticalBlock name(cs, #cs, __FILE__, __LINE__, true)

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
