// Serving accepted JSON-RPC connections through the I/O service: each connection is a chain of
// asynchronous operations (TLS handshake, reads, the wrong-password timer, early replies and
// their drain), so waiting for a client's bytes holds no worker. A worker runs for a connection
// only to handle a completion; a complete, authenticated request is executed there and its
// reply written before the chain goes on. The served-connection set bounds the connections that
// have not authenticated yet and, from a watch thread, ends reads that pass their deadlines.
#include "rpc/rpcconnection.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"

#include "util/debuglog.h"

#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/socket.h>

using namespace json;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

std::function<void(int64_t nMillis, std::function<void()> fnRelease)> fnWrongPasswordDelay;

namespace {

std::atomic<int64_t> nRPCIdleMillis{30000};
std::atomic<int64_t> nRPCRequestMillis{30000};
// Workers inside a completion handler of a connection.
std::atomic<int> nWorkersBusy{0};

// After an early reply the client's unread bytes are drained (closing over them would reset the
// connection and could destroy the reply before the client reads it), for at most this long
// and this many bytes.
const int64_t EARLY_REPLY_LINGER_MILLIS = 2000;
const size_t EARLY_REPLY_MAX_DROPPED = 1024 * 1024;
// The cost of a wrong password.
const int64_t WRONG_PASSWORD_DELAY_MILLIS = 250;

int64_t NowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CleanseString(std::string& str)
{
    if (!str.empty())
        OPENSSL_cleanse(&str[0], str.size());
    str.clear();
}

struct BusyScope {
    BusyScope() { nWorkersBusy++; }
    ~BusyScope() { nWorkersBusy--; }
};

class HTTPConnection;

// Every open connection, the unauthenticated ones in the order they came, and the watch.
// All state below is guarded by cs, a leaf: while it is held only sockets are shut down.
class CServedConnections
{
public:
    void Add(HTTPConnection* conn);
    // Idempotent; after it returns nothing here touches the connection's socket.
    void Remove(HTTPConnection* conn);
    // The connection sent a complete authenticated request: it leaves the capped group.
    void Authenticated(HTTPConnection* conn);
    // At stop: no further request is read from any connection (replies being written go out).
    void StopReceiving();
    void Reset();
    void Exit();
    // The watch thread: shuts down each connection whose deadline passed.
    void Run();
    int Open();
    int Unauthenticated();

    // Written under cs, read without it; each is counted before its connection's socket is shut,
    // so a client that saw the end of its connection reads a count that includes it.
    std::atomic<uint64_t> nTimedOut{0}; // connections shut down past a counted deadline
    std::atomic<uint64_t> nDropped{0};  // unauthenticated connections dropped for a new one

private:
    void LeaveUnauthenticated(HTTPConnection* conn);
    // The oldest unauthenticated connection (of that address when pstrAddress is given).
    void DropOldest(const std::string* pstrAddress);

    std::mutex cs;
    std::condition_variable cond;
    // Guarded by cs.
    std::set<HTTPConnection*> setConnections;
    // Guarded by cs: oldest first; with the count per client address.
    std::list<HTTPConnection*> listUnauthenticated;
    std::map<std::string, int> mapUnauthenticatedPerAddress;
    // Guarded by cs.
    bool fStopping = false;
    bool fExit = false;
};

CServedConnections servedConnections;

class HTTPConnection : public AcceptedConnectionImpl<tcp>, public std::enable_shared_from_this<HTTPConnection>
{
public:
    HTTPConnection(asio::io_context& io_context, ssl::context& context, bool fUseSSLIn)
        : AcceptedConnectionImpl<tcp>(io_context, context, fUseSSLIn)
    {
    }
    ~HTTPConnection() override
    {
        servedConnections.Remove(this);
        CleanseString(strIn);
    }

    void Start(bool fRefused)
    {
        strAddress = peer_address_to_string();
        servedConnections.Add(this);
        if (fRefused) {
            // No TLS handshake for a refused peer: with TLS it gets no bytes at all.
            if (fUseSSL)
                Close();
            else
                EarlyReply(HTTPReply(HTTP_FORBIDDEN, "", false));
            return;
        }
        SetDeadline(nRPCIdleMillis, true);
        if (!fUseSSL) {
            ReadMore();
            return;
        }
        std::shared_ptr<HTTPConnection> self = shared_from_this();
        sslStream.async_handshake(ssl::stream_base::server, [self](const boost::system::error_code& ec) {
            BusyScope busy;
            if (ec || self->fCut)
                self->Close();
            else
                self->ReadMore();
        });
    }

    // The set's bookkeeping, guarded by servedConnections.cs.
    std::list<HTTPConnection*>::iterator itUnauthenticated;
    bool fUnauthenticated = false;
    // Set by Start before the connection joins the set; read-only afterwards.
    std::string strAddress;
    // The time (NowMillis) by which the current read must end; negative for a deadline that is
    // not counted as a time-out (the drain after an early reply); 0 for none. The watch takes it
    // (sets 0) when it acts on it.
    std::atomic<int64_t> nDeadline{0};
    // Shut down from outside (deadline, dropped, stop): the chain closes at its next completion
    // instead of serving what it has.
    std::atomic<bool> fCut{false};

private:
    enum class Phase { IDLE, REQUEST_LINE, HEADERS, BODY };

    void SetDeadline(int64_t nMillis, bool fCounted)
    {
        const int64_t nAt = NowMillis() + nMillis;
        nDeadline = fCounted ? nAt : -nAt;
    }
    // False when the watch acted on the deadline first.
    bool ClearDeadline() { return nDeadline.exchange(0) != 0; }

    void Close()
    {
        servedConnections.Remove(this);
        close();
    }

    void ReadMore()
    {
        std::shared_ptr<HTTPConnection> self = shared_from_this();
        auto handler = [self](const boost::system::error_code& ec, size_t n) {
            BusyScope busy;
            self->OnRead(ec, n);
        };
        if (fUseSSL)
            sslStream.async_read_some(asio::buffer(buf), handler);
        else
            sslStream.next_layer().async_read_some(asio::buffer(buf), handler);
    }

    void OnRead(const boost::system::error_code& ec, size_t n)
    {
        strIn.append(buf.data(), n);
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
            fEOF = true;
        else if (ec || fCut) {
            Close();
            return;
        }
        Advance();
    }

    // One line from the read position: 1 with the line (its LF dropped, a CR kept), 0 when more
    // bytes are needed, -1 for a line over MAX_HTTP_LINE bytes.
    int NextLine(std::string& strLine)
    {
        const size_t nLF = strIn.find('\n', std::max(nScan, nPos));
        if (nLF == std::string::npos) {
            nScan = strIn.size();
            return strIn.size() - nPos > MAX_HTTP_LINE ? -1 : 0;
        }
        if (nLF - nPos > MAX_HTTP_LINE)
            return -1;
        strLine.assign(strIn, nPos, nLF - nPos);
        nPos = nScan = nLF + 1;
        return 1;
    }

    // Serves what the buffer holds; ends by arming the next read, or by an early reply, or by
    // closing.
    void Advance()
    {
        while (true) {
            if (phase == Phase::IDLE) {
                if (nPos == strIn.size()) {
                    if (fEOF)
                        Close();
                    else
                        ReadMore();
                    return;
                }
                SetDeadline(nRPCRequestMillis, true);
                phase = Phase::REQUEST_LINE;
            }
            std::string strLine;
            if (phase == Phase::REQUEST_LINE) {
                const int nLine = NextLine(strLine);
                if (nLine <= 0) {
                    NeedMore(nLine);
                    return;
                }
                std::istringstream line(strLine + "\n");
                if (!ReadHTTPRequestLine(line, nProto, strMethod, strURI)) {
                    Close();
                    return;
                }
                phase = Phase::HEADERS;
                nHeaderStart = nPos;
                nHeaderLines = 0;
            }
            if (phase == Phase::HEADERS) {
                while (true) {
                    const int nLine = NextLine(strLine);
                    if (nLine <= 0) {
                        NeedMore(nLine);
                        return;
                    }
                    if (strLine.empty() || strLine == "\r")
                        break;
                    if (++nHeaderLines > MAX_HTTP_HEADERS) {
                        Close();
                        return;
                    }
                }
                std::istringstream headers(strIn.substr(nHeaderStart, nPos - nHeaderStart));
                mapHeaders.clear();
                nLen = ReadHTTPHeaders(headers, mapHeaders);
                CleanseString(strLine);
                if (headers.fail()) {
                    Close();
                    return;
                }
                if (!CheckRequest())
                    return;
                phase = Phase::BODY;
            }
            // The body, as its bytes come; bytes that never arrive are zeros.
            if (strIn.size() - nPos < (size_t)nLen) {
                if (!fEOF) {
                    ReadMore();
                    return;
                }
                strIn.resize(nPos + nLen, '\0');
            }
            std::string strBody = strIn.substr(nPos, nLen);
            nPos += nLen;
            // What the request was is wiped before its buffer is reused.
            OPENSSL_cleanse(&strIn[0], nPos);
            strIn.erase(0, nPos);
            nPos = nScan = 0;
            if (!Execute(strBody))
                return;
            phase = Phase::IDLE;
            SetDeadline(nRPCIdleMillis, true);
            if (fCut) {
                Close();
                return;
            }
        }
    }

    void NeedMore(int nLine)
    {
        if (nLine < 0 || fEOF)
            Close();
        else
            ReadMore();
    }

    // Path, credentials and length, before any byte of the body is read; false after starting
    // the early reply.
    bool CheckRequest()
    {
        if (strURI != "/") {
            EarlyReply(HTTPReply(HTTP_NOT_FOUND, "", false));
            return false;
        }
        if (mapHeaders.count("authorization") == 0) {
            EarlyReply(HTTPReply(HTTP_UNAUTHORIZED, "", false));
            return false;
        }
        if (!HTTPAuthorized(mapHeaders)) {
            OutputDebugStringF("ThreadRPCServer incorrect password attempt from %s\n", LoggedText(strAddress).c_str());
            WrongPasswordReply();
            return false;
        }
        CleanseString(mapHeaders["authorization"]);
        if (nLen < 0 || nLen > MAX_HTTP_BODY) {
            EarlyReply(ErrorReplyText(JSONRPCError(ERR_PARSE, "Parse error"), Value::null));
            return false;
        }
        DefaultHTTPConnection(mapHeaders, nProto);
        return true;
    }

    // Runs the request and writes its reply; true when the connection stays for another.
    bool Execute(std::string& strBody)
    {
        if (!ClearDeadline() || fCut) {
            CleanseString(strBody);
            Close();
            return false;
        }
        if (!fAuthenticated) {
            fAuthenticated = true;
            servedConnections.Authenticated(this);
        }
        const bool fKeepAlive = mapHeaders["connection"] != "close";
        JSONRequest jreq;
        std::string strHTTP;
        bool fServed = true;
        try {
            std::string strReply = ServeRPCBody(strBody, jreq);
            strHTTP = HTTPReply(HTTP_OK, strReply, fKeepAlive);
            CleanseString(strReply);
        } catch (const Object& objError) {
            strHTTP = ErrorReplyText(objError, jreq.id);
            fServed = false;
        } catch (const std::exception& e) {
            strHTTP = ErrorReplyText(JSONRPCError(ERR_PARSE, e.what()), jreq.id);
            fServed = false;
        }
        CleanseString(strBody);
        // Written at once, as the worker that ran the command, so a stop that joins the workers
        // still lets the reply out; a client that does not read is cut at the request deadline.
        SetDeadline(nRPCRequestMillis, true);
        boost::system::error_code ec;
        if (fUseSSL)
            asio::write(sslStream, asio::buffer(strHTTP), ec);
        else
            asio::write(sslStream.next_layer(), asio::buffer(strHTTP), ec);
        CleanseString(strHTTP);
        if (ec) {
            Close();
            return false;
        }
        if (!fServed || !fKeepAlive) {
            Drain();
            return false;
        }
        return true;
    }

    void WrongPasswordReply()
    {
        timer.reset(new asio::steady_timer(sslStream.get_executor()));
        // With a hook, the request deadline bounds a hook that never releases the reply.
        timer->expires_after(std::chrono::milliseconds(fnWrongPasswordDelay ? nRPCRequestMillis.load() : WRONG_PASSWORD_DELAY_MILLIS));
        std::shared_ptr<HTTPConnection> self = shared_from_this();
        // Armed before the hook is told: a release from another worker must find the wait.
        timer->async_wait([self](const boost::system::error_code&) {
            BusyScope busy;
            self->EarlyReply(HTTPReply(HTTP_UNAUTHORIZED, "", false));
        });
        if (fnWrongPasswordDelay) {
            std::weak_ptr<HTTPConnection> weak = self;
            fnWrongPasswordDelay(WRONG_PASSWORD_DELAY_MILLIS, [weak] {
                if (std::shared_ptr<HTTPConnection> conn = weak.lock())
                    asio::post(conn->sslStream.get_executor(), [conn] { conn->timer->cancel(); });
            });
        }
    }

    // Writes the reply, then drains and closes.
    void EarlyReply(const std::string& strReply)
    {
        strOut = strReply;
        std::shared_ptr<HTTPConnection> self = shared_from_this();
        auto handler = [self](const boost::system::error_code& ec, size_t) {
            BusyScope busy;
            if (ec)
                self->Close();
            else
                self->Drain();
        };
        if (fUseSSL)
            asio::async_write(sslStream, asio::buffer(strOut), handler);
        else
            asio::async_write(sslStream.next_layer(), asio::buffer(strOut), handler);
    }

    // The reply is out: the sending side ends (the client reads its end of stream after the
    // reply), and what the client still sends is dropped, bounded, until it closes.
    void Drain()
    {
        shutdown_socket(SHUT_WR);
        SetDeadline(std::min<int64_t>(EARLY_REPLY_LINGER_MILLIS, nRPCRequestMillis), false);
        DrainMore();
    }

    void DrainMore()
    {
        std::shared_ptr<HTTPConnection> self = shared_from_this();
        sslStream.next_layer().async_read_some(asio::buffer(buf), [self](const boost::system::error_code& ec, size_t n) {
            BusyScope busy;
            self->nDropped += n;
            if (ec || self->fCut || self->nDropped > EARLY_REPLY_MAX_DROPPED)
                self->Close();
            else
                self->DrainMore();
        });
    }

    // The state below belongs to the chain of operations: one completion handler at a time.
    Phase phase = Phase::IDLE;
    std::array<char, 16384> buf;
    // Bytes read and not yet consumed from nPos on; nScan: where the search for a line feed goes on.
    std::string strIn;
    size_t nPos = 0;
    size_t nScan = 0;
    bool fEOF = false;
    size_t nHeaderStart = 0;
    int nHeaderLines = 0;
    int nProto = 0;
    std::string strMethod, strURI;
    HTTPHeaderMap mapHeaders;
    int nLen = 0;
    bool fAuthenticated = false;
    std::string strOut;
    size_t nDropped = 0;
    std::unique_ptr<asio::steady_timer> timer;
};

void CServedConnections::Add(HTTPConnection* conn)
{
    std::lock_guard<std::mutex> lock(cs);
    setConnections.insert(conn);
    if (fStopping) {
        conn->fCut = true;
        conn->shutdown_socket(SHUT_RD);
    }
    conn->itUnauthenticated = listUnauthenticated.insert(listUnauthenticated.end(), conn);
    conn->fUnauthenticated = true;
    if (++mapUnauthenticatedPerAddress[conn->strAddress] > MAX_RPC_UNAUTHENTICATED_PER_ADDRESS)
        DropOldest(&conn->strAddress);
    if (listUnauthenticated.size() > (size_t)MAX_RPC_UNAUTHENTICATED)
        DropOldest(nullptr);
}

void CServedConnections::Remove(HTTPConnection* conn)
{
    std::lock_guard<std::mutex> lock(cs);
    if (setConnections.erase(conn))
        LeaveUnauthenticated(conn);
}

void CServedConnections::Authenticated(HTTPConnection* conn)
{
    std::lock_guard<std::mutex> lock(cs);
    LeaveUnauthenticated(conn);
}

void CServedConnections::LeaveUnauthenticated(HTTPConnection* conn)
{
    if (!conn->fUnauthenticated)
        return;
    listUnauthenticated.erase(conn->itUnauthenticated);
    conn->fUnauthenticated = false;
    std::map<std::string, int>::iterator it = mapUnauthenticatedPerAddress.find(conn->strAddress);
    if (it != mapUnauthenticatedPerAddress.end() && --it->second <= 0)
        mapUnauthenticatedPerAddress.erase(it);
}

void CServedConnections::DropOldest(const std::string* pstrAddress)
{
    for (HTTPConnection* conn : listUnauthenticated) {
        if (pstrAddress && conn->strAddress != *pstrAddress)
            continue;
        LeaveUnauthenticated(conn);
        // Counted before the socket is shut: whoever sees the connection end sees the count.
        nDropped++;
        conn->fCut = true;
        conn->shutdown_socket(SHUT_RDWR);
        return;
    }
}

void CServedConnections::StopReceiving()
{
    std::lock_guard<std::mutex> lock(cs);
    fStopping = true;
    for (HTTPConnection* conn : setConnections) {
        conn->fCut = true;
        conn->shutdown_socket(SHUT_RD);
    }
}

void CServedConnections::Reset()
{
    std::lock_guard<std::mutex> lock(cs);
    fStopping = false;
    fExit = false;
}

void CServedConnections::Exit()
{
    std::lock_guard<std::mutex> lock(cs);
    fExit = true;
    cond.notify_all();
}

void CServedConnections::Run()
{
    std::unique_lock<std::mutex> lock(cs);
    while (!fExit) {
        const int64_t nNow = NowMillis();
        for (HTTPConnection* conn : setConnections) {
            int64_t nAt = conn->nDeadline;
            if (nAt == 0 || std::abs(nAt) > nNow || !conn->nDeadline.compare_exchange_strong(nAt, 0))
                continue;
            // Counted before the socket is shut, as a drop is.
            if (nAt > 0)
                nTimedOut++;
            conn->fCut = true;
            conn->shutdown_socket(SHUT_RDWR);
        }
        // The deadlines are checked at a twentieth of the shortest limit (5 ms to 250 ms apart),
        // so a time-out ends at most that much after its limit; setting a deadline costs an
        // atomic store and no signal.
        const int64_t nShortest = std::min({nRPCIdleMillis.load(), nRPCRequestMillis.load(), EARLY_REPLY_LINGER_MILLIS});
        const int64_t nStep = std::max<int64_t>(5, std::min<int64_t>(250, nShortest / 20));
        cond.wait_for(lock, std::chrono::milliseconds(nStep));
    }
}

int CServedConnections::Open()
{
    std::lock_guard<std::mutex> lock(cs);
    return (int)setConnections.size();
}

int CServedConnections::Unauthenticated()
{
    std::lock_guard<std::mutex> lock(cs);
    return (int)listUnauthenticated.size();
}

} // namespace

std::shared_ptr<AcceptedConnectionImpl<tcp> > NewRPCConnection(asio::io_context& io_context, ssl::context& context,
                                                              bool fUseSSL)
{
    return std::make_shared<HTTPConnection>(io_context, context, fUseSSL);
}

void ServiceConnection(const std::shared_ptr<AcceptedConnectionImpl<tcp> >& conn, bool fRefused)
{
    std::static_pointer_cast<HTTPConnection>(conn)->Start(fRefused);
}

void SetRPCTimeouts(int64_t nIdleMillis, int64_t nRequestMillis)
{
    nRPCIdleMillis = nIdleMillis;
    nRPCRequestMillis = nRequestMillis;
}

uint64_t RPCConnectionsTimedOut()
{
    return servedConnections.nTimedOut;
}

uint64_t RPCConnectionsDropped()
{
    return servedConnections.nDropped;
}

int RPCConnectionsOpen()
{
    return servedConnections.Open();
}

int RPCConnectionsUnauthenticated()
{
    return servedConnections.Unauthenticated();
}

int RPCWorkersBusy()
{
    return nWorkersBusy;
}

void ResetRPCConnections()
{
    servedConnections.Reset();
}

void RunRPCConnectionWatch()
{
    servedConnections.Run();
}

void StopRPCConnectionsReceiving()
{
    servedConnections.StopReceiving();
}

void ExitRPCConnectionWatch()
{
    servedConnections.Exit();
}
