/*
 * Holds CBigNum to fixed expected values in its compact form, byte-vector form, integer
 * conversions, arithmetic, error texts, printing and serialization. Most tests walk a table of
 * cases and name the current case with SCOPED_TRACE, so a failure shows which row broke. The
 * helpers turn bytes into hex and back, and FromHex fills a number through OpenSSL directly, so
 * that the compact tests do not lean on the conversions they examine. A recurring concern is zero
 * with a minus sign, which must behave as plain zero everywhere it is tested. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/bignum.h"
#include "test/support/core/bytes_fixture.h"
#include "util/streams.h"

namespace {

// Writes the high half of each byte first and uses lower-case digits, so expected strings in the
// tables must be lower case too.
std::string HexOf(const Bytes& v)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : v) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Keeps the bytes in the order of the text, so "8000" becomes 0x80, 0x00. The condition i + 1 <
// size also copes with an empty string, where size - 1 would wrap around.
Bytes BytesOf(const std::string& hex)
{
    Bytes v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
    return v;
}

CBigNum FromHex(const std::string& hex, bool fNegative = false)
{
    CBigNum bn;
    BIGNUM* p = bn.get();
    // BN_hex2bn allocates a new number only if the pointer is null. Here p already points at bn's
    // own BIGNUM, so the digits, most significant first, land in bn.
    BN_hex2bn(&p, hex.c_str());
    if (fNegative)
        BN_set_negative(bn.get(), 1);
    return bn;
}

// Returns an empty string if f does not throw, so comparing with a non-empty text also proves that
// something was thrown. Exceptions of other types pass through and fail the test.
template <typename F>
std::string ThrownText(F f)
{
    try {
        f();
    } catch (const bignum_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

// The compact word holds the length in bytes in its top byte, the sign in bit 0x00800000 and a
// mantissa in the 23 bits below. 0x12345678 has four bytes, of which the top three are kept:
// 0x04123456. For 0x80 the mantissa would be 0x800000 and collide with the sign, so it moves down
// one byte and the length grows to 2: 0x02008000.
TEST(BigNumCompact, EncodesToTheCompactWord)
{
    struct Case { const char* hex; bool negative; unsigned int compact; };
    const Case cases[] = {
        {"0", false, 0x00000000},
        {"1", false, 0x01010000},
        {"80", false, 0x02008000},          // the mantissa never reaches the sign bit
        {"80", true, 0x02808000},
        {"1234", false, 0x02123400},
        {"12345678", false, 0x04123456},    // keeps the top three bytes only
        {"92340000", false, 0x05009234},
        {"FFFF0000000000000000000000000000000000000000000000000000", false, 0x1d00ffff},
        {"12345600", true, 0x04923456},
        {"7FFFFF", false, 0x037fffff},
        {"800000", false, 0x04008000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(FromHex(c.hex, c.negative).GetCompact(), c.compact);
    }
}

// The value is the mantissa times 256 to the power (length - 3). 0x05009234 is 0x9234 moved up two
// bytes, or 0x92340000. Lengths below 3 move the mantissa down instead: 0x01123456 leaves 0x12.
TEST(BigNumCompact, DecodesTheCompactWord)
{
    struct Case { unsigned int compact; const char* hex; bool negative; };
    const Case cases[] = {
        {0x00000000, "0", false},
        {0x01010000, "1", false},
        {0x02008000, "80", false},
        {0x02808000, "80", true},
        {0x04123456, "12345600", false},
        {0x05009234, "92340000", false},
        {0x1d00ffff, "FFFF0000000000000000000000000000000000000000000000000000", false},
        {0x04923456, "12345600", true},
        {0x01123456, "12", false},
        {0x02123456, "1234", false},
        {0x03800000, "0", false},   // sign bit on a zero mantissa: still zero, not negative
        {0x00123456, "0", false},   // the whole mantissa is shifted away
        {0x01803456, "0", false},
        {0x1e0fffff, "FFFFF000000000000000000000000000000000000000000000000000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        CBigNum bn;
        bn.SetCompact(c.compact);
        EXPECT_EQ(bn, FromHex(c.hex, c.negative));
        // The sign is checked separately, so a zero that compares as negative is caught as well.
        EXPECT_EQ(bn < 0, c.negative);
    }
}

// The word has its sign bit set over a zero mantissa. Encoding, comparison, printing and the byte
// form are each checked, since a leftover minus sign could show in any of them.
TEST(BigNumCompact, NegativeZeroRoundTripsToZero)
{
    CBigNum bn;
    bn.SetCompact(0x03800000);
    EXPECT_EQ(bn.GetCompact(), 0x00000000u);
    EXPECT_EQ(bn, CBigNum(0));
    EXPECT_FALSE(bn < CBigNum(0));
    EXPECT_EQ(bn.ToString(), "0");
    EXPECT_TRUE(bn.getvch().empty());
}

TEST(BigNumCompact, ProofOfWorkLimitRoundTrips)
{
    // The shift leaves 236 one bits, which fill 30 bytes with a leading 0x0f. The length is
    // therefore 0x1e and the top three bytes are 0x0fffff.
    uint256 limit = ~uint256(0) >> 20;
    CBigNum bn(limit);
    EXPECT_EQ(bn.GetCompact(), 0x1e0fffffu);
    // This reads the full number back. The compact word alone could not restore it, as it keeps
    // only the top three bytes.
    EXPECT_EQ(bn.getuint256(), limit);
}

// The lowest byte comes first and the top bit of the last byte is the sign. If the magnitude
// already uses that bit, another byte is added to carry the sign: 127 is 7f, but 128 is 80 00 and
// -128 is 80 80. INT64_MIN needs nine bytes for the same reason.
TEST(BigNumBytes, ByteVectorFormIsLittleEndianWithSignBit)
{
    struct Case { int64_t value; const char* hex; };
    const Case cases[] = {
        {0, ""},
        {1, "01"},
        {-1, "81"},
        {127, "7f"},
        {128, "8000"},
        {-128, "8080"},
        {255, "ff00"},
        {256, "0001"},
        {-256, "0081"},
        {0x7fffffff, "ffffff7f"},
        {-0x7fffffff, "ffffffff"},
        {0x80000000LL, "0000008000"},
        {INT64_MAX, "ffffffffffffff7f"},
        {INT64_MIN, "000000000000008080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CBigNum bn(c.value);
        EXPECT_EQ(HexOf(bn.getvch()), c.hex);
        CBigNum back(BytesOf(c.hex));
        EXPECT_EQ(back, bn);
    }
}

TEST(BigNumBytes, NonMinimalAndNegativeZeroFormsAreAccepted)
{
    struct Case { const char* hex; int value; };
    const Case cases[] = {
        {"80", 0},          // negative zero
        {"0080", 0},
        {"0000", 0},
        {"0100", 1},
        {"0180", -1},
        {"010000", 1},
        {"ff0080", -255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        CBigNum bn(BytesOf(c.hex));
        EXPECT_EQ(bn.getint(), c.value);
        EXPECT_EQ(bn, CBigNum(c.value));
        // Reading accepts padding, but writing must give the shortest form: ff 00 80 is read as
        // -255 and written back as ff 80.
        EXPECT_EQ(bn.getvch(), CBigNum(c.value).getvch());
        EXPECT_EQ(bn.ToString(), std::to_string(c.value));
    }
}

TEST(BigNumBytes, NegativeZeroComparesEqualToZero)
{
    CBigNum negzero(BytesOf("80"));
    EXPECT_EQ(negzero, CBigNum(0));
    EXPECT_FALSE(negzero < CBigNum(0));
    EXPECT_FALSE(negzero > CBigNum(0));
    EXPECT_TRUE(negzero < CBigNum(1));
    EXPECT_TRUE(negzero > CBigNum(-1));
    // Negation, multiplication and a quotient truncated to zero are operations where a minus sign
    // could survive on a zero result.
    EXPECT_EQ((-CBigNum(0)).ToString(), "0");
    EXPECT_EQ(CBigNum(0) * CBigNum(-5), CBigNum(0));
    EXPECT_EQ((CBigNum(0) * CBigNum(-5)).ToString(), "0");
    EXPECT_EQ((CBigNum(-3) / CBigNum(7)).ToString(), "0");
    EXPECT_FALSE(CBigNum(-3) / CBigNum(7) < CBigNum(0));
}

// Values outside the range of int stop at the nearest limit. 2^31 is one too large and gives
// INT_MAX, while -2^31 is exactly INT_MIN and needs no clamping.
TEST(BigNumIntegers, GetIntSaturates)
{
    struct Case { CBigNum value; int expected; };
    const Case cases[] = {
        {CBigNum(0), 0},
        {CBigNum(-7), -7},
        {CBigNum(INT_MAX), INT_MAX},
        {CBigNum(-INT_MAX), -INT_MAX},
        {CBigNum(1) << 31, INT_MAX},
        {-(CBigNum(1) << 31), INT_MIN},
        {-(CBigNum(1) << 40), INT_MIN},
        {CBigNum(1) << 100, INT_MAX},
        {-(CBigNum(1) << 100), INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.getint(), c.expected) << c.value.ToString();
}

TEST(BigNumIntegers, ConstructsFromEveryIntegerType)
{
    EXPECT_EQ(CBigNum((signed char)-5).ToString(), "-5");
    EXPECT_EQ(CBigNum((short)-300).ToString(), "-300");
    EXPECT_EQ(CBigNum(INT_MIN).ToString(), "-2147483648");
    // The expected text needs a 64-bit long, as do the getulong checks below that compare with
    // UINT64_MAX.
    EXPECT_EQ(CBigNum((long)INT64_MIN).ToString(), "-9223372036854775808");
    EXPECT_EQ(CBigNum((long long)INT64_MAX).ToString(), "9223372036854775807");
    EXPECT_EQ(CBigNum((unsigned char)200).ToString(), "200");
    EXPECT_EQ(CBigNum((unsigned short)65535).ToString(), "65535");
    EXPECT_EQ(CBigNum(4000000000u).ToString(), "4000000000");
    EXPECT_EQ(CBigNum(UINT64_MAX).ToString(), "18446744073709551615");
    EXPECT_EQ(CBigNum((unsigned long long)UINT64_MAX).getulong(), UINT64_MAX);
    EXPECT_EQ((CBigNum(1) << 64).getulong(), (unsigned long)UINT64_MAX);   // too wide: all ones
    // getulong returns the magnitude and drops the sign.
    EXPECT_EQ(CBigNum(-57).getulong(), 57u);
}

TEST(BigNumUint256, DropsSignAndKeepsLow256Bits)
{
    EXPECT_EQ(CBigNum(-5).getuint256(), uint256(5));
    EXPECT_EQ(((CBigNum(1) << 256) + CBigNum(7)).getuint256(), uint256(7));
    EXPECT_EQ(CBigNum(0).getuint256(), uint256(0));

    uint256 h("80000000000000000000000000000000000000000000000000000000000000ff");
    CBigNum bn(h);
    EXPECT_FALSE(bn < CBigNum(0));                    // a set top bit is not a sign
    EXPECT_EQ(bn.GetHex(), "80000000000000000000000000000000000000000000000000000000000000ff");
    EXPECT_EQ(bn.getuint256(), h);
    EXPECT_EQ(CBigNum(uint256(0)), CBigNum(0));
    EXPECT_EQ(CBigNum(uint256(0x1234)), CBigNum(0x1234));
}

TEST(BigNumArithmetic, OperatorsFollowSignedIntegerRules)
{
    EXPECT_EQ(CBigNum(-7) / CBigNum(2), CBigNum(-3));     // truncates toward zero
    EXPECT_EQ(CBigNum(7) / CBigNum(-2), CBigNum(-3));
    EXPECT_EQ(CBigNum(5) - CBigNum(8), CBigNum(-3));
    EXPECT_EQ(CBigNum(5) + CBigNum(-8), CBigNum(-3));
    EXPECT_EQ(CBigNum(-6) * CBigNum(7), CBigNum(-42));
    EXPECT_EQ(-CBigNum(9), CBigNum(-9));
    EXPECT_EQ(CBigNum(3) << 8, CBigNum(768));
    CBigNum a(10);
    a += CBigNum(5);
    EXPECT_EQ(a, CBigNum(15));
    a *= CBigNum(-2);
    EXPECT_EQ(a, CBigNum(-30));
    EXPECT_TRUE(CBigNum(-1) < CBigNum(0));
    EXPECT_TRUE(CBigNum(2) >= CBigNum(2));
    EXPECT_TRUE(CBigNum(2) <= CBigNum(3));
    EXPECT_TRUE(CBigNum(2) != CBigNum(3));

    // 2^256 / (target + 1): the work of a block at the proof-of-work limit.
    CBigNum target(~uint256(0) >> 20);
    // The target is 2^236 - 1, so adding one gives 2^236 and the quotient is exactly 2^20.
    EXPECT_EQ(((CBigNum(1) << 256) / (target + 1)).getulong(), 1ul << 20);
}

// A BIGNUM keeps its digits behind a pointer. If copies shared them, the addition to a would also
// change b and c.
TEST(BigNumArithmetic, CopiesAreIndependent)
{
    CBigNum a(1234);
    CBigNum b(a);
    CBigNum c;
    c = a;
    a += CBigNum(1);
    EXPECT_EQ(b, CBigNum(1234));
    EXPECT_EQ(c, CBigNum(1234));
    c = c;
    EXPECT_EQ(c, CBigNum(1234));
}

TEST(BigNumErrors, DivisionByZeroThrowsTheDivisionText)
{
    EXPECT_EQ(ThrownText([] { CBigNum(7) / CBigNum(0); }), "CBigNum::operator/ : BN_div failed");
    // Callers may catch the general type, so the error must also be a std::runtime_error.
    EXPECT_THROW(CBigNum(7) / CBigNum(0), std::runtime_error);
}

TEST(BigNumErrors, ShiftBeyondTheLibraryLimitThrowsTheShiftText)
{
    // BN_lshift takes its count as an int, where 0x80000000 turns negative and is refused. The
    // text is compared exactly, including its single colon.
    EXPECT_EQ(ThrownText([] { CBigNum(1) << 0x80000000u; }), "CBigNum:operator<< : BN_lshift failed");
}

TEST(BigNumText, PrintsDecimalAndHex)
{
    EXPECT_EQ(CBigNum(0).ToString(), "0");
    EXPECT_EQ(CBigNum(-1234567).ToString(), "-1234567");
    EXPECT_EQ(CBigNum(0).GetHex(), "0");
    EXPECT_EQ(CBigNum(0xa).GetHex(), "a");
    EXPECT_EQ(CBigNum(-0xabc).GetHex(), "-abc");
}

// A length comes first, then the same bytes as getvch: -128 is 02 80 80.
TEST(BigNumSerialize, WritesTheByteVectorFormWithALength)
{
    struct Case { int64_t value; const char* hex; };
    const Case cases[] = {
        {0, "00"},              // an empty vector
        {1, "0101"},
        {-128, "028080"},
        {0x12345678, "0478563412"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CBigNum bn(c.value);
        CDataStream ss(SERTYPE_DISK, 0);
        ss << bn;
        EXPECT_EQ(HexOf(Bytes(ss.begin(), ss.end())), c.hex);
        // Must come before the read below, which consumes the stream and changes its size.
        EXPECT_EQ(GetSerializeSize(bn, SERTYPE_DISK, 0), ss.size());
        // Starts at 99 so that a read that stores nothing is noticed, above all in the zero case.
        CBigNum back(99);
        ss >> back;
        EXPECT_EQ(back, bn);
    }
}

TEST(BigNumSerialize, ShortInputThrows)
{
    CDataStream ss(SERTYPE_DISK, 0);
    // The length announces four bytes but only one follows.
    ss << (unsigned char)4 << (unsigned char)1;
    CBigNum bn;
    EXPECT_THROW(ss >> bn, std::ios_base::failure);
}
