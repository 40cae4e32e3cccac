// The node's start-up AppInit2 and its ordered Shutdown, the two reporting functions of start-up,
// the signal handlers and the thread body that turns a stop request into an interruption.
//
// AppInit2 and Shutdown run in the caller's thread (the GUI thread of the client); the stop
// request itself (StartShutdown, ShutdownRequested in node/abort.h) and fReopenDebugLog are
// atomic flags that the signal handlers set and any thread reads. Shutdown lets one thread at a
// time through its own lock; everything else here keeps no state but the data-directory lock,
// taken once by start-up and held until the process exits.
#ifndef OSTRINE_INIT_INIT_H
#define OSTRINE_INIT_INIT_H

#include <string>

#include <boost/thread/thread.hpp>

// Records which option names the command line itself gave (names only, never values), so that
// start-up can refuse -checkpointkey and warn about -rpcpassword there while the configuration
// file may give them. Called by the entry point after ParseParameters, before AppInit2.
void NoteCommandLine(int argc, const char* const argv[]);

// The whole start-up, stage by stage in the caller's thread; long-running threads go into the
// caller's group. True when every stage ran and no stop was requested meanwhile; false after the
// first fatal error (already shown through InitError), a refused rebuild, a -printblock* dump, a
// stop request seen after the block database loaded, a failed -salvagewallet or too little disk
// space. What it created stays for Shutdown, which the caller runs in every case.
bool AppInit2(boost::thread_group& threadGroup);

// Shows the message as a start-up error (STYLE_ERROR, empty caption); always false, so a stage
// ends start-up with `return InitError(...)`.
bool InitError(const std::string& str);
// Shows the message as a start-up warning (STYLE_WARNING, empty caption); always true.
bool InitWarning(const std::string& str);

// SIGTERM and SIGINT: request a stop. SIGHUP: reopen debug.log at its next line.
void HandleSIGTERM(int);
void HandleSIGHUP(int);

// Thread body: tests the stop request every 200 ms and interrupts every thread of the group once
// a test after a sleep finds it set; returns at once, interrupting nothing, when it is already set
// as the thread starts.
void DetectShutdownThread(boost::thread_group* threadGroup);

// The ordered shutdown, after the caller has interrupted and joined its thread group: the
// JSON-RPC server, the wallet environment's flush, the network, under cs_main the wallet's
// locator and the chain state to disk, the final flush, the pid file, the wallet. Skips what
// start-up did not create. A second call while one runs in another thread returns at once.
void Shutdown();

#endif // OSTRINE_INIT_INIT_H
