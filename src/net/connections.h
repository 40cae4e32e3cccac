// Outbound connections: the one-shot queue, the added-node list, the outbound and added-node
// threads, DNS seeding and fixed seeds, ConnectNode and OpenNetworkConnection, and StartNode and
// StopNode. cs_vOneShots, cs_vAddedNodes and cs_setservAddNodeAddresses each guard their
// container and are taken alone.
#ifndef OSTRINE_NET_CONNECTIONS_H
#define OSTRINE_NET_CONNECTIONS_H

#include "net/netbase.h"
#include "net/protocol.h"
#include "util/sync.h"

#include <boost/thread/thread.hpp>

#include <deque>
#include <list>
#include <set>
#include <string>
#include <vector>

class CNode;

extern std::deque<std::string> vOneShots;
extern CCriticalSection cs_vOneShots;
extern std::vector<std::string> vAddedNodes;
extern CCriticalSection cs_vAddedNodes;
extern std::set<CNetAddr> setservAddNodeAddresses;
extern CCriticalSection cs_setservAddNodeAddresses;

CNode* ConnectNode(CAddress addrConnect, const char* pszDest = NULL);
bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound = NULL, const char* strDest = NULL,
                           bool fOneShot = false);
// One connection attempt to a named destination, not kept by the caller: the peer is released
// by the socket thread when dropped, like the peers of the outbound logic.
bool ConnectNodeOnce(const std::string& strDest);
void AddOneShot(const std::string& strDest);
void ProcessOneShot();
// The added-node groups (the addresses one name resolved to) with no address connected, each
// as the address to try on pass nPass: a name is tried at a different address on each pass.
std::vector<CService> AddedNodeTargets(const std::list<std::vector<CService> >& lGroups, unsigned int nPass);
// The fixed seeds of the main network on the default port, last seen one to two weeks ago.
std::vector<CAddress> FixedSeedAddresses();
void ThreadOpenConnections();
void ThreadOpenAddedConnections();
void ThreadDNSAddressSeed();
void DumpAddresses();
void AddressCurrentlyConnected(const CService& addr);

void StartNode(boost::thread_group& threadGroup);
bool StopNode();

#endif // OSTRINE_NET_CONNECTIONS_H
