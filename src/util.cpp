// Process-wide state of the foundation, defined in one place so that it is constructed in a fixed
// order at static initialisation: the option maps, the warning text, the clock-offset filter and
// finally the cryptographic library's set-up, which already uses the random pool.
#include "util.h"

std::map<std::string, std::string> mapArgs;
std::map<std::string, std::vector<std::string> > mapMultiArgs;

bool fDebug = false;
bool fDebugNet = false;
bool fPrintToConsole = false;
bool fPrintToDebugger = false;
bool fLogTimestamps = false;
bool fServer = false;
bool fTestNet = false;
bool fNoListen = false;
std::atomic<bool> fReopenDebugLog(false);

std::string strMiscWarning;
