#include "test/support/core/setup_fixture.h"

#include "test/support/core/uihandlers_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "util/util.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// Every test program keeps its data directory (and so its debug.log) in a temporary directory
// of its own, never in the user's home.
TempDir* ptempDataDir = nullptr;
pid_t pidOwner = 0;

void RemoveTestDataDir()
{
    if (getpid() == pidOwner) // a forked child (death test) must leave its parent's directory alone
        delete ptempDataDir;
}

} // namespace

void SetupTestProcess()
{
    ConnectDefaultUIHandlers();

    // A test program started by another one (a death test run in a fresh process, or a child
    // step) keeps its directory inside its parent's, which the parent removes at exit: such a
    // child often ends without running its own exit handlers.
    const char* pszParentDir = getenv("OSTRINE_TEST_PARENT_DIR");
    ptempDataDir = new TempDir(pszParentDir ? boost::filesystem::path(pszParentDir) : boost::filesystem::path());
    if (!pszParentDir)
        setenv("OSTRINE_TEST_PARENT_DIR", ptempDataDir->path().string().c_str(), 0);
    pidOwner = getpid();
    atexit(RemoveTestDataDir);
    SetArg("-datadir", ptempDataDir->path().string());
    ClearDatadirCache();
}

std::string TestDataPath(const std::string& name)
{
    return std::string(OSTRINE_TEST_DATA_DIR) + "/" + name;
}
