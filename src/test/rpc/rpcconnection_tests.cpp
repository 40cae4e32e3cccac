// The JSON-RPC server's connections against clients that try to stall it, over real sockets on
// loopback: idle, partial, dripping and unauthenticated connections hold no worker (one worker,
// so a held one would stall the calls), early replies close the connection, the unauthenticated
// connections are capped oldest first, and a huge method name logs a bounded line.
#include "rpc/http.h"
#include "rpc/rpcconnection.h"
#include "rpc/rpcclient.h"

#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

using namespace json;

namespace {

const std::map<std::string, std::string> mapOneWorker = {
    {"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcthreads", "1"}};

// A hang guard for one call that takes milliseconds.
const int CALL_HANG_GUARD_MILLIS = 20000;

std::string StatusLine(const std::string& strReply)
{
    return strReply.substr(0, strReply.find("\r\n"));
}

// nCalls getblockcount calls, each on a connection of its own; how many were answered with a
// count (stops at the first that was not).
int AnsweredCalls(int nPort, int nCalls)
{
    for (int i = 0; i < nCalls; i++) {
        const Value reply = CallOverHTTP(nPort, "rpcuser", "rpcpassword", "getblockcount", Array(), CALL_HANG_GUARD_MILLIS);
        if (reply.type() != obj_type || find_value(reply.get_obj(), "result").type() != int_type)
            return i;
    }
    return nCalls;
}

class RPCConnectionTest : public testing::Test
{
protected:
    // Far beyond the test's run: no time-out frees a connection for the calls.
    void SetUp() override { SetRPCTimeouts(600000, 600000); }
    void TearDown() override { SetRPCTimeouts(30000, 30000); }
};

} // namespace

TEST_F(RPCConnectionTest, StallingClientsHoldNoWorker)
{
    struct Case {
        const char* what;
        int nAttackers;
        std::string strSend;  // what each attacker sends, then it stays silent and open
        bool fReadsReply;     // the attacker gets an early reply first
        const char* drip;     // sent by every attacker between two calls ("" for none)
        bool fWrongPassword;  // the reply waits on a held wrong-password delay
    };
    const Case cases[] = {
        {"401 without credentials", 4, "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, "", false},
        {"404 with an unread body", 4, "POST /x HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", true, "", false},
        {"partial request line", 4, "POST / HT", false, "", false},
        {"idle before the first byte", 8, "", false, "", false},
        {"slowloris, a byte per call", 4, "P", false, "O", false},
        {"slowloris past the backlog", 200, "P", false, "O", false},
        {"wrong passwords", 64, RawPost("{}", BasicAuthHeader("rpcuser", "wrong")), false, "", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HeldDelay> delay;
        if (c.fWrongPassword)
            delay.reset(new HeldDelay());
        RPCServerScope server(mapOneWorker);
        std::vector<std::unique_ptr<RawHTTPClient> > vAttackers;
        for (int i = 0; i < c.nAttackers; i++) {
            // From an address of their own, so the calls' connections do not push them out.
            vAttackers.emplace_back(new RawHTTPClient(server.port(), "127.0.0.1", "127.0.0.2"));
            ASSERT_TRUE(vAttackers.back()->Connected()) << c.what;
            if (!c.strSend.empty()) {
                ASSERT_TRUE(vAttackers.back()->Send(c.strSend)) << c.what;
            }
        }
        // Every attacker is known to the server before the calls begin.
        if (c.fReadsReply) {
            for (std::unique_ptr<RawHTTPClient>& attacker : vAttackers)
                EXPECT_NE(StatusLine(attacker->ReadReply(CALL_HANG_GUARD_MILLIS)), "") << c.what;
        } else if (c.fWrongPassword) {
            ASSERT_TRUE(delay->WaitAsked(c.nAttackers)) << "hang guard: " << c.what;
        } else {
            const int nExpected = std::min(c.nAttackers, MAX_RPC_UNAUTHENTICATED_PER_ADDRESS);
            EXPECT_TRUE(WaitFor([&] { return RPCConnectionsUnauthenticated() == nExpected; }))
                << "hang guard: " << c.what << ": " << RPCConnectionsUnauthenticated();
        }
        // No worker is held while the attackers are silent.
        EXPECT_TRUE(WaitFor([] { return RPCWorkersBusy() == 0; })) << "hang guard: a worker stays busy: " << c.what;
        int nAnswered = 0;
        for (; nAnswered < 20; nAnswered++) {
            if (AnsweredCalls(server.port(), 1) != 1)
                break;
            if (*c.drip)
                for (std::unique_ptr<RawHTTPClient>& attacker : vAttackers)
                    attacker->Send(c.drip);
        }
        EXPECT_EQ(nAnswered, 20) << c.what;
        if (delay) {
            // The held replies still go out, each a 401.
            for (int i = 0; i < c.nAttackers; i++)
                delay->ReleaseOne();
            for (std::unique_ptr<RawHTTPClient>& attacker : vAttackers)
                EXPECT_EQ(StatusLine(attacker->ReadReply(CALL_HANG_GUARD_MILLIS)), "HTTP/1.0 401 Authorization Required");
        }
    }
}

TEST_F(RPCConnectionTest, IdleConnectionsBeforeTheTLSHandshakeHoldNoWorker)
{
    RPCServerScope certs(mapOneWorker, false);
    std::string strErr;
    ASSERT_TRUE(MakeTestCertificate(certs.datadir(), strErr)) << strErr;
    RPCServerScope server({{"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcthreads", "1"}, {"-rpcssl", "1"},
                           {"-rpcsslcertificatechainfile", (certs.datadir() / "server.cert").string()},
                           {"-rpcsslprivatekeyfile", (certs.datadir() / "server.pem").string()}});
    std::vector<std::unique_ptr<RawHTTPClient> > vIdle;
    for (int i = 0; i < 8; i++)
        vIdle.emplace_back(new RawHTTPClient(server.port()));
    ASSERT_TRUE(WaitFor([] { return RPCConnectionsUnauthenticated() == 8; })) << "hang guard";
    // In a thread of its own, so a held worker shows as a call that has not ended; closing the
    // idle connections then lets it end before the server stops.
    std::future<int> calls = std::async(std::launch::async, [] {
        int nAnswered = 0;
        for (; nAnswered < 20; nAnswered++) {
            const Object reply = CallRPC("getblockcount", Array());
            if (find_value(reply, "result").type() != int_type)
                break;
        }
        return nAnswered;
    });
    const bool fEnded = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(fEnded) << "hang guard: the TLS calls waited behind idle connections";
    vIdle.clear();
    EXPECT_EQ(calls.get(), 20);
}

TEST_F(RPCConnectionTest, EarlyRepliesCloseTheConnection)
{
    struct Case {
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 401 Authorization Required"},
        {"POST /x HTTP/1.1\r\nContent-Length: 50\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST / HTTP/1.1\r\n" + BasicAuthHeader("rpcuser", "wrong") + "Content-Length: 2\r\n\r\n{}",
         "HTTP/1.0 401 Authorization Required"},  // after the real wrong-password delay
        {"POST / HTTP/1.1\r\n" + BasicAuthHeader("rpcuser", "rpcpassword") + "Content-Length: 33554433\r\n\r\n",
         "HTTP/1.1 500 Internal Server Error"},   // too long to read: no byte of it is waited for
    };
    RPCServerScope server(mapOneWorker);
    for (const Case& c : cases) {
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Send(c.request));
        bool fClosed = false;
        const std::string strReply = client.ReadUntilClose(CALL_HANG_GUARD_MILLIS, fClosed);
        EXPECT_EQ(StatusLine(strReply), c.status);
        EXPECT_TRUE(fClosed) << "hang guard: the reply's connection was not ended: " << c.status;
        // The client keeps its end open: the server lets go of the connection by itself.
        EXPECT_TRUE(WaitFor([] { return RPCConnectionsOpen() == 0; }, CALL_HANG_GUARD_MILLIS))
            << "hang guard: the server kept the connection: " << c.status;
        EXPECT_TRUE(client.Connected());
    }
    EXPECT_EQ(AnsweredCalls(server.port(), 1), 1);
}

TEST_F(RPCConnectionTest, UnauthenticatedConnectionsAreCappedOldestFirst)
{
    struct Case {
        const char* what;
        int nAddresses;    // 127.0.0.1 .. 127.0.0.n, MAX_RPC_UNAUTHENTICATED_PER_ADDRESS from each
        const char* next;  // the source of the connection that passes a cap
    };
    const Case cases[] = {
        {"per address", 1, "127.0.0.1"},
        {"in all", MAX_RPC_UNAUTHENTICATED / MAX_RPC_UNAUTHENTICATED_PER_ADDRESS, "127.0.0.200"},
    };
    for (const Case& c : cases) {
        RPCServerScope server(mapOneWorker);
        std::vector<std::unique_ptr<RawHTTPClient> > vIdle;
        for (int a = 1; a <= c.nAddresses; a++) {
            for (int i = 0; i < MAX_RPC_UNAUTHENTICATED_PER_ADDRESS; i++) {
                const std::string strSource = "127.0.0." + std::to_string(a);
                vIdle.emplace_back(new RawHTTPClient(server.port(), "127.0.0.1", strSource));
                ASSERT_TRUE(vIdle.back()->Connected()) << c.what;
                // One at a time, so the order the server saw is the order here.
                const int nWant = (int)vIdle.size();
                ASSERT_TRUE(WaitFor([&] { return RPCConnectionsUnauthenticated() == nWant; })) << "hang guard: " << c.what;
            }
        }
        const uint64_t nDroppedBefore = RPCConnectionsDropped();
        RawHTTPClient next(server.port(), "127.0.0.1", c.next);
        ASSERT_TRUE(next.Connected());
        EXPECT_TRUE(vIdle.front()->ClosedWithin(CALL_HANG_GUARD_MILLIS)) << "hang guard: the oldest stayed: " << c.what;
        EXPECT_EQ(RPCConnectionsDropped(), nDroppedBefore + 1) << c.what;
        EXPECT_EQ(RPCConnectionsUnauthenticated(), (int)vIdle.size()) << c.what;
        // The others stay; the newcomer is served.
        for (size_t i = 1; i < vIdle.size(); i++)
            EXPECT_FALSE(vIdle[i]->PendingNow()) << c.what << ": connection " << i;
        ASSERT_TRUE(next.Send(RawPost("{\"method\":\"getblockcount\",\"id\":1}", BasicAuthHeader("rpcuser", "rpcpassword"))));
        EXPECT_EQ(StatusLine(next.ReadReply(CALL_HANG_GUARD_MILLIS)), "HTTP/1.1 200 OK") << c.what;
        // Authenticated, it no longer counts.
        EXPECT_EQ(RPCConnectionsUnauthenticated(), (int)vIdle.size() - 1) << c.what;
    }
}

TEST_F(RPCConnectionTest, HugeMethodNameLogsABoundedLine)
{
    // Made and read outside the server's scope: the log is the program's own data directory's.
    LogTail log;
    {
        RPCServerScope server(mapOneWorker);
        const std::string strMethod(30000000, 'm');
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Send(RawPost("{\"method\":\"" + strMethod + "\",\"id\":1}", BasicAuthHeader("rpcuser", "rpcpassword"))));
        EXPECT_EQ(StatusLine(client.ReadReply(60000)), "HTTP/1.1 404 Not Found");
    }
    const std::string strLog = log.Text();
    EXPECT_LT(strLog.size(), 1000000u);
    EXPECT_NE(strLog.find("ThreadRPCServer method=" + std::string(MAX_LOGGED_TEXT, 'm') + "... (30000000 bytes)\n"),
              std::string::npos);
}
