// The JSON-RPC server: start and stop, listening and accepting, the peer filter, authentication
// and the error replies; the connections themselves are served in rpcconnection.cpp.
#include "rpc/rpcconnection.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpctable.h"
#include "rpc/rpcwalletlock.h"

#include "node/abort.h"
#include "script/base58.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <memory>

using namespace json;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

std::string strRPCUserColonPass;
// Its digest, the side of the comparison that is the same for every request.
static unsigned char hashRPCUserColonPass[SHA256_DIGEST_LENGTH];
CReserveKeyInterface* pMiningKey = nullptr;

namespace {

// Server state, created by StartRPCThreads and released by StopRPCThreads (both run on the
// start-up and shutdown thread; the workers only use what was created before they started).
asio::io_context* rpc_io_service = nullptr;
ssl::context* rpc_ssl_context = nullptr;
boost::thread_group* rpc_worker_group = nullptr;
std::vector<std::shared_ptr<tcp::acceptor> > vRPCAcceptors;

boost::thread* rpc_watch_thread = nullptr;

// SHA-256 through the context calls (the one-shot SHA256() fetches an algorithm object on every
// call, which cost more than the hash); the context held the secret's last block and is wiped.
void SecretDigest(const std::string& str, unsigned char* out)
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, str.data(), str.size());
    SHA256_Final(out, &ctx);
    OPENSSL_cleanse(&ctx, sizeof(ctx));
}

void CleanseString(std::string& str)
{
    if (!str.empty())
        OPENSSL_cleanse(&str[0], str.size());
    str.clear();
}

} // namespace

unsigned short GetDefaultRPCPort()
{
    return GetBoolArg("-testnet", false) ? 18372 : 55113;
}

bool ClientAllowed(const asio::ip::address& address)
{
    if (address.is_v6()) {
        const asio::ip::address_v6 address6 = address.to_v6();
        const asio::ip::address_v6::bytes_type b = address6.to_bytes();
        bool fZero10 = true, fZero12;
        for (int i = 0; i < 10; i++)
            fZero10 &= b[i] == 0;
        fZero12 = fZero10 && b[10] == 0 && b[11] == 0;
        const bool fMapped = fZero10 && b[10] == 0xff && b[11] == 0xff;
        const bool fCompatible = fZero12 && !(b[12] == 0 && b[13] == 0 && b[14] == 0 && (b[15] == 0 || b[15] == 1));
        if (fMapped || fCompatible)
            return ClientAllowed(asio::ip::address_v4(asio::ip::address_v4::bytes_type{{b[12], b[13], b[14], b[15]}}));
        if (address6.is_loopback() && address6.scope_id() == 0)
            return true;
    } else if (address.to_v4().to_bytes()[0] == 127) {
        return true;
    }
    const std::string strAddress = address.to_string();
    if (mapMultiArgs.count("-rpcallowip"))
        for (const std::string& strAllow : mapMultiArgs["-rpcallowip"])
            if (WildcardMatch(strAddress, strAllow))
                return true;
    return false;
}

bool HTTPAuthorized(const HTTPHeaderMap& mapHeaders)
{
    HTTPHeaderMap::const_iterator it = mapHeaders.find("authorization");
    if (it == mapHeaders.end() || it->second.compare(0, 6, "Basic ") != 0)
        return false;
    std::string strUserPass64 = it->second.substr(6);
    size_t nBegin = strUserPass64.find_first_not_of(" \t\r\n\v\f");
    size_t nEnd = strUserPass64.find_last_not_of(" \t\r\n\v\f");
    std::string strTrimmed = nBegin == std::string::npos ? "" : strUserPass64.substr(nBegin, nEnd - nBegin + 1);
    std::string strUserPass = DecodeBase64(strTrimmed);
    // Digests of both sides compared in constant time: neither the length nor the first differing
    // byte shows in the time taken.
    unsigned char hashGiven[SHA256_DIGEST_LENGTH];
    SecretDigest(strUserPass, hashGiven);
    const bool fMatch = CRYPTO_memcmp(hashGiven, hashRPCUserColonPass, sizeof(hashGiven)) == 0;
    OPENSSL_cleanse(hashGiven, sizeof(hashGiven));
    CleanseString(strUserPass64);
    CleanseString(strTrimmed);
    CleanseString(strUserPass);
    return fMatch;
}

std::string ErrorReplyText(const Object& objError, const Value& id)
{
    int nStatus = HTTP_INTERNAL_SERVER_ERROR;
    const Value& valCode = find_value(objError, "code");
    if (valCode.type() == int_type) {
        if (valCode.get_int64() == ERR_INVALID_REQUEST)
            nStatus = HTTP_BAD_REQUEST;
        else if (valCode.get_int64() == ERR_METHOD_NOT_FOUND)
            nStatus = HTTP_NOT_FOUND;
    }
    return HTTPReply(nStatus, JSONRPCReply(Value::null, objError, id), false);
}

void ErrorReply(std::ostream& stream, const Object& objError, const Value& id)
{
    stream << ErrorReplyText(objError, id) << std::flush;
}

namespace {

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseSSL);

void RPCAcceptHandler(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseSSL,
                      std::shared_ptr<AcceptedConnectionImpl<tcp> > conn, const boost::system::error_code& error)
{
    // A new accept is pending before this connection is served.
    if (error != asio::error::operation_aborted && acceptor->is_open())
        RPCListen(acceptor, context, fUseSSL);
    if (error)
        return;
    // Returns at once: the connection's reads go on through the I/O service.
    ServiceConnection(conn, !ClientAllowed(conn->peer.address()));
}

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, ssl::context& context, bool fUseSSL)
{
    std::shared_ptr<AcceptedConnectionImpl<tcp> > conn =
        NewRPCConnection(static_cast<asio::io_context&>(acceptor->get_executor().context()), context, fUseSSL);
    acceptor->async_accept(conn->sslStream.lowest_layer(), conn->peer,
                           [acceptor, &context, fUseSSL, conn](const boost::system::error_code& error) {
                               RPCAcceptHandler(acceptor, context, fUseSSL, conn, error);
                           });
}

// The message of a refused start; strPassword is the suggested password.
std::string InsecurePasswordMessage(const std::string& strPassword)
{
    std::string strWhatAmI = "To use dazuzedezuvd";
    if (IsArgSet("-server"))
        strWhatAmI = strprintf(_("To use the %s option"), "\"-server\"");
    else if (IsArgSet("-daemon"))
        strWhatAmI = strprintf(_("To use the %s option"), "\"-daemon\"");
    return strprintf(_("%s, you must set a rpcpassword in the configuration file:\n%s\n"
                       "It is recommended you use the following random password:\n"
                       "rpcuser=dazuzedezuvrpc\n"
                       "rpcpassword=%s\n"
                       "(you do not need to remember this password)\n"
                       "The username and password MUST NOT be the same.\n"
                       "If the file does not exist, create it with owner-readable-only file permissions.\n"
                       "It is also recommended to set alertnotify so you are notified of problems;\n"
                       "for example: alertnotify=echo %%s | mail -s \"Dazuzedezuv Alert\" admin@example.com\n"),
                     strWhatAmI.c_str(), GetConfigFile().string().c_str(), strPassword.c_str());
}

// Refuses a start without a password or with one equal to the user name: shows the message
// with a fresh suggested password (never logged) and requests shutdown.
bool RefuseInsecurePassword(const std::string& strUser, const std::string& strPassword)
{
    if (!strPassword.empty() && strPassword != strUser)
        return false;
    unsigned char rand_pwd[32];
    GetRandBytes(rand_pwd, sizeof(rand_pwd));
    std::string strSuggested = EncodeBase58(&rand_pwd[0], &rand_pwd[0] + sizeof(rand_pwd));
    OPENSSL_cleanse(rand_pwd, sizeof(rand_pwd));
    std::string strMessage = InsecurePasswordMessage(strSuggested);
    OutputDebugStringF("%s\n", InsecurePasswordMessage("<redacted>").c_str());
    uiInterface.ThreadSafeMessageBox(strMessage, "", STYLE_ERROR | STYLE_SECRET);
    CleanseString(strSuggested);
    CleanseString(strMessage);
    StartShutdown();
    return true;
}

boost::filesystem::path PathInDataDir(const std::string& strPath)
{
    boost::filesystem::path path(strPath);
    if (!path.has_root_directory())
        path = GetDataDir() / path;
    return path;
}

void SetUpServerTLS(ssl::context& context)
{
    context.set_options(ssl::context::no_sslv2);
    const boost::filesystem::path pathCert = PathInDataDir(GetArg("-rpcsslcertificatechainfile", "server.cert"));
    if (boost::filesystem::exists(pathCert))
        context.use_certificate_chain_file(pathCert.string());
    else
        OutputDebugStringF("ThreadRPCServer ERROR: missing server certificate file %s\n", pathCert.string().c_str());
    const boost::filesystem::path pathKey = PathInDataDir(GetArg("-rpcsslprivatekeyfile", "server.pem"));
    if (boost::filesystem::exists(pathKey))
        context.use_private_key_file(pathKey.string(), ssl::context::pem);
    else
        OutputDebugStringF("ThreadRPCServer ERROR: missing server private key file %s\n", pathKey.string().c_str());
    const std::string strCiphers = GetArg("-rpcsslciphers", "TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH");
    SSL_CTX_set_cipher_list(context.native_handle(), strCiphers.c_str());
}

// Opens, binds and arms one acceptor; a system error propagates.
void ListenOn(const tcp::endpoint& endpoint, bool fUseSSL, bool fV6Only, bool* pfV6OnlyFailed)
{
    std::shared_ptr<tcp::acceptor> acceptor(new tcp::acceptor(*rpc_io_service));
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    if (pfV6OnlyFailed) {
        boost::system::error_code ec;
        acceptor->set_option(asio::ip::v6_only(fV6Only), ec);
        *pfV6OnlyFailed = bool(ec);
    }
    acceptor->bind(endpoint);
    acceptor->listen(128);
    vRPCAcceptors.push_back(acceptor);
    RPCListen(acceptor, *rpc_ssl_context, fUseSSL);
}

// IPv6 first (dual-stack unless loopback-only), then IPv4 where still needed. False with the
// error text when nothing listens.
bool StartListening(bool fUseSSL, std::string& strErr)
{
    const bool fLoopback = !IsArgSet("-rpcallowip");
    const unsigned short nPort = (unsigned short)GetArg("-rpcport", (int64_t)GetDefaultRPCPort());
    bool fListening = false;
    bool fV6OnlyFailed = false;
    try {
        const asio::ip::address bindAddress = fLoopback ? asio::ip::address(asio::ip::address_v6::loopback())
                                                        : asio::ip::address(asio::ip::address_v6::any());
        ListenOn(tcp::endpoint(bindAddress, nPort), fUseSSL, fLoopback, &fV6OnlyFailed);
        fListening = true;
    } catch (const boost::system::system_error& e) {
        strErr = strprintf(_("An error occurred while setting up the RPC port %u for listening on IPv6, falling back to IPv4: %s"),
                           (unsigned int)nPort, e.what());
    }
    try {
        if (!fListening || fLoopback || fV6OnlyFailed) {
            const asio::ip::address bindAddress = fLoopback ? asio::ip::address(asio::ip::address_v4::loopback())
                                                            : asio::ip::address(asio::ip::address_v4::any());
            ListenOn(tcp::endpoint(bindAddress, nPort), fUseSSL, false, nullptr);
            fListening = true;
        }
    } catch (const boost::system::system_error& e) {
        strErr = strprintf(_("An error occurred while setting up the RPC port %u for listening on IPv4: %s"),
                           (unsigned int)nPort, e.what());
    }
    return fListening;
}

} // namespace

void StartRPCThreads()
{
    // Made before the credentials are checked: a refused start still has its payout key.
    if (pwalletMain && !pMiningKey)
        pMiningKey = new CReserveKey(pwalletMain);
    const std::string strUser = GetArg("-rpcuser", "");
    std::string strPassword = GetArg("-rpcpassword", "");
    strRPCUserColonPass = strUser + ":" + strPassword;
    SecretDigest(strRPCUserColonPass, hashRPCUserColonPass);
    const bool fRefused = RefuseInsecurePassword(strUser, strPassword);
    CleanseString(strPassword);
    if (fRefused)
        return;

    rpc_io_service = new asio::io_context();
    rpc_ssl_context = new ssl::context(ssl::context::tls);
    const bool fUseSSL = GetBoolArg("-rpcssl", false);
    if (fUseSSL)
        SetUpServerTLS(*rpc_ssl_context);
    if (IsArgSet("-rpcallowip") && !fUseSSL) {
        const std::string strWarning = _("Warning: -rpcallowip is given without -rpcssl: JSON-RPC passwords and replies "
                                         "cross the network unencrypted.");
        OutputDebugStringF("%s\n", strWarning.c_str());
        uiInterface.ThreadSafeMessageBox(strWarning, "", STYLE_ICON_WARNING | STYLE_BUTTON_OK);
    }

    std::string strErr;
    if (!StartListening(fUseSSL, strErr)) {
        uiInterface.ThreadSafeMessageBox(strErr, "", STYLE_ERROR);
        StartShutdown();
        return;
    }

    ResetRPCConnections();
    rpc_watch_thread = new boost::thread([] { RunRPCConnectionWatch(); });
    rpc_worker_group = new boost::thread_group();
    for (int i = 0; i < GetArg("-rpcthreads", 4); i++)
        rpc_worker_group->create_thread([] { rpc_io_service->run(); });
}

namespace {

// Ends the I/O service and joins its workers: no command runs after it returns.
void StopRPCService()
{
    if (rpc_io_service == nullptr)
        return;
    rpc_io_service->stop();
    StopRPCConnectionsReceiving();
    if (rpc_worker_group) {
        rpc_worker_group->join_all();
        delete rpc_worker_group;
        rpc_worker_group = nullptr;
    }
    if (rpc_watch_thread) {
        ExitRPCConnectionWatch();
        rpc_watch_thread->join();
        delete rpc_watch_thread;
        rpc_watch_thread = nullptr;
    }
    // Accepts still pending hold their connection objects; the I/O service destroys them.
    vRPCAcceptors.clear();
    delete rpc_io_service;
    rpc_io_service = nullptr;
    delete rpc_ssl_context;
    rpc_ssl_context = nullptr;
}

} // namespace

void StopRPCThreads()
{
    CleanseString(strRPCUserColonPass);
    OPENSSL_cleanse(hashRPCUserColonPass, sizeof(hashRPCUserColonPass));
    StopRPCService();
    // Only now that no command runs (a getwork holds the mining key, a walletpassphrase starts
    // relock threads): the reserved key that no accepted block kept goes back to the pool.
    delete pMiningKey;
    pMiningKey = nullptr;
    // Before the wallet goes: a pending relock locks now, and no top-up touches a deleted wallet.
    StopWalletLockThreads();
}
