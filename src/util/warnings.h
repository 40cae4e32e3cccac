// The misc warning: the latest text for the user from a source that has no place of its own (an
// exception report, the clock check, a fatal disk error, an obsolete version). The node's warning
// report shows it in the status bar.
//
// Locks: the text lives in warnings.cpp behind a mutex of its own, a leaf: nothing else is
// locked or called while it is held, so any thread may set or read it, holding any other lock.
#ifndef OSTRINE_UTIL_WARNINGS_H
#define OSTRINE_UTIL_WARNINGS_H

#include <string>

// Replaces the text (empty clears it).
void SetMiscWarning(const std::string& strWarning);
// A copy of the whole text as last set; empty at load.
std::string GetMiscWarning();

#endif
