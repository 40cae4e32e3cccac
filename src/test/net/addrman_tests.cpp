#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/peeraddrfile.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "util/streams.h"
#include "util/util.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const int64_t NOW = 1700000000;

// Pins the adjusted time for one test.
class AddrMan : public ::testing::Test
{
protected:
    void SetUp() override { SetMockTime(NOW); }
    void TearDown() override { SetMockTime(0); }
};

// A routable IPv4 address numbered n (distinct for n below 6,553,600), spread over many /16
// groups: first byte 20..119, away from the private and local ranges.
CAddress Addr(uint32_t n, unsigned short port = 8333, int64_t nTime = NOW)
{
    struct in_addr a;
    uint32_t ip = ((20 + n % 100) << 24) | (((n / 100) & 0xff) << 16) | ((n / 25600) & 0xffff);
    a.s_addr = htonl(ip);
    CAddress addr(CService(a, port));
    addr.nLastSeen = (unsigned int)nTime;
    return addr;
}

CNetAddr Source(uint32_t n)
{
    struct in_addr a;
    a.s_addr = htonl(0x50000000u + (n << 16)); // one /16 group per n
    return CNetAddr(a);
}

int CountIn(const CAddrMan& am, bool fTried)
{
    int n = 0;
    for (int b = 0; b < (fTried ? AM_TRIED_BUCKET_COUNT : AM_NEW_BUCKET_COUNT); b++)
        n += am.BucketIds(fTried, b).size();
    return n;
}

} // namespace

TEST_F(AddrMan, RefusesUnroutable)
{
    CAddrMan am;
    for (const char* text : {"10.0.0.1", "0.1.2.3", "127.0.0.1", "192.168.0.1", "fe80::1", "2001:db8::1"}) {
        LogTail log;
        CAddress a(CService(text, 8333));
        a.nLastSeen = NOW;
        EXPECT_FALSE(am.Add(a, Source(1))) << text;
        EXPECT_EQ(std::string::npos, log.Text().find("Added")) << text;
    }
    EXPECT_EQ(0, am.size());
    EXPECT_EQ(0, am.Check());
}

TEST_F(AddrMan, AddPlacesInTheSourcesNewBucket)
{
    CAddrMan am;
    CAddress a = Addr(1);
    CNetAddr src = Source(3);
    LogTail log;
    ASSERT_TRUE(am.Add(a, src));
    EXPECT_NE(std::string::npos, log.Text().find("Added " + a.ToStringIPPort() + " from " + src.ToString() + ": 0 tried, 1 new\n"));
    EXPECT_EQ(1, am.size());
    EXPECT_EQ(1, am.NewCount());

    CAddrInfo info;
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ(1, info.nRefCount);
    EXPECT_FALSE(info.fTried);
    EXPECT_EQ(src, info.addrSource);
    int b = info.GetNewBucket(am.GetBucketKey(), src);
    EXPECT_EQ(1u, am.BucketIds(false, b).size());
    EXPECT_EQ(1, CountIn(am, false));

    // The same report again adds no reference: the bucket is the same.
    for (int i = 1; i <= 20; i++)
        EXPECT_FALSE(am.Add(Addr(1, 8333, NOW + i), src));
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ(1, info.nRefCount);
    EXPECT_EQ(0, am.Check());
}

TEST_F(AddrMan, TimePenaltyAndServiceBits)
{
    CAddrMan am;
    CAddress a = Addr(2);
    a.nServiceBits = 1;
    ASSERT_TRUE(am.Add(a, Source(1), 7200));
    CAddrInfo info;
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ((unsigned int)(NOW - 7200), info.nLastSeen);

    // A later report moves the time when it is more than the interval (1 hour when recent) ahead.
    CAddress later = Addr(2, 8333, NOW - 7200 + 3000);
    later.nServiceBits = 4;
    am.Add(later, Source(1));
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ((unsigned int)(NOW - 7200), info.nLastSeen); // within the hour: kept
    EXPECT_EQ(5u, info.nServiceBits);                      // services are merged anyway
    am.Add(Addr(2, 8333, NOW), Source(1));
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ((unsigned int)NOW, info.nLastSeen);
}

TEST_F(AddrMan, ReferencesFromOtherSourcesAreCapped)
{
    CAddrMan am;
    CAddress a = Addr(5);
    ASSERT_TRUE(am.Add(a, Source(0)));
    int nMax = 1;
    // Later times within the update interval leave the stored time alone, so each report may
    // add a reference.
    for (int i = 1; i < 400; i++) {
        am.Add(Addr(5, 8333, NOW + i), Source(i));
        CAddrInfo info;
        ASSERT_TRUE(am.GetInfo(a, info));
        EXPECT_LE(info.nRefCount, AM_NEW_BUCKETS_PER_ADDRESS);
        nMax = std::max(nMax, info.nRefCount);
    }
    EXPECT_GE(nMax, 2); // later reports from other groups do add references
    EXPECT_EQ(1, am.size());
    EXPECT_EQ(0, am.Check());
}

TEST_F(AddrMan, OtherPortKeepsStoredPortAndIsIgnored)
{
    CAddrMan am;
    ASSERT_TRUE(am.Add(Addr(7, 1000), Source(1)));
    EXPECT_FALSE(am.Add(Addr(7, 2000), Source(1)));
    CAddrInfo info;
    ASSERT_TRUE(am.GetInfo(Addr(7), info));
    EXPECT_EQ(1000, info.GetPort());

    LogTail log;
    am.Good(Addr(7, 2000), NOW);
    am.Attempt(Addr(7, 2000), NOW);
    am.Connected(Addr(7, 2000), NOW + 5000);
    ASSERT_TRUE(am.GetInfo(Addr(7), info));
    EXPECT_FALSE(info.fTried);
    EXPECT_EQ(0, info.nLastGood);
    EXPECT_EQ(0, info.nAttemptCount);
    EXPECT_EQ(0, info.nLastTryTime);
    EXPECT_EQ(std::string::npos, log.Text().find("Moving"));

    am.Attempt(Addr(7, 1000), NOW + 10);
    am.Connected(Addr(7, 1000), NOW + 1000); // within 20 minutes of the last time: unchanged
    ASSERT_TRUE(am.GetInfo(Addr(7), info));
    EXPECT_EQ(1, info.nAttemptCount);
    EXPECT_EQ(NOW + 10, info.nLastTryTime);
    EXPECT_EQ((unsigned int)NOW, info.nLastSeen);
    am.Connected(Addr(7, 1000), NOW + 1201);
    ASSERT_TRUE(am.GetInfo(Addr(7), info));
    EXPECT_EQ((unsigned int)(NOW + 1201), info.nLastSeen);
}

TEST_F(AddrMan, GoodMovesToTriedOnce)
{
    CAddrMan am;
    CAddress a = Addr(9);
    ASSERT_TRUE(am.Add(a, Source(1)));
    am.Attempt(a, NOW - 50);
    LogTail log;
    am.Good(a, NOW + 5);
    EXPECT_NE(std::string::npos, log.Text().find("Moving " + a.ToString() + " to tried\n"));
    CAddrInfo info;
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_TRUE(info.fTried);
    EXPECT_EQ(0, info.nRefCount);
    EXPECT_EQ(0, info.nAttemptCount);
    EXPECT_EQ(NOW + 5, info.nLastGood);
    EXPECT_EQ(NOW + 5, info.nLastTryTime);
    EXPECT_EQ((unsigned int)(NOW + 5), info.nLastSeen);
    EXPECT_EQ(1, am.TriedCount());
    EXPECT_EQ(0, am.NewCount());
    EXPECT_EQ(1u, am.BucketIds(true, info.GetTriedBucket(am.GetBucketKey())).size());
    EXPECT_EQ(0, CountIn(am, false));

    LogTail log2;
    am.Good(a, NOW + 9);
    EXPECT_EQ(std::string::npos, log2.Text().find("Moving"));
    ASSERT_TRUE(am.GetInfo(a, info));
    EXPECT_EQ(NOW + 9, info.nLastGood);
    // A tried address is not referenced again by new reports.
    EXPECT_FALSE(am.Add(Addr(9, 8333, NOW + 500000), Source(2)));
    EXPECT_EQ(0, CountIn(am, false));
    EXPECT_EQ(0, am.Check());
}

TEST(AddrInfo, BucketPlacement)
{
    std::vector<unsigned char> key1(32, 1), key2(32, 2);
    // New buckets depend only on the address group and the source group.
    CAddrInfo a(CAddress(CService("250.1.2.3", 8333)), CNetAddr("251.4.5.6"));
    CAddrInfo sameGroups(CAddress(CService("250.1.99.1", 1)), CNetAddr("251.4.200.7"));
    EXPECT_EQ(a.GetNewBucket(key1), sameGroups.GetNewBucket(key1));
    EXPECT_EQ(a.GetNewBucket(key1, CNetAddr("9.9.9.9")), a.GetNewBucket(key1, CNetAddr("9.9.1.1")));
    EXPECT_EQ(a.GetNewBucket(key1), a.GetNewBucket(key1, CNetAddr("251.4.5.6")));

    // One source group reaches at most 32 new buckets; many source groups reach most of them.
    std::set<int> fromOneSource, fromManySources;
    for (uint32_t i = 0; i < 4000; i++) {
        CAddrInfo info(Addr(i), CNetAddr("251.4.5.6"));
        fromOneSource.insert(info.GetNewBucket(key1));
        fromManySources.insert(info.GetNewBucket(key1, Source(i)));
    }
    EXPECT_LE(fromOneSource.size(), (size_t)AM_NEW_BUCKETS_PER_SOURCE_GROUP);
    EXPECT_GE(fromOneSource.size(), 20u);
    EXPECT_GT(fromManySources.size(), 200u);

    // One address group reaches at most 4 tried buckets, whatever the hosts and ports.
    std::set<int> tried, triedOtherKey, triedAll;
    for (int port = 1; port < 2000; port++) {
        CAddrInfo info(CAddress(CService(CNetAddr(strprintf("250.1.%d.%d", port % 250, port / 250).c_str()), port)), CNetAddr("251.4.5.6"));
        tried.insert(info.GetTriedBucket(key1));
        triedOtherKey.insert(info.GetTriedBucket(key2));
        CAddrInfo spread(Addr(port, port), CNetAddr("251.4.5.6"));
        triedAll.insert(spread.GetTriedBucket(key1));
    }
    EXPECT_EQ((size_t)AM_TRIED_BUCKETS_PER_GROUP, tried.size());
    EXPECT_EQ((size_t)AM_TRIED_BUCKETS_PER_GROUP, triedOtherKey.size());
    EXPECT_NE(tried, triedOtherKey);
    EXPECT_EQ((size_t)AM_TRIED_BUCKET_COUNT, triedAll.size());
}

TEST(AddrInfo, BucketHashLayout)
{
    // The hash streams: CompactSize-prefixed vectors and 64-bit little-endian numbers.
    std::vector<unsigned char> key(32);
    for (int i = 0; i < 32; i++)
        key[i] = i;
    CAddrInfo info(CAddress(CService("250.1.2.3", 0x1234)), CNetAddr("251.4.5.6"));
    auto h64 = [](const CDataStream& ss) { return Hash2(ss.begin(), ss.end()).GetLow64(); };

    CDataStream s1(SERTYPE_HASH, 0);
    s1 << key << info.GetKey();
    CDataStream s2(SERTYPE_HASH, 0);
    s2 << key << info.GetGroup() << (uint64_t)(h64(s1) % 4);
    EXPECT_EQ((int)(h64(s2) % 64), info.GetTriedBucket(key));

    CDataStream n1(SERTYPE_HASH, 0);
    n1 << key << info.GetGroup() << info.addrSource.GetGroup();
    CDataStream n2(SERTYPE_HASH, 0);
    n2 << key << info.addrSource.GetGroup() << (uint64_t)(h64(n1) % 32);
    EXPECT_EQ((int)(h64(n2) % 256), info.GetNewBucket(key));
}

TEST(AddrInfo, TerribleAndChance)
{
    struct Case {
        const char* what;
        int64_t lastTry;
        int64_t lastSeen;
        int64_t lastGood;
        int attempts;
        bool terrible;
    };
    const Case cases[] = {
        {"fresh", 0, NOW - 100, 0, 0, false},
        {"tried 30 seconds ago, time 0", NOW - 30, 0, 0, 5, false},
        {"tried 61 seconds ago, time 0", NOW - 61, 0, 0, 0, true},
        {"time 0", 0, 0, 0, 0, true},
        {"more than 10 minutes ahead", 0, NOW + 601, 0, 0, true},
        {"10 minutes ahead", 0, NOW + 600, 0, 0, false},
        {"seen 30 days ago", 0, NOW - 30 * 86400, 0, 0, false},
        {"seen over 30 days ago", 0, NOW - 30 * 86400 - 1, 0, 0, true},
        {"3 failures, never good", 0, NOW, 0, 3, true},
        {"2 failures, never good", 0, NOW, 0, 2, false},
        {"10 failures, good 8 days ago", 0, NOW, NOW - 8 * 86400, 10, true},
        {"9 failures, good 8 days ago", 0, NOW, NOW - 8 * 86400, 9, false},
        {"10 failures, good 6 days ago", 0, NOW, NOW - 6 * 86400, 10, false},
    };
    for (const Case& c : cases) {
        CAddrInfo info(CAddress(CService("250.1.2.3", 1)), CNetAddr("251.4.5.6"));
        info.nLastTryTime = c.lastTry;
        info.nLastSeen = (unsigned int)c.lastSeen;
        info.nLastGood = c.lastGood;
        info.nAttemptCount = c.attempts;
        EXPECT_EQ(c.terrible, info.IsTerrible(NOW)) << c.what;
    }

    CAddrInfo info(CAddress(CService("250.1.2.3", 1)), CNetAddr("251.4.5.6"));
    info.nLastSeen = NOW;
    info.nLastTryTime = NOW - 10000;
    EXPECT_DOUBLE_EQ(1.0, info.GetChance(NOW));
    info.nLastSeen = NOW - 600;
    EXPECT_DOUBLE_EQ(0.5, info.GetChance(NOW));
    info.nAttemptCount = 2;
    EXPECT_DOUBLE_EQ(0.5 / 1.5 / 1.5, info.GetChance(NOW));
    info.nLastTryTime = NOW - 599;
    EXPECT_DOUBLE_EQ(0.5 / 1.5 / 1.5 * 0.01, info.GetChance(NOW));
    info.nLastTryTime = NOW + 100; // a try in the future counts as recent
    info.nLastSeen = NOW + 100;    // and a future time as just seen
    info.nAttemptCount = 0;
    EXPECT_DOUBLE_EQ(0.01, info.GetChance(NOW));
}

TEST_F(AddrMan, SelectFromTheTablesThatHoldEntries)
{
    CAddrMan am;
    EXPECT_FALSE(am.Select(50).IsValid());

    ASSERT_TRUE(am.Add(Addr(1), Source(1)));
    ASSERT_TRUE(am.Add(Addr(2), Source(2)));
    for (int bias : {1, 50, 99}) {
        for (int i = 0; i < 20; i++) {
            CAddress sel = am.Select(bias);
            EXPECT_TRUE(sel == Addr(1) || sel == Addr(2)) << sel.ToString();
        }
    }

    // Only tried entries: every selection is one of them.
    am.Good(Addr(1), NOW);
    am.Good(Addr(2), NOW);
    ASSERT_EQ(2, am.TriedCount());
    ASSERT_EQ(0, am.NewCount());
    for (int bias : {1, 99}) {
        for (int i = 0; i < 20; i++) {
            CAddress sel = am.Select(bias);
            EXPECT_TRUE(sel == Addr(1) || sel == Addr(2));
        }
    }

    // One tried and one new entry: both tables are chosen.
    ASSERT_TRUE(am.Add(Addr(3), Source(3)));
    std::set<std::string> seen;
    for (int i = 0; i < 400; i++)
        seen.insert(am.Select(50).ToString());
    EXPECT_EQ(3u, seen.size());
}

TEST_F(AddrMan, GetAddrSamplesDistinctAddresses)
{
    CAddrMan am;
    for (uint32_t i = 0; i < 10; i++)
        ASSERT_TRUE(am.Add(Addr(i), Source(i)));
    EXPECT_EQ(2u, am.GetAddr().size()); // 10 x 23 / 100

    for (uint32_t i = 10; i < 15000; i++)
        am.Add(Addr(i), Source(i % 500));
    ASSERT_GT(am.size(), 2500 * 100 / 23);
    std::vector<CAddress> v = am.GetAddr();
    EXPECT_EQ((size_t)AM_GETADDR_MAX, v.size());
    std::set<CService> distinct(v.begin(), v.end());
    EXPECT_EQ(v.size(), distinct.size());
    EXPECT_EQ(0, am.Check());
}

TEST_F(AddrMan, FullTriedBucketEvictsIntoNewTable)
{
    CAddrMan am;
    std::vector<unsigned char> key = am.GetBucketKey();
    // Find 65 addresses whose tried bucket is that of the first.
    std::vector<CAddress> same;
    int target = -1;
    for (uint32_t i = 0; same.size() < 65 && i < 2000000; i++) {
        CAddress a = Addr(i);
        int b = CAddrInfo(a, Source(1)).GetTriedBucket(key);
        if (target == -1)
            target = b;
        if (b == target)
            same.push_back(a);
    }
    ASSERT_EQ(65u, same.size());
    for (size_t i = 0; i < same.size(); i++)
        ASSERT_TRUE(am.Add(same[i], Source(i)));
    for (size_t i = 0; i < same.size(); i++)
        am.Good(same[i], NOW + i);

    EXPECT_EQ(64u, am.BucketIds(true, target).size());
    EXPECT_EQ(64, am.TriedCount());
    EXPECT_EQ(1, am.NewCount());
    EXPECT_EQ(65, am.size());
    int nEvicted = 0;
    for (const CAddress& a : same) {
        CAddrInfo info;
        ASSERT_TRUE(am.GetInfo(a, info));
        if (!info.fTried) {
            nEvicted++;
            EXPECT_EQ(1, info.nRefCount);
            EXPECT_LT(info.nLastGood, NOW + 64); // never the one just made good
        }
    }
    EXPECT_EQ(1, nEvicted);
    EXPECT_EQ(0, am.Check());
}

TEST_F(AddrMan, InvariantsHoldUnderRandomOperations)
{
    CAddrMan am;
    am.SetConsistencyChecks(true); // every operation verifies the tables after it ran
    // Entries 0..999 spread over many groups; 1000..1499 share one /16 group, so their four
    // tried buckets overflow. Most reports come from two source groups, so their new buckets
    // overflow too.
    auto poolAddr = [](uint32_t n, unsigned short port, int64_t nTime) {
        if (n < 1000)
            return Addr(n, port, nTime);
        CAddress a(CService(CNetAddr(strprintf("30.1.%u.%u", (n >> 8) & 0xff, n & 0xff).c_str()), port));
        a.nLastSeen = (unsigned int)nTime;
        return a;
    };
    auto source = []() { return GetRandInt(3) == 0 ? Source(GetRandInt(300)) : Source(GetRandInt(2)); };
    const uint32_t nPool = 1500;
    int64_t nNow = NOW;
    size_t nFullTried = 0, nFullNew = 0;
    for (int op = 0; op < 100000; op++) {
        uint32_t n = (uint32_t)GetRand(nPool);
        int kind = GetRandInt(100);
        if (kind < 40) {
            CAddress a = poolAddr(n, 8333 + GetRandInt(2), nNow - GetRandInt(40 * 86400) + 3600);
            am.Add(a, source(), GetRandInt(3) == 0 ? GetRandInt(7200) : 0);
        } else if (kind < 45) {
            std::vector<CAddress> v;
            for (int i = 0; i < 10; i++)
                v.push_back(poolAddr((uint32_t)GetRand(nPool), 8333, nNow - GetRandInt(86400)));
            am.Add(v, source());
        } else if (kind < 60) {
            am.Good(poolAddr(n, 8333 + GetRandInt(2), 0), nNow);
        } else if (kind < 75) {
            am.Attempt(poolAddr(n, 8333, 0), nNow);
        } else if (kind < 80) {
            am.Connected(poolAddr(n, 8333, 0), nNow);
        } else if (kind < 99) {
            CAddress sel = am.Select(1 + GetRandInt(99));
            if (am.size() > 0) {
                ASSERT_TRUE(sel.IsRoutable());
            }
        } else {
            std::vector<CAddress> v = am.GetAddr();
            ASSERT_EQ((size_t)std::min(am.size() * 23 / 100, AM_GETADDR_MAX), v.size());
        }
        if (op % 100 == 0) {
            nNow += 600;
            SetMockTime(nNow);
        }
        if (op % 5000 == 0) {
            ASSERT_EQ(0, am.Check()) << op; // with the bucket hashes
        }
        if (op % 1000 == 0) {
            for (int b = 0; b < AM_TRIED_BUCKET_COUNT; b++)
                nFullTried += am.BucketIds(true, b).size() == (size_t)AM_TRIED_BUCKET_SIZE;
            for (int b = 0; b < AM_NEW_BUCKET_COUNT; b++)
                nFullNew += am.BucketIds(false, b).size() == (size_t)AM_NEW_BUCKET_SIZE;
        }
    }
    EXPECT_EQ(0, am.Check());
    EXPECT_GT(am.TriedCount(), 10);
    EXPECT_GT(am.NewCount(), 10);
    // The eviction paths ran: buckets of both tables were full along the way.
    EXPECT_GT(nFullTried, 0u);
    EXPECT_GT(nFullNew, 0u);
}

namespace {

// The attempt counts of the peers-file test: few attempts first, then counts whose chance the
// repeated division by 1.5 takes to 0 (2,000 and up) and the largest a file can store.
const int STORED_ATTEMPTS[] = {0, 1, 2, 3, 2000, 100000, 2147483647, 2147483647};
const int STORED_COUNT = sizeof(STORED_ATTEMPTS) / sizeof(STORED_ATTEMPTS[0]);

// A peers.dat of new entries Addr(0..) whose stored attempt counts are vAttempts
// (STORED_ATTEMPTS by default), read back into am through the file reader.
void LoadStoredAttempts(CAddrMan& am, const std::vector<int>& vAttempts = std::vector<int>(STORED_ATTEMPTS, STORED_ATTEMPTS + STORED_COUNT))
{
    const int STORED_COUNT = (int)vAttempts.size();
    CAddrMan writer;
    for (int i = 0; i < STORED_COUNT; i++)
        ASSERT_TRUE(writer.Add(Addr(i), Source(i)));
    TempDir dir;
    CAddrDB db(dir.path() / "peers.dat");
    ASSERT_TRUE(db.Write(writer));
    Bytes file;
    {
        std::ifstream in(db.Path().string(), std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Message start, format, key, three counts; then 62-byte entries in id order, each ending
    // in its int32 attempt count.
    const size_t nFirstEntry = 4 + 1 + 33 + 12;
    ASSERT_GT(file.size(), nFirstEntry + 62 * STORED_COUNT + 32);
    for (int i = 0; i < STORED_COUNT; i++) {
        const int32_t n = vAttempts[i];
        std::memcpy(&file[nFirstEntry + 62 * i + 58], &n, 4); // little-endian on this platform
    }
    const uint256 hash = Hash2(file.begin(), file.end() - 32);
    std::memcpy(&file[file.size() - 32], hash.begin(), 32);
    {
        std::ofstream out(db.Path().string(), std::ios::binary | std::ios::trunc);
        out.write((const char*)file.data(), file.size());
    }
    ASSERT_TRUE(db.Read(am));
    ASSERT_EQ(STORED_COUNT, am.NewCount());
    for (int i = 0; i < STORED_COUNT; i++) {
        CAddrInfo info;
        ASSERT_TRUE(am.GetInfo(Addr(i), info));
        ASSERT_EQ(vAttempts[i], info.nAttemptCount) << i;
    }
}

// The share of selections each of the manager's new entries should get, from the selection
// rule itself: each round picks a non-empty bucket and a place in it uniformly and accepts with
// min(1, factor x chance), the factor growing by 1.2 per refusal. The chance of an entry just
// seen is 1 / 1.5 per attempt, taken as 0 for the huge counts.
std::map<CService, double> ExpectedShares(const CAddrMan& am, const std::vector<CAddrInfo>& entries)
{
    std::map<int, CService> byId;
    std::vector<std::vector<int> > buckets;
    for (int b = 0; b < AM_NEW_BUCKET_COUNT; b++)
        if (!am.BucketIds(false, b).empty())
            buckets.push_back(am.BucketIds(false, b));
    std::map<CService, double> pick, chance, share;
    for (const CAddrInfo& info : entries)
        chance[info] = info.nAttemptCount < 100 ? std::pow(1.5, -info.nAttemptCount) : 0.0;
    // Ids are the entries' order in the file, which is entries' order.
    for (const std::vector<int>& bucket : buckets)
        for (int nId : bucket)
            pick[entries.at(nId)] += 1.0 / buckets.size() / bucket.size();
    double fLeft = 1.0, fFactor = 1.0;
    for (int round = 0; round < 10000 && fLeft > 1e-12; round++, fFactor *= 1.2) {
        double fAccepted = 0;
        for (const std::pair<const CService, double>& p : pick) {
            const double f = fLeft * p.second * std::min(1.0, fFactor * chance[p.first]);
            share[p.first] += f;
            fAccepted += f;
        }
        fLeft -= fAccepted;
    }
    return share;
}

} // namespace

// Each failed attempt divides an entry's chance by 1.5, computed at once for any count, never
// below a floor, so that a selection ends after a bounded number of refusals.
TEST(AddrInfo, ChanceForAnyAttemptCount)
{
    CAddrInfo info(CAddress(CService("250.1.2.3", 1)), CNetAddr("251.4.5.6"));
    info.nLastSeen = NOW - 600;
    info.nLastTryTime = NOW - 10000;
    double fLoop = 0.5;
    for (int n = 0; n <= 60; n++, fLoop /= 1.5) {
        info.nAttemptCount = n;
        EXPECT_NEAR(fLoop, info.GetChance(NOW), fLoop * 1e-13) << n;
    }
    info.nAttemptCount = -5; // a stored negative count divides nothing
    EXPECT_DOUBLE_EQ(0.5, info.GetChance(NOW));

    const struct {
        int nAttempts;
        int64_t nLastTry;
    } cases[] = {{2000, 0}, {100000, 0}, {100000, NOW - 10}, {std::numeric_limits<int>::max(), NOW - 10}};
    std::set<double> floors;
    // Its speed is measured by bench_addrman (BM_ChanceHugeAttemptCount). Here a hang guard only:
    // one division per stored attempt takes some 30 s for 2^31-1 attempts, a power microseconds.
    const auto tStart = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        info.nAttemptCount = c.nAttempts;
        info.nLastTryTime = c.nLastTry;
        const double fChance = info.GetChance(NOW);
        EXPECT_LT(fChance, 1e-20) << c.nAttempts;
        // The refusals of one selection stay few: the factor 1.2^n reaches 1 / chance quickly.
        EXPECT_LT(-std::log(fChance) / std::log(1.2), 400.0) << c.nAttempts << " attempts, chance " << fChance;
        floors.insert(fChance);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(10))
        << "hang guard: the chances of huge attempt counts are computed per attempt";
    EXPECT_EQ(1u, floors.size()) << "every tiny chance meets the same floor";
}

// A peers.dat whose entries store 2,000, 10^5 and 2^31-1 attempts: selection still returns at
// once, and entries with few attempts keep the share of selections the rule gives them.
TEST_F(AddrMan, SelectEndsWithHugeStoredAttemptCounts)
{
    CAddrMan am;
    LoadStoredAttempts(am);
    if (HasFatalFailure())
        return;
    std::vector<CAddrInfo> entries;
    for (int i = 0; i < STORED_COUNT; i++) {
        CAddrInfo info;
        ASSERT_TRUE(am.GetInfo(Addr(i), info));
        // A chance too small for the factor to reach would stall the selections below: stop
        // before them.
        const double fChance = info.GetChance(NOW);
        ASSERT_LT(-std::log(fChance) / std::log(1.2), 400.0) << STORED_ATTEMPTS[i] << " attempts, chance " << fChance;
        entries.push_back(info);
    }

    // The cost of a selection is its refusals: the factor grows by 1.2 per refusal and meets the
    // floor's 1 / AM_MIN_CHANCE after this many, when the entry drawn is taken for certain.
    const int nMaxRefusals = (int)std::ceil(std::log(1 / AM_MIN_CHANCE) / std::log(1.2));
    ASSERT_EQ(379, nMaxRefusals);
    const int nSelections = 4000;
    std::map<CService, int> count;
    int nMostRefusals = 0;
    const auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < nSelections; i++) {
        count[am.Select(50)]++;
        nMostRefusals = std::max(nMostRefusals, am.LastSelectRefusals());
    }
    EXPECT_LE(nMostRefusals, nMaxRefusals) << "a selection went on past the floor";
    EXPECT_GT(nMostRefusals, 0) << "no selection refused an entry";
    // Timed by bench_addrman; here a hang guard (the selections take milliseconds).
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(60))
        << "hang guard: " << nSelections << " selections";

    // Wide margins (some 6 standard deviations at 4,000 selections); a rule without the
    // division, or with a floor that matters for few attempts, is far outside them.
    const std::map<CService, double> expected = ExpectedShares(am, entries);
    for (int i = 0; i < STORED_COUNT; i++) {
        const double fShare = (double)count[entries[i]] / nSelections;
        EXPECT_NEAR(expected.at(entries[i]), fShare, 0.045) << STORED_ATTEMPTS[i] << " attempts";
    }
    // Fewer attempts win, where the bucket layout (random per address manager) does not offset
    // it: compared only where the rule's shares lie clearly apart (some 4 standard deviations
    // of a difference at 4,000 selections).
    for (int i = 0; i + 1 < 4; i++)
        if (expected.at(entries[i]) > expected.at(entries[i + 1]) + 0.04) {
            EXPECT_GT(count[entries[i]], count[entries[i + 1]]) << STORED_ATTEMPTS[i] << " against " << STORED_ATTEMPTS[i + 1] << " attempts";
        }
    for (int i = 4; i < STORED_COUNT; i++)
        EXPECT_LT(count[entries[i]], nSelections / 100) << STORED_ATTEMPTS[i] << " attempts";
    EXPECT_EQ(0, am.Check());
}

// Where every entry stores 2^31-1 attempts, each selection refuses until the factor nears the
// floor: the count of refusals is the cost, never above the floor's bound. A factor that grows
// more slowly, or a floor that does not hold, shows in that count.
TEST_F(AddrMan, SelectAmongOnlyHugeAttemptCountsEndsAtTheFloorsBound)
{
    CAddrMan am;
    LoadStoredAttempts(am, std::vector<int>(6, std::numeric_limits<int>::max()));
    if (HasFatalFailure())
        return;
    const int nMaxRefusals = (int)std::ceil(std::log(1 / AM_MIN_CHANCE) / std::log(1.2));
    int nFewest = std::numeric_limits<int>::max(), nMost = 0;
    for (int i = 0; i < 50; i++) {
        const CAddress addr = am.Select(50);
        ASSERT_TRUE(addr.IsValid());
        nFewest = std::min(nFewest, am.LastSelectRefusals());
        nMost = std::max(nMost, am.LastSelectRefusals());
    }
    EXPECT_LE(nMost, nMaxRefusals);
    // The chance stays at the floor until the factor nears 1 / AM_MIN_CHANCE: a selection ends
    // before 219 refusals with a chance of 5 * 1.2^219 * AM_MIN_CHANCE = 1e-12 (one in 10^9 runs
    // of 50 selections); a floor that
    // does not hold (a higher one) ends them far sooner.
    EXPECT_GE(nFewest, nMaxRefusals - 160);
    EXPECT_EQ(0, am.Check());
}
