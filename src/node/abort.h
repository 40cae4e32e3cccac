// The node's fatal-error path and the process-wide shutdown request it raises. The request is an
// atomic flag: any thread may set or read it.
#ifndef OSTRINE_NODE_ABORT_H
#define OSTRINE_NODE_ABORT_H

#include <string>

// Requests an orderly shutdown and returns at once.
void StartShutdown();
// Whether a shutdown has been requested.
bool ShutdownRequested();
// Withdraws the request: start-up does so when the user accepts rebuilding the block database.
void ClearShutdownRequest();
// Clears the request; for tests that provoke an abort.
void ClearShutdownRequestForTesting();

// Records the message as the miscellaneous warning, logs "*** <message>", shows it as an error
// and requests shutdown. Always false.
bool AbortNode(const std::string& strMessage);

#endif // OSTRINE_NODE_ABORT_H
