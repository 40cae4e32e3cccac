// The client program's body (TalvaneMain) run the way its process tests and benchmarks run it:
// in a home of its own (settings store, autostart and runtime directories inside it) on the
// offscreen platform, with an argument vector built from strings. Called in a forked child, from
// its only thread, before the application object exists.
#ifndef OSTRINE_TEST_SUPPORT_QT_QTPROGRAM_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_QTPROGRAM_FIXTURE_H

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// Makes home/config and home/run (mode 0700) and points HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR at them; offscreen platform, TZ=UTC.
void UseProgramHome(const boost::filesystem::path& home);

// The isolated options of a run on the test network in dataDir (no listening, seeds, UPnP,
// discovery or mining), then vExtra.
std::vector<std::string> ProgramArgs(const boost::filesystem::path& dataDir, const std::vector<std::string>& vExtra);

// TalvaneMain with "ostrine-qt" and vArgs as its command line, under the program's file mask.
int RunTalvaneMain(const std::vector<std::string>& vArgs);

#endif // OSTRINE_TEST_SUPPORT_QT_QTPROGRAM_FIXTURE_H
