// The debug log, error() and the exception reports.
#include "util/util.h"

#include "test/support/core/tempdir_fixture.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// The log stream is opened once per process, so every test of this program shares one data
// directory, set before the first message.
class LogEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        dir_.reset(new TempDir());
        SetArg("-datadir", dir_->path().string());
        // Drops a directory that may have been resolved earlier, so that the next lookup uses the
        // new -datadir.
        ClearDatadirCache();
    }
    void TearDown() override { dir_.reset(); }
    static fs::path LogPath() { return dir_->path() / "debug.log"; }

private:
    static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> LogEnvironment::dir_;
// googletest takes ownership of the object. SetUp runs later, from RUN_ALL_TESTS, when dir_ has
// been initialized.
testing::Environment* const logEnvironment = testing::AddGlobalTestEnvironment(new LogEnvironment);

// A missing file gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path)
{
    fs::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& content)
{
    fs::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Captures what the log file gains during a test, with the switches back to their defaults.
class LogTest : public testing::Test
{
protected:
    // The switches are reset before the first message, since console or debugger mode would keep
    // it out of the file and leave the log unopened. The size is taken last, so the line break is
    // not part of Written().
    void SetUp() override
    {
        fPrintToConsole = false;
        fPrintToDebugger = false;
        fLogTimestamps = false;
        OutputDebugStringF("\n"); // ends any open line and opens the log
        ASSERT_TRUE(fs::exists(LogEnvironment::LogPath()));
        nStart_ = fs::file_size(LogEnvironment::LogPath());
    }
    void TearDown() override
    {
        fPrintToConsole = false;
        fPrintToDebugger = false;
        fLogTimestamps = false;
        SetMockTime(0);
    }
    // Skips what stood in the file at SetUp. substr throws if the file has become shorter than
    // nStart_, so tests that rotate or cut the log use ReadFile instead.
    std::string Written() const { return ReadFile(LogEnvironment::LogPath()).substr(nStart_); }

private:
    uintmax_t nStart_ = 0;
};

} // namespace

TEST_F(LogTest, WritesToDebugLogInTheDataDirectory)
{
    // The result is the number of characters written: "hello log 7" has 11 and the line break
    // makes 12.
    EXPECT_EQ(OutputDebugStringF("hello %s %d\n", "log", 7), 12);
    EXPECT_EQ(Written(), "hello log 7\n");
}

TEST_F(LogTest, TimestampStartsEachLineOnce)
{
    fLogTimestamps = true;
    SetMockTime(1700000000); // the prefix uses the mock time
    // The prefix "2023-11-14 22:13:20 " has 20 characters with its trailing space, and the text
    // has 10.
    EXPECT_EQ(OutputDebugStringF("part one, "), 20 + 10);
    // Continues the open line, so there is no prefix and just the 9 characters of "part two" and
    // its break count.
    EXPECT_EQ(OutputDebugStringF("part %s\n", "two"), 9);
    EXPECT_EQ(OutputDebugStringF("next\n"), 20 + 5);
    EXPECT_EQ(Written(), "2023-11-14 22:13:20 part one, part two\n"
                         "2023-11-14 22:13:20 next\n");
}

TEST_F(LogTest, LineEndIsTakenFromTheFormatNotTheOutput)
{
    fLogTimestamps = true;
    SetMockTime(1700000000);
    OutputDebugStringF("%s", "ends with a break\n"); // the format does not end a line
    // Gets no prefix: the format before it was "%s", so the line still counts as open although a
    // break was written.
    OutputDebugStringF("more\n");
    EXPECT_EQ(Written(), "2023-11-14 22:13:20 ends with a break\nmore\n");
}

TEST_F(LogTest, ConsoleModeWritesOnlyToStandardOutput)
{
    fPrintToConsole = true;
    fLogTimestamps = true;
    testing::internal::CaptureStdout();
    int n = OutputDebugStringF("to console %d\n", 1);
    // The capture ends before the expectations, so that a failure message goes to the real output.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 13);
    EXPECT_EQ(out, "to console 1\n"); // no time prefix
    EXPECT_EQ(Written(), "");
}

TEST_F(LogTest, DebuggerModeWritesNothing)
{
    fPrintToDebugger = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(OutputDebugStringF("nowhere\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Written(), "");
}

TEST_F(LogTest, ErrorLogsAndReturnsFalse)
{
    // error() adds both the "ERROR: " prefix and the line break; the format has neither.
    EXPECT_FALSE(error("x %d", 5));
    EXPECT_EQ(Written(), "ERROR: x 5\n");
}

TEST_F(LogTest, ExceptionReports)
{
    testing::internal::CaptureStderr();
    // A null pointer is the case of a handler that has no exception object, and is reported as
    // unknown.
    PrintExceptionContinue(NULL, "Runaway exception");
    std::runtime_error e("boom");
    PrintExceptionContinue(&e, "net");
    std::string err = testing::internal::GetCapturedStderr();

    const std::string unknown = "UNKNOWN EXCEPTION       \ndazuzedezuv in Runaway exception       \n";
    // St13runtime_error is the type name as GCC and Clang encode it under the Itanium C++ ABI;
    // another ABI would give other text here.
    const std::string known = "EXCEPTION: St13runtime_error       \nboom       \ndazuzedezuv in net       \n";
    const std::string expected = "\n\n************************\n" + unknown + "\n" +
                                 "\n\n************************\n" + known + "\n";
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(err, expected);
    // The second report has replaced the first as the warning, and it comes without the line of
    // stars.
    EXPECT_EQ(GetMiscWarning(), known);
}

TEST_F(LogTest, PrintExceptionRethrows)
{
    testing::internal::CaptureStderr();
    try {
        // PrintException must be called while the exception is being handled. The outer handler
        // catches std::logic_error, which shows that the original object is passed on and not a
        // copy cut down to std::exception.
        try {
            throw std::logic_error("inner");
        } catch (std::exception& e) {
            PrintException(&e, "msghand");
        }
        ADD_FAILURE() << "PrintException returned";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "inner"); // the same exception passes on
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetMiscWarning(), "EXCEPTION: St11logic_error       \ninner       \ndazuzedezuv in msghand       \n");
}

TEST_F(LogTest, ReopenFollowsARotatedFile)
{
    fs::path path = LogEnvironment::LogPath(), rotated = path.string() + ".1";
    OutputDebugStringF("before rotation\n");
    // On POSIX systems an open stream follows the file and not its name, so the next message still
    // lands in the renamed file.
    fs::rename(path, rotated);
    OutputDebugStringF("still the old file\n"); // no reopen requested yet
    // Setting the flag is just a request; the next message carries it out and clears it.
    fReopenDebugLog = true;
    OutputDebugStringF("in the new file\n");
    EXPECT_FALSE(fReopenDebugLog);
    EXPECT_EQ(ReadFile(path), "in the new file\n");
    std::string old = ReadFile(rotated);
    EXPECT_NE(old.find("before rotation\nstill the old file\n"), std::string::npos);
    fs::remove(rotated);
}

TEST_F(LogTest, FailedReopenKeepsWritingToTheOpenStream)
{
    fs::path path = LogEnvironment::LogPath(), rotated = path.string() + ".1";
    fs::rename(path, rotated);
    fs::create_directory(path); // the log's name cannot be opened as a file now
    fReopenDebugLog = true;
    EXPECT_EQ(OutputDebugStringF("kept\n"), 5);
    // The request is cleared even though the open failed.
    EXPECT_FALSE(fReopenDebugLog);
    EXPECT_NE(ReadFile(rotated).find("kept\n"), std::string::npos);

    // A later request succeeds once the name is free again.
    fs::remove(path);
    fReopenDebugLog = true;
    OutputDebugStringF("back\n");
    EXPECT_EQ(ReadFile(path), "back\n");
    EXPECT_EQ(ReadFile(rotated).find("back\n"), std::string::npos);
    fs::remove(rotated);
}

TEST_F(LogTest, ShrinkKeepsTheLast200000BytesOfABigLog)
{
    fs::path path = LogEnvironment::LogPath();
    std::string exact(10000000, 'a');
    WriteFile(path, exact);
    ShrinkDebugFile();
    EXPECT_EQ(fs::file_size(path), 10000000u); // at the limit: left alone

    // 9800001 + 200000 is 10000001 bytes, one above the limit. The two letters show that the end
    // of the file is what remains.
    std::string big = std::string(9800001, 'a') + std::string(200000, 'b');
    WriteFile(path, big);
    ShrinkDebugFile();
    EXPECT_EQ(ReadFile(path), std::string(200000, 'b'));

    OutputDebugStringF("after shrink\n"); // the open stream appends to the cut file
    EXPECT_EQ(ReadFile(path), std::string(200000, 'b') + "after shrink\n");
}

TEST_F(LogTest, LinesOfConcurrentThreadsStayWhole)
{
    const int nThreads = 4, nLines = 200;
    boost::thread_group threads;
    // t is captured by value, because the loop changes it while the threads run.
    for (int t = 0; t < nThreads; t++)
        threads.create_thread([t] {
            for (int i = 0; i < nLines; i++)
                OutputDebugStringF("thread %d line %03d of the concurrency test\n", t, i);
        });
    threads.join_all();

    std::string written = Written();
    std::map<int, int> nextLine;
    size_t pos = 0, count = 0;
    while (pos < written.size()) {
        size_t end = written.find('\n', pos);
        // Must stop the test: with no line break found, end + 1 would wrap to 0 and the loop would
        // start over without end.
        ASSERT_NE(end, std::string::npos);
        int t = -1, i = -1;
        std::string line = written.substr(pos, end - pos);
        ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d of the concurrency test", &t, &i), 2) << line;
        // sscanf does not check the text after the last number, so the line is rebuilt from both
        // numbers and compared whole.
        EXPECT_EQ(line, strprintf("thread %d line %03d of the concurrency test", t, i));
        EXPECT_EQ(i, nextLine[t]++); // each thread's lines in its own order
        pos = end + 1;
        count++;
    }
    // 4 threads with 200 lines each make 800; this catches lines missing at the end of a thread.
    EXPECT_EQ(count, (size_t)(nThreads * nLines));
}

TEST(DebugLogUnavailable, LoggingIsOffWhenTheFileCannotBeOpened)
{
    // Needs a process whose first message meets an unopenable log: run it in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program anew for the child, which sets up its own temporary
    // directory and has not opened the log. This is a plain TEST because the SetUp of LogTest
    // would write a message first. The exit code is 0 only if both messages returned 0 and no log
    // file appeared.
    EXPECT_EXIT(
        {
            fs::create_directory(LogEnvironment::LogPath()); // a directory where the file would be
            int n1 = OutputDebugStringF("lost\n");
            fs::remove(LogEnvironment::LogPath());
            int n2 = OutputDebugStringF("lost too\n"); // the open is never retried
            bool fNoFile = !fs::exists(LogEnvironment::LogPath());
            fs::remove_all(LogEnvironment::LogPath().parent_path()); // exit skips the tear-down
            exit(n1 == 0 && n2 == 0 && fNoFile ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
