// The IP-echo lookup and the UPnP port-mapping thread.
#include "net/extip.h"

#include "net/localaddr.h"
#include "util/util.h"
#include "util/version.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <boost/thread/thread.hpp>

#include <cerrno>
#include <mutex>
#include <sys/socket.h>

// ---------------------------------------------------------------------------------------------
// IP-echo services

static std::mutex csEchoServices;
// Guarded by csEchoServices. The slot matters: GetMyExternalIP pairs slot 0 with the path "/" and
// the keyword "Address:", and slot 1 with "/simple/" and no keyword, so a replacement has to
// answer in the form of its slot.
static IPEchoService echoServices[2] = {{CService("127.0.0.1", 80), "localhost"}, {CService("127.0.0.1", 80), "localhost"}};

void SetIPEchoServices(const IPEchoService& first, const IPEchoService& second)
{
    std::lock_guard<std::mutex> lock(csEchoServices);
    echoServices[0] = first;
    echoServices[1] = second;
}

// Reads one byte at a time so that nothing past the line is taken from the socket. The '\n' after
// a '\r' is skipped at the start of the next call. If the peer closes after some bytes without a
// '\r', those bytes are returned as a last line and the following call returns false.
bool RecvLine(SOCKET hSocket, std::string& strLine)
{
    strLine = "";
    while (true) {
        char c;
        ssize_t nBytes = recv(hSocket, &c, 1, 0);
        if (nBytes > 0) {
            if (c == '\n')
                continue;
            if (c == '\r')
                return true;
            strLine += c;
            // A longer line is split, not dropped: the next call goes on with the rest of it.
            if (strLine.size() >= 9000)
                return true;
        } else {
            // A thread waiting for data can be interrupted here before it sleeps and tries again.
            boost::this_thread::interruption_point();
            int nErr = nBytes < 0 ? errno : 0;
            if (nBytes < 0 && nErr == EMSGSIZE)
                continue;
            // These errors mean that no data is there yet, not that the connection failed, so the
            // line read so far is kept and the read is repeated after 10 ms.
            if (nBytes < 0 && (nErr == EWOULDBLOCK || nErr == EAGAIN || nErr == EINTR || nErr == EINPROGRESS)) {
                MilliSleep(10);
                continue;
            }
            if (!strLine.empty())
                return true;
            if (nBytes == 0)
                OutputDebugStringF("socket closed\n");
            else
                OutputDebugStringF("recv failed: %d\n", nErr);
            return false;
        }
    }
}

// Sends the request, skips the headers up to the first empty line, then takes the address from the
// body: the text after pszKeyword, or the first body line when pszKeyword is NULL. ipRet is
// written only on success.
bool GetMyExternalIP2(const CService& addrConnect, const char* pszGet, const char* pszKeyword, CNetAddr& ipRet)
{
    SOCKET hSocket;
    if (!ConnectSocket(addrConnect, hSocket))
        return error("GetMyExternalIP() : connection to %s failed", addrConnect.ToString().c_str());

    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which by default ends the process.
    send(hSocket, pszGet, strlen(pszGet), MSG_NOSIGNAL);

    std::string strLine;
    while (RecvLine(hSocket, strLine)) {
        if (strLine.empty()) { // end of the headers
            while (true) {
                if (!RecvLine(hSocket, strLine)) {
                    CloseSocket(hSocket);
                    return false;
                }
                if (pszKeyword == NULL)
                    break;
                if (strLine.find(pszKeyword) != std::string::npos) {
                    // For a line such as "IP Address: a.b.c.d" followed by a tag, this leaves "
                    // a.b.c.d" and the tag; the steps below cut at the "<" and trim the spaces,
                    // leaving "a.b.c.d".
                    strLine = strLine.substr(strLine.find(pszKeyword) + strlen(pszKeyword));
                    break;
                }
            }
            CloseSocket(hSocket);
            if (strLine.find("<") != std::string::npos)
                strLine = strLine.substr(0, strLine.find("<"));
            strLine = strLine.substr(strspn(strLine.c_str(), " \t\n\r"));
            while (!strLine.empty() && isspace((unsigned char)strLine[strLine.size() - 1]))
                strLine.resize(strLine.size() - 1);
            CService addr(strLine, 0, true);
            OutputDebugStringF("GetMyExternalIP() received [%s] %s\n", strLine.c_str(), addr.ToString().c_str());
            if (!addr.IsValid() || !addr.IsRoutable())
                return false;
            // Copies the address bytes only; the echoed text says nothing useful about a port.
            ipRet.SetIP(addr);
            return true;
        }
    }
    CloseSocket(hSocket);
    return error("GetMyExternalIP() : connection closed");
}

// Makes up to four attempts and stops at the first success: both services at their stored numeric
// addresses, then both again with their host names looked up.
bool GetMyExternalIP(CNetAddr& ipRet)
{
    IPEchoService services[2];
    {
        // The services are copied so that the lock is not held during the slow network calls.
        std::lock_guard<std::mutex> lock(csEchoServices);
        services[0] = echoServices[0];
        services[1] = echoServices[1];
    }
    const char* pszPath[2] = {"/", "/simple/"};
    const char* pszKeyword[2] = {"Address:", NULL};
    for (int nLookup = 0; nLookup <= 1; nLookup++) {
        for (int nHost = 0; nHost < 2; nHost++) {
            CService addrConnect = services[nHost].addr;
            if (nLookup == 1) {
                // The lookup keeps the configured port. If the name does not resolve, the stored
                // address is simply tried a second time.
                CService addrIP(services[nHost].strHost, addrConnect.GetPort(), true);
                if (addrIP.IsValid())
                    addrConnect = addrIP;
            }
            std::string strGet = strprintf("GET %s HTTP/1.1\r\n"
                                           "Host: %s\r\n"
                                           "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n"
                                           "Connection: close\r\n"
                                           "\r\n",
                                           pszPath[nHost], services[nHost].strHost.c_str());
            if (GetMyExternalIP2(addrConnect, strGet.c_str(), pszKeyword[nHost], ipRet))
                return true;
        }
    }
    return false;
}

void ThreadGetMyExternalIP(void*)
{
    RenameThread("talvane-ext-ip");
    CNetAddr addrLocalHost;
    if (GetMyExternalIP(addrLocalHost)) {
        OutputDebugStringF("GetMyExternalIP() returned %s\n", addrLocalHost.ToStringIP().c_str());
        // This overload of AddLocal adds the listening port. With fDiscover off the result is
        // dropped there, since this score is below LOCAL_SCORE_MANUAL.
        AddLocal(addrLocalHost, LOCAL_SCORE_IP_ECHO);
    }
}

// ---------------------------------------------------------------------------------------------
// UPnP

namespace {

// The gateway backed by miniupnpc. Discover has to run first, because the other calls use the
// control URL and service type it fills in; the destructor releases what the library allocated.
class CMiniUPnPGateway : public CUPnPGateway
{
public:
    CMiniUPnPGateway() : devlist(NULL), fUrls(false) { memset(&urls, 0, sizeof(urls)); memset(&data, 0, sizeof(data)); }
    ~CMiniUPnPGateway() override
    {
        if (devlist)
            freeUPNPDevlist(devlist);
        if (fUrls)
            FreeUPNPUrls(&urls);
    }

    // Call it once per object, since devlist is overwritten without freeing an earlier list.
    int Discover(std::string& strLanAddr) override
    {
        int nError = 0;
        devlist = upnpDiscover(2000, NULL, NULL, 0, 0, 2, &nError);
        char lanaddr[64] = {};
        int r = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
        // Any nonzero result is taken to mean that urls was filled, even for a device the caller
        // will reject, so the destructor has to free it.
        fUrls = (r != 0);
        strLanAddr = lanaddr;
        return r;
    }
    int GetExternalIPAddress(std::string& strAddr) override
    {
        char externalIPAddress[40] = {};
        int r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
        strAddr = externalIPAddress;
        return r;
    }
    int AddPortMapping(const std::string& strPort, const std::string& strLanAddr, const std::string& strDesc) override
    {
        // The same port number is used on the gateway and on this host, so peers can connect to
        // the port we advertise.
        return UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, strPort.c_str(), strPort.c_str(),
                                   strLanAddr.c_str(), strDesc.c_str(), "TCP", 0, "0");
    }
    int DeletePortMapping(const std::string& strPort) override
    {
        return UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, strPort.c_str(), "TCP", 0);
    }
    std::string ErrorText(int nCode) override
    {
        const char* psz = strupnperror(nCode);
        // The library returns NULL for codes it does not know, and a std::string must not be built
        // from NULL.
        return psz ? psz : "";
    }

private:
    struct UPNPDev* devlist;
    struct UPNPUrls urls;
    struct IGDdatas data;
    bool fUrls;
};

// Guards upnpFactory.
std::mutex csUPnP;
UPnPGatewayFactory upnpFactory;

} // namespace

void SetUPnPGatewayFactory(UPnPGatewayFactory factory)
{
    std::lock_guard<std::mutex> lock(csUPnP);
    upnpFactory = factory;
}

void ThreadMapPort()
{
    // Read once, so that the mapping deleted at the end is the one that was added.
    std::string port = strprintf("%u", (unsigned int)GetListenPort());
    std::unique_ptr<CUPnPGateway> gateway;
    {
        std::lock_guard<std::mutex> lock(csUPnP);
        gateway = upnpFactory ? upnpFactory() : std::unique_ptr<CUPnPGateway>(new CMiniUPnPGateway());
    }
    std::string lanaddr;
    int r = gateway->Discover(lanaddr);
    // Ending here is harmless to MapPort, which can still interrupt and join a finished thread.
    if (r != 1) {
        OutputDebugStringF("No valid UPnP IGDs found\n");
        return;
    }

    if (fDiscover) {
        std::string strExternal;
        int rExt = gateway->GetExternalIPAddress(strExternal);
        if (rExt != 0)
            OutputDebugStringF("UPnP: GetExternalIPAddress() returned %d\n", rExt);
        else if (strExternal.empty())
            OutputDebugStringF("UPnP: GetExternalIPAddress failed.\n");
        else {
            OutputDebugStringF("UPnP: ExternalIPAddress = %s\n", strExternal.c_str());
            AddLocal(CNetAddr(strExternal), LOCAL_SCORE_UPNP);
        }
    }

    std::string strDesc = "Talvane " + FormatFullVersion();
    try {
        while (true) {
            int rMap = gateway->AddPortMapping(port, lanaddr, strDesc);
            if (rMap != 0)
                OutputDebugStringF("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", port.c_str(), port.c_str(),
                                   lanaddr.c_str(), rMap, gateway->ErrorText(rMap).c_str());
            else
                OutputDebugStringF("UPnP Port Mapping successful.\n");
            // The mapping is requested again every 20 minutes, also after a failure, so a gateway
            // that refused or forgot it gets another chance.
            MilliSleep(20 * 60 * 1000);
        }
    } catch (boost::thread_interrupted&) {
        // Only an interrupt leaves the loop this way, and the mapping is then withdrawn. An
        // interrupt during discovery comes before the try block, when there is nothing to
        // withdraw.
        r = gateway->DeletePortMapping(port);
        OutputDebugStringF("UPNP_DeletePortMapping() returned : %d\n", r);
        // Passed on so that the code running this thread also sees the interruption.
        throw;
    }
}

// Stops a running port-mapping thread, then starts a new one if asked, so at most one exists. The
// join waits until the old thread has removed its mapping; otherwise that removal could undo the
// new thread's mapping. With false it only stops, and it does nothing if no thread was started.
void MapPort(bool fUseUPnP)
{
    static std::mutex csThread;
    static boost::thread* upnp_thread = NULL;
    std::lock_guard<std::mutex> lock(csThread);
    if (upnp_thread) {
        upnp_thread->interrupt();
        upnp_thread->join();
        delete upnp_thread;
        upnp_thread = NULL;
    }
    if (fUseUPnP)
        upnp_thread = new boost::thread(&TraceThread<void (*)()>, "upnp", &ThreadMapPort);
}
