// Name lookup, the SOCKS proxies and outbound TCP connections.
#include "net/netbase.h"
#include "net/localaddr.h"

#include "util/sync.h"
#include "util/util.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

// Turns host texts into addresses and opens outbound TCP connections, directly or through a SOCKS
// proxy. A text is split into host and port, then parsed or resolved. The address's network
// selects an entry of the proxy table, and ConnectSocketDirectly opens the connection to the
// destination or to the proxy. With a proxy, a SOCKS handshake follows on the same socket before
// the caller receives it. The proxy settings are shared, so they are read and replaced under
// cs_proxyInfos and copied out before any network wait.
int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
// Read by ConnectSocketByName; Lookup and LookupHost follow their own fAllowLookup argument
// instead.
bool fNameLookup = false;

// Indexed by Network. A version of 0 in the second member means no proxy, which is also the state
// at start because statics are zero-initialised.
static proxyType proxyInfo[NET_MAX];
static proxyType nameproxyInfo;
static CCriticalSection cs_proxyInfos;

// The handle is cleared even when close reports an error, so a second call returns false instead
// of closing a descriptor number that may since have been reused.
bool CloseSocket(SOCKET& hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    int ret = close((int)hSocket);
    hSocket = INVALID_SOCKET;
    return ret != SOCKET_ERROR;
}

void SplitHostPort(std::string in, int& portOut, std::string& hostOut)
{
    size_t colon = in.find_last_of(':');
    // A colon only marks a port when it is the sole colon or follows a bracketed address.
    bool fHaveColon = colon != in.npos;
    // When the colon is the first character, in[0] is ':' and not '[', so the test stops before
    // in[colon - 1] is evaluated.
    bool fBracketed = fHaveColon && (in[0] == '[' && in[colon - 1] == ']');
    bool fMultiColon = fHaveColon && (in.find_last_of(':', colon - 1) != in.npos);
    // The colon == 0 case needs its own test: for ":80", colon - 1 wraps to npos, the search finds
    // the same colon again and fMultiColon becomes true. A bare "::1" has several colons and no
    // brackets, so it stays whole as a host.
    if (fHaveColon && (colon == 0 || fBracketed || !fMultiColon)) {
        char* endp = NULL;
        errno = 0;
        long n = strtol(in.c_str() + colon + 1, &endp, 10);
        // The text is cut only if everything after the colon parsed as a number. "host:" and
        // "host:70000" both lose the suffix but keep the caller's portOut; "host:abc" stays
        // complete as the host.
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

// Replaces vIP with the addresses found and returns true only if there is at least one, which the
// single-result Lookup relies on.
static bool LookupIntern(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    vIP.clear();

    {
        CNetAddr addr;
        // Onion names are converted here first, so an accepted one never reaches the system
        // resolver.
        if (addr.SetSpecial(std::string(pszName))) {
            vIP.push_back(addr);
            return true;
        }
    }

    struct addrinfo aiHint;
    memset(&aiHint, 0, sizeof(struct addrinfo));
    // Fixing the socket type and protocol keeps getaddrinfo from listing the same address once per
    // socket type.
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    aiHint.ai_family = AF_UNSPEC;
    // AI_NUMERICHOST makes getaddrinfo parse numeric addresses only, without a name query.
    // AI_ADDRCONFIG limits the results to address families configured on this machine.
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
    // This check must come before the bracket test, which indexes the first and last characters.
    // vIP is left as it was for an empty name.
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
    // vAddr is touched only after a successful lookup; on failure it keeps its old contents. Every
    // result gets the same port.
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
    // Index 0 exists because a successful lookup holds at least one address.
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
    // The remainder of the milliseconds becomes microseconds: 2500 gives 2 seconds and 500000
    // microseconds.
    tv.tv_usec = (nTimeout % 1000) * 1000;
    setsockopt((int)hSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt((int)hSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Asks the proxy on the connected, blocking hSocket for a connection to addrDest. Each failure
// closes the socket and leaves INVALID_SOCKET in it, so the caller only has to return.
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
    // Port and address are already in network byte order in sockaddr_in, so they are copied
    // unchanged over the zeros at offsets 2 and 4.
    memcpy(pszSocks4IP + 2, &addr.sin_port, 2);
    memcpy(pszSocks4IP + 4, &addr.sin_addr, 4);
    // The request is 13 bytes: version, command, port, address, "user" and its terminating NUL.
    if (!SendAll(hSocket, pszSocks4IP, sizeof(pszSocks4IP))) {
        CloseSocket(hSocket);
        return error("Error sending to proxy");
    }
    // The whole 8-byte reply is consumed although only its second byte is examined; leftover bytes
    // would appear to the caller as data from the destination.
    char pchRet[8];
    if (!RecvExact(hSocket, pchRet, 8)) {
        CloseSocket(hSocket);
        return error("Error reading proxy response");
    }
    // 0x5a means the request was granted. 0x5b, the general refusal, fails without a log line;
    // other codes are logged.
    if (pchRet[1] != 0x5a) {
        CloseSocket(hSocket);
        if (pchRet[1] != 0x5b)
            OutputDebugStringF("ERROR: Proxy returned error %d\n", (int)(signed char)pchRet[1]);
        return false;
    }
    OutputDebugStringF("SOCKS4 connected %s\n", addrDest.ToString().c_str());
    return true;
}

// Passes the destination as text, so the proxy resolves names itself. As in Socks4, every failure
// closes hSocket before returning.
static bool Socks5(std::string strDest, int port, SOCKET& hSocket)
{
    OutputDebugStringF("SOCKS5 connecting %s\n", strDest.c_str());
    // The request carries the name's length in a single byte.
    if (strDest.size() > 255) {
        CloseSocket(hSocket);
        return error("Hostname too long");
    }
    // Version 5, one method offered, method 0 (no authentication). The length 3 is given
    // explicitly because sizeof would also count the literal's terminating NUL.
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
    // The reserved zero byte is appended separately, since construction from a C string stops at
    // the first NUL. The 3 that follows marks the address as a domain name.
    strSocks5 += '\000';
    strSocks5 += '\003';
    strSocks5 += static_cast<char>(std::min((int)strDest.size(), 255));
    strSocks5 += strDest;
    // The port goes out high byte first: 443 is 0x01BB, sent as 0x01 then 0xBB.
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
    // Large enough for the longest bound address, a name of 255 bytes.
    char pchRet3[256];
    bool fOk;
    // The reply ends with the proxy's bound address, whose length depends on its type: 4 bytes for
    // IPv4, 16 for IPv6, or a length byte and a name. Its value is not used, but it must be read
    // to reach the start of the destination's data.
    switch (pchRet2[3]) {
    case 0x01: fOk = RecvExact(hSocket, pchRet3, 4); break;
    case 0x04: fOk = RecvExact(hSocket, pchRet3, 16); break;
    case 0x03: {
        fOk = RecvExact(hSocket, pchRet3, 1);
        if (!fOk) {
            CloseSocket(hSocket);
            return error("Error reading from proxy");
        }
        // The cast keeps lengths above 127 from turning negative where char is signed.
        int nRecv = (unsigned char)pchRet3[0];
        fOk = nRecv == 0 || RecvExact(hSocket, pchRet3, nRecv);
        break;
    }
    default: CloseSocket(hSocket); return error("Error: malformed proxy response");
    }
    // The last two bytes are the bound port.
    if (!fOk || !RecvExact(hSocket, pchRet3, 2)) {
        CloseSocket(hSocket);
        return error("Error reading from proxy");
    }
    OutputDebugStringF("SOCKS5 connected %s\n", strDest.c_str());
    return true;
}

// Connects without consulting the proxy table, which is how the proxies themselves are reached.
// hSocketRet is INVALID_SOCKET unless the call succeeds.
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

    // Non-blocking mode lets connect return at once, so that poll can bound the wait by nTimeout.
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
            // Writability only says that the attempt has ended, not how. SO_ERROR holds the
            // outcome, with 0 for a connection.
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

    // Back to blocking mode: the handshake's single send and receive calls expect to wait for all
    // their bytes.
    fFlags = fcntl(fd, F_GETFL, 0);
    if (fFlags == -1 || fcntl(fd, F_SETFL, fFlags & ~O_NONBLOCK) == -1) {
        CloseSocket(hSocket);
        return false;
    }

    hSocketRet = hSocket;
    return true;
}

// Version 0 switches the network's proxy off, and the address is then not checked. A rejected
// version or address leaves the old entry in place.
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
    // Copied under the lock, so the caller works on a consistent address and version even if the
    // entry is replaced meanwhile. With no proxy set, proxyInfoOut is not written.
    proxyInfoOut = proxyInfo[net];
    return true;
}

bool SetNameProxy(CService addrProxy, int nSocksVersion)
{
    // SOCKS 4 is refused because names are handed over through Socks5.
    if (nSocksVersion != 0 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    nameproxyInfo = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

void SetDefaultProxies(const CService& addrProxy, int nSocksVersion)
{
    if (!IsLimited(NETWORK_IPV4))
        SetProxy(NETWORK_IPV4, addrProxy, nSocksVersion);
    // Socks4 carries only IPv4 destinations, so version 4 leaves the IPv6 and name proxies as they
    // were.
    if (nSocksVersion > 4) {
        if (!IsLimited(NETWORK_IPV6))
            SetProxy(NETWORK_IPV6, addrProxy, nSocksVersion);
        SetNameProxy(addrProxy, nSocksVersion);
    }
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
        // The cast drops the port, so any port on a proxy's host matches. The name proxy is not
        // compared.
        if (proxyInfo[i].second && (addr == (CNetAddr)proxyInfo[i].first))
            return true;
    }
    return false;
}

// Through a proxy, hSocketRet is written only on success, so callers must go by the return value.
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
        // The numeric address is sent in its text form, as Socks5 has no separate binary form.
        if (!Socks5(addrDest.ToStringIP(), addrDest.GetPort(), hSocket))
            return false;
        break;
    default:
        CloseSocket(hSocket);
        return false;
    }
    // Lifts the handshake's bound, which would otherwise stay on the caller's socket.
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
    // The result can be ignored: without a name proxy the pair keeps its initial version 0, which
    // the tests below check.
    GetNameProxy(nameproxy);

    // With a name proxy set, the text is only parsed and not resolved here, so the name is left
    // for the proxy to look up.
    CService addrResolved(CNetAddr(strDest, fNameLookup && !nameproxy.second), port);
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        return ConnectSocket(addr, hSocketRet, nTimeout);
    }
    // The destination's address stays unknown when the proxy resolves the name, so addr is reset
    // rather than left with an earlier value.
    addr = CService("0.0.0.0:0");
    if (!nameproxy.second)
        return false;
    if (!ConnectSocketDirectly(nameproxy.first, hSocket, nTimeout))
        return false;
    SetIOTimeout(hSocket, nTimeout);
    // No version switch is needed, since SetNameProxy accepts no proxy version but 5.
    if (!Socks5(strDest, port, hSocket))
        return false;
    SetIOTimeout(hSocket, 0);

    hSocketRet = hSocket;
    return true;
}
