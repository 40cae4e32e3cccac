// Thread names, detached threads, sleeps and the notify commands.
#include "util/threads.h"

#include <boost/chrono/duration.hpp>

#include <cstdlib>
#include <sys/prctl.h>

void MilliSleep(int64_t n)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(n));
}

void RenameThread(const char* name)
{
    // The kernel cuts the name to 15 characters itself.
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

bool NewThread(void (*pfn)(void*), void* parg)
{
    try {
        boost::thread(pfn, parg).detach(); // nobody joins it
    } catch (boost::thread_resource_error& e) {
        OutputDebugStringF("Error creating thread: %s\n", e.what());
        return false;
    }
    return true;
}

void runCommand(const std::string& strCommand)
{
    int nErr = ::system(strCommand.c_str());
    if (nErr)
        OutputDebugStringF("runCommand error: system(%s) returned %d\n", strCommand.c_str(), nErr);
}
