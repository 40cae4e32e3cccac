// Host addresses: classification, grouping, reachability, text and socket forms of CNetAddr
// and CService.
#include "net/netaddress.h"

#include "crypto/hash.h"
#include "net/netbase.h"
#include "util/util.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cassert>
#include <cstring>

// Holds every host address as 16 bytes in network order, with IPv4 and onion addresses marked by
// fixed prefixes, and derives everything else from those bytes. The range tests feed IsValid and
// IsRoutable, which feed GetNetwork; grouping and reachability build on that, so a change to one
// range test spreads to all of them. Text is turned into bytes by the lookup functions, and a
// failed lookup leaves the all-zero address, which IsValid rejects. CService adds a port in host
// byte order, converting it only at the socket structures.
static const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
static const unsigned char pchOnionCat[] = {0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const unsigned char pchRFC6052[] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
static const unsigned char pchRFC4862[] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0};
static const unsigned char pchRFC6145[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
static const unsigned char pchLocal[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The name is taken by value so it can be lowercased in place; "IPv4" and "ipv4" are the same.
enum Network ParseNetwork(std::string net)
{
    std::transform(net.begin(), net.end(), net.begin(), ::tolower);
    if (net == "ipv4")
        return NETWORK_IPV4;
    if (net == "ipv6")
        return NETWORK_IPV6;
    if (net == "tor")
        return NETWORK_TOR;
    return NETWORK_UNROUTABLE;
}

//
// CNetAddr
//

void CNetAddr::Init()
{
    memset(ip, 0, sizeof(ip));
}

void CNetAddr::SetIP(const CNetAddr& ipIn)
{
    memcpy(ip, ipIn.ip, sizeof(ip));
}

// Accepts an onion name by putting its decoded bytes behind the onion prefix. The 16 characters
// before ".onion" carry 5 bits each, 80 bits in all, which are the 10 bytes left after the 6-byte
// prefix. Another decoded length returns false and leaves ip unchanged.
bool CNetAddr::SetSpecial(const std::string& strName)
{
    if (strName.size() > 6 && strName.substr(strName.size() - 6, 6) == ".onion") {
        std::vector<unsigned char> vchAddr = DecodeBase32(strName.substr(0, strName.size() - 6).c_str());
        if (vchAddr.size() != 16 - sizeof(pchOnionCat))
            return false;
        memcpy(ip, pchOnionCat, sizeof(pchOnionCat));
        for (unsigned int i = 0; i < 16 - sizeof(pchOnionCat); i++)
            ip[i + sizeof(pchOnionCat)] = vchAddr[i];
        return true;
    }
    return false;
}

CNetAddr::CNetAddr()
{
    Init();
}

CNetAddr::CNetAddr(const struct in_addr& ipv4Addr)
{
    memcpy(ip, pchIPv4, 12);
    memcpy(ip + 12, &ipv4Addr, 4);
}

// The raw bytes are kept, so an IPv4-mapped address received on an IPv6 socket is treated as IPv4
// from here on.
CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr)
{
    memcpy(ip, &ipv6Addr, 16);
}

// Only the first result of the lookup is used. Callers have to check IsValid, since a failure is
// not reported in any other way.
CNetAddr::CNetAddr(const char* pszIp, bool fAllowLookup)
{
    Init();
    std::vector<CNetAddr> vIP;
    if (LookupHost(pszIp, vIP, 1, fAllowLookup))
        *this = vIP[0];
}

CNetAddr::CNetAddr(const std::string& strIp, bool fAllowLookup)
{
    Init();
    std::vector<CNetAddr> vIP;
    if (LookupHost(strIp.c_str(), vIP, 1, fAllowLookup))
        *this = vIP[0];
}

// Counts from the end: GetByte(15) is the first stored byte and GetByte(0) the last. The four
// parts of an IPv4 address are GetByte(3) down to GetByte(0), in the order they are written.
unsigned int CNetAddr::GetByte(int n) const
{
    return ip[15 - n];
}

bool CNetAddr::IsIPv4() const
{
    return memcmp(ip, pchIPv4, sizeof(pchIPv4)) == 0;
}

// Anything that is neither IPv4 nor onion counts, including the all-zero address.
bool CNetAddr::IsIPv6() const
{
    return !IsIPv4() && !IsTor();
}

bool CNetAddr::IsRFC1918() const
{
    // In the last range the second part runs from 16 to 31: 172 followed by 20 matches, 172
    // followed by 32 does not.
    return IsIPv4() && (GetByte(3) == 10 || (GetByte(3) == 192 && GetByte(2) == 168) || (GetByte(3) == 172 && (GetByte(2) >= 16 && GetByte(2) <= 31)));
}

bool CNetAddr::IsRFC3927() const
{
    return IsIPv4() && (GetByte(3) == 169 && GetByte(2) == 254);
}

bool CNetAddr::IsRFC3849() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x0D && GetByte(12) == 0xB8;
}

bool CNetAddr::IsRFC3964() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x02;
}

bool CNetAddr::IsRFC6052() const
{
    return memcmp(ip, pchRFC6052, sizeof(pchRFC6052)) == 0;
}

bool CNetAddr::IsRFC4380() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0 && GetByte(12) == 0;
}

bool CNetAddr::IsRFC4862() const
{
    return memcmp(ip, pchRFC4862, sizeof(pchRFC4862)) == 0;
}

bool CNetAddr::IsRFC4193() const
{
    // The mask ignores the lowest bit, so first bytes 0xFC and 0xFD both match. The onion prefix
    // also starts with 0xFD, which is why IsRoutable makes an exception for it.
    return (GetByte(15) & 0xFE) == 0xFC;
}

bool CNetAddr::IsRFC6145() const
{
    return memcmp(ip, pchRFC6145, sizeof(pchRFC6145)) == 0;
}

bool CNetAddr::IsRFC4843() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x00 && (GetByte(12) & 0xF0) == 0x10;
}

bool CNetAddr::IsTor() const
{
    return memcmp(ip, pchOnionCat, sizeof(pchOnionCat)) == 0;
}

bool CNetAddr::IsLocal() const
{
    // The whole IPv4 ranges starting with 127 and with 0 count as local, not just single
    // addresses.
    if (IsIPv4() && (GetByte(3) == 127 || GetByte(3) == 0))
        return true;
    return memcmp(ip, pchLocal, 16) == 0;
}

bool CNetAddr::IsMulticast() const
{
    // For IPv4 the mask keeps the upper four bits, so first parts 224 to 239 match.
    return (IsIPv4() && (GetByte(3) & 0xF0) == 0xE0) || (GetByte(15) == 0xFF);
}

bool CNetAddr::IsValid() const
{
    // The IPv4-mapped prefix shifted three bytes early: a mangled record, not an address.
    if (memcmp(ip, pchIPv4 + 3, sizeof(pchIPv4) - 3) == 0)
        return false;

    // The value Init leaves, so an address that was never set is not valid.
    unsigned char ipNone[16] = {};
    if (memcmp(ip, ipNone, 16) == 0)
        return false;

    if (IsRFC3849())
        return false;

    if (IsIPv4()) {
        // Broadcast and the zero IPv4 address are refused. Both values read the same in either
        // byte order, so no conversion is needed.
        uint32_t ipNone4 = INADDR_NONE;
        if (memcmp(ip + 12, &ipNone4, 4) == 0)
            return false;
        ipNone4 = 0;
        if (memcmp(ip + 12, &ipNone4, 4) == 0)
            return false;
    }
    return true;
}

bool CNetAddr::IsRoutable() const
{
    return IsValid() && !(IsRFC1918() || IsRFC3927() || IsRFC4862() || (IsRFC4193() && !IsTor()) || IsRFC4843() || IsLocal());
}

// Routability is tested first, so a private IPv4 address reports NETWORK_UNROUTABLE and not
// NETWORK_IPV4. Tunnel addresses such as 6to4 and Teredo report NETWORK_IPV6 here.
enum Network CNetAddr::GetNetwork() const
{
    if (!IsRoutable())
        return NETWORK_UNROUTABLE;
    if (IsIPv4())
        return NETWORK_IPV4;
    if (IsTor())
        return NETWORK_TOR;
    return NETWORK_IPV6;
}

// Onion addresses have no socket form, so they are encoded directly from the 10 bytes after the
// prefix. The rest go through getnameinfo with NI_NUMERICHOST, which formats without a name
// lookup, and the code below formats by hand if that fails.
std::string CNetAddr::ToStringIP() const
{
    if (IsTor())
        return EncodeBase32(&ip[6], 10) + ".onion";
    CService serv(*this, 0);
    struct sockaddr_storage sockaddr;
    socklen_t socklen = sizeof(sockaddr);
    if (serv.GetSockAddr((struct sockaddr*)&sockaddr, &socklen)) {
        char name[1025] = "";
        if (!getnameinfo((const struct sockaddr*)&sockaddr, socklen, name, sizeof(name), NULL, 0, NI_NUMERICHOST))
            return std::string(name);
    }
    if (IsIPv4())
        return strprintf("%u.%u.%u.%u", GetByte(3), GetByte(2), GetByte(1), GetByte(0));
    // Each pair of bytes forms one 16-bit part: 0x20 and 0x01 give 2001. Runs of zeros are not
    // shortened.
    return strprintf("%x:%x:%x:%x:%x:%x:%x:%x", GetByte(15) << 8 | GetByte(14), GetByte(13) << 8 | GetByte(12),
                     GetByte(11) << 8 | GetByte(10), GetByte(9) << 8 | GetByte(8), GetByte(7) << 8 | GetByte(6),
                     GetByte(5) << 8 | GetByte(4), GetByte(3) << 8 | GetByte(2), GetByte(1) << 8 | GetByte(0));
}

std::string CNetAddr::ToString() const
{
    return ToStringIP();
}

bool operator==(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) == 0;
}

bool operator!=(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) != 0;
}

bool operator<(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) < 0;
}

// Returns false for other kinds of address and leaves the target unwritten.
bool CNetAddr::GetInAddr(struct in_addr* pipv4Addr) const
{
    if (!IsIPv4())
        return false;
    memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

bool CNetAddr::GetIn6Addr(struct in6_addr* pipv6Addr) const
{
    memcpy(pipv6Addr, ip, 16);
    return true;
}

// Builds a key that nearby addresses share: a class byte followed by the leading nBits of the
// address, counted from nStartByte. An IPv4 address starting with 1 and 2 gives the class, 1 and
// 2, whatever its last two parts are.
std::vector<unsigned char> CNetAddr::GetGroup() const
{
    std::vector<unsigned char> vchRet;
    int nClass = NETWORK_IPV6;
    int nStartByte = 0;
    int nBits = 16;

    if (!IsRoutable()) {
        // Every unroutable address shares one group.
        nClass = NETWORK_UNROUTABLE;
        nBits = 0;
    } else if (IsIPv4() || IsRFC6145() || IsRFC6052()) {
        nClass = NETWORK_IPV4;
        // The two translated forms also carry their IPv4 address in the last four bytes, so they
        // fall into the same group as that address itself.
        nStartByte = 12;
    } else if (IsRFC3964()) {
        // 6to4: the IPv4 address sits in bytes 2 to 5.
        nClass = NETWORK_IPV4;
        nStartByte = 2;
    } else if (IsRFC4380()) {
        // Teredo: the client's IPv4 address is stored inverted in the last four bytes.
        vchRet.push_back(NETWORK_IPV4);
        // The inversion is undone here: a stored 63 becomes 63 ^ 255 = 192. The result then equals
        // the group of the plain IPv4 address.
        vchRet.push_back(GetByte(3) ^ 0xFF);
        vchRet.push_back(GetByte(2) ^ 0xFF);
        return vchRet;
    } else if (IsTor()) {
        nClass = NETWORK_TOR;
        nStartByte = 6;
        // Four bits allow 16 onion groups, taken from the first byte after the prefix.
        nBits = 4;
    } else if (GetByte(15) == 0x20 && GetByte(14) == 0x11 && GetByte(13) == 0x04 && GetByte(12) == 0x70) {
        // One large tunnel broker's range is grouped by 36 bits.
        nBits = 36;
    } else {
        nBits = 32;
    }

    vchRet.push_back(nClass);
    while (nBits >= 8) {
        vchRet.push_back(GetByte(15 - nStartByte));
        nStartByte++;
        nBits -= 8;
    }
    if (nBits > 0)
        vchRet.push_back(GetByte(15 - nStartByte) | ((1 << nBits) - 1));

    return vchRet;
}

// Uses the first eight bytes of the hash as they lie in memory. Only the address is hashed, so
// services that differ just in port get the same value.
uint64_t CNetAddr::GetHash() const
{
    uint256 hash = Hash2(&ip[0], &ip[16]);
    uint64_t nRet;
    memcpy(&nRet, &hash, sizeof(nRet));
    return nRet;
}

void CNetAddr::print() const
{
    OutputDebugStringF("CNetAddr(%s)\n", ToString().c_str());
}

// Like GetNetwork, but with extra values for Teredo and for a missing address, so the result is an
// int and not a Network.
static int GetExtNetwork(const CNetAddr* addr)
{
    if (addr == NULL)
        return NETWORK_EXT_UNKNOWN;
    if (addr->IsRFC4380())
        return NETWORK_EXT_TEREDO;
    return addr->GetNetwork();
}

// Rates this address, one of ours, for a peer at paddrPartner; GetLocal prefers the higher result.
// The outer switch is on the peer's network and the inner one on ours. A NULL or unroutable peer
// ends in the last case, which rates our address without knowing the peer.
int CNetAddr::GetReachabilityFrom(const CNetAddr* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_SCORE_UNREACHABLE;

    int ourNet = GetExtNetwork(this);
    int theirNet = GetExtNetwork(paddrPartner);
    // Matters only between two IPv6 addresses, where an address that embeds IPv4 is rated weak and
    // a native one strong.
    bool fTunnel = IsRFC3964() || IsRFC6052() || IsRFC6145();

    switch (theirNet) {
    case NETWORK_IPV4:
        switch (ourNet) {
        default: return REACH_SCORE_DEFAULT;
        case NETWORK_IPV4: return REACH_SCORE_IPV4;
        }
    case NETWORK_IPV6:
        switch (ourNet) {
        default: return REACH_SCORE_DEFAULT;
        case NETWORK_EXT_TEREDO: return REACH_SCORE_TEREDO;
        case NETWORK_IPV4: return REACH_SCORE_IPV4;
        case NETWORK_IPV6: return fTunnel ? REACH_SCORE_IPV6_WEAK : REACH_SCORE_IPV6_STRONG;
        }
    case NETWORK_TOR:
        switch (ourNet) {
        default: return REACH_SCORE_DEFAULT;
        case NETWORK_IPV4: return REACH_SCORE_IPV4;
        case NETWORK_TOR: return REACH_SCORE_PRIVATE;
        }
    case NETWORK_EXT_TEREDO:
        switch (ourNet) {
        default: return REACH_SCORE_DEFAULT;
        case NETWORK_EXT_TEREDO: return REACH_SCORE_TEREDO;
        case NETWORK_IPV6: return REACH_SCORE_IPV6_WEAK;
        case NETWORK_IPV4: return REACH_SCORE_IPV4;
        }
    case NETWORK_EXT_UNKNOWN:
    case NETWORK_UNROUTABLE:
    default:
        switch (ourNet) {
        default: return REACH_SCORE_DEFAULT;
        case NETWORK_EXT_TEREDO: return REACH_SCORE_TEREDO;
        case NETWORK_IPV6: return REACH_SCORE_IPV6_WEAK;
        case NETWORK_IPV4: return REACH_SCORE_IPV4;
        case NETWORK_TOR: return REACH_SCORE_PRIVATE;
        }
    }
}

// Forwards a peer's clock sample keyed by its address without the port.
void AddTimeData(const CNetAddr& ip, int64_t nTime)
{
    AddTimeSample(ip.ToStringIP(), nTime);
}

//
// CService
//

void CService::Init()
{
    port = 0;
}

CService::CService()
{
    Init();
}

CService::CService(const CNetAddr& cip, unsigned short portIn) : CNetAddr(cip), port(portIn) {}

CService::CService(const struct in_addr& ipv4Addr, unsigned short portIn) : CNetAddr(ipv4Addr), port(portIn) {}

CService::CService(const struct in6_addr& ipv6Addr, unsigned short portIn) : CNetAddr(ipv6Addr), port(portIn) {}

// The family is asserted only after the fields were read, so the caller has to pass the right
// structure; SetSockAddr checks it before its casts.
CService::CService(const struct sockaddr_in& addr) : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& addr) : CNetAddr(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

// Another family returns false and leaves the object unchanged.
bool CService::SetSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET: *this = CService(*(const struct sockaddr_in*)paddr); return true;
    case AF_INET6: *this = CService(*(const struct sockaddr_in6*)paddr); return true;
    default: return false;
    }
}

// The text is parsed into a temporary, so on failure this object keeps the zero address and port
// 0. The three constructors below work the same way; those with portDefault pass it to Lookup
// instead of 0.
CService::CService(const char* pszIpPort, bool fAllowLookup)
{
    Init();
    CService ip;
    if (Lookup(pszIpPort, ip, 0, fAllowLookup))
        *this = ip;
}

CService::CService(const char* pszIpPort, int portDefault, bool fAllowLookup)
{
    Init();
    CService ip;
    if (Lookup(pszIpPort, ip, portDefault, fAllowLookup))
        *this = ip;
}

CService::CService(const std::string& strIpPort, bool fAllowLookup)
{
    Init();
    CService ip;
    if (Lookup(strIpPort.c_str(), ip, 0, fAllowLookup))
        *this = ip;
}

CService::CService(const std::string& strIpPort, int portDefault, bool fAllowLookup)
{
    Init();
    CService ip;
    if (Lookup(strIpPort.c_str(), ip, portDefault, fAllowLookup))
        *this = ip;
}

unsigned short CService::GetPort() const
{
    return port;
}

void CService::SetPort(unsigned short portIn)
{
    port = portIn;
}

bool operator==(const CService& a, const CService& b)
{
    // The casts select the CNetAddr comparison; without them this operator would call itself
    // without end.
    return (CNetAddr)a == (CNetAddr)b && a.port == b.port;
}

bool operator!=(const CService& a, const CService& b)
{
    return !(a == b);
}

bool operator<(const CService& a, const CService& b)
{
    // Orders by address and then by port, so the services of one host stay together in sorted
    // containers.
    return (CNetAddr)a < (CNetAddr)b || ((CNetAddr)a == (CNetAddr)b && a.port < b.port);
}

// On entry addrlen holds the room at paddr, and on success the size used. A buffer that is too
// small or an onion address returns false.
bool CService::GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const
{
    if (IsIPv4()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in))
            return false;
        *addrlen = sizeof(struct sockaddr_in);
        struct sockaddr_in* paddrin = (struct sockaddr_in*)paddr;
        memset(paddrin, 0, *addrlen);
        if (!GetInAddr(&paddrin->sin_addr))
            return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsIPv6()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in6))
            return false;
        *addrlen = sizeof(struct sockaddr_in6);
        struct sockaddr_in6* paddrin6 = (struct sockaddr_in6*)paddr;
        // Clears the fields that are not set below, such as the flow label and scope.
        memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    return false;
}

// The address followed by the port, high byte first: port 22554 is 0x581A and gives 0x58, 0x1A.
// The layout does not depend on the host's byte order.
std::vector<unsigned char> CService::GetKey() const
{
    std::vector<unsigned char> vKey;
    vKey.resize(18);
    memcpy(&vKey[0], ip, 16);
    vKey[16] = port / 0x100;
    vKey[17] = port & 0x0FF;
    return vKey;
}

std::string CService::ToStringPort() const
{
    return strprintf("%u", port);
}

std::string CService::ToStringIPPort() const
{
    if (IsIPv4() || IsTor())
        return ToStringIP() + ":" + ToStringPort();
    // Brackets keep the colons of an IPv6 address apart from the one before the port.
    return "[" + ToStringIP() + "]:" + ToStringPort();
}

std::string CService::ToString() const
{
    return ToStringIPPort();
}

void CService::print() const
{
    OutputDebugStringF("CService(%s)\n", ToString().c_str());
}
