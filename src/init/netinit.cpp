// Network start-up and shutdown from the options.
#include "init/netinit.h"

#include "net/net.h"
#include "node/msghandler.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <algorithm>
#include <cinttypes>

namespace {
const int MAX_CONNECTION_OPTION = 873;
const int RESERVED_FILE_DESCRIPTORS = 150;

enum BindFlags {
    BIND_NONE = 0,
    BIND_EXPLICIT = 1,
    BIND_REPORT_ERROR = 2,
};

// One listening socket; strError keeps the first reported failure.
bool Bind(const CService& addr, unsigned int nFlags, std::string& strError)
{
    if (!(nFlags & BIND_EXPLICIT) && IsLimited(addr))
        return false;
    std::string strBindError;
    if (!BindListenPort(addr, strBindError)) {
        if ((nFlags & BIND_REPORT_ERROR) && strError.empty())
            strError = strBindError;
        return false;
    }
    return true;
}

bool fNetworkStarted = false;
} // namespace

void ApplyNetworkOptionRules()
{
    if (mapArgs.count("-bind"))
        SoftSetBoolArg("-listen", true);
    if (mapArgs.count("-connect") && mapMultiArgs["-connect"].size() > 0) {
        SoftSetBoolArg("-dnsseed", false);
        SoftSetBoolArg("-listen", false);
    }
    if (mapArgs.count("-proxy"))
        SoftSetBoolArg("-listen", false);
    if (!GetBoolArg("-listen", true)) {
        SoftSetBoolArg("-upnp", false);
        SoftSetBoolArg("-discover", false);
    }
    if (mapArgs.count("-externalip"))
        SoftSetBoolArg("-discover", false);
}

bool SetUpNetwork(std::string& strError)
{
    int nConnections = (int)std::max<int64_t>(0, std::min<int64_t>(GetArg("-maxconnections", 125), MAX_CONNECTION_OPTION));
    const int nFD = RaiseFileDescriptorLimit(nConnections + RESERVED_FILE_DESCRIPTORS);
    if (nFD < RESERVED_FILE_DESCRIPTORS) {
        strError = _("Not enough file descriptors available.");
        return false;
    }
    nMaxConnections = std::min(nConnections, nFD - RESERVED_FILE_DESCRIPTORS);

    if (mapArgs.count("-timeout")) {
        const int64_t nTimeout = GetArg("-timeout", DEFAULT_CONNECT_TIMEOUT);
        if (nTimeout > 0 && nTimeout < 600000)
            nConnectTimeout = (int)nTimeout;
    }

    if (mapArgs.count("-onlynet")) {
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
    }

    fNoListen = !GetBoolArg("-listen", true);
    fDiscover = GetBoolArg("-discover", true);
    fNameLookup = GetBoolArg("-dns", true);

    if (!fNoListen) {
        std::string strBindError;
        bool fBound = false;
        if (mapArgs.count("-bind")) {
            for (const std::string& strBind : mapMultiArgs["-bind"]) {
                CService addrBind;
                if (!Lookup(strBind.c_str(), addrBind, GetListenPort(), false)) {
                    strError = strprintf(_("Cannot resolve -bind address: '%s'"), strBind.c_str());
                    return false;
                }
                fBound |= Bind(addrBind, BIND_EXPLICIT | BIND_REPORT_ERROR, strBindError);
            }
        } else {
            struct in_addr inaddr_any;
            inaddr_any.s_addr = INADDR_ANY;
            const bool fBound6 = Bind(CService(in6addr_any, GetListenPort()), BIND_NONE, strBindError);
            fBound |= fBound6;
            fBound |= Bind(CService(inaddr_any, GetListenPort()), fBound6 ? BIND_NONE : BIND_REPORT_ERROR, strBindError);
        }
        if (!fBound) {
            strError = strBindError.empty() ? std::string() : strBindError + "\n";
            strError += _("Failed to listen on any port. Use -listen=0 if you want this.");
            return false;
        }
    }

    if (mapArgs.count("-externalip")) {
        for (const std::string& strAddr : mapMultiArgs["-externalip"]) {
            CService addrLocal(strAddr, GetListenPort(), fNameLookup);
            if (!addrLocal.IsValid()) {
                strError = strprintf(_("Cannot resolve -externalip address: '%s'"), strAddr.c_str());
                return false;
            }
            AddLocal(addrLocal, LOCAL_SCORE_MANUAL);
        }
    }

    if (mapArgs.count("-seednode"))
        for (const std::string& strDest : mapMultiArgs["-seednode"])
            AddOneShot(strDest);
    return true;
}

void StartNodeNetwork(boost::thread_group& threadGroup)
{
    RegisterNodeCoreWithNetwork();

    uiInterface.InitMessage(_("Loading addresses..."));
    const int64_t nStart = GetTimeMillis();
    {
        CAddrDB adb;
        if (!adb.Read(addrman))
            OutputDebugStringF("Invalid or missing peers.dat; recreating\n");
    }
    OutputDebugStringF("Loaded %i addresses from peers.dat  %" PRId64 "ms\n", addrman.size(), GetTimeMillis() - nStart);

    StartNode(threadGroup);
    fNetworkStarted = true;
}

bool StartNodeNetwork(boost::thread_group& threadGroup, std::string& strError)
{
    ApplyNetworkOptionRules();
    if (!SetUpNetwork(strError))
        return false;
    StartNodeNetwork(threadGroup);
    return true;
}

void StopNodeNetwork()
{
    if (!fNetworkStarted)
        return;
    fNetworkStarted = false;
    StopNode();
}
