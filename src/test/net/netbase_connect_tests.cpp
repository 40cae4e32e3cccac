// Outbound connections and the SOCKS exchanges, against fake proxies on 127.0.0.1 that relay
// to a loopback echo server. Nothing leaves this machine.
#include <gtest/gtest.h>

#include "net/netbase.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening socket on 127.0.0.1 with an ephemeral port.
int Listen(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it took.
    a.sin_port = 0;
    EXPECT_EQ(0, bind(fd, (sockaddr*)&a, sizeof(a)));
    // From here on the system queues connections by itself, so a client may connect before the
    // server thread has reached accept.
    EXPECT_EQ(0, listen(fd, 4));
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts one connection within 10 seconds (-1 if none came).
int AcceptOne(int fdListen)
{
    pollfd p = {fdListen, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
        return -1;
    return accept(fdListen, nullptr, nullptr);
}

// Reads exactly n bytes, however the stream splits them. It gives false on a close, an error or 10
// seconds without data; the limit starts afresh with each piece. With n = 0 it returns true
// without touching the socket.
bool ReadN(int fd, void* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return false;
        ssize_t r = recv(fd, (char*)buf + got, n - got, 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

void WriteAll(int fd, const Bytes& b)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
    // would end the whole test program when a client hangs up early.
    if (!b.empty())
        send(fd, b.data(), b.size(), MSG_NOSIGNAL);
}

// Counts what the peer sends until it closes (bounded by 10 seconds).
size_t DrainUntilClosed(int fd)
{
    size_t n = 0;
    char buf[512];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return n;
        ssize_t r = recv(fd, buf, sizeof(buf), 0);
        if (r <= 0)
            return n;
        n += r;
    }
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, (sockaddr*)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side closes.
void Relay(int a, int b)
{
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (poll(p, 2, 10000) <= 0)
            return;
        for (int i = 0; i < 2; i++) {
            // POLLHUP and POLLERR count as readable so that recv gets to report the close or the
            // error and end the loop. If they were ignored, poll would keep returning at once and
            // the loop would spin. Neither descriptor is closed here; that is left to the callers.
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t r = recv(p[i].fd, buf, sizeof(buf), 0);
                if (r <= 0)
                    return;
                send(p[1 - i].fd, buf, r, MSG_NOSIGNAL);
            }
        }
    }
}

// A server on 127.0.0.1 that hands one accepted connection to a script, in its own thread.
class OneShotServer
{
public:
    explicit OneShotServer(std::function<void(int)> script)
    {
        // Listening starts before the thread does, so port is set and clients can connect as soon
        // as the constructor returns.
        fdListen = Listen(port);
        // The script is captured by copy because the constructor's parameter is gone while the
        // thread still runs. The thread closes the accepted descriptor itself, so a script must
        // not.
        th = std::thread([this, script] {
            int fd = AcceptOne(fdListen);
            if (fd >= 0) {
                script(fd);
                close(fd);
            }
        });
    }
    ~OneShotServer()
    {
        // Waits for the script to finish before the listener goes away. Tests rely on this: a
        // variable the script fills is final once the server has left its scope. Scripts capture
        // such variables by reference, so these must be declared before the server and outlive it.
        th.join();
        close(fdListen);
    }
    CService Address() const { return CService(CNetAddr("127.0.0.1"), (unsigned short)port); }
    int port;

private:
    int fdListen;
    std::thread th;
};

// Echoes whatever it receives on one connection.
class EchoServer : public OneShotServer
{
public:
    // The base constructor already starts the thread, so the script must not use anything of this
    // class; it works on fd and its own buffer only.
    EchoServer()
        : OneShotServer([](int fd) {
              char buf[512];
              for (;;) {
                  pollfd p = {fd, POLLIN, 0};
                  if (poll(&p, 1, 10000) != 1)
                      return;
                  ssize_t r = recv(fd, buf, sizeof(buf), 0);
                  if (r <= 0)
                      return;
                  send(fd, buf, r, MSG_NOSIGNAL);
              }
          })
    {
    }
};

// Sends "ping" through the socket and expects it back.
void ExpectEcho(SOCKET h)
{
    ASSERT_EQ(4, send((int)h, "ping", 4, MSG_NOSIGNAL));
    char buf[4];
    ASSERT_TRUE(ReadN((int)h, buf, 4));
    EXPECT_EQ(0, std::memcmp(buf, "ping", 4));
}

// Resets every proxy setting after each test: they are process-wide.
class Connect : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Version 0 clears an entry whatever the address. An entry left behind would send the next
        // test's connections to a fake proxy that no longer listens. The name proxy is stored
        // apart and needs its own call.
        for (int n = 0; n < NET_MAX; n++)
            SetProxy((Network)n, CService(), 0);
        SetNameProxy(CService(), 0);
    }
};

// The SOCKS 5 request a client sends for a domain name: returns the name and port it asked for.
bool ReadSocks5Request(int fd, std::string& name, int& port)
{
    // The greeting must offer exactly one method, 0 for no authentication, and the answer 5, 0
    // accepts it. The request head must then be a connect (1) with a domain name (3); its fifth
    // byte is the length of the name.
    unsigned char greet[3];
    if (!ReadN(fd, greet, 3) || greet[0] != 5 || greet[1] != 1 || greet[2] != 0)
        return false;
    WriteAll(fd, {5, 0});
    unsigned char head[5];
    if (!ReadN(fd, head, 5) || head[0] != 5 || head[1] != 1 || head[2] != 0 || head[3] != 3)
        return false;
    std::string s(head[4], '\0');
    unsigned char p[2];
    if ((head[4] && !ReadN(fd, &s[0], head[4])) || !ReadN(fd, p, 2))
        return false;
    // The results are set only after the whole request has been read, so a false return leaves
    // both arguments as they were.
    name = s;
    // The port comes high byte first: 0x23, 0x27 gives 35 * 256 + 39 = 8999.
    port = p[0] << 8 | p[1];
    return true;
}

} // namespace

TEST_F(Connect, DirectToLoopback)
{
    EchoServer echo;
    SOCKET h = INVALID_SOCKET;
    ASSERT_TRUE(ConnectSocket(echo.Address(), h, 2000));
    ExpectEcho(h);
    int flags = fcntl((int)h, F_GETFL, 0);
    EXPECT_EQ(0, flags & O_NONBLOCK); // handed back blocking
    CloseSocket(h);
    EXPECT_EQ(INVALID_SOCKET, h);
}

TEST_F(Connect, DirectFailuresLeaveNoSocket)
{
    int port;
    int fd = Listen(port);
    close(fd); // nothing listens there any more
    LogTail log;
    // A made-up value, so that the check below shows the failed call overwrote it with
    // INVALID_SOCKET.
    SOCKET h = 123;
    EXPECT_FALSE(ConnectSocket(CService(CNetAddr("127.0.0.1"), (unsigned short)port), h, 2000));
    EXPECT_EQ(INVALID_SOCKET, h);
    EXPECT_NE(std::string::npos, log.Text().find("connect() failed")) << log.Text();

    LogTail log2;
    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial("aaaaaaaaaaaaaaaa.onion"));
    // No proxy is set for the Tor network here, and an onion address has no socket address to
    // connect to directly.
    EXPECT_FALSE(ConnectSocket(CService(onion, 9050), h, 2000));
    EXPECT_NE(std::string::npos, log2.Text().find("Cannot connect to aaaaaaaaaaaaaaaa.onion:9050: unsupported network\n"));
}

// Versions 4 and 5 set a proxy and need a valid address, 0 clears it, and 3 is refused. A refused
// call must not leave a setting behind, which GetProxy checks after the first two.
TEST_F(Connect, ProxySettings)
{
    proxyType p;
    EXPECT_FALSE(SetProxy(NETWORK_IPV4, CService(), 4));                        // :: is not valid
    EXPECT_FALSE(SetProxy(NETWORK_IPV4, CService("127.0.0.1", 9050), 3));      // no such version
    EXPECT_FALSE(GetProxy(NETWORK_IPV4, p));
    EXPECT_TRUE(SetProxy(NETWORK_IPV4, CService("127.0.0.1", 9050), 4));
    ASSERT_TRUE(GetProxy(NETWORK_IPV4, p));
    EXPECT_EQ(CService("127.0.0.1", 9050), p.first);
    EXPECT_EQ(4, p.second);
    EXPECT_TRUE(IsProxy(CNetAddr("127.0.0.1")));
    EXPECT_FALSE(IsProxy(CNetAddr("127.0.0.2")));
    EXPECT_TRUE(SetProxy(NETWORK_IPV4, CService("1.2.3.4", 1), 0)); // clears, whatever the address
    EXPECT_FALSE(GetProxy(NETWORK_IPV4, p));
    EXPECT_FALSE(IsProxy(CNetAddr("127.0.0.1")));

    // The name proxy takes version 5 only: the SOCKS 4 request used here carries four address
    // bytes and has no place for a host name.
    EXPECT_FALSE(SetNameProxy(CService("127.0.0.1", 9050), 4));
    EXPECT_FALSE(SetNameProxy(CService(), 5));
    EXPECT_FALSE(HaveNameProxy());
    EXPECT_TRUE(SetNameProxy(CService("127.0.0.1", 9050), 5));
    EXPECT_TRUE(HaveNameProxy());
    ASSERT_TRUE(GetNameProxy(p));
    EXPECT_EQ(5, p.second);
    EXPECT_FALSE(IsProxy(CNetAddr("127.0.0.1"))); // the name proxy does not count
    EXPECT_TRUE(SetNameProxy(CService(), 0));
    EXPECT_FALSE(HaveNameProxy());
}

TEST_F(Connect, Socks4RelaysToDestination)
{
    EchoServer echo;
    Bytes request;
    OneShotServer proxy([&](int fd) {
        // The request is 13 bytes long: version, command, two of port, four of address, and "user"
        // with its closing zero.
        request.resize(13);
        if (!ReadN(fd, request.data(), 13))
            return;
        int port = request[2] << 8 | request[3];
        // The second byte, 0x5a, grants the request. The client must consume exactly these eight
        // bytes, or the echo check would read the rest of them in place of "ping".
        WriteAll(fd, {0, 0x5a, 0, 0, 0, 0, 0, 0});
        int up = ConnectLoopback(port);
        if (up >= 0) {
            Relay(fd, up);
            close(up);
        }
    });
    // Loopback destinations are unroutable, so their network is NETWORK_UNROUTABLE.
    ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), 4));
    LogTail log;
    SOCKET h = INVALID_SOCKET;
    ASSERT_TRUE(ConnectSocket(echo.Address(), h, 2000));
    ExpectEcho(h);
    // Closing here makes Relay return, which closes the upstream socket and so ends the echo
    // thread too. Left open, the destructors would wait until the 10-second polls ran out.
    CloseSocket(h);
    Bytes expect = {4, 1, (unsigned char)(echo.port >> 8), (unsigned char)(echo.port & 0xff), 127, 0, 0, 1, 'u', 's', 'e', 'r', 0};
    EXPECT_EQ(expect, request);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("SOCKS4 connecting " + echo.Address().ToString() + "\n"));
    EXPECT_NE(std::string::npos, text.find("SOCKS4 connected " + echo.Address().ToString() + "\n"));
}

// A plain refusal, 0x5b, must fail without an error line, while other codes are logged as a signed
// number: 0x5c is 92, and 0x90 is 144 - 256 = -112.
TEST_F(Connect, Socks4Refusals)
{
    struct Case {
        unsigned char status;
        const char* logged; // nullptr: no error line at all
    };
    const Case cases[] = {
        {0x5b, nullptr},
        {0x5c, "ERROR: Proxy returned error 92\n"},
        {0x90, "ERROR: Proxy returned error -112\n"}, // the byte is printed signed
    };
    for (const Case& c : cases) {
        OneShotServer proxy([&](int fd) {
            unsigned char req[13];
            if (ReadN(fd, req, 13))
                WriteAll(fd, {0, c.status, 0, 0, 0, 0, 0, 0});
            // Keeps the connection open until the client hangs up, so the failure comes from the
            // status byte and not from a close.
            DrainUntilClosed(fd);
        });
        ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), 4));
        LogTail log;
        SOCKET h = INVALID_SOCKET;
        EXPECT_FALSE(ConnectSocket(CService("127.0.0.1", 1), h, 2000));
        EXPECT_EQ(INVALID_SOCKET, h);
        std::string text = log.Text();
        if (c.logged)
            EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
        else
            EXPECT_EQ(std::string::npos, text.find("Proxy returned error")) << text;
        EXPECT_EQ(std::string::npos, text.find("SOCKS4 connected"));
    }
}

TEST_F(Connect, Socks4NeedsIPv4Destination)
{
    // A value the drain would not give, so that 0 at the end proves the proxy did accept a
    // connection and received nothing on it. The inner block makes the server's destructor join
    // the thread before the count is read.
    size_t nReceived = 99;
    {
        OneShotServer proxy([&](int fd) { nReceived = DrainUntilClosed(fd); });
        ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), 4));
        LogTail log;
        SOCKET h = INVALID_SOCKET;
        // The address ::1 is unroutable as well, so it goes to the same proxy, but a SOCKS 4
        // request has room for an IPv4 address only.
        EXPECT_FALSE(ConnectSocket(CService("[::1]:5"), h, 2000));
        EXPECT_NE(std::string::npos, log.Text().find("ERROR: Proxy destination is not IPv4\n"));
    }
    EXPECT_EQ(0u, nReceived);
}

TEST_F(Connect, Socks5RelaysAndSkipsBoundAddress)
{
    // Every bound-address form the reply may carry, including a 200-byte name.
    std::vector<Bytes> tails = {
        {1, 9, 9, 9, 9},
        {4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
        {3, 0},
    };
    Bytes name200 = {3, 200};
    name200.insert(name200.end(), 200, 'n');
    tails.push_back(name200);
    for (const Bytes& tail : tails) {
        EchoServer echo;
        std::string asked;
        OneShotServer proxy([&](int fd) {
            int port;
            if (!ReadSocks5Request(fd, asked, port))
                return;
            // A reply is version, status, a reserved zero, the bound address with its type, and a
            // two-byte port. The client has to work out the length from the type: the IPv4 form
            // takes 3 + 5 + 2 = 10 bytes, the 200-byte name 3 + 202 + 2 = 207.
            Bytes reply = {5, 0, 0};
            reply.insert(reply.end(), tail.begin(), tail.end());
            reply.push_back(0x12);
            reply.push_back(0x34);
            WriteAll(fd, reply);
            int up = ConnectLoopback(port);
            if (up >= 0) {
                Relay(fd, up);
                close(up);
            }
        });
        ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), 5));
        LogTail log;
        SOCKET h = INVALID_SOCKET;
        ASSERT_TRUE(ConnectSocket(echo.Address(), h, 2000)) << log.Text();
        ExpectEcho(h); // nothing of the reply was left in the stream
        CloseSocket(h);
        EXPECT_EQ("127.0.0.1", asked); // the destination travels as text
        EXPECT_NE(std::string::npos, log.Text().find("SOCKS5 connected 127.0.0.1\n"));
    }
}

TEST_F(Connect, Socks5FailureTexts)
{
    struct Case {
        Bytes greeting; // what the proxy answers to the greeting
        Bytes reply;    // what it answers to the request (if the client gets that far)
        const char* text;
    };
    // The text tells how far the exchange got. A reply shorter than its four leading bytes gives
    // "Error reading proxy response"; one that stops later, in the address or port, gives "Error
    // reading from proxy". So {5, 0} is the first kind, and a name announced as 200 bytes with
    // only one sent is the second.
    const Case cases[] = {
        {{5, 1}, {}, "Proxy failed to initialize"},
        {{4, 0}, {}, "Proxy failed to initialize"},
        {{5}, {}, "Error reading proxy response"},
        {{5, 0}, {4, 0, 0, 1}, "Proxy failed to accept request"},
        {{5, 0}, {5, 1, 0, 1}, "Proxy error: general failure"},
        {{5, 0}, {5, 2, 0, 1}, "Proxy error: connection not allowed"},
        {{5, 0}, {5, 3, 0, 1}, "Proxy error: network unreachable"},
        {{5, 0}, {5, 4, 0, 1}, "Proxy error: host unreachable"},
        {{5, 0}, {5, 5, 0, 1}, "Proxy error: connection refused"},
        {{5, 0}, {5, 6, 0, 1}, "Proxy error: TTL expired"},
        {{5, 0}, {5, 7, 0, 1}, "Proxy error: protocol error"},
        {{5, 0}, {5, 8, 0, 1}, "Proxy error: address type not supported"},
        {{5, 0}, {5, 9, 0, 1}, "Proxy error: unknown"},
        {{5, 0}, {5, 0xff, 0, 1}, "Proxy error: unknown"},
        {{5, 0}, {5, 0, 1, 1}, "Error: malformed proxy response"},
        {{5, 0}, {5, 0, 0, 2}, "Error: malformed proxy response"},
        {{5, 0}, {5, 0}, "Error reading proxy response"},
        {{5, 0}, {5, 0, 0, 1, 1, 2}, "Error reading from proxy"},
        {{5, 0}, {5, 0, 0, 3}, "Error reading from proxy"},
        {{5, 0}, {5, 0, 0, 3, 200, 'x'}, "Error reading from proxy"},
        {{5, 0}, {5, 0, 0, 1, 1, 2, 3, 4, 0}, "Error reading from proxy"}, // half a port
    };
    for (const Case& c : cases) {
        OneShotServer proxy([&](int fd) {
            unsigned char greet[3];
            if (!ReadN(fd, greet, 3))
                return;
            WriteAll(fd, c.greeting);
            if (!c.reply.empty()) {
                unsigned char head[5];
                if (ReadN(fd, head, 5)) {
                    std::vector<char> rest(head[4] + 2);
                    if (ReadN(fd, rest.data(), rest.size()))
                        WriteAll(fd, c.reply);
                }
            }
            // Hold the connection: a short reply must fail on its own, not by a close.
            DrainUntilClosed(fd);
        });
        ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), 5));
        LogTail log;
        SOCKET h = INVALID_SOCKET;
        // The time-out is short because the rows with a cut-off answer have to wait it out in
        // full.
        EXPECT_FALSE(ConnectSocket(CService("127.0.0.1", 1), h, 300));
        std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find(std::string("ERROR: ") + c.text + "\n")) << c.text << "\n" << text;
        EXPECT_EQ(std::string::npos, text.find("SOCKS5 connected"));
    }
}

TEST_F(Connect, SilentProxyTimesOut)
{
    for (int version : {4, 5}) {
        OneShotServer proxy([](int fd) { DrainUntilClosed(fd); }); // accepts, never answers
        ASSERT_TRUE(SetProxy(NETWORK_UNROUTABLE, proxy.Address(), version));
        LogTail log;
        SOCKET h = INVALID_SOCKET;
        // The proxy never answers nor closes: without the 300 ms time-out the call never returns.
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ConnectSocket(CService("127.0.0.1", 1), h, 300));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
            << "hang guard: the 300 ms time-out was not applied, SOCKS" << version;
        EXPECT_EQ(INVALID_SOCKET, h);
        EXPECT_NE(std::string::npos, log.Text().find("ERROR: Error reading proxy response\n")) << version;
    }
}

TEST_F(Connect, ByNameGoesThroughNameProxyUnresolved)
{
    EchoServer echo;
    std::string asked;
    int askedPort = 0;
    OneShotServer proxy([&](int fd) {
        if (!ReadSocks5Request(fd, asked, askedPort))
            return;
        WriteAll(fd, {5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
        // Relays to the echo server whatever was asked for, since the requested name does not
        // resolve. The test compares the name and port separately.
        int up = ConnectLoopback(echo.port);
        if (up >= 0) {
            Relay(fd, up);
            close(up);
        }
    });
    ASSERT_TRUE(SetNameProxy(proxy.Address(), 5));
    CService addr(CNetAddr("1.2.3.4"), 5);
    SOCKET h = INVALID_SOCKET;
    // The port written in the name wins over the default that follows it: 8999 is asked for, not
    // 17.
    ASSERT_TRUE(ConnectSocketByName(addr, h, "peer.example.invalid:8999", 17, 2000));
    ExpectEcho(h);
    CloseSocket(h);
    EXPECT_EQ("peer.example.invalid", asked);
    EXPECT_EQ(8999, askedPort);
    EXPECT_EQ(CService("0.0.0.0", 0), addr);
    EXPECT_EQ("0.0.0.0:0", addr.ToString());
}

TEST_F(Connect, ByNameNumericConnectsDirectly)
{
    EchoServer echo;
    CService addr;
    SOCKET h = INVALID_SOCKET;
    // This name has no port of its own, so the default is used, and addr receives the address that
    // was connected to.
    ASSERT_TRUE(ConnectSocketByName(addr, h, "127.0.0.1", echo.port, 2000));
    EXPECT_EQ(echo.Address(), addr);
    ExpectEcho(h);
    CloseSocket(h);

    // A name that cannot be resolved numerically and no name proxy: refused without a lookup.
    EXPECT_FALSE(ConnectSocketByName(addr, h, "peer.example.invalid", 1, 2000));
    EXPECT_EQ(CService("0.0.0.0", 0), addr);
}

TEST_F(Connect, Socks5RefusesLongHostnameBeforeSending)
{
    size_t nReceived = 99;
    {
        OneShotServer proxy([&](int fd) { nReceived = DrainUntilClosed(fd); });
        ASSERT_TRUE(SetNameProxy(proxy.Address(), 5));
        LogTail log;
        CService addr;
        SOCKET h = INVALID_SOCKET;
        // SOCKS 5 gives the length of the name in one byte, so 255 is the longest that fits and
        // 256 must be refused before the greeting is sent.
        EXPECT_FALSE(ConnectSocketByName(addr, h, std::string(256, 'a').c_str(), 1, 2000));
        EXPECT_EQ(INVALID_SOCKET, h);
        EXPECT_NE(std::string::npos, log.Text().find("ERROR: Hostname too long\n"));
    }
    EXPECT_EQ(0u, nReceived);
}

TEST_F(Connect, HighDescriptorsAreWaitedOnSafely)
{
    // Push the next descriptor above FD_SETSIZE: the connect wait must not touch an fd_set.
    struct rlimit rl;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &rl));
    struct rlimit saved = rl;
    // Raises the soft limit only when the hard limit leaves room. The 64 extra descriptors have to
    // hold the high one below as well as the sockets of the test.
    if (rl.rlim_cur < (rlim_t)FD_SETSIZE + 64 && rl.rlim_max >= (rlim_t)FD_SETSIZE + 64) {
        rl.rlim_cur = FD_SETSIZE + 64;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::vector<int> fds;
    int fd = dup(0);
    ASSERT_GE(fd, 0);
    // F_DUPFD gives the lowest free descriptor that is not below its argument, so with an
    // FD_SETSIZE of 1024 this is 1032 or more.
    int high = fcntl(fd, F_DUPFD, FD_SETSIZE + 8);
    close(fd);
    if (high < 0) {
        setrlimit(RLIMIT_NOFILE, &saved);
        GTEST_SKIP() << "descriptor limit below FD_SETSIZE";
    }
    // Fill every descriptor up to the high one so the socket lands above FD_SETSIZE.
    for (;;) {
        // dup takes the lowest free number, so the loop fills the gaps from below. The first
        // result above high shows that no gap is left; it is closed again, and the sockets opened
        // next land above high.
        int d = dup(high);
        if (d < 0 || d > high) {
            if (d >= 0)
                close(d);
            break;
        }
        fds.push_back(d);
    }
    EchoServer echo;
    SOCKET h = INVALID_SOCKET;
    bool fOk = ConnectSocket(echo.Address(), h, 2000);
    // The cleanup comes before the assertions, so that a failed connection does not leave later
    // tests with a full descriptor table or a changed limit. Lowering the limit does not affect
    // the socket that is already open.
    for (int d : fds)
        close(d);
    close(high);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(fOk);
    EXPECT_GT((int)h, FD_SETSIZE);
    ExpectEcho(h);
    CloseSocket(h);
}

TEST_F(Connect, OnionGoesToTheTorProxyAsName)
{
    std::string asked;
    int askedPort = 0;
    {
        // There is no relay here: the success reply is enough for ConnectSocket to return true.
        // The drain then keeps the connection up until the client closes it.
        OneShotServer proxy([&](int fd) {
            if (ReadSocks5Request(fd, asked, askedPort))
                WriteAll(fd, {5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
            DrainUntilClosed(fd);
        });
        ASSERT_TRUE(SetProxy(NETWORK_TOR, proxy.Address(), 5));
        CNetAddr onion;
        ASSERT_TRUE(onion.SetSpecial("aaaaaaaaaaaaaaaa.onion"));
        SOCKET h = INVALID_SOCKET;
        ASSERT_TRUE(ConnectSocket(CService(onion, 9050), h, 2000));
        EXPECT_NE(INVALID_SOCKET, h);
        CloseSocket(h);
    }
    EXPECT_EQ("aaaaaaaaaaaaaaaa.onion", asked);
    EXPECT_EQ(9050, askedPort);
}
