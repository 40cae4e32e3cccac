// An empty ostrine-testnode downloads the chain from one peer while another peer floods it with
// pings, as fast as loopback takes them, and reads the answers, until the download is done and
// the node was sent many times what it may queue: the download finishes during the flood, the
// flooder stays served, and the node's memory grows by no more than its receive flood limit and
// send limit allow.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "net/node.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/net/framing_fixture.h"
#include "test/support/net/wirepeer_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"

namespace {

// How many times its receive flood limit B is sent before the flood ends.
const int FLOOD_LIMITS = 8;

// The resident memory of a process in bytes; 0 when it cannot be read.
size_t ResidentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string strLine;
    while (std::getline(in, strLine))
        if (strLine.compare(0, 6, "VmRSS:") == 0)
            return (size_t)std::stoull(strLine.substr(6)) * 1024;
    return 0;
}

// Whether this build runs under a sanitizer, whose shadow memory makes the resident size
// meaningless as a bound.
bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// Writes framed pings to the socket until stopped, and reads (and drops) what comes back.
struct Flood {
    std::atomic<uint64_t> nSent{0}, nReceived{0};
    std::atomic<int> nStalls{0}; // writes the socket refused: the node held the flooder back
    std::atomic<bool> fStop{false};
    std::thread writer, reader;

    explicit Flood(SOCKET hSocket)
    {
        writer = std::thread([this, hSocket] {
            Bytes burst;
            for (uint64_t i = 0; i < 2000; i++) {
                const Bytes ping = FrameMessage("ping", PingPayload(i));
                burst.insert(burst.end(), ping.begin(), ping.end());
            }
            size_t nOffset = 0;
            while (!fStop) {
                const ssize_t n = send((int)hSocket, burst.data() + nOffset, burst.size() - nOffset, MSG_NOSIGNAL);
                if (n > 0) {
                    nSent += n;
                    nOffset = (nOffset + n) % burst.size();
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    nStalls++;
                    struct pollfd pfd = {(int)hSocket, POLLOUT, 0};
                    poll(&pfd, 1, 100);
                } else {
                    return;
                }
            }
        });
        reader = std::thread([this, hSocket] {
            char buf[0x10000];
            while (!fStop) {
                struct pollfd pfd = {(int)hSocket, POLLIN, 0};
                if (poll(&pfd, 1, 100) != 1)
                    continue;
                const ssize_t n = recv((int)hSocket, buf, sizeof(buf), MSG_DONTWAIT);
                if (n > 0)
                    nReceived += n;
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return;
            }
        });
    }
    ~Flood()
    {
        fStop = true;
        writer.join();
        reader.join();
    }
};

TEST(DownloadFlood, DownloadFinishesAndMemoryStaysBoundedWhileAPeerFloods)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    const std::string strTip = TipLine((int)vChain.size(), vChain.back());

    // B is empty and listens; it makes no connection of its own.
    PeerNode nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeB.Start({}, {"127.0.0.1"})) << nodeB.strError;

    // The flooder says it is no full node, so B never chooses it to download from.
    WirePeer flooder;
    const uint64_t nServicesBefore = nLocalServices;
    nLocalServices = 0;
    const bool fOpened = flooder.Open(CService("127.0.0.1", nodeB.nPort), nullptr, 60000);
    nLocalServices = nServicesBefore;
    ASSERT_TRUE(fOpened) << flooder.strError;
    ASSERT_TRUE(flooder.Sync(60000)) << flooder.strError;

    const pid_t pidB = nodeB.child->Pid();
    const size_t nResidentBefore = ResidentBytes(pidB);
    size_t nResidentMax = nResidentBefore;
    bool fTipInFlood = false;
    {
        Flood flood(flooder.Socket());
        // A, holding the chain, connects to B once the flood runs; B downloads from it.
        ASSERT_TRUE(WaitFor([&] { return flood.nSent > ReceiveFloodSize(); }, 120000)) << "hang guard: the flood did not start";
        PeerNode nodeA(dir.path(), "a");
        ASSERT_TRUE(nodeA.Start({"-loadblock=" + pathImport.string(), "-connect=127.0.0.1:" + std::to_string(nodeB.nPort),
                                 "-listen=0"}))
            << nodeA.strError;
        // The flood goes on until B has the tip, has held the flooder back and answered it, and
        // has been sent FLOOD_LIMITS times what it may queue: counted, not timed, so a loaded
        // machine floods as much as an idle one. The time is a hang guard only.
        const uint64_t nVolume = (uint64_t)FLOOD_LIMITS * ReceiveFloodSize();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < guard) {
            nResidentMax = std::max(nResidentMax, ResidentBytes(pidB));
            if (!fTipInFlood && nodeB.Tip() == strTip)
                fTipInFlood = true;
            if (fTipInFlood && flood.nStalls > 0 && flood.nReceived > 0 && flood.nSent >= nVolume)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the memory sample's pace
        }
        nResidentMax = std::max(nResidentMax, ResidentBytes(pidB));
        const uint64_t nSent = flood.nSent, nReceived = flood.nReceived;
        const int nStalls = flood.nStalls;
        EXPECT_TRUE(fTipInFlood) << "hang guard: B did not finish its download during the flood; tip " << nodeB.Tip();
        std::cout << "flood: " << nSent / 1e6 << " MB sent, " << nReceived / 1e6 << " MB answered, " << nStalls
                  << " stalls; B grew by " << ((double)nResidentMax - nResidentBefore) / 1e6 << " MB\n";
        // More than B may queue, and held back by B, not by the flooder's pace.
        EXPECT_GE(nSent, nVolume);
        EXPECT_GT(nStalls, 0);
        EXPECT_GT(nReceived, 0u);
        EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    }
    ASSERT_TRUE(nodeB.Running()) << nodeB.child->result.strErr;
    if (!UnderSanitizer()) {
        ASSERT_GT(nResidentBefore, 0u);
        // What the receive queue may cost, what the send queue may hold (counted in bytes, each
        // pong a buffer of its own), and room for the download and the allocator's slack.
        const double dBound = ReceiveFloodSize() + 4.0 * SendBufferLimit() + 8e6;
        EXPECT_LE((double)nResidentMax - nResidentBefore, dBound);
    }
    EXPECT_NE(std::string::npos, nodeB.Log().find("ProcessBlock: ACCEPTED")) << "no block was accepted";
    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_EQ(nodeB.child->result.strOut, "tip " + strTip);
}

} // namespace
