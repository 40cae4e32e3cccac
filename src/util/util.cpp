// Process-wide state of the foundation, defined in one place so that it is constructed in a fixed
// order at static initialisation: the option maps, the switches, the clock-offset filter and
// finally the cryptographic library's set-up, which already uses the random pool.
#include "util/util.h"

#include <openssl/crypto.h>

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

CTimeData timeData;

namespace {

// Sets up the cryptographic library for the whole process before the entry point runs. The
// library keeps its own locks for multi-threaded use, so there are no locking callbacks to
// install; what remains is the first stirring of the random pool.
class CInit
{
public:
    CInit() { RandAddSeed(); }
    ~CInit() {}
};

CInit instance_of_cinit;

} // namespace
