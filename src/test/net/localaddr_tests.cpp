// Our own addresses: scores, the discover and listen switches, reachability flags, the
// advertisement to peers, the IP-echo lookup against a loopback HTTP server, and the UPnP
// port-mapping thread against a fake gateway.
#include <gtest/gtest.h>

#include "net/extip.h"
#include "net/localaddr.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "test/support/net/loopback_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/util.h"

#include <boost/thread/thread.hpp>

#include <mutex>

namespace {

// Puts the global address table and network switches into a known state before and after each
// test. Without that, a limit or address set by one test would change what AddLocal accepts in the
// next.
class LocalAddr : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        NetCleanup();
    }
    static void Reset()
    {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
        for (int i = 0; i < NET_MAX; i++)
            vfReachable[i] = vfLimited[i] = false;
        fDiscover = true;
        fNoListen = false;
    }
    // Looks an address up without its port, since the table is keyed by the bare address. The
    // result -1 means absent.
    static int Score(const char* ip)
    {
        LOCK(cs_mapLocalHost);
        auto it = mapLocalHost.find(CNetAddr(ip));
        return it == mapLocalHost.end() ? -1 : it->second.score;
    }
};

TEST_F(LocalAddr, DiscoverOffAcceptsOnlyManualAddresses)
{
    fDiscover = false;
    struct Case {
        int nScore;
        bool fAccepted;
    };
    const Case cases[] = {{LOCAL_SCORE_INTERFACE, false}, {LOCAL_SCORE_BIND, false}, {LOCAL_SCORE_UPNP, false},
                          {LOCAL_SCORE_IP_ECHO, false}, {LOCAL_SCORE_MANUAL, true}};
    // The same address is offered with each score. Only the manual one may enter, and the check
    // below confirms that the stored score is the manual one.
    for (const Case& c : cases)
        EXPECT_EQ(c.fAccepted, AddLocal(CService("8.8.8.8", 22554), c.nScore)) << c.nScore;
    EXPECT_EQ(LOCAL_SCORE_MANUAL, Score("8.8.8.8"));
    EXPECT_FALSE(AddLocal(CService("10.0.0.1", 22554), LOCAL_SCORE_MANUAL)); // not routable
}

TEST_F(LocalAddr, ScoresRiseOnlyWithEqualOrHigherScores)
{
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 1000), LOCAL_SCORE_BIND));
    // Repeating an address with an equal score lifts its entry to 3 and replaces port 1000 with
    // 2000.
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 2000), LOCAL_SCORE_BIND));
    EXPECT_EQ(3, Score("8.8.8.8"));
    // AddLocal still returns true for a lower score, but leaves both score and port alone. The
    // return value therefore does not tell whether the entry changed.
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 3000), LOCAL_SCORE_INTERFACE));
    EXPECT_EQ(3, Score("8.8.8.8"));
    CService addr;
    ASSERT_TRUE(GetLocal(addr));
    EXPECT_EQ(2000, addr.GetPort()); // the lower score changed nothing
    EXPECT_TRUE(IsLocal(CService("8.8.8.8", 1)));

    EXPECT_FALSE(SeenLocal(CService("8.8.4.4", 22554)));
    EXPECT_EQ(-1, Score("8.8.4.4"));
    EXPECT_TRUE(SeenLocal(CService("8.8.8.8", 22554)));
    EXPECT_EQ(4, Score("8.8.8.8"));
}

TEST_F(LocalAddr, NotListeningGivesTheNullAddress)
{
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 22554), LOCAL_SCORE_MANUAL));
    CAddress a = GetLocalAddress(NULL);
    EXPECT_EQ("8.8.8.8:22554", a.ToString());
    EXPECT_EQ(nLocalServices, a.nServiceBits);
    // The address stays in the table. The switch is consulted on each call, so the same request
    // now yields the null address without services.
    fNoListen = true;
    a = GetLocalAddress(NULL);
    EXPECT_EQ("0.0.0.0:0", a.ToString());
    EXPECT_EQ(0u, a.nServiceBits);
}

TEST_F(LocalAddr, ReachableAndLimitedFlags)
{
    // Making IPv6 reachable also makes an IPv4 address reachable, and withdrawing IPv6 does not
    // take that back.
    SetReachable(NETWORK_IPV6, true);
    EXPECT_TRUE(IsReachable(CNetAddr("8.8.8.8")));
    SetReachable(NETWORK_IPV6, false);
    EXPECT_TRUE(IsReachable(CNetAddr("8.8.8.8")));
    // Unroutable addresses cannot be limited, so this request has no effect.
    SetLimited(NETWORK_UNROUTABLE, true);
    EXPECT_FALSE(IsLimited(NETWORK_UNROUTABLE));
    SetLimited(NETWORK_IPV4, true);
    // A limit outweighs reachability: IPv4 was reachable a moment ago and is not any more. It also
    // keeps AddLocal from taking a manual address.
    EXPECT_FALSE(IsReachable(CNetAddr("8.8.8.8")));
    EXPECT_FALSE(AddLocal(CService("8.8.8.8", 22554), LOCAL_SCORE_MANUAL));
}

TEST_F(LocalAddr, NewBestAddressIsAdvertisedOnceToPeersPastTheHandshake)
{
    // The nodes have no socket, so the advertisement is observed in their outbox instead of on a
    // connection. Only the first is marked as past the handshake.
    CNode* pReady = new CNode(INVALID_SOCKET, CAddress(CService("9.9.9.9", 22554)), "", true);
    CNode* pNew = new CNode(INVALID_SOCKET, CAddress(CService("9.9.9.8", 22554)), "", true);
    pReady->fHandshakeDone = true;
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pReady->AddReference());
        vNodes.push_back(pNew->AddReference());
    }
    ASSERT_TRUE(AddLocal(CService("8.8.8.8", 22554), LOCAL_SCORE_MANUAL));
    AdvertizeLocal();
    std::vector<CAddress> v;
    pReady->TakeAddrOutbox(v);
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ("8.8.8.8:22554", v[0].ToString());
    {
        // addrSeenAs is read under the node's outbox lock. It now holds the address that was last
        // advertised to this peer.
        LOCK(pReady->cs_addrOutbox);
        EXPECT_EQ("8.8.8.8:22554", pReady->addrSeenAs.ToString());
    }
    // The vector still holds the first peer's address at this point. Finding it empty shows that
    // TakeAddrOutbox replaces the contents instead of appending.
    pNew->TakeAddrOutbox(v);
    EXPECT_TRUE(v.empty());
}

// An HTTP server on 127.0.0.1 that answers each connection with a fixed text and keeps what
// it was asked.
class FakeEchoServer
{
public:
    // The socket is listening before the thread starts, so nPort is usable as soon as the
    // constructor returns. The thread serves one connection and then ends.
    explicit FakeEchoServer(const std::string& strReplyIn) : strReply(strReplyIn)
    {
        fd = ListenLoopback(nPort);
        thread = std::thread([this] {
            int c = AcceptWithin(fd, 10000);
            if (c < 0)
                return;
            std::string strGot;
            char buf[4096];
            // A request can arrive in several pieces, so reading goes on until the blank line that
            // ends the headers. A timeout, error or closed connection ends it early, and whatever
            // came is kept.
            while (strGot.find("\r\n\r\n") == std::string::npos) {
                pollfd p = {c, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0)
                    break;
                ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                strGot.append(buf, n);
            }
            {
                // The request is stored before the reply goes out, so a client that has received
                // the answer can rely on Request() being filled.
                std::lock_guard<std::mutex> lock(cs);
                strRequest = strGot;
            }
            // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process
            // with SIGPIPE.
            send(c, strReply.data(), strReply.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~FakeEchoServer()
    {
        Stop();
    }
    // Can be called again, as the destructor does: a joined thread is no longer joinable and fd is
    // set to -1. The socket is closed only after the join, because the thread may still be
    // accepting on it.
    void Stop()
    {
        if (thread.joinable()) {
            TestClient wake(nPort); // ends a waiting accept
            thread.join();
        }
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    std::string Request()
    {
        std::lock_guard<std::mutex> lock(cs);
        return strRequest;
    }
    int fd;
    int nPort;

private:
    std::string strReply;
    std::mutex cs;
    std::string strRequest;
    std::thread thread;
};

TEST(ExternalIP, ParsesTheEchoAnswer)
{
    struct Case {
        const char* what;
        std::string strReply;
        // Text after which the address is looked for in the body; NULL takes the body from its
        // start.
        const char* pszKeyword;
        bool fOk;
        const char* pszAddr;
    };
    const Case cases[] = {
        {"after the keyword, tag cut", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n<html><body>Current IP Address: 8.8.8.8</body></html>\r\n",
         "Address:", true, "8.8.8.8"},
        {"the body alone, blanks and tag", "HTTP/1.1 200 OK\r\n\r\n \t 8.8.4.4<br>\r\n", NULL, true, "8.8.4.4"},
        {"not routable", "HTTP/1.1 200 OK\r\n\r\n192.168.0.1\r\n", NULL, false, nullptr},
        {"closed before the headers end", "HTTP/1.1 200 OK\r\n", NULL, false, nullptr},
    };
    for (const Case& c : cases) {
        FakeEchoServer server(c.strReply);
        CNetAddr ip;
        LogTail log;
        EXPECT_EQ(c.fOk, GetMyExternalIP2(CService("127.0.0.1", server.nPort), "GET / HTTP/1.1\r\n\r\n", c.pszKeyword, ip))
            << c.what;
        // On failure the address is not examined, since only a successful lookup promises one.
        if (c.fOk) {
            EXPECT_EQ(c.pszAddr, ip.ToString()) << c.what;
        }
        server.Stop();
    }
}

TEST(ExternalIP, SecondServiceAnswersWhenTheFirstFails)
{
    FakeEchoServer first("HTTP/1.1 500 Oops\r\n"); // closes before the headers end
    FakeEchoServer second("HTTP/1.1 200 OK\r\n\r\n8.8.8.8\r\n");
    // Each service is an address with the host name to send. The second is needed here because the
    // first closes before its headers are complete.
    SetIPEchoServices({CService("127.0.0.1", first.nPort), "localhost"}, {CService("127.0.0.1", second.nPort), "localhost"});
    CNetAddr ip;
    LogTail log;
    ASSERT_TRUE(GetMyExternalIP(ip));
    EXPECT_EQ("8.8.8.8", ip.ToString());
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: GetMyExternalIP() : connection closed\n"));
    EXPECT_EQ("GET / HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n"
              "Connection: close\r\n\r\n",
              first.Request());
    // A position of 0 means the request begins with this text; the remaining headers are not
    // compared.
    EXPECT_EQ(0u, second.Request().find("GET /simple/ HTTP/1.1\r\nHost: localhost\r\n"));
    // The service list is global, so it must not keep naming the ports of servers that are about
    // to close.
    SetIPEchoServices({CService("127.0.0.1", 80), "localhost"}, {CService("127.0.0.1", 80), "localhost"});
}

TEST(ExternalIP, LongLinesAreCutEvery9000Bytes)
{
    int fd[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
    // The first line of 20000 characters comes back as 9000, 9000 and 2000. The last one has no
    // newline and is returned when the stream ends, without its carriage return, which leaves 5.
    std::string strSent = std::string(20000, 'a') + "\r\n" + "short\r";
    ASSERT_EQ((ssize_t)strSent.size(), send(fd[1], strSent.data(), strSent.size(), 0));
    // Closing the sending end gives the reader an end of stream; otherwise the loop below would
    // wait for more data.
    close(fd[1]);
    std::vector<size_t> vLengths;
    std::string strLine;
    SOCKET s = fd[0];
    while (RecvLine(s, strLine))
        vLengths.push_back(strLine.size());
    EXPECT_EQ((std::vector<size_t>{9000, 9000, 2000, 5}), vLengths);
    close(fd[0]);
}

// A gateway that answers as configured and records what it was asked.
class FakeGateway : public CUPnPGateway
{
public:
    // Kept outside the gateway because the code under test owns and destroys that object, while
    // the test reads the calls afterwards. The two result values are read without the lock, so
    // they may be changed only while no mapping thread runs.
    struct Shared {
        std::mutex cs;
        int nDiscover = 1;
        int nAddResult = 0;
        std::vector<std::string> vCalls;
        void Log(const std::string& s)
        {
            std::lock_guard<std::mutex> lock(cs);
            vCalls.push_back(s);
        }
        std::vector<std::string> Calls()
        {
            std::lock_guard<std::mutex> lock(cs);
            return vCalls;
        }
    };
    explicit FakeGateway(Shared& sharedIn) : shared(sharedIn) {}
    int Discover(std::string& strLanAddr) override
    {
        shared.Log("discover");
        strLanAddr = "192.168.1.5";
        return shared.nDiscover;
    }
    // Not logged, which is why the expected call list has no entry between discover and add.
    int GetExternalIPAddress(std::string& strAddr) override
    {
        strAddr = "8.8.8.8";
        return 0;
    }
    int AddPortMapping(const std::string& strPort, const std::string& strLan, const std::string& strDesc) override
    {
        // Only the first eight characters of the description are kept, so the expected text does
        // not depend on what follows them.
        shared.Log("add " + strPort + " " + strLan + " " + strDesc.substr(0, 8));
        return shared.nAddResult;
    }
    int DeletePortMapping(const std::string& strPort) override
    {
        shared.Log("delete " + strPort);
        return 0;
    }
    std::string ErrorText(int) override { return "ConflictInMappingEntry"; }

private:
    Shared& shared;
};

TEST_F(LocalAddr, PortMappingIsAddedAndRemovedOnStop)
{
    FakeGateway::Shared shared;
    // The factory refers to the local variable shared, so it has to be cleared before the test
    // returns.
    SetUPnPGatewayFactory([&] { return std::unique_ptr<CUPnPGateway>(new FakeGateway(shared)); });
    SetArg("-port", "23456");
    LogTail log;
    MapPort(true);
    // Stopping before this message appears could end the thread before the mapping exists, and
    // then there would be no deletion to check.
    ASSERT_TRUE(WaitFor([&] { return log.Text().find("UPnP Port Mapping successful.\n") != std::string::npos; }));
    MapPort(false);
    // MapPort(false) returns after the thread has finished, so the list is complete here and ends
    // with the deletion.
    EXPECT_EQ((std::vector<std::string>{"discover", "add 23456 192.168.1.5 Talvane ", "delete 23456"}), shared.Calls());
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("UPnP: ExternalIPAddress = 8.8.8.8\n"));
    EXPECT_NE(std::string::npos, text.find("UPNP_DeletePortMapping() returned : 0\n"));
    // The external address reported by the gateway was also registered as one of our own, with the
    // UPnP score.
    EXPECT_EQ(LOCAL_SCORE_UPNP, Score("8.8.8.8"));

    // A failing mapping is logged with its code; no gateway ends the thread at once.
    shared.nAddResult = 718;
    // A new log tail for each round keeps the messages of the previous round from satisfying the
    // wait.
    LogTail log2;
    MapPort(true);
    ASSERT_TRUE(WaitFor([&] { return log2.Text().find("failed with code 718") != std::string::npos; }));
    MapPort(false);
    EXPECT_NE(std::string::npos,
              log2.Text().find("AddPortMapping(23456, 23456, 192.168.1.5) failed with code 718 (ConflictInMappingEntry)\n"));
    // A result of 0 from Discover stands for no usable gateway. It is set after the previous
    // thread has been stopped.
    shared.nDiscover = 0;
    LogTail log3;
    MapPort(true);
    ASSERT_TRUE(WaitFor([&] { return log3.Text().find("No valid UPnP IGDs found\n") != std::string::npos; }));
    MapPort(false);
    SetUPnPGatewayFactory(nullptr);
    mapArgs.erase("-port");
}

} // namespace
