// The JSON-RPC server's served connections (rpc/rpcconnection.cpp): the accepted socket, the
// chain of asynchronous reads that serves its requests, the deadlines and caps the watch
// enforces, and the counters tests read. The server that accepts them is in rpc/rpcserver.h.
//
// A connection reads its requests through the I/O service, so it holds no worker while it waits
// for bytes, for the cost of a wrong password, or for its early reply to drain; a worker runs
// for it only to handle a completion and, once a request is complete and authenticated, to
// execute it and write its reply.
//
// Locks: the served-connection set (deadlines, the unauthenticated connections, stop) has a
// mutex of its own, a leaf: it only shuts sockets down while held.
#ifndef OSTRINE_RPC_RPCCONNECTION_H
#define OSTRINE_RPC_RPCCONNECTION_H

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>


// One accepted connection as the server sees it.
class AcceptedConnection
{
public:
    virtual ~AcceptedConnection() {}

    virtual std::string peer_address_to_string() const = 0;
    virtual void close() = 0;
    // shutdown(2) of the socket (SHUT_RD, SHUT_WR or SHUT_RDWR): ends a pending read from another
    // thread. Errors are ignored.
    virtual void shutdown_socket(int how) = 0;
};

// The socket (under a TLS stream that is used only when the listener has TLS) and the remote
// endpoint the accept filled in. Belongs to the chain of operations that serves it.
template <typename Protocol>
class AcceptedConnectionImpl : public AcceptedConnection
{
public:
    AcceptedConnectionImpl(boost::asio::io_context& io_context, boost::asio::ssl::context& context, bool fUseSSLIn)
        : sslStream(io_context, context), fUseSSL(fUseSSLIn)
    {
    }

    std::string peer_address_to_string() const override { return peer.address().to_string(); }
    void close() override
    {
        boost::system::error_code ec;
        sslStream.lowest_layer().close(ec);
    }
    void shutdown_socket(int how) override { ::shutdown(sslStream.lowest_layer().native_handle(), how); }

    typename Protocol::endpoint peer;
    boost::asio::ssl::stream<typename Protocol::socket> sslStream;
    const bool fUseSSL;
};

// Serves an accepted connection from an allowed peer: starts its chain of asynchronous reads
// and returns at once. fRefused: the peer is not allowed; it gets the 403 (plain listeners only)
// and is closed.
void ServiceConnection(const std::shared_ptr<AcceptedConnectionImpl<boost::asio::ip::tcp> >& conn, bool fRefused);
// Makes the connection object an accept fills in (the one ServiceConnection takes).
std::shared_ptr<AcceptedConnectionImpl<boost::asio::ip::tcp> > NewRPCConnection(boost::asio::io_context& io_context,
                                                                               boost::asio::ssl::context& context,
                                                                               bool fUseSSL);

// The served connections' watch, from the server's start to its stop: Reset before the watch
// thread runs RunRPCConnectionWatch (it returns after ExitRPCConnectionWatch); at stop,
// StopRPCConnectionsReceiving shuts every connection's receiving side.
void ResetRPCConnections();
void RunRPCConnectionWatch();
void StopRPCConnectionsReceiving();
void ExitRPCConnectionWatch();

// Limits on a served connection (milliseconds): the wait for a request's first byte (and a TLS
// handshake) on a new or kept-alive connection, and reading a request from its first byte. 30 s
// each by default.
void SetRPCTimeouts(int64_t nIdleMillis, int64_t nRequestMillis);
// How many served connections the watch shut down because a read passed its deadline (idle or
// request time-out), since the process started.
uint64_t RPCConnectionsTimedOut();
// Connections that have not yet sent a complete authenticated request: at most this many per
// client address and in all; the oldest of them goes first when a new one would pass a cap.
static const int MAX_RPC_UNAUTHENTICATED_PER_ADDRESS = 64;
static const int MAX_RPC_UNAUTHENTICATED = 256;
// How many such connections were dropped to make room, since the process started.
uint64_t RPCConnectionsDropped();
// Connection objects alive now (served, lingering or awaiting a completion), and how many of
// them are still unauthenticated.
int RPCConnectionsOpen();
int RPCConnectionsUnauthenticated();
// Workers inside a connection's completion handler now (reading what arrived, executing a
// request, writing its reply). Idle and slow connections keep it at 0.
int RPCWorkersBusy();

// The cost of a wrong password: the 401 leaves nMillis after the credentials were checked, on a
// timer of the connection (no worker waits). A test may set a hook instead, before the server
// starts: it is told the delay asked for and calls fnRelease (once, from any thread) to send the
// reply; until then the reply waits, at most until the request deadline. Empty: the timer alone.
extern std::function<void(int64_t nMillis, std::function<void()> fnRelease)> fnWrongPasswordDelay;

#endif // OSTRINE_RPC_RPCCONNECTION_H
