// Host addresses: the networks, CNetAddr (an IPv4, IPv6 or onion address) and CService (one with
// a TCP port), with their classification, grouping, reachability scores and text and socket
// forms. Addresses are plain values without locks. Constructing one from text may look the name
// up (net/netbase.h).
#ifndef OSTRINE_NET_NETADDRESS_H
#define OSTRINE_NET_NETADDRESS_H

#include "util/serialize.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Adds a peer's clock (its version message's time) to the network time samples, keyed by the
// address without its port (AddTimeSample, util/time.h). The caller serialises the samples: the
// message thread, under cs_main.
void AddTimeData(const CNetAddr& ip, int64_t nTime);

#endif // OSTRINE_NET_NETADDRESS_H
