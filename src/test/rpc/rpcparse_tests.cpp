// The hash and hex parameter parsers: what passes, how a hash is read, and the refusal naming
// the parameter with the text it got.
#include "rpc/rpcprotocol.h"
#include "rpc/rpcutil.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

using namespace json;

namespace {

// The message of the error object the call throws, or "" when it throws none.
template <typename F>
std::string RefusalOf(F call)
{
    try {
        call();
    } catch (const Object& e) {
        EXPECT_EQ(find_value(e, "code").get_int(), ERR_INVALID_PARAMETER);
        return find_value(e, "message").get_str();
    }
    return "";
}

} // namespace

TEST(RPCParse, HexTextMustBeEvenPlainHexDigits)
{
    struct Case {
        Value value;
        const char* refusal; // "" when accepted
    };
    const Case cases[] = {
        {"00ff", ""},
        {"ABcd", ""}, // either case
        {"0x00", "p must be hexadecimal string (not '0x00')"},
        {"abc", "p must be hexadecimal string (not 'abc')"},
        {"", "p must be hexadecimal string (not '')"},
        {" ab", "p must be hexadecimal string (not ' ab')"},
        {"ab ", "p must be hexadecimal string (not 'ab ')"},
        {"zz", "p must be hexadecimal string (not 'zz')"},
        {Value(12), "p must be hexadecimal string (not '')"}, // a JSON number: the empty text
        {Value(true), "p must be hexadecimal string (not '')"},
        {Value(), "p must be hexadecimal string (not '')"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalOf([&] { ParseHexV(c.value, "p"); }), c.refusal) << write(c.value);
        EXPECT_EQ(RefusalOf([&] { ParseHashV(c.value, "p"); }), c.refusal) << write(c.value);
    }
    EXPECT_EQ(ParseHexV("00fFa0", "p"), (std::vector<unsigned char>{0x00, 0xff, 0xa0}));
}

TEST(RPCParse, HashesReadMostSignificantDigitFirst)
{
    const std::string strHash = "00000000000000000000000000000000000000000000000000000000000001ab";
    EXPECT_EQ(ParseHashV(strHash, "h"), uint256(0x1ab));
    EXPECT_EQ(ParseHashV(strHash, "h").GetHex(), strHash);
    // Shorter: the high bytes stay zero; longer: only the last 64 digits count.
    EXPECT_EQ(ParseHashV("01ab", "h"), uint256(0x1ab));
    EXPECT_EQ(ParseHashV("ffff" + strHash, "h"), uint256(0x1ab));
}

TEST(RPCParse, ObjectMembersAreNamedByTheirKey)
{
    Object o;
    o.push_back(Pair("txid", "01"));
    o.push_back(Pair("script", "0x01"));
    EXPECT_EQ(ParseHashO(o, "txid"), uint256(1));
    EXPECT_EQ(ParseHexO(o, "txid"), std::vector<unsigned char>{1});
    EXPECT_EQ(RefusalOf([&] { ParseHexO(o, "script"); }), "script must be hexadecimal string (not '0x01')");
    // A missing member counts as null.
    EXPECT_EQ(RefusalOf([&] { ParseHashO(o, "other"); }), "other must be hexadecimal string (not '')");
}
