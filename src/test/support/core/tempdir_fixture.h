// Temporary directories for tests, benchmarks, fuzz targets and tools: each a fresh directory
// with a random name, removed with everything in it when its owner goes (a scope, a static, or
// the handler at exit of ScratchDir). No locks: a TempDir belongs to one thread.
#ifndef OSTRINE_TEST_SUPPORT_TEMPDIR_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_TEMPDIR_FIXTURE_H

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempDir
{
public:
    // A new directory under base, or under the system's temporary directory when base is empty,
    // named strPrefix and random characters.
    explicit TempDir(const boost::filesystem::path& base = boost::filesystem::path(),
                     const std::string& strPrefix = "ostrine-test")
    {
        path_ = (base.empty() ? boost::filesystem::temp_directory_path() : base) /
                boost::filesystem::unique_path(strPrefix + "-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        // The standard library's remove_all: Boost 1.74's directory iterator frees with the wrong
        // deallocator, which the address sanitizer reports.
        std::error_code ec;
        std::filesystem::remove_all(path_.string(), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
};

// The directory of this process's scratch files, on memory-backed storage when there is one:
// made on the first call, removed at exit by a handler of its own (static objects of the node
// may be gone by then). First called from one thread.
inline const boost::filesystem::path& ScratchDir()
{
    static TempDir* pdir = nullptr;
    if (!pdir) {
        pdir = new TempDir(boost::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "", "ostrine-scratch");
        atexit([] { delete pdir; });
    }
    return pdir->path();
}

#endif // OSTRINE_TEST_SUPPORT_TEMPDIR_FIXTURE_H
