// A peer's relay state: known and queued inventory, request scheduling, misbehaviour scores and
// bans (and their lock), and the duplicate suppression of "getblocks".
#include <gtest/gtest.h>

#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "util/util.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

CAddress Addr(const char* psz, int nPort = 22554)
{
    return CAddress(CService(psz, nPort));
}

uint256 Num(uint64_t n)
{
    return uint256(n);
}

// Mock time far ahead of any earlier test, so that request times start afresh.
struct MockTime {
    explicit MockTime(int64_t nOffset) { SetMockTime(GetTime() + nOffset); }
    ~MockTime() { SetMockTime(0); }
};

void ClearAskedFor()
{
    while (mapAlreadyAskedFor.size() > 0)
        mapAlreadyAskedFor.erase(mapAlreadyAskedFor.begin()->first);
}

TEST(CNodeInventory, KnownItemsAreNotQueued)
{
    CNode node(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    {
        LOCK(node.cs_inventory);
        EXPECT_EQ(1000u, node.setInvKnownToPeer.max_size());
    }
    CInv a(INV_TX, Num(1)), b(INV_TX, Num(2));
    node.AddInventoryKnown(a);
    node.PushInventory(a);
    node.PushInventory(b);
    node.PushInventory(b); // duplicates are filtered by the send step, not here
    {
        LOCK(node.cs_inventory);
        ASSERT_EQ(2u, node.vInvOutbox.size());
        EXPECT_TRUE(node.vInvOutbox[0].hashItem == b.hashItem);
    }
}

TEST(CNodeAskFor, LaterAnnouncersWaitTwoMinutesEach)
{
    MockTime mock(10 * 365 * 86400);
    ClearAskedFor();
    int64_t nBase = (GetTime() - 1) * 1000000;
    CNode a(INVALID_SOCKET, Addr("10.0.0.1"), "", true), b(INVALID_SOCKET, Addr("10.0.0.2"), "", true),
        c(INVALID_SOCKET, Addr("10.0.0.3"), "", true);
    CInv inv(INV_TX, Num(10)), inv2(INV_TX, Num(11));
    a.AskFor(inv);
    b.AskFor(inv);
    c.AskFor(inv);
    a.AskFor(inv2); // a new item in the same second: one microsecond later than the last time handed out
    ASSERT_EQ(2u, a.mapRequestsDue.size());
    EXPECT_EQ(nBase, a.mapRequestsDue.begin()->first);
    EXPECT_EQ(nBase + 120000000, b.mapRequestsDue.begin()->first);
    EXPECT_EQ(nBase + 240000000, c.mapRequestsDue.begin()->first);
    EXPECT_EQ(nBase + 3, a.mapRequestsDue.rbegin()->first);
    EXPECT_TRUE(a.mapRequestsDue.rbegin()->second.hashItem == inv2.hashItem);
    EXPECT_EQ(nBase + 240000000, mapAlreadyAskedFor.find(inv)->second);
}

TEST(CNodeAskFor, FullMapForgetsTheEarliestItem)
{
    MockTime mock(11 * 365 * 86400);
    ClearAskedFor();
    CNode a(INVALID_SOCKET, Addr("10.0.0.1"), "", true);
    for (uint64_t i = 1; i <= 49999; i++)
        a.AskFor(CInv(INV_TX, Num(1000 + i)));
    EXPECT_EQ(49999u, mapAlreadyAskedFor.size());
    EXPECT_EQ(1u, mapAlreadyAskedFor.count(CInv(INV_TX, Num(1001))));
    a.AskFor(CInv(INV_TX, Num(999999)));
    EXPECT_EQ(49999u, mapAlreadyAskedFor.size());
    EXPECT_EQ(0u, mapAlreadyAskedFor.count(CInv(INV_TX, Num(1001))));
    EXPECT_EQ(1u, mapAlreadyAskedFor.count(CInv(INV_TX, Num(1002))));
    EXPECT_EQ(1u, mapAlreadyAskedFor.count(CInv(INV_TX, Num(999999))));
    ClearAskedFor();
}

TEST(CNodeMisbehaving, ScoresAndBans)
{
    struct Case {
        const char* ip;
        int nPenalty;
        bool fBanned;
        const char* log;
    };
    const Case cases[] = {
        {"10.1.0.1", 99, false, "Misbehaving: 10.1.0.1:22554 (0 -> 99)\n"},
        {"10.1.0.2", 100, true, "Misbehaving: 10.1.0.2:22554 (0 -> 100) DISCONNECTING\n"},
        {"127.0.0.1", 1000, false, "Warning: Local node 127.0.0.1:22554 misbehaving (delta: 1000)!\n"},
    };
    CNode::ClearBanned();
    for (const Case& c : cases) {
        CNode node(INVALID_SOCKET, Addr(c.ip), "", true);
        LogTail log;
        EXPECT_EQ(c.fBanned, node.Misbehaving(c.nPenalty)) << c.ip;
        EXPECT_NE(std::string::npos, log.Text().find(c.log)) << log.Text();
        EXPECT_EQ(c.fBanned, (bool)node.fDropRequested);
        EXPECT_EQ(c.fBanned, CNode::IsBanned(CNetAddr(c.ip)));
        EXPECT_EQ(strcmp(c.ip, "127.0.0.1") == 0 ? 0 : c.nPenalty, node.nBanScore);
    }
    // A ban holds for every port of the address.
    EXPECT_TRUE(CNode::IsBanned(CService("10.1.0.2", 1234)));
    CNode::ClearBanned();
}

TEST(CNodeMisbehaving, ThresholdFollowsBanScoreAndLaterBanStays)
{
    CNode::ClearBanned();
    SetArg("-banscore", "10");
    SetArg("-bantime", "1000");
    CNode a(INVALID_SOCKET, Addr("10.2.0.1"), "", true);
    EXPECT_FALSE(a.Misbehaving(9));
    EXPECT_TRUE(a.Misbehaving(1)); // exactly the threshold
    int64_t nFirst = [] {
        LOCK(CNode::cs_setBanned);
        return CNode::setBanned[CNetAddr("10.2.0.1")];
    }();
    EXPECT_NEAR(GetTime() + 1000, nFirst, 2);

    SetArg("-bantime", "10");
    CNode b(INVALID_SOCKET, Addr("10.2.0.1", 9999), "", true);
    EXPECT_TRUE(b.Misbehaving(50));
    {
        LOCK(CNode::cs_setBanned);
        EXPECT_EQ(nFirst, CNode::setBanned[CNetAddr("10.2.0.1")]); // the later expiry is kept
    }

    {
        MockTime mock(1001);
        EXPECT_FALSE(CNode::IsBanned(CNetAddr("10.2.0.1"))); // expired, entry kept
        {
            LOCK(CNode::cs_setBanned);
            EXPECT_EQ(1u, CNode::setBanned.count(CNetAddr("10.2.0.1")));
        }
    }
    SetArg("-banscore", "100");
    SetArg("-bantime", "86400");
    CNode::ClearBanned();
}

// ClearBanned waits for cs_setBanned like every other user of the ban list.
TEST(CNodeMisbehaving, ClearBannedTakesTheBanLock)
{
    CNode node(INVALID_SOCKET, Addr("10.3.0.1"), "", true);
    ASSERT_TRUE(node.Misbehaving(100));
    std::atomic<bool> fCleared(false);
    std::atomic<pid_t> nClearerTid(0);
    std::thread clearer;
    {
        LOCK(CNode::cs_setBanned);
        clearer = std::thread([&] {
            nClearerTid = CurrentThreadId();
            CNode::ClearBanned();
            fCleared = true;
        });
        // Once the clearer sleeps it waits for the lock held here; without the lock it would
        // have run to its end instead.
        EXPECT_TRUE(WaitFor([&] { return nClearerTid.load() != 0; }));
        EXPECT_TRUE(WaitUntilAsleep(nClearerTid)) << "the clearer did not wait for the ban lock";
        EXPECT_FALSE(fCleared);
        EXPECT_EQ(1u, CNode::setBanned.count(CNetAddr("10.3.0.1")));
    }
    clearer.join();
    EXPECT_TRUE(fCleared);
    EXPECT_FALSE(CNode::IsBanned(CNetAddr("10.3.0.1")));
}

// Counts the "getblocks" messages a node sends and remembers the last payload.
class LocatorNodeCore : public CNodeCoreInterface
{
public:
    std::vector<uint256> GetLocatorHashes(const CBlockIndex*) override { return {Num(5), Num(6)}; }
};

TEST(CNodeGetBlocks, RepeatedRequestIsSentOnce)
{
    LocatorNodeCore nodeCore;
    RegisterNodeCoreInterface(&nodeCore);
    int fd[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
    fcntl(fd[1], F_SETFL, O_NONBLOCK);
    {
        CNode node(fd[0], Addr("10.0.0.1"), "", true);
        CBlockIndex* pindex = reinterpret_cast<CBlockIndex*>(&node); // only compared, never read
        node.PushGetBlocks(pindex, Num(9));
        node.PushGetBlocks(pindex, Num(9));
        node.PushGetBlocks(pindex, Num(8));
        std::vector<unsigned char> v(4096);
        ssize_t n = recv(fd[1], v.data(), v.size(), 0);
        // Two messages of 24 + (4 + 1 + 64 + 32) bytes each.
        ASSERT_EQ(2 * (24 + 101), n);
        EXPECT_EQ("getblocks", std::string((const char*)&v[4]));
        EXPECT_EQ(209, (int)v[24]); // locator version: the send stream's
        EXPECT_EQ(2, v[28]);
        EXPECT_EQ(9, v[24 + 69]);
        EXPECT_EQ(8, v[125 + 24 + 69]);
    }
    close(fd[1]);
    RegisterNodeCoreInterface(nullptr);
}

} // namespace
