// Reads what the debug log gained while a test ran. A LogTail belongs to the test's thread and
// only reads the file.
#ifndef OSTRINE_TEST_SUPPORT_LOGTAIL_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_LOGTAIL_FIXTURE_H

#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

// Notes the size of debug.log on construction; Text() gives the bytes appended since.
class LogTail
{
public:
    LogTail() : nStart(Size()) {}

    std::string Text() const
    {
        std::ifstream in(Path().string(), std::ios::binary);
        in.seekg((std::streamoff)nStart);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static boost::filesystem::path Path() { return GetDataDir(true) / "debug.log"; }
    static uintmax_t Size()
    {
        boost::system::error_code ec;
        uintmax_t n = boost::filesystem::file_size(Path(), ec);
        return ec ? 0 : n;
    }

    uintmax_t nStart;
};

#endif // OSTRINE_TEST_SUPPORT_LOGTAIL_FIXTURE_H
