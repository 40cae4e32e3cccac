/*
 * Gives RPC tests a free port, a raw HTTP client, an in-process server and a self-signed
 * certificate. The client's reads share RecvBefore, which takes one chunk per call under the
 * deadline of the whole read; ReadReply sets bytes beyond the first reply aside in strPending, and
 * the next read begins with them. RPCServerScope changes the option maps while its server runs and
 * restores them once it has stopped. CallOverHTTP joins the client pieces: it posts one request,
 * reads one reply and parses its body.
 */
#include "test/support/rpc/rpcserver_fixture.h"

#include "rpc/rpcserver.h"
#include "util/datadir.h"
#include "util/debuglog.h"
#include "util/options.h"
#include "util/strencodings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

bool CanBind(int nFamily, int nPort)
{
    const int fd = socket(nFamily, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    bool fOk;
    if (nFamily == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(nPort);
        fOk = bind(fd, (sockaddr*)&a, sizeof(a)) == 0;
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(nPort);
        fOk = bind(fd, (sockaddr*)&a, sizeof(a)) == 0;
    }
    close(fd);
    return fOk;
}

// Goes negative once the deadline has passed. Less than a whole millisecond truncates to 0, which
// RecvBefore also takes as expired.
int64_t MillisLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// Whether text holds the headers and the whole body its Content-Length announces.
bool HoldsWholeReply(const std::string& str)
{
    const size_t nEnd = str.find("\r\n\r\n");
    if (nEnd == std::string::npos)
        return false;
    const size_t nLen = str.find("Content-Length: ");
    // Without a length in the headers, the blank line alone completes the reply; a match beyond
    // nEnd is body text.
    if (nLen == std::string::npos || nLen > nEnd)
        return true;
    // 16 is the length of "Content-Length: ". Headers ending at offset 50 with an announced length
    // of 20 need 74 bytes.
    return str.size() >= nEnd + 4 + (size_t)atoll(str.c_str() + nLen + 16);
}

} // namespace

int NextRPCTestPort()
{
    static int nNext = 0;
    for (int nTry = 0; nTry < 8000; nTry++) {
        // Ports run from 10000 to 17999. Process 1000 starts at 10000 + 13000 % 8000 = 15000; the
        // process id spreads test programs apart, and the static counter moves each later try on
        // by one.
        const int nPort = 10000 + (int)((getpid() * 13 + nNext++) % 8000);
        if (CanBind(AF_INET, nPort) && CanBind(AF_INET6, nPort))
            return nPort;
    }
    return -1;
}

RawHTTPClient::RawHTTPClient(int nPort, const std::string& strHost, const std::string& strSource)
{
    // A colon marks an IPv6 address. Hosts must be numeric, because inet_pton resolves no names.
    const bool fV6 = strHost.find(':') != std::string::npos;
    fd = socket(fV6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int nResult = -1;
    if (fV6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, strHost.c_str(), &a.sin6_addr);
        a.sin6_port = htons(nPort);
        nResult = connect(fd, (sockaddr*)&a, sizeof(a));
    } else {
        // Binding before connect fixes the address the server sees as the caller; port 0 leaves
        // the port to the system. The IPv6 branch does not use strSource.
        if (!strSource.empty()) {
            sockaddr_in s{};
            s.sin_family = AF_INET;
            inet_pton(AF_INET, strSource.c_str(), &s.sin_addr);
            bind(fd, (sockaddr*)&s, sizeof(s));
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, strHost.c_str(), &a.sin_addr);
        a.sin_port = htons(nPort);
        nResult = connect(fd, (sockaddr*)&a, sizeof(a));
    }
    // After a failed connect fd is -1, so Send and RecvBefore return false.
    if (nResult != 0)
        Close();
}

RawHTTPClient::~RawHTTPClient()
{
    Close();
}

void RawHTTPClient::Close()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool RawHTTPClient::RecvBefore(std::chrono::steady_clock::time_point deadline, std::string& str, bool& fClosed)
{
    const int64_t nLeft = MillisLeft(deadline);
    if (fd < 0 || nLeft <= 0)
        return false;
    pollfd p = {fd, POLLIN, 0};
    // True means "call again", not "data arrived": after a timeout str is unchanged, and the next
    // call finds the deadline passed and ends the loop.
    if (poll(&p, 1, (int)nLeft) <= 0)
        return true;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    // Both an orderly end (0) and a receive error (-1) count as closed.
    if (n <= 0) {
        fClosed = true;
        return false;
    }
    str.append(buf, n);
    return true;
}

bool RawHTTPClient::Send(const std::string& strBytes)
{
    size_t nSent = 0;
    while (fd >= 0 && nSent < strBytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test program. One call may take only part of the bytes,
        // hence the loop.
        const ssize_t n = send(fd, strBytes.data() + nSent, strBytes.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nSent += n;
    }
    return fd >= 0;
}

std::string RawHTTPClient::ReadUntilClose(int nMillis, bool& fClosed)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string str;
    str.swap(strPending);
    fClosed = false;
    while (RecvBefore(deadline, str, fClosed)) {
    }
    return str;
}

std::string RawHTTPClient::ReadReply(int nMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string str;
    str.swap(strPending);
    bool fClosed = false;
    while (!HoldsWholeReply(str) && RecvBefore(deadline, str, fClosed)) {
    }
    // Keep what follows the first reply for the next read.
    const size_t nEnd = str.find("\r\n\r\n");
    const size_t nLen = str.find("Content-Length: ");
    if (nEnd != std::string::npos && nLen != std::string::npos && nLen < nEnd) {
        // If 100 bytes arrived and the first reply is 74 long, 74 are returned and 26 wait in
        // strPending.
        const size_t nWhole = nEnd + 4 + (size_t)atoll(str.c_str() + nLen + 16);
        if (str.size() > nWhole) {
            strPending = str.substr(nWhole);
            str.resize(nWhole);
        }
    }
    return str;
}

bool RawHTTPClient::PendingNow() const
{
    if (!strPending.empty())
        return true;
    // A zero timeout only looks and does not wait. A connection closed by the peer polls as
    // readable too, so it also gives true.
    pollfd p = {fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, 0) > 0;
}

bool RawHTTPClient::ClosedWithin(int nMillis)
{
    bool fClosed = false;
    // ReadUntilClose has emptied strPending into its result, so this puts all the bytes back in
    // order for a later read.
    strPending += ReadUntilClose(nMillis, fClosed);
    return fClosed;
}

RPCServerScope::RPCServerScope(const std::map<std::string, std::string>& mapOptions, bool fStart)
    : nPort(NextRPCTestPort())
{
    // The debug log opens in the data directory of its first line: the test program's own.
    OutputDebugStringF("RPC test server on port %d\n", nPort);
    mapSavedArgs = mapArgs;
    mapSavedMultiArgs = mapMultiArgs;
    SetArg("-datadir", dir.path().string());
    SetArg("-rpcport", std::to_string(nPort));
    for (const std::pair<const std::string, std::string>& option : mapOptions) {
        SetArg(option.first, option.second);
        mapMultiArgs[option.first].push_back(option.second);
    }
    // The cached data directory has to be dropped after -datadir changes and before the server
    // starts, or the earlier path could stay in use.
    ClearDatadirCache();
    if (fStart) {
        StartRPCThreads();
        fRunning = true;
    }
}

RPCServerScope::~RPCServerScope()
{
    // The server stops before the maps are restored, so its threads do not run on while the
    // options are replaced.
    Stop();
    mapArgs = mapSavedArgs;
    mapMultiArgs = mapSavedMultiArgs;
    ClearDatadirCache();
}

void RPCServerScope::Stop()
{
    if (fRunning)
        StopRPCThreads();
    // Lets the destructor follow an explicit Stop without stopping the threads twice.
    fRunning = false;
}

std::string BasicAuthHeader(const std::string& strUser, const std::string& strPassword)
{
    return "Authorization: Basic " + EncodeBase64(strUser + ":" + strPassword) + "\r\n";
}

std::string RawPost(const std::string& strBody, const std::string& strHeaders, const std::string& strPath,
                    const std::string& strVersion)
{
    // strHeaders stands directly before Content-Length, so each header in it must end with its own
    // line break, as BasicAuthHeader's does.
    return "POST " + strPath + " " + strVersion + "\r\n" + strHeaders + "Content-Length: " +
           std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

json::Value CallOverHTTP(int nPort, const std::string& strUser, const std::string& strPassword,
                         const std::string& strMethod, const json::Array& params, int nMillis)
{
    json::Object request;
    request.push_back(json::Pair("method", strMethod));
    request.push_back(json::Pair("params", params));
    request.push_back(json::Pair("id", 1));
    RawHTTPClient client(nPort);
    if (!client.Send(RawPost(json::write(request), BasicAuthHeader(strUser, strPassword))))
        return json::Value();
    const std::string strReply = client.ReadReply(nMillis);
    const size_t nBody = strReply.find("\r\n\r\n");
    json::Value reply;
    // The HTTP status is not looked at: an error reply with a JSON body comes back like any other,
    // and null means no parsable reply.
    if (nBody == std::string::npos || !json::read(strReply.substr(nBody + 4), reply))
        return json::Value();
    return reply;
}

bool MakeTestCertificate(const boost::filesystem::path& dir, std::string& strErr)
{
    const std::string strKey = (dir / "server.pem").string();
    const std::string strCert = (dir / "server.cert").string();
    std::vector<std::string> vArgs = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", strKey,
                                      "-out", strCert, "-days", "2", "-subj", "/CN=127.0.0.1",
                                      "-addext", "subjectAltName=IP:127.0.0.1"};
    int pipeOut[2];
    if (pipe(pipeOut) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeOut[1], 1);
        dup2(pipeOut[1], 2);
        close(pipeOut[0]);
        std::vector<char*> argv;
        for (std::string& s : vArgs)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        execvp("openssl", argv.data());
        _exit(127);
    }
    // While the parent held this write end open, the read loop below would never see the end of
    // the output.
    close(pipeOut[1]);
    char buf[4096];
    ssize_t n;
    strErr.clear();
    // Draining comes before waitpid, because a child blocked on a full pipe would never exit.
    while ((n = read(pipeOut[0], buf, sizeof(buf))) > 0)
        strErr.append(buf, n);
    close(pipeOut[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
