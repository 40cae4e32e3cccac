/*
 * Checks which entries two bounded containers forget, mostly with tables of insert sequences and
 * the contents expected after them. mruset drops its oldest member when a new one exceeds the
 * maximum, while limitedmap drops a smallest value as soon as an insert reaches the maximum. For
 * both, a maximum of 0 means no limit. Each table row fills a fresh container.
 */
#include "util/limitedmap.h"
#include "util/mruset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::set<int> Members(const mruset<int>& s)
{
    return std::set<int>(s.begin(), s.end());
}

struct MrusetCase {
    const char* rule;
    unsigned int nMax;
    std::vector<int> inserts;
    std::set<int> expected;
};

TEST(Mruset, ForgetsOldestMember)
{
    // In the first row 1, 2 and 3 fill the set, the second 1 changes nothing, and 4 pushes out 1,
    // which is still the oldest.
    const MrusetCase cases[] = {
        {"re-inserting a member does not make it younger", 3, {1, 2, 3, 1, 4}, {2, 3, 4}},
        {"below the maximum nothing is forgotten", 3, {5, 6}, {5, 6}},
        {"each new member beyond the maximum pushes out one", 2, {1, 2, 3, 4, 5}, {4, 5}},
        {"a maximum of one keeps the newest", 1, {7, 8, 9}, {9}},
        {"a maximum of zero never forgets", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const MrusetCase& c : cases) {
        SCOPED_TRACE(c.rule);
        mruset<int> s(c.nMax);
        for (int x : c.inserts)
            s.insert(x);
        EXPECT_EQ(Members(s), c.expected);
        EXPECT_EQ(s.size(), c.expected.size());
    }
}

TEST(Mruset, InsertReportsWhetherNew)
{
    mruset<std::string> s(2);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.insert("a").second);
    // As with std::set, a repeated insert returns an iterator to the member already there.
    std::pair<mruset<std::string>::iterator, bool> ret = s.insert("a");
    EXPECT_FALSE(ret.second);
    EXPECT_EQ(*ret.first, "a");
    EXPECT_EQ(s.count("a"), 1U);
    EXPECT_TRUE(s.find("b") == s.end());
    EXPECT_EQ(s.max_size(), 2U);
}

std::vector<std::pair<std::string, int>> Entries(const limitedmap<std::string, int>& m)
{
    return std::vector<std::pair<std::string, int>>(m.begin(), m.end());
}

typedef std::vector<std::pair<std::string, int>> Entries_t;

struct LimitedmapCase {
    const char* rule;
    unsigned int nMax;
    Entries_t inserts;
    Entries_t expected; // in key order
};

TEST(Limitedmap, InsertForgetsSmallestValueOnReachingMaximum)
{
    // A maximum of n leaves at most n - 1 entries. With 2, "b" reaches the maximum and "a" goes,
    // then "c" reaches it again and "b" goes, although "c" has the smallest value.
    const LimitedmapCase cases[] = {
        {"reaching the maximum drops the smallest value", 3, {{"a", 10}, {"b", 5}, {"c", 7}}, {{"a", 10}, {"c", 7}}},
        {"the new entry is not a candidate even when smallest", 3, {{"a", 10}, {"c", 7}, {"d", 1}}, {{"a", 10}, {"d", 1}}},
        {"among equal values the one indexed first goes", 3, {{"x", 4}, {"y", 4}, {"z", 9}}, {{"y", 4}, {"z", 9}}},
        {"a present key keeps its value", 3, {{"a", 10}, {"a", 1}}, {{"a", 10}}},
        {"a maximum of two keeps only the newest", 2, {{"a", 1}, {"b", 2}, {"c", 0}}, {{"c", 0}}},
        {"a maximum of one keeps nothing", 1, {{"a", 1}, {"b", 2}}, {}},
        {"a maximum of zero never forgets", 0, {{"a", 3}, {"b", 2}, {"c", 1}, {"d", 0}},
         {{"a", 3}, {"b", 2}, {"c", 1}, {"d", 0}}},
    };
    for (const LimitedmapCase& c : cases) {
        SCOPED_TRACE(c.rule);
        limitedmap<std::string, int> m(c.nMax);
        for (const auto& e : c.inserts)
            m.insert(e);
        EXPECT_EQ(Entries(m), c.expected);
    }
}

TEST(Limitedmap, EraseRemovesEntryAndItsIndex)
{
    limitedmap<std::string, int> m(4);
    m.insert({"a", 5});
    // "a" and "b" share the value 5, so erasing one must not remove the index entry of the other.
    m.insert({"b", 5});
    m.insert({"c", 6});
    m.erase("zzz"); // absent: nothing changes
    EXPECT_EQ(Entries(m), (Entries_t{{"a", 5}, {"b", 5}, {"c", 6}}));
    m.erase("a");
    EXPECT_EQ(m.count("a"), 0U);
    // The index no longer names "a": the next eviction takes "b", the smallest remaining.
    m.insert({"d", 7});
    // "b", "c" and "d" make three entries and "e" reaches the maximum of 4. A leftover index entry
    // for "a" would be picked first and "b" would stay.
    m.insert({"e", 8});
    EXPECT_EQ(Entries(m), (Entries_t{{"c", 6}, {"d", 7}, {"e", 8}}));
}

TEST(Limitedmap, UpdateReindexesByNewValue)
{
    limitedmap<std::string, int> m(3);
    m.insert({"a", 1});
    m.insert({"b", 2});
    // The index must move along with the value: under its old value 1, "a" would be the next to go
    // instead of "b".
    m.update(m.find("a"), 9);
    EXPECT_EQ(m.find("a")->second, 9);
    m.insert({"c", 3}); // the maximum: "b" now has the smallest value
    EXPECT_EQ(Entries(m), (Entries_t{{"a", 9}, {"c", 3}}));
    m.erase("a"); // the updated entry's index entry is found under its new value
    EXPECT_EQ(Entries(m), (Entries_t{{"c", 3}}));
    EXPECT_EQ(m.size(), 1U);
    EXPECT_FALSE(m.empty());
}

} // namespace
