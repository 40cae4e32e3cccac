/*
 * Supplies the per-page lock counter with the system's mlock, munlock and page size.
 */
#include "util/allocators.h"

#include <sys/mman.h>
#include <unistd.h>

bool MemoryPageLocker::Lock(const void* addr, size_t len)
{
    return mlock(addr, len) == 0;
}

bool MemoryPageLocker::Unlock(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
}

static size_t GetSystemPageSize()
{
    long page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure; 4096 still meets the power-of-two assert in the base
    // constructor.
    return page_size > 0 ? (size_t)page_size : 4096;
}

LockedPageManager::LockedPageManager() : LockedPageManagerBase<MemoryPageLocker>(GetSystemPageSize())
{
}
