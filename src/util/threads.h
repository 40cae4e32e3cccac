// The frame of the node's threads: names, detached threads, interruptible sleeps, the bodies of
// named and periodic threads, and the shell commands of the notify options.
//
// Locks: none; these keep no shared state. The thread bodies log through the debug log, whose
// lock is a leaf, and report an escaping exception as the misc warning (util/warnings.h).
#ifndef OSTRINE_UTIL_THREADS_H
#define OSTRINE_UTIL_THREADS_H

#include "util/debuglog.h"
#include "util/strencodings.h"

#include <boost/thread.hpp>

#include <cstdint>
#include <exception>
#include <string>

// Sleeps; an interruption point of the thread library.
void MilliSleep(int64_t n);
// Names the calling thread for the operating system, which keeps the first 15 characters.
void RenameThread(const char* name);
// Starts a detached thread running pfn(parg); logs and returns false when it cannot be created.
bool NewThread(void (*pfn)(void*), void* parg);
// Runs the command through the shell and waits; a non-zero status is logged.
void runCommand(const std::string& strCommand);

// Body of a named, logged thread: names it "dazuzedezuv-<name>", logs its start and end, lets an
// interruption end it, and reports any other exception with PrintException, which passes it on
// and so ends the process.
template <typename Callable>
void TraceThread(const char* name, Callable func)
{
    std::string s = strprintf("dazuzedezuv-%s", name);
    RenameThread(s.c_str());
    try {
        OutputDebugStringF("%s thread start\n", name);
        func();
        OutputDebugStringF("%s thread exit\n", name);
    } catch (boost::thread_interrupted&) {
        OutputDebugStringF("%s thread interrupt\n", name);
        throw;
    } catch (std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(NULL, name);
    }
}

// Body of a periodic thread: named and logged like TraceThread; sleeps nMilliseconds (when
// positive) and calls func, for ever, until interrupted.
template <typename Callable>
void LoopForever(const char* name, Callable func, int64_t nMilliseconds)
{
    std::string s = strprintf("dazuzedezuv-%s", name);
    RenameThread(s.c_str());
    OutputDebugStringF("%s thread start\n", name);
    try {
        while (true) {
            if (nMilliseconds > 0)
                MilliSleep(nMilliseconds);
            func();
        }
    } catch (boost::thread_interrupted&) {
        OutputDebugStringF("%s thread stop\n", name);
        throw;
    } catch (std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(NULL, name);
    }
}

#endif
