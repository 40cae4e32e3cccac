/*
 * Checks unsigned integers of 160, 256 and 512 bits: reading and printing hexadecimal, ordering,
 * arithmetic, and their form as bytes. A value is an array of 32-bit words, pnWords, with the
 * least significant word first, while its hexadecimal text starts at the most significant digit;
 * many cases exist to catch a mix-up of the two. WithWords sets words directly, so expected values
 * need not pass through the parser. ByteSink and ByteSource play the stream for the serialization
 * round trip.
 */
#include "util/uint256.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const std::string kZeroHex(64, '0');

// Words not listed stay zero, so {{7, 1}} is 2^224. The indexes go straight into the array and
// must lie between 0 and 7.
uint256 WithWords(std::initializer_list<std::pair<int, uint32_t> > words)
{
    uint256 v;
    for (const auto& w : words)
        v.pnWords[w.first] = w.second;
    return v;
}

// Collects what a value writes, as a stream would.
struct ByteSink {
    std::vector<unsigned char> bytes;
    void write(const char* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

struct ByteSource {
    std::vector<unsigned char> bytes;
    size_t pos = 0;
    void read(char* p, size_t n)
    {
        // A failed ASSERT returns from the function, so a read past the end copies nothing and
        // leaves pos where it was. This form of ASSERT needs a function returning void.
        ASSERT_LE(pos + n, bytes.size());
        memcpy(p, bytes.data() + pos, n);
        pos += n;
    }
};

} // namespace

TEST(Uint256SetHex, ParsesPrefixBlanksAndDigitRuns)
{
    struct Case { const char* text; uint64_t value; };
    // Text without a leading digit gives zero rather than an error: "-1" stops at the minus sign,
    // and "0x0x12" stops at the second x after reading a single 0.
    const Case cases[] = {
        {"0x1", 1},
        {"1", 1},
        {"  0X01", 1},
        {"000001", 1},
        {"ff", 255},
        {"FFzz12", 255},     // the run of digits ends at the first z
        {"", 0},
        {"x", 0},
        {"0x", 0},
        {"\t\n 0xabc def", 0xabc},
        {"123", 0x123},      // an odd digit count: the first digit is a lone low nibble
        {"0x0x12", 0},       // only one prefix is skipped
        {"-1", 0},
        {"deadBEEFcafe", 0xdeadbeefcafeULL},
    };
    for (const Case& c : cases) {
        uint256 v;
        v.SetHex(c.text);
        EXPECT_TRUE(v == c.value) << "'" << c.text << "' gave " << v.GetHex();
        // The string constructor must agree with SetHex, and both with the constructor from a
        // number.
        EXPECT_EQ(uint256(std::string(c.text)), uint256(c.value)) << c.text;
    }
}

TEST(Uint256SetHex, DropsLeadingDigitsBeyondWidth)
{
    uint256 v;
    // The text has 66 digits and the value holds 64, counted from the right, so "ab" falls off the
    // front.
    v.SetHex("ab" + kZeroHex);
    EXPECT_TRUE(v == 0);

    v.SetHex("ab" + std::string(63, '0') + "7");
    EXPECT_TRUE(v == 7);

    uint160 s;
    // Here 41 digits meet a width of 40, so the surplus is half a byte and not a whole one.
    s.SetHex("1" + std::string(40, 'f'));
    EXPECT_EQ(s.GetHex(), std::string(40, 'f'));
}

TEST(Uint256SetHex, ResetsPreviousValue)
{
    // Starting from all ones exposes any word that parsing fails to clear.
    uint256 v = ~uint256(0);
    v.SetHex("2");
    EXPECT_TRUE(v == 2);
}

TEST(Uint256GetHex, PrintsMostSignificantByteFirstWithLeadingZeros)
{
    EXPECT_EQ(uint256().GetHex(), kZeroHex);
    EXPECT_EQ(uint256(1).GetHex(), std::string(63, '0') + "1");
    EXPECT_EQ(uint256(0x0123456789abcdefULL).GetHex(), std::string(48, '0') + "0123456789abcdef");
    EXPECT_EQ(uint160(255).GetHex(), std::string(38, '0') + "ff");
    // The text is always a quarter as many digits as the type has bits: 128 here, of which 126 are
    // leading zeros.
    EXPECT_EQ(uint512(16).GetHex(), std::string(126, '0') + "10");
    EXPECT_EQ(uint256(5).ToString(), uint256(5).GetHex());
}

TEST(Uint256GetHex, RoundTripsSixtyFourDigitTexts)
{
    const char* texts[] = {
        "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "8000000000000000000000000000000000000000000000000000000000000001",
    };
    for (const char* t : texts)
        EXPECT_EQ(uint256(t).GetHex(), t);

    // Capital digits are accepted, but printing gives small letters, so such a text does not come
    // back unchanged.
    EXPECT_EQ(uint256("00000000000000000000000000000000000000000000000000000000ABCDEF01").GetHex(),
              "00000000000000000000000000000000000000000000000000000000abcdef01");
}

TEST(Uint256Compare, OrdersNumericallyOnUnsignedWords)
{
    // Seven full words make 2^224 - 1, exactly one less than top. A comparison that began at word
    // 0, or went through the bytes in memory order, would call it the larger.
    uint256 lowFull;
    for (int i = 0; i < 7; i++)
        lowFull.pnWords[i] = 0xFFFFFFFF;
    const uint256 top = WithWords({{7, 1}});
    EXPECT_TRUE(top > lowFull);
    EXPECT_TRUE(lowFull < top);
    EXPECT_FALSE(top < lowFull);

    // As signed words these would compare the other way round, since 0x80000000 would be negative.
    const uint256 high = WithWords({{0, 0x80000000}});
    const uint256 low = WithWords({{0, 0x7FFFFFFF}});
    EXPECT_TRUE(high > low);
    EXPECT_TRUE(low < high);

    const uint256 hi7 = WithWords({{7, 0x80000000}});
    // 2^255 against 2^255 - 1: the shift binds tighter than the comparison, so the right side is
    // all ones moved down by one bit.
    EXPECT_TRUE(hi7 > ~uint256(0) >> 1);

    const uint256 a(42), b(42);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a <= b && a >= b);

    // Maps keyed by hashes iterate in numeric order.
    std::map<uint256, int> m{{top, 3}, {uint256(2), 1}, {high, 2}};
    std::vector<int> order;
    for (const auto& e : m)
        order.push_back(e.second);
    // The keys are 2, 2^31 and 2^224, inserted in a different order from the one in which they
    // come out.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Uint256Compare, EqualityWithSixtyFourBitValueNeedsZeroHighWords)
{
    EXPECT_TRUE(uint256() == 0);
    EXPECT_TRUE(uint256(0x100000002ULL) == 0x100000002ULL);
    // The low word alone equals 2; the 1 in word 1 has to make the difference.
    EXPECT_TRUE(uint256(0x100000002ULL) != 2);
    // Word 2 is the first beyond a 64-bit operand and word 7 the last, so the check for zeros must
    // span both ends.
    EXPECT_TRUE(WithWords({{2, 1}}) != 0);
    EXPECT_TRUE(WithWords({{7, 1}}) != 0);
    EXPECT_TRUE(uint160() == 0);
    EXPECT_TRUE(WithWords({{0, 5}, {1, 0}}) == 5);
}

TEST(Uint256Arithmetic, AddsWithCarryModuloWidth)
{
    EXPECT_TRUE(~uint256(0) + uint256(1) == 0);

    const uint256 carried = WithWords({{0, 0xFFFFFFFF}}) + uint256(1);
    EXPECT_EQ(carried.pnWords[0], 0u);
    EXPECT_EQ(carried.pnWords[1], 1u);

    // A carry that ripples across several words.
    const uint256 ripple = WithWords({{0, 0xFFFFFFFF}, {1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}}) + uint256(1);
    EXPECT_EQ(ripple, WithWords({{3, 1}}));

    // Twice 2^64 - 1 is 2^65 - 2. Word 0 becomes 0xFFFFFFFE with a carry, word 1 takes that carry
    // in and passes one on, and word 2 ends as 1.
    EXPECT_EQ(uint256(0xFFFFFFFFFFFFFFFFULL) + uint256(0xFFFFFFFFFFFFFFFFULL),
              WithWords({{0, 0xFFFFFFFE}, {1, 0xFFFFFFFF}, {2, 1}}));
}

TEST(Uint256Arithmetic, ShiftsRightDroppingLowBits)
{
    // Twenty bits are five hexadecimal digits, which come in as zeros at the top.
    EXPECT_EQ((~uint256(0) >> 20).GetHex(), "00000" + std::string(59, 'f'));
    EXPECT_TRUE((uint256(0xF0) >> 4) == 0xF);
    EXPECT_TRUE((uint256(1) >> 1) == 0);
    // 224 is seven whole words with no bits left over. Such a shift must not turn into moving a
    // 32-bit word by 32, which C++ leaves undefined.
    EXPECT_TRUE((WithWords({{7, 1}}) >> 224) == 1);
    EXPECT_TRUE((WithWords({{1, 1}}) >> 1) == 0x80000000ULL);
    // Shifting by the full width is defined for these types and gives zero, unlike for built-in
    // integers.
    EXPECT_TRUE((~uint256(0) >> 256) == 0);
    EXPECT_TRUE((uint256(1) << 255) == WithWords({{7, 0x80000000}}));
    // The two set bits land on either side of a word boundary, bit 31 in word 0 and bit 32 in word
    // 1.
    EXPECT_TRUE((uint256(3) << 31) == 0x180000000ULL);
}

TEST(Uint256Arithmetic, BitwiseOperatorsWorkWordByWord)
{
    const uint256 a("f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0");
    const uint256 b("ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00");
    // Per byte pair, f0 & ff is f0 and f0 & 00 is 00, while f0 ^ ff is 0f and f0 ^ 00 is f0.
    EXPECT_EQ((a & b).GetHex(), "f000f000f000f000f000f000f000f000f000f000f000f000f000f000f000f000");
    EXPECT_EQ((a ^ b).GetHex(), "0ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff0");
    EXPECT_EQ((~a).GetHex(), "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f");

    uint512 x = ~uint512(0), y(0xff);
    EXPECT_TRUE((x & y) == 0xff);
    EXPECT_TRUE((x & y) != x);
}

TEST(Uint256Conversion, LowBitsAndDouble)
{
    EXPECT_EQ(uint256(0x123456789abcdef0ULL).GetLow64(), 0x123456789abcdef0ULL);
    // The 9 sits in word 2, above the low 64 bits, and is ignored.
    EXPECT_EQ(WithWords({{2, 9}, {0, 4}}).GetLow64(), 4u);
    EXPECT_DOUBLE_EQ(uint256(1000).getdouble(), 1000.0);
    EXPECT_DOUBLE_EQ(WithWords({{1, 1}}).getdouble(), 4294967296.0);
    // A power of two is exact in a double, so the conversion loses nothing here.
    EXPECT_DOUBLE_EQ((uint256(1) << 255).getdouble(), 5.78960446186580977117854925043439539e76);
}

TEST(Uint256Bytes, RawBytesAndWireFormAreLeastSignificantFirst)
{
    EXPECT_EQ(uint160::size(), 20u);
    EXPECT_EQ(uint256::size(), 32u);
    EXPECT_EQ(uint512::size(), 64u);
    // The object is as large as its bytes, with no padding or extra member, which together with
    // the next check permits copying it as raw memory.
    EXPECT_EQ(sizeof(uint256), 32u);
    EXPECT_TRUE(std::is_trivially_copyable<uint256>::value);

    ByteSink sink;
    uint256(1).Serialize(sink);
    std::vector<unsigned char> expected(32, 0);
    expected[0] = 1;
    EXPECT_EQ(sink.bytes, expected);
    EXPECT_EQ(uint256(1).GetSerializeSize(), 32u);

    const uint256 v("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    // The last pair of digits in the text is the first byte in memory.
    EXPECT_EQ(v.begin()[0], 0x20);
    EXPECT_EQ(v.end()[-1], 0x01);

    ByteSink out;
    v.Serialize(out);
    ByteSource in{out.bytes};
    uint256 back;
    back.Unserialize(in);
    EXPECT_EQ(back, v);

    ByteSink out160;
    uint160(0x0201).Serialize(out160);
    // An ASSERT, because the indexing below needs the bytes to be there.
    ASSERT_EQ(out160.bytes.size(), 20u);
    EXPECT_EQ(out160.bytes[0], 1);
    EXPECT_EQ(out160.bytes[1], 2);
}
