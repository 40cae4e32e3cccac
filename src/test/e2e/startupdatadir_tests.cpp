// ostrine-testnode on data directories it cannot use: a missing one, a file, and directories that
// cannot be written (empty, from an earlier run, or one whose network subdirectory cannot be
// made). Each start ends with status 1 and one line naming the path and the reason, and leaves
// every file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/testnode_fixture.h"

namespace {

std::string ReadBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every entry under the path with its bytes (directories with none).
std::map<std::string, std::string> Tree(const boost::filesystem::path& path)
{
    std::map<std::string, std::string> m;
    if (!boost::filesystem::is_directory(path)) {
        if (boost::filesystem::exists(path))
            m[path.string()] = ReadBytes(path);
        return m;
    }
    for (boost::filesystem::recursive_directory_iterator it(path), end; it != end; ++it)
        m[it->path().string()] = boost::filesystem::is_directory(it->path()) ? "<dir>" : ReadBytes(it->path());
    return m;
}

// Makes a directory unwritable for this process: its immutable flag when running as the
// superuser (whom the mode does not stop), its mode otherwise. Undone on destruction so the
// temporary directory can go. nErrno is what a write into it fails with.
class Unwritable
{
public:
    explicit Unwritable(const boost::filesystem::path& path) : path_(path)
    {
        if (geteuid() != 0) {
            fOk = chmod(path.c_str(), 0500) == 0;
            nErrno = EACCES;
            return;
        }
        fImmutable = true;
        nErrno = EPERM;
        fOk = SetImmutable(true);
    }
    ~Unwritable()
    {
        if (!fOk)
            return;
        if (fImmutable)
            SetImmutable(false);
        else
            chmod(path_.c_str(), 0700);
    }
    bool fOk = false;
    int nErrno = 0;

private:
    bool SetImmutable(bool fOn)
    {
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int nFlags = 0;
        bool fDone = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
        nFlags = fOn ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
        fDone = fDone && ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
        close(fd);
        return fDone;
    }
    const boost::filesystem::path path_;
    bool fImmutable = false;
};

std::vector<std::string> Args(const boost::filesystem::path& datadir, bool fTestnet)
{
    std::vector<std::string> v = {"-datadir=" + datadir.string(), "-usewallet", "-exitafterimport"};
    if (fTestnet)
        v.push_back("-testnet");
    return v;
}

// The path given as -datadir is missing or a file: refused before anything is read or made.
TEST(DataDirRun, AMissingOrFileDataDirectoryIsRefusedWithTheReason)
{
    TempDir dir;
    const boost::filesystem::path pathFile = dir.path() / "afile";
    std::ofstream(pathFile.string()) << "not a directory\n";
    struct Case {
        boost::filesystem::path path;
        std::string strErr;
    };
    const Case cases[] = {
        {dir.path() / "missing", "Error: Specified data directory \"" + (dir.path() / "missing").string() + "\" does not exist.\n"},
        {pathFile, "Error: Specified data directory \"" + pathFile.string() + "\" is not a directory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::map<std::string, std::string> before = Tree(dir.path());
        const RunResult r = RunNode(Args(c.path, false));
        EXPECT_EQ(1, r.nStatus);
        EXPECT_EQ(c.strErr, r.strErr);
        EXPECT_EQ(before, Tree(dir.path())) << "a refused start changed the disk";
    }
}

// A directory that cannot be written, fresh or holding an earlier run's files (whose "database"
// folder the orderly stop removed), or a plain directory in which the test network's folder
// cannot be made: one line with the directory and the system's reason, nothing changed but the
// lines the debug log gains where it already exists.
TEST(DataDirRun, AnUnwritableDataDirectoryIsNamedWithTheReason)
{
    TempDir dir;
    struct Case {
        const char* name;
        bool fEarlierRun; // a run of the node filled the directory first
        bool fTestnet;
        bool fNamesSubdirectory; // the message names the network's subdirectory that cannot be made
    };
    const Case cases[] = {
        {"empty", false, false, false},
        {"after an earlier run", true, false, false},
        {"the network's subdirectory cannot be made", false, true, true},
        {"the network's subdirectory after an earlier run", true, true, false},
    };
    int nRun = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::filesystem::path datadir = dir.path() / ("d" + std::to_string(nRun++));
        boost::filesystem::create_directories(datadir);
        if (c.fEarlierRun) {
            ASSERT_EQ(0, RunNode(Args(datadir, c.fTestnet)).nStatus);
        }
        const boost::filesystem::path pathLocked = c.fEarlierRun && c.fTestnet ? datadir / "testnet" : datadir;
        const boost::filesystem::path pathLog = (c.fTestnet ? datadir / "testnet" : datadir) / "debug.log";
        const std::map<std::string, std::string> before = Tree(datadir);
        Unwritable unwritable(pathLocked);
        if (!unwritable.fOk)
            GTEST_SKIP() << "cannot make a directory unwritable here: " << strerror(errno);
        const RunResult r = RunNode(Args(datadir, c.fTestnet));
        EXPECT_EQ(1, r.nStatus);
        const std::string strReason = strerror(unwritable.nErrno);
        EXPECT_EQ(c.fNamesSubdirectory ? "Error: Cannot create data directory " + (datadir / "testnet").string() + ": " + strReason + "\n"
                                       : "Error: Cannot write to data directory " + pathLocked.string() + ": " + strReason + "\n",
                  r.strErr);
        std::map<std::string, std::string> after = Tree(datadir);
        if (before.count(pathLog.string())) {
            ASSERT_EQ(1u, after.count(pathLog.string()));
            const std::string& strOld = before.at(pathLog.string());
            EXPECT_EQ(0u, after[pathLog.string()].compare(0, strOld.size(), strOld)) << "the debug log was rewritten";
            after[pathLog.string()] = strOld;
        }
        EXPECT_EQ(before, after) << "a refused start changed the disk";
    }
}

} // namespace
