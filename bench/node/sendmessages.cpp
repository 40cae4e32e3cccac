// The send pass over 100 connected peers, as the message thread runs it once per pass: each peer
// holds 20 new transaction entries, one block entry and 10 new addresses, and one peer at random
// is the trickle peer. Each peer is a socketpair whose far end is drained between passes, so the
// socket writes are part of what is measured. Reported per peer and pass ("ns_per_peer_pass"),
// against two baselines timed in the same run: the same pass over the same peers with nothing
// pending ("idle_ratio", the pass's fixed cost), and pushing each peer one "inv" of the same 21
// entries and the trickle peer one "addr" of the 10 addresses directly ("push_ratio", the
// messages any send pass must build and write). A second benchmark times the ordinary pass over
// peers whose queues hold 1,000 transaction entries that keep waiting for their trickle pass
// ("ns_per_waiting_entry"): the salted digest is recomputed for each of them on every pass.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "../benchutil.h"
#include "crypto/hash.h"
#include "node/main.h"
#include "net/net.h"
#include "node/msghandler.h"
#include "util/util.h"
#include "util/version.h"

namespace {

const int PEERS = 100;
const int TX_PER_PASS = 20;
const int ADDR_PER_PASS = 10;

struct QuietNode {
    QuietNode()
    {
        fPrintToDebugger = true; // the log goes nowhere
        SetArg("-testnet", "1");
        fTestNet = true;
        SelectChainParams(true);
    }
};

// Peers past their handshake, each over a socketpair whose far end the bench drains.
class Peers
{
public:
    Peers()
    {
        for (int i = 0; i < PEERS; i++) {
            int fd[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0)
                abort();
            fcntl(fd[0], F_SETFL, fcntl(fd[0], F_GETFL, 0) | O_NONBLOCK);
            fcntl(fd[1], F_SETFL, fcntl(fd[1], F_GETFL, 0) | O_NONBLOCK);
            CNode* pnode = new CNode(fd[0], CAddress(CService(strprintf("10.7.%d.%d", i / 250, i % 250 + 1), 22554)), "", true);
            pnode->nVersion = PROTOCOL_VERSION;
            pnode->fHandshakeDone = true;
            pnode->fWantsTxRelay = true;
            {
                LOCK(pnode->cs_vSend);
                pnode->ssSend.SetVersion(PROTOCOL_VERSION);
            }
            vPeers.push_back(pnode);
            vFar.push_back(fd[1]);
        }
    }
    ~Peers()
    {
        for (CNode* pnode : vPeers)
            delete pnode;
        for (int fd : vFar)
            close(fd);
    }
    void Drain()
    {
        char buf[65536];
        for (int fd : vFar)
            while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
            }
    }
    // One pass of the message thread's send half; the seconds it took.
    double Pass(CNode* pnodeTrickle)
    {
        const BenchClock::time_point start = BenchClock::now();
        for (CNode* pnode : vPeers) {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend)
                SendMessages(pnode, pnode == pnodeTrickle);
        }
        return SecondsSince(start);
    }

    std::vector<CNode*> vPeers;
    std::vector<int> vFar;
};

// The entries and addresses of pass n: new ones every pass, the same for every peer.
void Fill(Peers& peers, uint64_t n, std::vector<CInv>& vInv, std::vector<CAddress>& vAddr)
{
    vInv.clear();
    vAddr.clear();
    for (int i = 0; i < TX_PER_PASS; i++)
        vInv.push_back(CInv(INV_TX, Hash2(&n, &n + 1) ^ uint256(i)));
    vInv.push_back(CInv(INV_BLOCK, Hash2(&n, &n + 1) ^ uint256(1000)));
    for (int i = 0; i < ADDR_PER_PASS; i++) {
        const unsigned int nIp = (unsigned int)(n * ADDR_PER_PASS + i);
        CAddress addr(CService(strprintf("11.%u.%u.%u", (nIp >> 16) & 255, (nIp >> 8) & 255, nIp & 255), 22554));
        addr.nLastSeen = (unsigned int)GetTime();
        vAddr.push_back(addr);
    }
    for (CNode* pnode : peers.vPeers) {
        for (const CInv& inv : vInv)
            pnode->PushInventory(inv);
        for (const CAddress& addr : vAddr)
            pnode->PushAddress(addr);
    }
}

// Empties what a pass left: entries waiting for their trickle pass and the known sets.
void Clear(Peers& peers)
{
    for (CNode* pnode : peers.vPeers) {
        {
            LOCK(pnode->cs_inventory);
            pnode->vInvOutbox.clear();
            pnode->setInvKnownToPeer = mruset<CInv>(pnode->setInvKnownToPeer.max_size());
        }
        std::vector<CAddress> vDropped;
        pnode->TakeAddrOutbox(vDropped);
        LOCK(pnode->cs_addrOutbox);
        pnode->setAddrsKnownToPeer.clear();
    }
}

void SendPassOver100Peers(benchmark::State& state)
{
    static const QuietNode quiet;
    Peers peers;
    std::vector<CInv> vInv;
    std::vector<CAddress> vAddr;
    uint64_t nPass = 0;
    double dTotal = 0;
    for (auto _ : state) {
        Clear(peers);
        Fill(peers, nPass++, vInv, vAddr);
        const double d = peers.Pass(peers.vPeers[GetRand(PEERS)]);
        state.SetIterationTime(d);
        dTotal += d;
        peers.Drain();
    }
    const double dPass = dTotal / state.iterations();

    Clear(peers);
    const double dIdle = MedianSeconds(200, [&] { peers.Pass(peers.vPeers[GetRand(PEERS)]); });
    peers.Drain();

    Fill(peers, nPass++, vInv, vAddr);
    Clear(peers);
    std::vector<double> vPush;
    for (int r = 0; r < 200; r++) {
        CNode* pnodeTrickle = peers.vPeers[GetRand(PEERS)];
        const BenchClock::time_point start = BenchClock::now();
        for (CNode* pnode : peers.vPeers) {
            LOCK(pnode->cs_vSend);
            pnode->PushMessage("inv", vInv);
            if (pnode == pnodeTrickle)
                pnode->PushMessage("addr", vAddr);
        }
        vPush.push_back(SecondsSince(start));
        peers.Drain();
    }
    std::sort(vPush.begin(), vPush.end());
    const double dPush = vPush[vPush.size() / 2];

    state.counters["ns_per_peer_pass"] = benchmark::Counter(dPass / PEERS * 1e9);
    state.counters["idle_ratio"] = benchmark::Counter(dPass / dIdle);
    state.counters["push_ratio"] = benchmark::Counter(dPass / dPush);
    state.counters["idle_ns_per_peer"] = benchmark::Counter(dIdle / PEERS * 1e9);
    state.counters["push_ns_per_peer"] = benchmark::Counter(dPush / PEERS * 1e9);
}
BENCHMARK(SendPassOver100Peers)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SendPassWithWaitingEntries(benchmark::State& state)
{
    static const QuietNode quiet;
    const int WAITING = 1000;
    Peers peers;
    // Entries whose digest keeps them waiting off the trickle pass: found with one peer.
    std::vector<CInv> vWaiting;
    CNode* pprobe = peers.vPeers[0];
    for (uint64_t n = 0; (int)vWaiting.size() < WAITING; n++) {
        const CInv inv(INV_TX, Hash2(&n, &n + 1));
        pprobe->PushInventory(inv);
        peers.Pass(nullptr);
        LOCK(pprobe->cs_inventory);
        if (!pprobe->vInvOutbox.empty()) {
            vWaiting.push_back(inv);
            pprobe->vInvOutbox.clear();
        }
    }
    peers.Drain();
    for (CNode* pnode : peers.vPeers) {
        LOCK(pnode->cs_inventory);
        pnode->vInvOutbox = vWaiting;
    }
    double dTotal = 0;
    for (auto _ : state) {
        const double d = peers.Pass(nullptr);
        state.SetIterationTime(d);
        dTotal += d;
    }
    const double dPass = dTotal / state.iterations();
    for (CNode* pnode : peers.vPeers) {
        LOCK(pnode->cs_inventory);
        if (pnode->vInvOutbox.size() != (size_t)WAITING)
            state.SkipWithError("an entry stopped waiting");
    }
    state.counters["ns_per_peer_pass"] = benchmark::Counter(dPass / PEERS * 1e9);
    state.counters["ns_per_waiting_entry"] = benchmark::Counter(dPass / PEERS / WAITING * 1e9);
}
BENCHMARK(SendPassWithWaitingEntries)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
