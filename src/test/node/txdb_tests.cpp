#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <boost/filesystem/operations.hpp>
#include <memory>

#include "test/support/node/chain_fixture.h"
#include "crypto/hash.h"
#include "test/support/node/indexrecords_fixture.h"
#include "test/support/node/minedblocks_fixture.h"
#include "node/txdb.h"
#include "test/support/core/record_fixture.h"
#include "test/support/core/util_fixture.h"
#include "util/streams.h"

namespace {

typedef std::vector<std::pair<std::string, std::string> > Records;

Records Dump(CLevelDB& db)
{
    Records v;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator());
    for (it->SeekToFirst(); it->Valid(); it->Next())
        v.push_back(std::make_pair(HexStr(it->key().data(), it->key().data() + it->key().size()),
                                   HexStr(it->value().data(), it->value().data() + it->value().size())));
    return v;
}

std::string HashHex(const uint256& h) { return HexStr(h.begin(), h.end()); }

// Gives access to the coin database's store for raw writes.
class TestCoinsViewDB : public CCoinsViewDB
{
public:
    TestCoinsViewDB() : CCoinsViewDB(1 << 20, false, true) {}
    CLevelDB& Store() { return db; }
};

CCoins Coins(int nHeight, std::initializer_list<int64_t> values, bool fCoinBase = false, int nVersion = 1)
{
    CCoins coins;
    coins.nHeight = nHeight;
    coins.fCoinBase = fCoinBase;
    coins.nVersion = nVersion;
    for (int64_t v : values)
        coins.vout.push_back(v < 0 ? CTxOut() : CTxOut(v, Raw({0x51})));
    return coins;
}

// Installs the mined block 0 as the genesis block for one test.
class GenesisGuard
{
public:
    GenesisGuard() : saved(hashGenesisBlock) { hashGenesisBlock = MinedBlocks()[0].GetHash(); }
    ~GenesisGuard() { hashGenesisBlock = saved; }

private:
    uint256 saved;
};

} // namespace

TEST(BlockTreeDB, EveryRecordHasItsKeyAndLayout)
{
    CBlockTreeDB db(1 << 20, true);
    CBlockFileInfo info;
    info.nBlocks = 1;
    info.nSize = 2;
    info.nUndoSize = 3;
    info.nHeightFirst = 4;
    info.nHeightLast = 5;
    info.nTimeFirst = 6;
    info.nTimeLast = 200;
    ASSERT_TRUE(db.WriteBlockFileInfo(3, info));
    ASSERT_TRUE(db.WriteLastBlockFile(3));
    ASSERT_TRUE(db.WriteReindexing(true));
    uint256 txid(0xab);
    ASSERT_TRUE(db.WriteTxIndex({{txid, CDiskTxPos(CDiskBlockPos(1, 200), 5)}}));
    ASSERT_TRUE(db.WriteFlag("txindex", true));
    ASSERT_TRUE(db.WriteBestInvalidWork(CBigNum(0x1234)));
    ASSERT_TRUE(db.WriteSyncCheckpoint(uint256(0xcd)));
    ASSERT_TRUE(db.WriteCheckpointPubKey("abc"));

    const CBlock& block = MinedBlocks()[1];
    CBlockIndex index(block);
    CBlockIndex prev(MinedBlocks()[0]);
    const uint256 hashPrev = MinedBlocks()[0].GetHash();
    prev.phashBlock = &hashPrev;
    index.pprev = &prev;
    index.nHeight = 1;
    index.nStatus = BLOCK_HAVE_DATA | 3;
    index.nDataPos = 8;
    index.nTx = 1;
    ASSERT_TRUE(db.WriteBlockIndex(CDiskBlockIndex(&index)));
    CDataStream ssIndex(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssIndex << CDiskBlockIndex(&index);

    const Records expected = {
        {"46" "07" "7478696e646578", "31"},
        {"49", "02" "3412"},
        {"50", HashHex(uint256(0xcd))},
        {"52", "31"},
        {"62" + HashHex(block.GetHash()), HexStr(ssIndex.begin(), ssIndex.end())},
        {"66" "03000000", "01" "02" "03" "04" "05" "06" "8048"},
        {"6c", "03000000"},
        {"70", "03" "616263"},
        {"74" + HashHex(txid), "01" "8048" "05"},
    };
    EXPECT_EQ(Dump(db), expected);

    CBlockFileInfo infoBack;
    EXPECT_TRUE(db.ReadBlockFileInfo(3, infoBack));
    EXPECT_EQ(infoBack.nTimeLast, 200u);
    EXPECT_FALSE(db.ReadBlockFileInfo(4, infoBack));
    int nFile = -1;
    EXPECT_TRUE(db.ReadLastBlockFile(nFile));
    EXPECT_EQ(nFile, 3);
    CDiskTxPos txpos;
    EXPECT_TRUE(db.ReadTxIndex(txid, txpos));
    EXPECT_EQ(txpos.nFile, 1);
    EXPECT_EQ(txpos.nPos, 200u);
    EXPECT_EQ(txpos.nTxOffset, 5u);
    CBigNum bn;
    EXPECT_TRUE(db.ReadBestInvalidWork(bn));
    EXPECT_EQ(bn, CBigNum(0x1234));
    uint256 hashCheckpoint;
    EXPECT_TRUE(db.ReadSyncCheckpoint(hashCheckpoint));
    EXPECT_EQ(hashCheckpoint, uint256(0xcd));
    std::string strPubKey;
    EXPECT_TRUE(db.ReadCheckpointPubKey(strPubKey));
    EXPECT_EQ(strPubKey, "abc");

    ASSERT_TRUE(db.WriteReindexing(false));
    bool fReindexing = true;
    EXPECT_TRUE(db.ReadReindexing(fReindexing));
    EXPECT_FALSE(fReindexing);
}

TEST(BlockTreeDB, FlagsAndTheReindexMark)
{
    CBlockTreeDB db(1 << 20, true);
    bool fValue = true;
    EXPECT_FALSE(db.ReadFlag("txindex", fValue)) << "absent";
    EXPECT_TRUE(fValue) << "absent leaves the value alone";
    struct Case { char stored; bool fExpected; };
    for (const Case& c : {Case{'1', true}, Case{'0', false}, Case{'x', false}, Case{1, false}}) {
        db.Write(std::make_pair('F', std::string("txindex")), c.stored);
        fValue = !c.fExpected;
        EXPECT_TRUE(db.ReadFlag("txindex", fValue));
        EXPECT_EQ(fValue, c.fExpected) << (int)c.stored;
    }
    db.Write('R', std::string("anything"));
    bool fReindexing = false;
    EXPECT_TRUE(db.ReadReindexing(fReindexing));
    EXPECT_TRUE(fReindexing) << "presence alone counts";
}

TEST(BlockTreeDB, LoadsEveryBlockRecordAndLinksParents)
{
    LOCK(cs_main);
    GenesisGuard genesis;
    ChainFixture chain; // empty index before and after
    CBlockTreeDB db(1 << 20, true);
    EXPECT_TRUE(db.LoadBlockIndexGuts()) << "an empty store";
    EXPECT_TRUE(mapBlockIndex.empty());

    // Records of the four mined blocks, entered newest first, with other records around them.
    db.WriteLastBlockFile(0);
    db.WriteFlag("txindex", false);
    const std::vector<CBlock>& blocks = MinedBlocks();
    {
        ChainFixture scratch;
        std::vector<CBlockIndex*> entries;
        CBlockIndex* prev = nullptr;
        for (size_t i = 0; i < blocks.size(); i++) {
            CBlockIndex* p = InsertBlockIndex(blocks[i].GetHash());
            *p = CBlockIndex(blocks[i]);
            p->phashBlock = &mapBlockIndex.find(blocks[i].GetHash())->first;
            p->pprev = prev;
            p->nHeight = (int)i;
            p->nTx = 1;
            p->nFile = 0;
            p->nDataPos = 8 + 300 * (unsigned int)i;
            p->nStatus = i == 2 ? BLOCK_HAVE_UNDO : (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO | 5);
            p->nUndoPos = 40 * (unsigned int)i;
            entries.push_back(p);
            prev = p;
        }
        for (size_t i = entries.size(); i-- > 0;)
            ASSERT_TRUE(db.WriteBlockIndex(CDiskBlockIndex(entries[i])));
    }
    ASSERT_TRUE(mapBlockIndex.empty());

    ASSERT_TRUE(db.LoadBlockIndexGuts());
    ASSERT_EQ(mapBlockIndex.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        const CBlockIndex* p = mapBlockIndex.at(blocks[i].GetHash());
        EXPECT_EQ(p->GetBlockHash(), blocks[i].GetHash());
        EXPECT_EQ(p->GetBlockHeader().GetHash(), blocks[i].GetHash());
        EXPECT_EQ(p->nHeight, (int)i);
        EXPECT_EQ(p->pprev, i ? mapBlockIndex.at(blocks[i - 1].GetHash()) : nullptr);
        EXPECT_EQ(p->nUndoPos, 40 * (unsigned int)i);
        EXPECT_EQ(p->nDataPos, i == 2 ? 0u : 8 + 300 * (unsigned int)i) << "a record with only the undo bit has no data offset";
    }
    EXPECT_EQ(pindexGenesisBlock, mapBlockIndex.at(blocks[0].GetHash()));
}

// A lost record leaves its children with a parent that no record filled: the walk still loads
// every record and names those children, in hash order, when asked.
TEST(BlockTreeDB, LoadingNamesTheRecordsWhoseParentHasNone)
{
    LOCK(cs_main);
    GenesisGuard genesis;
    ChainFixture chain;
    CBlockTreeDB db(1 << 20, true);
    const std::vector<CBlock>& blocks = MinedBlocks();
    ASSERT_GE(blocks.size(), 4u);
    for (int i : {0, 2, 3}) { // block 1's record is lost
        CDiskBlockIndex disk;
        (CBlockIndex&)disk = CBlockIndex(blocks[i]);
        disk.hashPrev = blocks[i].hashPrevBlock;
        disk.nHeight = i;
        ASSERT_TRUE(db.WriteBlockIndex(disk));
    }
    std::vector<const CBlockIndex*> vWithout;
    ASSERT_TRUE(db.LoadBlockIndexGuts(&vWithout));
    ASSERT_EQ(vWithout.size(), 1u);
    EXPECT_EQ(vWithout[0]->GetBlockHash(), blocks[2].GetHash());
    EXPECT_EQ(vWithout[0]->pprev->GetBlockHash(), blocks[1].GetHash());
    EXPECT_EQ(mapBlockIndex.size(), 4u) << "three records and the entry made for the lost one";

    // Every record in place: nobody is named.
    UnloadBlockIndex();
    CDiskBlockIndex disk;
    (CBlockIndex&)disk = CBlockIndex(blocks[1]);
    disk.hashPrev = blocks[1].hashPrevBlock;
    disk.nHeight = 1;
    ASSERT_TRUE(db.WriteBlockIndex(disk));
    vWithout.clear();
    ASSERT_TRUE(db.LoadBlockIndexGuts(&vWithout));
    EXPECT_TRUE(vWithout.empty());
    EXPECT_EQ(mapBlockIndex.size(), 4u);
}

TEST(BlockTreeDB, LoadingStopsAtABadRecord)
{
    LOCK(cs_main);
    ChainFixture chain;
    const CBlock& block = MinedBlocks()[0];
    {
        // A header that no longer meets its own target.
        CBlockTreeDB db(1 << 20, true);
        CBlockIndex index(block);
        index.nNonce ^= 1;
        CDiskBlockIndex disk(&index);
        ASSERT_TRUE(db.WriteBlockIndex(disk));
        LogCapture log;
        EXPECT_FALSE(db.LoadBlockIndexGuts());
        EXPECT_TRUE(log.Contains("ERROR: LoadBlockIndex() : CheckIndex failed: CBlockIndex(")) << log.Written();
    }
    UnloadBlockIndex();
    {
        // A value that does not decode.
        CBlockTreeDB db(1 << 20, true);
        db.Write(std::make_pair('b', block.GetHash()), std::string("xx"));
        LogCapture log;
        EXPECT_FALSE(db.LoadBlockIndexGuts());
        EXPECT_TRUE(log.Contains("ERROR: bool CBlockTreeDB::LoadBlockIndexGuts()() : deserialize error")) << log.Written();
    }
}


// A store of more records than one hashing batch holds, and not a multiple of it, with the
// targets changing along the chain: every entry sits under its header's hash computed one at a
// time, with every stored field and its parent link.
TEST(BlockTreeDB, LoadingManyRecordsEntersEachUnderItsOwnHeadersHash)
{
    LOCK(cs_main);
    ChainFixture chain;
    EasyLimitGuard limit;
    CBlockTreeDB db(1 << 20, true);
    const unsigned int targets[] = {0x2100ffff, 0x2000ffff, 0x2100ffff, 0x207fffff};
    std::vector<CDiskBlockIndex> vRecords;
    uint256 hashPrev = 0;
    for (int i = 0; i < 3 * 64 + 5; i++) {
        vRecords.push_back(PassingRecord((uint64_t)i, hashPrev, i, targets[(i / 10) % 4]));
        ASSERT_TRUE(db.WriteBlockIndex(vRecords.back()));
        hashPrev = vRecords.back().GetBlockHash();
    }
    std::vector<const CBlockIndex*> vWithout;
    ASSERT_TRUE(db.LoadBlockIndexGuts(&vWithout));
    EXPECT_TRUE(vWithout.empty());
    ASSERT_EQ(mapBlockIndex.size(), vRecords.size());
    for (const CDiskBlockIndex& r : vRecords) {
        const uint256 hash = r.GetBlockHash();
        SCOPED_TRACE(r.nHeight);
        ASSERT_EQ(mapBlockIndex.count(hash), 1u);
        const CBlockIndex* p = mapBlockIndex.at(hash);
        EXPECT_EQ(p->GetBlockHash(), hash);
        EXPECT_EQ(p->GetBlockHeader().GetHash(), hash);
        EXPECT_EQ(p->pprev ? p->pprev->GetBlockHash() : uint256(0), r.hashPrev);
        EXPECT_EQ(p->nHeight, r.nHeight);
        EXPECT_EQ(p->nTx, r.nTx);
        EXPECT_EQ(p->nStatus, r.nStatus);
        EXPECT_EQ(p->nFile, r.nFile);
        EXPECT_EQ(p->nDataPos, r.nDataPos);
        EXPECT_EQ(p->nUndoPos, r.nUndoPos);
        EXPECT_EQ(p->nBits, r.nBits);
    }
}

// Records are hashed in batches but entered and checked in key order: a load stops at the first
// bad record in that order, with its own reason, having entered exactly the records before it
// (and the failing header itself), whatever comes after it in the same batch.
TEST(BlockTreeDB, LoadingStopsAtTheFirstBadRecordInKeyOrder)
{
    LOCK(cs_main);
    EasyLimitGuard limit;
    const char* const BAD_HEADER = "ERROR: LoadBlockIndex() : CheckIndex failed: CBlockIndex(";
    const char* const UNDECODABLE = "ERROR: bool CBlockTreeDB::LoadBlockIndexGuts()() : deserialize error";
    enum Fault { NONE, UNDECODABLE_VALUE, TINY_TARGET, TARGET_OVER_LIMIT, ZERO_TARGET, NEGATIVE_TARGET };
    struct Case {
        const char* name;
        Fault first, second;  // at key positions 70 and 71 (second and third batch of 64: 70 is in
                              // the middle of a batch), when not NONE
        const char* reason;   // the load's error line
        const char* detail;   // the proof-of-work check's own line, if any
    };
    const Case cases[] = {
        {"nothing bad", NONE, NONE, nullptr, nullptr},
        {"a header above its target, then an undecodable value", TINY_TARGET, UNDECODABLE_VALUE, BAD_HEADER,
         "ERROR: CheckProofOfWork() : hash doesn't match nBits"},
        {"an undecodable value, then a header above its target", UNDECODABLE_VALUE, TINY_TARGET, UNDECODABLE, nullptr},
        {"a target above the limit", TARGET_OVER_LIMIT, NONE, BAD_HEADER, "ERROR: CheckProofOfWork() : nBits below minimum work"},
        {"a zero target", ZERO_TARGET, NONE, BAD_HEADER, "ERROR: CheckProofOfWork() : nBits below minimum work"},
        {"a negative target", NEGATIVE_TARGET, NONE, BAD_HEADER, "ERROR: CheckProofOfWork() : nBits below minimum work"},
    };
    const unsigned int nBitsOf[] = {0, 0, 0x03000001, 0x2200ffff, 0, 0x04800001};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainFixture chain;
        CBlockTreeDB db(1 << 20, true);
        // 150 good records without parents, in key order.
        std::vector<std::pair<uint256, CDiskBlockIndex> > vGood;
        for (int i = 0; i < 150; i++) {
            CDiskBlockIndex r = PassingRecord(1000 + (uint64_t)i, 0, i, 0x2100ffff);
            vGood.push_back(std::make_pair(r.GetBlockHash(), r));
        }
        std::sort(vGood.begin(), vGood.end(), [](const std::pair<uint256, CDiskBlockIndex>& a, const std::pair<uint256, CDiskBlockIndex>& b) {
            return KeyOrder(a.first, b.first);
        });
        for (const auto& item : vGood)
            ASSERT_TRUE(db.WriteBlockIndex(item.second));
        // The faults go between good records 69 and 70 of that order: a key between theirs.
        const uint256& hashLow = vGood[69].first;
        const uint256& hashHigh = vGood[70].first;
        std::vector<uint256> vFaultKeys;
        for (Fault f : {c.first, c.second}) {
            if (f == NONE)
                continue;
            if (f == UNDECODABLE_VALUE) {
                // A key just after the one before (or the previous fault's): the last byte one up.
                uint256 key = vFaultKeys.empty() ? hashLow : vFaultKeys.back();
                ASSERT_NE(key.begin()[31], 0xff);
                key.begin()[31]++;
                ASSERT_TRUE(KeyOrder(key, hashHigh));
                ASSERT_TRUE(db.Write(std::make_pair('b', key), std::string("xx")));
                vFaultKeys.push_back(key);
                continue;
            }
            // A bad header: its hash decides its key; the nonce is tried until that key lies in
            // the gap (and after an earlier fault).
            CDiskBlockIndex r = PassingRecord(5000, 0, 0, 0x2100ffff);
            r.nBits = nBitsOf[f];
            const uint256 hashAfter = vFaultKeys.empty() ? hashLow : vFaultKeys.back();
            for (int nTries = 0;; nTries++) {
                ASSERT_LT(nTries, 1 << 22) << "no nonce put the header in the gap";
                const uint256 hash = r.GetBlockHash();
                if (KeyOrder(hashAfter, hash) && KeyOrder(hash, hashHigh) && hash.begin()[31] != 0xff)
                    break;
                r.nNonce++;
            }
            ASSERT_TRUE(db.WriteBlockIndex(r));
            vFaultKeys.push_back(r.GetBlockHash());
        }

        LogCapture log;
        const bool fLoaded = db.LoadBlockIndexGuts();
        if (c.reason == nullptr) {
            EXPECT_TRUE(fLoaded);
            EXPECT_EQ(mapBlockIndex.size(), vGood.size());
            continue;
        }
        EXPECT_FALSE(fLoaded);
        EXPECT_TRUE(log.Contains(c.reason)) << log.Written();
        EXPECT_FALSE(log.Contains(c.reason == BAD_HEADER ? UNDECODABLE : BAD_HEADER)) << log.Written();
        if (c.detail)
            EXPECT_TRUE(log.Contains(c.detail)) << log.Written();
        // The records before the fault, and a failing header itself, are entered; none after.
        const bool fHeaderEntered = c.reason == BAD_HEADER;
        EXPECT_EQ(mapBlockIndex.size(), 70u + (fHeaderEntered ? 1 : 0));
        for (size_t i = 0; i < vGood.size(); i++)
            EXPECT_EQ(mapBlockIndex.count(vGood[i].first), i < 70 ? 1u : 0u) << i;
        if (fHeaderEntered) {
            EXPECT_EQ(mapBlockIndex.count(vFaultKeys[0]), 1u);
            EXPECT_TRUE(log.Contains("hashBlock=" + vFaultKeys[0].ToString() + ")")) << "names the failing header";
        }
    }
}

TEST(CoinsViewDB, PrunedRecordsAreDeletedAndTheBestBlockMovesWithTheBatch)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(3, [](int i) { return (unsigned int)(1000 + i); });
    TestCoinsViewDB db;
    const uint256 a(1), b(2), c(3);
    EXPECT_EQ(db.GetBestBlock(), nullptr);
    LogCapture log;
    ASSERT_TRUE(db.BatchWrite({{a, Coins(1, {10, 20})}, {b, Coins(2, {30}, true, -7)}, {c, Coins(1, {-1})}}, v[1]));
    EXPECT_TRUE(log.Contains("Committing 3 changed transactions to coin database...\n"));
    EXPECT_EQ(db.GetBestBlock(), v[1]);
    EXPECT_TRUE(db.HaveCoins(a));
    EXPECT_FALSE(db.HaveCoins(c)) << "a pruned record is a deletion";
    CCoins coins;
    ASSERT_TRUE(db.GetCoins(b, coins));
    EXPECT_EQ(coins, Coins(2, {30}, true, -7)) << "a negative version survives the store";

    // A null best block leaves 'B' alone; pruning deletes an existing record.
    ASSERT_TRUE(db.BatchWrite({{a, Coins(1, {-1, -1})}}, nullptr));
    EXPECT_EQ(db.GetBestBlock(), v[1]);
    EXPECT_FALSE(db.HaveCoins(a));
    EXPECT_FALSE(db.GetCoins(a, coins));

    // A best block the index does not hold reads as none.
    db.Store().Write('B', uint256(999));
    EXPECT_EQ(db.GetBestBlock(), nullptr);
    EXPECT_TRUE(db.SetBestBlock(v[2]));
    EXPECT_EQ(db.GetBestBlock(), v[2]);

    // An undecodable record reads as absent, though it exists.
    db.Store().Write(std::make_pair('c', uint256(4)), (unsigned char)0x01);
    EXPECT_FALSE(db.GetCoins(uint256(4), coins));
    EXPECT_TRUE(db.HaveCoins(uint256(4)));
}

TEST(CoinsViewDB, CacheFlushDeletesWhatWasSpent)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(2, [](int i) { return (unsigned int)(1000 + i); });
    TestCoinsViewDB db;
    const uint256 a(1);
    ASSERT_TRUE(db.SetCoins(a, Coins(1, {10})));
    CCoinsViewCache cache(db);
    EXPECT_TRUE(cache.GetCoins(a).Spend(0));
    EXPECT_TRUE(cache.HaveCoins(a)) << "pruned in the cache, still present in the database";
    EXPECT_TRUE(db.HaveCoins(a));
    cache.SetBestBlock(v[1]);
    ASSERT_TRUE(cache.Flush());
    EXPECT_FALSE(db.HaveCoins(a));
    EXPECT_FALSE(cache.HaveCoins(a));
    EXPECT_EQ(db.GetBestBlock(), v[1]);
}

// More records than the flush's read-ahead, of mixed shapes (outputs spent here and there, long
// masks, pruned): every live record lands as its stored form under its key, every pruned one is
// deleted, the cache ends empty.
TEST(CoinsViewDB, CacheFlushOfManyRecordsWritesEachStoredForm)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(2, [](int i) { return (unsigned int)(1000 + i); });
    TestCoinsViewDB db;
    CCoinsViewCache cache(db);
    std::map<uint256, CCoins> expect;
    for (int i = 0; i < 60; i++) {
        std::vector<int64_t> values;
        for (int k = 0; k < 1 + i % 19; k++)
            values.push_back((i + k) % 3 == 0 ? -1 : 1000 * (i + 1) + k);
        CCoins coins;
        coins.nHeight = 100 + i;
        coins.nVersion = 1;
        coins.fCoinBase = i % 5 == 0;
        for (size_t k = 0; k < values.size(); k++) {
            if (values[k] < 0)
                coins.vout.push_back(CTxOut());
            else if (k % 2)
                coins.vout.push_back(CTxOut(values[k], Raw({0x51, (unsigned char)i})));
            else {
                CScript script;
                script << OP_DUP << OP_HASH160 << Bytes(20, (unsigned char)i) << OP_EQUALVERIFY << OP_CHECKSIG;
                coins.vout.push_back(CTxOut(values[k], script));
            }
        }
        coins.Cleanup();
        const uint256 txid((uint64_t)(i * 7919 + 1));
        // Some records are already stored and pruned now: the flush must delete them.
        if (coins.IsPruned()) {
            ASSERT_TRUE(db.SetCoins(txid, Coins(1, {5})));
        }
        cache.SetCoins(txid, coins);
        expect[txid] = coins;
    }
    cache.SetBestBlock(v[1]);
    ASSERT_TRUE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 0u);

    Records want;
    for (const auto& item : expect) {
        if (item.second.IsPruned())
            continue;
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey << std::make_pair('c', item.first);
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssValue << item.second;
        want.push_back(std::make_pair(HexStr(ssKey.begin(), ssKey.end()), HexStr(ssValue.begin(), ssValue.end())));
    }
    ASSERT_GT(want.size(), 12u);
    ASSERT_LT(want.size(), expect.size()) << "the set includes pruned records";
    Records got;
    for (const auto& kv : Dump(db.Store()))
        if (kv.first.compare(0, 2, "63") == 0)
            got.push_back(kv);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(db.GetBestBlock(), v[1]);
}

// Many more records than one block of a cache's table, with ids spread over the whole space
// (hashes) and ids alike in their leading words (small numbers), merged through a cache over the
// tip cache and then flushed: the store ends holding exactly the live records' stored forms.
TEST(CoinsViewDB, FlushOfRecordsAcrossTheIdSpaceThroughTwoCaches)
{
    TestCoinsViewDB db;
    CCoinsViewCache tip(db);
    CCoinsViewCache inner(tip, false);
    Records want;
    for (int i = 0; i < 1000; i++) {
        const uint256 txid = i % 4 == 0 ? uint256((uint64_t)i + 1) : SerializeHash(i);
        CCoins coins = Coins(10 + i, {i % 5 == 0 ? -1 : 100 + i, i % 2 ? 7 : -1});
        coins.Cleanup();
        if (coins.IsPruned()) {
            ASSERT_TRUE(db.SetCoins(txid, Coins(1, {5})));
        } else {
            CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ssKey << std::make_pair('c', txid);
            CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ssValue << coins;
            want.push_back(std::make_pair(HexStr(ssKey.begin(), ssKey.end()), HexStr(ssValue.begin(), ssValue.end())));
        }
        inner.SetCoins(txid, coins);
    }
    ASSERT_TRUE(inner.Flush());
    EXPECT_EQ(tip.GetCacheSize(), 1000u);
    ASSERT_TRUE(tip.Flush());
    EXPECT_EQ(tip.GetCacheSize(), 0u);
    Records got;
    for (const auto& kv : Dump(db.Store()))
        if (kv.first.compare(0, 2, "63") == 0)
            got.push_back(kv);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.size(), 900u) << "one record in ten is pruned and deleted";
    EXPECT_EQ(got, want);
}

TEST(CoinsViewDB, StatisticsOverTheWholeSet)
{
    LOCK(cs_main);
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(6, [](int i) { return (unsigned int)(1000 + i); });
    TestCoinsViewDB db;
    CCoinsStats stats;
    {
        LogCapture log;
        EXPECT_FALSE(db.GetStats(stats)) << "no best block";
        EXPECT_TRUE(log.Contains("ERROR: CCoinsViewDB::GetStats() : no best block")) << log.Written();
    }
    db.Store().Write('B', uint256(12345));
    EXPECT_FALSE(db.GetStats(stats)) << "a best block the index does not hold";

    // Only the best block: zero counts and a digest over its hash alone.
    ASSERT_TRUE(db.SetBestBlock(v[5]));
    const uint256 hashBest = v[5]->GetBlockHash();
    ASSERT_TRUE(db.GetStats(stats));
    EXPECT_EQ(stats.nHeight, 5);
    EXPECT_EQ(stats.hashBlock, hashBest);
    EXPECT_EQ(stats.nTransactions, 0u);
    EXPECT_EQ(stats.nTransactionOutputs, 0u);
    EXPECT_EQ(stats.nSerializedSize, 0u);
    EXPECT_EQ(stats.nTotalAmount, 0);
    EXPECT_EQ(stats.hashSerialized, Hash2(hashBest.begin(), hashBest.end()));

    // One coinbase record with outputs 0 and 2 unspent.
    const uint256 txid(0x77);
    const CCoins coins = Coins(300, {1000, -1, 2500}, true, 2);
    ASSERT_TRUE(db.SetCoins(txid, coins));
    CCoinsStats stats2;
    ASSERT_TRUE(db.GetStats(stats2));
    EXPECT_EQ(stats2.nTransactions, 1u);
    EXPECT_EQ(stats2.nTransactionOutputs, 2u);
    EXPECT_EQ(stats2.nTotalAmount, 3500);
    EXPECT_EQ(stats2.nSerializedSize, 32u + ::GetSerializeSize(coins, SERTYPE_DISK, CLIENT_VERSION_NUMBER));
    Bytes preimage(hashBest.begin(), hashBest.end());
    preimage.insert(preimage.end(), txid.begin(), txid.end());
    // version 2, 'c' for a coinbase, height 300, then output 0 as marker 1 and output 2 as 3.
    preimage = Cat(preimage, Hex({"02", "63", "812c"}));
    preimage = Cat(preimage, Cat(Hex({"01"}), Ser(coins.vout[0])));
    preimage = Cat(preimage, Cat(Hex({"03"}), Ser(coins.vout[2])));
    preimage = Cat(preimage, Hex({"00"}));
    EXPECT_EQ(stats2.hashSerialized, Hash2(preimage.begin(), preimage.end()));

    // A record that does not decode fails the scan.
    db.Store().Write(std::make_pair('c', uint256(0x78)), (unsigned char)0x01);
    LogCapture log;
    CCoinsStats stats3;
    EXPECT_FALSE(db.GetStats(stats3));
    EXPECT_TRUE(log.Contains("ERROR: virtual bool CCoinsViewDB::GetStats(CCoinsStats&)() : deserialize error")) << log.Written();
}

// The total of the amounts is checked as it grows: one amount or a sum outside the money range
// fails the scan with its error line (two records of 9 x 10^18 once overflowed the sum), while a
// total of exactly the limit is reported.
TEST(CoinsViewDB, StatisticsRefuseATotalOutsideTheMoneyRange)
{
    LOCK(cs_main);
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(2, [](int i) { return (unsigned int)(1000 + i); });
    const int64_t nHuge = 9000000000000000000LL;
    struct Case {
        const char* name;
        std::vector<std::vector<int64_t> > records; // the amounts of each record
        bool fOk;
    };
    const Case cases[] = {
        {"two records of 9 x 10^18", {{nHuge}, {nHuge}}, false},
        {"one amount of 9 x 10^18", {{nHuge}}, false},
        {"one amount past the limit", {{MONEY_LIMIT + 1}}, false},
        {"the limit and one more unit", {{MONEY_LIMIT}, {1}}, false},
        {"outputs of one record past the limit", {{MONEY_LIMIT - 5, 3, 3}}, false},
        {"exactly the limit", {{MONEY_LIMIT}}, true},
        {"the limit over two records", {{MONEY_LIMIT - 1, -1}, {1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCoinsViewDB db;
        ASSERT_TRUE(db.SetBestBlock(v[1]));
        for (size_t i = 0; i < c.records.size(); i++) {
            CCoins coins;
            coins.nHeight = 1;
            coins.nVersion = 1;
            for (int64_t nValue : c.records[i])
                coins.vout.push_back(nValue < 0 ? CTxOut() : CTxOut(nValue, Raw({0x51})));
            ASSERT_TRUE(db.SetCoins(uint256((uint64_t)(0x100 + i)), coins));
        }
        LogCapture log;
        CCoinsStats stats;
        EXPECT_EQ(db.GetStats(stats), c.fOk);
        if (c.fOk) {
            EXPECT_EQ(stats.nTotalAmount, MONEY_LIMIT);
        } else {
            EXPECT_TRUE(log.Contains("ERROR: CCoinsViewDB::GetStats() : amounts outside the money range in the coins of ")) << log.Written();
        }
    }
}
