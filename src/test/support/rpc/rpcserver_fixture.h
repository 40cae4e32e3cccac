// The JSON-RPC server under test: ports of the RPC tests' own range, the server started in this
// process on a temporary data directory with given options, a raw HTTP client with bounded
// waits, and certificates made by the openssl command. Each object belongs to one thread.
#ifndef OSTRINE_TEST_SUPPORT_RPCSERVER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCSERVER_FIXTURE_H

#include "rpc/rpcconnection.h"
#include "rpc/json.h"
#include "test/support/core/tempdir_fixture.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A port of 10000..17999 that both 127.0.0.1 and ::1 can bind now: below the ephemeral range,
// so a client polling it is never given it as its own port, and apart from the peer tests'
// ports and the default ones. A run of them per process (by process id), never the same twice
// in a process, so parallel test programs do not meet.
int NextRPCTestPort();

// A client socket with bounded waits (every wait ends after nMillis).
class RawHTTPClient
{
public:
    // Connects to host (dotted IPv4 or IPv6 text) on nPort, from strSource when it is given.
    RawHTTPClient(int nPort, const std::string& strHost = "127.0.0.1", const std::string& strSource = "");
    ~RawHTTPClient();
    RawHTTPClient(const RawHTTPClient&) = delete;
    RawHTTPClient& operator=(const RawHTTPClient&) = delete;

    bool Connected() const { return fd >= 0; }
    bool Send(const std::string& strBytes);
    // Everything until the peer closes, or until nMillis pass; fClosed tells which.
    std::string ReadUntilClose(int nMillis, bool& fClosed);
    // Reads until the text holds one whole HTTP reply (headers and Content-Length bytes), the
    // peer closes, or nMillis pass; returns what was read. Bytes after the reply stay queued.
    std::string ReadReply(int nMillis = 10000);
    // Whether the peer has closed (a read gives end of stream) within nMillis.
    bool ClosedWithin(int nMillis);
    // Whether bytes or the end of stream wait to be read now; never waits.
    bool PendingNow() const;
    void Close();

private:
    // Appends what one read gives before the deadline; false once the deadline passed or the
    // peer closed (fClosed set).
    bool RecvBefore(std::chrono::steady_clock::time_point deadline, std::string& str, bool& fClosed);

    int fd = -1;
    std::string strPending;
};

// The JSON-RPC server started in this process with the given options (name with dash to value)
// over a fresh data directory, stopped when the object goes. The option maps are restored.
class RPCServerScope
{
public:
    explicit RPCServerScope(const std::map<std::string, std::string>& mapOptions, bool fStart = true);
    ~RPCServerScope();
    void Stop();
    int port() const { return nPort; }
    const boost::filesystem::path& datadir() const { return dir.path(); }

private:
    TempDir dir;
    int nPort;
    bool fRunning = false;
    std::map<std::string, std::string> mapSavedArgs;
    std::map<std::string, std::vector<std::string> > mapSavedMultiArgs;
};

// Holds each wrong-password reply until the test releases it, and notes the delay asked for.
// The hook only keeps the release: no thread of the server waits in it.
// Set before the server starts and gone after it stops.
class HeldDelay
{
public:
    HeldDelay()
    {
        fnWrongPasswordDelay = [this](int64_t nMillis, std::function<void()> fnRelease) {
            std::lock_guard<std::mutex> lock(cs);
            vAsked.push_back(nMillis);
            vRelease.push_back(std::move(fnRelease));
            cond.notify_all();
        };
    }
    ~HeldDelay() { fnWrongPasswordDelay = nullptr; }
    // Waits (hang guard) until the n-th delay (from 1) was asked for.
    bool WaitAsked(size_t n)
    {
        std::unique_lock<std::mutex> lock(cs);
        return cond.wait_for(lock, std::chrono::seconds(30), [&] { return vAsked.size() >= n; });
    }
    // Releases the oldest reply still held.
    void ReleaseOne()
    {
        std::function<void()> fnRelease;
        {
            std::lock_guard<std::mutex> lock(cs);
            if (nReleased >= vRelease.size())
                return;
            fnRelease = std::move(vRelease[nReleased++]);
        }
        fnRelease();
    }
    std::vector<int64_t> Asked()
    {
        std::lock_guard<std::mutex> lock(cs);
        return vAsked;
    }

private:
    std::mutex cs;
    std::condition_variable cond;
    std::vector<int64_t> vAsked;                 // guarded by cs
    std::vector<std::function<void()> > vRelease; // guarded by cs
    size_t nReleased = 0;                         // guarded by cs
};

// "Authorization: Basic ..." for user:password.
std::string BasicAuthHeader(const std::string& strUser, const std::string& strPassword);
// A POST of body to path with the given extra header lines (each ending in CR LF).
std::string RawPost(const std::string& strBody, const std::string& strHeaders, const std::string& strPath = "/",
                    const std::string& strVersion = "HTTP/1.1");

// One JSON-RPC call to a server on 127.0.0.1:nPort (a connection of its own, bounded to nMillis):
// the reply object {"result", "error", "id"}; null when no reply came or it was not JSON.
json::Value CallOverHTTP(int nPort, const std::string& strUser, const std::string& strPassword,
                         const std::string& strMethod, const json::Array& params = json::Array(), int nMillis = 30000);

// A P-256 key and a self-signed certificate for 127.0.0.1 made by the openssl command: writes
// server.cert and server.pem into dir. False (with the command's output in strErr) on failure.
bool MakeTestCertificate(const boost::filesystem::path& dir, std::string& strErr);

#endif // OSTRINE_TEST_SUPPORT_RPCSERVER_FIXTURE_H
