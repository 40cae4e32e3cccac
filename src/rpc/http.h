// HTTP/1.x as the JSON-RPC server and client speak it: reading request and status lines, headers
// and bodies from a character stream, and building replies and requests. Every read is bounded:
// a line over MAX_HTTP_LINE bytes or more than MAX_HTTP_HEADERS header lines set the stream's
// failbit (the server then closes without a reply), and a body over MAX_HTTP_BODY bytes is not
// read at all.
//
// Locks: none; the functions keep no state and may run in several threads at once.
#ifndef OSTRINE_RPC_HTTP_H
#define OSTRINE_RPC_HTTP_H

#include <cstdint>
#include <istream>
#include <map>
#include <string>

// Longest line (without its line feed) that is read.
static const size_t MAX_HTTP_LINE = 8192;
// Most header lines of one message.
static const int MAX_HTTP_HEADERS = 100;
// Largest body that is read (2^25 bytes).
static const int64_t MAX_HTTP_BODY = 33554432;

enum HTTPStatusCode {
    HTTP_OK = 200,
    HTTP_BAD_REQUEST = 400,
    HTTP_UNAUTHORIZED = 401,
    HTTP_FORBIDDEN = 403,
    HTTP_NOT_FOUND = 404,
    HTTP_INTERNAL_SERVER_ERROR = 500,
};

// Lower-cased header name to its (trimmed) value.
typedef std::map<std::string, std::string> HTTPHeaderMap;

// One line up to a line feed (not kept; a carriage return before it is kept). False at the end
// of the stream, on a read failure, or when the line runs past MAX_HTTP_LINE bytes (failbit set).
bool ReadHTTPLine(std::istream& stream, std::string& strLine);

// "METHOD URI [HTTP/1.x]": method GET or POST, a URI that begins with "/"; nProto is the number
// after "HTTP/1." (0 without one). False for anything else.
bool ReadHTTPRequestLine(std::istream& stream, int& nProto, std::string& strMethod, std::string& strURI);
// The status code of a reply's status line (500 when it has fewer than two words); nProto as above.
int ReadHTTPStatus(std::istream& stream, int& nProto);
// Header lines up to an empty line into mapHeaders; returns the content length (0 without one;
// saturated, never overflowing). Past MAX_HTTP_HEADERS lines it stops with failbit set.
int ReadHTTPHeaders(std::istream& stream, HTTPHeaderMap& mapHeaders);
// The body of nLen bytes (zero-filled where bytes do not arrive) and the "connection" value
// defaulted from nProto. 500 without reading when nLen is negative or above MAX_HTTP_BODY, else 200.
// The buffer grows with the bytes read: a large announced length costs memory only once the
// bytes come (or the stream ends early).
int ReadHTTPBody(std::istream& stream, HTTPHeaderMap& mapHeaders, std::string& strBody, int nLen, int nProto);
// Sets the "connection" value to "keep-alive" (protocol 1 or more) or "close" unless it is
// exactly one of them already.
void DefaultHTTPConnection(HTTPHeaderMap& mapHeaders, int nProto);
// Headers and body: ReadHTTPHeaders, then ReadHTTPBody.
int ReadHTTPMessage(std::istream& stream, HTTPHeaderMap& mapHeaders, std::string& strBody, int nProto);

// Client-supplied text as a log line may carry it: at most MAX_LOGGED_TEXT bytes, control bytes
// as '?', and when it was cut, "... (N bytes)" after it.
static const size_t MAX_LOGGED_TEXT = 200;
std::string LoggedText(const std::string& str);

// The current UTC time as an HTTP date in the C locale, whatever the process locale.
std::string rfc1123Time();
// The whole reply text; 401 is the fixed HTTP/1.0 reply that always closes.
std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive);
// A POST of the body to "/" with the client's fixed headers, then the extra ones in name order.
std::string HTTPPost(const std::string& strBody, const std::map<std::string, std::string>& mapRequestHeaders);

#endif // OSTRINE_RPC_HTTP_H
