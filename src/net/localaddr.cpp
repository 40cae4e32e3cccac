// Our own addresses, their scores and the reachable/limited flags.
#include "net/localaddr.h"

#include "net/node.h"
#include "util/util.h"

// Keeps a scored table of the addresses this node believes it has, and picks the one to tell each
// peer. AddLocal and SeenLocal change the table and then call AdvertizeLocal, which asks
// GetLocalAddress for the best choice per peer and queues it if it differs from the last one.
// Advertising takes cs_vNodes before cs_mapLocalHost, so it must start with cs_mapLocalHost
// released. The flags per network share that lock: limited networks are refused by AddLocal, and
// an accepted address marks its network reachable.
bool fDiscover = true;
std::map<CNetAddr, LocalServiceInfo> mapLocalHost;
bool vfReachable[NET_MAX] = {};
bool vfLimited[NET_MAX] = {};
CCriticalSection cs_mapLocalHost;

unsigned short GetDefaultPort()
{
    return fTestNet ? 20001 : 22554;
}

unsigned short GetListenPort()
{
    return (unsigned short)GetArg("-port", (int64_t)GetDefaultPort());
}

bool AddLocal(const CService& addr, int nScore)
{
    if (!addr.IsRoutable())
        return false;
    if (!fDiscover && nScore < LOCAL_SCORE_MANUAL)
        return false;
    if (IsLimited(addr))
        return false;

    OutputDebugStringF("AddLocal(%s,%i)\n", addr.ToString().c_str(), nScore);
    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddr, LocalServiceInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            LocalServiceInfo& info = mapLocalHost[addr];
            info.score = nScore;
            info.port = addr.GetPort();
        } else if (nScore >= it->second.score) {
            // A source at least as strong replaces the port and scores one higher. An address
            // stored with 4 goes to 5 when reported with 4 again; a third report with 4 changes
            // nothing.
            it->second.score = nScore + 1;
            it->second.port = addr.GetPort();
        }
        // SetReachable takes cs_mapLocalHost again, so the lock has to be recursive.
        SetReachable(addr.GetNetwork());
    }
    AdvertizeLocal();
    return true;
}

bool AddLocal(const CNetAddr& addr, int nScore)
{
    return AddLocal(CService(addr, GetListenPort()), nScore);
}

// Raises the score of an address already in the table; the port is not compared. An unknown
// address is not added.
bool SeenLocal(const CService& addr)
{
    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddr, LocalServiceInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end())
            return false;
        it->second.score++;
    }
    AdvertizeLocal();
    return true;
}

bool IsLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

bool GetLocal(CService& addr, const CNetAddr* paddrPeer)
{
    if (fNoListen)
        return false;
    int nBestScore = -1;
    int nBestReachability = -1;
    bool fFound = false;
    LOCK(cs_mapLocalHost);
    for (std::map<CNetAddr, LocalServiceInfo>::const_iterator it = mapLocalHost.begin(); it != mapLocalHost.end(); ++it) {
        int nScore = it->second.score;
        int nReachability = it->first.GetReachabilityFrom(paddrPeer);
        // Reachability from the peer decides first and the score only breaks ties: reachability 4
        // with score 1 beats reachability 3 with score 9. On a full tie the earlier map entry
        // stays.
        if (nReachability > nBestReachability || (nReachability == nBestReachability && nScore > nBestScore)) {
            addr = CService(it->first, (unsigned short)it->second.port);
            nBestReachability = nReachability;
            nBestScore = nScore;
            fFound = true;
        }
    }
    return fFound;
}

CAddress GetLocalAddress(const CNetAddr* paddrPeer)
{
    // This placeholder is not routable, so AdvertizeLocal sends nothing when no local address is
    // found.
    CAddress ret(CService("0.0.0.0", 0), 0);
    CService addr;
    if (GetLocal(addr, paddrPeer)) {
        ret = CAddress(addr, nLocalServices);
        ret.nLastSeen = (unsigned int)GetAdjustedTime();
    }
    return ret;
}

void AdvertizeLocal()
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (!pnode->fHandshakeDone)
            continue;
        CAddress addrLocal = GetLocalAddress(&pnode->addr);
        LOCK(pnode->cs_addrOutbox);
        if (addrLocal.IsRoutable() && (CService)addrLocal != pnode->addrSeenAs) {
            pnode->PushAddress(addrLocal);
            // Remembered so that the same address is not queued again on the next call.
            pnode->addrSeenAs = addrLocal;
        }
    }
}

void SetReachable(enum Network net, bool fFlag)
{
    LOCK(cs_mapLocalHost);
    vfReachable[net] = fFlag;
    // IPv6 reachability implies IPv4, but clearing the IPv6 flag leaves IPv4 as it was.
    if (net == NETWORK_IPV6 && fFlag)
        vfReachable[NETWORK_IPV4] = true;
}

void SetLimited(enum Network net, bool fLimited)
{
    // Unroutable is also what ParseNetwork returns for an unknown name, so such a name limits
    // nothing.
    if (net == NETWORK_UNROUTABLE)
        return;
    LOCK(cs_mapLocalHost);
    vfLimited[net] = fLimited;
}

bool IsLimited(enum Network net)
{
    LOCK(cs_mapLocalHost);
    return vfLimited[net];
}

bool IsLimited(const CNetAddr& addr)
{
    return IsLimited(addr.GetNetwork());
}

bool IsReachable(const CNetAddr& addr)
{
    LOCK(cs_mapLocalHost);
    enum Network net = addr.GetNetwork();
    return vfReachable[net] && !vfLimited[net];
}
