#include "net/netbase.h"

#include "crypto/hash.h"
#include "util/sync.h"
#include "util/util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
bool fNameLookup = false;

static proxyType proxyInfo[NET_MAX];
static proxyType nameproxyInfo;
static CCriticalSection cs_proxyInfos;

static const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
static const unsigned char pchOnionCat[] = {0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
static const unsigned char pchRFC6052[] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
static const unsigned char pchRFC4862[] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0};
static const unsigned char pchRFC6145[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
static const unsigned char pchLocal[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool CloseSocket(SOCKET& hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    int ret = close((int)hSocket);
    hSocket = INVALID_SOCKET;
    return ret != SOCKET_ERROR;
}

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

void SplitHostPort(std::string in, int& portOut, std::string& hostOut)
{
    size_t colon = in.find_last_of(':');
    // A colon only marks a port when it is the sole colon or follows a bracketed address.
    bool fHaveColon = colon != in.npos;
    bool fBracketed = fHaveColon && (in[0] == '[' && in[colon - 1] == ']');
    bool fMultiColon = fHaveColon && (in.find_last_of(':', colon - 1) != in.npos);
    if (fHaveColon && (colon == 0 || fBracketed || !fMultiColon)) {
        char* endp = NULL;
        errno = 0;
        long n = strtol(in.c_str() + colon + 1, &endp, 10);
        if (endp && *endp == 0 && (int)n >= 0) {
            in = in.substr(0, colon);
            if (n > 0 && n < 0x10000)
                portOut = (int)n;
        }
    }
    if (in.size() > 0 && in[0] == '[' && in[in.size() - 1] == ']')
        hostOut = in.substr(1, in.size() - 2);
    else
        hostOut = in;
}

static bool LookupIntern(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    vIP.clear();

    {
        CNetAddr addr;
        if (addr.SetSpecial(std::string(pszName))) {
            vIP.push_back(addr);
            return true;
        }
    }

    struct addrinfo aiHint;
    memset(&aiHint, 0, sizeof(struct addrinfo));
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    aiHint.ai_family = AF_UNSPEC;
    aiHint.ai_flags = fAllowLookup ? AI_ADDRCONFIG : AI_NUMERICHOST;
    struct addrinfo* aiRes = NULL;
    int nErr = getaddrinfo(pszName, NULL, &aiHint, &aiRes);
    if (nErr)
        return false;

    struct addrinfo* aiTrav = aiRes;
    while (aiTrav != NULL && (nMaxSolutions == 0 || vIP.size() < nMaxSolutions)) {
        if (aiTrav->ai_family == AF_INET) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in));
            vIP.push_back(CNetAddr(((struct sockaddr_in*)(aiTrav->ai_addr))->sin_addr));
        }
        if (aiTrav->ai_family == AF_INET6) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in6));
            vIP.push_back(CNetAddr(((struct sockaddr_in6*)(aiTrav->ai_addr))->sin6_addr));
        }
        aiTrav = aiTrav->ai_next;
    }
    freeaddrinfo(aiRes);
    return vIP.size() > 0;
}

bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    std::string strHost(pszName);
    if (strHost.empty())
        return false;
    if (strHost[0] == '[' && strHost[strHost.size() - 1] == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    return LookupIntern(strHost.c_str(), vIP, nMaxSolutions, fAllowLookup);
}

bool LookupHostNumeric(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions)
{
    return LookupHost(pszName, vIP, nMaxSolutions, false);
}

bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault, bool fAllowLookup, unsigned int nMaxSolutions)
{
    if (pszName[0] == 0)
        return false;
    int port = portDefault;
    std::string hostname;
    SplitHostPort(std::string(pszName), port, hostname);

    std::vector<CNetAddr> vIP;
    if (!LookupIntern(hostname.c_str(), vIP, nMaxSolutions, fAllowLookup))
        return false;
    vAddr.resize(vIP.size());
    for (unsigned int i = 0; i < vIP.size(); i++)
        vAddr[i] = CService(vIP[i], port);
    return true;
}

bool Lookup(const char* pszName, CService& addr, int portDefault, bool fAllowLookup)
{
    std::vector<CService> vService;
    bool fRet = Lookup(pszName, vService, portDefault, fAllowLookup, 1);
    if (!fRet)
        return false;
    addr = vService[0];
    return true;
}

bool LookupNumeric(const char* pszName, CService& addr, int portDefault)
{
    return Lookup(pszName, addr, portDefault, false);
}

// Sends all of [pch, pch + n) in one call; false when fewer bytes went out.
static bool SendAll(SOCKET hSocket, const void* pch, size_t n)
{
    return send((int)hSocket, pch, n, MSG_NOSIGNAL) == (ssize_t)n;
}

// One receive of exactly n bytes (waiting for all of them, up to the socket's time-out).
static bool RecvExact(SOCKET hSocket, void* pch, size_t n)
{
    return recv((int)hSocket, pch, n, MSG_WAITALL) == (ssize_t)n;
}

// Bounds every blocking send and receive on the socket by nTimeout milliseconds (0: no bound).
static void SetIOTimeout(SOCKET hSocket, int nTimeout)
{
    struct timeval tv;
    tv.tv_sec = nTimeout / 1000;
    tv.tv_usec = (nTimeout % 1000) * 1000;
    setsockopt((int)hSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt((int)hSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

static bool Socks4(const CService& addrDest, SOCKET& hSocket)
{
    OutputDebugStringF("SOCKS4 connecting %s\n", addrDest.ToString().c_str());
    if (!addrDest.IsIPv4()) {
        CloseSocket(hSocket);
        return error("Proxy destination is not IPv4");
    }
    char pszSocks4IP[] = "\4\1\0\0\0\0\0\0user";
    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (!addrDest.GetSockAddr((struct sockaddr*)&addr, &len) || addr.sin_family != AF_INET) {
        CloseSocket(hSocket);
        return error("Cannot get proxy destination address");
    }
    memcpy(pszSocks4IP + 2, &addr.sin_port, 2);
    memcpy(pszSocks4IP + 4, &addr.sin_addr, 4);
    // The request is 13 bytes: version, command, port, address, "user" and its terminating NUL.
    if (!SendAll(hSocket, pszSocks4IP, sizeof(pszSocks4IP))) {
        CloseSocket(hSocket);
        return error("Error sending to proxy");
    }
    char pchRet[8];
    if (!RecvExact(hSocket, pchRet, 8)) {
        CloseSocket(hSocket);
        return error("Error reading proxy response");
    }
    if (pchRet[1] != 0x5a) {
        CloseSocket(hSocket);
        if (pchRet[1] != 0x5b)
            OutputDebugStringF("ERROR: Proxy returned error %d\n", (int)(signed char)pchRet[1]);
        return false;
    }
    OutputDebugStringF("SOCKS4 connected %s\n", addrDest.ToString().c_str());
    return true;
}

static bool Socks5(std::string strDest, int port, SOCKET& hSocket)
{
    OutputDebugStringF("SOCKS5 connecting %s\n", strDest.c_str());
    if (strDest.size() > 255) {
        CloseSocket(hSocket);
        return error("Hostname too long");
    }
    const char pszSocks5Init[] = "\5\1\0";
    if (!SendAll(hSocket, pszSocks5Init, 3)) {
        CloseSocket(hSocket);
        return error("Error sending to proxy");
    }
    char pchRet1[2];
    if (!RecvExact(hSocket, pchRet1, 2)) {
        CloseSocket(hSocket);
        return error("Error reading proxy response");
    }
    if (pchRet1[0] != 0x05 || pchRet1[1] != 0x00) {
        CloseSocket(hSocket);
        return error("Proxy failed to initialize");
    }
    std::string strSocks5("\5\1");
    strSocks5 += '\000';
    strSocks5 += '\003';
    strSocks5 += static_cast<char>(std::min((int)strDest.size(), 255));
    strSocks5 += strDest;
    strSocks5 += static_cast<char>((port >> 8) & 0xFF);
    strSocks5 += static_cast<char>((port >> 0) & 0xFF);
    if (!SendAll(hSocket, strSocks5.data(), strSocks5.size())) {
        CloseSocket(hSocket);
        return error("Error sending to proxy");
    }
    char pchRet2[4];
    if (!RecvExact(hSocket, pchRet2, 4)) {
        CloseSocket(hSocket);
        return error("Error reading proxy response");
    }
    if (pchRet2[0] != 0x05) {
        CloseSocket(hSocket);
        return error("Proxy failed to accept request");
    }
    if (pchRet2[1] != 0x00) {
        CloseSocket(hSocket);
        switch (pchRet2[1]) {
        case 0x01: return error("Proxy error: general failure");
        case 0x02: return error("Proxy error: connection not allowed");
        case 0x03: return error("Proxy error: network unreachable");
        case 0x04: return error("Proxy error: host unreachable");
        case 0x05: return error("Proxy error: connection refused");
        case 0x06: return error("Proxy error: TTL expired");
        case 0x07: return error("Proxy error: protocol error");
        case 0x08: return error("Proxy error: address type not supported");
        default: return error("Proxy error: unknown");
        }
    }
    if (pchRet2[2] != 0x00) {
        CloseSocket(hSocket);
        return error("Error: malformed proxy response");
    }
    char pchRet3[256];
    bool fOk;
    switch (pchRet2[3]) {
    case 0x01: fOk = RecvExact(hSocket, pchRet3, 4); break;
    case 0x04: fOk = RecvExact(hSocket, pchRet3, 16); break;
    case 0x03: {
        fOk = RecvExact(hSocket, pchRet3, 1);
        if (!fOk) {
            CloseSocket(hSocket);
            return error("Error reading from proxy");
        }
        int nRecv = (unsigned char)pchRet3[0];
        fOk = nRecv == 0 || RecvExact(hSocket, pchRet3, nRecv);
        break;
    }
    default: CloseSocket(hSocket); return error("Error: malformed proxy response");
    }
    if (!fOk || !RecvExact(hSocket, pchRet3, 2)) {
        CloseSocket(hSocket);
        return error("Error reading from proxy");
    }
    OutputDebugStringF("SOCKS5 connected %s\n", strDest.c_str());
    return true;
}

static bool ConnectSocketDirectly(const CService& addrConnect, SOCKET& hSocketRet, int nTimeout)
{
    hSocketRet = INVALID_SOCKET;

    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrConnect.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        OutputDebugStringF("Cannot connect to %s: unsupported network\n", addrConnect.ToString().c_str());
        return false;
    }

    int fd = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0)
        return false;
    SOCKET hSocket = (SOCKET)fd;

    int fFlags = fcntl(fd, F_GETFL, 0);
    if (fFlags == -1 || fcntl(fd, F_SETFL, fFlags | O_NONBLOCK) == -1) {
        CloseSocket(hSocket);
        return false;
    }

    if (connect(fd, (struct sockaddr*)&sockaddr, len) == SOCKET_ERROR) {
        int nErr = errno;
        if (nErr == EINPROGRESS || nErr == EAGAIN || nErr == EINVAL) {
            // poll rather than select: a descriptor at or above FD_SETSIZE must not reach FD_SET.
            struct pollfd pfd;
            pfd.fd = fd;
            pfd.events = POLLOUT;
            pfd.revents = 0;
            int nRet = poll(&pfd, 1, nTimeout);
            if (nRet == 0) {
                OutputDebugStringF("connection timeout\n");
                CloseSocket(hSocket);
                return false;
            }
            if (nRet == SOCKET_ERROR) {
                OutputDebugStringF("select() for connection failed: %i\n", errno);
                CloseSocket(hSocket);
                return false;
            }
            int nRetErr = 0;
            socklen_t nRetSize = sizeof(nRetErr);
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &nRetErr, &nRetSize) == SOCKET_ERROR) {
                OutputDebugStringF("getsockopt() for connection failed: %i\n", errno);
                CloseSocket(hSocket);
                return false;
            }
            if (nRetErr != 0) {
                OutputDebugStringF("connect() failed after select(): %s\n", strerror(nRetErr));
                CloseSocket(hSocket);
                return false;
            }
        } else {
            OutputDebugStringF("connect() failed: %i\n", nErr);
            CloseSocket(hSocket);
            return false;
        }
    }

    fFlags = fcntl(fd, F_GETFL, 0);
    if (fFlags == -1 || fcntl(fd, F_SETFL, fFlags & ~O_NONBLOCK) == -1) {
        CloseSocket(hSocket);
        return false;
    }

    hSocketRet = hSocket;
    return true;
}

bool SetProxy(enum Network net, CService addrProxy, int nSocksVersion)
{
    assert(net >= 0 && net < NET_MAX);
    if (nSocksVersion != 0 && nSocksVersion != 4 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    proxyInfo[net] = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

bool GetProxy(enum Network net, proxyType& proxyInfoOut)
{
    assert(net >= 0 && net < NET_MAX);
    LOCK(cs_proxyInfos);
    if (!proxyInfo[net].second)
        return false;
    proxyInfoOut = proxyInfo[net];
    return true;
}

bool SetNameProxy(CService addrProxy, int nSocksVersion)
{
    if (nSocksVersion != 0 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    nameproxyInfo = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

bool GetNameProxy(proxyType& nameproxyInfoOut)
{
    LOCK(cs_proxyInfos);
    if (!nameproxyInfo.second)
        return false;
    nameproxyInfoOut = nameproxyInfo;
    return true;
}

bool HaveNameProxy()
{
    LOCK(cs_proxyInfos);
    return nameproxyInfo.second != 0;
}

bool IsProxy(const CNetAddr& addr)
{
    LOCK(cs_proxyInfos);
    for (int i = 0; i < NET_MAX; i++) {
        if (proxyInfo[i].second && (addr == (CNetAddr)proxyInfo[i].first))
            return true;
    }
    return false;
}

bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout)
{
    proxyType proxy;

    // No proxy for this network: connect directly.
    if (!GetProxy(addrDest.GetNetwork(), proxy))
        return ConnectSocketDirectly(addrDest, hSocketRet, nTimeout);

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocketDirectly(proxy.first, hSocket, nTimeout))
        return false;

    // The handshake must not outlast the connect time-out: a silent proxy would block forever.
    SetIOTimeout(hSocket, nTimeout);
    switch (proxy.second) {
    case 4:
        if (!Socks4(addrDest, hSocket))
            return false;
        break;
    case 5:
        if (!Socks5(addrDest.ToStringIP(), addrDest.GetPort(), hSocket))
            return false;
        break;
    default:
        CloseSocket(hSocket);
        return false;
    }
    SetIOTimeout(hSocket, 0);

    hSocketRet = hSocket;
    return true;
}

bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout)
{
    std::string strDest;
    int port = portDefault;
    SplitHostPort(std::string(pszDest), port, strDest);

    SOCKET hSocket = INVALID_SOCKET;

    proxyType nameproxy;
    GetNameProxy(nameproxy);

    CService addrResolved(CNetAddr(strDest, fNameLookup && !nameproxy.second), port);
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        return ConnectSocket(addr, hSocketRet, nTimeout);
    }
    addr = CService("0.0.0.0:0");
    if (!nameproxy.second)
        return false;
    if (!ConnectSocketDirectly(nameproxy.first, hSocket, nTimeout))
        return false;
    SetIOTimeout(hSocket, nTimeout);
    if (!Socks5(strDest, port, hSocket))
        return false;
    SetIOTimeout(hSocket, 0);

    hSocketRet = hSocket;
    return true;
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

CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr)
{
    memcpy(ip, &ipv6Addr, 16);
}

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

unsigned int CNetAddr::GetByte(int n) const
{
    return ip[15 - n];
}

bool CNetAddr::IsIPv4() const
{
    return memcmp(ip, pchIPv4, sizeof(pchIPv4)) == 0;
}

bool CNetAddr::IsIPv6() const
{
    return !IsIPv4() && !IsTor();
}

bool CNetAddr::IsRFC1918() const
{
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
    if (IsIPv4() && (GetByte(3) == 127 || GetByte(3) == 0))
        return true;
    return memcmp(ip, pchLocal, 16) == 0;
}

bool CNetAddr::IsMulticast() const
{
    return (IsIPv4() && (GetByte(3) & 0xF0) == 0xE0) || (GetByte(15) == 0xFF);
}

bool CNetAddr::IsValid() const
{
    // The IPv4-mapped prefix shifted three bytes early: a mangled record, not an address.
    if (memcmp(ip, pchIPv4 + 3, sizeof(pchIPv4) - 3) == 0)
        return false;

    unsigned char ipNone[16] = {};
    if (memcmp(ip, ipNone, 16) == 0)
        return false;

    if (IsRFC3849())
        return false;

    if (IsIPv4()) {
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
        nStartByte = 12;
    } else if (IsRFC3964()) {
        // 6to4: the IPv4 address sits in bytes 2 to 5.
        nClass = NETWORK_IPV4;
        nStartByte = 2;
    } else if (IsRFC4380()) {
        // Teredo: the client's IPv4 address is stored inverted in the last four bytes.
        vchRet.push_back(NETWORK_IPV4);
        vchRet.push_back(GetByte(3) ^ 0xFF);
        vchRet.push_back(GetByte(2) ^ 0xFF);
        return vchRet;
    } else if (IsTor()) {
        nClass = NETWORK_TOR;
        nStartByte = 6;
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

static int GetExtNetwork(const CNetAddr* addr)
{
    if (addr == NULL)
        return NETWORK_EXT_UNKNOWN;
    if (addr->IsRFC4380())
        return NETWORK_EXT_TEREDO;
    return addr->GetNetwork();
}

int CNetAddr::GetReachabilityFrom(const CNetAddr* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_SCORE_UNREACHABLE;

    int ourNet = GetExtNetwork(this);
    int theirNet = GetExtNetwork(paddrPartner);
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

CService::CService(const struct sockaddr_in& addr) : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& addr) : CNetAddr(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

bool CService::SetSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET: *this = CService(*(const struct sockaddr_in*)paddr); return true;
    case AF_INET6: *this = CService(*(const struct sockaddr_in6*)paddr); return true;
    default: return false;
    }
}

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
    return (CNetAddr)a == (CNetAddr)b && a.port == b.port;
}

bool operator!=(const CService& a, const CService& b)
{
    return !(a == b);
}

bool operator<(const CService& a, const CService& b)
{
    return (CNetAddr)a < (CNetAddr)b || ((CNetAddr)a == (CNetAddr)b && a.port < b.port);
}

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
        memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    return false;
}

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
