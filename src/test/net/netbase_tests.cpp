// Name lookup without a name server: host and port splitting and the numeric forms of lookup
// and of the text constructors.
#include <gtest/gtest.h>

#include "net/netbase.h"

#include <string>
#include <vector>

namespace {

// Any 16 Base32 characters name a 10-byte onion address.
const char* ONION = "aaaaaaaaaaaaaaaa.onion";

} // namespace

TEST(SplitHostPort, Cases)
{
    struct Case {
        const char* in;
        const char* host;
        int port;
    };
    const int def = 7;
    const Case cases[] = {
        {"name:1", "name", 1},
        {"name:65535", "name", 65535},
        {"name:65536", "name", def},
        {"name:70000", "name", def},
        {"name:0", "name", def},
        {"name:", "name", def},
        {"name:-1", "name:-1", def},
        {"name:12x", "name:12x", def},
        {"name", "name", def},
        {"[::1]", "::1", def},
        {"[::1]:20", "::1", 20},
        {"::1", "::1", def},
        {"::1:20", "::1:20", def},
        {":5", "", 5},
        {"[x]:y", "[x]:y", def},
        {"", "", def},
        {"1.2.3.4:8333", "1.2.3.4", 8333},
    };
    for (const Case& c : cases) {
        int port = def;
        std::string host;
        SplitHostPort(c.in, port, host);
        EXPECT_EQ(c.host, host) << c.in;
        EXPECT_EQ(c.port, port) << c.in;
    }
}

TEST(Lookup, NumericForms)
{
    std::vector<CNetAddr> v;
    EXPECT_FALSE(LookupHost("", v, 0, false));
    ASSERT_TRUE(LookupHostNumeric("[10.0.0.1]", v));
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ(CNetAddr("10.0.0.1"), v[0]);
    // Numeric-only mode never asks a name server: a host name simply fails.
    EXPECT_FALSE(LookupHostNumeric("localhost", v));
    EXPECT_TRUE(v.empty());
    // Onion names are decoded, never resolved, whatever the mode.
    ASSERT_TRUE(LookupHostNumeric(ONION, v));
    EXPECT_TRUE(v[0].IsTor());

    CService s;
    ASSERT_TRUE(LookupNumeric("1.2.3.4:5", s, 9));
    EXPECT_EQ(CService(CNetAddr("1.2.3.4"), 5), s);
    ASSERT_TRUE(LookupNumeric("[::1]:20", s, 9));
    EXPECT_EQ(CService(CNetAddr("::1"), 20), s);
    ASSERT_TRUE(LookupNumeric("1.2.3.4", s, 9));
    EXPECT_EQ(9, s.GetPort());

    CService unchanged(CNetAddr("5.5.5.5"), 5);
    EXPECT_FALSE(LookupNumeric("no.such.host", unchanged, 1));
    EXPECT_EQ(CService(CNetAddr("5.5.5.5"), 5), unchanged);
    EXPECT_FALSE(LookupNumeric("", unchanged, 1));

    // Text constructors leave :: port 0 on failure.
    EXPECT_EQ(CService(), CService("no.such.host:5", 1, false));
    EXPECT_FALSE(CNetAddr("no.such.host").IsValid());
    EXPECT_EQ(CService(CNetAddr("1.2.3.4"), 3), CService("1.2.3.4", 3));
    EXPECT_EQ(CService(CNetAddr("1.2.3.4"), 0), CService(std::string("1.2.3.4")));
}
