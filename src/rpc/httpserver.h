// The JSON-RPC server's HTTP side: accepted connections, the peer-address filter, Basic
// authentication, serving a connection's requests and the error replies. The server's state
// (I/O service, TLS context, workers, credentials) lives in rpcserver.cpp.
//
// Locks: the credentials and options are set by StartRPCThreads before any worker runs and only
// read afterwards. The served-connection watch (deadlines and stop) has a mutex of its own, a
// leaf: it only shuts sockets down while held.
#ifndef OSTRINE_RPC_HTTPSERVER_H
#define OSTRINE_RPC_HTTPSERVER_H

#include "rpc/http.h"
#include "rpc/json.h"
#include "rpc/streamdevice.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/iostreams/stream.hpp>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

// One accepted connection as the server sees it.
class AcceptedConnection
{
public:
    virtual ~AcceptedConnection() {}

    virtual std::iostream& stream() = 0;
    virtual std::string peer_address_to_string() const = 0;
    virtual void close() = 0;
    // shutdown(2) of the socket (SHUT_RD, SHUT_WR or SHUT_RDWR): wakes a blocked read from
    // another thread. Errors are ignored.
    virtual void shutdown_socket(int how) = 0;
};

template <typename Protocol>
class AcceptedConnectionImpl : public AcceptedConnection
{
public:
    AcceptedConnectionImpl(boost::asio::io_context& io_context, boost::asio::ssl::context& context, bool fUseSSL)
        : sslStream(io_context, context), _d(sslStream, fUseSSL), _stream(_d)
    {
    }

    std::iostream& stream() override { return _stream; }
    std::string peer_address_to_string() const override { return peer.address().to_string(); }
    void close() override { _stream.close(); }
    void shutdown_socket(int how) override { ::shutdown(sslStream.lowest_layer().native_handle(), how); }

    typename Protocol::endpoint peer;
    boost::asio::ssl::stream<typename Protocol::socket> sslStream;

private:
    SSLIOStreamDevice<Protocol> _d;
    boost::iostreams::stream<SSLIOStreamDevice<Protocol> > _stream;
};

// "user:password" of -rpcuser and -rpcpassword; the only credentials accepted.
extern std::string strRPCUserColonPass;

// Whether a peer may use the server: loopback always (IPv4-mapped and -compatible forms judged
// as IPv4), else the first -rpcallowip pattern that its text form matches.
bool ClientAllowed(const boost::asio::ip::address& address);
// Whether the "authorization" header holds Basic credentials equal to strRPCUserColonPass
// (compared in constant time).
bool HTTPAuthorized(const HTTPHeaderMap& mapHeaders);
// The HTTP reply of a JSON-RPC error object: 400 for ERR_INVALID_REQUEST, 404 for
// ERR_METHOD_NOT_FOUND, else 500; always closes.
void ErrorReply(std::ostream& stream, const json::Object& objError, const json::Value& id);
// Serves one connection's requests until it ends, in the calling worker.
void ServiceConnection(AcceptedConnection* conn);

// Limits on a served connection (milliseconds): the wait for a request's first byte on a
// kept-alive connection, and reading a request from its first byte. 30 s each by default.
void SetRPCTimeouts(int64_t nIdleMillis, int64_t nRequestMillis);
// How many served connections the watch shut down because a read passed its deadline (idle or
// request time-out), since the process started.
uint64_t RPCConnectionsTimedOut();

// Waits out the cost of a wrong password before the 401 goes out (MilliSleep by default). Tests
// put in a hook that sees the delay asked for and holds the worker, to show that every wrong
// guess costs the same and that no reply leaves before the delay ends. Set only while no worker
// runs.
extern std::function<void(int64_t nMillis)> fnWrongPasswordDelay;

#endif // OSTRINE_RPC_HTTPSERVER_H
