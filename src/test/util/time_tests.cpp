// The clock with mock time, the median filter and the network-adjusted time.
#include "util/util.h"

#include "test/support/core/util_fixture.h"
#include "util/uiinterface.h"

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

const std::string strClockWarning = "Warning: Please check that your computer's date and time are correct! If your "
                                    "clock is wrong Dazuzedezuv will not work properly.";

// A fixed clock and a message-box handler that records what the time check raises.
class TimeDataTest : public testing::Test
{
protected:
    struct Box {
        std::string message, caption;
        unsigned int style;
    };
    std::vector<Box> boxes;
    boost::signals2::scoped_connection connection;
    static const int64_t nNow = 1700000000;

    void SetUp() override
    {
        SetMockTime(nNow);
        SetMiscWarning("");
        connection = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& message, const std::string& caption, unsigned int style) {
                boxes.push_back({message, caption, style});
                return false;
            });
    }
    void TearDown() override
    {
        SetMockTime(0);
        fDebug = false;
    }

    // Peers "peer1", "peer2", ... in turn, each reporting our clock plus the given offset.
    void AddPeers(CTimeData& data, const std::vector<int64_t>& offsets)
    {
        for (int64_t offset : offsets)
            data.Add("peer" + std::to_string(++nPeers), nNow + offset);
    }
    int nPeers = 0;
};

} // namespace

TEST(GetTime, MockTimeReplacesTheClockButNotTheMilliseconds)
{
    // Each reading is bracketed by readings of the system clock taken before and after it, so
    // no verdict depends on how long the calls take. time() may lag the microsecond clock by a
    // tick: the brackets allow a second for that, not for speed.
    SetMockTime(1234);
    EXPECT_EQ(GetTime(), 1234);
    EXPECT_EQ(GetAdjustedTime(), 1234 + GetTimeOffset());
    const int64_t nSecondsBefore = (int64_t)time(NULL);
    const int64_t nMillis = GetTimeMillis(); // the wall clock, not the mock time
    const int64_t nSecondsAfter = (int64_t)time(NULL);
    EXPECT_GE(nMillis, (nSecondsBefore - 1) * 1000);
    EXPECT_LT(nMillis, (nSecondsAfter + 2) * 1000);
    SetMockTime(0);
    const int64_t nBefore = (int64_t)time(NULL);
    const int64_t nTime = GetTime();
    const int64_t nAfter = (int64_t)time(NULL);
    EXPECT_GE(nTime, nBefore);
    EXPECT_LE(nTime, nAfter);
    const int64_t nMicrosBefore = GetTimeMicros();
    const int64_t nMillisBetween = GetTimeMillis();
    const int64_t nMicrosAfter = GetTimeMicros();
    EXPECT_GE(nMillisBetween, nMicrosBefore / 1000);
    EXPECT_LE(nMillisBetween, nMicrosAfter / 1000);
}

TEST(CMedianFilter, MedianOfAWindow)
{
    CMedianFilter<int> filter(5, 15);
    EXPECT_EQ(filter.size(), 1);
    EXPECT_EQ(filter.median(), 15);

    CMedianFilter<int> even(10, 4);
    even.input(7);
    EXPECT_EQ(even.median(), 5); // the mean of the two middle values, in integers

    filter.input(20); // 15 20
    EXPECT_EQ(filter.median(), 17);
    filter.input(30); // 15 20 30
    EXPECT_EQ(filter.median(), 20);
    filter.input(3); // 3 15 20 30
    EXPECT_EQ(filter.median(), 17);
    filter.input(5); // 3 5 15 20 30
    EXPECT_EQ(filter.median(), 15);
    filter.input(-1); // the oldest (15) drops out: -1 3 5 20 30
    EXPECT_EQ(filter.size(), 5);
    EXPECT_EQ(filter.median(), 5);
    EXPECT_EQ(filter.sorted(), (std::vector<int>{-1, 3, 5, 20, 30}));

    CMedianFilter<int64_t> negative(4, -3);
    negative.input(-4);
    EXPECT_EQ(negative.median(), -3); // integer division truncates towards zero

    // Peers report their start heights: the mean of two extreme values must not overflow.
    CMedianFilter<int> high(8, std::numeric_limits<int>::max());
    high.input(std::numeric_limits<int>::max());
    EXPECT_EQ(high.median(), std::numeric_limits<int>::max());
    CMedianFilter<int64_t> low(8, std::numeric_limits<int64_t>::min());
    low.input(std::numeric_limits<int64_t>::min() + 1);
    EXPECT_EQ(low.median(), std::numeric_limits<int64_t>::min() + 1); // -(2^64 - 1) / 2, truncated
}

TEST_F(TimeDataTest, OffsetIsTheMedianOfAnOddCountOfAtLeastFive)
{
    CTimeData data;
    LogCapture log;
    AddPeers(data, {10, 20, 30});
    EXPECT_EQ(data.Samples().size(), 4);
    EXPECT_EQ(data.GetOffset(), 0); // three peers only log
    AddPeers(data, {40});
    EXPECT_EQ(data.GetOffset(), 20); // 0 10 20 30 40
    AddPeers(data, {1000});
    EXPECT_EQ(data.GetOffset(), 20); // six samples: kept
    AddPeers(data, {1000});
    EXPECT_EQ(data.GetOffset(), 30); // seven: recomputed
    EXPECT_TRUE(boxes.empty());

    EXPECT_TRUE(log.Contains("Added time data, samples 2, offset +10 (+0 minutes)\n"));
    EXPECT_TRUE(log.Contains("Added time data, samples 5, offset +40 (+0 minutes)\nnTimeOffset = +20  (+0 minutes)\n"));
    EXPECT_TRUE(log.Contains("nTimeOffset = +30  (+0 minutes)\n"));
    EXPECT_FALSE(log.Contains("samples 6, offset +1000 (+16 minutes)\nnTimeOffset"));
}

TEST_F(TimeDataTest, EachAddressGivesOneSample)
{
    CTimeData data;
    data.Add("10.0.0.1", nNow + 5);
    data.Add("10.0.0.1", nNow + 500); // again, perhaps from another port
    EXPECT_EQ(data.Samples().size(), 2);
    EXPECT_EQ(data.Samples().sorted(), (std::vector<int64_t>{0, 5}));
}

TEST_F(TimeDataTest, SeventyMinutesIsTheLimit)
{
    struct Case {
        int64_t offset;
        int64_t expected;
    };
    const Case cases[] = {{4199, 4199}, {4200, 0}, {-4199, -4199}, {-4200, 0}};
    for (const Case& c : cases) {
        CTimeData data;
        AddPeers(data, {c.offset, c.offset, c.offset, c.offset});
        EXPECT_EQ(data.GetOffset(), c.expected) << c.offset;
    }
}

// Peers control the time field of their version messages: the most negative offset has no
// 64-bit magnitude, and must still count as far off rather than wrap to a small one.
TEST_F(TimeDataTest, MostNegativeOffsetIsFarOff)
{
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    CTimeData data;
    for (int i = 0; i < 4; i++)
        data.Add("peer" + std::to_string(++nPeers), nMin + nNow); // offset exactly nMin
    EXPECT_EQ(data.GetOffset(), 0);
    // No sample lies within five minutes, so the clock warning is given.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, strClockWarning);

    // A peer time so early that its difference from ours leaves the 64-bit range is far off too.
    CTimeData data2;
    for (int i = 0; i < 4; i++)
        data2.Add("peer" + std::to_string(++nPeers), nMin + 1);
    EXPECT_EQ(data2.GetOffset(), 0);
}

TEST_F(TimeDataTest, FarClockWarnsOnceWhenNoPeerIsClose)
{
    CTimeData data;
    LogCapture log;
    AddPeers(data, {4000, 5000, 6000, 7000}); // median 5000
    EXPECT_EQ(data.GetOffset(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, strClockWarning);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].style, (unsigned int)STYLE_WARNING);
    EXPECT_EQ(GetMiscWarning(), strClockWarning);
    EXPECT_TRUE(log.Contains("*** " + strClockWarning + "\n"));

    AddPeers(data, {8000, 9000});
    EXPECT_EQ(boxes.size(), 1u); // once per process
}

TEST_F(TimeDataTest, NoWarningWhenOnePeerIsClose)
{
    CTimeData data;
    AddPeers(data, {100, 5000, 6000, 7000});
    EXPECT_EQ(data.GetOffset(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(GetMiscWarning(), "");
}

TEST_F(TimeDataTest, DebugListsTheSortedSamples)
{
    fDebug = true;
    CTimeData data;
    LogCapture log;
    AddPeers(data, {-30, 20, 10, 40});
    EXPECT_TRUE(log.Contains("-30  +0  +10  +20  +40  |  nTimeOffset = +10  (+0 minutes)\n"));
}

TEST_F(TimeDataTest, FullWindowNeverRecomputes)
{
    CTimeData data;
    AddPeers(data, std::vector<int64_t>(198, 10)); // 199 samples with our own
    EXPECT_EQ(data.Samples().size(), 199);
    EXPECT_EQ(data.GetOffset(), 10);
    AddPeers(data, std::vector<int64_t>(300, 2000));
    EXPECT_EQ(data.Samples().size(), 200);
    EXPECT_EQ(data.Samples().median(), 2000);
    EXPECT_EQ(data.GetOffset(), 10); // the count stays even
}

TEST_F(TimeDataTest, ProcessWideOffsetFeedsAdjustedTime)
{
    AddTimeSample("192.0.2.1", nNow + 60);
    AddTimeSample("192.0.2.2", nNow + 60);
    AddTimeSample("192.0.2.3", nNow + 60);
    AddTimeSample("192.0.2.4", nNow + 60);
    EXPECT_EQ(timeData.Samples().size(), 5);
    EXPECT_EQ(GetTimeOffset(), 60);
    EXPECT_EQ(GetAdjustedTime(), nNow + 60);
}
