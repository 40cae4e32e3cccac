// Allocators for memory that must not reach swap or outlive its use.
//
// secure_allocator locks the pages of every block it hands out into RAM and wipes and unlocks
// the block when it is freed; zero_after_free_allocator only wipes before freeing. Several small
// secret blocks may share a page, so page locks are counted per page by the process-wide
// LockedPageManager::instance, whose histogram_mutex (a leaf lock) guards the counts and the
// lock calls. The allocators themselves are stateless.
#ifndef OSTRINE_ALLOCATORS_H
#define OSTRINE_ALLOCATORS_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/crypto.h>

// Counts locks per page over a page locker with Lock(addr, len) and Unlock(addr, len). The lock
// calls are made under histogram_mutex so a page's count and its locked state change together;
// their results are ignored: a page the system refuses to lock is still counted and simply
// stays swappable.
template <class Locker>
class LockedPageManagerBase
{
public:
    explicit LockedPageManagerBase(size_t page_size_in, Locker locker_in = Locker())
        : locker(locker_in), page_size(page_size_in)
    {
        assert(!(page_size & (page_size-1)));
        page_base_mask = ~(page_size - 1);
    }

    ~LockedPageManagerBase()
    {
        std::lock_guard<std::mutex> lock(histogram_mutex);
        histogram.clear();
    }

    // One more use of every page that [p, p + size) touches; pages seen first are locked.
    void LockRange(void* p, size_t size)
    {
        std::lock_guard<std::mutex> lock(histogram_mutex);
        if (!size)
            return;
        const size_t base_addr = reinterpret_cast<size_t>(p);
        const size_t start_page = base_addr & page_base_mask;
        const size_t end_page = (base_addr + size - 1) & page_base_mask;
        for (size_t page = start_page; page <= end_page; page += page_size) {
            auto it = histogram.find(page);
            if (it == histogram.end()) {
                locker.Lock(reinterpret_cast<const void*>(page), page_size);
                histogram.insert(std::make_pair(page, 1));
            } else {
                it->second += 1;
            }
            if (page == end_page) // guard against wrap-around at the top of the address space
                break;
        }
    }

    // One use less of every such page; a page whose count drops to zero is unlocked.
    void UnlockRange(void* p, size_t size)
    {
        std::lock_guard<std::mutex> lock(histogram_mutex);
        if (!size)
            return;
        const size_t base_addr = reinterpret_cast<size_t>(p);
        const size_t start_page = base_addr & page_base_mask;
        const size_t end_page = (base_addr + size - 1) & page_base_mask;
        for (size_t page = start_page; page <= end_page; page += page_size) {
            auto it = histogram.find(page);
            // A page that was never locked here is a programming error.
            assert(it != histogram.end());
            if (it != histogram.end() && --it->second == 0) {
                locker.Unlock(reinterpret_cast<const void*>(page), page_size);
                histogram.erase(it);
            }
            if (page == end_page)
                break;
        }
    }

    // Number of pages currently counted as locked.
    int GetLockedPageCount()
    {
        std::lock_guard<std::mutex> lock(histogram_mutex);
        return (int)histogram.size();
    }

    // Lock count of the page holding p (0 when it is not locked).
    int GetPageLockCount(const void* p)
    {
        std::lock_guard<std::mutex> lock(histogram_mutex);
        auto it = histogram.find(reinterpret_cast<size_t>(p) & page_base_mask);
        return it == histogram.end() ? 0 : it->second;
    }

    size_t GetPageSize() const { return page_size; }

private:
    Locker locker;
    std::mutex histogram_mutex;
    size_t page_size;
    size_t page_base_mask;
    std::map<size_t, int> histogram;
};

// The operating system's page locking: mlock and munlock.
class MemoryPageLocker
{
public:
    bool Lock(const void* addr, size_t len);
    bool Unlock(const void* addr, size_t len);
};

// The process-wide page manager over the system page size.
class LockedPageManager : public LockedPageManagerBase<MemoryPageLocker>
{
public:
    static LockedPageManager instance;

private:
    LockedPageManager();
};

// Defined inline here so that every file including this header initialises it before its own
// globals, and so before any secure allocation made during static initialisation.
inline LockedPageManager LockedPageManager::instance;

// Heap allocator that locks the pages of each block and wipes and unlocks the whole block on free.
template <typename T>
struct secure_allocator {
    typedef T value_type;

    secure_allocator() noexcept {}
    template <typename U>
    secure_allocator(const secure_allocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        T* p = std::allocator<T>().allocate(n);
        if (p != nullptr)
            LockedPageManager::instance.LockRange(p, sizeof(T) * n);
        return p;
    }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr) {
            OPENSSL_cleanse(p, sizeof(T) * n);
            LockedPageManager::instance.UnlockRange(p, sizeof(T) * n);
        }
        std::allocator<T>().deallocate(p, n);
    }

    template <typename U>
    struct rebind {
        typedef secure_allocator<U> other;
    };
};

template <typename T, typename U>
bool operator==(const secure_allocator<T>&, const secure_allocator<U>&) { return true; }
template <typename T, typename U>
bool operator!=(const secure_allocator<T>&, const secure_allocator<U>&) { return false; }

// Heap allocator that wipes the whole block before freeing it.
template <typename T>
struct zero_after_free_allocator {
    typedef T value_type;

    zero_after_free_allocator() noexcept {}
    template <typename U>
    zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr)
            OPENSSL_cleanse(p, sizeof(T) * n);
        std::allocator<T>().deallocate(p, n);
    }

    template <typename U>
    struct rebind {
        typedef zero_after_free_allocator<U> other;
    };
};

template <typename T, typename U>
bool operator==(const zero_after_free_allocator<T>&, const zero_after_free_allocator<U>&) { return true; }
template <typename T, typename U>
bool operator!=(const zero_after_free_allocator<T>&, const zero_after_free_allocator<U>&) { return false; }

// Wallet passphrases.
typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char> > PassphraseString;

// Contents of every in-memory serialization stream and of the network's send buffers.
typedef std::vector<char, zero_after_free_allocator<char> > SerializeBuffer;

#endif
