// The debug log ("debug.log" in the network's data directory), error() and the reports of caught
// exceptions.
//
// Locks: the log's stream and its start-of-line state are guarded by a mutex inside debuglog.cpp,
// a leaf: nothing is locked or logged while it is held. An exception report also records itself
// as the misc warning (util/warnings.h), under that warning's own lock.
#ifndef OSTRINE_UTIL_DEBUGLOG_H
#define OSTRINE_UTIL_DEBUGLOG_H

#include "util/strencodings.h"

#include <exception>

// Writes a printf-style message to "debug.log" in GetDataDir(true) (or to standard output with
// fPrintToConsole; nowhere with fPrintToDebugger), with a time prefix at the start of each line
// when fLogTimestamps is set. Returns the number of characters written. Must not be called while
// holding the log's own lock (nothing in the log path logs).
int OutputDebugStringF(const char* pszFormat, ...) ATTR_WARN_PRINTF(1, 2);
// Logs "ERROR: <message>\n" and returns false, so a failing step can `return error(...)`.
bool error(const char* pszFormat, ...) ATTR_WARN_PRINTF(1, 2);
// Reports a caught exception (pex null: not a standard exception) with the place where it was
// caught to the log and standard error and records it with SetMiscWarning, then rethrows it. Call
// only from inside a handler.
[[noreturn]] void PrintException(std::exception* pex, const char* pszThread);
// The same report without the rethrow.
void PrintExceptionContinue(std::exception* pex, const char* pszThread);
// Cuts a debug.log over 10,000,000 bytes to its last 200,000 bytes. Start-up only.
void ShrinkDebugFile();

#endif
