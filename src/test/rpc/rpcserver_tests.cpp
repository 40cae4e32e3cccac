// The JSON-RPC server in this process over real sockets on loopback: exact reply bytes, the
// order of the checks, keep-alive, limits, time-outs, stop, authentication, the refused start,
// the peer filter and TLS.
#include "rpc/rpcconnection.h"
#include "rpc/rpcserver.h"
#include "rpc/rpcclient.h"

#include "node/abort.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/uiinterface.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

using namespace json;

namespace {

// Each server test starts an RPCServerScope from a map of options, writes hand-made request bytes
// to its port through a RawHTTPClient, and compares the raw status line and body that come back.
// Reading up to the close, or for one reply, is how a test tells a dropped connection from a kept
// one. Time-outs, connection counters, the shutdown request and the option maps belong to the
// whole process, so tests set them before the server starts and compare counters with an earlier
// reading. These credentials are the ones Auth() sends.
const std::map<std::string, std::string> mapDefaultOptions = {{"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}};

// Must name the same user and password as mapDefaultOptions, or the tests that expect 200 get 401.
// Callers append further header lines straight after the result, so it has to end with its own
// line break.
std::string Auth()
{
    return BasicAuthHeader("rpcuser", "rpcpassword");
}

// Help for a command that does not exist comes back as an ordinary result, so this request gives
// status 200 and a fixed body without touching wallet or chain.
std::string HelpBody()
{
    return "{\"method\":\"help\",\"params\":[\"x\"],\"id\":1}";
}

// An empty reply gives an empty string, which is how the tables below express "closed without an
// answer". Without any line break, find returns npos and the whole text is returned, so a cut-off
// reply shows up in the failure message.
std::string StatusLine(const std::string& strReply)
{
    return strReply.substr(0, strReply.find("\r\n"));
}

// The 4 skips the blank-line separator itself. A reply without that separator gives the same empty
// string as a reply with an empty body, so the status line has to be checked as well.
std::string BodyOf(const std::string& strReply)
{
    const size_t n = strReply.find("\r\n\r\n");
    return n == std::string::npos ? "" : strReply.substr(n + 4);
}

// Uses the steady clock, so a change of the system time during a test cannot shorten or stretch
// the measured span.
int64_t MillisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The two time-outs are process-wide and in milliseconds, and IdleConnectionsTimeOut lowers them
// to 400. Setting 30,000 both before and after each test keeps that change from reaching the next
// one.
class RPCServerTest : public testing::Test
{
protected:
    // Thirty seconds is longer than the 5 and 10 second waits used below, so a close seen within
    // those waits was not caused by an idle deadline.
    void SetUp() override { SetRPCTimeouts(30000, 30000); }
    void TearDown() override { SetRPCTimeouts(30000, 30000); }
};

} // namespace

// Sends no Authorization header, so the request can be refused from its headers alone.
TEST_F(RPCServerTest, UnauthorizedComesBeforeAnyBodyByte)
{
    RPCServerScope server(mapDefaultOptions);
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.Connected());
    // The headers announce a body that is never sent: the reply must not wait for it.
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n"));
    bool fClosed = false;
    // A server that waited for the 100 announced bytes would sit until its 30 s deadline, so an
    // answer and a close within 5 s show that the body was not awaited.
    const std::string strReply = client.ReadUntilClose(5000, fClosed);
    EXPECT_TRUE(fClosed);
    // The refusal is labelled HTTP/1.0 although the request was HTTP/1.1; the other statuses
    // checked in this file start with HTTP/1.1.
    EXPECT_EQ(StatusLine(strReply), "HTTP/1.0 401 Authorization Required");
    EXPECT_EQ(BodyOf(strReply).size(), 296u);
    // This reply closes the connection without announcing it in a header, unlike the 200 replies
    // in KeepAliveFollowsProtocolAndConnectionHeader.
    EXPECT_EQ(strReply.find("Connection:"), std::string::npos);
}

// Every case must end with the server closing the connection. Requests that are answered normally
// name HTTP/1.0 for that reason, since an HTTP/1.1 connection would stay open after a 200 and the
// read would run into its limit.
TEST_F(RPCServerTest, ReplyStatusesAndClosing)
{
    RPCServerScope server(mapDefaultOptions);
    struct Case {
        std::string request;
        const char* status;   // "" for no reply at all
        const char* body;     // expected body, or "" to skip
    };
    // The order of the checks shows in the pairs: a wrong path without credentials gives 404, not
    // 401, and a bad length with good credentials gives a JSON parse error, not a dropped
    // connection. The length 33554433 is 2^25 + 1, one byte above the size that
    // HeaderAndBodyLimits shows being accepted. The two kinds of case with an empty status, a
    // method in lower case and an overlong request line, are dropped without a reply.
    const Case cases[] = {
        {RawPost(HelpBody(), "", "/x"), "HTTP/1.1 404 Not Found", ""},             // path before credentials
        {"post / HTTP/1.1\r\n" + Auth() + "\r\n", "", ""},                           // lower-case method
        {"POST /\r\n" + Auth() + "\r\n", "HTTP/1.1 404 Not Found", ""},            // the CR stays in the path
        {RawPost(HelpBody(), BasicAuthHeader("rpcuser", "wrong")), "HTTP/1.0 401 Authorization Required", ""},
        {RawPost(HelpBody(), "authorization: basic " + EncodeBase64("rpcuser:rpcpassword") + "\r\n"),
         "HTTP/1.0 401 Authorization Required", ""},                                   // "Basic " is case-sensitive
        {RawPost(HelpBody(), "AUTHORIZATION: Basic " + EncodeBase64("rpcuser:rpcpassword") + "\r\n", "/", "HTTP/1.0"),
         "HTTP/1.1 200 OK", "{\"result\":\"help: unknown command: x\",\"error\":null,\"id\":1}\n"},
        {RawPost("{\"method\":\"nosuch\",\"id\":2}", Auth(), "/", "HTTP/1.0"), "HTTP/1.1 404 Not Found",
         "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":2}\n"},
        {RawPost("{\"method\":\"help\",\"params\":{},\"id\":3}", Auth()), "HTTP/1.1 400 Bad Request",
         "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Params must be an array\"},\"id\":3}\n"},
        {RawPost("\"text\"", Auth()), "HTTP/1.1 500 Internal Server Error",
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Top-level object parse error\"},\"id\":null}\n"},
        {RawPost("[5,{\"method\":\"nosuch\",\"id\":1}]", Auth(), "/", "HTTP/1.0"), "HTTP/1.1 200 OK", ""},  // batches: 200
        {"POST / HTTP/1.1\r\n" + Auth() + "Content-Length: -1\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n"},
        {"POST / HTTP/1.1\r\n" + Auth() + "Content-Length: 33554433\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
         "{\"result\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null}\n"},
        {"POST " + std::string(8187, '/') + " HTTP/1.1\r\n", "", ""},                  // 8,193 bytes before the LF
    };
    // A fresh connection per case, because the server closes it at the end of each one.
    for (const Case& c : cases) {
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.request));
        bool fClosed = false;
        const std::string strReply = client.ReadUntilClose(5000, fClosed);
        // The request is cut to 60 characters in messages, since one case is more than 8,000
        // characters long.
        EXPECT_TRUE(fClosed) << c.request.substr(0, 60);
        EXPECT_EQ(StatusLine(strReply), c.status) << c.request.substr(0, 60);
        // An empty expected body means "not compared", not "must be empty"; the batch case, for
        // example, does return a body.
        if (*c.body) {
            EXPECT_EQ(BodyOf(strReply), c.body) << c.request.substr(0, 60);
        }
    }
}

// HTTP/1.1 stays open and HTTP/1.0 closes by default, and a Connection header overrides either
// default. The four cases cover both defaults and both overrides.
TEST_F(RPCServerTest, KeepAliveFollowsProtocolAndConnectionHeader)
{
    RPCServerScope server(mapDefaultOptions);
    // The connection field is a complete header line with its line break, or empty, because it is
    // pasted straight after the authorization line.
    struct Case {
        const char* version;
        const char* connection;
        bool fKeptOpen;
    };
    const Case cases[] = {
        {"HTTP/1.1", "", true},
        {"HTTP/1.0", "", false},
        {"HTTP/1.0", "Connection: keep-alive\r\n", true},
        {"HTTP/1.1", "Connection: close\r\n", false},
    };
    for (const Case& c : cases) {
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Send(RawPost(HelpBody(), Auth() + c.connection, "/", c.version)));
        // Reads a single reply instead of reading to the close, which on a kept connection would
        // not come before the time-out.
        const std::string strReply = client.ReadReply();
        EXPECT_EQ(StatusLine(strReply), "HTTP/1.1 200 OK");
        EXPECT_NE(strReply.find(c.fKeptOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n"), std::string::npos);
        if (c.fKeptOpen) {
            // A second request on the same connection needs the credentials again.
            ASSERT_TRUE(client.Send(RawPost(HelpBody(), Auth() + c.connection, "/", c.version)));
            EXPECT_EQ(StatusLine(client.ReadReply()), "HTTP/1.1 200 OK") << c.version << c.connection;
            // Leaving out the credentials proves that the earlier success is not remembered for
            // the connection. The 401 also makes the server close, which is what lets the check
            // after this block hold for the kept-open cases too.
            ASSERT_TRUE(client.Send(RawPost(HelpBody(), c.connection, "/", c.version)));
            EXPECT_EQ(StatusLine(client.ReadReply()), "HTTP/1.0 401 Authorization Required");
        }
        // Five seconds is well inside the 30 s idle time-out, so the close follows from the reply
        // and not from waiting.
        EXPECT_TRUE(client.ClosedWithin(5000)) << c.version << c.connection;
    }
    // A bare line feed after method and path: protocol 0, so the connection closes.
    RawHTTPClient client(server.port());
    // The body length is computed from HelpBody(), so the server knows where the body ends even
    // though the request states no protocol version.
    ASSERT_TRUE(client.Send("POST /\n" + Auth() + "Content-Length: " + std::to_string(HelpBody().size()) + "\n\n" + HelpBody()));
    const std::string strReply = client.ReadReply();
    // The reply is written as HTTP/1.1 although the request named no version; the missing version
    // affects just the Connection header.
    EXPECT_EQ(StatusLine(strReply), "HTTP/1.1 200 OK");
    EXPECT_NE(strReply.find("Connection: close\r\n"), std::string::npos);
}

// Checks the accepted and the refused side of the header limit, and the accepted side of the body
// limit. The refused body size, one byte more, is a case of ReplyStatusesAndClosing.
TEST_F(RPCServerTest, HeaderAndBodyLimits)
{
    RPCServerScope server(mapDefaultOptions);
    // With the authorization and length lines, 100 header lines.
    std::string strHeaders100;
    // The names run from X-0 to X-97, so 98 different lines; with the two others that makes 100,
    // and the X-last line in the second case makes 101.
    for (int i = 0; i < 98; i++)
        strHeaders100 += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string request;
        const char* status;
    };
    // An opening bracket, 33,554,430 spaces and a closing bracket: exactly 33,554,432 bytes that
    // still parse as an empty array. It is therefore handled as an empty batch and answered with
    // 200, which shows that the whole body was read.
    std::string strBig = "[" + std::string(33554432 - 2, ' ') + "]";
    const Case cases[] = {
        // HTTP/1.0, so each connection closes after its reply.
        {RawPost(HelpBody(), Auth() + strHeaders100, "/", "HTTP/1.0"), "HTTP/1.1 200 OK"},            // 100 header lines
        {RawPost(HelpBody(), Auth() + strHeaders100 + "X-last: v\r\n", "/", "HTTP/1.0"), ""},        // 101: no reply
        {RawPost(strBig, Auth(), "/", "HTTP/1.0"), "HTTP/1.1 200 OK"},                               // exactly 2^25 bytes
    };
    for (const Case& c : cases) {
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Send(c.request));
        bool fClosed = false;
        // Waits up to 20 s instead of 5 s, because one case has to move and parse a body of 2^25
        // bytes.
        const std::string strReply = client.ReadUntilClose(20000, fClosed);
        EXPECT_EQ(StatusLine(strReply), c.status);
        EXPECT_TRUE(fClosed);
    }
}

TEST_F(RPCServerTest, IdleConnectionsTimeOut)
{
    // Set before the server starts, so that every connection of this test gets the short
    // deadlines; TearDown puts the long ones back.
    SetRPCTimeouts(400, 400);
    RPCServerScope server(mapDefaultOptions);
    // Idle before the first byte, and stopped in the middle of a request line.
    std::vector<std::unique_ptr<RawHTTPClient> > vIdle;
    for (int i = 0; i < 3; i++)
        vIdle.emplace_back(new RawHTTPClient(server.port()));
    // The fourth connection covers the other wait: its request has begun but its line never ends,
    // so a deadline must also run while a line is being read.
    vIdle.emplace_back(new RawHTTPClient(server.port()));
    ASSERT_TRUE(vIdle.back()->Send("POST / HT"));
    // The counter covers the whole process and may already hold time-outs from earlier tests, so
    // only its growth is compared: it must rise by four here.
    const uint64_t nTimedOutBefore = RPCConnectionsTimedOut();
    for (std::unique_ptr<RawHTTPClient>& idle : vIdle) {
        bool fClosed = false;
        // A timed-out connection is closed without a byte of reply, also when part of a request
        // had arrived.
        EXPECT_EQ(idle->ReadUntilClose(20000, fClosed), "");
        EXPECT_TRUE(fClosed) << "hang guard: an idle connection was never closed";
    }
    // Closed by the watch at their deadlines, not for another reason.
    EXPECT_EQ(RPCConnectionsTimedOut(), nTimedOutBefore + vIdle.size());
    // Polled instead of read once, because the client may see the close slightly before the server
    // has taken the connection off its count.
    EXPECT_TRUE(WaitFor([] { return RPCConnectionsOpen() == 0; })) << "hang guard: " << RPCConnectionsOpen();
    // A new request must still be served, which shows that the four stuck connections did not use
    // up the server's ability to answer.
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.Send(RawPost(HelpBody(), Auth())));
    EXPECT_EQ(StatusLine(client.ReadReply(30000)), "HTTP/1.1 200 OK");
}

// Opens several kept-alive connections and stops the server while it is waiting for their next
// requests. A stop that waited for those reads would last until the 30 s deadlines.
TEST_F(RPCServerTest, StopEndsAtOnceWithIdleConnectionsOnEveryWorker)
{
    RPCServerScope server(mapDefaultOptions);
    std::vector<std::unique_ptr<RawHTTPClient> > vIdle;
    // All four connections stay in vIdle, so none is closed from the client's side before the
    // stop.
    for (int i = 0; i < 4; i++) {
        vIdle.emplace_back(new RawHTTPClient(server.port()));
        // A finished request first, so the connection is known to be in service.
        ASSERT_TRUE(vIdle.back()->Send(RawPost(HelpBody(), Auth())));
        ASSERT_EQ(StatusLine(vIdle.back()->ReadReply()), "HTTP/1.1 200 OK");
    }
    // The idle connections' 30 s deadlines are far off: the stop ends them itself.
    const uint64_t nTimedOutBefore = RPCConnectionsTimedOut();
    const auto start = std::chrono::steady_clock::now();
    // Called explicitly instead of leaving it to the end of the scope, so that its duration can be
    // measured and the clients examined afterwards.
    server.Stop();
    EXPECT_LT(MillisSince(start), 10000) << "hang guard: the stop waited for the idle connections";
    // The elapsed time alone would not tell how the connections ended; an unchanged counter shows
    // that no deadline did it.
    EXPECT_EQ(RPCConnectionsTimedOut(), nTimedOutBefore) << "the stop waited for the idle time-outs";
    for (std::unique_ptr<RawHTTPClient>& idle : vIdle)
        EXPECT_TRUE(idle->ClosedWithin(10000));
    // The port must be closed to newcomers once the stop has returned, so this connection attempt
    // itself fails.
    RawHTTPClient late(server.port());
    EXPECT_FALSE(late.Connected());
}

// Uses a held delay instead of measuring time: the server's request for a delay is caught, the
// test looks at the socket meanwhile, then lets the reply go. The result does not depend on how
// fast the machine is.
TEST_F(RPCServerTest, WrongPasswordCostsTheDelayAndIsLoggedWithoutIt)
{
    const std::string strPassword(30, 'p');
    HeldDelay delay; // set before the workers start, restored after they end
    RPCServerScope server({{"-rpcuser", "rpcuser"}, {"-rpcpassword", strPassword}});
    size_t nTries = 0;
    // The three guesses are shorter than the password, equally long but different, and the right
    // password with one more character. A delay that depended on length or on a matching beginning
    // would differ between them.
    for (const std::string& strTry : {std::string("wrong"), std::string(30, 'q'), strPassword + "p"}) {
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.Send(RawPost(HelpBody(), BasicAuthHeader("rpcuser", strTry))));
        // The counter is raised before the call, so the waits are for the first, second and third
        // requested delay in turn. Waiting here ensures that the server has judged the password
        // before the socket is looked at.
        ASSERT_TRUE(delay.WaitAsked(++nTries)) << "hang guard: no delay for " << strTry;
        // The delay is held: nothing of the reply has left yet.
        EXPECT_FALSE(client.PendingNow()) << "a reply before the delay ended: " << strTry;
        // Ends just the delay of this guess; without it the 401 would not be sent and the read
        // below would wait in vain.
        delay.ReleaseOne();
        EXPECT_EQ(StatusLine(client.ReadReply()), "HTTP/1.0 401 Authorization Required");
    }
    // The same delay for every wrong guess, whatever its length.
    EXPECT_EQ(delay.Asked(), std::vector<int64_t>(3, 250));
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.Send(RawPost(HelpBody(), BasicAuthHeader("rpcuser", strPassword))));
    EXPECT_EQ(StatusLine(client.ReadReply()), "HTTP/1.1 200 OK");
    // The count is still three after the successful login, so the right password asked for no
    // delay.
    EXPECT_EQ(delay.Asked().size(), 3u) << "the right password was delayed";
}

// Starts the server with a missing password or one equal to the user name. It must then open no
// port, request a shutdown and show one message that suggests a new password, which must not reach
// the log.
TEST_F(RPCServerTest, InsecurePasswordRefusesTheStart)
{
    struct Case {
        std::map<std::string, std::string> options;
        const char* opening;
    };
    // The opening words depend on the options: -server and -daemon are named when they are set,
    // and the middle case sets neither and gets the program's name. The first and third have no
    // password, the middle one repeats the user name.
    const Case cases[] = {
        {{{"-server", "1"}}, "To use the \"-server\" option"},
        {{{"-rpcuser", "same"}, {"-rpcpassword", "same"}}, "To use dazuzedezuvd"},
        {{{"-daemon", "1"}, {"-rpcuser", "u"}}, "To use the \"-daemon\" option"},
    };
    // Holds the suggestion of the previous case, and is empty for the first one.
    std::string strFirstPassword;
    for (const Case& c : cases) {
        // Created before the server, so that it covers what the refused start writes.
        LogTail log;
        std::vector<std::pair<std::string, unsigned int> > vBoxes;
        // Stands in for the user interface and records the message instead of showing it. The
        // handler refers to vBoxes, so it must be disconnected first; being declared later, the
        // scoped connection is destroyed earlier, at the end of each case.
        boost::signals2::scoped_connection conn = uiInterface.ThreadSafeMessageBox.connect(
            [&](const std::string& strMessage, const std::string&, unsigned int nStyle) {
                vBoxes.emplace_back(strMessage, nStyle);
                return false;
            });
        // The request is a process-wide flag. Clearing it first means that the check below can be
        // satisfied only by this start.
        ClearShutdownRequestForTesting();
        std::string strSuggested;
        {
        RPCServerScope server(c.options);
        EXPECT_TRUE(ShutdownRequested());
        // Cleared again before the assertions that can leave the test early, so that a failure
        // does not leave a shutdown request behind for later tests.
        ClearShutdownRequestForTesting();
        ASSERT_EQ(vBoxes.size(), 1u);
        const std::string& strMessage = vBoxes[0].first;
        // The style must mark the message as secret, because its text contains the suggested
        // password.
        EXPECT_EQ(vBoxes[0].second, (unsigned int)(STYLE_ERROR | STYLE_SECRET));
        EXPECT_EQ(strMessage.find(c.opening), 0u) << strMessage;
        const size_t nPos = strMessage.find("rpcpassword=");
        ASSERT_NE(nPos, std::string::npos);
        // The 12 is the length of "rpcpassword=". With that text at position 100 and the next line
        // break at 156, the value starts at 112 and is 156 - 100 - 12 = 44 characters long.
        strSuggested = strMessage.substr(nPos + 12, strMessage.find('\n', nPos) - nPos - 12);
        EXPECT_GE(strSuggested.size(), 40u);
        // Two starts must not suggest the same password, so each suggestion is compared with the
        // one before it.
        EXPECT_NE(strSuggested, strFirstPassword);
        strFirstPassword = strSuggested;
        EXPECT_NE(strMessage.find((server.datadir() / "dazuzedezuv.conf").string()), std::string::npos);
        // Nothing listens.
        RawHTTPClient client(server.port());
        EXPECT_FALSE(client.Connected());
        }
        // The log has the message with the password left out.
        const std::string strLog = log.Text();
        EXPECT_NE(strLog.find("rpcpassword=<redacted>"), std::string::npos);
        // Searches for the actual suggestion, so a log that held both the redacted line and the
        // password would still fail.
        EXPECT_EQ(strLog.find(strSuggested), std::string::npos);
    }
}

// Calls the filter directly with address objects and needs no server or socket, which allows peers
// that could not connect to loopback.
TEST(RPCClientAllowed, LoopbackAndPatterns)
{
    // The option map is global. The checks in the loop are EXPECT and not ASSERT, so a failed case
    // still reaches the line that restores it.
    const std::map<std::string, std::vector<std::string> > mapSaved = mapMultiArgs;
    mapMultiArgs["-rpcallowip"] = {"192.168.1.*", "10.0.0.?", "fe80::1%lo"};
    struct Case {
        const char* address;
        // The IPv6 scope, an interface number, with 0 for none. Number 1 is the loopback interface
        // on Linux, which gives the text "fe80::1%lo".
        unsigned long scope;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, true},
        {"127.255.3.4", 0, true},          // the whole loopback block
        {"::ffff:127.0.0.2", 0, true},     // IPv4-mapped
        {"::127.0.0.1", 0, true},          // IPv4-compatible
        {"::1", 0, true},
        {"::1", 1, false},                 // loopback with a scope is not loopback here
        {"192.168.1.20", 0, true},
        {"::ffff:192.168.1.20", 0, true},  // judged as its IPv4 address
        {"192.168.2.20", 0, false},
        {"10.0.0.7", 0, true},
        {"10.0.0.17", 0, false},
        {"fe80::1", 1, true},              // text form with the interface name
        {"fe80::1", 0, false},
        {"8.8.8.8", 0, false},
        {"::", 0, false},
    };
    for (const Case& c : cases) {
        boost::asio::ip::address address = boost::asio::ip::make_address(c.address);
        // The conversion to IPv6 throws for an IPv4 address, so a scope may be given only in IPv6
        // cases.
        if (c.scope) {
            boost::asio::ip::address_v6 a6 = address.to_v6();
            a6.scope_id(c.scope);
            address = a6;
        }
        EXPECT_EQ(ClientAllowed(address), c.allowed) << c.address << "%" << c.scope;
    }
    mapMultiArgs = mapSaved;
}

// The same certificate file serves as the server's chain and as what the client trusts. After one
// good call the test changes the client's options, first the trusted certificate and then the host
// name, and expects both calls to fail.
TEST_F(RPCServerTest, TLSEndToEndAndPlainHTTPToTheTLSPort)
{
    // Not started: it only supplies a data directory in which the certificate and key can exist
    // before the real server needs their paths.
    RPCServerScope unstarted(mapDefaultOptions, false);
    std::string strErr;
    ASSERT_TRUE(MakeTestCertificate(unstarted.datadir(), strErr)) << strErr;
    RPCServerScope server({{"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcssl", "1"},
                           {"-rpcsslcertificatechainfile", (unstarted.datadir() / "server.cert").string()},
                           {"-rpcsslprivatekeyfile", (unstarted.datadir() / "server.pem").string()}});
    // CallRPC takes its address, credentials and trust from the process's options, which is why
    // the SetArg calls further down change its behaviour.
    const Object reply = CallRPC("help", Array{"x"});
    EXPECT_EQ(write(reply), "{\"result\":\"help: unknown command: x\",\"error\":null,\"id\":1}");

    RawHTTPClient plain(server.port());
    ASSERT_TRUE(plain.Send(RawPost(HelpBody(), Auth())));
    bool fClosed = false;
    const std::string strReply = plain.ReadUntilClose(5000, fClosed);
    EXPECT_TRUE(fClosed);
    // The client may receive a few TLS bytes before the close, so the test demands not an empty
    // reply but the absence of any HTTP answer.
    EXPECT_EQ(strReply.find("HTTP/"), std::string::npos);

    // A client that trusts another certificate refuses the server before sending anything.
    TempDir other;
    ASSERT_TRUE(MakeTestCertificate(other.path(), strErr)) << strErr;
    // Set after the server has started with the first certificate, so that the mismatch arises on
    // the client's side.
    SetArg("-rpcsslcertificatechainfile", (other.path() / "server.cert").string());
    try {
        CallRPC("help", Array());
        ADD_FAILURE() << "an untrusted server was accepted";
    } catch (const std::runtime_error& e) {
        // Only the beginning is compared, since the rest is the reason reported for the failed
        // verification.
        EXPECT_EQ(std::string(e.what()).find("TLS certificate verification failed: "), 0u) << e.what();
    }
    // Trusting the right certificate but naming another host fails the name check.
    SetArg("-rpcsslcertificatechainfile", (unstarted.datadir() / "server.cert").string());
    // The address is still loopback, but it is not the name the certificate is checked against in
    // the good call, so trust succeeds and the name does not.
    SetArg("-rpcconnect", "::1");
    try {
        CallRPC("help", Array());
        ADD_FAILURE() << "a server under another name was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("TLS certificate verification failed: "), 0u) << e.what();
    }
}

namespace {

// In a fresh network namespace of this (forked, single-threaded) process: loopback up with the
// documentation address 192.0.2.1 added, so a peer can come from outside the loopback block.
bool EnterTestNamespace(std::string& strWhy)
{
    // Needs a privilege that even root may lack inside a container. The reason is handed back so
    // that the caller can skip the test instead of failing it.
    if (unshare(CLONE_NEWNET) != 0) {
        strWhy = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    // Only a handle for the interface calls below. It must be opened after unshare, because a
    // socket belongs to the network namespace in which it was created.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first, so that bringing the interface up adds to them instead of
    // replacing them.
    ioctl(fd, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    bool fOk = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ifreq ifa{};
    // The label "lo:1" adds a second address to the loopback interface; using "lo" itself would
    // replace its 127.0.0.1.
    strncpy(ifa.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in* sin = (sockaddr_in*)&ifa.ifr_addr;
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.1", &sin->sin_addr);
    // Attempted only if the interface came up, so success means that both steps worked.
    fOk = fOk && ioctl(fd, SIOCSIFADDR, &ifa) == 0;
    close(fd);
    if (!fOk)
        strWhy = std::string("configuring lo: ") + strerror(errno);
    return fOk;
}

// What a client at 192.0.2.1 gets from a server with these options; "closed" is appended when
// the server closed the connection.
std::string ReplyToOutsidePeer(const std::map<std::string, std::string>& mapOptions)
{
    // The server lives for this call only, so the three calls in the child run one after another
    // with separate options.
    RPCServerScope server(mapOptions);
    RawHTTPClient client(server.port(), "192.0.2.1", "192.0.2.1");
    if (!client.Connected())
        return "no connection";
    // Sent without credentials: an allowed peer then stops at 401, which is enough to tell it from
    // a refused one. The result is ignored, as a refused connection may already be closed.
    client.Send(RawPost(HelpBody(), ""));
    bool fClosed = false;
    std::string strReply = client.ReadUntilClose(5000, fClosed);
    // A peer dropped without a byte yields an empty status line, so the result is just " closed"
    // with its leading space.
    return StatusLine(strReply) + (fClosed ? " closed" : "");
}

} // namespace

TEST_F(RPCServerTest, PeersOutsideLoopbackInANetworkNamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a network namespace needs root";
    // Made before the fork, so the child finds the certificate files through the file system.
    RPCServerScope certs(mapDefaultOptions, false);
    std::string strErr;
    ASSERT_TRUE(MakeTestCertificate(certs.datadir(), strErr)) << strErr;
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    // The child enters the new namespace, so the test process and the tests that follow keep their
    // normal network.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        std::string strWhy, strOut;
        if (!EnterTestNamespace(strWhy)) {
            // The prefix is the agreed sign for the parent, which turns the rest of the text into
            // the skip reason.
            strOut = "skip " + strWhy;
        } else {
            const std::map<std::string, std::string> mapTLS = {
                {"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcallowip", "10.1.2.3"}, {"-rpcssl", "1"},
                {"-rpcsslcertificatechainfile", (certs.datadir() / "server.cert").string()},
                {"-rpcsslprivatekeyfile", (certs.datadir() / "server.pem").string()}};
            strOut = ReplyToOutsidePeer({{"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcallowip", "10.1.2.3"}}) + "|" +
                     ReplyToOutsidePeer({{"-rpcuser", "rpcuser"}, {"-rpcpassword", "rpcpassword"}, {"-rpcallowip", "192.0.2.*"}}) + "|" +
                     ReplyToOutsidePeer(mapTLS);
        }
        if (write(pipeFd[1], strOut.data(), strOut.size()) < 0)
            _exit(2);
        // Leaves at once, without exit handlers and without returning into the test runner, which
        // would otherwise carry on with the remaining tests in the child as well.
        _exit(0);
    }
    // The read loop ends when no writing end is left open. If the parent kept its own copy, it
    // would wait forever after the child had gone.
    close(pipeFd[1]);
    std::string strResult;
    char buf[1024];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof(buf))) > 0)
        strResult.append(buf, n);
    close(pipeFd[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie. The verdict comes from the text:
    // a child that ended early leaves it incomplete and the final comparison fails.
    waitpid(pid, &status, 0);
    if (strResult.compare(0, 5, "skip ") == 0)
        GTEST_SKIP() << strResult.substr(5);
    // A refused peer gets 403 on a plain listener and no byte at all on a TLS one; an allowed
    // one is asked for its credentials.
    EXPECT_EQ(strResult, "HTTP/1.1 403 Forbidden closed|HTTP/1.0 401 Authorization Required closed| closed");
}
