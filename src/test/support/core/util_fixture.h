// Fixtures for tests that touch the process-wide options and data directory. The option maps
// have no lock: use these from the test's thread while no other thread reads the options.
#ifndef OSTRINE_TEST_SUPPORT_UTIL_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_UTIL_FIXTURE_H

#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Replaces both option maps with the given options, each with one value. The test program's
// -datadir stays unless the options give one: without it the next GetDataDir, and the debug log
// if it opens then, would be the home directory's.
inline void SetOptions(const std::vector<std::pair<std::string, std::string> >& vArgs)
{
    const bool fHadDataDir = mapArgs.count("-datadir") > 0;
    const std::string strDataDir = fHadDataDir ? mapArgs["-datadir"] : std::string();
    mapArgs.clear();
    mapMultiArgs.clear();
    if (fHadDataDir)
        mapArgs["-datadir"] = strDataDir;
    for (const auto& arg : vArgs) {
        mapArgs[arg.first] = arg.second;
        mapMultiArgs[arg.first].push_back(arg.second);
    }
}

// Inverts the byte at nOffset of the file (damage for the checks that must find it).
inline bool FlipFileByte(const boost::filesystem::path& path, long nOffset)
{
    FILE* file = fopen(path.string().c_str(), "r+b");
    if (!file)
        return false;
    fseek(file, nOffset, SEEK_SET);
    const int ch = fgetc(file);
    fseek(file, nOffset, SEEK_SET);
    const bool fOk = ch != EOF && fputc(ch ^ 0xff, file) != EOF;
    fclose(file);
    return fOk;
}

// Saves the option maps on construction and restores them, with a cleared data-directory cache,
// on destruction, so a test may parse its own command line.
class ArgsGuard
{
public:
    ArgsGuard() : savedArgs_(mapArgs), savedMultiArgs_(mapMultiArgs) { ClearDatadirCache(); }
    ~ArgsGuard()
    {
        mapArgs = savedArgs_;
        mapMultiArgs = savedMultiArgs_;
        ClearDatadirCache();
    }
    ArgsGuard(const ArgsGuard&) = delete;
    ArgsGuard& operator=(const ArgsGuard&) = delete;

private:
    std::map<std::string, std::string> savedArgs_;
    std::map<std::string, std::vector<std::string> > savedMultiArgs_;
};

// What the debug log gains from construction on: the log in GetDataDir(true) at that time.
class LogCapture
{
public:
    LogCapture() : path_(GetDataDir(true) / "debug.log")
    {
        OutputDebugStringF("\n"); // opens the log and ends any open line
        nStart_ = boost::filesystem::file_size(path_);
    }
    std::string Written() const
    {
        std::string content;
        FILE* file = fopen(path_.string().c_str(), "rb");
        if (!file)
            return content;
        fseek(file, (long)nStart_, SEEK_SET);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), file)) > 0)
            content.append(buf, n);
        fclose(file);
        return content;
    }
    bool Contains(const std::string& text) const { return Written().find(text) != std::string::npos; }

private:
    boost::filesystem::path path_;
    uintmax_t nStart_ = 0;
};

// ParseParameters over a program name and the given arguments.
inline void ParseArgs(std::initializer_list<std::string> args)
{
    std::vector<std::string> strs;
    strs.push_back("ostrine-test");
    strs.insert(strs.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& s : strs)
        argv.push_back(s.c_str());
    ParseParameters((int)argv.size(), argv.data());
}

#endif // OSTRINE_TEST_SUPPORT_UTIL_FIXTURE_H
