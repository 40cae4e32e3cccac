/*
 * Reads and builds the HTTP messages that carry JSON-RPC. A reader takes the first line with
 * ReadHTTPRequestLine (server) or ReadHTTPStatus (client), then calls ReadHTTPMessage with the
 * protocol number found there, which decides the default for the connection header. Lines come
 * through ReadHTTPLine, which caps their length and records failures in the stream's state, so
 * callers must look at the stream as well as at return codes. HTTPReply and HTTPPost return the
 * complete text to send.
 */
#include "rpc/http.h"

#include "util/strencodings.h"
#include "util/version.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

namespace {

// Pieces between single spaces; empty pieces count.
std::vector<std::string> SplitAtSpaces(const std::string& str)
{
    // "GET  /" with two spaces gives "GET", "" and "/". Even an empty text gives one (empty)
    // piece, so the first element can be read without a check.
    std::vector<std::string> vWords;
    size_t nStart = 0;
    while (true) {
        const size_t nSpace = str.find(' ', nStart);
        if (nSpace == std::string::npos) {
            vWords.push_back(str.substr(nStart));
            return vWords;
        }
        vWords.push_back(str.substr(nStart, nSpace - nStart));
        nStart = nSpace + 1;
    }
}

bool IsHTTPSpace(char c)
{
    // Written out because isspace follows the locale and is undefined for negative char values.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& str)
{
    size_t nBegin = 0, nEnd = str.size();
    while (nBegin < nEnd && IsHTTPSpace(str[nBegin]))
        nBegin++;
    while (nEnd > nBegin && IsHTTPSpace(str[nEnd - 1]))
        nEnd--;
    return str.substr(nBegin, nEnd - nBegin);
}

std::string LowerASCII(std::string str)
{
    // Bytes outside A to Z stay as they are, whatever the locale, so header names can be looked up
    // by fixed lower-case keys.
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return str;
}

// The number after "HTTP/1." in the text, 0 when there is none.
int ProtocolNumber(const std::string& str)
{
    const size_t nPos = str.find("HTTP/1.");
    if (nPos == std::string::npos)
        return 0;
    int n = 0;
    // The prefix is 7 characters long. "HTTP/1.1\r" gives 1, as the digits end at the carriage
    // return. Once n is above 214748363 a further digit could overflow, so n becomes INT_MAX and
    // stays there.
    for (size_t i = nPos + 7; i < str.size() && str[i] >= '0' && str[i] <= '9'; i++)
        n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (str[i] - '0');
    return n;
}

// An optional sign and the leading digits, saturated to the int range; 0 without digits.
int ParseLeadingInt(const std::string& str)
{
    size_t i = 0;
    bool fNegative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-'))
        fNegative = str[i++] == '-';
    int64_t n = 0;
    // n stops growing once it is past INT_MAX, so the 64-bit value cannot overflow however many
    // digits follow. "99999999999" stops at 9999999999 and returns INT_MAX; "200 OK" gives 200.
    for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; i++)
        n = n > (int64_t)INT_MAX ? n : n * 10 + (str[i] - '0');
    // Still exact at the edge: "-2147483648" has n one above INT_MAX and gives INT_MIN.
    if (fNegative)
        return n > (int64_t)INT_MAX ? INT_MIN : (int)-n;
    return n > (int64_t)INT_MAX ? INT_MAX : (int)n;
}

const char* HTTPStatusText(int nStatus)
{
    // 401 has no text here because HTTPReply writes that reply whole. An unlisted code gets an
    // empty reason after its number.
    switch (nStatus) {
    case HTTP_OK: return "OK";
    case HTTP_BAD_REQUEST: return "Bad Request";
    case HTTP_FORBIDDEN: return "Forbidden";
    case HTTP_NOT_FOUND: return "Not Found";
    case HTTP_INTERNAL_SERVER_ERROR: return "Internal Server Error";
    default: return "";
    }
}

} // namespace

bool ReadHTTPLine(std::istream& stream, std::string& strLine)
{
    strLine.clear();
    // Reading from the buffer directly bypasses the stream's own error handling, so each failure
    // below must set the state bits itself.
    std::streambuf* pbuf = stream.rdbuf();
    if (!stream.good() || !pbuf) {
        stream.setstate(std::ios_base::failbit);
        return false;
    }
    // Character by character so an endless line costs no more than the cap.
    while (true) {
        int c;
        try {
            // A buffer over a connection may throw; that becomes badbit and false, so callers have
            // one way to see a failure.
            c = pbuf->sbumpc();
        } catch (...) {
            stream.setstate(std::ios_base::badbit);
            return false;
        }
        // Text without a final newline counts as a failure, but strLine keeps what arrived.
        if (c == std::char_traits<char>::eof()) {
            stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return false;
        }
        // Only the newline is dropped; a carriage return before it stays in the line, and callers
        // have to expect it.
        if (c == '\n')
            return true;
        // Tested after the newline, so a line of exactly MAX_HTTP_LINE characters passes.
        if (strLine.size() >= MAX_HTTP_LINE) {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        strLine.push_back((char)c);
    }
}

bool ReadHTTPRequestLine(std::istream& stream, int& nProto, std::string& strMethod, std::string& strURI)
{
    std::string strLine;
    if (!ReadHTTPLine(stream, strLine))
        return false;
    const std::vector<std::string> vWords = SplitAtSpaces(strLine);
    // Method and URI are enough. On a later refusal strMethod and strURI may already be set, so
    // they count only when true is returned.
    if (vWords.size() < 2)
        return false;
    strMethod = vWords[0];
    if (strMethod != "GET" && strMethod != "POST")
        return false;
    strURI = vWords[1];
    if (strURI.empty() || strURI[0] != '/')
        return false;
    // Without a third word the number is 0, for which DefaultHTTPConnection chooses "close".
    nProto = vWords.size() > 2 ? ProtocolNumber(vWords[2]) : 0;
    return true;
}

int ReadHTTPStatus(std::istream& stream, int& nProto)
{
    std::string strLine;
    // The result can be ignored: an empty line splits into one piece and gives the error below,
    // with nProto left as the caller set it. A status line cut off before its newline is still
    // parsed from what arrived.
    ReadHTTPLine(stream, strLine);
    const std::vector<std::string> vWords = SplitAtSpaces(strLine);
    if (vWords.size() < 2)
        return HTTP_INTERNAL_SERVER_ERROR;
    nProto = ProtocolNumber(strLine);
    return ParseLeadingInt(vWords[1]);
}

int ReadHTTPHeaders(std::istream& stream, HTTPHeaderMap& mapHeaders)
{
    // Stays 0 without a content-length header, which means an empty body.
    int nLen = 0;
    int nLines = 0;
    std::string strLine;
    while (ReadHTTPLine(stream, strLine)) {
        if (strLine.empty() || strLine == "\r")
            break;
        // Lines without a colon count too; the blank line at the end does not. The failbit tells
        // the caller that the headers were cut off.
        if (++nLines > MAX_HTTP_HEADERS) {
            stream.setstate(std::ios_base::failbit);
            break;
        }
        const size_t nColon = strLine.find(':');
        if (nColon == std::string::npos)
            continue;
        // "Content-Length: 42\r" gives the name "content-length" and the value "42". Only the
        // first colon splits, so a value may hold more of them.
        const std::string strName = LowerASCII(Trimmed(strLine.substr(0, nColon)));
        const std::string strValue = Trimmed(strLine.substr(nColon + 1));
        // A repeated header replaces the earlier one, and the last content-length likewise decides
        // the length.
        mapHeaders[strName] = strValue;
        if (strName == "content-length")
            nLen = ParseLeadingInt(strValue);
    }
    return nLen;
}

int ReadHTTPBody(std::istream& stream, HTTPHeaderMap& mapHeaders, std::string& strBody, int nLen, int nProto)
{
    strBody.clear();
    // Refused before anything is read or allocated; the body stays empty and the connection header
    // gets no default.
    if (nLen < 0 || nLen > MAX_HTTP_BODY)
        return HTTP_INTERNAL_SERVER_ERROR;
    // In steps, so the buffer is only as large as what arrived.
    const size_t nStep = 65536;
    while (strBody.size() < (size_t)nLen && stream.good()) {
        const size_t nHave = strBody.size();
        // A length of 100000 is read as 65536 and then 34464 bytes.
        const size_t nWant = std::min(nStep, (size_t)nLen - nHave);
        strBody.resize(nHave + nWant);
        stream.read(&strBody[nHave], (std::streamsize)nWant);
        // Cut back to what was really read. A short read also ends the loop, since the stream is
        // then no longer good.
        strBody.resize(nHave + (size_t)stream.gcount());
    }
    // A body cut short is filled with zero bytes up to nLen and still returns HTTP_OK; only the
    // stream's state shows the loss.
    if (strBody.size() < (size_t)nLen)
        strBody.resize((size_t)nLen, '\0');
    DefaultHTTPConnection(mapHeaders, nProto);
    return HTTP_OK;
}

void DefaultHTTPConnection(HTTPHeaderMap& mapHeaders, int nProto)
{
    // The lookup creates the entry when it is missing, so the map holds one of the two values
    // afterwards: by default keep-alive from HTTP/1.1 on, close for 1.0 or no version.
    std::string& strConnection = mapHeaders["connection"];
    if (strConnection != "close" && strConnection != "keep-alive")
        strConnection = nProto >= 1 ? "keep-alive" : "close";
}

std::string LoggedText(const std::string& str)
{
    std::string strOut = str.substr(0, MAX_LOGGED_TEXT);
    // Control characters, line breaks included, cannot split or disturb a log line. Without the
    // cast, bytes from 0x80 up would be negative where char is signed and would be replaced too.
    for (char& c : strOut)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    if (str.size() > MAX_LOGGED_TEXT)
        strOut += "... (" + std::to_string(str.size()) + " bytes)";
    return strOut;
}

int ReadHTTPMessage(std::istream& stream, HTTPHeaderMap& mapHeaders, std::string& strBody, int nProto)
{
    // ReadHTTPHeaders only adds to the map, so headers of an earlier message on the same
    // connection would otherwise remain.
    mapHeaders.clear();
    strBody.clear();
    const int nLen = ReadHTTPHeaders(stream, mapHeaders);
    return ReadHTTPBody(stream, mapHeaders, strBody, nLen, nProto);
}

std::string rfc1123Time()
{
    // Names spelled out: strftime would follow the process locale.
    static const char* const pszDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const pszMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm t;
    // Fills the local struct, where gmtime would share one buffer between threads. The result is
    // UTC, matching the fixed +0000.
    gmtime_r(&now, &t);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0; time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
    snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d +0000", pszDays[t.tm_wday % 7], t.tm_mday,
             pszMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive)
{
    // This reply ignores strBody and fKeepAlive. The fixed Content-Length of 296 is the page's
    // size in bytes with its line ends, so a change to the page must change it too.
    if (nStatus == HTTP_UNAUTHORIZED)
        return strprintf("HTTP/1.0 401 Authorization Required\r\n"
                         "Date: %s\r\n"
                         "Server: dazuzedezuv-json-rpc/%s\r\n"
                         "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                         "Content-Type: text/html\r\n"
                         "Content-Length: 296\r\n"
                         "\r\n"
                         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
                         "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
                         "<HTML>\r\n"
                         "<HEAD>\r\n"
                         "<TITLE>Error</TITLE>\r\n"
                         "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                         "</HEAD>\r\n"
                         "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
                         "</HTML>\r\n",
                         rfc1123Time().c_str(), FormatFullVersion().c_str());
    // The body is appended, not formatted: it may hold any byte.
    return strprintf("HTTP/1.1 %d %s\r\n"
                     "Date: %s\r\n"
                     "Connection: %s\r\n"
                     "Content-Length: %zu\r\n"
                     "Content-Type: application/json\r\n"
                     "Server: dazuzedezuv-json-rpc/%s\r\n"
                     "\r\n",
                     nStatus, HTTPStatusText(nStatus), rfc1123Time().c_str(), fKeepAlive ? "keep-alive" : "close",
                     strBody.size(), FormatFullVersion().c_str()) +
           strBody;
}

std::string HTTPPost(const std::string& strBody, const std::map<std::string, std::string>& mapRequestHeaders)
{
    std::string s = "POST / HTTP/1.1\r\n"
                    "User-Agent: dazuzedezuv-json-rpc/" + FormatFullVersion() + "\r\n"
                    "Host: 127.0.0.1\r\n"
                    "Content-Type: application/json\r\n"
                    "Content-Length: " + std::to_string(strBody.size()) + "\r\n"
                    "Connection: close\r\n"
                    "Accept: application/json\r\n";
    // Names and values are written as given, so they must hold no line breaks.
    for (const std::pair<const std::string, std::string>& item : mapRequestHeaders)
        s += item.first + ": " + item.second + "\r\n";
    // The empty line ends the headers; the body follows unchanged, with the length announced
    // above.
    return s + "\r\n" + strBody;
}
