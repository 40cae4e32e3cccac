/*
 * Pins down the byte form of unspent-output records and undo records, the rules for spending, the
 * chain of coin views and the map that holds cached records. The record tests build a record,
 * compare its hex with a hand-written string and read that string back, so a change on either the
 * writing or the reading side shows. The view tests put a cache over a counting view, which
 * reveals when the cache goes to its base and what a flush hands down. The map tests cover growth,
 * stable references, visiting order and reuse after clearing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "node/blockindex.h"
#include "node/coins.h"
#include "test/support/core/record_fixture.h"
#include "util/streams.h"
#include "util/version.h"

namespace {

// A pay-to-key-hash output (compressed form: 0x00 and the 20 key-hash bytes).
CTxOut Output(int64_t nValue, unsigned char tag)
{
    // The tag fills the whole key hash, so outputs with different tags differ in their script as
    // well as in their value.
    CScript script;
    script << OP_DUP << OP_HASH160 << Bytes(20, tag) << OP_EQUALVERIFY << OP_CHECKSIG;
    return CTxOut(nValue, script);
}

// Gives the hex of one output as it appears inside a record. The cast is there because the
// compressor wraps a non-const reference, which serves reading too; writing leaves the output as
// it was.
std::string Compressed(const CTxOut& out)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << CTxOutCompressor(const_cast<CTxOut&>(out));
    return HexStr(ss.begin(), ss.end());
}

// Also checks that the computed size equals the bytes really written, so each use of this helper
// tests both paths of the serializer.
template <typename T>
std::string Stored(const T& obj)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << obj;
    EXPECT_EQ(ss.size(), ::GetSerializeSize(obj, SERTYPE_DISK, CLIENT_VERSION_NUMBER));
    return HexStr(ss.begin(), ss.end());
}

// The input must be used up completely: a reader that stops early fails here even if the object
// looks right.
template <typename T>
T Restored(const std::string& hex)
{
    CDataStream ss(ParseHex(hex), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    T obj;
    ss >> obj;
    EXPECT_TRUE(ss.empty());
    return obj;
}

// Outputs 0..n-1 of which only those listed are unspent.
CCoins CoinsWith(unsigned int n, std::initializer_list<unsigned int> unspent, bool fCoinBase, int nHeight, int nVersion)
{
    CCoins coins;
    coins.fCoinBase = fCoinBase;
    coins.nHeight = nHeight;
    coins.nVersion = nVersion;
    coins.vout.resize(n);
    // Value and tag both follow from the index, so output 2 is worth 3000 with tag 2 and a mix-up
    // of positions is noticed. Each listed index must be below n; the entries not listed stay
    // default outputs, which count as spent.
    for (unsigned int i : unspent)
        coins.vout[i] = Output(1000 * (i + 1), (unsigned char)i);
    return coins;
}

// A view that counts the lookups reaching it and can refuse batch writes.
class CountingView : public CCoinsView
{
public:
    std::map<uint256, CCoins> map;
    // Counts GetCoins only; HaveCoins goes straight to the map and leaves this number alone.
    int nGets = 0;
    bool fFailWrites = false;
    CBlockIndex* pbest = nullptr;
    int nBestAsked = 0;

    bool GetCoins(const uint256& txid, CCoins& coins) override
    {
        nGets++;
        auto it = map.find(txid);
        if (it == map.end())
            return false;
        coins = it->second;
        return true;
    }
    bool HaveCoins(const uint256& txid) override { return map.count(txid) > 0; }
    CBlockIndex* GetBestBlock() override
    {
        nBestAsked++;
        return pbest;
    }
    bool BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex) override
    {
        // Refuses before anything is touched, so after a failed write both the map and pbest are
        // as they were.
        if (fFailWrites)
            return false;
        for (const auto& item : mapCoins) {
            // A pruned record stands for a deletion, so it is erased here instead of being stored
            // with no outputs.
            if (item.second.IsPruned())
                map.erase(item.first);
            else
                map[item.first] = item.second;
        }
        pbest = pindex;
        return true;
    }
    bool GetStats(CCoinsStats& stats) override
    {
        stats.nTransactions = map.size();
        return true;
    }
};

} // namespace

TEST(CoinsRecord, StoredFormByTheAvailabilityRules)
{
    // The expected bytes are the version, a code, the mask bytes, the unspent outputs in rising
    // order and the height. In the code, 1 marks a coinbase, 2 output 0 and 4 output 1; the rest,
    // in steps of 8, is the number of non-zero mask bytes, less one when neither output 0 nor
    // output 1 is unspent, since then at least one such byte must follow.
    struct Case { const char* why; CCoins coins; std::string prefix; std::initializer_list<unsigned int> outs; std::string height; };
    // In the first case output 0 gives 2 and one non-zero mask byte gives 8, so the code is 0a.
    // The mask starts at output 2, so output 11 is bit 9, which is bit 1 of the second byte: 00
    // 02. In the last case output 1 gives 4 and the mask byte 8, so 0c, and output 9 is bit 7: 80.
    const Case cases[] = {
        {"outputs 0 and 11 of 12", CoinsWith(12, {0, 11}, false, 100, 1), "01" "0a" "0002", {0, 11}, "64"},
        {"only output 2", CoinsWith(3, {2}, false, 100, 1), "01" "00" "01", {2}, "64"},
        {"only output 2, coinbase", CoinsWith(3, {2}, true, 100, 1), "01" "01" "01", {2}, "64"},
        {"coinbase with output 0", CoinsWith(1, {0}, true, 120000, 1), "01" "03", {0}, "86a840"},
        {"outputs 0 and 1", CoinsWith(2, {0, 1}, false, 5, 2), "02" "06", {0, 1}, "05"},
        {"only output 12", CoinsWith(13, {12}, false, 7, 1), "01" "00" "0004", {12}, "07"},
        {"outputs 1 and 9", CoinsWith(10, {1, 9}, false, 7, 1), "01" "0c" "80", {1, 9}, "07"},
    };
    for (const Case& c : cases) {
        std::string expected = c.prefix;
        for (unsigned int i : c.outs)
            expected += Compressed(c.coins.vout[i]);
        expected += c.height;
        EXPECT_EQ(Stored(c.coins), expected) << c.why;
        // Reading starts from the hand-written string, not from what Stored returned, so matching
        // mistakes in writer and reader cannot cancel out.
        EXPECT_EQ(Restored<CCoins>(expected), c.coins) << c.why;
    }
}

TEST(CoinsRecord, ReadingCountsOnlyNonZeroMaskBytesAndTrimsTheEnd)
{
    // Only output 12: code 0, mask bytes 00 04; the zero byte is read and not counted, the list
    // of 18 entries is cut back to 13.
    const CCoins coins = CoinsWith(13, {12}, false, 7, 1);
    CCoins back = Restored<CCoins>(Stored(coins));
    EXPECT_EQ(back.vout.size(), 13u);
    EXPECT_TRUE(back.IsAvailable(12));
    EXPECT_FALSE(back.IsAvailable(11));
    EXPECT_FALSE(back.IsAvailable(13));
    // A record cut short is a read error.
    std::string hex = Stored(coins);
    // Six hex digits are three bytes: the one-byte height and the last two bytes of the output's
    // key hash, so the read runs out in the middle of the output.
    CDataStream ss(ParseHex(hex.substr(0, hex.size() - 6)), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CCoins cut;
    EXPECT_THROW(ss >> cut, std::ios_base::failure);
}

TEST(CoinsRecord, NegativeVersionSurvivesTheStoredForm)
{
    // The list holds both ends of the int range and the step from 127 to 128, where the
    // variable-length form grows from one byte to two.
    for (int nVersion : {-1, -2, INT32_MIN, 0x7fffffff, 0, 1, 127, 128}) {
        const CCoins coins = CoinsWith(1, {0}, false, 9, nVersion);
        EXPECT_EQ(Restored<CCoins>(Stored(coins)).nVersion, nVersion);
        // The height must not be zero here, because an undo entry with height 0 is stored without
        // its version.
        CTxInUndo undo(Output(5, 1), true, 9, nVersion);
        CTxInUndo back = Restored<CTxInUndo>(Stored(undo));
        EXPECT_EQ(back.nVersion, nVersion);
        EXPECT_EQ(back.nHeight, 9u);
        EXPECT_TRUE(back.fCoinBase);
    }
    // Non-negative versions keep their one-byte form.
    EXPECT_EQ(Stored(CoinsWith(1, {0}, false, 9, 1)).substr(0, 2), "01");
    // -1 is written as the unsigned value 4294967295, which takes five bytes in the
    // variable-length form.
    EXPECT_EQ(Stored(CoinsWith(1, {0}, false, 9, -1)).substr(0, 10), "8efefefe7f");
}

TEST(CoinsRecord, WritingAPrunedRecordIsAProgrammingError)
{
    // With no unspent output there is neither a first, a second nor a mask byte to encode, so the
    // assertion stops the process. The expected text is a regular expression, hence the escaped
    // bars.
    EXPECT_DEATH(Stored(CoinsWith(3, {}, false, 1, 1)), "fFirst \\|\\| fSecond \\|\\| nMaskCode");
}

TEST(CoinsSpend, LastSpendCarriesTheRecordIntoTheUndo)
{
    // Output 1 is spent from the start. Spending output 2 therefore leaves two spent entries at
    // the end, and the list shrinks from 3 to 1.
    CCoins coins = CoinsWith(3, {0, 2}, true, 50, 2);
    CTxInUndo undo;
    EXPECT_FALSE(coins.Spend(COutPoint(uint256(1), 1), undo)) << "already spent";
    EXPECT_FALSE(coins.Spend(COutPoint(uint256(1), 5), undo)) << "index out of range";

    ASSERT_TRUE(coins.Spend(COutPoint(uint256(1), 2), undo));
    EXPECT_EQ(undo.txout, Output(3000, 2));
    // Height, coinbase flag and version stay unset while the record still has an unspent output,
    // because they can then be read from the record itself.
    EXPECT_EQ(undo.nHeight, 0u);
    EXPECT_FALSE(undo.fCoinBase);
    EXPECT_EQ(undo.nVersion, 0);
    EXPECT_EQ(coins.vout.size(), 1u) << "trailing spent outputs removed";
    EXPECT_FALSE(coins.IsPruned());
    // After the trimming, index 2 lies beyond the end of the list, so this is refused by range.
    EXPECT_FALSE(coins.Spend(COutPoint(uint256(1), 2), undo)) << "spent twice";

    ASSERT_TRUE(coins.Spend(COutPoint(uint256(1), 0), undo));
    EXPECT_TRUE(coins.vout.empty());
    EXPECT_TRUE(coins.IsPruned());
    EXPECT_EQ(undo.txout, Output(1000, 0));
    // This spend empties the record, so the undo entry is now the place that keeps the height, the
    // flag and the version needed to rebuild it.
    EXPECT_EQ(undo.nHeight, 50u);
    EXPECT_TRUE(undo.fCoinBase);
    EXPECT_EQ(undo.nVersion, 2);
    EXPECT_FALSE(coins.Spend(0));
}

TEST(UndoRecord, StoredForm)
{
    const CTxOut out = Output(1000, 7);
    struct Case { CTxInUndo undo; std::string prefix; };
    // The first number is twice the height plus the coinbase flag: height 3 gives 06, or 07 with
    // the flag. The version follows only when the height is not zero.
    const Case cases[] = {
        {CTxInUndo(out), "00"},                    // not the last spend: no version
        {CTxInUndo(out, true, 0, 5), "01"},         // the flag only, still no version
        {CTxInUndo(out, false, 3, 2), "06" "02"},
        {CTxInUndo(out, true, 3, 2), "07" "02"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Stored(c.undo), c.prefix + Compressed(out));
        CTxInUndo back = Restored<CTxInUndo>(c.prefix + Compressed(out));
        EXPECT_EQ(back.txout, out);
        EXPECT_EQ(back.nHeight, c.undo.nHeight);
        EXPECT_EQ(back.fCoinBase, c.undo.fCoinBase);
        // The second case goes in with version 5 and height 0; the version is not written, so it
        // comes back as 0.
        EXPECT_EQ(back.nVersion, c.undo.nHeight ? c.undo.nVersion : 0);
    }
    // A block with only a coinbase has an empty undo list: one byte.
    EXPECT_EQ(Stored(CBlockUndo()), "00");
    CBlockUndo blockundo;
    blockundo.vTxUndo.resize(1);
    blockundo.vTxUndo[0].vPrevOut.push_back(CTxInUndo(out, false, 3, 2));
    // One transaction, one spent output in it, then the entry: 06 for height 3 without the flag,
    // version 02 and the output.
    EXPECT_EQ(Stored(blockundo), "01" "01" "06" "02" + Compressed(out));
}

TEST(CoinsViews, BaseViewAnswersNoAndBackedViewForwards)
{
    CCoinsView empty;
    CCoins coins;
    CCoinsStats stats;
    EXPECT_FALSE(empty.GetCoins(uint256(1), coins));
    EXPECT_FALSE(empty.SetCoins(uint256(1), coins));
    EXPECT_FALSE(empty.HaveCoins(uint256(1)));
    EXPECT_EQ(empty.GetBestBlock(), nullptr);
    EXPECT_FALSE(empty.SetBestBlock(nullptr));
    EXPECT_FALSE(empty.BatchWrite({}, nullptr));
    EXPECT_FALSE(empty.GetStats(stats));

    CountingView counting;
    counting.map[uint256(1)] = CoinsWith(1, {0}, false, 1, 1);
    // The same question is put before and after the backend changes, so the yes can only come from
    // the view set last.
    CCoinsViewBacked backed(empty);
    EXPECT_FALSE(backed.HaveCoins(uint256(1)));
    backed.SetBackend(counting);
    EXPECT_TRUE(backed.HaveCoins(uint256(1)));
    EXPECT_TRUE(backed.GetCoins(uint256(1), coins));
    EXPECT_EQ(coins, counting.map[uint256(1)]);
}

TEST(CoinsViews, CacheLoadsOnceAndKeepsChangesUntilFlushed)
{
    CountingView base;
    const uint256 a(1), b(2), c(3);
    base.map[a] = CoinsWith(2, {0, 1}, false, 10, 1);
    CCoinsViewCache cache(base);

    // SetCoins then GetCoins by reference: the base is never asked.
    cache.SetCoins(c, CoinsWith(1, {0}, false, 20, 1));
    // The reference form of GetCoins finds the record that SetCoins put in memory, although the
    // base knows nothing of c.
    EXPECT_EQ(cache.GetCoins(c).nHeight, 20);
    EXPECT_EQ(base.nGets, 0);

    // One load from the base, then answers from memory; changes through the reference stay.
    EXPECT_TRUE(cache.HaveCoins(a));
    // Spends in the cached record itself, since GetCoins returns a reference; the later checks on
    // output 0 depend on this.
    EXPECT_TRUE(cache.GetCoins(a).Spend(0));
    EXPECT_TRUE(cache.HaveCoins(a));
    EXPECT_EQ(base.nGets, 1);
    EXPECT_FALSE(cache.HaveCoins(b));
    // The two are a and c. Asking for the unknown b adds no entry.
    EXPECT_EQ(cache.GetCacheSize(), 2u);
    EXPECT_TRUE(base.map[a].IsAvailable(0)) << "the base is unchanged before the flush";

    // A pruned record in the cache is present while the base no longer has it.
    EXPECT_TRUE(cache.GetCoins(c).Spend(0));
    EXPECT_TRUE(cache.HaveCoins(c));

    // Statistics describe the base.
    CCoinsStats stats;
    EXPECT_TRUE(cache.GetStats(stats));
    // Only a is in the base at this point; c exists in the cache alone and is not counted.
    EXPECT_EQ(stats.nTransactions, 1u);

    // A failed flush keeps everything.
    CBlockIndex tip;
    cache.SetBestBlock(&tip);
    // The refused flush must leave the cache usable for another try: both records, the spend in a
    // and the new best block are still there when the second flush succeeds.
    base.fFailWrites = true;
    EXPECT_FALSE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 2u);
    EXPECT_FALSE(cache.GetCoins(a).IsAvailable(0));
    EXPECT_EQ(base.pbest, nullptr);

    base.fFailWrites = false;
    EXPECT_TRUE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_EQ(base.pbest, &tip);
    EXPECT_FALSE(base.map[a].IsAvailable(0));
    EXPECT_EQ(base.map.count(c), 0u) << "the pruned record reached the base as a deletion";
    // The flush emptied the cache, so this question reaches the base, where c was never stored.
    EXPECT_FALSE(cache.HaveCoins(c));
    EXPECT_EQ(cache.GetBestBlock(), &tip) << "the best block survives the flush";
    // SetBestBlock ran before the cache needed a best block, so it had no reason to ask the base.
    EXPECT_EQ(base.nBestAsked, 0);
}

TEST(CoinsViews, CacheAsksTheBaseForTheBestBlockOnlyWhileItHasNone)
{
    CountingView base;
    CBlockIndex tip, other;
    base.pbest = &tip;
    CCoinsViewCache cache(base);
    EXPECT_EQ(cache.GetBestBlock(), &tip);
    EXPECT_EQ(cache.GetBestBlock(), &tip);
    // Two calls and one question: the first answer is remembered.
    EXPECT_EQ(base.nBestAsked, 1);
    cache.SetBestBlock(&other);
    EXPECT_EQ(cache.GetBestBlock(), &other);

    // A cache over a cache: the inner BatchWrite merges in memory and takes the best block.
    CCoinsViewCache inner(cache, false);
    // The record goes from the inner cache into the outer one through BatchWrite, and the flush
    // also replaces the outer best block, which was other until then.
    inner.SetCoins(uint256(9), CoinsWith(1, {0}, false, 1, 1));
    inner.SetBestBlock(&tip);
    EXPECT_TRUE(inner.Flush());
    EXPECT_EQ(cache.GetBestBlock(), &tip);
    EXPECT_TRUE(cache.HaveCoins(uint256(9)));
    CCoins out;
    EXPECT_TRUE(cache.GetCoins(uint256(9), out));
    EXPECT_FALSE(cache.GetCoins(uint256(10), out));
}

namespace {

// Ids over the whole space: some differ only in their low word (as small test ids do), some in
// the top words, so that neither the index slots nor an order by leading words come for free.
std::vector<uint256> SpreadIds(int n)
{
    std::vector<uint256> ids;
    for (int i = 0; i < n; i++) {
        // The low words hold i + 1, so all ids differ whatever is put in the higher words. For i =
        // 0, 1 and 2 the ids are a plain 1, a 2 with word 7 set, and a 3 with word 4 set.
        uint256 id((uint64_t)i + 1);
        if (i % 3 == 1)
            id.pnWords[7] = (uint32_t)i * 2654435761u;
        if (i % 3 == 2)
            id.pnWords[4] = (uint32_t)i;
        ids.push_back(id);
    }
    return ids;
}

} // namespace

TEST(CoinsMap, FindsEveryRecordWhileGrowingAndKeepsReferencesValid)
{
    const std::vector<uint256> ids = SpreadIds(3000);
    CCoinsMap map;
    // The end taken before records are added is still the end after (a lookup that loads a
    // record may be compared with an end taken first).
    const CCoinsMap::iterator itEnd = map.end();
    // Held across all the additions below; its address and height are checked again once 3000
    // records are in.
    CCoins& first = map[ids[0]];
    first.nHeight = 77;
    EXPECT_EQ(map.end(), itEnd);
    EXPECT_NE(map.find(ids[0]), itEnd);
    for (size_t i = 0; i < ids.size(); i++) {
        std::pair<CCoinsMap::iterator, bool> ret = map.try_emplace(ids[i]);
        // ids[0] was already added through the index operator, so it is the one id for which
        // try_emplace reports an existing record.
        ASSERT_EQ(ret.second, i != 0) << i;
        ret.first->second.nVersion = (int)i;
        ASSERT_FALSE(map.try_emplace(ids[i]).second) << "added twice: " << i;
    }
    EXPECT_EQ(map.size(), ids.size());
    EXPECT_EQ(&map.find(ids[0])->second, &first) << "a record does not move while the map grows";
    EXPECT_EQ(first.nHeight, 77);

    size_t n = 0;
    for (const CCoinsMap::value_type& item : map) {
        ASSERT_LT(n, ids.size());
        EXPECT_EQ(item.first, ids[n]) << "records are visited in the order they were added";
        EXPECT_EQ(item.second.nVersion, (int)n);
        n++;
    }
    EXPECT_EQ(n, ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
        CCoinsMap::const_iterator it = static_cast<const CCoinsMap&>(map).find(ids[i]);
        ASSERT_NE(it, map.end()) << i;
        EXPECT_EQ(it->second.nVersion, (int)i);
    }
    // The last of these shares its low word with ids[0] and differs at the top, so a lookup that
    // compared only part of the id would find a record here.
    for (const uint256& absent : {uint256(0), uint256(3001), uint256("ff00000000000000000000000000000000000000000000000000000000000001")})
        EXPECT_EQ(map.count(absent), 0u) << absent.ToString();

    // Emptied, the map is reusable: nothing is found, and records come back as new ones.
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.find(ids[5]), map.end());
    EXPECT_TRUE(map.try_emplace(ids[5]).second);
    // The record held version 5 before the clear; 0 shows that a new record was made and nothing
    // of the old one came back.
    EXPECT_EQ(map[ids[5]].nVersion, 0);
    EXPECT_EQ(map.size(), 1u);
}

TEST(CoinsMap, OfAListKeepsTheFirstOfTwoEqualIds)
{
    // The record with height 6 is dropped because its id is already present. The empty record
    // under id 2 still counts towards the size, as the map itself does not remove pruned records.
    const CCoinsMap map{{uint256(1), CoinsWith(1, {0}, false, 5, 1)}, {uint256(2), CCoins()}, {uint256(1), CoinsWith(1, {0}, false, 6, 1)}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find(uint256(1))->second.nHeight, 5);
}
