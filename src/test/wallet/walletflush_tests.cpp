// The wallet-flush thread: no flush while any handle is open, one flush 2 quiet seconds after
// the last counted write (its rule driven on the test's own clock), once per process, and not
// at all with -flushwallet=0.
#include "wallet/walletdb.h"

#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/util.h"

#include <boost/thread.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace {

class WalletFlushTest : public WalletDirTest
{
protected:
    void SetUp() override
    {
        WalletDirTest::SetUp();
        ResetWalletFlushThreadForTesting();
        { CWalletDB create("wallet.dat", "cr+"); }
    }
    void TearDown() override
    {
        StopThread();
        SetArg("-flushwallet", "1");
        WalletDirTest::TearDown();
    }
    // Starts the thread and returns once it sleeps between its passes: it has then read the
    // record counter it starts from, so a later write counts as a change.
    void StartThread()
    {
        pthread = std::make_unique<boost::thread>(FlushBody, &nTid);
        ASSERT_TRUE(WaitFor([&] { return nTid.load() != 0; }));
        ASSERT_TRUE(WaitUntilAsleep(nTid)) << "the flush thread ended";
    }
    static void FlushBody(std::atomic<pid_t>* pTid)
    {
        *pTid = CurrentThreadId();
        ThreadFlushWalletDB("wallet.dat");
    }
    void StopThread()
    {
        if (!pthread)
            return;
        pthread->interrupt();
        pthread->join();
        pthread.reset();
    }
    static bool Flushed(const LogTail& log) { return log.Text().find("Flushing wallet.dat\n") != std::string::npos; }
    static bool Detached()
    {
        LOCK(bitdb.cs_db);
        return bitdb.mapFileUseCount.count("wallet.dat") == 0;
    }

    std::unique_ptr<boost::thread> pthread;
    std::atomic<pid_t> nTid{0};
};

// The rule on a clock of the test's own: passes at chosen times, 500 ms apart as the thread
// makes them.
TEST_F(WalletFlushTest, FlushesTwoQuietSecondsAfterTheLastWriteAndNeverWhileAHandleIsOpen)
{
    LogTail log;
    int64_t nNow = 1000000;
    CWalletFlushWatch watch("wallet.dat", nNow);
    // A handle on another file holds every flush back, however long it stays open.
    auto pother = std::make_unique<CWalletDB>("other.dat", "cr+");
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteName("addr", "label"));
    }
    for (int i = 0; i < 20; i++) {
        nNow += 500;
        EXPECT_FALSE(watch.Pass(nNow)) << "flushed while a handle was open, pass " << i;
    }
    EXPECT_FALSE(Flushed(log)) << "flushed while a handle was open";
    EXPECT_FALSE(Detached());

    // A burst of writes 300 ms apart (a pass sees each), then quiet: one flush, at the first
    // pass 2 seconds after the pass that saw the last write.
    pother.reset();
    for (int i = 0; i < 3; i++) {
        {
            CWalletDB db("wallet.dat");
            ASSERT_TRUE(db.WriteName(strprintf("addr%d", i), "label"));
        }
        nNow += 300;
        EXPECT_FALSE(watch.Pass(nNow)) << "flushed during the burst, write " << i;
    }
    const int64_t nLastSeen = nNow;
    EXPECT_FALSE(watch.Pass(nLastSeen + 1999)) << "flushed before 2 quiet seconds";
    EXPECT_FALSE(Flushed(log));
    EXPECT_TRUE(watch.Pass(nLastSeen + 2000)) << "no flush after 2 quiet seconds";
    const std::string strLog = log.Text();
    size_t nFlushed = strLog.find("Flushed wallet.dat ");
    ASSERT_NE(std::string::npos, nFlushed) << strLog;
    int nMillis = -1;
    EXPECT_EQ(1, sscanf(strLog.c_str() + nFlushed, "Flushed wallet.dat %dms\n", &nMillis));
    EXPECT_GE(nMillis, 0);
    EXPECT_TRUE(Detached());
    // Nothing written since: later passes leave the file alone.
    for (int i = 1; i <= 10; i++)
        EXPECT_FALSE(watch.Pass(nLastSeen + 2000 + 500 * i)) << "flushed again, pass " << i;
    EXPECT_EQ(log.Text().find("Flushing wallet.dat\n"), log.Text().rfind("Flushing wallet.dat\n")) << "flushed more than once";

    // The detached file is whole without the logs.
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
}

// The thread runs that rule on the wall clock: a write is flushed once the thread's passes see
// it quiet (a few seconds; the bound is a hang guard).
TEST_F(WalletFlushTest, TheThreadFlushesAQuietWrite)
{
    StartThread();
    LogTail log;
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteName("addr", "label"));
    }
    ASSERT_TRUE(WaitFor([&] { return Flushed(log) && Detached(); }, 60000, 20)) << "hang guard: no flush";
    StopThread();
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
}

TEST_F(WalletFlushTest, SecondThreadAndDisabledFlushReturnAtOnce)
{
    // Of two bodies started together one keeps running and the other returns at once.
    std::atomic<pid_t> nFirstTid{0}, nSecondTid{0};
    boost::thread first(FlushBody, &nFirstTid);
    boost::thread second(FlushBody, &nSecondTid);
    bool fFirstEnded = false, fSecondEnded = false;
    ASSERT_TRUE(WaitFor([&] {
        fFirstEnded = fFirstEnded || first.try_join_for(boost::chrono::milliseconds(1));
        fSecondEnded = fSecondEnded || second.try_join_for(boost::chrono::milliseconds(1));
        return fFirstEnded || fSecondEnded;
    })) << "hang guard: neither body returned";
    // The one still running is the flusher: a write made after the other returned, and once
    // the runner sleeps between passes (it has read the counter it starts from), is flushed.
    ASSERT_TRUE(WaitFor([&] { return nFirstTid.load() != 0 && nSecondTid.load() != 0; }));
    EXPECT_TRUE(WaitUntilAsleep(fFirstEnded ? nSecondTid : nFirstTid)) << "no body kept running";
    LogTail log;
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteName("addr", "label"));
    }
    EXPECT_TRUE(WaitFor([&] { return Flushed(log); }, 60000, 20)) << "no body kept running";
    fFirstEnded = fFirstEnded || first.try_join_for(boost::chrono::milliseconds(0));
    fSecondEnded = fSecondEnded || second.try_join_for(boost::chrono::milliseconds(0));
    EXPECT_FALSE(fFirstEnded && fSecondEnded) << "both bodies ended";
    first.interrupt();
    second.interrupt();
    first.join();
    second.join();

    ResetWalletFlushThreadForTesting();
    SetArg("-flushwallet", "0");
    boost::thread disabled(ThreadFlushWalletDB, std::string("wallet.dat"));
    EXPECT_TRUE(disabled.try_join_for(boost::chrono::seconds(10))) << "hang guard: the disabled body kept running";
    if (disabled.joinable()) {
        disabled.interrupt();
        disabled.join();
    }
}

} // namespace
