// Outbound connections, seeding, and the start and stop of the network.
#include "net/connections.h"

#include "net/addrman.h"
#include "net/extip.h"
#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "net/peeraddrfile.h"
#include "util/util.h"

#include <boost/bind/bind.hpp>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>

// Names to contact once for addresses, taken from the front. A failed one goes to the back, behind
// those still waiting.
std::deque<std::string> vOneShots;
CCriticalSection cs_vOneShots;
// Set from -addnode when ThreadOpenAddedConnections starts. The thread copies the list on every
// pass, so it never holds the lock while resolving or connecting.
std::vector<std::string> vAddedNodes;
CCriticalSection cs_vAddedNodes;
// Addresses that the added nodes resolved to, without their ports. A set, because each pass
// inserts the same ones again.
std::set<CNetAddr> setservAddNodeAddresses;
CCriticalSection cs_setservAddNodeAddresses;

// DNS seeds: a label (also resolved as the source of what the seed returns) and a host name.
// Placeholder names under .invalid, which never resolve.
static const char* strMainNetDNSSeed[][2] = {
    {"seed-a.invalid", "seed-a.invalid"}, {"seed-b.invalid", "seed-b.invalid"}, {"seed-c.invalid", "seed-c.invalid"},
    {"seed-d.invalid", "seed-d.invalid"}, {"seed-e.invalid", "seed-e.invalid"}, {"seed-f.invalid", "seed-f.invalid"},
    {"seed-g.invalid", "seed-g.invalid"}, {"seed-h.invalid", "seed-h.invalid"}, {"seed-i.invalid", "seed-i.invalid"},
    {"seed-j.invalid", "seed-j.invalid"}, {"seed-k.invalid", "seed-k.invalid"}, {"seed-l.invalid", "seed-l.invalid"},
    {NULL, NULL}};
// Holds only the terminator, so the seeding loop ends at once on the test network.
static const char* strTestNetDNSSeed[][2] = {{NULL, NULL}};

// Fixed seeds (IPv4, network byte order as read): loopback addresses, which the address
// manager refuses as unroutable.
static const unsigned int pnSeed[] = {0x0100007f, 0x0200007f};

// Every value of the option, without adding an entry for an absent one.
static std::vector<std::string> MultiArgs(const std::string& strArg)
{
    std::map<std::string, std::vector<std::string> >::const_iterator it = mapMultiArgs.find(strArg);
    return it == mapMultiArgs.end() ? std::vector<std::string>() : it->second;
}

void AddOneShot(const std::string& strDest)
{
    LOCK(cs_vOneShots);
    vOneShots.push_back(strDest);
}

void AddressCurrentlyConnected(const CService& addr)
{
    addrman.Connected(addr);
}

// Connects by name if pszDest is given, otherwise by address. A non-NULL result carries a
// reference taken for the caller, whether the peer is new or was already connected. The local and
// duplicate checks apply only to the address form, so callers that pass a name must look for
// duplicates themselves.
CNode* ConnectNode(CAddress addrConnect, const char* pszDest)
{
    if (pszDest == NULL) {
        if (IsLocal(addrConnect))
            return NULL;
        // The reference is taken under the lock of the lookup: once it is released the socket
        // thread may drop an unreferenced peer and delete it.
        LOCK(cs_vNodes);
        CNode* pnode = FindNode((CService)addrConnect);
        if (pnode)
            return pnode->AddReference();
    }

    OutputDebugStringF("trying connection %s lastseen=%.1fhrs\n", pszDest ? pszDest : addrConnect.ToString().c_str(),
                       pszDest ? 0.0 : (double)(GetAdjustedTime() - addrConnect.nLastSeen) / 3600.0);

    SOCKET hSocket;
    bool fConnected = pszDest ? ConnectSocketByName(addrConnect, hSocket, pszDest, GetDefaultPort())
                              : ConnectSocket(addrConnect, hSocket);
    if (!fConnected)
        return NULL;
    addrman.Attempt(addrConnect);
    OutputDebugStringF("connected %s\n", pszDest ? pszDest : addrConnect.ToString().c_str());

    // The current flags are read first so that only O_NONBLOCK is added. A failure is logged and
    // the connection is kept.
    int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1 || fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK) == -1)
        OutputDebugStringF("ConnectSocket() : fcntl non-blocking setting failed, error %d\n", errno);

    CNode* pnode = new CNode(hSocket, addrConnect, pszDest ? pszDest : "", false);
    {
        // The reference is added under the same lock that publishes the peer, so the socket thread
        // cannot find it in vNodes unreferenced.
        LOCK(cs_vNodes);
        pnode->AddReference();
        vNodes.push_back(pnode);
    }
    pnode->nConnectTime = GetTime();
    return pnode;
}

// Returns true only if a peer was obtained. The slot in grantOutbound then passes to that peer; on
// failure it stays with the caller.
bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound, const char* strDest, bool fOneShot)
{
    boost::this_thread::interruption_point();
    if (!strDest) {
        // The CNetAddr lookup ignores the port, so a second connection to the same host is refused
        // even on another port. The last test catches a peer that was opened under its address
        // written as a name.
        if (IsLocal(addrConnect) || FindNode((CNetAddr)addrConnect) || CNode::IsBanned(addrConnect) ||
            FindNode(addrConnect.ToStringIPPort()))
            return false;
    } else if (FindNode(std::string(strDest))) {
        // The address behind a name is not known yet, so only the name itself can be compared.
        return false;
    }

    CNode* pnode = ConnectNode(addrConnect, strDest);
    boost::this_thread::interruption_point();
    if (!pnode)
        return false;
    LOCK(cs_vNodes);
    // The slot now belongs to the peer, so it stays taken after the caller's grant goes out of
    // scope. Connections made for -connect pass NULL and use no slot.
    if (grantOutbound)
        grantOutbound->MoveTo(pnode->outboundSlot);
    pnode->fOpenedByUs = true;
    if (fOneShot)
        pnode->fAddrFetchOnly = true;
    return true;
}

// Goes straight to ConnectNode, so it takes no outbound slot and skips the duplicate check of
// OpenNetworkConnection.
bool ConnectNodeOnce(const std::string& strDest)
{
    CNode* pnode = ConnectNode(CAddress(), strDest.c_str());
    if (!pnode)
        return false;
    // The reference ConnectNode added for us becomes the one the socket thread drops.
    LOCK(cs_vNodes);
    pnode->fOpenedByUs = true;
    return true;
}

void ProcessOneShot()
{
    std::string strDest;
    {
        // The lock covers only the removal from the queue, because connecting can take long and
        // AddOneShot below takes the lock itself.
        LOCK(cs_vOneShots);
        if (vOneShots.empty())
            return;
        strDest = vOneShots.front();
        vOneShots.pop_front();
    }
    CAddress addr;
    // The second argument asks for a slot without waiting, so a full set of connections does not
    // hold up the calling thread.
    CSemaphoreGrant grant(*semOutbound, true);
    if (grant) {
        if (!OpenNetworkConnection(addr, &grant, strDest.c_str(), true))
            AddOneShot(strDest);
    }
}

void ThreadOpenConnections()
{
    std::vector<std::string> vConnect = MultiArgs("-connect");
    // With -connect the thread stays in this loop for good and never picks peers from the address
    // manager.
    if (!vConnect.empty()) {
        for (int64_t nLoop = 0;; nLoop++) {
            ProcessOneShot();
            for (const std::string& strAddr : vConnect) {
                CAddress addr;
                OpenNetworkConnection(addr, NULL, strAddr.c_str());
                // The pause after each address grows with the passes: none on the first, 1.5
                // seconds on the fourth, and 5 seconds from the eleventh on.
                for (int i = 0; i < 10 && i < nLoop; i++)
                    MilliSleep(500);
            }
            MilliSleep(500);
        }
    }

    int64_t nStart = GetTime();
    while (true) {
        ProcessOneShot();
        MilliSleep(500);

        // Waits until a slot is free, and does so before choosing, so that the peers and addresses
        // examined below are current. StopNode posts the semaphore to end this wait.
        CSemaphoreGrant grant(*semOutbound);
        boost::this_thread::interruption_point();

        // The fixed seeds are a last resort, used when the address manager is still empty after a
        // minute, which leaves the DNS seeds time to answer first.
        if (addrman.size() == 0 && (GetTime() - nStart > 60) && !fTestNet)
            addrman.Add(FixedSeedAddresses(), CNetAddr("127.0.0.1"));

        CAddress addrConnect;
        int nOutbound = 0;
        // Address groups of the outbound peers. A candidate from one of them is passed over, which
        // spreads the outbound connections over different networks.
        std::set<std::vector<unsigned char> > setConnected;
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                if (!pnode->fIncoming) {
                    setConnected.insert(pnode->addr.GetGroup());
                    nOutbound++;
                }
            }
        }

        int64_t nANow = GetAdjustedTime();
        int nTries = 0;
        while (true) {
            // The argument rises with the outbound count: 10 with none, 40 with three, and 90 from
            // eight on.
            CAddress addr = addrman.Select(10 + std::min(nOutbound, 8) * 10);
            // Ends the search with addrConnect still invalid, so the outer loop pauses and gathers
            // the connected groups afresh before choosing again.
            if (!addr.IsValid() || setConnected.count(addr.GetGroup()) || IsLocal(addr))
                break;
            nTries++;
            if (nTries > 100)
                break;
            if (IsLimited(addr))
                continue;
            // The demands loosen as tries mount up. An address tried within the last ten minutes
            // is skipped until the 30th try, and one on an unusual port until the 50th. After 100
            // tries the pass gives up.
            if (nANow - addr.nLastTryTime < 600 && nTries < 30)
                continue;
            if (addr.GetPort() != GetDefaultPort() && nTries < 50)
                continue;
            addrConnect = addr;
            break;
        }
        if (addrConnect.IsValid())
            OpenNetworkConnection(addrConnect, &grant);
    }
}

// Each group holds the addresses of one added node. A group is dropped if any of its addresses is
// connected, and each remaining one yields a single target. The pass number rotates the choice:
// with three addresses, pass 4 takes index 1, so an unreachable address does not block the others.
std::vector<CService> AddedNodeTargets(const std::list<std::vector<CService> >& lGroupsIn, unsigned int nPass)
{
    std::list<std::vector<CService> > lGroups = lGroupsIn;
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            for (std::list<std::vector<CService> >::iterator it = lGroups.begin(); it != lGroups.end();) {
                bool fConnected = false;
                // The comparison includes the port, so a peer on the same host but another port
                // does not count as this node.
                for (const CService& serv : *it)
                    if ((CService)pnode->addr == serv)
                        fConnected = true;
                if (fConnected)
                    it = lGroups.erase(it);
                else
                    ++it;
            }
        }
    }
    std::vector<CService> vTargets;
    // An empty group is skipped, as it has no address and would make the modulus zero.
    for (const std::vector<CService>& vserv : lGroups)
        if (!vserv.empty())
            vTargets.push_back(vserv[nPass % vserv.size()]);
    return vTargets;
}

std::vector<CAddress> FixedSeedAddresses()
{
    std::vector<CAddress> vAdd;
    for (unsigned int nSeed : pnSeed) {
        struct in_addr ip;
        // Copied byte for byte, since the value is already in network order; a conversion would
        // reverse the address.
        memcpy(&ip, &nSeed, sizeof(ip));
        CAddress addr(CService(ip, GetDefaultPort()));
        // Dated between one and two weeks back, so the seeds look older than addresses heard of
        // recently.
        addr.nLastSeen = (unsigned int)(GetTime() - GetRand(7 * 24 * 60 * 60) - 7 * 24 * 60 * 60);
        vAdd.push_back(addr);
    }
    return vAdd;
}

void ThreadOpenAddedConnections()
{
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = MultiArgs("-addnode");
    }

    // With a name proxy the names are handed on unresolved, so this host makes no lookups of its
    // own. Duplicates are then recognised by name alone.
    if (HaveNameProxy()) {
        while (true) {
            std::vector<std::string> vCopy;
            {
                LOCK(cs_vAddedNodes);
                vCopy = vAddedNodes;
            }
            for (const std::string& strAddNode : vCopy) {
                CAddress addr;
                CSemaphoreGrant grant(*semOutbound);
                OpenNetworkConnection(addr, &grant, strAddNode.c_str());
                MilliSleep(500);
            }
            MilliSleep(120000);
        }
    }

    for (unsigned int i = 0; true; i++) {
        std::vector<std::string> vCopy;
        {
            LOCK(cs_vAddedNodes);
            vCopy = vAddedNodes;
        }
        std::list<std::vector<CService> > lGroups;
        for (const std::string& strAddNode : vCopy) {
            std::vector<CService> vservNode;
            // A name that does not resolve is left out of this pass and looked up again on the
            // next, two minutes later.
            if (Lookup(strAddNode.c_str(), vservNode, GetDefaultPort(), fNameLookup, 0)) {
                lGroups.push_back(vservNode);
                LOCK(cs_setservAddNodeAddresses);
                for (const CService& serv : vservNode)
                    setservAddNodeAddresses.insert(serv);
            }
        }
        for (const CService& serv : AddedNodeTargets(lGroups, i)) {
            // One slot for each target, taken just before connecting. The thread waits here while
            // all slots are in use.
            CSemaphoreGrant grant(*semOutbound);
            OpenNetworkConnection(CAddress(serv), &grant);
            MilliSleep(500);
        }
        MilliSleep(120000);
    }
}

void ThreadDNSAddressSeed()
{
    const char*(*strDNSSeed)[2] = fTestNet ? strTestNetDNSSeed : strMainNetDNSSeed;
    int nFound = 0;
    OutputDebugStringF("Loading addresses from DNS seeds (could take a while)\n");
    for (unsigned int nSeed = 0; strDNSSeed[nSeed][0] != NULL; nSeed++) {
        // Resolving a seed here would bypass the proxy. Its name is queued instead, and
        // ProcessOneShot later connects to it just to fetch addresses. Seeds handled this way are
        // not counted in nFound.
        if (HaveNameProxy()) {
            AddOneShot(strDNSSeed[nSeed][1]);
            continue;
        }
        std::vector<CNetAddr> vIPs;
        std::vector<CAddress> vAdd;
        if (LookupHost(strDNSSeed[nSeed][1], vIPs, 0, true)) {
            for (const CNetAddr& ip : vIPs) {
                CAddress addr(CService(ip, GetDefaultPort()));
                // Dated three to seven days back, which ranks these addresses as fresher than the
                // fixed seeds but not as just seen.
                addr.nLastSeen = (unsigned int)(GetTime() - 3 * 24 * 60 * 60 - GetRand(4 * 24 * 60 * 60));
                vAdd.push_back(addr);
                nFound++;
            }
        }
        if (!vAdd.empty())
            addrman.Add(vAdd, CNetAddr(strDNSSeed[nSeed][0], true));
    }
    OutputDebugStringF("%d addresses found from DNS seeds\n", nFound);
}

// Runs periodically on the "dumpaddr" thread and once more from StopNode, so that addresses
// learned since the last write are kept.
void DumpAddresses()
{
    int64_t nStart = GetTimeMillis();
    CAddrDB adb;
    adb.Write(addrman);
    OutputDebugStringF("Flushed %d addresses to peers.dat  %lldms\n", addrman.size(), (long long)(GetTimeMillis() - nStart));
}

// Adds the addresses of the network interfaces that are up (loopback excluded).
static void DiscoverInterfaces()
{
    struct ifaddrs* myaddrs;
    if (getifaddrs(&myaddrs) != 0)
        return;
    for (struct ifaddrs* ifa = myaddrs; ifa != NULL; ifa = ifa->ifa_next) {
        // An interface can be listed without an address, so the pointer is checked before its
        // family is read.
        if (ifa->ifa_addr == NULL || (ifa->ifa_flags & IFF_UP) == 0)
            continue;
        if (strcmp(ifa->ifa_name, "lo") == 0 || strcmp(ifa->ifa_name, "lo0") == 0)
            continue;
        if (ifa->ifa_addr->sa_family == AF_INET) {
            CNetAddr addr(((struct sockaddr_in*)ifa->ifa_addr)->sin_addr);
            // Only addresses that AddLocal accepts are logged.
            if (AddLocal(addr, LOCAL_SCORE_INTERFACE))
                OutputDebugStringF("IPv4 %s: %s\n", ifa->ifa_name, addr.ToString().c_str());
        } else if (ifa->ifa_addr->sa_family == AF_INET6) {
            CNetAddr addr(((struct sockaddr_in6*)ifa->ifa_addr)->sin6_addr);
            if (AddLocal(addr, LOCAL_SCORE_INTERFACE))
                OutputDebugStringF("IPv6 %s: %s\n", ifa->ifa_name, addr.ToString().c_str());
        }
    }
    // The list was allocated by getifaddrs and has to be released once its entries have been read.
    freeifaddrs(myaddrs);
}

void StartNode(boost::thread_group& threadGroup)
{
    // Must exist before the threads below start, as they dereference it without a check. A
    // repeated call keeps the existing semaphore.
    if (semOutbound == NULL)
        semOutbound = new CCountingSemaphore(std::min(OUTBOUND_SLOT_COUNT, nMaxConnections));

    if (fDiscover) {
        DiscoverInterfaces();
        // Started outside threadGroup, so interrupting or joining the group does not reach this
        // thread.
        if (!IsLimited(NETWORK_IPV4))
            NewThread(ThreadGetMyExternalIP, NULL);
    }

    if (!GetBoolArg("-dnsseed", true))
        OutputDebugStringF("DNS seeding disabled\n");
    else
        threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "dnsseed", &ThreadDNSAddressSeed));

    MapPort(GetBoolArg("-upnp", true));

    // The template arguments are spelled out because boost::bind needs the address of one
    // particular TraceThread function.
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "addcon", &ThreadOpenAddedConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "opencon", &ThreadOpenConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
    threadGroup.create_thread(boost::bind(&LoopForever<void (*)()>, "dumpaddr", &DumpAddresses, 900000));
}

bool StopNode()
{
    OutputDebugStringF("StopNode()\n");
    GetNodeCoreInterface().OnStopNode();
    MapPort(false);
    // Wakes threads that are waiting for an outbound slot, so they can reach their next
    // interruption point instead of staying blocked.
    if (semOutbound)
        for (int i = 0; i < OUTBOUND_SLOT_COUNT; i++)
            semOutbound->post();
    MilliSleep(50);
    // Saves the addresses after the short pause that gives the woken threads time to act.
    DumpAddresses();
    return true;
}
