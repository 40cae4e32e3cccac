// This node's own addresses with their scores (mapLocalHost), the per-network reachable and
// limited flags, and the re-advertisement of our best address to connected peers.
// cs_mapLocalHost guards mapLocalHost, vfReachable and vfLimited and is taken alone (inside
// cs_vNodes during advertisement).
#ifndef OSTRINE_NET_LOCALADDR_H
#define OSTRINE_NET_LOCALADDR_H

#include "net/netbase.h"
#include "net/protocol.h"
#include "util/sync.h"

#include <map>

enum {
    LOCAL_SCORE_NONE = 0,
    LOCAL_SCORE_INTERFACE = 1,
    LOCAL_SCORE_BIND = 2,
    LOCAL_SCORE_UPNP = 3,
    LOCAL_SCORE_IP_ECHO = 4,
    LOCAL_SCORE_MANUAL = 5,
};

struct LocalServiceInfo {
    int score;
    int port;
};

// Set by start-up before the network threads and read-only after.
extern bool fDiscover;
// Guarded by cs_mapLocalHost.
extern std::map<CNetAddr, LocalServiceInfo> mapLocalHost;
extern bool vfReachable[NET_MAX];
extern bool vfLimited[NET_MAX];
extern CCriticalSection cs_mapLocalHost;

// -port, or the network's default port.
unsigned short GetListenPort();
unsigned short GetDefaultPort();

bool AddLocal(const CService& addr, int nScore = LOCAL_SCORE_NONE);
bool AddLocal(const CNetAddr& addr, int nScore = LOCAL_SCORE_NONE);
bool SeenLocal(const CService& addr);
bool IsLocal(const CService& addr);
bool GetLocal(CService& addr, const CNetAddr* paddrPeer = NULL);
CAddress GetLocalAddress(const CNetAddr* paddrPeer = NULL);
// Queues our best address for every peer past its handshake whose view of us differs.
void AdvertizeLocal();

void SetReachable(enum Network net, bool fFlag = true);
void SetLimited(enum Network net, bool fLimited = true);
bool IsLimited(enum Network net);
bool IsLimited(const CNetAddr& addr);
bool IsReachable(const CNetAddr& addr);

#endif // OSTRINE_NET_LOCALADDR_H
