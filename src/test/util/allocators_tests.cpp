/*
 * Replaces the global new and delete with versions on malloc and free, so that every freed block
 * passes one inspection hook, and uses the hook to check that the allocators zero memory before
 * returning it. A wipe test calls Watch on a live block, has it freed, then reads the count and
 * the zero flag; this state is global and holds one block at a time. Page-lock counting is tested
 * apart from that, with a fake locker that records calls for made-up addresses.
 */
#include "util/allocators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The replacement operator new and delete below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The test program replaces the global operator delete to look at a block the moment it is
// returned to the heap: a wiped block is all zeros there. Freed memory is never read.
namespace {
const void* g_watched = nullptr;
size_t g_watched_len = 0;
// Tells a block that was freed unwiped from one that was not freed at all: g_watched_zero is false
// in both cases.
int g_watched_seen = 0;
bool g_watched_zero = false;

// Runs inside every delete, so it must not itself use new or delete, which would enter it again.
void InspectBeforeFree(void* p)
{
    // The null check matters when nothing is watched: g_watched is null then, and deleting a null
    // pointer would count as a hit.
    if (p != nullptr && p == g_watched) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        g_watched_zero = true;
        for (size_t i = 0; i < g_watched_len; i++)
            if (b[i] != 0)
                g_watched_zero = false;
        g_watched_seen++;
    }
}

// len must not exceed the allocated size of the block, since the hook reads that many bytes from
// p.
void Watch(const void* p, size_t len)
{
    g_watched = p;
    g_watched_len = len;
    g_watched_seen = 0;
    g_watched_zero = false;
}
} // namespace

// Every plain and nothrow form is replaced so that libraries pair them consistently.
static void* AllocateBlock(size_t n) noexcept { return std::malloc(n ? n : 1); }
// The inspection has to come first, while the bytes still belong to the program.
static void FreeBlock(void* p) noexcept
{
    InspectBeforeFree(p);
    std::free(p);
}

// AllocateBlock asks malloc for at least one byte, because malloc(0) may return null. A null here
// therefore means failure, which plain new reports by throwing.
void* operator new(size_t n)
{
    void* p = AllocateBlock(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n)
{
    void* p = AllocateBlock(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
// The nothrow forms hand the null to the caller instead of throwing.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return AllocateBlock(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return AllocateBlock(n); }
void operator delete(void* p) noexcept { FreeBlock(p); }
void operator delete[](void* p) noexcept { FreeBlock(p); }
void operator delete(void* p, size_t) noexcept { FreeBlock(p); }
void operator delete[](void* p, size_t) noexcept { FreeBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { FreeBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { FreeBlock(p); }

namespace {

// Records the lock calls a manager makes; optionally refuses every lock, as the system does
// with a locked-memory limit of 0.
struct LockLog {
    std::vector<size_t> locked;
    std::vector<size_t> unlocked;
    bool refuse = false;
};

// Holds just a pointer to the log, so any copy of the locker records into the same LockLog, which
// must outlive it.
struct FakeLocker {
    LockLog* log = nullptr;
    bool Lock(const void* addr, size_t len)
    {
        EXPECT_EQ(len, 4096u);
        log->locked.push_back(reinterpret_cast<size_t>(addr));
        // The call is recorded before it is refused, so the same expectations hold whether or not
        // locks are granted.
        return !log->refuse;
    }
    bool Unlock(const void* addr, size_t len)
    {
        EXPECT_EQ(len, 4096u);
        log->unlocked.push_back(reinterpret_cast<size_t>(addr));
        return !log->refuse;
    }
};

typedef LockedPageManagerBase<FakeLocker> TestPageManager;

const size_t kPage = 4096;
// The fake locker records the address without reading through it, so no memory has to exist there.
void* At(size_t addr) { return reinterpret_cast<void*>(addr); }

class PageCounting : public ::testing::TestWithParam<bool>
{
protected:
    // Declared before manager, whose locker points to it: members are built in this order and
    // destroyed in reverse.
    LockLog log;
    TestPageManager manager{kPage, FakeLocker{&log}};
    void SetUp() override { log.refuse = GetParam(); }
};

} // namespace

TEST_P(PageCounting, BlocksSharingAPageLockItOnce)
{
    const size_t page = 0x10000 * kPage;
    manager.LockRange(At(page + 64), 32);
    EXPECT_EQ(log.locked, std::vector<size_t>{page});
    EXPECT_EQ(manager.GetPageLockCount(At(page)), 1);

    manager.LockRange(At(page + 512), 32);
    EXPECT_EQ(log.locked.size(), 1u);
    EXPECT_EQ(manager.GetPageLockCount(At(page)), 2);

    // The count falls from 2 to 1, so the page must stay locked for the other block.
    manager.UnlockRange(At(page + 64), 32);
    EXPECT_TRUE(log.unlocked.empty());
    EXPECT_EQ(manager.GetPageLockCount(At(page)), 1);

    manager.UnlockRange(At(page + 512), 32);
    EXPECT_EQ(log.unlocked, std::vector<size_t>{page});
    EXPECT_EQ(manager.GetLockedPageCount(), 0);
}

TEST_P(PageCounting, StraddlingBlockCountsOnBothPages)
{
    const size_t page = 0x20000 * kPage;
    // Covers page + 4080 to page + 4111, that is 16 bytes on each side of the boundary.
    manager.LockRange(At(page + kPage - 16), 32);
    EXPECT_EQ(log.locked, (std::vector<size_t>{page, page + kPage}));
    EXPECT_EQ(manager.GetLockedPageCount(), 2);
    EXPECT_EQ(manager.GetPageLockCount(At(page + kPage)), 1);

    // A block ending exactly at the page end touches one page only.
    manager.LockRange(At(page + kPage - 32), 32);
    EXPECT_EQ(manager.GetPageLockCount(At(page)), 2);
    EXPECT_EQ(manager.GetPageLockCount(At(page + kPage)), 1);

    // The second block still holds the first page, so only the second page is unlocked here.
    manager.UnlockRange(At(page + kPage - 16), 32);
    EXPECT_EQ(log.unlocked, std::vector<size_t>{page + kPage});
    manager.UnlockRange(At(page + kPage - 32), 32);
    EXPECT_EQ(log.unlocked, (std::vector<size_t>{page + kPage, page}));
    EXPECT_EQ(manager.GetLockedPageCount(), 0);
}

TEST_P(PageCounting, LargeRangeLocksEveryPageItTouches)
{
    const size_t page = 0x30000 * kPage;
    // 12288 bytes from offset 1 end at offset 12288, the first byte of the fourth page, so four
    // pages are touched and not three.
    manager.LockRange(At(page + 1), 3 * kPage);
    EXPECT_EQ(log.locked, (std::vector<size_t>{page, page + kPage, page + 2 * kPage, page + 3 * kPage}));
    manager.UnlockRange(At(page + 1), 3 * kPage);
    EXPECT_EQ(log.unlocked.size(), 4u);
    EXPECT_EQ(manager.GetLockedPageCount(), 0);
}

TEST_P(PageCounting, ZeroLengthRangeChangesNothing)
{
    const size_t page = 0x40000 * kPage;
    manager.LockRange(At(page), 0);
    manager.UnlockRange(At(page), 0);
    EXPECT_TRUE(log.locked.empty());
    EXPECT_TRUE(log.unlocked.empty());
    EXPECT_EQ(manager.GetLockedPageCount(), 0);
}

// false: the system locks pages; true: every lock call fails. The counts are the same.
INSTANTIATE_TEST_SUITE_P(LockCallsSucceedOrFail, PageCounting, ::testing::Bool());

TEST(PageCountingDeathTest, UnlockingAPageNeverLockedAsserts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#endif
    LockLog log;
    TestPageManager manager(kPage, FakeLocker{&log});
    // The pattern is matched against the text of the failed assertion, so it has to follow the
    // wording of that condition.
    EXPECT_DEATH(manager.UnlockRange(At(0x50000 * kPage), 8), "it != histogram.end\\(\\)");
}

TEST(PageCountingDeathTest, PageSizeMustBeAPowerOfTwo)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#endif
    LockLog log;
    // 3000 & 2999 is 2992 and not 0, as it would be for a power of two such as 4096.
    EXPECT_DEATH(TestPageManager(3000, FakeLocker{&log}), "page_size & \\(page_size-1\\)");
}

TEST(LockedPageManager, UsesTheSystemPageSize)
{
    const size_t page = LockedPageManager::instance.GetPageSize();
    EXPECT_GE(page, 4096u);
    EXPECT_EQ(page & (page - 1), 0u);
}

TEST(SecureAllocator, LocksPagesWhileBlockLives)
{
    // Other secure blocks may hold locks already, so the count is compared with its starting value
    // and not with 0.
    const int before = LockedPageManager::instance.GetLockedPageCount();
    {
        std::vector<unsigned char, secure_allocator<unsigned char> > secret(32, 0xAB);
        EXPECT_GE(LockedPageManager::instance.GetPageLockCount(secret.data()), 1);
        // The block may lie on a page that was locked before, so the number of pages need not
        // rise.
        EXPECT_GE(LockedPageManager::instance.GetLockedPageCount(), before + 0);
    }
    EXPECT_EQ(LockedPageManager::instance.GetLockedPageCount(), before);
}

TEST(SecureAllocator, WipesWholeCapacityBeforeFree)
{
    // The vector object is on the heap too, so that delete destroys it at a chosen point, after
    // Watch.
    std::vector<unsigned char, secure_allocator<unsigned char> >* v =
        new std::vector<unsigned char, secure_allocator<unsigned char> >();
    v->reserve(64);
    v->assign(10, 0x5A); // the wipe covers the capacity, not only the used part
    // Fills bytes 10 to 63 directly. A wipe of just the 10 used bytes would leave 0x77 behind and
    // clear the zero flag.
    memset(v->data() + 10, 0x77, 54);
    Watch(v->data(), 64);
    delete v;
    EXPECT_EQ(g_watched_seen, 1);
    EXPECT_TRUE(g_watched_zero);
}

TEST(SecureAllocator, PassphraseStringIsWiped)
{
    // The text must be long enough for a heap block of its own; characters kept inside the string
    // object would have an address that delete never receives.
    PassphraseString* s = new PassphraseString(100, 'p');
    Watch(s->data(), 100);
    delete s;
    EXPECT_EQ(g_watched_seen, 1);
    EXPECT_TRUE(g_watched_zero);
}

TEST(ZeroAfterFreeAllocator, WipesBeforeFree)
{
    SerializeBuffer* buf = new SerializeBuffer(1000, 'x');
    Watch(buf->data(), 1000);
    delete buf;
    EXPECT_EQ(g_watched_seen, 1);
    EXPECT_TRUE(g_watched_zero);
}

TEST(ZeroAfterFreeAllocator, ReallocationWipesTheOldBlock)
{
    SerializeBuffer buf(16, 'y');
    Watch(buf.data(), 16);
    // 65536 bytes do not fit the old block, so the content moves and the old block is freed while
    // buf lives on.
    buf.resize(1 << 16);
    EXPECT_EQ(g_watched_seen, 1);
    EXPECT_TRUE(g_watched_zero);
    Watch(nullptr, 0);
}

TEST(Allocators, InstancesCompareEqual)
{
    // Equal allocators may free each other's blocks, which is what containers rely on when they
    // swap or move storage.
    EXPECT_TRUE(secure_allocator<char>() == secure_allocator<int>());
    EXPECT_FALSE(secure_allocator<char>() != secure_allocator<char>());
    EXPECT_TRUE(zero_after_free_allocator<char>() == zero_after_free_allocator<long>());
}
