// Name lookup, the per-network SOCKS proxies and outbound TCP connections; the addresses
// themselves are in net/netaddress.h, included here for the callers of both.
// The proxy table and the name proxy are process-wide and guarded by cs_proxyInfos;
// nConnectTimeout and fNameLookup are set once by start-up before the network threads.
#ifndef OSTRINE_NET_NETBASE_H
#define OSTRINE_NET_NETBASE_H

#include "net/netaddress.h"

#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

// A socket descriptor; INVALID_SOCKET (all bits set) when there is none.
typedef unsigned int SOCKET;
static const SOCKET INVALID_SOCKET = (SOCKET)~0u;
static const int SOCKET_ERROR = -1;

// Closes the socket unless it is INVALID_SOCKET and leaves INVALID_SOCKET in it.
bool CloseSocket(SOCKET& hSocket);

// Default time-out of outbound connections in milliseconds.
static const int DEFAULT_CONNECT_TIMEOUT = 5000;

extern int nConnectTimeout;
extern bool fNameLookup;

// Splits "host", "host:port", "[v6]" or "[v6]:port". portOut keeps its value unless the text
// carries a port in 1..65535.
void SplitHostPort(std::string in, int& portOut, std::string& hostOut);

// A proxy address and its SOCKS version (0 none, 4 or 5).
typedef std::pair<CService, int> proxyType;

bool SetProxy(enum Network net, CService addrProxy, int nSocksVersion = 5);
bool GetProxy(enum Network net, proxyType& proxyInfoOut);
bool IsProxy(const CNetAddr& addr);
bool SetNameProxy(CService addrProxy, int nSocksVersion = 5);
// The proxy for IPv4 and, with SOCKS 5, for IPv6 and name lookups; networks limited away are
// left alone.
void SetDefaultProxies(const CService& addrProxy, int nSocksVersion);
bool HaveNameProxy();
bool GetNameProxy(proxyType& nameproxyInfoOut);

// nMaxSolutions 0 means no limit.
bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions = 0, bool fAllowLookup = true);
bool LookupHostNumeric(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions = 0);
bool Lookup(const char* pszName, CService& addr, int portDefault = 0, bool fAllowLookup = true);
bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault = 0, bool fAllowLookup = true, unsigned int nMaxSolutions = 0);
bool LookupNumeric(const char* pszName, CService& addr, int portDefault = 0);

// A connected blocking TCP socket to addrDest, through the proxy of its network if one is set.
bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout = nConnectTimeout);
// The same for a host text with an optional port, resolved here or by the name proxy.
bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault = 0, int nTimeout = nConnectTimeout);

#endif // OSTRINE_NET_NETBASE_H
