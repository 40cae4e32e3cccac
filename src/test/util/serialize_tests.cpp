/*
 * Pins the byte format of the serialization templates and the behaviour of the sources they run
 * over: CDataStream in memory, CAutoFile and CBufferedFile on disk. Format tests write a value,
 * compare its hex with a literal, and read bytes back into a value. Error tests compare the exact
 * exception text, so rewording a message in the stream classes breaks them. Storage tests read
 * into containers that use CountingAllocator; its counters are globals, so ResetAllocationCounts
 * has to run right before each measured read. Tests of CBufferedFile close the FILE themselves,
 * after the object that reads it is gone.
 */
#include "util/serialize.h"
#include "util/streams.h"

#include "util/uint256.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives two lower-case digits per byte, high half first: 0xfd becomes "fd".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a byte of 0x80 or more in a signed char would give a
    // negative index into the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Turns each pair of digits into one byte. An odd last digit is dropped, since the loop needs two
// digits to go on, and an empty string gives no bytes.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

CDataStream StreamOf(const std::string& hex)
{
    const std::string bytes = Unhex(hex);
    // The range is passed as two pointers, so zero bytes inside the data do not cut it short.
    return CDataStream(bytes.data(), bytes.data() + bytes.size(), SERTYPE_NETWORK, PROTOCOL_VERSION);
}

// Writes in network form, so a type whose fields depend on the stream type shows its network
// layout here. Nothing has been read from the stream, so str() holds everything that was written.
template <typename T>
std::string HexOf(const T& obj)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return Hex(ss.str());
}

// Expects the call to throw std::ios_base::failure with exactly this message.
template <typename F>
void ExpectFailure(F f, const std::string& message)
{
    try {
        f();
        // A call that returns normally is reported here. An exception of another type is not
        // caught and reaches the test framework, which fails the test.
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Records the largest block it hands out, and the most bytes it had out at once.
size_t g_largest_alloc = 0;
size_t g_live_bytes = 0;
size_t g_peak_live_bytes = 0;
size_t g_alloc_count = 0;
// The peak restarts from the live bytes, not from zero, because blocks allocated earlier are still
// held and will be subtracted when freed. Clearing g_live_bytes as well would make that
// subtraction wrap around.
void ResetAllocationCounts()
{
    g_largest_alloc = 0;
    g_peak_live_bytes = g_live_bytes;
    g_alloc_count = 0;
}
// A stateless allocator that forwards to std::allocator and keeps its counts in bytes, not
// elements. Every element type adds to the same globals, so nested containers are measured
// together.
template <typename T>
struct CountingAllocator {
    typedef T value_type;
    CountingAllocator() {}
    // Containers may rebind their allocator to another type, which needs this conversion. There is
    // no state to carry over.
    template <typename U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n)
    {
        g_largest_alloc = std::max(g_largest_alloc, n * sizeof(T));
        g_alloc_count++;
        g_live_bytes += n * sizeof(T);
        g_peak_live_bytes = std::max(g_peak_live_bytes, g_live_bytes);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n)
    {
        // A container must pass the same n it allocated with, which is what brings the live count
        // back to its earlier value.
        g_live_bytes -= n * sizeof(T);
        std::allocator<T>().deallocate(p, n);
    }
};
// Equality has to hold for all instances, since memory from one can be freed through another. It
// also lets a container take over another's storage on a move.
template <typename T, typename U>
bool operator==(const CountingAllocator<T>&, const CountingAllocator<U>&) { return true; }
template <typename T, typename U>
bool operator!=(const CountingAllocator<T>&, const CountingAllocator<U>&) { return false; }

// A record that describes its fields once; the hash form omits its version.
struct Sample {
    int nVersion = 1;
    uint32_t nHeight = 0;
    std::vector<unsigned char> vchScript;
    std::vector<uint256> vHashes;
    std::string strComment;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        // The hash form leaves nVersion out of the bytes, so reading in that form would keep
        // whatever version the object already had.
        if (!(nSerType & SERTYPE_HASH))
            READWRITE(nVersion);
        // The height takes a variable number of bytes: 300 becomes 81 2c, where 0x2c is 300 & 127
        // and 0x81 is (300 >> 7) - 1 with the continuation bit set.
        READWRITE(VARINT(nHeight));
        READWRITE(vchScript);
        READWRITE(vHashes);
        // This test works on reading only because nVersion comes first: by now it holds the value
        // just read. Moving the version behind this field would make the choice from a stale
        // value.
        if (nVersion >= 2)
            READWRITE(strComment);
        (void)ser_action;
        (void)nSerVersion;
    }

    bool operator==(const Sample& b) const
    {
        return nVersion == b.nVersion && nHeight == b.nHeight && vchScript == b.vchScript && vHashes == b.vHashes &&
               strComment == b.strComment;
    }
};

// Returns an open temporary file positioned at its first byte. The caller must close it or hand it
// to a CAutoFile; the file disappears once closed.
FILE* TempFileWith(const std::string& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Writing leaves the position at the end, and stdio also requires a reposition between writing
    // and reading the same stream.
    rewind(f);
    return f;
}

} // namespace

TEST(SerializeIntegers, WriteLittleEndianTwosComplement)
{
    EXPECT_EQ(HexOf((int8_t)-1), "ff");
    EXPECT_EQ(HexOf((uint8_t)0x12), "12");
    EXPECT_EQ(HexOf('A'), "41");
    EXPECT_EQ(HexOf((int16_t)-2), "feff");
    EXPECT_EQ(HexOf((uint16_t)0x1234), "3412");
    // In 32 bits -2 is 0xfffffffe, and the low byte goes first, giving fe ff ff ff.
    EXPECT_EQ(HexOf((int32_t)-2), "feffffff");
    EXPECT_EQ(HexOf((uint32_t)0x01020304), "04030201");
    EXPECT_EQ(HexOf((int64_t)-2), "feffffffffffffff");
    EXPECT_EQ(HexOf((uint64_t)0x0102030405060708ULL), "0807060504030201");
    EXPECT_EQ(HexOf(true), "01");
    EXPECT_EQ(HexOf(false), "00");
    EXPECT_EQ(GetSerializeSize((int64_t)0, SERTYPE_DISK, CLIENT_VERSION), 8u);

    // One literal per field, with widths 4, 8, 2, 1 and 1 and nothing between them. The types of
    // the variables alone decide where each field ends. The last byte is 02, so a bool reads as
    // true from a value other than 1.
    CDataStream ss = StreamOf("feffffff" "0807060504030201" "3412" "ff" "02");
    int32_t a;
    uint64_t b;
    uint16_t c;
    int8_t d;
    bool e;
    ss >> a >> b >> c >> d >> e;
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0x0102030405060708ULL);
    EXPECT_EQ(c, 0x1234);
    EXPECT_EQ(d, -1);
    EXPECT_TRUE(e);
    EXPECT_TRUE(ss.empty());
}

// Values below 253 take one byte. Larger ones take a marker and a little-endian number: fd with 2
// bytes up to 65535, fe with 4 up to 4294967295, ff with 8 above that. Hence 253 itself needs
// three bytes, fd fd 00. Writing accepts any value, but reading refuses those above 33554432,
// which is what the readable flag records.
TEST(SerializeCompactSize, WritesShortestFormAndReadsBack)
{
    struct Case { uint64_t n; const char* hex; bool readable; };
    const Case cases[] = {
        {0, "00", true},
        {252, "fc", true},
        {253, "fdfd00", true},
        {255, "fdff00", true},
        {65535, "fdffff", true},
        {65536, "fe00000100", true},
        {33554432, "fe00000002", true},
        {33554433, "fe01000002", false},
        {4294967295ULL, "feffffffff", false},
        {4294967296ULL, "ff0000000001000000", false},
    };
    for (const Case& c : cases) {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, c.n);
        EXPECT_EQ(Hex(ss.str()), c.hex) << c.n;
        // The length is compared before the read below, because reading moves the cursor and
        // shrinks size().
        EXPECT_EQ(CompactSizeLength(c.n), ss.size()) << c.n;
        if (c.readable)
            EXPECT_EQ(ReadCompactSize(ss), c.n);
        else
            ExpectFailure([&] { ReadCompactSize(ss); }, "ReadCompactSize() : size too large");
    }
}

// The value 5 is accepted in its three longer forms too, so different byte strings can decode to
// the same count. Reading a record and writing it again need not reproduce the original bytes.
TEST(SerializeCompactSize, AcceptsNonCanonicalForms)
{
    struct Case { const char* hex; uint64_t n; };
    const Case cases[] = {
        {"fd0500", 5},
        {"fe05000000", 5},
        {"ff0500000000000000", 5},
        {"fefc000000", 252},
        {"ff0000000200000000", 33554432},
    };
    for (const Case& c : cases) {
        CDataStream ss = StreamOf(c.hex);
        EXPECT_EQ(ReadCompactSize(ss), c.n) << c.hex;
    }

    // The bound is checked on the decoded value whatever form carried it.
    CDataStream big = StreamOf("ff0100000200000000");
    ExpectFailure([&] { ReadCompactSize(big); }, "ReadCompactSize() : size too large");
}

// The inputs stop before the marker, right after it, or one byte short of the number: fe is
// followed by three of its four bytes and ff by seven of its eight.
TEST(SerializeCompactSize, TruncatedPrefixThrowsEndOfData)
{
    for (const char* hex : {"", "fd", "fdff", "fe000001", "ff00000000000000"}) {
        CDataStream ss = StreamOf(hex);
        ExpectFailure([&] { ReadCompactSize(ss); }, "CDataStream::read() : end of data");
    }
}

// Groups of seven bits go out most significant first, with the high bit set on all but the last
// byte. One is subtracted at each continuation, which is what rules out two encodings of one
// value. For 256 the last byte is 00 and the one before is 0x80 | ((256 >> 7) - 1) = 0x81; reading
// computes ((1 + 1) << 7) | 0 = 256.
TEST(SerializeVarInt, EncodesEachValueOnce)
{
    struct Case { uint64_t n; const char* hex; };
    const Case cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "8000"},
        {255, "807f"},
        {256, "8100"},
        {16383, "fe7f"},
        {16384, "ff00"},
        {16511, "ff7f"},
        {16512, "808000"},
        {65535, "82fe7f"},
        {4294967295ULL, "8efefefe7f"},
        {18446744073709551615ULL, "80fefefefefefefefe7f"},
    };
    for (const Case& c : cases) {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
        WriteVarInt<CDataStream, uint64_t>(ss, c.n);
        EXPECT_EQ(Hex(ss.str()), c.hex) << c.n;
        EXPECT_EQ(GetSizeOfVarInt<uint64_t>(c.n), ss.size()) << c.n;
        EXPECT_EQ((ReadVarInt<CDataStream, uint64_t>(ss)), c.n);

        // The bytes depend on the value and not on the width of its type, so a 32-bit variable
        // must give the same hex.
        if (c.n <= 0xFFFFFFFFULL) {
            uint32_t n32 = (uint32_t)c.n;
            CDataStream s32(SERTYPE_DISK, CLIENT_VERSION);
            s32 << VARINT(n32);
            EXPECT_EQ(Hex(s32.str()), c.hex) << c.n;
            // The target starts at a value that is not in the table, so a read that stored nothing
            // would be noticed.
            uint32_t back = 1;
            s32 >> VARINT(back);
            EXPECT_EQ(back, n32);
        }
        // Above this limit the value does not fit a signed int, and the conversion would give a
        // negative number.
        if (c.n <= 0x7FFFFFFF) {
            int n = (int)c.n;
            CDataStream ss2(SERTYPE_DISK, CLIENT_VERSION);
            ss2 << VARINT(n);
            EXPECT_EQ(Hex(ss2.str()), c.hex) << c.n;
            int back = -1;
            ss2 >> VARINT(back);
            EXPECT_EQ(back, n);
        }
    }
}

// The low seven bits of -1 are 127, and they go out as a final byte without the continuation bit.
// The sign is lost, so this encoding suits only fields that cannot be negative.
TEST(SerializeVarInt, NegativeSignedValueIsOneByteThatDoesNotReadBack)
{
    int n = -1;
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << VARINT(n);
    EXPECT_EQ(Hex(ss.str()), "7f");
    int back = 0;
    ss >> VARINT(back);
    EXPECT_EQ(back, 127);
}

TEST(SerializeVarInt, UnterminatedRunEndsAtStreamEnd)
{
    // The digits give 20 bytes of 0x88, and the odd last digit is dropped by Unhex. Each byte has
    // the continuation bit set, so only running out of data ends the loop.
    CDataStream ss = StreamOf(std::string(40, '8') + "0");
    ExpectFailure([&] { ReadVarInt<CDataStream, uint64_t>(ss); }, "CDataStream::read() : end of data");
}

TEST(CDataStream, ReadCursorAndDiscardRules)
{
    CDataStream ss = StreamOf("00010203040506070809");
    char buf[10];
    ss.read(buf, 4);
    EXPECT_EQ(ss.size(), 6u);
    EXPECT_EQ(Hex(std::string(buf, 4)), "00010203");
    // Indexing counts from the read cursor: after four bytes are read, index 0 is the fifth byte.
    EXPECT_EQ(ss[0], 4);

    CDataStream copy(ss); // copies carry the cursor
    ss.read(buf, 6);
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(ss.BufferSize(), 0u); // consuming the last byte discards the whole buffer
    ss.write("abc", 3);
    EXPECT_EQ(ss.size(), 3u);
    EXPECT_EQ(ss.BufferSize(), 3u);
    EXPECT_EQ(ss.str(), "abc");

    EXPECT_EQ(copy.size(), 6u);
    // The buffer gets a marker first, so that bytes copied by the refused read would show. Seven
    // bytes are asked for while six are left.
    memset(buf, 'z', sizeof(buf));
    ExpectFailure([&] { copy.read(buf, 7); }, "CDataStream::read() : end of data");
    EXPECT_EQ(copy.size(), 6u); // a throwing read neither copied nor discarded anything
    EXPECT_EQ(buf[0], 'z');
    EXPECT_TRUE(copy.fail());
}

// With two of five bytes read, a copy still holds all five in its buffer, while size() and str()
// cover the three unread ones. After either a copy or a move, the two streams must be independent.
TEST(CDataStream, CopiesAndMovesKeepUnreadBytesAndCursor)
{
    CDataStream ss = StreamOf("0102030405");
    char two[2];
    ss.read(two, 2);
    CDataStream copy = ss;
    CDataStream moved(std::move(ss));
    EXPECT_EQ(Hex(copy.str()), "030405");
    EXPECT_EQ(Hex(moved.str()), "030405");
    EXPECT_EQ(copy.BufferSize(), 5u);
    copy = moved;
    copy << (uint8_t)6;
    EXPECT_EQ(Hex(copy.str()), "03040506");
    EXPECT_EQ(Hex(moved.str()), "030405");

    // Both resize calls count unread bytes, not buffer bytes: from three unread, 5 appends two
    // fill characters and 1 keeps only the first unread byte, 03.
    moved.resize(5, 'x');
    EXPECT_EQ(moved.str(), std::string("\x03\x04\x05xx"));
    moved.resize(1);
    EXPECT_EQ(Hex(moved.str()), "03");
    moved.reserve(100000);
    EXPECT_EQ(Hex(moved.str()), "03");
}

// Byte counts are signed ints here. A negative one ends the process instead of throwing
// std::ios_base::failure, so a caller's catch block cannot absorb it.
TEST(CDataStreamDeathTest, NegativeByteCountStopsTheProgram)
{
    CDataStream ss = StreamOf("01");
    char c;
    EXPECT_DEATH(ss.read(&c, -1), "");
    EXPECT_DEATH(ss.write(&c, -1), "");
}

TEST(CDataStream, MaskedOffFailureZeroFillsAndDiscards)
{
    CDataStream ss = StreamOf("aabb");
    // This mask leaves out the fail bit, so a short read records STREAM_FAILBIT and returns
    // instead of throwing. The caller then has to look at the state, since the result has its full
    // length: two real bytes and two zeros here.
    ss.exceptions(STREAM_BADBIT);
    char buf[4] = {'x', 'x', 'x', 'x'};
    ss.read(buf, 4);
    EXPECT_EQ(Hex(std::string(buf, 4)), "aabb0000");
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(ss.rdstate(), STREAM_FAILBIT);

    // Containers that run out go on reading zeros up to their announced size.
    CDataStream ssBytes = StreamOf("0aaabbcc");
    ssBytes.exceptions(STREAM_BADBIT);
    std::vector<unsigned char> v;
    ssBytes >> v;
    EXPECT_EQ(HexOf(v), "0a" "aabbcc00000000000000");
    // The prefix fd 00 10 announces 0x1000 = 4096 characters and one follows, so the string gets
    // 4095 zero characters after it.
    CDataStream ssText = StreamOf("fd0010" "61");
    ssText.exceptions(STREAM_BADBIT);
    std::string text;
    ssText >> text;
    EXPECT_EQ(text, "a" + std::string(4095, '\0'));
    CDataStream ssNums = StreamOf("03" "01000000");
    ssNums.exceptions(STREAM_BADBIT);
    std::vector<uint32_t> nums;
    ssNums >> nums;
    EXPECT_EQ(nums, (std::vector<uint32_t>{1, 0, 0}));
}

TEST(CDataStream, DefaultsAndContext)
{
    CDataStream ss(SERTYPE_DISK | SERTYPE_HASH, CLIENT_VERSION);
    EXPECT_EQ(ss.exceptions(), 5);
    EXPECT_TRUE(ss.good());
    EXPECT_EQ(ss.GetType(), SERTYPE_DISK | SERTYPE_HASH);
    // CLIENT_VERSION is pinned as a literal, so raising it means changing this number too.
    EXPECT_EQ(ss.GetVersion(), 80402);
    ss.SetVersion(0);
    EXPECT_EQ(ss.GetVersion(), 0);
    ss << 1 << std::string("x");
    // Unlike clear() of the standard streams, which resets the state bits, this one empties the
    // buffer.
    ss.clear();
    EXPECT_TRUE(ss.empty());
}

TEST(CDataStream, NestedStreamContributesWholeBufferWithoutPrefix)
{
    CDataStream inner = StreamOf("010203");
    char c;
    // Moves the cursor of the inner stream past 01. That byte is still written below, because
    // nesting takes the whole buffer and not just its unread part.
    inner.read(&c, 1);
    CDataStream outer(SERTYPE_NETWORK, PROTOCOL_VERSION);
    outer << (uint8_t)0xff << inner;
    EXPECT_EQ(Hex(outer.str()), "ff010203");
    EXPECT_EQ(GetSerializeSize(inner, SERTYPE_NETWORK, PROTOCOL_VERSION), 3u);
}

TEST(SerializeStrings, LengthPrefixedBytes)
{
    EXPECT_EQ(HexOf(std::string()), "00");
    // The explicit length 4 keeps the zero byte inside the string; a plain literal would end at
    // it.
    EXPECT_EQ(HexOf(std::string("ab\0c", 4)), "04616200" "63");
    const std::string big(300, 'x');
    // 300 is 0x012c, so the prefix is fd 2c 01, and the total size is 3 + 300 = 303.
    EXPECT_EQ(HexOf(big).substr(0, 6), "fd2c01");
    EXPECT_EQ(GetSerializeSize(big, SERTYPE_NETWORK, PROTOCOL_VERSION), 303u);

    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << big << std::string("tail");
    // The old content is there to show that reading replaces a string and does not append to it.
    std::string a = "old", b;
    ss >> a >> b;
    EXPECT_EQ(a, big);
    EXPECT_EQ(b, "tail");

    // Five characters are announced and four follow.
    CDataStream cut = StreamOf("0561626364");
    ExpectFailure([&] { cut >> b; }, "CDataStream::read() : end of data");
}

TEST(SerializeVectors, ByteVectorsRoundTripWithAnyAllocator)
{
    std::vector<unsigned char> v{1, 2, 3};
    EXPECT_EQ(HexOf(v), "03010203");
    std::vector<unsigned char, secure_allocator<unsigned char> > secret{9, 8};
    EXPECT_EQ(HexOf(secret), "020908");
    std::vector<char> chars(253, 'q');
    // The count 253 is the first that needs the three-byte prefix, fd fd 00, so the total is 3 +
    // 253 = 256 bytes.
    EXPECT_EQ(HexOf(chars).substr(0, 8), "fdfd0071");
    EXPECT_EQ(GetSerializeSize(chars, 0, 0), 256u);

    CDataStream ss = StreamOf("020908" "03010203");
    // Both targets start with content of another length, four for two and one for three, so
    // leftovers from before the read would show.
    std::vector<unsigned char, secure_allocator<unsigned char> > secretBack{7, 7, 7, 7};
    std::vector<unsigned char> back{5};
    ss >> secretBack >> back;
    EXPECT_EQ(secretBack, secret);
    EXPECT_EQ(back, v);
}

TEST(SerializeVectors, RecordVectorsGoElementByElement)
{
    std::vector<uint32_t> v{1, 0x01020304};
    EXPECT_EQ(HexOf(v), "02" "01000000" "04030201");
    EXPECT_EQ(GetSerializeSize(v, 0, 0), 9u);

    std::vector<std::vector<std::string> > nested{{"a"}, {}, {"bc", ""}};
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << nested;
    // The outer count is 3. Its entries are a list of one string, an empty list that costs just
    // its zero count, and a list of "bc" and an empty string. Each level carries its own prefix.
    EXPECT_EQ(Hex(ss.str()), "03" "010161" "00" "02026263" "00");
    EXPECT_EQ(GetSerializeSize(nested, 0, 0), ss.size());
    std::vector<std::vector<std::string> > back{{"junk"}};
    ss >> back;
    EXPECT_EQ(back, nested);

    CDataStream cut = StreamOf("03" "01000000");
    ExpectFailure([&] { cut >> v; }, "CDataStream::read() : end of data");
}

// An announced count costs storage in proportion to the bytes that actually arrived, in memory
// and from files alike; the failure is the stream's usual end-of-data one.
TEST(SerializeVectors, HugeAnnouncedCountAllocatesInProportionToArrivedBytes)
{
    struct Case {
        const char* what;
        uint64_t nAnnounced;
        size_t nSent;
        size_t nMaxStorage; // largest block of storage allowed
    };
    const Case cases[] = {
        {"100 bytes of 10,000,000", 10000000, 100, 101},
        {"nothing of MAX_SIZE", MAX_SIZE, 0, 1},
        {"11,000,000 bytes of 20,000,000", 20000000, 11000000, 11000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sent(c.nSent, 'a');

        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, c.nAnnounced);
        ss.write(sent.data(), (int)sent.size());
        // The copy has to be taken before the vector read below, which moves the cursor of ss.
        CDataStream ssText(ss);
        std::vector<unsigned char, CountingAllocator<unsigned char> > v;
        // The reset comes after the streams and the empty container are built, so that only the
        // read is measured.
        ResetAllocationCounts();
        ExpectFailure([&] { ss >> v; }, "CDataStream::read() : end of data");
        EXPECT_LE(g_largest_alloc, c.nMaxStorage);

        std::basic_string<char, std::char_traits<char>, CountingAllocator<char> > text;
        ResetAllocationCounts();
        ExpectFailure([&] { ssText >> text; }, "CDataStream::read() : end of data");
        EXPECT_LE(g_largest_alloc, c.nMaxStorage + 1); // and the terminator

        // A file cannot tell how much is left: storage at most doubles what arrived, by at most
        // one 5,000,000-byte step, after a first step of 4096 bytes.
        CDataStream ssFile(SERTYPE_DISK, CLIENT_VERSION);
        WriteCompactSize(ssFile, c.nAnnounced);
        ssFile.write(sent.data(), (int)sent.size());
        CAutoFile file(TempFileWith(ssFile.str()), SERTYPE_DISK, CLIENT_VERSION);
        std::vector<unsigned char, CountingAllocator<unsigned char> > fromFile;
        ResetAllocationCounts();
        ExpectFailure([&] { file >> fromFile; }, "CAutoFile::read : end of file");
        // With 100 bytes sent, the bound is the first step of 4096. With 11,000,000 it is the
        // smaller of 22,000,000 and 16,000,000, so the 5,000,000-byte step decides.
        EXPECT_LE(g_largest_alloc, std::max<size_t>(4096, std::min<size_t>(2 * c.nSent, c.nSent + 5000000)));
    }
}

TEST(SerializeVectors, HugeAnnouncedRecordCountAllocatesInProportionToArrivedRecords)
{
    struct Case {
        const char* what;
        size_t nSent;
    };
    // A hash takes 32 bytes, so a first step of 4096 bytes holds 128 and the 129th forces a
    // growth. 156,250 hashes make up 5,000,000 bytes, so the last case goes past the point where
    // doubling is capped.
    const Case cases[] = {
        {"3 hashes", 3},
        {"one first step of hashes and one more", 129},
        {"more than two 5 MB steps of hashes", 2 * 156250 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, MAX_SIZE);
        for (size_t i = 0; i < c.nSent; i++)
            ss << uint256(i);

        std::vector<uint256, CountingAllocator<uint256> > v;
        ResetAllocationCounts();
        ExpectFailure([&] { ss >> v; }, "CDataStream::read() : end of data");
        // A first step of 4096 bytes, then at most double, by at most 156,250 hashes at a time.
        const size_t nMaxElems = std::max<size_t>(128, std::min<size_t>(2 * c.nSent, c.nSent + 156250));
        // For 3 hashes the limit is 128 elements, or 4096 bytes. For 129 it is 258 elements, and
        // for 312,510 it is 468,760, since adding 156,250 is less than doubling.
        EXPECT_LE(g_largest_alloc, nMaxElems * 32);
        // The element is added before its bytes are read, so a failed read leaves one more entry
        // than arrived. After such an exception the container must not be taken as complete.
        EXPECT_EQ(v.size(), c.nSent + 1); // the one being read when the data ran out
    }
}

// Records whose bytes have all arrived in memory get their storage in one go, as a valid block's
// transactions do; from a file, storage grows to exactly the count.
TEST(SerializeVectors, RecordsAlreadyInMemoryAreStoredOnce)
{
    std::vector<uint256> hashes(1000);
    for (size_t i = 0; i < hashes.size(); i++)
        hashes[i] = uint256(i);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << hashes;
    // The bytes are saved for the file half of the test, because reading from ss consumes them.
    const std::string bytes = ss.str();

    std::vector<uint256, CountingAllocator<uint256> > back;
    ResetAllocationCounts();
    ss >> back;
    EXPECT_EQ(g_alloc_count, 1u);
    EXPECT_EQ(g_largest_alloc, 1000u * 32u);
    // The vectors differ in allocator and so in type, which rules out operator== between them; the
    // elements are compared instead.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), hashes.begin(), hashes.end()));

    CAutoFile file(TempFileWith(bytes), SERTYPE_DISK, CLIENT_VERSION);
    std::vector<uint256, CountingAllocator<uint256> > fromFile;
    ResetAllocationCounts();
    file >> fromFile;
    // Capacity is checked, not just size: plain doubling from 128 elements would end at 1024, so
    // the last growth has to stop at the announced 1000.
    EXPECT_EQ(fromFile.capacity(), 1000u);
    EXPECT_TRUE(std::equal(fromFile.begin(), fromFile.end(), hashes.begin(), hashes.end()));
}

// Three levels of records, each announcing MAX_SIZE entries, in a 135-byte message: the message
// holds memory for the few entries it carries, not for steps of default entries.
struct NestedInner {
    uint256 hash;
    uint32_t n = 0;
    std::vector<unsigned char, CountingAllocator<unsigned char> > vch;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(hash);
        READWRITE(n);
        READWRITE(vch);
    }
};
// Like NestedInner, this uses the counting allocator, so the storage of all nested levels adds up
// in one peak figure.
struct NestedMiddle {
    int32_t nVersion = 1;
    std::vector<NestedInner, CountingAllocator<NestedInner> > vInner;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nVersion);
        READWRITE(vInner);
    }
};
struct NestedOuter {
    // The header uses the default allocator and is therefore not part of the measured bytes. Its
    // 79 entries match what the test below writes.
    std::vector<unsigned char> vchHeader = std::vector<unsigned char>(79);
    std::vector<NestedMiddle, CountingAllocator<NestedMiddle> > vMiddle;
    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchHeader);
        READWRITE(vMiddle);
    }
};

TEST(SerializeVectors, NestedHugeCountsCostKilobytes)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << std::vector<unsigned char>(79);
    WriteCompactSize(ss, MAX_SIZE);
    ss << (int32_t)1;
    WriteCompactSize(ss, MAX_SIZE);
    ss << uint256(7) << (uint32_t)3;
    WriteCompactSize(ss, MAX_SIZE);
    // The sum is 80 for the header with its count, 5 for the outer count, 4 + 5 for the middle
    // record, and 32 + 4 + 5 for the inner one, so the message ends right after the third huge
    // count.
    ASSERT_EQ(ss.size(), 135u);

    NestedOuter outer;
    const size_t nLiveBefore = g_live_bytes;
    ResetAllocationCounts();
    ExpectFailure([&] { ss >> outer; }, "CDataStream::read() : end of data");
    // Each of the three levels may hold one 4096-byte step, with 64 bytes to spare. Steps filled
    // with default records, each with storage of its own, would go past this.
    EXPECT_LE(g_peak_live_bytes - nLiveBefore, 3u * 4096u + 64u);
    // The fields read before the failure stay in the object, down to the innermost record. The
    // sizes are asserted first because the lines below index into the vectors.
    ASSERT_EQ(outer.vMiddle.size(), 1u);
    ASSERT_EQ(outer.vMiddle[0].vInner.size(), 1u);
    EXPECT_EQ(outer.vMiddle[0].vInner[0].hash, uint256(7));
    EXPECT_EQ(outer.vMiddle[0].vInner[0].n, 3u);
}

// Bytes that have all arrived are taken in one go, with the cursor and discard rules of read.
TEST(SerializeVectors, BytesAlreadyInTheStreamKeepCursorAndDiscardRules)
{
    // The data holds three runs, of 3, 4 and 4 bytes with their counts, so 8 bytes remain after
    // the first. The target starts with five entries and must shrink to two.
    CDataStream ss = StreamOf("0201020378797a" "03616263");
    std::vector<unsigned char> v{9, 9, 9, 9, 9};
    std::string text;
    ss >> v;
    EXPECT_EQ(v, (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(ss.size(), 8u);
    ss >> text;
    EXPECT_EQ(text, "xyz");
    ss >> v;
    EXPECT_EQ(v, (std::vector<unsigned char>{'a', 'b', 'c'}));
    EXPECT_TRUE(ss.empty());
    ss.write("q", 1);
    // Taking the last run emptied the buffer, so the new byte is the only one in it. Had the used
    // bytes stayed, this would be 12.
    EXPECT_EQ(ss.BufferSize(), 1u);
    EXPECT_EQ(ss.str(), "q");
}

TEST(SerializeVectors, VectorsLongerThanOneStepRoundTrip)
{
    // The length passes two steps of 5,000,000 bytes. The pattern repeats after 256 bytes and
    // 5,000,000 is not a multiple of that, so a step that was lost or read twice would shift the
    // values and be seen.
    std::vector<unsigned char> bytes(5000000 * 2 + 7);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (unsigned char)(i * 7);
    std::vector<uint256> hashes(156250 + 3);
    for (size_t i = 0; i < hashes.size(); i++)
        hashes[i] = uint256(i * 1000003);

    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << bytes << hashes;
    std::vector<unsigned char> bytesBack;
    std::vector<uint256> hashesBack;
    ss >> bytesBack >> hashesBack;
    EXPECT_TRUE(bytesBack == bytes);
    EXPECT_TRUE(hashesBack == hashes);
}

// The parts follow one another with no count, and each takes the width of its declared type: 'k'
// with an int is 1 + 4 = 5 bytes, and "key" with an int64_t is 1 + 3 + 8 = 12.
TEST(SerializeContainers, PairsAndTuplesHaveNoPrefix)
{
    struct Case { std::string hex; unsigned int size; };
    const std::pair<unsigned char, int> byteInt{'k', 7};
    const std::pair<unsigned char, uint256> byteHash{'h', uint256(1)};
    const std::pair<std::string, int64_t> strInt{"key", -1};
    const std::pair<std::string, std::string> strStr{"a", "bc"};
    const std::tuple<std::string, std::string, uint64_t> triple{"x", "", 2};
    const std::pair<unsigned char, std::string> byteStr{'n', std::string(300, 'z')};
    EXPECT_EQ(HexOf(byteInt), "6b07000000");
    EXPECT_EQ(HexOf(byteHash), "6801" + std::string(62, '0'));
    EXPECT_EQ(HexOf(strInt), "036b6579ffffffffffffffff");
    EXPECT_EQ(HexOf(strStr), "0161026263");
    EXPECT_EQ(HexOf(triple), "0178000200000000000000");
    EXPECT_EQ(GetSerializeSize(byteInt, 0, 0), 5u);
    EXPECT_EQ(GetSerializeSize(byteHash, 0, 0), 33u);
    EXPECT_EQ(GetSerializeSize(strInt, 0, 0), 12u);
    EXPECT_EQ(GetSerializeSize(triple, 0, 0), 11u);
    EXPECT_EQ(GetSerializeSize(byteStr, 0, 0), 1u + 3u + 300u);

    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << triple << byteHash;
    std::tuple<std::string, std::string, uint64_t> tripleBack;
    std::pair<unsigned char, uint256> byteHashBack;
    ss >> tripleBack >> byteHashBack;
    EXPECT_EQ(tripleBack, triple);
    EXPECT_EQ(byteHashBack, byteHash);
}

// The entries arrive as b=1, a=2, b=3. The earlier content of the map is dropped, and the second b
// does not replace the first. Writing then gives a count of 2 in key order, so bytes with repeated
// or unsorted keys do not survive a round trip.
TEST(SerializeContainers, MapReadKeepsFirstOfRepeatedKeysAndWritesSorted)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    WriteCompactSize(ss, 3);
    ss << std::string("b") << std::string("1") << std::string("a") << std::string("2") << std::string("b")
       << std::string("3");
    std::map<std::string, std::string> m{{"old", "x"}};
    ss >> m;
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "2"}, {"b", "1"}}));
    EXPECT_EQ(HexOf(m), "02" "0161" "0132" "0162" "0131");
    EXPECT_EQ(GetSerializeSize(m, 0, 0), 9u);

    CDataStream ss2 = StreamOf("03" "0179" "0178" "0179");
    std::set<std::string> s;
    ss2 >> s;
    EXPECT_EQ(s, (std::set<std::string>{"x", "y"}));
    EXPECT_EQ(HexOf(s), "02" "0178" "0179");
}

TEST(SerializeRecords, MembersGiveSizeBytesAndRoundTrip)
{
    Sample a;
    a.nVersion = 2;
    a.nHeight = 300;
    a.vchScript = {0x51, 0x52};
    a.vHashes = {uint256(5)};
    a.strComment = "hi";

    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << a;
    // The groups are the version, the height 300, the script with its count, one hash with its
    // count, and the comment with its length: 4 + 2 + 3 + 33 + 3 = 45 bytes. The hash form lacks
    // the version and comes to 41.
    EXPECT_EQ(Hex(ss.str()), "02000000" "812c" "025152" "01" "05" + std::string(62, '0') + "026869");
    EXPECT_EQ(GetSerializeSize(a, SERTYPE_DISK, CLIENT_VERSION), ss.size());
    EXPECT_EQ(GetSerializeSize(a, SERTYPE_HASH, CLIENT_VERSION), ss.size() - 4);

    // The middle record has version 1 and thus writes no comment. If reading judged the version
    // differently from writing, the third record would start at the wrong byte.
    std::vector<Sample> many{a, Sample(), a};
    CDataStream ss2(SERTYPE_DISK, CLIENT_VERSION);
    ss2 << many;
    EXPECT_EQ(GetSerializeSize(many, SERTYPE_DISK, CLIENT_VERSION), ss2.size());
    std::vector<Sample> back;
    ss2 >> back;
    EXPECT_TRUE(back == many);

    // This starts at version 1, so the comment is read only if the version from the stream, 2, is
    // already in place when it is tested.
    Sample b;
    ss >> b;
    EXPECT_TRUE(b == a);
}

TEST(SerializeRecords, Uint256IsWrittenLeastSignificantByteFirst)
{
    // The hex constructor takes the most significant digits first, the reverse of the order in
    // which the bytes are written.
    const uint256 h("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    EXPECT_EQ(HexOf(h), "201f1e1d1c1b1a191817161514131211100f0e0d0c0b0a090807060504030201");
    EXPECT_EQ(HexOf(uint160(1)), "01" + std::string(38, '0'));
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << h;
    uint256 back;
    ss >> back;
    EXPECT_EQ(back, h);
}

// No length is stored, so the reader has to know it: the size of the array decides how much is
// taken. Four of the five bytes are used and ff stays in the stream.
TEST(SerializeRecords, FlatDataHasNoPrefix)
{
    unsigned char magic[4] = {0xf9, 0xbe, 0xb4, 0xd9};
    EXPECT_EQ(HexOf(FLATDATA(magic)), "f9beb4d9");
    unsigned char back[4] = {};
    CDataStream ss = StreamOf("01020304ff");
    ss >> FLATDATA(back);
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(ss.size(), 1u);
}

// The operators and the plain read and write each report the null handle under their own name, so
// the message tells which call was made.
TEST(CAutoFile, NullHandleThrowsEveryTime)
{
    CAutoFile file(nullptr, SERTYPE_DISK, CLIENT_VERSION);
    int n = 0;
    char c = 0;
    ExpectFailure([&] { file >> n; }, "CAutoFile::operator>> : file handle is NULL");
    ExpectFailure([&] { file << n; }, "CAutoFile::operator<< : file handle is NULL");
    ExpectFailure([&] { file.read(&c, 1); }, "CAutoFile::read : file handle is NULL");
    ExpectFailure([&] { file.write(&c, 1); }, "CAutoFile::write : file handle is NULL");
    file.exceptions(0); // the null-handle throws do not depend on the mask
    ExpectFailure([&] { file.read(&c, 1); }, "CAutoFile::read : file handle is NULL");
}

TEST(CAutoFile, WritesAndReadsRecords)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    CAutoFile file(f, SERTYPE_DISK, CLIENT_VERSION);
    file << (uint32_t)0xd9b4bef9 << std::string("block") << std::vector<unsigned char>{1, 2};
    // Reading starts at the file's current position, which is the end after the writes above.
    // stdio also requires a reposition before switching from writing to reading.
    rewind(file.Get());
    uint32_t magic;
    std::string s;
    std::vector<unsigned char> v;
    file >> magic >> s >> v;
    EXPECT_EQ(magic, 0xd9b4bef9);
    EXPECT_EQ(s, "block");
    EXPECT_EQ(v, (std::vector<unsigned char>{1, 2}));

    ExpectFailure([&] { file >> magic; }, "CAutoFile::read : end of file");
    // Closing leaves the handle null, so later use throws the null-handle error instead of
    // touching a closed FILE.
    file.fclose();
    EXPECT_TRUE(file.IsNull());
    ExpectFailure([&] { file >> magic; }, "CAutoFile::operator>> : file handle is NULL");
}

TEST(CAutoFile, ReportsReadAndWriteErrors)
{
    // This must be a writable array, because mkstemp replaces the X characters with the name it
    // chose.
    char path[] = "/tmp/ostrine_autofile_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        // A file opened for writing makes fread report an error, which is kept apart from the
        // end-of-file message. The enclosing block ends this object before the path is opened
        // again.
        CAutoFile writeOnly(fdopen(fd, "w"), SERTYPE_DISK, CLIENT_VERSION);
        char c;
        ExpectFailure([&] { writeOnly.read(&c, 1); }, "CAutoFile::read : fread failed");
    }
    {
        CAutoFile readOnly(fopen(path, "r"), SERTYPE_DISK, CLIENT_VERSION);
        ASSERT_FALSE(readOnly.IsNull());
        ExpectFailure([&] { readOnly << (uint32_t)1; }, "CAutoFile::write : write failed");
    }
    unlink(path);
}

TEST(CAutoFile, LeavesStandardStreamsOpen)
{
    {
        CAutoFile out(stdout, SERTYPE_DISK, CLIENT_VERSION);
    }
    // Both checks work on the stream after the CAutoFile around it has been destroyed. A closed
    // stdout would also lose the output of the tests that follow.
    EXPECT_NE(fflush(stdout), EOF);
    EXPECT_GE(fileno(stdout), 0);
}

// Supplies a file of 3,000,000 bytes, longer than the 2,000,000-byte ring its tests use, so that
// they can wrap around. Byte i holds i % 251; a full lap of the ring is not a multiple of 251, so
// data from a wrong lap differs.
class CBufferedFileTest : public ::testing::Test
{
protected:
    std::string contents;
    FILE* file = nullptr;

    void SetUp() override
    {
        contents.resize(3000000);
        for (size_t i = 0; i < contents.size(); i++)
            contents[i] = (char)(i % 251);
        file = TempFileWith(contents);
    }
    // The CBufferedFile of each test is local to the test body and already destroyed when this
    // runs.
    void TearDown() override { fclose(file); }
};

TEST_F(CBufferedFileTest, ReadSizeIsBoundByRingMinusReserve)
{
    CBufferedFile blk(file, 2000000, 1000008, SERTYPE_DISK, CLIENT_VERSION);
    std::vector<char> buf(1000000);
    // 2000000 - 1000008 = 999992 is the largest single read. One byte more is refused before the
    // cursor moves.
    blk.read(buf.data(), 999992);
    EXPECT_EQ(std::string(buf.data(), 999992), contents.substr(0, 999992));
    EXPECT_EQ(blk.ReadPosition(), 999992u);
    ExpectFailure([&] { blk.read(buf.data(), 999993); }, "Read larger than buffer size");
    EXPECT_EQ(blk.ReadPosition(), 999992u);

    // Reads keep going across the ring's wrap-around.
    for (int i = 0; i < 2; i++) {
        // The two reads start at 999992 and 1899992. The second crosses byte 2,000,000, where the
        // ring starts over, and ends at 2799992, still inside the file.
        const uint64_t pos = blk.ReadPosition();
        blk.read(buf.data(), 900000);
        EXPECT_EQ(std::string(buf.data(), 900000), contents.substr(pos, 900000));
    }
}

TEST_F(CBufferedFileTest, LimitReadsBoundsTheCursor)
{
    CBufferedFile blk(file, 2000000, 1000008, SERTYPE_DISK, CLIENT_VERSION);
    char buf[200];
    // The limit is a position in the file, not a number of bytes still to be read. Calling without
    // an argument removes it.
    EXPECT_TRUE(blk.LimitReads(100));
    ExpectFailure([&] { blk.read(buf, 101); }, "Read attempted past buffer limit");
    blk.read(buf, 100);
    EXPECT_FALSE(blk.LimitReads(99)); // behind the cursor: unchanged
    ExpectFailure([&] { blk.read(buf, 1); }, "Read attempted past buffer limit");
    EXPECT_TRUE(blk.LimitReads());
    blk.read(buf, 1);
    // The byte at position 100 comes next, which shows that the refused reads consumed nothing.
    EXPECT_EQ(buf[0], contents[100]);
}

TEST_F(CBufferedFileTest, MoveReadPositionStaysWithinTheRing)
{
    CBufferedFile blk(file, 2000000, 1000008, SERTYPE_DISK, CLIENT_VERSION);
    std::vector<char> buf(999992);
    blk.read(buf.data(), 999992);
    blk.read(buf.data(), 999992);
    ASSERT_EQ(blk.ReadPosition(), 1999984u);
    // The ring holds everything read so far; the source position is at least the cursor.
    EXPECT_TRUE(blk.MoveReadPosition(1999984 - 1000000));
    char c;
    blk.read(&c, 1);
    EXPECT_EQ(c, contents[999984]);

    EXPECT_TRUE(blk.MoveReadPosition(1999984));
    blk.read(buf.data(), 999992); // pulls the source well past the cursor's old spot

    // Beyond the source position: the cursor stops there.
    EXPECT_FALSE(blk.MoveReadPosition(uint64_t(1) << 40));
    // The refused jump left the cursor at the source position, so this reads out how far the file
    // has been loaded. The checks below are relative to it, because the amount read ahead is not
    // fixed here.
    const uint64_t nSource = blk.ReadPosition();
    EXPECT_GE(nSource, 1999984u + 999992u);

    // More than the reserve behind it: the cursor lands exactly the reserve behind.
    EXPECT_FALSE(blk.MoveReadPosition(0));
    EXPECT_EQ(blk.ReadPosition(), nSource - 1000008);
    blk.read(&c, 1);
    EXPECT_EQ(c, contents[nSource - 1000008]);

    // Both ends of the permitted range are included: exactly the reserve behind the source, and
    // the source itself.
    EXPECT_TRUE(blk.MoveReadPosition(nSource - 1000008));
    EXPECT_TRUE(blk.MoveReadPosition(nSource));
}

TEST_F(CBufferedFileTest, SkipToByteAndEndOfFile)
{
    CBufferedFile blk(file, 2000000, 1000008, SERTYPE_DISK, CLIENT_VERSION);
    blk.SkipToByte((char)200);
    // The search stops on the matching byte without consuming it, so the read below still returns
    // 200.
    EXPECT_EQ(blk.ReadPosition(), 200u);
    unsigned char c;
    blk >> c;
    EXPECT_EQ(c, 200);

    EXPECT_TRUE(blk.SeekSource(contents.size() - 3));
    EXPECT_EQ(blk.ReadPosition(), contents.size() - 3);
    // Being close to the end is not enough: the end counts as reached only after a read has run
    // into it, as the failed search below does.
    EXPECT_FALSE(blk.AtEndOfSource());
    char buf[3];
    blk.read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), contents.substr(contents.size() - 3));
    // The cursor stands at the end of the file, so the search has to load more data and fails
    // whatever byte it looks for.
    ExpectFailure([&] { blk.SkipToByte((char)250); }, "CBufferedFile::Fill : end of file");
    EXPECT_TRUE(blk.AtEndOfSource());
    EXPECT_FALSE(blk.IsGood());

    // A successful seek clears the state word.
    EXPECT_TRUE(blk.SeekSource(0));
    EXPECT_TRUE(blk.IsGood());
    uint32_t n;
    blk >> n;
    // The first four bytes are 00 01 02 03, with the lowest first.
    EXPECT_EQ(n, 0x03020100u);
}

// A byte run is accepted or refused exactly as one read of it would be, however its storage grows.
TEST(CBufferedFile, ByteRunsAreBoundLikeSingleReads)
{
    struct Case {
        const char* what;
        size_t nRun;
        uint64_t nLimit; // LimitReads bound, all ones for none
        const char* error;
    };
    const Case cases[] = {
        {"the largest run the ring allows", 999992, ~(uint64_t)0, nullptr},
        {"one byte more than the ring allows", 999993, ~(uint64_t)0, "Read larger than buffer size"},
        {"a run ending on the read bound", 300, 303, nullptr},
        {"a run past the read bound", 300, 302, "Read attempted past buffer limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
        std::vector<unsigned char> run(c.nRun);
        for (size_t i = 0; i < run.size(); i++)
            run[i] = (unsigned char)(i % 253);
        ss << run;
        // What remains after taking off the run is the length of the count: 3 bytes for 300 and 5
        // for 999992.
        const size_t nPrefix = ss.size() - c.nRun;
        // The extra bytes keep the end of the file away from the end of the run, so a refusal can
        // come only from the ring or the limit.
        FILE* f = TempFileWith(ss.str() + std::string(10, 'z'));
        for (int fString = 0; fString < 2; fString++) {
            // The buffered reader of the first pass moved the file position, so the string pass
            // has to start over.
            rewind(f);
            CBufferedFile blk(f, 2000000, 1000008, SERTYPE_DISK, CLIENT_VERSION);
            blk.LimitReads(c.nLimit);
            std::vector<unsigned char> back;
            std::string text;
            const auto readRun = [&] {
                if (fString)
                    blk >> text;
                else
                    blk >> back;
            };
            if (c.error) {
                ExpectFailure(readRun, c.error);
                EXPECT_EQ(blk.ReadPosition(), nPrefix); // refused before any of the run was read
            } else {
                readRun();
                EXPECT_TRUE(fString ? text == std::string(run.begin(), run.end()) : back == run);
                EXPECT_EQ(blk.ReadPosition(), nPrefix + c.nRun);
            }
        }
        fclose(f);
    }
}

TEST(CBufferedFile, TruncatedRecordThrowsEndOfFile)
{
    // The first four bytes give 5. The fifth, 0x61, announces a string of 97 bytes of which none
    // follow. Since 97 is below 1000 - 100 = 900, the ring allows the read and the error is the
    // end of the file.
    FILE* f = TempFileWith(Unhex("0500000061"));
    {
        CBufferedFile blk(f, 1000, 100, SERTYPE_DISK, CLIENT_VERSION);
        uint32_t n;
        blk >> n;
        EXPECT_EQ(n, 5u);
        std::string s;
        ExpectFailure([&] { blk >> s; }, "CBufferedFile::Fill : end of file");
    }
    // The inner block has already destroyed the reader, so it does not outlive the FILE it uses.
    fclose(f);
}
