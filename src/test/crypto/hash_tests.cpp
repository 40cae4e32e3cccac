/*
 * Checks the hash helpers against fixed digests and against each other. Hash2 is pinned first with
 * known hex strings, and the HashPair, SerializeHash and CHashWriter tests then use Hash2 over
 * plain bytes as their reference, so a broken Hash2 shows up in many tests at once. Small builders
 * turn strings and counting ranges into byte vectors, and a sample record supplies a serialization
 * that depends on its version. Digests are compared as integers or through GetHex, whose text runs
 * from the last digest byte to the first.
 */
#include "crypto/hash.h"
#include "util/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Copies str.size() bytes, so zero bytes inside the string, as in some MurmurHash3 cases, are
// kept.
std::vector<unsigned char> Bytes(const std::string& str)
{
    return std::vector<unsigned char>(str.begin(), str.end());
}

// The cast keeps the low eight bits, so long ranges wrap: in Range(0, 300) element 255 is ff and
// element 256 is 00 again.
std::vector<unsigned char> Range(int nFirst, int nCount)
{
    std::vector<unsigned char> v;
    for (int i = 0; i < nCount; i++)
        v.push_back((unsigned char)(nFirst + i));
    return v;
}

TEST(Hash2, EmptyRangeIsShaOfShaOfEmptyMessage)
{
    // SHA-256("") = e3b0c442...7852b855; its SHA-256 is 5df6e0e2...5d4c9456, shown reversed.
    const std::vector<unsigned char> vEmpty;
    const uint256 hash = Hash2(vEmpty.begin(), vEmpty.end());
    EXPECT_EQ(hash.GetHex(), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");
    EXPECT_EQ(*hash.begin(), 0x5d); // digest byte 0 is the least significant byte
    // A null pair is an empty range too: no byte lies between the pointers, so the digest must
    // equal the one for empty iterators.
    const unsigned char* p = nullptr;
    EXPECT_EQ(Hash2(p, p), hash);
    EXPECT_EQ(Hash2(vEmpty), hash);
}

TEST(Hash2, RawPointersAndVectorsAgree)
{
    const std::string str = "abc";
    const std::vector<unsigned char> v = Bytes(str);
    const uint256 hash = Hash2(v.begin(), v.end());
    EXPECT_EQ(hash.GetHex(), "58636c3ec08c12d55aedda056d602d5bcca72d8df6a69b519b72d32dc2428b4f");
    EXPECT_EQ(Hash2(str.data(), str.data() + str.size()), hash);
    // Taking &v[0] needs a non-empty vector, which the three bytes of "abc" ensure.
    EXPECT_EQ(Hash2(&v[0], &v[0] + v.size()), hash);
    EXPECT_EQ(Hash2(v), hash);
}

TEST(HashPair, EqualsHash2OfConcatenation)
{
    const std::vector<unsigned char> vLeft = Range(0, 32), vRight = Range(32, 32);
    std::vector<unsigned char> vBoth = vLeft;
    vBoth.insert(vBoth.end(), vRight.begin(), vRight.end());
    const uint256 hash = HashPair(vLeft.begin(), vLeft.end(), vRight.begin(), vRight.end());
    EXPECT_EQ(hash.GetHex(), "ef0339214e2c4c9e430157a6f56921fb6c89f2e20f40ebf46a1b0a7864f4c901");
    EXPECT_EQ(hash, Hash2(vBoth));
    // Order matters: the left node is absorbed first.
    EXPECT_NE(hash, HashPair(vRight.begin(), vRight.end(), vLeft.begin(), vLeft.end()));
    // Merkle nodes are uint256 values hashed by their memory image.
    const uint256 a(std::string("0x1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100"));
    // The hex text has its most significant byte first, so its last pair, 20, is byte 0 in memory.
    // The image of b is therefore 20, 21, ... 3f, the same bytes as vRight.
    const uint256 b(std::string("0x3f3e3d3c3b3a393837363534333231302f2e2d2c2b2a29282726252423222120"));
    EXPECT_EQ(HashPair(a.begin(), a.end(), b.begin(), b.end()), hash);
}

TEST(HashPair, EmptyRangesAreEmptyMessages)
{
    const std::vector<unsigned char> vEmpty, v = Bytes("abc");
    EXPECT_EQ(HashPair(vEmpty.begin(), vEmpty.end(), vEmpty.begin(), vEmpty.end()), Hash2(vEmpty));
    // An empty side contributes no bytes and no separator, so the result is the hash of the other
    // side alone.
    EXPECT_EQ(HashPair(v.begin(), v.end(), vEmpty.begin(), vEmpty.end()), Hash2(v));
    EXPECT_EQ(HashPair(vEmpty.begin(), vEmpty.end(), v.begin(), v.end()), Hash2(v));
}

TEST(ShaRipemdHash, IsRipemdOfSha)
{
    const std::vector<unsigned char> vEmpty, vAbc = Bytes("abc");
    // RIPEMD-160(SHA-256("")) = b472a266...7c3b9fcb in digest byte order.
    const uint160 hashEmpty = ShaRipemdHash(vEmpty);
    EXPECT_EQ(*hashEmpty.begin(), 0xb4);
    EXPECT_EQ(hashEmpty.GetHex(), "cb9f3b7c6fb1cf2c13a40637c189bdd066a272b4");
    EXPECT_EQ(ShaRipemdHash(vAbc.begin(), vAbc.end()).GetHex(), "33dce478a942391c98a36aa5d74424148ce91bbb");
}

// data holds raw bytes. Cases with zero bytes pass an explicit length, because a string built from
// the literal alone would stop at the first zero.
struct MurmurCase {
    unsigned int nSeed;
    std::string data;
    unsigned int nExpected;
};

TEST(MurmurHash3, PublishedVectors)
{
    const MurmurCase cases[] = {
        {0x00000000, "", 0x00000000},
        {0x00000001, "", 0x514E28B7},
        {0xffffffff, "", 0x81F16F39},
        {0x00000000, std::string("\0\0\0\0", 4), 0x2362F9DE},
        {0x00000000, "\xff\xff\xff\xff", 0x76293B50},
        {0x00000000, "\x21\x43\x65\x87", 0xF55B516B},
        {0x5082EDEE, "\x21\x43\x65\x87", 0x2362F9DE},
        // Tails of three, two and one bytes.
        {0x00000000, "\x21\x43\x65", 0x7E4A8634},
        {0x00000000, "\x21\x43", 0xA0F7B07A},
        {0x00000000, "\x21", 0x72661CF4},
        {0x00000000, std::string("\0\0\0", 3), 0x85F0B427},
        {0x00000000, std::string("\0\0", 2), 0x30F4C306},
        {0x00000000, std::string("\0", 1), 0x514E28B7},
        {0x9747b28c, "aaaa", 0x5A97808A},
        {0x9747b28c, "aaa", 0x283E0130},
        {0x9747b28c, "aa", 0x5D211726},
        {0x9747b28c, "a", 0x7FA09EA6},
        {0x9747b28c, "abcd", 0xF0478627},
        {0x9747b28c, "abc", 0xC84A62DD},
        {0x9747b28c, "ab", 0x74875592},
        // Several blocks followed by a tail.
        {0x9747b28c, "Hello, world!", 0x24884CBA},
        {0x000004d2, "Hello, world!", 0xFAF6CDB3},
        {0x9747b28c, "The quick brown fox jumps over the lazy dog", 0x2FA826CD},
    };
    for (const MurmurCase& c : cases) {
        // std::hex stays in force for the rest of the message, so the length prints in hex as
        // well: 43 bytes show as 2b.
        SCOPED_TRACE(testing::Message() << "seed " << std::hex << c.nSeed << " length " << c.data.size());
        EXPECT_EQ(MurmurHash3(c.nSeed, Bytes(c.data)), c.nExpected);
    }
}

// A record with the shape of a transaction's serialization: a version, a byte vector and,
// from version 2, a comment string.
struct CRecord {
    int nVersion = 1;
    std::vector<unsigned char> vchData;
    std::string strComment;

    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, nVersion, nSerType, nSerVersion);
        ::Serialize(s, vchData, nSerType, nSerVersion);
        // Version 1 leaves the comment out altogether instead of writing an empty one, which would
        // still cost a length byte.
        if (nVersion >= 2)
            ::Serialize(s, strComment, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream&, int, int)
    {
    }
    // Has to follow the same fields and the same version condition as Serialize, or the size no
    // longer matches the bytes written. With 300 data bytes, version 1 gives 4 + 3 + 300 = 307,
    // and version 2 with an empty comment 308.
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        unsigned int n = ::GetSerializeSize(nVersion, nSerType, nSerVersion)
                         + ::GetSerializeSize(vchData, nSerType, nSerVersion);
        if (nVersion >= 2)
            n += ::GetSerializeSize(strComment, nSerType, nSerVersion);
        return n;
    }
};

// Produces the reference bytes for SerializeHash, which the test calls without a type or version.
// The two agree only while its defaults serialize the record as these settings do.
std::vector<unsigned char> StreamBytes(const CRecord& rec)
{
    CDataStream ss(SERTYPE_HASH, NET_PROTOCOL_VERSION);
    ss << rec;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

TEST(SerializeHash, EqualsHash2OverStreamBytes)
{
    CRecord rec;
    rec.vchData = Range(0, 300); // a compact size of three bytes
    const std::vector<unsigned char> v1 = StreamBytes(rec);
    EXPECT_EQ(SerializeHash(rec), Hash2(v1));

    // Version 2 with an empty comment adds one byte, the compact size 00.
    CRecord rec2 = rec;
    rec2.nVersion = 2;
    const std::vector<unsigned char> v2 = StreamBytes(rec2);
    ASSERT_EQ(v2.size(), v1.size() + 1);
    EXPECT_EQ(v2.back(), 0x00);
    EXPECT_EQ(SerializeHash(rec2), Hash2(v2));
    EXPECT_NE(SerializeHash(rec2), SerializeHash(rec));
}

TEST(CHashWriter, WritesInPiecesEqualOneShot)
{
    const std::vector<unsigned char> v = Range(0, 200);
    CHashWriter ss(SERTYPE_HASH, 0);
    // The piece length follows from the offset, giving 1, 2, 4, 1, 2, 4 and so on. The piece at
    // offset 127 straddles the 64-byte block boundary at 128, and std::min cuts the last one, at
    // offset 199, from 4 to 1.
    for (size_t i = 0; i < v.size();) {
        const size_t n = std::min<size_t>(i % 7 + 1, v.size() - i);
        ss.write((const char*)&v[i], (int)n);
        i += n;
    }
    EXPECT_EQ(ss.GetHash(), Hash2(v));

    CHashWriter ssEmpty(SERTYPE_HASH, 0);
    EXPECT_EQ(ssEmpty.GetHash(), Hash2(std::vector<unsigned char>()));
}

TEST(CHashWriter, PrimitivesHashTheirWireForm)
{
    const uint256 hashIn(std::string("0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"));
    CHashWriter ss(SERTYPE_HASH, 0);
    ss << hashIn << (uint32_t)7 << std::string("ab");
    std::vector<unsigned char> v(hashIn.begin(), hashIn.end());
    // After the 32 raw bytes of hashIn, which carry no length, come 7 as four little-endian bytes
    // and the string as its length 2 and its characters.
    const unsigned char tail[] = {7, 0, 0, 0, 2, 'a', 'b'};
    v.insert(v.end(), tail, tail + sizeof(tail));
    EXPECT_EQ(ss.GetHash(), Hash2(v));
    EXPECT_EQ(ss.GetType(), SERTYPE_HASH);
    EXPECT_EQ(ss.GetVersion(), 0);
}

} // namespace
