// Host addresses (CNetAddr, CService) with their classification, grouping and text forms; name
// lookup; the per-network SOCKS proxies and outbound TCP connections.
// Addresses are plain values without locks. The proxy table and the name proxy are process-wide
// and guarded by cs_proxyInfos; nConnectTimeout and fNameLookup are set once by start-up.
#ifndef OSTRINE_NET_NETBASE_H
#define OSTRINE_NET_NETBASE_H

#include "util/serialize.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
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

enum Network {
    NETWORK_UNROUTABLE = 0,
    NETWORK_IPV4 = 1,
    NETWORK_IPV6 = 2,
    NETWORK_TOR = 3,

    NET_MAX = 4,
};

// The wider classification used by the reachability score.
enum {
    NETWORK_EXT_UNKNOWN = NET_MAX,
    NETWORK_EXT_TEREDO = NET_MAX + 1,
};

// How well a partner can reach one of our addresses; higher is better.
enum {
    REACH_SCORE_UNREACHABLE = 0,
    REACH_SCORE_DEFAULT = 1,
    REACH_SCORE_TEREDO = 2,
    REACH_SCORE_IPV6_WEAK = 3,
    REACH_SCORE_IPV4 = 4,
    REACH_SCORE_IPV6_STRONG = 5,
    REACH_SCORE_PRIVATE = 6,
};

// "ipv4", "ipv6" or "tor" in any case; anything else is NETWORK_UNROUTABLE.
enum Network ParseNetwork(std::string net);

// Splits "host", "host:port", "[v6]" or "[v6]:port". portOut keeps its value unless the text
// carries a port in 1..65535.
void SplitHostPort(std::string in, int& portOut, std::string& hostOut);

// An IPv4, IPv6 or onion address: 16 bytes in network order, IPv4 mapped into ::ffff:0:0/96 and
// onion names into fd87:d87e:eb43::/48.
class CNetAddr
{
protected:
    unsigned char ip[16];

public:
    CNetAddr();
    CNetAddr(const struct in_addr& ipv4Addr);
    CNetAddr(const struct in6_addr& pipv6Addr);
    explicit CNetAddr(const char* pszIp, bool fAllowLookup = false);
    explicit CNetAddr(const std::string& strIp, bool fAllowLookup = false);

    void Init();
    void SetIP(const CNetAddr& ip);
    // Accepts "<16 Base32 characters>.onion"; false, unchanged, for anything else.
    bool SetSpecial(const std::string& strName);

    bool IsIPv4() const;    // ::ffff:0:0/96
    bool IsIPv6() const;    // neither IPv4 nor onion
    bool IsRFC1918() const; // 10/8, 172.16/12, 192.168/16
    bool IsRFC3849() const; // 2001:db8::/32 (documentation)
    bool IsRFC3927() const; // 169.254/16
    bool IsRFC3964() const; // 2002::/16 (6to4)
    bool IsRFC4193() const; // fc00::/7
    bool IsRFC4380() const; // 2001::/32 (Teredo)
    bool IsRFC4843() const; // 2001:10::/28 (ORCHID)
    bool IsRFC4862() const; // fe80::/64
    bool IsRFC6052() const; // 64:ff9b::/96
    bool IsRFC6145() const; // ::ffff:0:0:0/96
    bool IsTor() const;
    bool IsLocal() const;
    bool IsRoutable() const;
    bool IsValid() const;
    bool IsMulticast() const;
    enum Network GetNetwork() const;
    std::string ToString() const;
    std::string ToStringIP() const;
    unsigned int GetByte(int n) const;
    uint64_t GetHash() const;
    bool GetInAddr(struct in_addr* pipv4Addr) const;
    std::vector<unsigned char> GetGroup() const;
    int GetReachabilityFrom(const CNetAddr* paddrPartner = NULL) const;
    void print() const;

    bool GetIn6Addr(struct in6_addr* pipv6Addr) const;

    friend bool operator==(const CNetAddr& a, const CNetAddr& b);
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b);
    friend bool operator<(const CNetAddr& a, const CNetAddr& b);

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(FLATDATA(ip));
    }
};

// An address with a TCP port (host byte order).
class CService : public CNetAddr
{
protected:
    unsigned short port;

public:
    CService();
    CService(const CNetAddr& ip, unsigned short port);
    CService(const struct in_addr& ipv4Addr, unsigned short port);
    CService(const struct in6_addr& ipv6Addr, unsigned short port);
    CService(const struct sockaddr_in& addr);
    CService(const struct sockaddr_in6& addr);
    explicit CService(const char* pszIpPort, int portDefault, bool fAllowLookup = false);
    explicit CService(const char* pszIpPort, bool fAllowLookup = false);
    explicit CService(const std::string& strIpPort, int portDefault, bool fAllowLookup = false);
    explicit CService(const std::string& strIpPort, bool fAllowLookup = false);

    void Init();
    void SetPort(unsigned short portIn);
    unsigned short GetPort() const;
    bool GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const;
    bool SetSockAddr(const struct sockaddr* paddr);
    friend bool operator==(const CService& a, const CService& b);
    friend bool operator!=(const CService& a, const CService& b);
    friend bool operator<(const CService& a, const CService& b);
    // The 16 address bytes, then the port big-endian.
    std::vector<unsigned char> GetKey() const;
    std::string ToString() const;
    std::string ToStringPort() const;
    std::string ToStringIPPort() const;
    void print() const;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(FLATDATA(ip));
        unsigned char portBE[2] = {(unsigned char)(port >> 8), (unsigned char)(port & 0xff)};
        READWRITE(FLATDATA(portBE));
        if (ser_action.ForRead())
            port = (unsigned short)((portBE[0] << 8) | portBE[1]);
    }
};

// A proxy address and its SOCKS version (0 none, 4 or 5).
typedef std::pair<CService, int> proxyType;

bool SetProxy(enum Network net, CService addrProxy, int nSocksVersion = 5);
bool GetProxy(enum Network net, proxyType& proxyInfoOut);
bool IsProxy(const CNetAddr& addr);
bool SetNameProxy(CService addrProxy, int nSocksVersion = 5);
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
