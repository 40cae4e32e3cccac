// The debug log ("debug.log" in the network's data directory), error() and exception reports.
#include "util/debuglog.h"

#include "util/datadir.h"
#include "util/options.h"
#include "util/time.h"
#include "util/warnings.h"

#include <boost/filesystem/exception.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/once.hpp>

#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace {

// The stream, its path and its lock are made once and never destroyed: threads may still log
// while static objects are torn down at exit. All three are constant-initialised, so logging from
// another object's static initialisation is safe too.
FILE* fileout = NULL;                 // guarded by mutexDebugLog after DebugPrintInit
std::string* pstrDebugLogPath = NULL; // set once by DebugPrintInit
boost::mutex* mutexDebugLog = NULL;   // leaf lock: nothing is locked or logged while held
boost::once_flag debugPrintInitFlag = BOOST_ONCE_INIT;
bool fStartedNewLine = true; // guarded by mutexDebugLog

void DebugPrintInit()
{
    assert(fileout == NULL);
    assert(mutexDebugLog == NULL);

    // A data directory that cannot be made leaves the log closed; start-up reports the directory.
    boost::filesystem::path pathDebug;
    try {
        pathDebug = GetDataDir(true) / "debug.log";
    } catch (const boost::filesystem::filesystem_error&) {
    }
    pstrDebugLogPath = new std::string(pathDebug.string());
    fileout = pathDebug.empty() ? NULL : fopen(pstrDebugLogPath->c_str(), "a");
    if (fileout)
        setbuf(fileout, NULL); // unbuffered: every message is on disk at once
    mutexDebugLog = new boost::mutex();
}

// Rotation support: a new stream on the same path. When the open fails the old stream, still
// open on the renamed file, is kept, so no message goes to a closed stream and none is lost.
void ReopenDebugLog()
{
    FILE* fileNew = fopen(pstrDebugLogPath->c_str(), "a");
    if (fileNew == NULL)
        return;
    setbuf(fileNew, NULL);
    fclose(fileout);
    fileout = fileNew;
}

std::string FormatException(std::exception* pex, const char* pszThread)
{
    const char* pszModule = "dazuzedezuv";
    if (pex) {
        const char* pszType = typeid(*pex).name();
        if (*pszType == '*')
            pszType++;
        return strprintf("EXCEPTION: %s       \n%s       \n%s in %s       \n", pszType, pex->what(), pszModule,
                         pszThread);
    }
    return strprintf("UNKNOWN EXCEPTION       \n%s in %s       \n", pszModule, pszThread);
}

} // namespace

int OutputDebugStringF(const char* pszFormat, ...)
{
    int ret = 0;
    if (fPrintToConsole) {
        va_list arg_ptr;
        va_start(arg_ptr, pszFormat);
        ret = vprintf(pszFormat, arg_ptr);
        va_end(arg_ptr);
        return ret;
    }
    if (fPrintToDebugger)
        return 0;

    boost::call_once(&DebugPrintInit, debugPrintInitFlag);

    // Formatting happens before the lock, and each message is one write, so threads that log
    // at once wait only for each other's writes.
    va_list arg_ptr;
    va_start(arg_ptr, pszFormat);
    const std::string strMessage = vstrprintf(pszFormat, arg_ptr);
    va_end(arg_ptr);
    const std::string strStamp =
        fLogTimestamps ? DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime()) + " " : std::string();

    boost::mutex::scoped_lock scoped_lock(*mutexDebugLog);
    if (fileout == NULL)
        return 0; // the file could not be opened: file logging is off for good

    if (fReopenDebugLog.exchange(false))
        ReopenDebugLog();

    // A line written in several calls gets one prefix, before its first part.
    const bool fPrefix = fLogTimestamps && fStartedNewLine;
    size_t nLen = strlen(pszFormat);
    fStartedNewLine = nLen > 0 && pszFormat[nLen - 1] == '\n';

    // Still one write per message; only a prefixed one is copied to join its prefix.
    if (!fPrefix)
        return strMessage.empty() ? 0 : (int)fwrite(strMessage.data(), 1, strMessage.size(), fileout);
    const std::string strOut = strStamp + strMessage;
    return (int)fwrite(strOut.data(), 1, strOut.size(), fileout);
}

bool error(const char* pszFormat, ...)
{
    va_list arg_ptr;
    va_start(arg_ptr, pszFormat);
    std::string str = vstrprintf(pszFormat, arg_ptr);
    va_end(arg_ptr);
    OutputDebugStringF("ERROR: %s\n", str.c_str());
    return false;
}

void PrintException(std::exception* pex, const char* pszThread)
{
    PrintExceptionContinue(pex, pszThread);
    throw;
}

void PrintExceptionContinue(std::exception* pex, const char* pszThread)
{
    std::string message = FormatException(pex, pszThread);
    OutputDebugStringF("\n\n************************\n%s\n", message.c_str());
    fprintf(stderr, "\n\n************************\n%s\n", message.c_str());
    SetMiscWarning(message);
}

void ShrinkDebugFile()
{
    boost::filesystem::path pathLog = GetDataDir(true) / "debug.log";
    FILE* file = fopen(pathLog.string().c_str(), "r");
    if (file == NULL)
        return;
    if (GetFilesize(file) <= 10 * 1000000) {
        fclose(file);
        return;
    }
    // The kept part may begin in the middle of a line.
    std::vector<char> vch(200000, 0);
    fseek(file, -((long)vch.size()), SEEK_END);
    size_t nBytes = fread(vch.data(), 1, vch.size(), file);
    fclose(file);

    file = fopen(pathLog.string().c_str(), "w");
    if (file) {
        fwrite(vch.data(), 1, nBytes, file);
        fclose(file);
    }
}
