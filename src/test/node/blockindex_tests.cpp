/*
 * Checks block index entries without processing any blocks. Arithmetic, ordering and record layout
 * are tested on bare CBlockIndex objects with just the needed fields filled in, while whatever
 * walks links runs on chains made by ChainFixture, where v[h] is the entry at height h. Those
 * chains also stand as the active chain, which locators and FindBlockByHeight consult through
 * shared globals. FindBlockByHeight remembers an entry between calls, so the order of the lookups
 * is part of its test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test/support/node/chain_fixture.h"
#include "crypto/hash.h"
#include "test/support/core/record_fixture.h"
#include "util/streams.h"
#include "util/version.h"

TEST(BlockWork, IsTwoTo256OverTargetPlusOne)
{
    CBlockIndex index;
    index.nBits = 0x1d00ffff;
    // The target is 0xffff * 2^208, so the work is about 2^48 / 0xffff, which rounds down to 2^32
    // + 2^16 + 1 = 0x100010001. Negative and zero targets give 0 instead of going through the
    // division.
    EXPECT_EQ(index.GetBlockWork().getuint256(), uint256(0x100010001ULL));
    index.nBits = 0x1d80ffff; // sign bit: negative target
    EXPECT_EQ(index.GetBlockWork(), CBigNum(0));
    index.nBits = 0;
    EXPECT_EQ(index.GetBlockWork(), CBigNum(0));
}

TEST(MedianTimePast, TakesIndexTwoThirdsOfUpToTwelveTimes)
{
    // Times are listed by height, so the last one belongs to the block asked, which counts in its
    // own window. With n times sorted, the pick is index n * 2 / 3 rounded down: 0 for one, 1 for
    // two, 2 for three.
    struct Case { std::vector<unsigned int> times; int64_t nMedian; const char* why; };
    const Case cases[] = {
        {{500}, 500, "genesis alone"},
        {{300, 100, 200}, 300, "three blocks: the largest"},
        {{10, 20}, 20, "two: the larger"},
        // 12 times: the ninth smallest (index 8), whatever the order.
        {{12, 3, 7, 1, 11, 5, 9, 2, 10, 4, 8, 6}, 9, "twelve"},
        // 13 blocks: the genesis time (1000) is beyond the window and does not count.
        {{1000, 12, 3, 7, 1, 11, 5, 9, 2, 10, 4, 8, 6}, 9, "thirteen"},
    };
    for (const Case& c : cases) {
        ChainFixture chain;
        std::vector<CBlockIndex*> v = chain.Build((int)c.times.size(), [&](int i) { return c.times[i]; });
        EXPECT_EQ(v.back()->GetMedianTimePast(), c.nMedian) << c.why;
    }
}

TEST(SuperMajority, CountsVersionsBackFromTheStart)
{
    ChainFixture chain;
    // Versions by height: 1 1 2 2 2 1 3 (tip at height 6).
    const int versions[] = {1, 1, 2, 2, 2, 1, 3};
    std::vector<CBlockIndex*> v = chain.Build(7, [](int i) { return (unsigned int)(1000 + i); });
    for (int i = 0; i < 7; i++)
        v[i]->nVersion = versions[i];
    struct Case { int minVersion; unsigned int nRequired; unsigned int nToCheck; bool fResult; };
    // Counting starts at the tip itself and includes higher versions. For {2, 4, 5} the versions
    // from height 6 down are 3, 1, 2, 2, 2: four of five qualify, and the 1 is passed over without
    // ending the count.
    const Case cases[] = {
        {2, 4, 7, true},  // heights 6, 4, 3, 2
        {2, 5, 7, false}, // only four at version >= 2
        {2, 4, 5, true},  // within the last five: 6, 4, 3, 2
        {2, 4, 4, false}, // the last four hold only three
        {3, 1, 1, true},
        {3, 2, 100, false}, // the chain ends first
        {1, 7, 7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBlockIndex::IsSuperMajority(c.minVersion, v[6], c.nRequired, c.nToCheck), c.fResult)
            << c.minVersion << " " << c.nRequired << " " << c.nToCheck;
    EXPECT_FALSE(CBlockIndex::IsSuperMajority(1, nullptr, 1, 10));
}

TEST(WorkComparator, MostWorkLastAndSmallestHashWinsATie)
{
    CBlockIndex a, b, c;
    uint256 ha(5), hb(9), hc(1);
    // The comparator reads the hash through this pointer to break ties, so it has to be set before
    // the entry goes into the set.
    a.phashBlock = &ha;
    b.phashBlock = &hb;
    c.phashBlock = &hc;
    a.nChainWork = b.nChainWork = uint256(100);
    c.nChainWork = uint256(99);
    std::set<CBlockIndex*, CBlockIndexWorkComparator> set = {&a, &b, &c};
    std::vector<CBlockIndex*> order(set.begin(), set.end());
    // c comes first although its hash is the smallest, because work is compared before hashes. a
    // and b tie at 100, and a, with hash 5 against 9, ranks last, which is the best place.
    EXPECT_EQ(order, (std::vector<CBlockIndex*>{&c, &b, &a}));
    CBlockIndexWorkComparator less;
    EXPECT_FALSE(less(&a, &a));
    EXPECT_TRUE(less(&b, &a));
    EXPECT_FALSE(less(&a, &b));
}

TEST(Locator, DenseThenExponentialThenGenesis)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(31, [](int i) { return (unsigned int)(1000 + i); });
    std::vector<uint256> expected;
    // Steps of 1 lead from 30 to 19, then the step doubles: 2 to 17, 4 to 13, 8 to 5. The next
    // step, 16, would pass below height 0, so the walk ends and the genesis hash is appended.
    for (int h : {30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 17, 13, 5})
        expected.push_back(v[h]->GetBlockHash());
    expected.push_back(hashGenesisBlock);
    EXPECT_EQ(CBlockLocator(v[30]).vHave, expected);

    // Starting at genesis lists it twice, once as the start and once as the fixed last entry; a
    // null start leaves only the latter.
    EXPECT_EQ(CBlockLocator(v[0]).vHave, (std::vector<uint256>{hashGenesisBlock, hashGenesisBlock}));
    EXPECT_EQ(CBlockLocator((const CBlockIndex*)nullptr).vHave, (std::vector<uint256>{hashGenesisBlock}));
}

TEST(Locator, FindsTheNewestListedBlockOnTheActiveChain)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(10, [](int i) { return (unsigned int)(1000 + i); });
    CBlockIndex* side = chain.Add(v[6], 2000);
    side = chain.Add(side, 2001); // known, off the active chain
    uint256 unknown(777);
    // The list is searched in order. An unknown hash and a known block off the active chain are
    // both passed over, and if nothing matches the answer is the genesis entry.
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{unknown, side->GetBlockHash(), v[4]->GetBlockHash()}).GetBlockIndex(), v[4]);
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{v[9]->GetBlockHash()}).GetBlockIndex(), v[9]); // the tip counts
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{unknown, side->GetBlockHash()}).GetBlockIndex(), v[0]);
    EXPECT_EQ(CBlockLocator().GetBlockIndex(), v[0]);
}

TEST(Locator, SerializesTheStreamVersionUnlessHashing)
{
    CBlockLocator locator(std::vector<uint256>{uint256(1), uint256(2)});
    CDataStream ss(SERTYPE_NETWORK, 70001);
    ss << locator;
    Bytes bytes(ss.begin(), ss.end());
    // Four bytes of version, one of count and two 32-byte hashes. 70001 is 0x11171, stored low
    // byte first as 71 11 01 00. Under SERTYPE_HASH the version is left out, which gives 65 bytes.
    ASSERT_EQ(bytes.size(), 4u + 1 + 64);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), Hex({"71110100", "02"}));
    CBlockLocator back;
    CDataStream in(bytes, SERTYPE_NETWORK, 1);
    in >> back;
    EXPECT_EQ(back.vHave, locator.vHave);
    EXPECT_EQ(::GetSerializeSize(locator, SERTYPE_HASH, 70001), 1u + 64);
}

TEST(FindBlockByHeight, ReturnsActiveChainEntriesAndForgetsAnAbandonedBranch)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(41, [](int i) { return (unsigned int)(1000 + i); });
    // In an order that makes the remembered entry the nearest start, and the other starts too.
    LOCK(cs_main);
    for (int h : {40, 0, 39, 1, 20, 21, 19, 35, 5, 40, 30, 10})
        EXPECT_EQ(FindBlockByHeight(h), v[h]) << h;
    EXPECT_EQ(FindBlockByHeight(nBestHeight), pindexBest);
    EXPECT_EQ(FindBlockByHeight(41), nullptr);
    EXPECT_EQ(FindBlockByHeight(-1), nullptr);

    // A branch from height 30 becomes the active chain; height 35 is remembered from the old one.
    EXPECT_EQ(FindBlockByHeight(35), v[35]);
    CBlockIndex* p = v[30];
    // Heights 0 to 30 are shared; the twelve new blocks take heights 31 to 42, so branch is
    // indexed by height like v.
    std::vector<CBlockIndex*> branch(v.begin(), v.begin() + 31);
    for (int i = 0; i < 12; i++) {
        p = chain.Add(p, 5000 + i);
        branch.push_back(p);
    }
    ChainFixture::Activate(p);
    // 36 is asked first because it lies next to the remembered 35, which is now off the active
    // chain: a search starting from that entry would follow the abandoned branch.
    for (int h : {36, 35, 34, 42, 31, 30, 3})
        EXPECT_EQ(FindBlockByHeight(h), branch[h]) << h;
}

TEST(DiskBlockIndex, RecordLayoutCarriesOnlyTheStoredPositions)
{
    CBlockIndex prev;
    uint256 hashPrev;
    for (int i = 0; i < 32; i++)
        hashPrev.begin()[i] = (unsigned char)(0xa0 + i % 16);
    prev.phashBlock = &hashPrev;
    CBlockIndex index;
    index.pprev = &prev;
    index.nHeight = 300;
    index.nFile = 2;
    // Both offsets stay set in all four cases, so a field missing from the bytes is due to nStatus
    // alone.
    index.nDataPos = 1000;
    index.nUndoPos = 77;
    index.nTx = 5;
    index.nVersion = 112;
    index.hashMerkleRoot = uint256(0x1234);
    index.nTime = 0x5f000000;
    index.nBits = 0x1e0fffff;
    index.nNonce = 0xdeadbeef;

    const std::string header = "70000000" + HexStr(hashPrev.begin(), hashPrev.end()) + "3412" + std::string(60, '0') +
                               "0000005f" + "ffff0f1e" + "efbeadde";
    // Stream version 80402 as a VarInt is 0x83 0xf3 0x12; height 300 is 0x81 0x2c; 1000 is 0x86 0x68.
    struct Case { unsigned int nStatus; std::string fields; };
    // In this VarInt each continued byte adds one before the shift: 0x81 0x2c is (1 + 1) * 128 +
    // 44 = 300. The file number is written if either flag is set, each offset only with its own
    // flag.
    const Case cases[] = {
        {BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO | 3, "1b" "05" "02" "8668" "4d"},
        {BLOCK_HAVE_DATA | 3, "0b" "05" "02" "8668"},
        {BLOCK_HAVE_UNDO, "10" "05" "02" "4d"},   // the file number and undo offset, no data offset
        {0, "00" "05"},                            // header only: no positions
    };
    for (const Case& c : cases) {
        index.nStatus = c.nStatus;
        CDiskBlockIndex disk(&index);
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << disk;
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), "83f312" "812c" + c.fields + header) << c.nStatus;

        CDiskBlockIndex back;
        ss >> back;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(back.hashPrev, hashPrev);
        EXPECT_EQ(back.nStatus, c.nStatus);
        EXPECT_EQ(back.nHeight, 300);
        EXPECT_EQ(back.nFile, c.nStatus & BLOCK_HAVE_MASK ? 2 : 0);
        EXPECT_EQ(back.nDataPos, c.nStatus & BLOCK_HAVE_DATA ? 1000u : 0u);
        EXPECT_EQ(back.nUndoPos, c.nStatus & BLOCK_HAVE_UNDO ? 77u : 0u);
        // The hash is computed from the header fields read back, so it also proves that they
        // survived the round trip.
        EXPECT_EQ(back.GetBlockHash(), index.GetBlockHeader().GetHash());
        EXPECT_EQ(back.GetBlockPos().IsNull(), !(c.nStatus & BLOCK_HAVE_DATA));
        EXPECT_EQ(back.GetUndoPos().IsNull(), !(c.nStatus & BLOCK_HAVE_UNDO));
    }
}

TEST(BlockIndex, TextNamesLinksHeightAndHashes)
{
    CBlockIndex index;
    uint256 hash(0xabc);
    index.phashBlock = &hash;
    index.nHeight = 7;
    index.hashMerkleRoot = uint256(0xdef);
    // The null links go through the same %p formatting on both sides, because the text for a null
    // pointer differs between platforms.
    EXPECT_EQ(index.ToString(), strprintf("CBlockIndex(pprev=%p, pnext=%p, nHeight=7, merkle=%s, hashBlock=%s)",
                                          (void*)nullptr, (void*)nullptr, uint256(0xdef).GetHex().c_str(),
                                          hash.GetHex().c_str()));
}
