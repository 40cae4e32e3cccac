// Thread names, the thread wrappers, detached threads and shell commands.
#include "util/util.h"

#include "test/support/core/util_fixture.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/prctl.h>

namespace {

// Reports the name of the calling thread, so the tests call it inside the thread under test and
// pass the result out through a captured string that they read only after the join.
std::string CurrentThreadName()
{
    // PR_GET_NAME can write 16 bytes, 15 characters and the terminating null, so the buffer must
    // not be smaller.
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// A one-shot event that a test thread waits on, with a bound so a broken test cannot hang.
class Event
{
public:
    void Set()
    {
        boost::mutex::scoped_lock lock(mutex_);
        // Changed under the mutex, so a waiter cannot find the flag false and then miss the
        // notification before it has begun to wait.
        fSet_ = true;
        cond_.notify_all();
    }
    bool WaitFor(int nMillis)
    {
        boost::mutex::scoped_lock lock(mutex_);
        // The predicate lets a Set that came before the wait count and ignores spurious wake-ups.
        // On a timeout the result is the flag's last state, so false means the event did not
        // happen in time.
        return cond_.wait_for(lock, boost::chrono::milliseconds(nMillis), [this] { return fSet_; });
    }

private:
    boost::mutex mutex_;
    boost::condition_variable cond_;
    bool fSet_ = false;
};

} // namespace

TEST(RenameThread, PlatformKeepsFifteenCharacters)
{
    struct Case {
        const char* name;
        const char* seen;
    };
    // The last name has 19 characters: the 12 of "dazuzedezuv-" and the first three of "msghand"
    // fill the 15 that fit.
    const Case cases[] = {
        {"short", "short"},
        {"talvane-lock-wa", "talvane-lock-wa"}, // exactly 15
        {"dazuzedezuv-msghand", "dazuzedezuv-msg"},
    };
    for (const Case& c : cases) {
        std::string seen;
        // Each case renames a thread of its own, which leaves the name of the test runner's thread
        // alone.
        boost::thread t([&] {
            RenameThread(c.name);
            seen = CurrentThreadName();
        });
        t.join();
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(TraceThread, NamesLogsAndRuns)
{
    LogCapture log;
    std::string seen;
    // Taking the address of a function template needs its argument spelled out, since
    // boost::thread offers nothing to deduce it from.
    boost::thread t(&TraceThread<std::function<void()> >, "msghand", std::function<void()>([&] {
                        seen = CurrentThreadName();
                    }));
    t.join();
    EXPECT_EQ(seen, "dazuzedezuv-msg");
    // The two lines are sought as one string, so anything logged between them would fail the test.
    EXPECT_TRUE(log.Contains("msghand thread start\nmsghand thread exit\n")) << log.Written();
}

TEST(TraceThread, PlainFunctionPointer)
{
    LogCapture log;
    // Static, because only a lambda without captures converts to a plain function pointer.
    static bool fRan = false;
    void (*pfn)() = [] { fRan = true; };
    boost::thread t(&TraceThread<void (*)()>, "dnsseed", pfn);
    t.join();
    EXPECT_TRUE(fRan);
    EXPECT_TRUE(log.Contains("dnsseed thread start\ndnsseed thread exit\n"));
}

TEST(TraceThread, InterruptionEndsTheThread)
{
    LogCapture log;
    Event started;
    boost::thread t(&TraceThread<std::function<void()> >, "net", std::function<void()>([&] {
                        started.Set();
                        while (true)
                            MilliSleep(10); // an interruption point
                    }));
    // Once this returns the callback is running, so the interruption meets the sleeping loop and
    // not the thread's start-up.
    ASSERT_TRUE(started.WaitFor(10000));
    t.interrupt();
    // A bounded join turns an ignored interruption into a failed assertion instead of an endless
    // wait.
    ASSERT_TRUE(t.try_join_for(boost::chrono::seconds(10)));
    EXPECT_TRUE(log.Contains("net thread start\n"));
    EXPECT_TRUE(log.Contains("net thread interrupt\n"));
    EXPECT_FALSE(log.Contains("net thread exit\n"));
}

TEST(TraceThread, ExceptionIsReportedAndPassedOn)
{
    LogCapture log;
    testing::internal::CaptureStderr();
    bool fPassedOn = false;
    boost::thread t([&] {
        // The catch has to be inside the thread: an exception that leaves a thread function ends
        // the process.
        try {
            TraceThread("addcon", [] { throw std::runtime_error("socket gone"); });
        } catch (const std::runtime_error&) {
            fPassedOn = true;
        }
    });
    t.join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fPassedOn);
    // St13runtime_error is the mangled type name that GCC and Clang give, so this text depends on
    // the compiler's ABI. The trailing blanks are part of the expected format.
    const std::string report = "EXCEPTION: St13runtime_error       \nsocket gone       \ndazuzedezuv in addcon       \n";
    EXPECT_EQ(GetMiscWarning(), report);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_TRUE(log.Contains("addcon thread start\n\n\n************************\n" + report));
}

TEST(LoopForever, PeriodZeroCallsBackToBack)
{
    LogCapture log;
    std::atomic<int> nCalls(0);
    Event enough;
    boost::thread t(&LoopForever<std::function<void()> >, "dumpaddr", std::function<void()>([&] {
                        // Equality rather than a lower bound makes exactly one call signal the
                        // event, although the loop goes on past 1000.
                        if (++nCalls == 1000)
                            enough.Set();
                        // Gives the loop a place to be interrupted that does not depend on any
                        // sleep between calls.
                        boost::this_thread::interruption_point();
                    }),
                    (int64_t)0);
    ASSERT_TRUE(enough.WaitFor(10000));
    t.interrupt();
    ASSERT_TRUE(t.try_join_for(boost::chrono::seconds(10)));
    EXPECT_GE(nCalls.load(), 1000);
    EXPECT_TRUE(log.Contains("dumpaddr thread start\n"));
    EXPECT_TRUE(log.Contains("dumpaddr thread stop\n"));
}

TEST(LoopForever, SleepsBeforeEachCallAndStopsDuringTheSleep)
{
    LogCapture log;
    std::atomic<int> nCalls(0);
    std::string seen;
    boost::thread t(&LoopForever<std::function<void()> >, "dumpaddr", std::function<void()>([&] { nCalls++; }),
                    (int64_t)900000);
    // Boost keeps an interruption pending until the next interruption point, so it makes no
    // difference whether the thread has reached its sleep yet.
    t.interrupt(); // interrupted during the first sleep, before any call
    ASSERT_TRUE(t.try_join_for(boost::chrono::seconds(10)));
    EXPECT_EQ(nCalls.load(), 0);
    EXPECT_TRUE(log.Contains("dumpaddr thread start\ndumpaddr thread stop\n"));
}

namespace {

void SetEvent(void* p)
{
    static_cast<Event*>(p)->Set();
}

} // namespace

TEST(NewThread, RunsTheFunctionDetached)
{
    static Event done; // outlives the detached thread
    EXPECT_TRUE(NewThread(&SetEvent, &done));
    // A detached thread cannot be joined, so the event is the test's only sign that the function
    // ran.
    EXPECT_TRUE(done.WaitFor(10000));
}

TEST(RunCommand, LogsTheRawStatusOfAFailure)
{
    LogCapture log;
    runCommand("true");
    runCommand("exit 1");
    // system() returns a wait status with the exit code in its second byte, so exit 1 reads as 1 *
    // 256. Comparing the whole log also shows that the successful command wrote nothing.
    EXPECT_EQ(log.Written(), "runCommand error: system(exit 1) returned 256\n");
}
