// A fault plan for the wallet database's seam: fail the n-th put, transaction begin or commit
// (counted from 1 after installation), and SIGKILL the process at the n-th arrival at a named
// step, counting every step reached. Installed for its lifetime; the counters are atomics or
// under a mutex, so any thread may hit it.
#ifndef OSTRINE_TEST_SUPPORT_DBFAULT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_DBFAULT_FIXTURE_H

#include "wallet/dbfault.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

class DBFaultPlan : public CDBFaultHook
{
public:
    DBFaultPlan() { SetDBFaultHook(this); }
    ~DBFaultPlan() override { SetDBFaultHook(nullptr); }
    DBFaultPlan(const DBFaultPlan&) = delete;
    DBFaultPlan& operator=(const DBFaultPlan&) = delete;

    // 0: never. Every later one fails too when fSticky.
    void FailAt(DBFault fault, int nCall, bool fSticky = false)
    {
        Slot(fault).nFailAt = nCall;
        Slot(fault).fSticky = fSticky;
    }
    void KillAtStep(const std::string& strStep, int nArrival = 1)
    {
        strKillStep = strStep;
        nKillAt = nArrival;
    }
    int Calls(DBFault fault) { return Slot(fault).nCalls; }
    int Arrivals() const { return nArrivals; }
    // How often the step was reached since installation (any step, whether or not it kills).
    int StepArrivals(const std::string& strStep)
    {
        std::lock_guard<std::mutex> lock(csSteps);
        return mapStepArrivals[strStep];
    }

    bool Fail(DBFault fault) override
    {
        Counter& c = Slot(fault);
        const int n = ++c.nCalls;
        return c.nFailAt > 0 && (n == c.nFailAt || (c.fSticky && n > c.nFailAt));
    }
    void Step(const char* pszStep) override
    {
        {
            std::lock_guard<std::mutex> lock(csSteps);
            ++mapStepArrivals[pszStep];
        }
        if (strKillStep.empty() || strKillStep != pszStep)
            return;
        if (++nArrivals == nKillAt)
            kill(getpid(), SIGKILL);
    }

private:
    struct Counter {
        std::atomic<int> nCalls{0};
        std::atomic<int> nFailAt{0};
        std::atomic<bool> fSticky{false};
    };
    Counter& Slot(DBFault fault) { return counters[(int)fault]; }

    Counter counters[3];
    std::string strKillStep; // set before the plan is hit
    int nKillAt = 0;
    std::atomic<int> nArrivals{0};
    std::mutex csSteps;
    std::map<std::string, int> mapStepArrivals; // guarded by csSteps
};

#endif // OSTRINE_TEST_SUPPORT_DBFAULT_FIXTURE_H
