/*
 * Prepares the environment of a client process, composes its options and passes them to
 * TalvaneMain as a C argument vector. UseProgramHome has to run before RunTalvaneMain, because the
 * program takes its directories and platform from those variables.
 */
#include "test/support/qt/qtprogram_fixture.h"

#include "qt/talvane.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <sys/stat.h>

void UseProgramHome(const boost::filesystem::path& home)
{
    boost::filesystem::create_directories(home / "config");
    boost::filesystem::create_directories(home / "run");
    chmod((home / "run").string().c_str(), 0700);
    setenv("HOME", home.string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").string().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").string().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
}

std::vector<std::string> ProgramArgs(const boost::filesystem::path& dataDir, const std::vector<std::string>& vExtra)
{
    std::vector<std::string> vArgs = {"-testnet", "-datadir=" + dataDir.string(), "-listen=0", "-dnsseed=0",
                                      "-upnp=0", "-discover=0", "-gen=0"};
    vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
    return vArgs;
}

int RunTalvaneMain(const std::vector<std::string>& vArgs)
{
    umask(077);
    // argv points into these strings, so the copy must outlive the call and must not grow once the
    // pointers are taken.
    std::vector<std::string> vCopy = vArgs;
    vCopy.insert(vCopy.begin(), "ostrine-qt");
    std::vector<char*> argv;
    for (std::string& s : vCopy)
        argv.push_back(&s[0]);
    // The closing null is not counted: seven arguments give argc 8 and nine entries in argv.
    argv.push_back(nullptr);
    int argc = (int)vCopy.size();
    return TalvaneMain(argc, argv.data());
}
