/*
 * Puts the process-wide state behind the options back to a known start before a test and again
 * after it. SetUp installs a factory for a gateway that reports nothing found; each search raises
 * a counter that UPnPDiscoveries reads. TearDown first ends the port mapping and mining a test may
 * have left on, then clears the same state. Row and Set go through the model's edit role, while
 * Stored reads the settings store past the model.
 */
#include "test/support/qt/optionsenv_fixture.h"

#include "net/extip.h"
#include "net/netbase.h"
#include "node/blockindex.h"
#include "node/chain.h"
#include "node/miner.h"
#include "qt/optionsmodel.h"
#include "util/options.h"
#include "util/sync.h"

#include <QSettings>

#include <atomic>
#include <memory>

namespace {

// A gateway that is never found: the port-mapping thread ends at once, and nothing dials out.
std::atomic<int> nDiscoveries{0};
class AbsentGateway : public CUPnPGateway
{
public:
    int Discover(std::string&) override { ++nDiscoveries; return 0; }
    int GetExternalIPAddress(std::string&) override { return 1; }
    int AddPortMapping(const std::string&, const std::string&, const std::string&) override { return 1; }
    int DeletePortMapping(const std::string&) override { return 1; }
    std::string ErrorText(int) override { return "none"; }
};

const char* const OPTIONS_SET[] = {"-gen", "-genproclimit", "-upnp", "-proxy", "-socks", "-lang", "-paytxfee"};

} // namespace

int UPnPDiscoveries()
{
    return nDiscoveries.load();
}

void OptionsEnvTest::SetUp()
{
    GuiTest::SetUp();
    // An entry left by an earlier test would count as set already, and the model's soft-set would
    // then not take effect.
    for (const char* pszName : OPTIONS_SET)
        mapArgs.erase(pszName);
    ClearProxies();
    SetGlobalFee(0);
    nDiscoveries = 0;
    SetUPnPGatewayFactory([] { return std::unique_ptr<CUPnPGateway>(new AbsentGateway()); });
}

void OptionsEnvTest::TearDown()
{
    // Mapping goes off while the absent gateway's factory is still installed, so nothing still
    // mapping asks for a gateway after the reset below.
    MapPort(false);
    SetUPnPGatewayFactory(nullptr);
    GenerateTalvanes(false, nullptr);
    WaitForMinersToEnd();
    for (const char* pszName : OPTIONS_SET)
        mapArgs.erase(pszName);
    ClearProxies();
    SetGlobalFee(0);
    GuiTest::TearDown();
}

void OptionsEnvTest::ClearProxies()
{
    SetProxy(NETWORK_IPV4, CService(), 0);
    SetProxy(NETWORK_IPV6, CService(), 0);
    SetNameProxy(CService(), 0);
}

void OptionsEnvTest::SetGlobalFee(int64_t nFee)
{
    LOCK(cs_main);
    nTransactionFee = nFee;
}

int64_t OptionsEnvTest::GlobalFee()
{
    LOCK(cs_main);
    return nTransactionFee;
}

QVariant OptionsEnvTest::Row(const OptionsModel& model, int row)
{
    return model.data(model.index(row), Qt::EditRole);
}

bool OptionsEnvTest::Set(OptionsModel& model, int row, const QVariant& value)
{
    return model.setData(model.index(row), value, Qt::EditRole);
}

QVariant OptionsEnvTest::Stored(const char* pszKey)
{
    return QSettings().value(pszKey);
}
