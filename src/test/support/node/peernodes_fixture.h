// ostrine-testnode processes on the test network for peer tests and benchmarks: each in a data
// directory of its own under a temporary directory, optionally listening on a port of this
// process's own range (the next port is tried when another program holds one), with its tip
// file and debug log readable while it runs. Every bound is a hang guard, generous for a loaded
// machine, where a node's start alone can take 20 s and more. Used from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_PEERNODES_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_PEERNODES_FIXTURE_H

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "primitives/block.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/testnode_fixture.h"

inline std::string ReadTextFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tip file's line for a block at a height.
inline std::string TipLine(int nHeight, const CBlock& block)
{
    return std::to_string(nHeight) + " " + block.GetHash().ToString() + "\n";
}

class PeerNode
{
public:
    PeerNode(const boost::filesystem::path& base, const std::string& strName)
        : dir(base / strName), tipfile(base / (strName + "_tip.txt"))
    {
        boost::filesystem::create_directories(dir);
    }
    ~PeerNode() = default;
    PeerNode(const PeerNode&) = delete;
    PeerNode& operator=(const PeerNode&) = delete;

    // The options every node here runs with, then vExtra.
    std::vector<std::string> Args(const std::vector<std::string>& vExtra) const
    {
        std::vector<std::string> vArgs = {"-testnet", "-datadir=" + dir.string(), "-tipfile=" + tipfile.string(),
                                          "-dnsseed=0", "-upnp=0", "-discover=0"};
        vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
        return vArgs;
    }

    // Starts the process with Args(vExtra) and returns at once, its old tip file removed.
    void Launch(const std::vector<std::string>& vExtra)
    {
        boost::system::error_code ec;
        boost::filesystem::remove(tipfile, ec);
        child = std::make_unique<Child>(Args(vExtra));
    }

    // True while the process started last has not ended.
    bool Running() const { return child && !child->Wait(0); }

    // Starts the node with the extra options. With listen addresses it binds each of them on
    // one port of this process's range, which nPort then holds; a port another program holds
    // makes the node end with its bind error (kept in vBindRefusals), and the next port is
    // tried. True once the node has bound its ports and loaded its chain (the tip file is
    // written).
    bool Start(const std::vector<std::string>& vExtra, const std::vector<std::string>& vListen = {})
    {
        for (int nTry = 0; nTry < 20; nTry++) {
            std::vector<std::string> vArgs = vExtra;
            if (!vListen.empty()) {
                nPort = NextPort();
                vArgs.push_back("-listen");
                vArgs.push_back("-port=" + std::to_string(nPort));
                for (const std::string& strIp : vListen)
                    vArgs.push_back("-bind=" + strIp);
            }
            Launch(vArgs);
            if (WaitFor([&] { return !Tip().empty() || child->Wait(0); }, 120000, 20) && !Tip().empty())
                return true;
            if (!child->Wait(60000)) {
                strError = "hang guard: neither started nor ended";
                return false;
            }
            strError = child->result.strErr;
            if (vListen.empty() || strError.find("Unable to bind to") == std::string::npos)
                return false;
            vBindRefusals.push_back({nPort, child->result.nStatus, strError});
        }
        return false;
    }

    // The first port the next listening start tries.
    static int UpcomingPort() { return PortOfTry(nNextTry); }

    std::string Tip() const { return ReadTextFile(tipfile); }
    // The height in the tip file, -1 while there is none.
    int TipHeight() const
    {
        std::ifstream in(tipfile.string());
        int nHeight = -1;
        if (!(in >> nHeight))
            return -1;
        return nHeight;
    }
    bool WaitForTip(const std::string& strTip, int nMillis = 120000) const
    {
        return WaitFor([&] { return Tip() == strTip; }, nMillis, 20);
    }

    // What the node has written to its debug log so far.
    std::string Log() const { return ReadTextFile(dir / "testnet" / "debug.log"); }
    bool WaitForLog(const std::string& strText, int nMillis = 60000) const
    {
        return WaitFor([&] { return Log().find(strText) != std::string::npos; }, nMillis, 20);
    }

    // Stops the node in order (SIGTERM); true when it ended with status 0 within nMillis.
    bool Stop(int nMillis = 60000)
    {
        if (!child)
            return false;
        child->Signal(SIGTERM);
        if (!child->Wait(nMillis))
            return false;
        strError = child->result.strErr;
        return child->result.nStatus == 0;
    }

    const boost::filesystem::path dir;
    const boost::filesystem::path tipfile;
    int nPort = 0;
    std::unique_ptr<Child> child;
    std::string strError;

    // A start that ended at its bind because another program held the port.
    struct BindRefusal {
        int nPort;
        int nStatus;
        std::string strErr;
    };
    std::vector<BindRefusal> vBindRefusals;

private:
    // Ports 20000 to 32767, below the system's ephemeral range (a connection polling a port
    // there could be given that same port as its own and connect to itself); a run of them per
    // process, never the same twice in a process.
    static inline int nNextTry = 0;
    static int PortOfTry(int nTry) { return 20000 + (int)((getpid() * 7 + nTry) % 12768); }
    static int NextPort() { return PortOfTry(nNextTry++); }
};

#endif // OSTRINE_TEST_SUPPORT_PEERNODES_FIXTURE_H
