// The client's parameter conversion and request text.
#include "rpc/rpcclient.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace json;

// Runs each row through the conversion and compares either the written array or the exception
// text. Words in positions without a conversion stay strings: sendtoaddress keeps "1" as text in
// first place but turns it into a number in second.
TEST(RPCConvertValues, ConversionTableCases)
{
    struct Case {
        const char* method;
        std::vector<std::string> words;
        const char* json;   // the converted array, or the error text when error is set
        bool error;
    };
    // Amounts become reals and are written with eight decimals, so "1" gives 1.00000000. The
    // reverse does not hold: "5.0" is refused where an integer is expected, though its value is
    // whole.
    const Case cases[] = {
        {"getblockhash", {"5"}, "[5]", false},
        {"getblockhash", {"5.0"}, "value is type real, expected int", true},
        {"getblockhash", {"abc"}, "Error parsing JSON:abc", true},
        {"sendtoaddress", {"addr", "1"}, "[\"addr\",1.00000000]", false},
        {"sendtoaddress", {"1", "2.5", "comment"}, "[\"1\",2.50000000,\"comment\"]", false},
        {"signrawtransaction", {"hex", "null"}, "[\"hex\",null]", false},
        {"signrawtransaction", {"hex", "[]", "null"}, "[\"hex\",[],null]", false},
        {"gettxout", {"txid", "0", "null"}, "value is type null, expected bool", true},
        {"setgenerate", {"\"true\""}, "[true]", false},   // a quoted JSON string is parsed twice
        {"setgenerate", {"true", "2"}, "[true,2]", false},
        {"sendalert", {"a", "b", "1", "2", "3"}, "[\"a\",\"b\",1,2,3]", false},
        {"sendmany", {"acct", "{\"a\":1}", "3"}, "[\"acct\",{\"a\":1},3]", false},
        {"sendmany", {"acct", "[1]"}, "value is type array, expected obj", true},
        {"createmultisig", {"2", "[\"k1\",\"k2\"]"}, "[2,[\"k1\",\"k2\"]]", false},
        {"getblocktemplate", {"{}"}, "[{}]", false},
        {"stop", {"false"}, "[false]", false},
        {"getinfo", {"5", "true"}, "[\"5\",\"true\"]", false},   // no row: strings stay
        {"listunspent", {"1"}, "[1]", false},                   // fewer words than the row lists
    };
    for (const Case& c : cases) {
        try {
            const Array params = RPCConvertValues(c.method, c.words);
            // Reached only when nothing was thrown, so it catches a row that should have failed
            // but was converted.
            EXPECT_FALSE(c.error) << c.method;
            EXPECT_EQ(write(params), c.json) << c.method;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.error) << c.method << ": " << e.what();
            EXPECT_STREQ(e.what(), c.json) << c.method;
        }
    }
}

TEST(RPCConvertValues, ConvertToKeepsNullOnlyWhenAllowed)
{
    Value v;
    // A default Value is null, and with the flag set it is left as it is instead of failing the
    // type check.
    ConvertTo<Array>(v, true);
    EXPECT_TRUE(v.is_null());
    EXPECT_THROW(ConvertTo<Array>(v, false), std::runtime_error);
    Value n(3);
    // The value is changed in place: the integer 3 becomes a real.
    ConvertTo<double>(n);
    EXPECT_EQ(n.type(), real_type);
    Value r(3.5);
    EXPECT_THROW(ConvertTo<int64_t>(r), std::runtime_error);
}

TEST(RPCClient, RequestText)
{
    // The id is written as the given value, a number here and null below, and each request ends
    // with a newline.
    EXPECT_EQ(JSONRPCRequest("getblockhash", Array{5, "x"}, 1), "{\"method\":\"getblockhash\",\"params\":[5,\"x\"],\"id\":1}\n");
    EXPECT_EQ(JSONRPCRequest("help", Array(), Value()), "{\"method\":\"help\",\"params\":[],\"id\":null}\n");
}

TEST(RPCClient, OnlyOptionsIsTooFewParameters)
{
    // Writable arrays, because argv takes pointers to non-const characters.
    char arg0[] = "ostrine-cli", arg1[] = "-rpcport=1", arg2[] = "-x";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The count of 3 covers the program name and two options, so no word is left to serve as the
    // method.
    const int nRet = CommandLineRPC(3, argv);
    // Both captures end before the checks, so failure messages go to the normal output.
    const std::string strOut = testing::internal::GetCapturedStdout();
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nRet, 87);
    EXPECT_EQ(strErr, "error: too few parameters\n");
    EXPECT_EQ(strOut, "");
}
