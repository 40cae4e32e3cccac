// The script-check queue over test check types: every check runs once across the workers and
// the master, a failure gives a false verdict and skips what is still pending, the batch sizes,
// the scope guard, and the workers' end at thread interruption.
#include "node/checkqueue.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace {

// Counts its runs in a counter of the test and returns a fixed result. The default check
// (what Add leaves in the caller's vector) counts nothing and passes.
struct CountingCheck
{
    std::atomic<int>* pRuns = nullptr;
    bool fResult = true;

    CountingCheck() = default;
    CountingCheck(std::atomic<int>* pRunsIn, bool fResultIn) : pRuns(pRunsIn), fResult(fResultIn) {}

    void swap(CountingCheck& other)
    {
        std::swap(pRuns, other.pRuns);
        std::swap(fResult, other.fResult);
    }
    bool operator()()
    {
        if (pRuns)
            pRuns->fetch_add(1, std::memory_order_relaxed);
        return fResult;
    }
};

// Records its id in run order; for queues without workers, where the master runs everything.
struct OrderCheck
{
    std::vector<int>* pOrder = nullptr;
    int nId = -1;
    bool fResult = true;

    void swap(OrderCheck& other)
    {
        std::swap(pOrder, other.pOrder);
        std::swap(nId, other.nId);
        std::swap(fResult, other.fResult);
    }
    bool operator()()
    {
        pOrder->push_back(nId);
        return fResult;
    }
};

// A flag that threads wait on with a bound; std primitives, so waiting is no interruption point.
class Flag
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> lock(mtx);
        fSet = true;
        cond.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds duration)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cond.wait_for(lock, duration, [this] { return fSet; });
    }

private:
    std::mutex mtx;
    std::condition_variable cond;
    bool fSet = false;
};

// Marks that it started, then runs until released or for 300 ms.
struct SlowCheck
{
    Flag* pStarted = nullptr;
    Flag* pRelease = nullptr;

    void swap(SlowCheck& other)
    {
        std::swap(pStarted, other.pStarted);
        std::swap(pRelease, other.pRelease);
    }
    bool operator()()
    {
        pStarted->Set();
        pRelease->WaitFor(std::chrono::milliseconds(300));
        return true;
    }
};

// Worker threads in a thread group, as the node starts them; interrupted and joined at the end.
class WorkerPool
{
public:
    WorkerPool(CCheckQueue<CountingCheck>& queue, int nWorkers)
    {
        for (int i = 0; i < nWorkers; i++)
            group.create_thread([&queue] { queue.Loop(false); });
    }
    ~WorkerPool() { Stop(); }

    // Interrupts and joins; false when the workers did not end within the bound.
    bool Stop()
    {
        if (fStopped)
            return true;
        fStopped = true;
        group.interrupt_all();
        boost::thread joiner([this] { group.join_all(); });
        return joiner.try_join_for(boost::chrono::seconds(10));
    }

private:
    boost::thread_group group;
    bool fStopped = false;
};

// Runs one round: nChecks checks added in vectors of up to nChunk, the one at iFail (if any)
// failing. Returns the verdict; runs[i] counts the runs of check i.
bool RunRound(CCheckQueue<CountingCheck>& queue, std::vector<std::atomic<int>>& runs, int iFail, size_t nChunk)
{
    for (auto& n : runs)
        n = 0;
    CCheckQueueControl<CountingCheck> control(&queue);
    std::vector<CountingCheck> vChecks;
    for (size_t i = 0; i < runs.size(); i++) {
        vChecks.emplace_back(&runs[i], (int)i != iFail);
        if (vChecks.size() == nChunk) {
            control.Add(vChecks);
            vChecks.clear();
        }
    }
    control.Add(vChecks);
    return control.Wait();
}

TEST(CheckQueue, BatchIsAShareOfThePendingChecksCappedAndAtLeastOne)
{
    struct Case { size_t nPending; int nTotal; int nIdle; unsigned int nMaxBatch; unsigned int nExpected; };
    const Case cases[] = {
        {1000, 4, 3, 128, 125},  // three workers and the master, three of them idle: 1000 / 8
        {5, 4, 3, 128, 1},       // fewer checks than threads: still one
        {1, 1, 0, 128, 1},       // the master alone with one check
        {10, 1, 0, 128, 5},      // the master alone takes half
        {100000, 4, 3, 128, 128}, // a long stack is taken in capped batches
        {9, 2, 0, 2, 2},
        {0, 1, 0, 128, 1},       // never zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCheckQueue<CountingCheck>::BatchSize(c.nPending, c.nTotal, c.nIdle, c.nMaxBatch), c.nExpected)
            << c.nPending << " pending, total " << c.nTotal << ", idle " << c.nIdle;
}

TEST(CheckQueue, MasterAloneRunsBatchesFromTheBackAndSkipsAfterAFailure)
{
    // Without workers the master runs every check, taking batches from the back of the stack.
    // A failing check ends its batch, and every later batch is discarded without running.
    struct Case { int nChecks; unsigned int nMaxBatch; int iFail; std::vector<int> ran; };
    const std::vector<Case> cases = {
        {6, 128, -1, {5, 4, 3, 2, 1, 0}},
        {10, 4, 6, {9, 8, 7, 6}},      // failure ends the first batch of 4 (10 / 2 capped)
        {10, 128, 7, {9, 8, 7}},       // first batch of 5; 6 and 5 skipped after the failure
        {10, 128, 5, {9, 8, 7, 6, 5}}, // failure at the end of the first batch
        {10, 128, 4, {9, 8, 7, 6, 5, 4}}, // second batch (5 / 2 = 2) stops at the failure
        {10, 128, 9, {9}},
    };
    for (const Case& c : cases) {
        CCheckQueue<OrderCheck> queue(c.nMaxBatch);
        std::vector<int> order;
        {
            CCheckQueueControl<OrderCheck> control(&queue);
            std::vector<OrderCheck> vChecks(c.nChecks);
            for (int i = 0; i < c.nChecks; i++)
                vChecks[i] = OrderCheck{&order, i, i != c.iFail};
            control.Add(vChecks);
            EXPECT_EQ(control.Wait(), c.iFail < 0);
        }
        EXPECT_EQ(order, c.ran) << c.nChecks << " checks, batch " << c.nMaxBatch << ", failing " << c.iFail;

        // The next round starts with a clean verdict.
        CCheckQueueControl<OrderCheck> control(&queue);
        std::vector<OrderCheck> vNext(3);
        for (int i = 0; i < 3; i++)
            vNext[i] = OrderCheck{&order, 100 + i, true};
        control.Add(vNext);
        EXPECT_TRUE(control.Wait());
    }
}

TEST(CheckQueue, AddLeavesEmptyChecksInTheCallersVector)
{
    CCheckQueue<CountingCheck> queue(128);
    std::vector<std::atomic<int>> runs(4);
    CCheckQueueControl<CountingCheck> control(&queue);
    std::vector<CountingCheck> vChecks;
    for (auto& n : runs)
        vChecks.emplace_back(&n, true);
    control.Add(vChecks);
    ASSERT_EQ(vChecks.size(), 4u);
    for (const CountingCheck& check : vChecks)
        EXPECT_EQ(check.pRuns, nullptr);
    EXPECT_TRUE(control.Wait());
    for (auto& n : runs)
        EXPECT_EQ(n.load(), 1);
}

TEST(CheckQueue, ControlWithoutQueueRunsNothingAndPasses)
{
    std::atomic<int> nRuns{0};
    CCheckQueueControl<CountingCheck> control(nullptr);
    std::vector<CountingCheck> vChecks{{&nRuns, false}, {&nRuns, false}};
    control.Add(vChecks);
    EXPECT_TRUE(control.Wait());
    EXPECT_EQ(nRuns.load(), 0);
}

TEST(CheckQueue, WaitWithNothingAddedPasses)
{
    CCheckQueue<CountingCheck> queue(128);
    WorkerPool pool(queue, 3);
    for (int i = 0; i < 3; i++) {
        CCheckQueueControl<CountingCheck> control(&queue);
        std::vector<CountingCheck> vEmpty;
        control.Add(vEmpty);
        EXPECT_TRUE(control.Wait());
    }
}

TEST(CheckQueue, EveryCheckRunsOnceAcrossWorkersAndMaster)
{
    struct Case { int nWorkers; size_t nChecks; size_t nChunk; unsigned int nMaxBatch; };
    const Case cases[] = {
        {0, 1000, 7, 128},
        {1, 1, 1, 128},
        {3, 1000, 1000, 128},
        {3, 1000, 1, 128},    // one check per Add: one worker woken each time
        {7, 20000, 13, 128},
        {7, 5000, 50, 1},     // batches of one
    };
    for (const Case& c : cases) {
        CCheckQueue<CountingCheck> queue(c.nMaxBatch);
        WorkerPool pool(queue, c.nWorkers);
        std::vector<std::atomic<int>> runs(c.nChecks);
        EXPECT_TRUE(RunRound(queue, runs, -1, c.nChunk));
        size_t nOnce = 0;
        for (auto& n : runs)
            nOnce += n.load() == 1;
        EXPECT_EQ(nOnce, c.nChecks) << c.nWorkers << " workers, " << c.nChecks << " checks";
    }
}

TEST(CheckQueue, FailingCheckGivesFalseAndTheNextRoundStartsClean)
{
    CCheckQueue<CountingCheck> queue(128);
    WorkerPool pool(queue, 3);
    for (int iFail : {0, 499, 999}) {
        std::vector<std::atomic<int>> runs(1000);
        EXPECT_FALSE(RunRound(queue, runs, iFail, 10)) << "failing " << iFail;
        // The failing check ran (it alone lowers the verdict); nothing ran twice.
        EXPECT_EQ(runs[iFail].load(), 1);
        for (auto& n : runs)
            ASSERT_LE(n.load(), 1);

        std::vector<std::atomic<int>> runsClean(1000);
        EXPECT_TRUE(RunRound(queue, runsClean, -1, 10));
        for (auto& n : runsClean)
            ASSERT_EQ(n.load(), 1);
    }
}

TEST(CheckQueue, ManyRoundsBackToBack)
{
    CCheckQueue<CountingCheck> queue(16);
    WorkerPool pool(queue, 4);
    std::mt19937 rng(7);
    for (int nRound = 0; nRound < 500; nRound++) {
        size_t nChecks = rng() % 300;
        int iFail = (nChecks > 0 && rng() % 4 == 0) ? (int)(rng() % nChecks) : -1;
        std::vector<std::atomic<int>> runs(nChecks);
        bool fResult = RunRound(queue, runs, iFail, 1 + rng() % 20);
        ASSERT_EQ(fResult, iFail < 0) << "round " << nRound;
        for (size_t i = 0; i < nChecks; i++) {
            if (iFail < 0 || (int)i == iFail)
                ASSERT_EQ(runs[i].load(), 1) << "round " << nRound << ", check " << i;
            else
                ASSERT_LE(runs[i].load(), 1) << "round " << nRound << ", check " << i;
        }
    }
}

TEST(CheckQueue, ControlDestroyedWithoutWaitDrainsTheQueue)
{
    CCheckQueue<CountingCheck> queue(128);
    WorkerPool pool(queue, 2);
    std::vector<std::atomic<int>> runs(500);
    {
        // An early return: the guard goes out of scope before Wait.
        CCheckQueueControl<CountingCheck> control(&queue);
        std::vector<CountingCheck> vChecks;
        for (auto& n : runs)
            vChecks.emplace_back(&n, true);
        control.Add(vChecks);
    }
    for (auto& n : runs)
        ASSERT_EQ(n.load(), 1);
    // The queue is at rest again: a new round works (the guard asserts that on construction).
    std::vector<std::atomic<int>> runsNext(10);
    EXPECT_TRUE(RunRound(queue, runsNext, -1, 10));
}

// A master that builds a second guard while its first round is still open.
void OpenSecondControlWhileARoundIsOpen()
{
    CCheckQueue<CountingCheck> queue(128);
    std::atomic<int> nRuns{0};
    CCheckQueueControl<CountingCheck> control(&queue);
    std::vector<CountingCheck> vChecks(1, CountingCheck(&nRuns, true));
    control.Add(vChecks);
    CCheckQueueControl<CountingCheck> second(&queue);
}

TEST(CheckQueueDeathTest, SecondControlOnAQueueNotAtRestIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OpenSecondControlWhileARoundIsOpen(), "nTodo == 0");
}

TEST(CheckQueue, InterruptedWorkersEndPromptly)
{
    // Idle workers: the wait for work is an interruption point.
    {
        CCheckQueue<CountingCheck> queue(128);
        WorkerPool pool(queue, 4);
        std::vector<std::atomic<int>> runs(100);
        EXPECT_TRUE(RunRound(queue, runs, -1, 100));
        EXPECT_TRUE(pool.Stop());
    }
    // Interrupted in the middle of a round: the checks already taken still finish, the master
    // gets the full verdict, and the workers end once the stack is empty.
    {
        auto queue = std::make_unique<CCheckQueue<CountingCheck>>(8);
        WorkerPool pool(*queue, 4);
        std::vector<std::atomic<int>> runs(5000);
        CCheckQueueControl<CountingCheck> control(queue.get());
        std::vector<CountingCheck> vChecks;
        for (auto& n : runs)
            vChecks.emplace_back(&n, true);
        control.Add(vChecks);
        bool fStopped = pool.Stop();
        EXPECT_TRUE(control.Wait());
        for (auto& n : runs)
            ASSERT_EQ(n.load(), 1);
        EXPECT_TRUE(fStopped);
        if (!fStopped)
            queue.release(); // workers still inside: never free what they use
    }
}

TEST(CheckQueue, InterruptedMasterStillWaitsForItsChecks)
{
    // The master's thread is interrupted (shutdown) while a worker runs its check: the verdict
    // must still wait for that check, which reads data the master is about to free.
    CCheckQueue<SlowCheck> queue(1);
    boost::thread_group workers;
    workers.create_thread([&queue] { queue.Loop(false); });
    Flag started, release, interrupted;
    bool fThrew = false, fResult = false, fStillPending = false;
    boost::thread master([&] {
        CCheckQueueControl<SlowCheck> control(&queue);
        std::vector<SlowCheck> vChecks(1);
        vChecks[0].pStarted = &started;
        vChecks[0].pRelease = &release;
        control.Add(vChecks);
        if (!interrupted.WaitFor(std::chrono::seconds(10)))
            return;
        try {
            fResult = control.Wait();
        } catch (const boost::thread_interrupted&) {
            fThrew = true;
        }
        release.Set();
        fStillPending = boost::this_thread::interruption_requested();
    });
    ASSERT_TRUE(started.WaitFor(std::chrono::seconds(10))); // the worker holds the check
    master.interrupt();
    interrupted.Set();
    master.join();
    release.Set();
    workers.interrupt_all();
    workers.join_all();

    EXPECT_FALSE(fThrew);
    EXPECT_TRUE(fResult);
    EXPECT_TRUE(fStillPending) << "the interruption is kept for the master's next interruption point";
}

} // namespace
