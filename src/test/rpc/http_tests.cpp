// HTTP reading and writing of the JSON-RPC server and client, on string streams.
#include "rpc/http.h"

#include "util/version.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <locale>
#include <regex>
#include <sstream>

// A missing or unknown third word still gives an accepted line with protocol 0. The method and the
// leading slash of the path decide whether a line is refused.
TEST(HTTPRequestLine, ReadsMethodPathAndProtocol)
{
    // For refused lines only the return value is compared, so uri and proto in those rows are
    // fillers.
    struct Case {
        const char* line;
        bool ok;
        const char* uri;
        int proto;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\n", true, "/", 1},
        {"GET / HTTP/1.0\n", true, "/", 0},
        {"POST /\n", true, "/", 0},              // bare line feed, no protocol
        {"POST /\r\n", true, "/\r", 0},          // the CR stays in the path
        {"POST / HTTP/1.1\r\n", true, "/", 1},   // the CR ends the third word
        {"POST /x HTTP/1.1\n", true, "/x", 1},
        {"post / HTTP/1.1\n", false, "", 0},     // methods are case-sensitive
        {"PUT / HTTP/1.1\n", false, "", 0},
        {"POST\n", false, "", 0},                // one word
        {"POST  / HTTP/1.1\n", false, "", 0},    // two spaces: an empty URI
        {"POST x HTTP/1.1\n", false, "", 0},     // not a path
        {"POST / FOO\n", true, "/", 0},
        {"", false, "", 0},                      // end of stream
    };
    for (const Case& c : cases) {
        std::istringstream in(c.line);
        // No row expects -1, so a row with protocol 0 passes only if the reader stores the 0
        // itself.
        int nProto = -1;
        std::string strMethod, strURI;
        EXPECT_EQ(ReadHTTPRequestLine(in, nProto, strMethod, strURI), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(strURI, c.uri) << c.line;
            EXPECT_EQ(nProto, c.proto) << c.line;
        }
    }
}

// The cap counts the characters before the line feed: MAX_HTTP_LINE of them pass, one more is
// refused.
TEST(HTTPLine, RefusesALineOverTheCap)
{
    std::string strLine;
    // The stream holds MAX_HTTP_LINE + 1 bytes here, but the last is the line feed, which is
    // neither counted nor stored.
    std::istringstream inFit(std::string(MAX_HTTP_LINE, 'a') + "\n");
    EXPECT_TRUE(ReadHTTPLine(inFit, strLine));
    EXPECT_EQ(strLine.size(), MAX_HTTP_LINE);

    std::istringstream inOver(std::string(MAX_HTTP_LINE + 1, 'a') + "\n");
    EXPECT_FALSE(ReadHTTPLine(inOver, strLine));
    // The refusal is also left on the stream, so a caller that looks only at the stream sees it.
    EXPECT_TRUE(inOver.fail());
    // The cap stops the read: the rest of the line stays unread.
    EXPECT_LE(strLine.size(), MAX_HTTP_LINE);
}

TEST(HTTPHeaders, NamesLowerCasedValuesTrimmedLastOneWins)
{
    // The word after the blank line belongs to the body. It has no colon either, but the reader
    // has to stop before it.
    std::istringstream in("Content-Type:  text/plain \r\n"
                          "no colon here\r\n"
                          "AUTHORIZATION: Basic abc\r\n"
                          "X-Two: 1\r\n"
                          "x-two: 2\r\n"
                          "\r\n"
                          "body");
    HTTPHeaderMap mapHeaders;
    // Without a Content-Length header the returned length is 0.
    EXPECT_EQ(ReadHTTPHeaders(in, mapHeaders), 0);
    // Five header lines give three entries: the line without a colon is dropped, and both
    // spellings of X-Two fall on one lower-case key.
    EXPECT_EQ(mapHeaders.size(), 3u);
    EXPECT_EQ(mapHeaders["content-type"], "text/plain");
    EXPECT_EQ(mapHeaders["authorization"], "Basic abc");
    EXPECT_EQ(mapHeaders["x-two"], "2");
    // A skipped line is no error: the stream stays usable for reading the body.
    EXPECT_FALSE(in.fail());
}

// ReadHTTPHeaders returns the Content-Length. An optional sign and the leading digits count and
// the rest is ignored, so "12abc" gives 12. No digits give 0, and a number out of range is clamped
// to the nearest end of int.
TEST(HTTPHeaders, ContentLengthIsReadWithoutOverflow)
{
    struct Case {
        const char* value;
        int len;
    };
    const Case cases[] = {
        {"12", 12},
        {"+7", 7},
        {"-5", -5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        std::istringstream in(std::string("Content-Length: ") + c.value + "\r\n\r\n");
        HTTPHeaderMap mapHeaders;
        // A negative length comes back as it is. Refusing it is left to ReadHTTPMessage, which
        // answers 500 for -1 in the table further down.
        EXPECT_EQ(ReadHTTPHeaders(in, mapHeaders), c.len) << c.value;
    }
}

// Exactly MAX_HTTP_HEADERS lines are accepted. One more puts the stream in the failed state, which
// is how the reader reports it.
TEST(HTTPHeaders, StopsAfterTheHeaderCap)
{
    std::string strHeaders;
    // The number makes each name distinct. Equal names would merge in the map, and its size would
    // no longer equal the number of lines.
    for (int i = 0; i < MAX_HTTP_HEADERS; i++)
        strHeaders += "X-" + std::to_string(i) + ": v\r\n";
    {
        std::istringstream in(strHeaders + "\r\n");
        HTTPHeaderMap mapHeaders;
        ReadHTTPHeaders(in, mapHeaders);
        EXPECT_FALSE(in.fail());
        EXPECT_EQ(mapHeaders.size(), (size_t)MAX_HTTP_HEADERS);
    }
    // The list is well formed and ends with a blank line, so the only reason left for a failure is
    // the count.
    std::istringstream in(strHeaders + "X-last: v\r\n\r\n");
    HTTPHeaderMap mapHeaders;
    ReadHTTPHeaders(in, mapHeaders);
    EXPECT_TRUE(in.fail());
}

// A message is its headers, a length check, then the body. The caller passes the protocol of the
// first line because it decides the default connection: keep-alive for 1, close for 0.
TEST(HTTPMessage, BodyLimitsAndConnectionDefault)
{
    struct Case {
        const char* headers;
        int proto;
        int status;
        const char* connection;
        size_t bodySize;
    };
    // A length below zero or above 33554432 (32 * 1024 * 1024) gives 500 and an empty body. The
    // last row is one byte over that limit.
    const Case cases[] = {
        {"Content-Length: 4\r\n", 1, 200, "keep-alive", 4},
        {"Content-Length: 4\r\n", 0, 200, "close", 4},
        {"Content-Length: 4\r\nConnection: keep-alive\r\n", 0, 200, "keep-alive", 4},
        {"Content-Length: 4\r\nConnection: close\r\n", 1, 200, "close", 4},
        {"Content-Length: 4\r\nConnection: Close\r\n", 0, 200, "close", 4},  // not exactly "close": defaulted
        {"Content-Length: 10\r\n", 1, 200, "keep-alive", 10},                 // missing bytes stay zero
        {"Content-Length: -1\r\n", 1, 500, "", 0},
        {"Content-Length: 33554433\r\n", 1, 500, "", 0},
    };
    for (const Case& c : cases) {
        // Each stream carries just four body bytes. With a length of 10 the result is "body"
        // followed by six zero bytes, and the status is still 200.
        std::istringstream in(std::string(c.headers) + "\r\nbody");
        HTTPHeaderMap mapHeaders;
        // The old content shows that the body is replaced: the rows with status 500 expect size 0,
        // not 3.
        std::string strBody = "old";
        EXPECT_EQ(ReadHTTPMessage(in, mapHeaders, strBody, c.proto), c.status) << c.headers;
        EXPECT_EQ(strBody.size(), c.bodySize) << c.headers;
        if (c.status == 200) {
            EXPECT_EQ(mapHeaders["connection"], c.connection) << c.headers;
            EXPECT_EQ(strBody.substr(0, 4), "body");
            // Looks for a byte other than zero from index 4 on. For a four-byte body the search
            // starts at the end and finds nothing, so the check holds there too.
            EXPECT_EQ(strBody.find_first_not_of('\0', 4), std::string::npos);
        }
    }
}

// The largest accepted length. Together with the 33554433 row above it fixes the limit from both
// sides.
TEST(HTTPMessage, ReadsABodyOfExactlyTheCap)
{
    std::istringstream in("Content-Length: 33554432\r\n\r\n" + std::string(33554432, 'x'));
    HTTPHeaderMap mapHeaders;
    std::string strBody;
    EXPECT_EQ(ReadHTTPMessage(in, mapHeaders, strBody, 1), 200);
    EXPECT_EQ(strBody.size(), 33554432u);
}

TEST(HTTPStatus, StatusLineCases)
{
    struct Case {
        const char* line;
        int status;
        int proto;
    };
    // A status that is not a number gives 0, while a line of one word gives 500 and nProto ends
    // with the -1 it started with.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, 1},
        {"HTTP/1.0 401 Authorization Required\r\n", 401, 0},
        {"HTTP/1.1 abc\r\n", 0, 1},
        {"oneword\r\n", 500, -1},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.line);
        int nProto = -1;
        EXPECT_EQ(ReadHTTPStatus(in, nProto), c.status) << c.line;
        EXPECT_EQ(nProto, c.proto) << c.line;
    }
}

// For 401 the message and the keep-alive flag have no effect: the reply is a fixed HTML page under
// HTTP/1.0 without a Connection header.
TEST(HTTPReply, UnauthorizedIsTheFixedHTTP10Reply)
{
    const std::string strReply = HTTPReply(401, "ignored", true);
    const std::string strHead = "HTTP/1.0 401 Authorization Required\r\nDate: ";
    ASSERT_EQ(strReply.compare(0, strHead.size(), strHead), 0);
    EXPECT_EQ(strReply.find("Connection:"), std::string::npos);
    // The first empty line ends the headers; the 4 steps over its two CR LF pairs to the first
    // byte of the body.
    const size_t nBody = strReply.find("\r\n\r\n") + 4;
    const std::string strBody = strReply.substr(nBody);
    // The same 296 stands in the Content-Length text below, so a change to the page has to change
    // both.
    EXPECT_EQ(strBody.size(), 296u);
    // The Date value before these headers varies from run to run, so the start of the reply and
    // this block are compared separately.
    const std::string strExpectedHeaders = "Server: dazuzedezuv-json-rpc/" + FormatFullVersion() + "\r\n"
                                           "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                                           "Content-Type: text/html\r\n"
                                           "Content-Length: 296\r\n\r\n";
    EXPECT_NE(strReply.find(strExpectedHeaders), std::string::npos);
    std::istringstream in(strBody);
    std::string strLine;
    std::vector<std::string> vLines;
    // getline splits at the line feed only, so each line keeps its CR, and the expected texts end
    // with one.
    while (std::getline(in, strLine))
        vLines.push_back(strLine);
    ASSERT_EQ(vLines.size(), 9u);
    EXPECT_EQ(vLines[0], "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r");
    EXPECT_EQ(vLines[1].size(), 56u + 2 + 1 + 1);  // the URL, its quotes, ">" and the CR
    EXPECT_EQ(vLines[7], "<BODY><H1>401 Unauthorized.</H1></BODY>\r");
}

TEST(HTTPReply, StatusTextsHeadersAndBody)
{
    struct Case {
        int status;
        const char* text;
    };
    // 302 stands for a status without a text: the space after the number stays and the line ends
    // right after it.
    const Case cases[] = {{200, "OK"}, {400, "Bad Request"}, {403, "Forbidden"}, {404, "Not Found"},
                          {500, "Internal Server Error"}, {302, ""}};
    for (const Case& c : cases) {
        // The explicit length keeps the NUL inside the body: seven characters of JSON, a line
        // feed, the NUL and "x" make 10, the Content-Length expected below.
        const std::string strReply = HTTPReply(c.status, std::string("{\"a\":1}\n\0x", 10), c.status == 200);
        // The status text goes into the pattern unescaped, so a new row must not hold characters
        // special to a regex.
        const std::regex re(std::string("HTTP/1\\.1 ") + std::to_string(c.status) + " " + c.text +
                            "\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000\r\n"
                            "Connection: " + (c.status == 200 ? "keep-alive" : "close") + "\r\n"
                            "Content-Length: 10\r\nContent-Type: application/json\r\nServer: dazuzedezuv-json-rpc/[^\r]*\r\n\r\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(strReply, m, re)) << strReply;
        // regex_search would accept a match anywhere. Position 0 ties it to the start, which makes
        // the match length the offset of the body in the next check.
        EXPECT_EQ(m.position(0), 0);
        EXPECT_EQ(strReply.substr(m.length(0)), std::string("{\"a\":1}\n\0x", 10));
    }
}

TEST(HTTPReply, DateIsInTheCLocaleWhateverTheProcessLocale)
{
    // A locale with other day names, where the machine has one.
    const char* pszOld = setlocale(LC_TIME, nullptr);
    // A later setlocale call may overwrite the string it returned earlier, so the name is copied
    // before the locale changes.
    const std::string strOld = pszOld ? pszOld : "C";
    // The second locale is tried only when the first is not there. With neither, the format is
    // still checked and fSet just adds a note to a failure.
    const bool fSet = setlocale(LC_TIME, "de_DE.UTF-8") != nullptr || setlocale(LC_TIME, "fr_FR.UTF-8") != nullptr;
    const std::string strDate = rfc1123Time();
    // The old locale is back before the check, so later tests do not run under the other one.
    setlocale(LC_TIME, strOld.c_str());
    EXPECT_TRUE(std::regex_match(strDate, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                                     "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                                     "\\d\\d:\\d\\d:\\d\\d \\+0000")))
        << strDate << (fSet ? "" : " (no other locale installed)");
}

TEST(HTTPPost, RequestBytes)
{
    // Extra headers follow the fixed ones in order of their names, not as passed: A-First comes
    // out before Authorization. The length of 3 counts the line feed of the body.
    const std::string strPost = HTTPPost("{}\n", {{"Authorization", "Basic dTpw"}, {"A-First", "x"}});
    EXPECT_EQ(strPost, "POST / HTTP/1.1\r\n"
                       "User-Agent: dazuzedezuv-json-rpc/" + FormatFullVersion() + "\r\n"
                       "Host: 127.0.0.1\r\n"
                       "Content-Type: application/json\r\n"
                       "Content-Length: 3\r\n"
                       "Connection: close\r\n"
                       "Accept: application/json\r\n"
                       "A-First: x\r\n"
                       "Authorization: Basic dTpw\r\n"
                       "\r\n"
                       "{}\n");
}
