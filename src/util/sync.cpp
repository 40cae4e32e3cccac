/*
 * Blocks threads on a mutex-guarded count of units, and lets a grant object hold at most one unit,
 * which it gives back or hands on.
 */
#include "util/sync.h"

#include <cassert>

void CCountingSemaphore::wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    // Tested again after each wakeup, which may be spurious or come after another thread took the
    // unit.
    while (value < 1)
        condition.wait(lock);
    value--;
}

bool CCountingSemaphore::try_wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (value < 1)
        return false;
    value--;
    return true;
}

void CCountingSemaphore::post()
{
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        value++;
    }
    condition.notify_one();
}

CSemaphoreGrant::CSemaphoreGrant(CCountingSemaphore& sema, bool fTry) : sem(&sema), fHaveGrant(false)
{
    if (fTry)
        TryAcquire();
    else
        Acquire();
}

void CSemaphoreGrant::Acquire()
{
    if (fHaveGrant)
        return;
    assert(sem);
    sem->wait();
    fHaveGrant = true;
}

void CSemaphoreGrant::Release()
{
    if (!fHaveGrant)
        return;
    sem->post();
    fHaveGrant = false;
}

bool CSemaphoreGrant::TryAcquire()
{
    assert(sem || fHaveGrant);
    if (!fHaveGrant && sem->try_wait())
        fHaveGrant = true;
    return fHaveGrant;
}

void CSemaphoreGrant::MoveTo(CSemaphoreGrant& grant)
{
    if (&grant == this)
        return;
    // Whatever the target holds goes back first; overwriting its flag would lose that unit.
    grant.Release();
    grant.sem = sem;
    grant.fHaveGrant = fHaveGrant;
    // The unit changes owner without a post, so it is not given back twice.
    fHaveGrant = false;
}
