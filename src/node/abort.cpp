/*
 * Keeps one atomic flag that the shutdown functions set, read and clear; AbortNode reports its
 * message first, then raises the flag, and returns false so that a caller can fail in the same
 * statement.
 */
#include "node/abort.h"

#include <atomic>

#include "node/validation.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/warnings.h"

static std::atomic<bool> fRequestShutdown(false);

void StartShutdown()
{
    fRequestShutdown = true;
}

bool ShutdownRequested()
{
    return fRequestShutdown;
}

void ClearShutdownRequest()
{
    fRequestShutdown = false;
}

void ClearShutdownRequestForTesting()
{
    ClearShutdownRequest();
}

bool AbortNode(const std::string& strMessage)
{
    SetMiscWarning(strMessage);
    OutputDebugStringF("*** %s\n", strMessage.c_str());
    uiInterface.ThreadSafeMessageBox(strMessage, "", STYLE_ERROR);
    StartShutdown();
    return false;
}
