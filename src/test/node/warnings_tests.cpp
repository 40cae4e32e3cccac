// The misc warning set by one thread while another reads the status bar: the text has its own
// lock in the core, so the status bar always shows a whole text that was set. Under the thread
// sanitizer this also checks that the two threads never touch the text unsynchronised.
#include <gtest/gtest.h>

#include "node/validation.h"
#include "util/warnings.h"

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

TEST(Warnings, MiscWarningSetWhileTheStatusBarIsRead)
{
    // Long enough to live on the heap, so an unsynchronised read could see freed or torn storage.
    const std::string strShort(40, 'a');
    const std::string strLong(400, 'b');
    SetMiscWarning(strShort);

    std::atomic<bool> fStop(false);
    std::atomic<int> nWrites(0);
    // The writer goes on until the reader has what it needs, however the two are scheduled.
    std::thread writer([&] {
        for (int i = 0; !fStop.load(); i++) {
            SetMiscWarning(i % 2 ? strShort : strLong);
            nWrites.fetch_add(1);
        }
    });

    // Read until both texts were seen after the writer started and 2,000 reads were made; the
    // time bound is a hang guard.
    std::set<std::string> seen;
    int nReads = 0;
    int nTorn = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen.size() < 2 || nReads < 2000) && std::chrono::steady_clock::now() < deadline) {
        const std::string strStatusBar = GetWarnings("statusbar");
        nReads++;
        if (strStatusBar == strShort || strStatusBar == strLong)
            seen.insert(strStatusBar);
        else
            nTorn++;
    }
    fStop = true;
    writer.join();

    EXPECT_EQ(nTorn, 0) << "the status bar showed a text that was never set";
    EXPECT_EQ(seen.size(), 2u) << "hang guard: the reads did not overlap the writes";
    EXPECT_GT(nWrites.load(), 0);
    EXPECT_EQ(GetMiscWarning(), nWrites.load() % 2 ? strLong : strShort); // the last write stays
    SetMiscWarning("");
    EXPECT_EQ(GetWarnings("statusbar"), "");
}

} // namespace
