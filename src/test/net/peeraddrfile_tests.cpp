/*
 * Drives CAddrDB through real files in a temporary directory and compares the bytes on disk, the
 * log text and the reloaded CAddrMan. One group of tests writes a manager and reads it back; the
 * other builds files by hand, with Head and Put laying down the body and Sealed adding the message
 * start and checksum, so that damage inside a file with a valid checksum reaches the parser. The
 * clock and the message start are process-wide, so the fixture fixes the first before each test
 * and restores both afterwards.
 */
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/peeraddrfile.h"
#include "net/protocol.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int64_t NOW = 1700000000;

// TearDown also runs after a failed ASSERT has left the test body early, so a test that switched
// networks or stopped halfway cannot pass its clock or message start on to the next one.
class PeersFile : public ::testing::Test
{
protected:
    void SetUp() override { SetMockTime(NOW); }
    void TearDown() override
    {
        SetMockTime(0);
        SelectMessageStart(false);
    }
    boost::filesystem::path File() const { return dir.path() / "peers.dat"; }
    TempDir dir;
};

// Gives a different address for each index used here: n % 100 goes into the first octet, n / 100
// into the second and n / 25600 into the low 16 bits. Addr(7777) is 97.77.0.0. The last-seen time
// is set to NOW, matching the mocked clock.
CAddress Addr(uint32_t n, unsigned short port = 8333)
{
    struct in_addr a;
    a.s_addr = htonl(((20 + n % 100) << 24) | (((n / 100) & 0xff) << 16) | ((n / 25600) & 0xffff));
    CAddress addr(CService(a, port));
    addr.nLastSeen = (unsigned int)NOW;
    return addr;
}

CNetAddr Source(uint32_t n)
{
    struct in_addr a;
    a.s_addr = htonl(0x50000000u + (n << 16));
    return CNetAddr(a);
}

Bytes ReadAll(const boost::filesystem::path& p)
{
    std::ifstream in(p.string(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const boost::filesystem::path& p, const Bytes& b)
{
    std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
    out.write((const char*)b.data(), b.size());
}

// A file body with the message start in front and a correct checksum behind.
Bytes Sealed(const Bytes& body)
{
    Bytes file(4 + body.size());
    std::memcpy(file.data(), pchMessageStart, 4);
    std::copy(body.begin(), body.end(), file.begin() + 4);
    // The hash is taken before it is appended and covers the message start as well as the body,
    // the same range the writer's checksum covers.
    uint256 h = Hash2(file.begin(), file.end());
    file.insert(file.end(), h.begin(), h.end());
    return file;
}

// Appends the disk serialization of one value. The argument's type decides the width: an int takes
// four bytes, the format needs its cast to unsigned char to take one, and a vector brings its
// length in front.
template <typename T>
void Put(Bytes& out, const T& value)
{
    CDataStream ss(SERTYPE_DISK, 0);
    ss << value;
    out.insert(out.end(), ss.begin(), ss.end());
}

// The head of a body: format, a 32-byte key, the counts.
Bytes Head(const std::vector<unsigned char>& key, int nNew, int nTried, int nBuckets)
{
    Bytes b;
    Put(b, (unsigned char)0);
    Put(b, key);
    Put(b, nNew);
    Put(b, nTried);
    Put(b, nBuckets);
    return b;
}

// The last-good time and attempt count are set to non-zero values, so a reader that skipped them
// would not pass by default.
CAddrInfo Entry(uint32_t n, uint32_t src)
{
    CAddrInfo info(Addr(n), Source(src));
    info.nLastGood = NOW - 10;
    info.nAttemptCount = 2;
    return info;
}

// A manager with entries in both tables.
void Fill(CAddrMan& am, uint32_t nAdd, uint32_t nGood)
{
    for (uint32_t i = 0; i < nAdd; i++)
        am.Add(Addr(i), Source(i % 400));
    // Every third address is marked good. The callers keep nGood * 3 within nAdd, so each address
    // was offered to Add first; for 20000 and 6000 the last one is index 17997.
    for (uint32_t i = 0; i < nGood; i++)
        am.Good(Addr(i * 3), NOW + i);
}

} // namespace

TEST_F(PeersFile, EmptyManagerFileLayout)
{
    CAddrMan am;
    CAddrDB db(File());
    ASSERT_TRUE(db.Write(am));
    Bytes file = ReadAll(File());
    ASSERT_EQ(1106u, file.size()); // 4 + 1 + 33 + 12 + 256 x 4 + 32
    EXPECT_EQ(Bytes(pchMessageStart, pchMessageStart + 4), Bytes(file.begin(), file.begin() + 4));
    EXPECT_EQ(0, file[4]);
    // The length byte of the key, 32. The key itself follows at offsets 6 to 37, the three counts
    // at 38 to 49 and the 256 empty bucket sizes at 50 to 1073.
    EXPECT_EQ(0x20, file[5]);
    std::vector<unsigned char> key = am.GetBucketKey();
    EXPECT_EQ(key, Bytes(file.begin() + 6, file.begin() + 38));
    EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), Bytes(file.begin() + 38, file.begin() + 50)); // 0, 0, 256
    for (size_t i = 50; i < 50 + 1024; i++)
        ASSERT_EQ(0, file[i]) << i;
    uint256 h = Hash2(file.begin(), file.end() - 32);
    EXPECT_EQ(Bytes(h.begin(), h.end()), Bytes(file.end() - 32, file.end()));

    // No temporary file is left beside it.
    int nFiles = 0;
    for (boost::filesystem::directory_iterator it(dir.path()); it != boost::filesystem::directory_iterator(); ++it)
        nFiles++;
    EXPECT_EQ(1, nFiles);

    CAddrMan back;
    // Gives the target an entry and its own key, so the checks below prove that Read replaces the
    // old contents instead of merging into them.
    back.Add(Addr(1), Source(1));
    ASSERT_TRUE(db.Read(back));
    EXPECT_EQ(0, back.size());
    EXPECT_EQ(key, back.GetBucketKey());
    EXPECT_EQ(0, back.Check());
}

TEST_F(PeersFile, FullTableRoundTripRewritesTheSameBytes)
{
    CAddrMan am;
    Fill(am, 20000, 6000);
    ASSERT_GT(am.TriedCount(), 3000);
    ASSERT_GT(am.NewCount(), 8000);
    ASSERT_EQ(0, am.Check());

    CAddrDB db(File());
    ASSERT_TRUE(db.Write(am));
    Bytes first = ReadAll(File());

    CAddrMan back;
    ASSERT_TRUE(db.Read(back));
    EXPECT_EQ(0, back.Check());
    EXPECT_EQ(am.size(), back.size());
    EXPECT_EQ(am.TriedCount(), back.TriedCount());
    EXPECT_EQ(am.NewCount(), back.NewCount());
    EXPECT_EQ(am.GetBucketKey(), back.GetBucketKey());
    // Samples the indexes in steps of 37. An address may be absent from the original manager, and
    // then it has to be absent from the reloaded one too.
    for (uint32_t i = 0; i < 20000; i += 37) {
        CAddrInfo a, b;
        bool fHave = am.GetInfo(Addr(i), a);
        ASSERT_EQ(fHave, back.GetInfo(Addr(i), b)) << i;
        if (!fHave)
            continue;
        EXPECT_EQ(static_cast<const CService&>(a), static_cast<const CService&>(b));
        EXPECT_EQ(a.nLastSeen, b.nLastSeen);
        EXPECT_EQ(a.nServiceBits, b.nServiceBits);
        EXPECT_EQ(a.addrSource, b.addrSource);
        EXPECT_EQ(a.nLastGood, b.nLastGood);
        EXPECT_EQ(a.nAttemptCount, b.nAttemptCount);
        EXPECT_EQ(a.fTried, b.fTried);
        EXPECT_EQ(a.nRefCount, b.nRefCount);
        EXPECT_EQ(0, b.nLastTryTime); // memory only
    }

    // The reloaded manager writes exactly the same file.
    CAddrDB db2(dir.path() / "again.dat");
    ASSERT_TRUE(db2.Write(back));
    // Equal bytes show more than equal fields: the key, the order of the entries and the order
    // inside each bucket list must survive the reload as well.
    EXPECT_EQ(first, ReadAll(dir.path() / "again.dat"));
}

TEST_F(PeersFile, EntryInTwoBucketsIsWrittenOnce)
{
    CAddrMan am;
    CAddress a = Addr(1);
    ASSERT_TRUE(am.Add(a, Source(0)));
    CAddrInfo info;
    // Offers the same address from a new source each time until it sits in a second bucket. One
    // Add need not achieve that, so the loop allows 199 tries, and the assertion after it fails if
    // none worked.
    for (uint32_t i = 1; i < 200; i++) {
        ASSERT_TRUE(am.GetInfo(a, info));
        if (info.nRefCount == 2)
            break;
        CAddress later = Addr(1);
        later.nLastSeen = (unsigned int)(NOW + i); // later, within the update interval
        am.Add(later, Source(i));
    }
    ASSERT_TRUE(am.GetInfo(a, info));
    ASSERT_EQ(2, info.nRefCount);

    CAddrDB db(File());
    ASSERT_TRUE(db.Write(am));
    Bytes file = ReadAll(File());
    // The empty file's 1106 bytes, one 62-byte entry, and a four-byte index in each of the two
    // bucket lists. Writing the entry once per bucket would add another 62.
    EXPECT_EQ(1106u + 62 + 2 * 4, file.size());

    CAddrMan back;
    ASSERT_TRUE(db.Read(back));
    ASSERT_TRUE(back.GetInfo(a, info));
    EXPECT_EQ(2, info.nRefCount);
    EXPECT_EQ(1, back.NewCount());
    EXPECT_EQ(0, back.Check());
}

TEST_F(PeersFile, DamagedFilesAreRefusedWithTheirReason)
{
    CAddrMan am;
    Fill(am, 50, 10);
    CAddrDB db(File());
    ASSERT_TRUE(db.Write(am));
    const Bytes good = ReadAll(File());

    Bytes middle = good;
    middle[middle.size() / 2] ^= 0x01;
    Bytes lastByte = good;
    lastByte.back() ^= 0x80;
    // The double hash of no bytes is a correct checksum for an empty body. This 32-byte file
    // therefore passes the checksum test and fails only when the message start is read, which is
    // why its expected text lacks the 2.
    uint256 hEmpty = Hash2(Bytes());
    Bytes onlyChecksum(hEmpty.begin(), hEmpty.end());
    struct Case {
        const char* what;
        Bytes file;
        const char* text;
    };
    const Case cases[] = {
        {"a changed byte", middle, "CAddrman::Read() : checksum mismatch; data corrupted"},
        {"a changed checksum", lastByte, "CAddrman::Read() : checksum mismatch; data corrupted"},
        {"cut short", Bytes(good.begin(), good.end() - 100), "CAddrman::Read() : checksum mismatch; data corrupted"},
        {"shorter than a checksum", Bytes(good.begin(), good.begin() + 31), "CAddrman::Read() 2 : I/O error or stream data corrupted"},
        {"empty", Bytes(), "CAddrman::Read() 2 : I/O error or stream data corrupted"},
        {"only a checksum", onlyChecksum, "CAddrman::Read() : I/O error or stream data corrupted"},
    };
    for (const Case& c : cases) {
        WriteAll(File(), c.file);
        CAddrMan target;
        target.Add(Addr(7777), Source(1));
        LogTail log;
        EXPECT_FALSE(db.Read(target)) << c.what;
        EXPECT_NE(std::string::npos, log.Text().find(std::string("ERROR: ") + c.text + "\n")) << c.what << "\n" << log.Text();
        EXPECT_EQ(1, target.size()) << c.what; // refused before anything was parsed
    }

    boost::filesystem::remove(File());
    LogTail log;
    CAddrMan target;
    EXPECT_FALSE(db.Read(target));
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: CAddrman::Read() : open failed\n"));
}

// The file is intact and its checksum still matches, so only the message start can cause the
// refusal. Switching back and loading the same file confirms that nothing else was wrong with it.
TEST_F(PeersFile, OtherNetworksFileIsRefused)
{
    CAddrMan am;
    Fill(am, 30, 5);
    CAddrDB db(File());
    ASSERT_TRUE(db.Write(am)); // written on the main network
    SelectMessageStart(true);
    LogTail log;
    CAddrMan back;
    EXPECT_FALSE(db.Read(back));
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: CAddrman::Read() : invalid network magic number\n"));
    EXPECT_EQ(0, back.size());
    SelectMessageStart(false);
    EXPECT_TRUE(db.Read(back));
    EXPECT_EQ(am.size(), back.size());
}

// With a matching checksum and message start, these bodies fail during parsing, when the manager
// may already be partly filled. Unlike the files refused earlier, they cost the target its
// previous entry: it must end up empty and consistent.
TEST_F(PeersFile, SealedButBadContentLeavesAnEmptyManager)
{
    std::vector<unsigned char> key(32, 9);
    Bytes entry;
    Put(entry, Entry(1, 1));
    ASSERT_EQ(62u, entry.size());

    // One new entry listed in bucket 0 under the given index.
    auto withIndex = [&](int nIndex) {
        Bytes b = Head(key, 1, 0, 256);
        b.insert(b.end(), entry.begin(), entry.end());
        Put(b, 1);
        Put(b, nIndex);
        for (int i = 1; i < 256; i++)
            Put(b, 0);
        return b;
    };
    Bytes noEntry = Head(key, 1, 0, 256);
    Bytes negative = Head(key, -1, 0, 256);
    // The limit is 64 buckets of 64 places, 4096 entries; this count is 4097.
    Bytes tooMany = Head(key, 0, 64 * 64 + 1, 256);
    struct Case {
        const char* what;
        Bytes body;
    };
    const Case cases[] = {
        {"bucket index past the entries", withIndex(1)},
        {"negative bucket index", withIndex(-1)},
        {"entry missing", noEntry},
        {"negative count", negative},
        {"more tried entries than places", tooMany},
        {"bucket lists missing", Head(key, 0, 0, 256)},
    };
    CAddrDB db(File());
    for (const Case& c : cases) {
        WriteAll(File(), Sealed(c.body));
        CAddrMan am;
        am.Add(Addr(5), Source(5));
        LogTail log;
        EXPECT_FALSE(db.Read(am)) << c.what;
        EXPECT_NE(std::string::npos, log.Text().find("ERROR: CAddrman::Read() : I/O error or stream data corrupted\n")) << c.what;
        EXPECT_EQ(0, am.size()) << c.what;
        EXPECT_EQ(0, am.Check()) << c.what;
    }

    // The same file with a valid index loads.
    WriteAll(File(), Sealed(withIndex(0)));
    CAddrMan am;
    ASSERT_TRUE(db.Read(am));
    EXPECT_EQ(1, am.size());
    EXPECT_EQ(0, am.Check());
}

TEST_F(PeersFile, OtherBucketCountRehomesEntriesAndFullTriedBucketDrops)
{
    std::vector<unsigned char> key(32, 3);
    // Two new entries; the writer had 2 buckets, whose lists are read and ignored.
    Bytes b = Head(key, 2, 0, 2);
    Put(b, Entry(1, 1));
    Put(b, Entry(2, 2));
    // Bucket 0 lists one entry, index 0, and bucket 1 is empty, so the second entry is in no list.
    // It still has to load with one reference, in the bucket computed from the key and its own
    // source.
    Put(b, 1);
    Put(b, 0);
    Put(b, 0);
    CAddrDB db(File());
    WriteAll(File(), Sealed(b));
    CAddrMan am;
    ASSERT_TRUE(db.Read(am));
    EXPECT_EQ(2, am.NewCount());
    EXPECT_EQ(0, am.Check());
    CAddrInfo info;
    ASSERT_TRUE(am.GetInfo(Addr(2), info));
    EXPECT_EQ(1, info.nRefCount);
    EXPECT_EQ(1u, am.BucketIds(false, info.GetNewBucket(key)).size());
    EXPECT_EQ(Source(2), info.addrSource);
    EXPECT_EQ(2, info.nAttemptCount);

    // 65 tried entries for one tried bucket: the last is dropped and the count reduced.
    std::vector<CAddrInfo> same;
    int target = -1;
    // Keeps the first candidate's tried bucket as the target and collects entries until 65 fall
    // into it. The key used here must be the one written in the head, or the reader would spread
    // them over other buckets.
    for (uint32_t i = 0; same.size() < 65; i++) {
        CAddrInfo e = Entry(i, 1);
        int t = e.GetTriedBucket(key);
        if (target == -1)
            target = t;
        if (t == target)
            same.push_back(e);
    }
    Bytes t = Head(key, 0, 65, 256);
    for (const CAddrInfo& e : same)
        Put(t, e);
    for (int i = 0; i < 256; i++)
        Put(t, 0);
    WriteAll(File(), Sealed(t));
    CAddrMan am2;
    ASSERT_TRUE(db.Read(am2));
    EXPECT_EQ(64, am2.TriedCount());
    EXPECT_EQ(64, am2.size());
    // Entries are placed in file order, so the first 64 fill the bucket and the 65th finds no
    // room.
    EXPECT_FALSE(am2.GetInfo(same.back(), info));
    EXPECT_EQ(0, am2.Check());
}

TEST_F(PeersFile, WriteFailures)
{
    CAddrMan am;
    LogTail log;
    CAddrDB missingDir(dir.path() / "no-such-dir" / "peers.dat");
    EXPECT_FALSE(missingDir.Write(am));
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: CAddrman::Write() : open failed\n"));

    // A non-empty directory where the file should go cannot be renamed over.
    boost::filesystem::create_directories(File() / "inside");
    LogTail log2;
    CAddrDB db(File());
    EXPECT_FALSE(db.Write(am));
    EXPECT_NE(std::string::npos, log2.Text().find("ERROR: CAddrman::Write() : Rename-into-place failed\n"));

    // The default file lives in the network-specific data directory.
    EXPECT_EQ(GetDataDir() / "peers.dat", CAddrDB().Path());
}
