// A clean setting for tests of the options model and the dialog over it: the options it soft-sets
// are unset, no proxy is configured, the global fee is 0, and port mapping finds no gateway (so
// switching UPnP on dials nothing); miners and port mapping are stopped again afterwards. The
// discovery counter is atomic (the port-mapping thread counts); the rest is GUI-thread state.
#ifndef OSTRINE_TEST_SUPPORT_QT_OPTIONSENV_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_OPTIONSENV_FIXTURE_H

#include "test/support/qt/guitest_fixture.h"

#include <QVariant>

#include <cstdint>

class OptionsModel;

// How often the absent gateway was searched for since the test began.
int UPnPDiscoveries();

class OptionsEnvTest : public GuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void ClearProxies();
    static void SetGlobalFee(int64_t nFee);
    static int64_t GlobalFee();
    // A row's value as the options model gives it, and setData on it.
    static QVariant Row(const OptionsModel& model, int row);
    static bool Set(OptionsModel& model, int row, const QVariant& value);
    // A key of the settings store.
    static QVariant Stored(const char* pszKey);
};

#endif // OSTRINE_TEST_SUPPORT_QT_OPTIONSENV_FIXTURE_H
