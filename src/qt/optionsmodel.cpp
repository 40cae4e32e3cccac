/*
 * Reads and writes the option rows across three places: the settings store, cached fields that
 * windows read through getters, and the node's own options, fee, proxies and miners. Init runs in
 * the constructor and again at the end of Reset and Upgrade, filling the cached fields from the
 * store and soft-setting node options. An edit goes from setData through setRowValue, which writes
 * the store and then, for proxy and mining rows, calls a helper that reads the store back and
 * applies it. That order matters, because the helpers see nothing but stored values.
 */
#include "qt/optionsmodel.h"

#include "qt/guiutil.h"
#include "net/extip.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "node/blockindex.h"
#include "node/chain.h"
#include "node/miner.h"
#include "util/options.h"
#include "util/sync.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <QSettings>

#include <string>
#include <utility>

namespace {

// rowValue spells out the same address and port as separate literals for its fallbacks, so a
// change here must be repeated there.
const char* const DEFAULT_PROXY = "127.0.0.1:9070";

// The lock covers just the assignment. Callers must convert the value first, so that no settings
// access happens while cs_main is held.
void SetGlobalFee(qint64 nFee)
{
    LOCK(cs_main);
    nTransactionFee = nFee;
}

// Applies the stored proxy settings to the network layer: false when the proxy is off (proxies
// already set stay) or the address is not valid for a SOCKS version.
bool ApplyProxySettings()
{
    QSettings settings;
    const CService addrProxy(settings.value("addrProxy", DEFAULT_PROXY).toString().toStdString());
    const int nSocksVersion = settings.value("nSocksVersion", 5).toInt();
    if (!settings.value("fUseProxy", false).toBool())
        return false;
    // Version 0 skips the validity test and is passed on with whatever address is stored; for
    // another version an unusable address leaves the network layer as it was.
    if (nSocksVersion && !addrProxy.IsValid())
        return false;
    SetDefaultProxies(addrProxy, nSocksVersion);
    return true;
}

// Forces the stored mining settings onto the options and restarts the miners with them.
void ApplyMiningSettings()
{
    // SetArg and SetBoolArg override a command-line value, unlike the soft-setting in Init: a
    // change made in the dialog must win over how the program was started. A key that is not
    // stored leaves its option alone.
    QSettings settings;
    if (settings.contains("bMiningEnabled"))
        SetBoolArg("-gen", settings.value("bMiningEnabled").toBool());
    if (settings.contains("nMiningIntensity"))
        SetArg("-genproclimit", settings.value("nMiningIntensity").toString().toStdString());
    // The miners are stopped first and started again from the options just set. With -gen false
    // the second call also passes false, so none come back.
    GenerateTalvanes(false, nullptr);
    GenerateTalvanes(GetBoolArg("-gen", false), pwalletMain);
}

// The IPv4 proxy as the network layer has it, or the default address with version 0.
proxyType CurrentIPv4Proxy()
{
    // The version 0 of the fallback has no effect on setProxyRow, which uses only the address half
    // of the pair.
    proxyType proxy;
    if (!GetProxy(NETWORK_IPV4, proxy))
        proxy = std::make_pair(CService(DEFAULT_PROXY), 0);
    return proxy;
}

} // namespace

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent)
{
    Init();
}

// Soft-setting fills an option only if it has no value yet, so the command line wins over the
// store, and a later Init does not replace what an earlier one set. With no stored fee the empty
// variant converts to 0.
void OptionsModel::Init()
{
    QSettings settings;
    nDisplayUnit = settings.value("nDisplayUnit", 0).toInt();
    bDisplayAddresses = settings.value("bDisplayAddresses", false).toBool();
    fMinimizeToTray = settings.value("fMinimizeToTray", false).toBool();
    fMinimizeOnClose = settings.value("fMinimizeOnClose", false).toBool();
    // A fee given by -paytxfee wins over the stored one (start-up set it from the option).
    if (!IsArgSet("-paytxfee"))
        SetGlobalFee(settings.value("nTransactionFee").toLongLong());
    language = settings.value("language", "").toString();

    // The stored address and version are passed on only while the switch is on; an address kept
    // from earlier use stays in the store without effect.
    const bool fUseProxy = settings.value("fUseProxy").toBool();
    if (settings.contains("fUseUPnP"))
        SoftSetBoolArg("-upnp", settings.value("fUseUPnP").toBool());
    if (settings.contains("addrProxy") && fUseProxy)
        SoftSetArg("-proxy", settings.value("addrProxy").toString().toStdString());
    if (settings.contains("nSocksVersion") && fUseProxy)
        SoftSetArg("-socks", settings.value("nSocksVersion").toString().toStdString());
    if (!language.isEmpty())
        SoftSetArg("-lang", language.toStdString());
    // A fresh installation mines, with one thread.
    if (settings.contains("bMiningEnabled"))
        SoftSetBoolArg("-gen", settings.value("bMiningEnabled").toBool());
    else
        SoftSetBoolArg("-gen", true);
    if (settings.contains("nMiningIntensity"))
        SoftSetArg("-genproclimit", settings.value("nMiningIntensity").toString().toStdString());
    else
        SoftSetArg("-genproclimit", "1");
}

void OptionsModel::Reset()
{
    QSettings settings;
    settings.clear();
    // The autostart entry lives outside the settings store, so clearing the store does not remove
    // it.
    if (GUIUtil::GetStartOnSystemStartup())
        GUIUtil::SetStartOnSystemStartup(false);
    Init();
    // The clear above also removed this mark. Without it the next Upgrade would open the wallet
    // file and look for old records again.
    settings.setValue("bImportFinished", true);
}

bool OptionsModel::Upgrade()
{
    QSettings settings;
    if (settings.contains("bImportFinished"))
        return false;
    settings.setValue("bImportFinished", true);

    CWalletDB walletdb("wallet.dat", "r+");
    // Old wallets kept these as ("setting", name) records of a 32-bit int or a bool.
    for (const char* pszName : {"nDisplayUnit", "nTransactionFee"}) {
        // The variable's type decides how many bytes are read from the record, so it must match
        // what old wallets wrote. A name without a record leaves the store's value alone.
        int32_t nValue = 0;
        if (walletdb.Read(std::make_pair(std::string("setting"), std::string(pszName)), nValue)) {
            settings.setValue(pszName, nValue);
            walletdb.EraseSetting(pszName);
        }
    }
    for (const char* pszName : {"bDisplayAddresses", "fMinimizeToTray", "fMinimizeOnClose", "fUseProxy", "fUseUPnP"}) {
        bool fValue = false;
        if (walletdb.Read(std::make_pair(std::string("setting"), std::string(pszName)), fValue)) {
            settings.setValue(pszName, fValue);
            walletdb.EraseSetting(pszName);
        }
    }
    CAddress addrProxyAddress;
    CService addrProxy;
    // The proxy record may hold either of two types. The second is tried only when the first does
    // not read; both end up as the same "ip:port" text.
    if (walletdb.ReadSetting("addrProxy", addrProxyAddress)) {
        settings.setValue("addrProxy", QString::fromStdString(addrProxyAddress.ToStringIPPort()));
        walletdb.EraseSetting("addrProxy");
    } else if (walletdb.ReadSetting("addrProxy", addrProxy)) {
        settings.setValue("addrProxy", QString::fromStdString(addrProxy.ToStringIPPort()));
        walletdb.EraseSetting("addrProxy");
    }
    // The network layer is already running here, and the soft-setting in Init would not reach it,
    // so an imported proxy is applied directly.
    ApplyProxySettings();
    Init();
    return true;
}

int OptionsModel::rowCount(const QModelIndex& parent) const
{
    // An option has no rows under it (see TalvaneUnits::rowCount).
    return parent.isValid() ? 0 : OptionIDRowCount;
}

// Only the edit role carries values; the display role and rows outside 0 to 13 give an empty
// variant.
QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::EditRole || index.row() < 0 || index.row() >= OptionIDRowCount)
        return QVariant();
    return rowValue(index.row());
}

// The proxy address, port and version come from the network layer, so they show what is in force
// rather than what was last typed. The switches and window options come from the store or the
// cached fields.
QVariant OptionsModel::rowValue(int row) const
{
    QSettings settings;
    switch (row) {
    case StartOnSystemStartup: return GUIUtil::GetStartOnSystemStartup();
    case MinimizeToTray: return fMinimizeToTray;
    case UseUPnP: return settings.value("fUseUPnP", GetBoolArg("-upnp", true));
    case MinimizeOnClose: return fMinimizeOnClose;
    // The stored switch: the network may still run an old proxy after the user switched it off.
    case UseProxy: return settings.value("fUseProxy", false).toBool();
    case ProxyHost: {
        proxyType proxy;
        if (GetProxy(NETWORK_IPV4, proxy))
            return QString::fromStdString(proxy.first.ToStringIP());
        return QStringLiteral("127.0.0.1");
    }
    case ProxyPortNumber: {
        proxyType proxy;
        return GetProxy(NETWORK_IPV4, proxy) ? static_cast<int>(proxy.first.GetPort()) : 9070;
    }
    case SocksVersion: {
        proxyType proxy;
        return GetProxy(NETWORK_IPV4, proxy) ? proxy.second : 5;
    }
    // Read from the node's global and not from the store, so a fee given by -paytxfee is the one
    // shown.
    case TransactionFee: return getTransactionFee();
    case DisplayUnit: return nDisplayUnit;
    case DisplayAddresses: return bDisplayAddresses;
    case Language: return settings.value("language", "");
    case MiningEnabled: return settings.value("bMiningEnabled", GetBoolArg("-gen", true));
    case MiningIntensity: return settings.value("nMiningIntensity", static_cast<qlonglong>(GetArg("-genproclimit", int64_t(1))));
    }
    return QVariant();
}

// dataChanged goes out even when the setter fails, so that a bound view reads the row again and
// shows the value that really holds. A role other than edit changes nothing and still returns
// true.
bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    bool fSuccessful = true;
    if (role == Qt::EditRole && index.row() >= 0 && index.row() < OptionIDRowCount)
        fSuccessful = setRowValue(index.row(), value);
    emit dataChanged(index, index);
    return fSuccessful;
}

bool OptionsModel::setRowValue(int row, const QVariant& value)
{
    QSettings settings;
    switch (row) {
    case StartOnSystemStartup:
        return GUIUtil::SetStartOnSystemStartup(value.toBool());
    case MinimizeToTray:
        fMinimizeToTray = value.toBool();
        settings.setValue("fMinimizeToTray", fMinimizeToTray);
        return true;
    case UseUPnP:
        settings.setValue("fUseUPnP", value.toBool());
        MapPort(value.toBool());
        return true;
    case MinimizeOnClose:
        fMinimizeOnClose = value.toBool();
        settings.setValue("fMinimizeOnClose", fMinimizeOnClose);
        return true;
    case UseProxy:
        // Stored before the call, since ApplyProxySettings reads the switch back from the store.
        // Its result tells whether a proxy was applied, not whether the value was stored.
        settings.setValue("fUseProxy", value.toBool());
        return ApplyProxySettings();
    case ProxyHost:
    case ProxyPortNumber:
        return setProxyRow(row, value);
    case SocksVersion:
        settings.setValue("nSocksVersion", value.toInt());
        return ApplyProxySettings();
    case TransactionFee:
        SetGlobalFee(value.toLongLong());
        settings.setValue("nTransactionFee", static_cast<qlonglong>(value.toLongLong()));
        return true;
    case DisplayUnit:
        // The cached field must be set before the signal: OverviewPage::updateDisplayUnit ignores
        // the signal's argument and asks getDisplayUnit.
        nDisplayUnit = value.toInt();
        settings.setValue("nDisplayUnit", nDisplayUnit);
        emit displayUnitChanged(nDisplayUnit);
        return true;
    case DisplayAddresses:
        bDisplayAddresses = value.toBool();
        settings.setValue("bDisplayAddresses", bDisplayAddresses);
        return true;
    case Language:
        // The cached language is left alone, so getLanguage keeps returning the value loaded by
        // the last Init while the row already shows the new one.
        settings.setValue("language", value);
        return true;
    case MiningEnabled:
        settings.setValue("bMiningEnabled", value.toBool());
        ApplyMiningSettings();
        return true;
    case MiningIntensity:
        settings.setValue("nMiningIntensity", value.toInt());
        ApplyMiningSettings();
        return true;
    }
    return true;
}

bool OptionsModel::setProxyRow(int row, const QVariant& value)
{
    proxyType proxy = CurrentIPv4Proxy();
    if (row == ProxyHost) {
        // Numeric only: a name would be looked up without the proxy it configures.
        proxy.first.SetIP(CNetAddr(value.toString().toStdString()));
    } else {
        proxy.first.SetPort(static_cast<unsigned short>(value.toInt()));
    }
    QSettings().setValue("addrProxy", QString::fromStdString(proxy.first.ToStringIPPort()));
    return ApplyProxySettings();
}

qint64 OptionsModel::getTransactionFee() const
{
    LOCK(cs_main);
    return nTransactionFee;
}
