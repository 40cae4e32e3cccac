// Network start-up and shutdown from the options.
#include "init/netinit.h"

#include "init/init.h"
#include "net/net.h"
#include "node/msghandler.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <algorithm>
#include <cinttypes>

namespace {
const int MAX_CONNECTION_OPTION = 873;
const int RESERVED_FILE_DESCRIPTORS = 150;
const int DEFAULT_PROXY_PORT = 9070;

enum BindFlags {
    BIND_NONE = 0,
    BIND_EXPLICIT = 1,     // bind even on a network that -onlynet limits
    BIND_REPORT_ERROR = 2, // show a failure through InitError
};

// One listening socket.
bool Bind(const CService& addr, unsigned int nFlags)
{
    // A limited network is refused without a message even under BIND_REPORT_ERROR, and the caller
    // cannot tell this false from a failed bind.
    if (!(nFlags & BIND_EXPLICIT) && IsLimited(addr))
        return false;
    std::string strBindError;
    if (!BindListenPort(addr, strBindError)) {
        if (nFlags & BIND_REPORT_ERROR)
            InitError(strBindError);
        return false;
    }
    return true;
}

bool fNetworkStarted = false;

// -onlynet: every network that no value names is limited.
bool LimitNetworks(std::string& strError)
{
    if (!IsArgSet("-onlynet"))
        return true;
    // Names are only collected here and applied after the loop, so an unknown one returns before
    // any network has been limited. Naming a network twice changes nothing.
    bool fNamed[NET_MAX] = {};
    for (const std::string& strNet : mapMultiArgs["-onlynet"]) {
        const enum Network net = ParseNetwork(strNet);
        if (net == NETWORK_UNROUTABLE) {
            strError = strprintf(_("Unknown network specified in -onlynet: '%s'"), strNet.c_str());
            return false;
        }
        fNamed[net] = true;
    }
    for (int n = 0; n < NET_MAX; n++)
        if (!fNamed[n])
            SetLimited((enum Network)n);
    return true;
}

// -proxy for IPv4 (and with SOCKS 5 for IPv6 and name lookups), then the onion proxy from -tor or
// -proxy unless -tor is exactly "0".
bool SetUpProxies(int nSocksVersion, std::string& strError)
{
    CService addrProxy;
    bool fProxy = false;
    if (IsArgSet("-proxy")) {
        const std::string strProxy = GetArg("-proxy", "");
        if (!LookupNumeric(strProxy.c_str(), addrProxy, DEFAULT_PROXY_PORT) || !addrProxy.IsValid()) {
            strError = strprintf(_("Invalid -proxy address: '%s'"), strProxy.c_str());
            return false;
        }
        SetDefaultProxies(addrProxy, nSocksVersion);
        fProxy = true;
    }

    const bool fTorGiven = IsArgSet("-tor");
    // Compared as text: with "0" the onion network gets no proxy here even when -proxy was given;
    // any other value is read as an address below.
    if (fTorGiven && GetArg("-tor", "") == "0")
        return true;
    if (!fProxy && !fTorGiven)
        return true;
    CService addrOnion = addrProxy;
    if (fTorGiven) {
        const std::string strTor = GetArg("-tor", "");
        if (!LookupNumeric(strTor.c_str(), addrOnion, DEFAULT_PROXY_PORT) || !addrOnion.IsValid()) {
            strError = strprintf(_("Invalid -tor address: '%s'"), strTor.c_str());
            return false;
        }
    }
    // Version 5 whatever -socks chose: plain SOCKS 4 carries IPv4 addresses only and could not
    // name an onion host.
    SetProxy(NETWORK_TOR, addrOnion, 5);
    SetReachable(NETWORK_TOR);
    return true;
}

// The listening sockets: each -bind value, or the IPv6 and IPv4 wildcard addresses.
bool BindListeningSockets(std::string& strError)
{
    bool fBound = false;
    if (IsArgSet("-bind")) {
        for (const std::string& strBind : mapMultiArgs["-bind"]) {
            CService addrBind;
            if (!Lookup(strBind.c_str(), addrBind, GetListenPort(), false)) {
                strError = strprintf(_("Cannot resolve -bind address: '%s'"), strBind.c_str());
                return false;
            }
            // One value that binds is enough, and the rest are still tried. If one of two fails,
            // its error is shown and start-up goes on.
            fBound |= Bind(addrBind, BIND_EXPLICIT | BIND_REPORT_ERROR);
        }
    } else {
        struct in_addr inaddr_any;
        inaddr_any.s_addr = INADDR_ANY;
        // IPv6 goes first and fails silently, because its result decides whether an IPv4 failure
        // matters: if IPv6 bound, a failed IPv4 bind stays silent too, otherwise it is shown.
        // Without BIND_EXPLICIT both respect -onlynet.
        const bool fBound6 = Bind(CService(in6addr_any, GetListenPort()), BIND_NONE);
        fBound |= fBound6;
        fBound |= Bind(CService(inaddr_any, GetListenPort()), fBound6 ? BIND_NONE : BIND_REPORT_ERROR);
    }
    if (!fBound) {
        strError = _("Failed to listen on any port. Use -listen=0 if you want this.");
        return false;
    }
    return true;
}
} // namespace

// A soft-set takes hold only while the option has no value, so the first rule to reach an option
// wins. With -bind and -proxy, -listen is already true when the -proxy rule tries to clear it;
// with -proxy alone it becomes false.
void ApplyNetworkOptionRules()
{
    if (IsArgSet("-bind"))
        SoftSetBoolArg("-listen", true);
    if (IsArgSet("-connect") && mapMultiArgs["-connect"].size() > 0) {
        SoftSetBoolArg("-dnsseed", false);
        SoftSetBoolArg("-listen", false);
    }
    if (IsArgSet("-proxy"))
        SoftSetBoolArg("-listen", false);
    // Must follow the rules above, since it reads the -listen they settled: -proxy alone therefore
    // also turns off -upnp and -discover, unless the user set them.
    if (!GetBoolArg("-listen", true)) {
        SoftSetBoolArg("-upnp", false);
        SoftSetBoolArg("-discover", false);
    }
    if (IsArgSet("-externalip"))
        SoftSetBoolArg("-discover", false);
}

bool SetConnectionLimit(int& nFDAvailable, std::string& strError)
{
    // Clamped as a 64-bit value before the cast, so a huge number cannot wrap: 5000 becomes 873
    // and -5 becomes 0.
    int nConnections = (int)std::max<int64_t>(0, std::min<int64_t>(GetArg("-maxconnections", 125), MAX_CONNECTION_OPTION));
    nFDAvailable = RaiseFileDescriptorLimit(nConnections + RESERVED_FILE_DESCRIPTORS);
    if (nFDAvailable < RESERVED_FILE_DESCRIPTORS) {
        strError = _("Not enough file descriptors available.");
        return false;
    }
    // The check above keeps this difference from going negative. The default 125 asks for 275
    // descriptors; if only 200 are in force, 50 connections remain, and at exactly 150 none do.
    nMaxConnections = std::min(nConnections, nFDAvailable - RESERVED_FILE_DESCRIPTORS);
    return true;
}

void SetConnectTimeoutFromOption()
{
    if (!IsArgSet("-timeout"))
        return;
    const int64_t nTimeout = GetArg("-timeout", DEFAULT_CONNECT_TIMEOUT);
    // A value outside the range leaves nConnectTimeout as it was, without an error. The test comes
    // before the cast, so what is stored fits an int.
    if (nTimeout > 0 && nTimeout < 600000)
        nConnectTimeout = (int)nTimeout;
}

bool SetUpNetwork(std::string& strError)
{
    const int nSocksVersion = (int)GetArg("-socks", 5);
    if (nSocksVersion != 4 && nSocksVersion != 5) {
        strError = strprintf(_("Unknown -socks proxy version requested: %i"), nSocksVersion);
        return false;
    }
    // Limits come before the listening sockets because Bind asks IsLimited. A failure in
    // LimitNetworks skips the proxies and keeps its own error text.
    if (!LimitNetworks(strError) || !SetUpProxies(nSocksVersion, strError))
        return false;

    fNoListen = !GetBoolArg("-listen", true);
    fDiscover = GetBoolArg("-discover", true);
    fNameLookup = GetBoolArg("-dns", true);
    if (!fNoListen && !BindListeningSockets(strError))
        return false;

    if (IsArgSet("-externalip")) {
        for (const std::string& strAddr : mapMultiArgs["-externalip"]) {
            CService addrLocal(strAddr, GetListenPort(), fNameLookup);
            if (!addrLocal.IsValid()) {
                strError = strprintf(_("Cannot resolve -externalip address: '%s'"), strAddr.c_str());
                return false;
            }
            AddLocal(addrLocal, LOCAL_SCORE_MANUAL);
        }
    }

    if (IsArgSet("-seednode"))
        for (const std::string& strDest : mapMultiArgs["-seednode"])
            AddOneShot(strDest);
    return true;
}

void LoadPeerAddresses()
{
    uiInterface.InitMessage(_("Loading addresses..."));
    const int64_t nStart = GetTimeMillis();
    {
        CAddrDB adb;
        if (!adb.Read(addrman))
            OutputDebugStringF("Invalid or missing peers.dat; recreating\n");
    }
    OutputDebugStringF("Loaded %i addresses from peers.dat  %" PRId64 "ms\n", addrman.size(), GetTimeMillis() - nStart);
}

void StartNetworkThreads(boost::thread_group& threadGroup)
{
    // Registered before StartNode so that the network threads find the core's handlers in place.
    // The flag is set last, so a StartNode that throws leaves StopNodeNetwork with nothing to do.
    RegisterNodeCoreWithNetwork();
    StartNode(threadGroup);
    fNetworkStarted = true;
}

void StopNodeNetwork()
{
    if (!fNetworkStarted)
        return;
    // Cleared before the stop, so a second call returns at once.
    fNetworkStarted = false;
    StopNode();
}
