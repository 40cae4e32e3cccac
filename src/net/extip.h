// Learning our public address: the IP-echo lookup over HTTP and the UPnP port mapping.
// The port-mapping thread object is owned by MapPort (guarded by its own mutex); the gateway
// factory is set before MapPort is called (tests install a fake).
#ifndef OSTRINE_NET_EXTIP_H
#define OSTRINE_NET_EXTIP_H

#include "net/netbase.h"

#include <functional>
#include <memory>
#include <string>

// One UPnP Internet gateway as the port-mapping thread uses it. Each call returns the gateway
// library's result code (0 is success).
class CUPnPGateway
{
public:
    virtual ~CUPnPGateway() {}
    // Discovers devices and picks a gateway: 1 for a connected Internet gateway (then strLanAddr
    // is our address on its network), 0 for none, 2 or 3 for a device that is not usable.
    virtual int Discover(std::string& strLanAddr) = 0;
    virtual int GetExternalIPAddress(std::string& strAddr) = 0;
    virtual int AddPortMapping(const std::string& strPort, const std::string& strLanAddr, const std::string& strDesc) = 0;
    virtual int DeletePortMapping(const std::string& strPort) = 0;
    virtual std::string ErrorText(int nCode) = 0;
};

typedef std::function<std::unique_ptr<CUPnPGateway>()> UPnPGatewayFactory;
// Replaces the gateway maker (the default speaks to real gateways); null restores it.
void SetUPnPGatewayFactory(UPnPGatewayFactory factory);

void MapPort(bool fUseUPnP);
void ThreadMapPort();

// Reads one line ended by "\r" ("\n" is dropped); lines are cut at 9,000 bytes.
bool RecvLine(SOCKET hSocket, std::string& strLine);
bool GetMyExternalIP2(const CService& addrConnect, const char* pszGet, const char* pszKeyword, CNetAddr& ipRet);
bool GetMyExternalIP(CNetAddr& ipRet);
void ThreadGetMyExternalIP(void* parg);

// The two IP-echo services: their numeric address, port and host name.
struct IPEchoService {
    CService addr;
    std::string strHost;
};
// Replaces the echo services (tests point them at a loopback server).
void SetIPEchoServices(const IPEchoService& first, const IPEchoService& second);

#endif // OSTRINE_NET_EXTIP_H
