// The wallet-flush thread: no flush while any handle is open, one flush 2 quiet seconds after
// the last counted write, once per process, and not at all with -flushwallet=0.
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
    void StartThread() { pthread = std::make_unique<boost::thread>(ThreadFlushWalletDB, std::string("wallet.dat")); }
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
};

TEST_F(WalletFlushTest, FlushesTwoQuietSecondsAfterTheLastWriteAndNeverWhileAHandleIsOpen)
{
    StartThread();
    LogTail log;
    // A handle on another file holds every flush back.
    auto pother = std::make_unique<CWalletDB>("other.dat", "cr+");
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteName("addr", "label"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_FALSE(Flushed(log)) << "flushed while a handle was open";
    EXPECT_FALSE(Detached());

    // A burst of writes, then quiet: one flush, not before 2 seconds have passed.
    pother.reset();
    auto tLastWrite = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; i++) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CWalletDB db("wallet.dat");
        tLastWrite = std::chrono::steady_clock::now();
        ASSERT_TRUE(db.WriteName(strprintf("addr%d", i), "label"));
    }
    ASSERT_TRUE(WaitFor([&] { return Flushed(log); }, 6000, 20));
    const auto nQuietMillis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tLastWrite).count();
    EXPECT_GE(nQuietMillis, 2000);
    EXPECT_LE(nQuietMillis, 4000); // noticed within a poll, flushed at the first poll past 2 s
    ASSERT_TRUE(WaitFor([&] { return log.Text().find("ms\n", log.Text().find("Flushed wallet.dat ")) != std::string::npos; }));
    const std::string strLog = log.Text();
    size_t nFlushed = strLog.find("Flushed wallet.dat ");
    ASSERT_NE(std::string::npos, nFlushed);
    int nMillis = -1;
    EXPECT_EQ(1, sscanf(strLog.c_str() + nFlushed, "Flushed wallet.dat %dms\n", &nMillis));
    EXPECT_GE(nMillis, 0);
    EXPECT_TRUE(Detached());
    EXPECT_EQ(strLog.find("Flushing wallet.dat\n"), strLog.rfind("Flushing wallet.dat\n")) << "flushed more than once";

    // The detached file is whole without the logs.
    StopThread();
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", nullptr));
}

TEST_F(WalletFlushTest, SecondThreadAndDisabledFlushReturnAtOnce)
{
    // Of two bodies started together one keeps running and the other returns at once.
    boost::thread first(ThreadFlushWalletDB, std::string("wallet.dat"));
    boost::thread second(ThreadFlushWalletDB, std::string("wallet.dat"));
    bool fFirstEnded = false, fSecondEnded = false;
    ASSERT_TRUE(WaitFor([&] {
        fFirstEnded = fFirstEnded || first.try_join_for(boost::chrono::milliseconds(1));
        fSecondEnded = fSecondEnded || second.try_join_for(boost::chrono::milliseconds(1));
        return fFirstEnded || fSecondEnded;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // past a poll of the one that runs
    EXPECT_FALSE(fFirstEnded && fSecondEnded) << "no body kept running";
    EXPECT_FALSE(first.try_join_for(boost::chrono::milliseconds(1)) && second.try_join_for(boost::chrono::milliseconds(1)));
    first.interrupt();
    second.interrupt();
    first.join();
    second.join();

    ResetWalletFlushThreadForTesting();
    SetArg("-flushwallet", "0");
    boost::thread disabled(ThreadFlushWalletDB, std::string("wallet.dat"));
    EXPECT_TRUE(disabled.try_join_for(boost::chrono::seconds(5)));
}

} // namespace
