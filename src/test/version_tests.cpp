/*
 * Pins the version strings built from a packed number, in which each part after the first takes
 * two decimal digits, and the shape of the build description and date.
 */
#include "version.h"

#include <gtest/gtest.h>

#include <regex>

TEST(FormatVersion, DropsZeroBuildPart)
{
    struct Case { int n; const char* text; };
    const Case cases[] = {
        {80402, "0.8.4.2"},
        {80400, "0.8.4"},
        {1020300, "1.2.3"},
        {1020304, "1.2.3.4"},
        {0, "0.0.0"},
    };
    // 80402 splits into 0, 8, 4 and 2, while the trailing 00 of 80400 is dropped.
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersion(c.n), c.text) << c.n;
}

TEST(FormatSubVersion, JoinsCommentsWithoutBlankBeforeParenthesis)
{
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Pellion:0.8.4.2/");
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {"a", "b"}), "/Pellion:0.8.4.2(a; b)/");
    // One empty comment still gets its parentheses; an empty list gets none.
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {""}), "/Pellion:0.8.4.2()/");
}

TEST(BuildDescription, HasVersionCountAndHash)
{
    EXPECT_EQ(CLIENT_VERSION_NUMBER, 80402);
    EXPECT_EQ(NET_PROTOCOL_VERSION, 70001);
    EXPECT_TRUE(std::regex_match(FormatFullVersion(), std::regex(R"(v\d+\.\d+\.\d+\.\d+-\d+-g[0-9a-f]{7})")))
        << FormatFullVersion();
    EXPECT_TRUE(std::regex_match(CLIENT_DATE, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000)"))) << CLIENT_DATE;
}
