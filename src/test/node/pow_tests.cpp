/*
 * Checks the block reward schedule, the choice and checking of proof-of-work targets, and the
 * header clock, mostly with tables of inputs and expected results. Targets are written in compact
 * form, where the top byte is a length and the other three are the mantissa, so a doubled target
 * shows as a doubled mantissa. The retarget tests build chains of index entries with chosen times
 * and nBits, then ask for the target of the block after a given parent. Rules that differ between
 * networks read the global fTestNet, which NetworkGuard sets for a scope and restores.
 */
#include <gtest/gtest.h>

#include <vector>

#include "primitives/block.h"
#include "node/pow.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/core/util_fixture.h"

namespace {

// The easiest target permitted: a larger compact target means less work. NoParentGivesTheLimit
// ties this constant to bnProofOfWorkLimit, and the other tests build on that.
const unsigned int LIMIT = 0x1e0fffff;

// Switches the running network for one test.
class NetworkGuard
{
public:
    // The old value is saved in the initializer, before the body overwrites it. Only the flag
    // changes, not the selected chain parameters. Guards may be nested, as the destructor puts
    // back whatever was set before, even when an ASSERT leaves the test early.
    explicit NetworkGuard(bool fTest) : fSaved(fTestNet) { fTestNet = fTest; }
    ~NetworkGuard() { fTestNet = fSaved; }

private:
    bool fSaved;
};

} // namespace

TEST(BlockValue, FollowsTheHeightSchedule)
{
    struct Case { int nHeight; int64_t nFees; int64_t nValue; };
    // The rows sit on both sides of each boundary: 0 and 1, then 2880 and 2881. Each range is
    // tried with and without fees to show whether they count.
    const Case cases[] = {
        {0, 0, 100000},
        {0, 500, 100000},               // fees never add to the genesis value
        {1, 0, 30000000000LL},
        {1, 777, 30000000000LL},        // nor to the early reward
        {2880, 0, 30000000000LL},
        {2881, 0, 0},                   // from here on, the fees alone
        {2881, 12345, 12345},
        {1000000, 99, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_GetBlockValue(c.nHeight, c.nFees), c.nValue) << c.nHeight << " " << c.nFees;
}

TEST(NextWork, NoParentGivesTheLimit)
{
    CBlockHeader header;
    EXPECT_EQ(GetNextWorkRequired(nullptr, &header), LIMIT);
    EXPECT_EQ(bnProofOfWorkLimit.GetCompact(), LIMIT);
}

TEST(NextWork, RetargetEveryTwentyBlocksWithClampedSpan)
{
    NetworkGuard main(false);
    // The span is measured from block 0 to block 19 (19 intervals) for the block at height 20.
    struct Case { int64_t nSpan; unsigned int nExpected; const char* why; };
    // The new target is the old one times the span over 600, with the span first held within 545
    // to 1200. For 700, 0x0fffff * 700 / 600 gives 0x12aaa9; for 545 it gives 0x0e8887; for 1200
    // it doubles to 0x1ffffe.
    const Case cases[] = {
        {600, 0x1c0fffff, "on schedule"},
        {700, 0x1c12aaa9, "slower: easier"},
        {545, 0x1c0e8887, "the fastest span that counts"},
        {0, 0x1c0e8887, "zero clamps to 545"},
        {-3000, 0x1c0e8887, "negative clamps to 545"},
        {1200, 0x1c1ffffe, "the slowest span that counts"},
        {86400, 0x1c1ffffe, "a day clamps to 1,200"},
    };
    for (const Case& c : cases) {
        ChainFixture chain;
        const int64_t t0 = 1400000000;
        std::vector<CBlockIndex*> v = chain.Build(20, [&](int i) { return (unsigned int)(i == 0 ? t0 : t0 + c.nSpan * i / 19); }, 0x1c0fffff);
        v[19]->nTime = (unsigned int)(t0 + c.nSpan);
        CBlockHeader header;
        header.nTime = v[19]->nTime + 30;
        LogCapture log;
        EXPECT_EQ(GetNextWorkRequired(v[19], &header), c.nExpected) << c.why;
        EXPECT_TRUE(log.Contains("GetNextWorkRequired RETARGET\n")) << c.why;
        // The log must show the raw span, so 86400 appears there although the result was computed
        // with 1200. This separates a wrong measurement from a wrong clamp.
        EXPECT_TRUE(log.Contains(strprintf("  nActualTimespan = %lld  before bounds\n", (long long)c.nSpan))) << c.why;
    }
}

TEST(NextWork, RetargetMeasuresFromTheFirstBlockOfTheInterval)
{
    NetworkGuard main(false);
    ChainFixture chain;
    // Block 0 lies 600 s before block 1: counted from block 0 the span is 1,200 (target x2);
    // from block 1 it would be 600 (unchanged).
    std::vector<CBlockIndex*> v = chain.Build(20, [](int i) { return (unsigned int)(i == 0 ? 1000 : 1600 + (i - 1) * 600 / 18); }, 0x1c0fffff);
    ASSERT_EQ(v[19]->GetBlockTime() - v[0]->GetBlockTime(), 1200);
    CBlockHeader header;
    header.nTime = v[19]->nTime + 30;
    EXPECT_EQ(GetNextWorkRequired(v[19], &header), 0x1c1ffffeu);
    // Between retargets the parent's target stands, whatever the time.
    header.nTime = v[18]->nTime + 100000;
    // The next height here is 19, not a multiple of 20, so no retarget happens.
    EXPECT_EQ(GetNextWorkRequired(v[18], &header), 0x1c0fffffu);
}

TEST(NextWork, RetargetNeverPassesTheLimit)
{
    NetworkGuard main(false);
    ChainFixture chain;
    // The span is 19 * 100 = 1900 s, clamped to 1200, which would double a target already at the
    // limit. The result has to be cut back to it.
    std::vector<CBlockIndex*> v = chain.Build(20, [](int i) { return (unsigned int)(1000 + i * 100); }, LIMIT);
    CBlockHeader header;
    header.nTime = v[19]->nTime + 30;
    EXPECT_EQ(GetNextWorkRequired(v[19], &header), LIMIT);
}

TEST(NextWork, TestNetworkMinimumDifficultyRule)
{
    NetworkGuard test(true);
    const unsigned int HARD = 0x1c0fffff;
    ChainFixture chain;
    // Heights 0..19 at HARD, 20 at 0x1c0aaaaa, 21 and 22 at the limit.
    std::vector<CBlockIndex*> v = chain.Build(20, [](int i) { return (unsigned int)(1000 + i * 30); }, HARD);
    CBlockIndex* p20 = chain.Add(v[19], v[19]->nTime + 30, 0x1c0aaaaa);
    CBlockIndex* p21 = chain.Add(p20, p20->nTime + 61, LIMIT);
    CBlockIndex* p22 = chain.Add(p21, p21->nTime + 61, LIMIT);
    ChainFixture::Activate(p22);

    CBlockHeader header;
    // More than 60 s after the parent gives the limit at once. At exactly 60 s the search goes
    // back through heights 22 and 21, both at the limit, and takes the target of height 20.
    header.nTime = p22->nTime + 61;
    EXPECT_EQ(GetNextWorkRequired(p22, &header), LIMIT) << "61 s after the parent";
    header.nTime = p22->nTime + 60;
    EXPECT_EQ(GetNextWorkRequired(p22, &header), 0x1c0aaaaau) << "walks back over limit blocks to height 20";

    // A non-limit block after a limit run is where the walk stops.
    CBlockIndex* p23 = chain.Add(p22, p22->nTime + 10, 0x1c0bbbbb);
    CBlockIndex* p24 = chain.Add(p23, p23->nTime + 70, LIMIT);
    header.nTime = p24->nTime + 5;
    EXPECT_EQ(GetNextWorkRequired(p24, &header), 0x1c0bbbbbu);

    // The main network has no such rule.
    {
        // The inner guard restores the test network at the closing brace, which the walk checked
        // below depends on.
        NetworkGuard main(false);
        header.nTime = p22->nTime + 100000;
        EXPECT_EQ(GetNextWorkRequired(p22, &header), LIMIT);
        EXPECT_EQ(GetNextWorkRequired(p23, &header), 0x1c0bbbbbu);
    }

    // The walk stops at a height that is a multiple of 20 even when that block carries the
    // limit: the harder target at height 19 is not reached.
    {
        ChainFixture chain2; // replaces the chain above
        std::vector<CBlockIndex*> w = chain2.Build(22, [](int i) { return (unsigned int)(1000 + i * 30); }, LIMIT);
        w[19]->nBits = HARD;
        header.nTime = w[21]->nTime + 30;
        EXPECT_EQ(GetNextWorkRequired(w[21], &header), LIMIT);
        // With the same parent and time, changing only height 20 changes the answer, which proves
        // that the walk reads that block and does not simply fall back to the limit.
        w[20]->nBits = 0x1c0ccccc;
        EXPECT_EQ(GetNextWorkRequired(w[21], &header), 0x1c0ccccCu);
    }
}

TEST(MinWork, HalvesDifficultyAtMostOncePerTenMinutes)
{
    struct Case { bool fTest; unsigned int nBase; int64_t nTime; unsigned int nExpected; const char* why; };
    // One doubling is allowed for each started period of 600 s, so 600 gives one and 601 gives
    // two. In the 0x1d7fffff row, 0x7fffff * 4 = 0x1fffffc needs a fourth byte, so the length
    // rises to 0x1e and the mantissa keeps the top three bytes, 0x01ffff.
    const Case cases[] = {
        {false, 0x1c0fffff, 0, 0x1c0fffff, "no time passed"},
        {false, 0x1c0fffff, -100, 0x1c0fffff, "negative time"},
        {false, 0x1c0fffff, 1, 0x1c1ffffe, "any positive time allows one doubling"},
        {false, 0x1c0fffff, 600, 0x1c1ffffe, "600 s: one doubling"},
        {false, 0x1c0fffff, 601, 0x1c3ffffc, "601 s: two doublings"},
        {false, 0x1d7fffff, 601, 0x1e01ffff, "stops growing past the limit"},
        {false, 0x1c0fffff, 100000000, LIMIT, "capped at the limit"},
        {false, 0x1f00ffff, 0, LIMIT, "a base above the limit is clamped"},
        {true, 0x1c0fffff, 61, LIMIT, "test network: limit after 60 s"},
        {true, 0x1c0fffff, 60, 0x1c1ffffe, "test network at 60 s: the ordinary rule"},
    };
    for (const Case& c : cases) {
        NetworkGuard net(c.fTest);
        EXPECT_EQ(ComputeMinWork(c.nBase, c.nTime), c.nExpected) << c.why;
    }
}

TEST(ProofOfWork, HashMustMeetAValidTarget)
{
    CBigNum bn;
    const uint256 target = bn.SetCompact(0x1d00ffff).getuint256();
    uint256 above = target;
    above += uint256(1);
    struct Case { uint256 hash; unsigned int nBits; bool fOk; const char* reason; };
    // Rows that refuse nBits use a zero hash, which would meet any positive target, so the failure
    // can come only from the target check. The target and target + 1 rows fix the comparison as
    // inclusive.
    const Case cases[] = {
        {target, 0x1d00ffff, true, nullptr},                                         // equal passes
        {uint256(0), 0x1d00ffff, true, nullptr},
        {above, 0x1d00ffff, false, "CheckProofOfWork() : hash doesn't match nBits"},
        {uint256(0), 0x1d80ffff, false, "CheckProofOfWork() : nBits below minimum work"}, // sign bit
        {uint256(0), 0x00000000, false, "CheckProofOfWork() : nBits below minimum work"}, // zero
        {uint256(0), 0x1d000000, false, "CheckProofOfWork() : nBits below minimum work"}, // zero mantissa
        {uint256(0), 0x1e100000, false, "CheckProofOfWork() : nBits below minimum work"}, // just above the limit
        {uint256(0), LIMIT, true, nullptr},                                            // the limit itself
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message from an earlier row from satisfying this
        // one.
        LogCapture log;
        EXPECT_EQ(CheckProofOfWork(c.hash, c.nBits), c.fOk) << std::hex << c.nBits;
        if (c.reason) {
            EXPECT_TRUE(log.Contains(std::string("ERROR: ") + c.reason)) << log.Written();
        }
    }
}

TEST(UpdateTime, TakesTheLaterOfMedianPastAndAdjustedTime)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(3, [](int i) { return (unsigned int)(2000000000 + i * 100); });
    CBlockHeader header;
    // This clock lies before every block in the chain, so the chain's times decide; the later
    // setting, 2100000000, lies after them all, so the clock does.
    SetMockTime(1500000000);
    header.UpdateTime(v[2]);
    EXPECT_EQ(header.nTime, 2000000200u + 1); // median of three is the largest time
    SetMockTime(2100000000);
    header.UpdateTime(v[2]);
    EXPECT_EQ((int64_t)header.nTime, GetAdjustedTime());
    // Mock time is global and would otherwise carry over into later tests.
    SetMockTime(0);
}
