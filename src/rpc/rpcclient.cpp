// The JSON-RPC client: parameter conversion, the request, the HTTP(S) call and the command-line
// client's run of one command.
#include "rpc/rpcclient.h"

#include "rpc/http.h"
#include "rpc/replytext.h"
#include "rpc/streamdevice.h"
#include "rpc/rpcserver.h"
#include "util/uiinterface.h"
#include "util/util.h"

#include <boost/filesystem.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/thread/exceptions.hpp>

#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace json;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

namespace {

// The getter throws on a type mismatch before anything is assigned; writing its result back leaves
// the value holding exactly T. The general template has no body, so each T needs a specialization
// below.
template <typename T>
void StoreAs(Value& value);
template <>
void StoreAs<bool>(Value& value) { value = value.get_bool(); }
template <>
void StoreAs<int64_t>(Value& value) { value = value.get_int64(); }
template <>
void StoreAs<double>(Value& value) { value = value.get_real(); }
// get_obj refers to data inside value itself, so a separate copy is made before value is
// overwritten; the array form does the same.
template <>
void StoreAs<Object>(Value& value) { value = Object(value.get_obj()); }
template <>
void StoreAs<Array>(Value& value) { value = Array(value.get_array()); }

enum ConvertType { CONVERT_BOOL, CONVERT_INT, CONVERT_REAL, CONVERT_OBJECT, CONVERT_ARRAY };

// One row types one parameter, with positions counted from 0 after the method name, so a method
// with several typed parameters has several rows.
struct CRPCConvertParam {
    const char* method;
    int nPosition;
    ConvertType type;
    // Lets the word null stand in for an array, as for signrawtransaction.
    bool fAllowNull;
};

// Which parameters of which methods are typed; every other parameter stays a string.
const CRPCConvertParam vRPCConvertParams[] = {
    {"stop", 0, CONVERT_BOOL, false},
    {"getaddednodeinfo", 0, CONVERT_BOOL, false},
    {"setgenerate", 0, CONVERT_BOOL, false},
    {"setgenerate", 1, CONVERT_INT, false},
    {"sendtoaddress", 1, CONVERT_REAL, false},
    {"settxfee", 0, CONVERT_REAL, false},
    {"getreceivedbyaddress", 1, CONVERT_INT, false},
    {"getreceivedbyaccount", 1, CONVERT_INT, false},
    {"listreceivedbyaddress", 0, CONVERT_INT, false},
    {"listreceivedbyaddress", 1, CONVERT_BOOL, false},
    {"listreceivedbyaccount", 0, CONVERT_INT, false},
    {"listreceivedbyaccount", 1, CONVERT_BOOL, false},
    {"getbalance", 1, CONVERT_INT, false},
    {"getblockhash", 0, CONVERT_INT, false},
    {"move", 2, CONVERT_REAL, false},
    {"move", 3, CONVERT_INT, false},
    {"sendfrom", 2, CONVERT_REAL, false},
    {"sendfrom", 3, CONVERT_INT, false},
    {"listtransactions", 1, CONVERT_INT, false},
    {"listtransactions", 2, CONVERT_INT, false},
    {"listaccounts", 0, CONVERT_INT, false},
    {"walletpassphrase", 1, CONVERT_INT, false},
    {"getblocktemplate", 0, CONVERT_OBJECT, false},
    {"listsinceblock", 1, CONVERT_INT, false},
    {"sendmany", 1, CONVERT_OBJECT, false},
    {"sendmany", 2, CONVERT_INT, false},
    {"addmultisigaddress", 0, CONVERT_INT, false},
    {"addmultisigaddress", 1, CONVERT_ARRAY, false},
    {"createmultisig", 0, CONVERT_INT, false},
    {"createmultisig", 1, CONVERT_ARRAY, false},
    {"listunspent", 0, CONVERT_INT, false},
    {"listunspent", 1, CONVERT_INT, false},
    {"listunspent", 2, CONVERT_ARRAY, false},
    {"getrawtransaction", 1, CONVERT_INT, false},
    {"createrawtransaction", 0, CONVERT_ARRAY, false},
    {"createrawtransaction", 1, CONVERT_OBJECT, false},
    {"signrawtransaction", 1, CONVERT_ARRAY, true},
    {"signrawtransaction", 2, CONVERT_ARRAY, true},
    {"gettxout", 1, CONVERT_INT, false},
    {"gettxout", 2, CONVERT_BOOL, false},
    {"lockunspent", 0, CONVERT_BOOL, false},
    {"lockunspent", 1, CONVERT_ARRAY, false},
    {"importprivkey", 2, CONVERT_BOOL, false},
    {"sendalert", 2, CONVERT_INT, false},
    {"sendalert", 3, CONVERT_INT, false},
    {"sendalert", 4, CONVERT_INT, false},
    {"sendalert", 5, CONVERT_INT, false},
    {"sendalert", 6, CONVERT_INT, false},
    {"enforcecheckpoint", 0, CONVERT_BOOL, false},
};

// Leads from the table's runtime type to the templates. A ConvertType without a case here would
// leave the parameter a string with no error.
void ConvertParam(Value& value, ConvertType type, bool fAllowNull)
{
    switch (type) {
    case CONVERT_BOOL: ConvertTo<bool>(value, fAllowNull); break;
    case CONVERT_INT: ConvertTo<int64_t>(value, fAllowNull); break;
    case CONVERT_REAL: ConvertTo<double>(value, fAllowNull); break;
    case CONVERT_OBJECT: ConvertTo<Object>(value, fAllowNull); break;
    case CONVERT_ARRAY: ConvertTo<Array>(value, fAllowNull); break;
    }
}

} // namespace

template <typename T>
void ConvertTo(Value& value, bool fAllowNull)
{
    // Tested on each pass, so it also catches the text null once it has been parsed.
    if (fAllowNull && value.type() == null_type)
        return;
    if (value.type() == str_type) {
        Value parsed;
        if (!read_string(value.get_str(), parsed))
            throw std::runtime_error(std::string("Error parsing JSON:") + value.get_str());
        // The text 12 parses to an integer, which the second pass stores; a quoted JSON string is
        // unwrapped once more. The work is done on parsed, so value keeps its text if this throws.
        ConvertTo<T>(parsed, fAllowNull);
        value = std::move(parsed);
        return;
    }
    StoreAs<T>(value);
}

// The template's body is in this file, so other files can link only to the types listed here; a
// new type needs a line here and a StoreAs specialization.
template void ConvertTo<bool>(Value&, bool);
template void ConvertTo<int64_t>(Value&, bool);
template void ConvertTo<double>(Value&, bool);
template void ConvertTo<Object>(Value&, bool);
template void ConvertTo<Array>(Value&, bool);

Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vstrParams)
{
    Array params;
    for (const std::string& strParam : vstrParams)
        params.push_back(strParam);
    // Every row is tried, since a method can have several. Rows beyond the last word are passed
    // over, so optional parameters can be left out: sendfrom a b 1.5 makes position 2 the real 1.5
    // and skips the row for position 3.
    for (const CRPCConvertParam& conv : vRPCConvertParams)
        if (strMethod == conv.method && (size_t)conv.nPosition < params.size())
            ConvertParam(params[conv.nPosition], conv.type, conv.fAllowNull);
    return params;
}

std::string JSONRPCRequest(const std::string& strMethod, const Array& params, const Value& id)
{
    Object request;
    request.push_back(Pair("method", strMethod));
    request.push_back(Pair("params", params));
    request.push_back(Pair("id", id));
    return write(request) + "\n";
}

namespace {

// The client trusts the server's certificate file of the same configuration when it can read
// it, else the system's certificate authorities; the name or address is that of -rpcconnect.
void SetUpClientVerification(ssl::context& context, SSL* ssl, const std::string& strHost)
{
    boost::filesystem::path pathCert(GetArg("-rpcsslcertificatechainfile", "server.cert"));
    if (!pathCert.has_root_directory())
        pathCert = GetDataDir() / pathCert;
    boost::system::error_code ec;
    // Opening the file only finds out whether it can be read. One that can be read but not loaded
    // sets ec and leads to the same fallback.
    FILE* file = fopen(pathCert.string().c_str(), "r");
    if (file) {
        fclose(file);
        context.load_verify_file(pathCert.string(), ec);
    }
    if (!file || ec)
        context.set_default_verify_paths();
    // An SSL handle copies its verify mode and parameters from the context when it is created, and
    // this one already exists, so they are set on the handle. The certificates loaded above are
    // still found through its context.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    asio::ip::make_address(strHost, ec);
    if (!ec)
        X509_VERIFY_PARAM_set1_ip_asc(param, strHost.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, strHost.c_str(), 0);
}

} // namespace

Object CallRPC(const std::string& strMethod, const Array& params)
{
    const std::string strUser = GetArg("-rpcuser", "");
    const std::string strPassword = GetArg("-rpcpassword", "");
    if (strUser.empty() && strPassword.empty())
        throw std::runtime_error(strprintf(_("You must set rpcpassword=<password> in the configuration file:\n%s\n"
                                             "If the file does not exist, create it with owner-readable-only file permissions."),
                                           GetConfigFile().string().c_str()));

    const bool fUseSSL = GetBoolArg("-rpcssl", false);
    asio::io_context io_context;
    ssl::context context(ssl::context::tls);
    context.set_options(ssl::context::no_sslv2);
    ssl::stream<tcp::socket> sslStream(io_context, context);
    const std::string strHost = GetArg("-rpcconnect", "127.0.0.1");
    // Has to come before the handshake, which is where the certificate is checked.
    if (fUseSSL)
        SetUpClientVerification(context, sslStream.native_handle(), strHost);
    SSLIOStreamDevice<tcp> d(sslStream, fUseSSL);
    boost::iostreams::stream<SSLIOStreamDevice<tcp> > stream(d);
    if (!stream->connect(strHost, GetArg("-rpcport", std::to_string(GetDefaultRPCPort()))))
        throw std::runtime_error("couldn't connect to server");
    if (fUseSSL) {
        try {
            // Done explicitly so that a rejected certificate ends the call before the
            // Authorization header is written.
            stream->handshake(ssl::stream_base::client);
        } catch (const boost::system::system_error& e) {
            // The certificate's own failure reason is kept in the SSL handle. X509_V_OK means the
            // handshake failed for another reason, and the original error is passed on.
            const long nVerify = SSL_get_verify_result(sslStream.native_handle());
            if (nVerify != X509_V_OK)
                throw std::runtime_error(std::string("TLS certificate verification failed: ") +
                                         X509_verify_cert_error_string(nVerify));
            throw;
        }
    }

    std::map<std::string, std::string> mapRequestHeaders;
    mapRequestHeaders["Authorization"] = std::string("Basic ") + EncodeBase64(strUser + ":" + strPassword);
    const std::string strRequest = JSONRPCRequest(strMethod, params, 1);
    // Without the flush, the read below could wait for a reply to a request still in the buffer.
    stream << HTTPPost(strRequest, mapRequestHeaders) << std::flush;

    int nProto = 0;
    // The status line comes first and gives the protocol version that ReadHTTPMessage is passed
    // for the rest.
    const int nStatus = ReadHTTPStatus(stream, nProto);
    HTTPHeaderMap mapHeaders;
    std::string strReply;
    ReadHTTPMessage(stream, mapHeaders, strReply, nProto);

    // 400, 404 and 500 go on to the parser because their body can carry a JSON error for the
    // caller to word; 503, for one, ends here as a bare status.
    if (nStatus == HTTP_UNAUTHORIZED)
        throw std::runtime_error("incorrect rpcuser or rpcpassword (authorization failed)");
    else if (nStatus >= 400 && nStatus != HTTP_BAD_REQUEST && nStatus != HTTP_NOT_FOUND && nStatus != HTTP_INTERNAL_SERVER_ERROR)
        throw std::runtime_error(strprintf("server returned HTTP error %d", nStatus));
    else if (strReply.empty())
        throw std::runtime_error("no response from server");

    Value valReply;
    if (!read_string(strReply, valReply))
        throw std::runtime_error("couldn't parse reply from server");
    // Throws when the reply is valid JSON but not an object. The reference points into the local
    // valReply, so the caller is given a copy.
    const Object& reply = valReply.get_obj();
    if (reply.empty())
        throw std::runtime_error("expected reply to have result, error and id properties");
    return reply;
}

int CommandLineRPC(int argc, char* argv[])
{
    std::string strPrint;
    int nRet = 0;
    try {
        // Drops leading options by shifting argv: with -rpcssl getblockhash 5, one pass leaves
        // getblockhash in argv[1]. Stopping there keeps later words that begin with a minus as
        // parameters.
        while (argc > 1 && argv[1][0] == '-') {
            argc--;
            argv++;
        }
        if (argc < 2)
            throw std::runtime_error("too few parameters");

        const std::string strMethod = argv[1];
        const std::vector<std::string> vstrParams(&argv[2], &argv[argc]);
        const Array params = RPCConvertValues(strMethod, vstrParams);

        const Object reply = CallRPC(strMethod, params);
        const Value& result = find_value(reply, "result");
        const Value& error = find_value(reply, "error");
        strPrint = ReplyText(result, error, ReplyTextStyle::COMMAND_LINE);
        if (error.type() != null_type) {
            const Value& code = find_value(error.get_obj(), "code");
            // JSON-RPC error codes are usually negative, so the sign is dropped for the exit code:
            // -5 gives 5.
            nRet = (int)std::abs(code.get_int64());
        }
    } catch (const boost::thread_interrupted&) {
        // boost::thread_interrupted isn't a std::exception; without this clause the last one would
        // take it for an unknown failure.
        throw;
    } catch (const std::exception& e) {
        strPrint = FailureText(e, ReplyTextStyle::COMMAND_LINE);
        // Used when an exception ended the run, as with a parameter that doesn't parse or a
        // refused connection.
        nRet = 87;
    } catch (...) {
        PrintException(nullptr, "CommandLineRPC()");
    }

    // A null or empty string result prints nothing, not even a newline.
    if (!strPrint.empty()) {
        FILE* out = nRet == 0 ? stdout : stderr;
        // Written by length, so percent signs and zero bytes in the text go out unchanged.
        fwrite(strPrint.data(), 1, strPrint.size(), out);
        fputc('\n', out);
    }
    return nRet;
}
