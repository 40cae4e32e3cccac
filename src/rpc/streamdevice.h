// The character device under the JSON-RPC connections of both sides: plain TCP or TLS over the
// same socket, with the TLS handshake done lazily (a server on its first read, a client on its
// first write). A device belongs to one connection and is used by one thread at a time.
#ifndef OSTRINE_RPC_STREAMDEVICE_H
#define OSTRINE_RPC_STREAMDEVICE_H

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/iostreams/concepts.hpp>

#include <string>

template <typename Protocol>
class SSLIOStreamDevice : public boost::iostreams::device<boost::iostreams::bidirectional>
{
public:
    typedef boost::asio::ssl::stream<typename Protocol::socket> SSLStream;

    SSLIOStreamDevice(SSLStream& streamIn, bool fUseSSLIn)
        : fNeedHandshake(fUseSSLIn), fUseSSL(fUseSSLIn), stream(streamIn)
    {
    }

    void handshake(boost::asio::ssl::stream_base::handshake_type role)
    {
        if (!fNeedHandshake)
            return;
        fNeedHandshake = false;
        stream.handshake(role);
    }

    // Whatever is available, up to n bytes; -1 at the end of the stream. A TLS peer that closes
    // without close_notify ends the stream like a plain one. Failures throw system errors, which
    // the character stream turns into a failed read.
    std::streamsize read(char* s, std::streamsize n)
    {
        handshake(boost::asio::ssl::stream_base::server);
        boost::system::error_code ec;
        const size_t nRead = fUseSSL ? stream.read_some(boost::asio::buffer(s, n), ec)
                                     : stream.next_layer().read_some(boost::asio::buffer(s, n), ec);
        if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated)
            return nRead > 0 ? (std::streamsize)nRead : -1;
        if (ec)
            throw boost::system::system_error(ec, "read_some");
        return nRead > 0 ? (std::streamsize)nRead : -1;
    }

    // All n bytes, or a system error (the character stream turns it into a failed flush).
    std::streamsize write(const char* s, std::streamsize n)
    {
        handshake(boost::asio::ssl::stream_base::client);
        if (fUseSSL)
            return boost::asio::write(stream, boost::asio::buffer(s, n));
        return boost::asio::write(stream.next_layer(), boost::asio::buffer(s, n));
    }

    // Client side: resolves server and port (any family configured on the host) and connects to
    // the first endpoint that answers. A resolution failure throws; false when none answered.
    bool connect(const std::string& server, const std::string& port)
    {
        typename Protocol::resolver resolver(GetIOContext());
        typename Protocol::resolver::results_type endpoints =
            resolver.resolve(server, port, Protocol::resolver::address_configured);
        boost::system::error_code ec = boost::asio::error::host_not_found;
        for (const typename Protocol::resolver::results_type::value_type& entry : endpoints) {
            stream.lowest_layer().close(ec);
            stream.lowest_layer().connect(entry.endpoint(), ec);
            if (!ec)
                return true;
        }
        return false;
    }

private:
    boost::asio::io_context& GetIOContext()
    {
        return static_cast<boost::asio::io_context&>(stream.lowest_layer().get_executor().context());
    }

    bool fNeedHandshake;
    bool fUseSSL;
    SSLStream& stream;
};

#endif // OSTRINE_RPC_STREAMDEVICE_H
