#include "test_setup.h"

#include "ui_handlers.h"
#include "util_fixtures.h"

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

    ptempDataDir = new TempDir();
    pidOwner = getpid();
    atexit(RemoveTestDataDir);
    SetArg("-datadir", ptempDataDir->path().string());
    ClearDatadirCache();
}

std::string TestDataPath(const std::string& name)
{
    return std::string(OSTRINE_TEST_DATA_DIR) + "/" + name;
}
