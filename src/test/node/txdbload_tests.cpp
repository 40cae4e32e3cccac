// The block-index load with its headers hashed on helper threads: whatever the thread count and
// the chunk size, a fault stops the load at its own record with the entries before it, a chain
// loads with every field in place, and every helper is joined, also when the load is
// interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "node/txdb.h"
#include "test/support/core/util_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/node/indexrecords_fixture.h"

namespace {

const char* const BAD_HEADER = "ERROR: LoadBlockIndex() : CheckIndex failed: CBlockIndex(";
const char* const UNDECODABLE = "ERROR: bool CBlockTreeDB::LoadBlockIndexGuts()() : deserialize error";

CBlockIndexLoadOptions Options(unsigned int nHashThreads, size_t nChunkRecords)
{
    CBlockIndexLoadOptions options;
    options.nHashThreads = nHashThreads;
    options.nChunkRecords = nChunkRecords;
    return options;
}

// Every helper the load started was joined before it returned.
void ExpectHelpersJoined(const CBlockIndexLoadStats& stats, unsigned int nHashThreads)
{
    EXPECT_EQ(stats.nHashThreads, nHashThreads);
    EXPECT_EQ(stats.nThreadsStarted, nHashThreads - 1);
    EXPECT_EQ(stats.nThreadsJoined, stats.nThreadsStarted);
}

} // namespace

// Chunks are hashed on whichever thread takes them, but entered and checked in key order: a
// fault at the first or last record of a chunk, in the last partial chunk or at the very first
// record stops the load there, with its own reason, the records before it entered (and a
// failing header itself) and none after.
TEST(BlockIndexLoadThreads, AFaultStopsTheLoadAtItsRecordWhateverTheChunks)
{
    EasyLimitGuard limit;
    struct Case {
        unsigned int nThreads;
        size_t nChunk;
        size_t nPos; // the fault's place in key order among the 150 good records
        const char* where;
    };
    const Case cases[] = {
        {1, 0, 70, "inline, one chunk"},
        {4, 16, 64, "the first record of a chunk"},
        {4, 16, 63, "the last record of a chunk"},
        {4, 16, 150, "the last record of the store, in the last partial chunk"},
        {3, 100, 99, "the last record of a chunk hashed as 64 and 36"},
        {8, 7, 0, "the first record, chunks smaller than a hash batch"},
    };
    const size_t N_GOOD = 150;
    for (const Case& c : cases) {
        for (bool fBadHeader : {true, false}) {
            SCOPED_TRACE(std::string(c.where) + (fBadHeader ? ", a header above its target" : ", an undecodable value"));
            ChainFixture chain;
            CBlockTreeDB db(1 << 20, true);
            std::vector<std::pair<uint256, CDiskBlockIndex> > vGood;
            for (size_t i = 0; i < N_GOOD; i++) {
                CDiskBlockIndex r = PassingRecord(1000 + (uint64_t)i, 0, (int)i, 0x2100ffff);
                vGood.push_back(std::make_pair(r.GetBlockHash(), r));
            }
            std::sort(vGood.begin(), vGood.end(), [](const std::pair<uint256, CDiskBlockIndex>& a, const std::pair<uint256, CDiskBlockIndex>& b) {
                return KeyOrder(a.first, b.first);
            });
            for (const auto& item : vGood)
                ASSERT_TRUE(db.WriteBlockIndex(item.second));
            // The fault's key lies between good records nPos - 1 and nPos.
            const uint256 hashLow = c.nPos > 0 ? vGood[c.nPos - 1].first : uint256(0);
            const uint256 hashHigh = c.nPos < N_GOOD ? vGood[c.nPos].first : ~uint256(0);
            uint256 hashFault;
            if (fBadHeader) {
                CDiskBlockIndex r = PassingRecord(5000, 0, 0, 0x2100ffff);
                r.nBits = 0x03000001; // a target no hash meets
                for (int nTries = 0;; nTries++) {
                    ASSERT_LT(nTries, 1 << 22) << "no nonce put the header in the gap";
                    hashFault = r.GetBlockHash();
                    if (KeyOrder(hashLow, hashFault) && KeyOrder(hashFault, hashHigh))
                        break;
                    r.nNonce++;
                }
                ASSERT_TRUE(db.WriteBlockIndex(r));
            } else {
                // Just after the record before (or the smallest key): the last byte one up.
                hashFault = hashLow;
                ASSERT_NE(hashFault.begin()[31], 0xff);
                hashFault.begin()[31]++;
                ASSERT_TRUE(KeyOrder(hashFault, hashHigh));
                ASSERT_TRUE(db.Write(std::make_pair('b', hashFault), std::string("xx")));
            }

            LogCapture log;
            CBlockIndexLoadStats stats;
            LOCK(cs_main);
            EXPECT_FALSE(db.LoadBlockIndexGuts(nullptr, Options(c.nThreads, c.nChunk), &stats));
            ExpectHelpersJoined(stats, c.nThreads);
            EXPECT_TRUE(log.Contains(fBadHeader ? BAD_HEADER : UNDECODABLE)) << log.Written();
            EXPECT_FALSE(log.Contains(fBadHeader ? UNDECODABLE : BAD_HEADER)) << log.Written();
            EXPECT_EQ(mapBlockIndex.size(), c.nPos + (fBadHeader ? 1 : 0));
            for (size_t i = 0; i < N_GOOD; i++)
                EXPECT_EQ(mapBlockIndex.count(vGood[i].first), i < c.nPos ? 1u : 0u) << i;
            if (fBadHeader)
                EXPECT_TRUE(log.Contains("hashBlock=" + hashFault.ToString() + ")")) << "names the failing header";
        }
    }
}

// A chain of records (one of them lost) loads the same on every thread count and chunk size:
// every entry under its header's hash with every stored field and its parent, the lost record's
// entry made for its child, that child named, the genesis entry found. The thread count is
// bounded and every helper is joined.
TEST(BlockIndexLoadThreads, AChainLoadsAlikeOnEveryThreadCountAndChunk)
{
    EasyLimitGuard limit;
    ChainFixture chain;
    CBlockTreeDB db(1 << 20, true);
    const unsigned int targets[] = {0x2100ffff, 0x2000ffff, 0x207fffff};
    const int N_RECORDS = 300, LOST = 137;
    std::vector<CDiskBlockIndex> vRecords;
    uint256 hashPrev = 0;
    for (int i = 0; i < N_RECORDS; i++) {
        vRecords.push_back(PassingRecord(7000 + (uint64_t)i, hashPrev, i, targets[(i / 25) % 3]));
        if (i != LOST)
            ASSERT_TRUE(db.WriteBlockIndex(vRecords.back()));
        hashPrev = vRecords.back().GetBlockHash();
    }
    const uint256 savedGenesis = hashGenesisBlock;
    hashGenesisBlock = vRecords[0].GetBlockHash();

    struct Case {
        unsigned int nThreads, nExpectedThreads;
        size_t nChunk, nExpectedChunks;
    };
    const Case cases[] = {
        {1, 1, 0, 2},    // inline, chunks of 256
        {2, 2, 1, 299},  // a chunk per record
        {4, 4, 16, 19},  // the last one partial
        {8, 8, 7, 43},
        {16, 8, 64, 5},  // the thread count is bounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.nThreads) + ", chunk " + std::to_string(c.nChunk));
        LOCK(cs_main);
        UnloadBlockIndex();
        CBlockIndexLoadStats stats;
        std::vector<const CBlockIndex*> vWithout;
        ASSERT_TRUE(db.LoadBlockIndexGuts(&vWithout, Options(c.nThreads, c.nChunk), &stats));
        ExpectHelpersJoined(stats, c.nExpectedThreads);
        EXPECT_EQ(stats.nChunks, c.nExpectedChunks);
        ASSERT_EQ(mapBlockIndex.size(), (size_t)N_RECORDS) << "the records and the entry made for the lost one";
        ASSERT_EQ(vWithout.size(), 1u);
        EXPECT_EQ(vWithout[0]->GetBlockHash(), vRecords[LOST + 1].GetBlockHash());
        EXPECT_EQ(pindexGenesisBlock, mapBlockIndex.at(vRecords[0].GetBlockHash()));
        for (int i = 0; i < N_RECORDS; i++) {
            const CDiskBlockIndex& r = vRecords[i];
            const uint256 hash = r.GetBlockHash();
            ASSERT_EQ(mapBlockIndex.count(hash), 1u) << i;
            const CBlockIndex* p = mapBlockIndex.at(hash);
            EXPECT_EQ(p->GetBlockHash(), hash) << i;
            if (i == LOST) {
                EXPECT_EQ(p->pprev, nullptr) << "the lost record's entry has nothing but its hash";
                EXPECT_EQ(p->nTime, 0u);
                continue;
            }
            EXPECT_EQ(p->GetBlockHeader().GetHash(), hash) << i;
            EXPECT_EQ(p->pprev ? p->pprev->GetBlockHash() : uint256(0), r.hashPrev) << i;
            EXPECT_EQ(p->nHeight, r.nHeight) << i;
            EXPECT_EQ(p->nTx, r.nTx) << i;
            EXPECT_EQ(p->nStatus, r.nStatus) << i;
            EXPECT_EQ(p->nFile, r.nFile) << i;
            EXPECT_EQ(p->nDataPos, r.nDataPos) << i;
            EXPECT_EQ(p->nUndoPos, r.nUndoPos) << i;
            EXPECT_EQ(p->pnext, nullptr) << i;
        }
    }
    hashGenesisBlock = savedGenesis;
}

// An interruption while chunks are out with the helpers ends the load with thread_interrupted
// and every helper joined, the records walked before it entered (as one record at a time would
// have) and none after; a later load finds everything. The load is interrupted once its third
// chunk is queued, by order: it waits in the queueing callback until the interruption is
// requested.
TEST(BlockIndexLoadThreads, AnInterruptedLoadJoinsEveryHelper)
{
    EasyLimitGuard limit;
    ChainFixture chain;
    CBlockTreeDB db(1 << 20, true);
    const size_t N_RECORDS = 2000;
    for (size_t i = 0; i < N_RECORDS; i++)
        ASSERT_TRUE(db.WriteBlockIndex(PassingRecord(20000 + (uint64_t)i, 0, (int)i, 0x2100ffff)));

    std::mutex mutex;
    std::condition_variable cv;
    bool fThirdQueued = false, fInterruptRequested = false;
    CBlockIndexLoadOptions options = Options(4, 16);
    options.onChunkQueued = [&](size_t nQueued) {
        if (nQueued != 3)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        fThirdQueued = true;
        cv.notify_all();
        cv.wait(lock, [&] { return fInterruptRequested; });
    };
    CBlockIndexLoadStats stats;
    bool fInterrupted = false, fReturned = false;
    boost::thread loader([&] {
        try {
            LOCK(cs_main);
            db.LoadBlockIndexGuts(nullptr, options, &stats);
            fReturned = true;
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Hang guard only: the third chunk is queued within milliseconds.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return fThirdQueued; })) << "hang guard: the load never queued its third chunk";
        loader.interrupt();
        fInterruptRequested = true;
        cv.notify_all();
    }
    ASSERT_TRUE(loader.try_join_for(boost::chrono::seconds(60))) << "hang guard: the interrupted load did not end";
    EXPECT_TRUE(fInterrupted);
    EXPECT_FALSE(fReturned);
    ExpectHelpersJoined(stats, 4);
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.size(), 3u * 16) << "the three chunks walked before the interruption";

    UnloadBlockIndex();
    ASSERT_TRUE(db.LoadBlockIndexGuts(nullptr, Options(4, 16), &stats));
    EXPECT_EQ(mapBlockIndex.size(), N_RECORDS);
    ExpectHelpersJoined(stats, 4);
}

// A header stored under two keys (a damaged store) gives one entry with the fields of the record
// later in key order, as entering one record at a time copies each in turn. Into an empty index
// the parent the records name becomes an empty entry; into an index that already holds the
// header's and the parent's entries, those very entries are filled and linked. Either way the
// entry is named as one whose parent no record filled.
TEST(BlockIndexLoadThreads, AHeaderStoredTwiceTakesTheRecordLastInKeyOrder)
{
    EasyLimitGuard limit;
    const uint256 hashParent = uint256(0x1234567) << 200;
    CDiskBlockIndex rFirst = PassingRecord(900, hashParent, 5, 0x2100ffff);
    CDiskBlockIndex rLast = rFirst;
    rLast.nHeight = 9;
    rLast.nTx = 7;
    const uint256 hash = rFirst.GetBlockHash();
    ASSERT_EQ(rLast.GetBlockHash(), hash) << "the height is not part of the header";
    const uint256 keyLow = uint256(1), keyHigh = ~uint256(0);
    ASSERT_TRUE(KeyOrder(keyLow, keyHigh));

    struct Case {
        unsigned int nThreads;
        bool fIndexHoldsEntries;
    };
    const Case cases[] = {{1, false}, {4, false}, {1, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.nThreads) + (c.fIndexHoldsEntries ? ", into an index with entries" : ", into an empty index"));
        ChainFixture chain;
        CBlockTreeDB db(1 << 20, true);
        ASSERT_TRUE(db.Write(std::make_pair('b', keyLow), rFirst));
        ASSERT_TRUE(db.Write(std::make_pair('b', keyHigh), rLast));
        CBlockIndex* pindexBefore = nullptr;
        CBlockIndex* pparentBefore = nullptr;
        if (c.fIndexHoldsEntries) {
            LOCK(cs_main);
            pindexBefore = InsertBlockIndex(hash);
            pparentBefore = InsertBlockIndex(hashParent);
        }

        std::vector<const CBlockIndex*> vWithout;
        CBlockIndexLoadStats stats;
        LOCK(cs_main);
        ASSERT_TRUE(db.LoadBlockIndexGuts(&vWithout, Options(c.nThreads, 1), &stats));
        ExpectHelpersJoined(stats, c.nThreads);
        ASSERT_EQ(mapBlockIndex.size(), 2u) << "the header's entry and its parent's";
        const CBlockIndex* p = mapBlockIndex.at(hash);
        EXPECT_EQ(p->nHeight, 9) << "the record later in key order";
        EXPECT_EQ(p->nTx, 7u);
        EXPECT_EQ(p->GetBlockHash(), hash);
        ASSERT_NE(p->pprev, nullptr);
        EXPECT_EQ(p->pprev->GetBlockHash(), hashParent);
        EXPECT_EQ(p->pprev->nTime, 0u) << "no record filled the parent";
        if (c.fIndexHoldsEntries) {
            EXPECT_EQ(p, pindexBefore) << "the existing entry is filled, not replaced";
            EXPECT_EQ(p->pprev, pparentBefore);
        }
        ASSERT_EQ(vWithout.size(), 1u);
        EXPECT_EQ(vWithout[0], p);
    }
}
