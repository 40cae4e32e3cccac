/*
 * Keeps one replaceable hook pointer and forwards fault questions and step reports to it.
 */
#include "wallet/dbfault.h"

#include <atomic>

namespace {
std::atomic<CDBFaultHook*> pDBFaultHook{nullptr};
} // namespace

void SetDBFaultHook(CDBFaultHook* phook)
{
    pDBFaultHook = phook;
}

bool DBFaultFails(DBFault fault)
{
    // Loaded once, so the null test and the call use the same pointer.
    CDBFaultHook* phook = pDBFaultHook;
    return phook && phook->Fail(fault);
}

void DBFaultStep(const char* pszStep)
{
    CDBFaultHook* phook = pDBFaultHook;
    if (phook)
        phook->Step(pszStep);
}
