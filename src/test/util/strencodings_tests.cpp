// Formatting into strings, money amounts, hex, Base64, Base32, wildcard masks and time text.
#include "util/util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

// Copies by iterator range rather than from a pointer, so zero bytes in the data do not cut the
// string short. The text overloads of the decoders return vectors, which this makes comparable
// with the expected strings.
std::string Bytes(const std::vector<unsigned char>& v)
{
    return std::string(v.begin(), v.end());
}

// A C++ locale whose numbers use "," and "." the German way.
struct GermanNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The one character has the value 3, not the digit: groups of three, repeated to the left. A
    // stream under this locale would write 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(Strprintf, FormatsLikePrintf)
{
    EXPECT_EQ(strprintf("plain"), "plain");
    EXPECT_EQ(strprintf("%s|%d|%u", "a", -5, 7u), "a|-5|7");
    EXPECT_EQ(strprintf("%u.%u.%u.%u", 127, 0, 0, 1), "127.0.0.1");
    EXPECT_EQ(strprintf("%08llx", 0x1abcULL), "00001abc");
    EXPECT_EQ(strprintf("%zu", (size_t)42), "42");
    // The format itself may also be a std::string, here with one number put in as four hex digits.
    EXPECT_EQ(strprintf(std::string("peers.dat.%04x"), 0xbeef), "peers.dat.beef");
    EXPECT_EQ(strprintf("%s", ""), "");
}

TEST(Strprintf, TextsBeyondTheStackBufferAreComplete)
{
    // The brackets add two characters, so the results are 50001, 50002, 50003 and 250002 long.
    // Checking the length and both brackets shows that neither end was lost.
    for (size_t n : {49999u, 50000u, 50001u, 250000u}) {
        std::string big(n, 'x');
        std::string out = strprintf("<%s>", big.c_str());
        ASSERT_EQ(out.size(), n + 2) << n;
        EXPECT_EQ(out.front(), '<');
        EXPECT_EQ(out.back(), '>');
    }
}

TEST(FormatMoney, FiveDecimalsTrimmedToTwo)
{
    struct Case {
        int64_t amount;
        // Asks for a "+" on amounts above zero. Negative amounts carry "-" either way.
        bool fPlus;
        const char* text;
    };
    // An amount counts units of 0.00001, so 123456 is 1 whole and 23456 decimals. Trailing zeros
    // go, but two decimals always stay: 10 is 0.00010 and becomes "0.0001", 1000 is 0.01000 and
    // becomes "0.01". INT64_MIN is the hard case, since its magnitude is one more than an int64_t
    // can hold and a plain negation would overflow.
    const Case cases[] = {
        {0, false, "0.00"},
        {0, true, "0.00"}, // no sign for zero
        {ONE_COIN, false, "1.00"},
        {ONE_COIN * 3 / 2, false, "1.50"},
        {123456, false, "1.23456"},
        {1, false, "0.00001"},
        {10, false, "0.0001"},
        {100, false, "0.001"},
        {1000, false, "0.01"},
        {ONE_COIN * 3 / 2, true, "+1.50"},
        {-ONE_COIN * 3 / 2, false, "-1.50"},
        {-ONE_COIN * 3 / 2, true, "-1.50"},
        {-1, false, "-0.00001"},
        {86400000000000LL, false, "864000000.00"},
        {INT64_MAX, false, "92233720368547.75807"},
        {INT64_MIN, false, "-92233720368547.75808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMoney(c.amount, c.fPlus), c.text) << c.amount;
}

TEST(ParseMoney, AcceptsAtMostFiveDecimalsAndBlanksAround)
{
    struct Case {
        const char* text;
        // What ParseMoney must return; amount counts only when this is true.
        bool ok;
        int64_t amount;
    };
    // Decimals are filled up to five places: ".5" reads as 50000 units, and "1.12345" as 100000 +
    // 12345 = 112345. The limit of ten whole digits keeps results below 10^15, far from the end of
    // int64_t. Signs are refused, so negative text from FormatMoney cannot be read back.
    const Case cases[] = {
        {"1.5", true, 150000},
        {" 1.5 ", true, 150000},       // blanks around the text are allowed
        {"\t1.5\n", true, 150000},
        {".5", true, 50000},
        {"1.", true, 100000},
        {"1", true, 100000},
        {"0.00001", true, 1},
        {"1.12345", true, 112345},
        {"", true, 0},                 // the empty text is zero
        {"   ", true, 0},
        {"9999999999", true, 999999999900000LL}, // ten whole digits
        {"1.123456", false, 0},        // a sixth decimal
        {"99999999999", false, 0},     // eleven whole digits
        {"-1", false, 0},
        {"+1", false, 0},
        {"1e5", false, 0},
        {"1 2", false, 0},             // a digit after inner white space
        {"1.2 3", false, 0},
        {"1,5", false, 0},
        {"1.5.", false, 0},
        {"1..5", false, 0},
        {"abc", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted text gives -42, because a minus sign is refused. If it is still there after
        // the call, the output was not written.
        int64_t n = -42;
        EXPECT_EQ(ParseMoney(c.text, n), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(n, c.ok ? c.amount : -42) << "'" << c.text << "'"; // untouched on failure
        // The std::string overload must agree with the pointer overload in both its result and its
        // output.
        int64_t n2 = -42;
        EXPECT_EQ(ParseMoney(std::string(c.text), n2), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(n2, n);
    }
}

TEST(ParseMoney, ReadsWhatFormatMoneyWrites)
{
    // Only amounts that ParseMoney can read: not negative and with at most ten whole digits. The
    // last one, 9999999999.99999, is the largest of these.
    for (int64_t n : {0LL, 1LL, 10LL, 99999LL, 100000LL, 123456LL, 86400000000000LL, 999999999999999LL}) {
        // -1 is not among the amounts, so a call that returns true without storing anything still
        // fails the comparison.
        int64_t back = -1;
        ASSERT_TRUE(ParseMoney(FormatMoney(n), back)) << n;
        EXPECT_EQ(back, n);
    }
}

TEST(MoneyText, IgnoresTheProcessLocale)
{
    // A German C locale when one is installed; the C++ global locale is German in any case.
    std::string savedC = setlocale(LC_ALL, NULL);
    // The new locale takes over the facet and deletes it with its last reference, so there is no
    // delete here. global() returns the previous locale, which is kept for the end of the test.
    std::locale savedCxx = std::locale::global(std::locale(std::locale::classic(), new GermanNumpunct));
    bool fGermanC = false;
    // The name of the same locale differs between systems. setlocale returns NULL for a name it
    // does not know and leaves the current locale as it was, so trying several does no harm.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro"}) {
        if (setlocale(LC_ALL, name)) {
            fGermanC = true;
            break;
        }
    }
    if (fGermanC) {
        EXPECT_STREQ(localeconv()->decimal_point, ","); // the locale really is a comma locale
    }

    EXPECT_EQ(FormatMoney(ONE_COIN * 3 / 2), "1.50");
    EXPECT_EQ(FormatMoney(123456789012345LL, true), "+1234567890.12345");
    int64_t n = 0;
    EXPECT_TRUE(ParseMoney("1.5", n));
    EXPECT_EQ(n, 150000);
    // The comma stays refused even where it is the decimal point of the current locale.
    EXPECT_FALSE(ParseMoney("1,5", n));
    EXPECT_EQ(strprintf("%d", 1234567), "1234567");
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", 1700000000), "2023-11-14 22:13:20");
    EXPECT_EQ(ParseHex(" 01 ab"), (std::vector<unsigned char>{0x01, 0xab}));

    // Both locales belong to the whole process, so later tests would run under the German ones if
    // they were not put back. The checks above are EXPECT, not ASSERT, so a failed one does not
    // return before this point. The old name was copied into a string because a later setlocale
    // call may overwrite the text it returned.
    setlocale(LC_ALL, savedC.c_str());
    std::locale::global(savedCxx);
}

TEST(HexStr, TwoLowerCaseDigitsPerByte)
{
    std::vector<unsigned char> v{0x01, 0xab};
    EXPECT_EQ(HexStr(v), "01ab");
    // The blank goes between bytes only, with none after the last.
    EXPECT_EQ(HexStr(v, true), "01 ab");
    EXPECT_EQ(HexStr(v.begin(), v.end()), "01ab");
    EXPECT_EQ(HexStr(std::vector<unsigned char>()), "");
    EXPECT_EQ(HexStr(std::vector<unsigned char>(), true), "");
    // Where char is signed, 0xff is -1, so each byte must be treated as unsigned before it is
    // split into two digits. The zero in the middle shows that the range sets the length, not a
    // terminator.
    const char raw[] = {(char)0xff, 0x00, 0x7f};
    EXPECT_EQ(HexStr(raw, raw + 3, true), "ff 00 7f"); // signed chars too
    EXPECT_EQ(HexStr(std::string("\x10\xfe", 2)), "10fe");
}

TEST(ParseHex, ReadsPairsAndStopsAtTheFirstBreak)
{
    struct Case {
        const char* text;
        std::vector<unsigned char> bytes;
    };
    // Bytes read before the break are kept and nothing reports the break: "12zz34" gives 0x12 and
    // the 34 is not reached. In "0x12" the x stands where the second digit of the first byte
    // should be, so the result is empty. Callers that must refuse bad text need a check such as
    // IsHex first.
    const Case cases[] = {
        {" 01 ab", {0x01, 0xab}},
        {"0 1", {}},              // white space only between bytes
        {"abc", {0xab}},          // a lone last digit is dropped
        {"ABcd", {0xab, 0xcd}},
        {"", {}},
        {"12zz34", {0x12}},
        {"\t00\nff ", {0x00, 0xff}},
        {"0x12", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.bytes) << c.text;
        EXPECT_EQ(ParseHex(std::string(c.text)), c.bytes) << c.text;
    }
}

TEST(IsHex, EvenNonEmptyDigitsOnly)
{
    struct Case {
        const char* text;
        bool hex;
    };
    // "abc" fails on its odd length alone and "0g" on its digit alone. White space, which ParseHex
    // skips, is not accepted here.
    const Case cases[] = {
        {"", false}, {"abc", false}, {"AbCd", true}, {"00", true}, {"0g", false}, {" 00", false}, {"0123456789abcdef", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHex(c.text), c.hex) << c.text;
}

TEST(Base64, EncodesRfc4648Vectors)
{
    // Each character carries six bits. "f" is 01100110, which splits into 011001 (Z) and 10 filled
    // up to 100000 (g); two "=" complete the group of four.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.first), c.second);
        EXPECT_EQ(EncodeBase64((const unsigned char*)c.first, strlen(c.first)), c.second);
        // Starts as true, so the decoder has to clear it for good input.
        bool fInvalid = true;
        EXPECT_EQ(Bytes(DecodeBase64(c.second, &fInvalid)), c.first);
        EXPECT_FALSE(fInvalid) << c.second;
        EXPECT_EQ(DecodeBase64(std::string(c.second)), c.first);
    }
}

TEST(Base64, FlagsBrokenEndingsButReturnTheBytes)
{
    struct Case {
        const char* text;
        const char* bytes;
        bool invalid;
    };
    // The bytes are returned even when the ending is bad, so the flag alone tells the two apart.
    // "YQ==" ends in Q, 010000, whose last four bits belong to no byte and are zero; R is 010001
    // and leaves a bit set, yet the byte is still "a". "YWJ=" fails in the same way with two spare
    // bits. Characters outside the alphabet end the data, and after a complete group or correct
    // padding they are no error.
    const Case cases[] = {
        {"YQ", "a", true},           // missing padding
        {"YQ==", "a", false},
        {"YR==", "a", true},         // left-over bits not zero
        {"YQ=", "a", true},          // one "=" short
        {"YQ==Y", "a", true},        // alphabet after the padding
        {"YQ==!", "a", false},
        {"YWJj!!", "abc", false},    // complete groups: whatever follows
        {"YWJjY", "abc", true},      // one character of a group
        {"YWI=", "ab", false},
        {"YWJ=", "ab", true},        // left-over bits not zero
        {"YWI", "ab", true},
        {"YWI=YQ", "ab", true},
        {"Y", "", true},
        {"=", "", false},
        {"YW Jj", "a", true},        // a blank ends the data
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the decoder must write the flag in both
        // outcomes.
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Bytes(DecodeBase64(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
        EXPECT_EQ(Bytes(DecodeBase64(c.text)), c.bytes) << c.text; // the flag is optional
    }
}

TEST(Base32, EncodesRfc4648VectorsInLowerCase)
{
    // Five bits per character, so five bytes fill eight characters exactly. "f" is 01100110, split
    // into 01100 (m) and 110 filled up to 11000 (y), followed by six "=".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "my======"}, {"fo", "mzxq===="}, {"foo", "mzxw6==="}, {"foob", "mzxw6yq="},
        {"fooba", "mzxw6ytb"}, {"foobar", "mzxw6ytboi======"}, {"a", "me======"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase32(c.first), c.second);
        EXPECT_EQ(EncodeBase32((const unsigned char*)c.first, strlen(c.first)), c.second);
        bool fInvalid = true;
        EXPECT_EQ(Bytes(DecodeBase32(c.second, &fInvalid)), c.first);
        EXPECT_FALSE(fInvalid) << c.second;
        EXPECT_EQ(DecodeBase32(std::string(c.second)), c.first);
    }
    // Ten bytes are 80 bits, which is exactly 16 characters.
    EXPECT_EQ(EncodeBase32(std::string(10, '\0')).size(), 16u); // onion names: no padding
}

TEST(Base32, FlagsBrokenEndingsAndAcceptsUpperCase)
{
    struct Case {
        const char* text;
        const char* bytes;
        bool invalid;
    };
    // Data lengths of 8n+1, 8n+3 and 8n+6 characters cannot come from whole bytes: three
    // characters hold 15 bits, which is one byte and seven bits over, more than a full character.
    // The other lengths need their padding and zero spare bits. In "mzxw6yr=" the r is 10001 and
    // its last three bits are spare, so the final 1 raises the flag, while q, 10000, passes.
    const Case cases[] = {
        {"ME======", "a", false},     // upper case is accepted
        {"MZXW6YTB", "fooba", false},
        {"mf======", "a", true},      // left-over bits not zero
        {"me=====", "a", true},       // one "=" short
        {"me======m", "a", true},     // alphabet after the padding
        {"me======!", "a", false},
        {"me", "a", true},
        {"m", "", true},              // 8n+1
        {"mzx", "f", true},           // 8n+3
        {"mzxw6y", "foo", true},      // 8n+6
        {"mzxq====", "fo", false},    // 8n+4
        {"mzxw6===", "foo", false},   // 8n+5
        {"mzxw6yq=", "foob", false},  // 8n+7
        {"mzxw6yr=", "foob", true},   // 8n+7 with a left-over bit set
        {"mzxw6ytb!", "fooba", false},
    };
    for (const Case& c : cases) {
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Bytes(DecodeBase32(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
    }
}

TEST(Base64And32, RoundTripEveryLength)
{
    std::string data;
    // The text grows by one byte each round, from 0 to 39 bytes, which covers each remainder of
    // the Base64 group of three and the Base32 group of five.
    for (int n = 0; n < 40; n++) {
        ASSERT_EQ(DecodeBase64(EncodeBase64(data)), data) << n;
        ASSERT_EQ(DecodeBase32(EncodeBase32(data)), data) << n;
        bool f64 = true, f32 = true;
        // Only the overloads that take a pointer are called with a flag in these tests, so the
        // encoded text is decoded again through them. It contains no zero byte, so c_str() passes
        // all of it.
        DecodeBase64(EncodeBase64(data).c_str(), &f64);
        DecodeBase32(EncodeBase32(data).c_str(), &f32);
        EXPECT_FALSE(f64) << n;
        EXPECT_FALSE(f32) << n;
        // The cast keeps the low eight bits: 200, 237, then 274 becomes 18. This mixes bytes above
        // and below 0x80.
        data.push_back((char)(n * 37 + 200));
    }
}

TEST(WildcardMatch, StarAndQuestionMark)
{
    struct Case {
        const char* text;
        const char* mask;
        bool match;
    };
    // For "abcbc" and "a*bc" the star first takes nothing and "bc" matches at once, but text is
    // left over, so the matcher must go back and let the star take the first "bc". The last case
    // has no "c" in its text: a matcher that retries all earlier stars would try millions of
    // placements before giving up.
    const Case cases[] = {
        {"127.0.0.1", "127.*", true},
        {"10.0.0.1", "1?.0.0.*", true},
        {"abc", "ab", false},           // the whole text must match
        {"ab", "abc", false},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"abc", "a*c", true},
        {"abc", "a*b", false},
        {"abcbc", "a*bc", true},        // the star must give back characters
        {"aXbXc", "a*b*c", true},
        {"abc", "???", true},
        {"abc", "????", false},
        {"abc", "ABC", false},          // case-sensitive
        {"192.168.1.20", "192.168.1.2", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false}, // no exponential blow-up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
        EXPECT_EQ(WildcardMatch(std::string(c.text), std::string(c.mask)), c.match);
    }
}

TEST(DateTimeStrFormat, FormatsInUtc)
{
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", 0), "1970-01-01 00:00:00");
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", 1700000000), "2023-11-14 22:13:20");
    // 2000 is divisible by 400, so it is a leap year although it ends a century.
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d", 951782400), "2000-02-29");
    // Only an upper limit is checked: a format whose result would be too long may come back cut or
    // empty, but with no more than 199 characters.
    EXPECT_LE(DateTimeStrFormat(std::string(300, 'x').c_str(), 0).size(), 199u);
}
