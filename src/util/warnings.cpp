// The misc warning behind its lock.
#include "util/warnings.h"

#include <mutex>

namespace {

std::mutex csMiscWarning; // leaf; constant-initialised, so usable during static initialisation

// Guarded by csMiscWarning. Made on first use and never destroyed, like the option store: a
// thread may still report an exception while static objects are torn down at exit.
std::string& MiscWarningText()
{
    static std::string* pstr = new std::string();
    return *pstr;
}

} // namespace

void SetMiscWarning(const std::string& strWarning)
{
    std::lock_guard<std::mutex> lock(csMiscWarning);
    MiscWarningText() = strWarning;
}

std::string GetMiscWarning()
{
    std::lock_guard<std::mutex> lock(csMiscWarning);
    return MiscWarningText();
}
