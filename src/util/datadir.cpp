// Where the node's files live, and the small file operations the block files, the peer address
// file and the start-up need.
#include "util/datadir.h"

#include "util/options.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// One flag per cached directory (0 plain, 1 network-specific). Set only after the path is stored,
// so a reader that sees it set may use the path without the lock.
std::atomic<bool> fCachedPath[2] = {{false}, {false}};

} // namespace

fs::path GetDefaultDataDir()
{
    const char* pszHome = getenv("HOME");
    fs::path pathRet;
    if (pszHome == NULL || strlen(pszHome) == 0)
        pathRet = fs::path("/");
    else
        pathRet = fs::path(pszHome);
    return pathRet / ".dazuzedezuv";
}

const fs::path& GetDataDir(bool fNetSpecific)
{
    static fs::path pathCached[2];
    static boost::mutex csPathCached;

    const int nIndex = fNetSpecific ? 1 : 0;
    fs::path& path = pathCached[nIndex];

    if (fCachedPath[nIndex].load(std::memory_order_acquire))
        return path;

    boost::mutex::scoped_lock lock(csPathCached);
    if (fCachedPath[nIndex].load(std::memory_order_acquire))
        return path; // another thread derived it meanwhile

    if (IsArgSet("-datadir")) {
        path = fs::system_complete(GetArg("-datadir", std::string()));
        if (!fs::is_directory(path)) {
            // Not cached: every later call checks again, and the caller treats empty as fatal.
            path = "";
            return path;
        }
    } else {
        path = GetDefaultDataDir();
    }
    if (fNetSpecific && GetBoolArg("-testnet", false))
        path /= "testnet";

    fs::create_directory(path);

    fCachedPath[nIndex].store(true, std::memory_order_release);
    return path;
}

std::string DataDirOptionError()
{
    const std::string strGiven = GetArg("-datadir", std::string());
    try {
        if (boost::filesystem::is_directory(GetDataDir(false)))
            return "";
    } catch (const fs::filesystem_error& e) {
        // Only the default directory is created here: -datadir must name an existing one.
        return "Cannot create data directory \"" + e.path1().string() + "\": " + e.code().message();
    }
    boost::system::error_code ec;
    const fs::file_status status = fs::status(fs::system_complete(strGiven), ec);
    if (fs::exists(status))
        return "Specified data directory \"" + strGiven + "\" is not a directory.";
    return "Specified data directory \"" + strGiven + "\" does not exist.";
}

void ClearDatadirCache()
{
    fCachedPath[0].store(false);
    fCachedPath[1].store(false);
}

fs::path GetConfigFile()
{
    fs::path pathConfigFile(GetArg("-conf", std::string("dazuzedezuv.conf")));
    if (!pathConfigFile.has_root_directory())
        pathConfigFile = GetDataDir(false) / pathConfigFile;
    return pathConfigFile;
}

fs::path GetPidFile()
{
    fs::path pathPidFile(GetArg("-pid", std::string("zezerozidove.pid")));
    if (!pathPidFile.has_root_directory())
        pathPidFile = GetDataDir(true) / pathPidFile;
    return pathPidFile;
}

bool RenameOver(const fs::path& src, const fs::path& dest)
{
    return rename(src.string().c_str(), dest.string().c_str()) == 0;
}

void FileCommit(FILE* fileout)
{
    fflush(fileout);
    fdatasync(fileno(fileout));
}

int GetFilesize(FILE* file)
{
    long nSavePos = ftell(file);
    long nFilesize = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        nFilesize = ftell(file);
    fseek(file, nSavePos, SEEK_SET);
    return (int)nFilesize;
}

bool TruncateFile(FILE* file, unsigned int nLength)
{
    return ftruncate(fileno(file), nLength) == 0;
}

int RaiseFileDescriptorLimit(int nMinFD)
{
    struct rlimit limitFD;
    if (getrlimit(RLIMIT_NOFILE, &limitFD) != -1) {
        if (limitFD.rlim_cur < (rlim_t)nMinFD) {
            limitFD.rlim_cur = nMinFD;
            if (limitFD.rlim_cur > limitFD.rlim_max)
                limitFD.rlim_cur = limitFD.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limitFD);
            getrlimit(RLIMIT_NOFILE, &limitFD);
        }
        return limitFD.rlim_cur > (rlim_t)INT_MAX ? INT_MAX : (int)limitFD.rlim_cur;
    }
    return nMinFD; // cannot tell: assume the wanted number is available
}

void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length)
{
    // Summed in 64 bits: the end of a range near 4 GiB must not wrap around.
    off_t nEndPos = (off_t)offset + (off_t)length;
    posix_fallocate(fileno(file), 0, nEndPos);
}
