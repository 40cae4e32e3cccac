/*
 * Checks how version numbers and comments become text, and that the build description has the
 * right form. The commit count, hash and date differ from build to build, so FollowsPattern
 * compares their shape where the other tests compare exact strings.
 */
#include "util/version.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

TEST(FormatVersion, DropsZeroBuildPart)
{
    struct Case { int n; const char* text; };
    // Each part takes two decimal digits: 80402 is 0, 08, 04 and 02. Only a zero in the last part
    // is left out, so 0 still prints three parts.
    const Case cases[] = {
        {80402, "0.8.4.2"},
        {80400, "0.8.4"},
        {1020300, "1.2.3"},
        {1020304, "1.2.3.4"},
        {0, "0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersion(c.n), c.text) << c.n;
}

TEST(FormatSubVersion, JoinsCommentsWithoutBlankBeforeParenthesis)
{
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Pellion:0.8.4.2/");
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {"a", "b"}), "/Pellion:0.8.4.2(a; b)/");
    // An empty comment still counts as one and brings the parentheses, unlike an empty list.
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {""}), "/Pellion:0.8.4.2()/");
}

namespace {

// Whether text follows pattern, where '9' stands for one or more decimal digits, 'h' for one
// lowercase hexadecimal digit and every other character for itself.
bool FollowsPattern(const std::string& text, const std::string& pattern)
{
    size_t i = 0;
    for (char c : pattern) {
        if (c == '9') {
            size_t start = i;
            // Takes every digit it can and never gives one back, so in a pattern '9' must be
            // followed by something that is not a digit. The cast keeps isdigit defined for
            // negative char values.
            while (i < text.size() && isdigit((unsigned char)text[i]))
                i++;
            if (i == start)
                return false;
        } else if (c == 'h') {
            if (i >= text.size() || !(isdigit((unsigned char)text[i]) || (text[i] >= 'a' && text[i] <= 'f')))
                return false;
            i++;
        } else {
            if (i >= text.size() || text[i] != c)
                return false;
            i++;
        }
    }
    // Text left over after the pattern is a mismatch, which is what rejects a hash of eight
    // digits.
    return i == text.size();
}

} // namespace

TEST(BuildDescription, HasVersionCountAndHash)
{
    EXPECT_EQ(CLIENT_VERSION_NUMBER, 80402);
    EXPECT_EQ(NET_PROTOCOL_VERSION, 70001);
    EXPECT_TRUE(FollowsPattern(FormatFullVersion(), "v9.9.9.9-9-ghhhhhhh")) << FormatFullVersion();
    EXPECT_TRUE(FollowsPattern(CLIENT_DATE, "9-9-9 9:9:9 +0000")) << CLIENT_DATE;
    // '9' accepts any number of digits, so the length is what demands zero padding: 10 for the
    // date, 8 for the time, 5 for the zone and 2 blanks.
    EXPECT_EQ(CLIENT_DATE.size(), 25u) << CLIENT_DATE;
    EXPECT_FALSE(FollowsPattern("v0.8.4.2-12-g12345", "v9.9.9.9-9-ghhhhhhh")); // hash too short
    EXPECT_FALSE(FollowsPattern("v0.8.4.2-12-g12345678", "v9.9.9.9-9-ghhhhhhh")); // hash too long
}
