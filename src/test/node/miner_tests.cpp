// Block assembly over the linear fixture chain (selection order, waiting children, size and
// signature-operation limits, the coinbase value), the extra nonce, the getwork buffers, the
// submission of solved blocks, and one miner thread finding a block on the test network.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <openssl/sha.h>

#include "test/support/core/wait_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/node/powlimit_fixture.h"
#include "test/support/node/listedpeer_fixture.h"
#include "script/keystore.h"
#include "net/node.h"
#include "node/miner.h"
#include "node/msghandler.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/streams.h"

namespace {

// A key pool of fixture keys behind the miner's wallet interfaces.
class TestKeyPool : public CMiningWalletInterface
{
public:
    explicit TestKeyPool(int nKeys)
    {
        for (int i = 0; i < nKeys; i++)
            pool.push_back(10 + i);
    }

    class Reserved : public CReserveKeyInterface
    {
    public:
        explicit Reserved(TestKeyPool& poolIn) : owner(poolIn) {}
        ~Reserved() override { ReturnKey(); }
        bool GetReservedKey(CPubKey& pubkey) override
        {
            LOCK(owner.cs);
            if (nKey < 0) {
                if (owner.pool.empty())
                    return false;
                nKey = owner.pool.front();
                owner.pool.pop_front();
            }
            pubkey = FixtureKey(nKey).GetPubKey();
            return true;
        }
        void KeepKey() override
        {
            LOCK(owner.cs);
            if (nKey >= 0)
                owner.kept.push_back(nKey);
            nKey = -1;
        }
        void ReturnKey() override
        {
            LOCK(owner.cs);
            if (nKey >= 0)
                owner.pool.push_back(nKey);
            nKey = -1;
        }

    private:
        TestKeyPool& owner;
        int nKey = -1;
    };

    std::unique_ptr<CReserveKeyInterface> NewReserveKey() override { return std::unique_ptr<CReserveKeyInterface>(new Reserved(*this)); }
    void ResetRequestCount(const uint256& hash) override
    {
        LOCK(cs);
        vReset.push_back(hash);
    }

    size_t PoolSize()
    {
        LOCK(cs);
        return pool.size();
    }
    std::vector<int> Kept()
    {
        LOCK(cs);
        return kept;
    }
    std::vector<uint256> Reset()
    {
        LOCK(cs);
        return vReset;
    }

    CCriticalSection cs;
    std::deque<int> pool;
    std::vector<int> kept;
    std::vector<uint256> vReset;
};

const CTransaction& CoinbaseAt(int nHeight) { return LinearChain()[nHeight - 1].vtx[0]; }

// Spends output 0 of txFrom (and, with a value per output, makes those outputs), signed.
CTransaction Spend(const CTransaction& txFrom, std::vector<int64_t> vValues, CScript scriptExtra = CScript())
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 0)));
    for (int64_t nValue : vValues)
        tx.vout.push_back(CTxOut(nValue, FixtureP2PKH(1)));
    if (!scriptExtra.empty())
        tx.vout.push_back(CTxOut(0, scriptExtra));
    EXPECT_TRUE(SignSignature(FixtureKeyStore(), txFrom, tx, 0));
    return tx;
}

// Spends a coinbase of the fixture chain leaving nFee.
CTransaction SpendCoinbase(int nHeight, int64_t nFee, CScript scriptExtra = CScript())
{
    const CTransaction& txFrom = CoinbaseAt(nHeight);
    return Spend(txFrom, {txFrom.vout[0].nValue - nFee}, scriptExtra);
}

void AddToPool(const CTransaction& tx)
{
    LOCK2(cs_main, mempool.cs);
    mempool.addUnchecked(tx.GetHash(), tx);
}

CScript Checksigs(int n)
{
    CScript script;
    for (int i = 0; i < n; i++)
        script << OP_CHECKSIG;
    return script;
}

unsigned int TxSize(const CTransaction& tx) { return ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION); }

typedef std::vector<std::pair<std::string, std::string> > Args;

// Sets options for one test and removes them afterwards.
class ScopedArgs
{
public:
    explicit ScopedArgs(const std::vector<std::pair<std::string, std::string> >& v) : args(v)
    {
        for (auto& a : args)
            mapArgs[a.first] = a.second;
    }
    ~ScopedArgs()
    {
        for (auto& a : args)
            mapArgs.erase(a.first);
    }

private:
    std::vector<std::pair<std::string, std::string> > args;
};

class AssemblyTest : public ::testing::Test
{
protected:
    NodeEnv env;
    TestKeyPool keys{4};
    std::vector<int> vSpendable; // heights of mature coinbases the chain has not spent
    void SetUp() override
    {
        NodeEnv::ProcessAll(LinearChain());
        LOCK(cs_main);
        for (int h = 1; h <= nBestHeight + 1 - COINBASE_MATURITY; h++) {
            CCoins coins;
            if (pcoinsTip->GetCoins(CoinbaseAt(h).GetHash(), coins) && coins.IsAvailable(0))
                vSpendable.push_back(h);
        }
        ASSERT_GE(vSpendable.size(), 12u);
    }
    // The i-th unspent coinbase, spent leaving nFee.
    CTransaction SpendFree(size_t i, int64_t nFee, CScript scriptExtra = CScript()) { return SpendCoinbase(vSpendable.at(i), nFee, scriptExtra); }
    const CTransaction& Coinbase(size_t i) { return CoinbaseAt(vSpendable.at(i)); }

    std::unique_ptr<CBlockTemplate> Assemble()
    {
        std::unique_ptr<CReserveKeyInterface> key = keys.NewReserveKey();
        return std::unique_ptr<CBlockTemplate>(CreateNewBlock(*key));
    }
    // Ids of the template's transactions after the coinbase.
    static std::vector<uint256> Ids(const CBlockTemplate& t)
    {
        std::vector<uint256> v;
        for (size_t i = 1; i < t.block.vtx.size(); i++)
            v.push_back(t.block.vtx[i].GetHash());
        return v;
    }
};

TEST_F(AssemblyTest, PriorityOrderThenFeeOrder)
{
    // Older coins give higher priority; the fees run in another order.
    const int64_t vFee[] = {1000, 2000, 5000, 3000, 4000};
    std::vector<CTransaction> vtx;
    for (int i = 0; i < 5; i++) {
        vtx.push_back(SpendFree(i, vFee[i]));
        AddToPool(vtx.back());
    }
    unsigned int nTotalSize = 0;
    for (const CTransaction& tx : vtx)
        nTotalSize += TxSize(tx);
    struct Case {
        const char* name;
        std::string strPrioritySize;
        std::vector<int> vOrder; // indexes into vtx
    };
    const Case cases[] = {
        {"default: all in priority order", "", {0, 1, 2, 3, 4}},
        {"no priority area: fee order from the start", "0", {2, 4, 3, 1, 0}},
        // The third transaction crosses the area: it still goes in, the rest by fee.
        {"area of two and a half transactions", std::to_string(1000 + TxSize(vtx[0]) + TxSize(vtx[1]) + TxSize(vtx[2]) / 2), {0, 1, 2, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string> > args;
        if (!c.strPrioritySize.empty())
            args.push_back(std::make_pair("-blockprioritysize", c.strPrioritySize));
        ScopedArgs scoped(args);
        std::unique_ptr<CBlockTemplate> t = Assemble();
        ASSERT_TRUE(t);
        std::vector<uint256> vExpected;
        for (int i : c.vOrder)
            vExpected.push_back(vtx[i].GetHash());
        EXPECT_EQ(Ids(*t), vExpected);
        EXPECT_EQ(t->vFeePerTx[0], -(1000 + 2000 + 5000 + 3000 + 4000));
        for (size_t i = 1; i < t->block.vtx.size(); i++)
            EXPECT_EQ(t->vFeePerTx[i], vFee[c.vOrder[i - 1]]);
        EXPECT_EQ(nLastBlockTx, 5u);
        EXPECT_EQ(nLastBlockSize, 1000u + nTotalSize);
    }
}

TEST_F(AssemblyTest, ChildrenWaitForTheirParents)
{
    // A parent with two outputs; its child (priority 0: its only input is in the pool) has the
    // highest fee rate but comes after the parent, and after the switch to fee order.
    const CTransaction& cb = Coinbase(0);
    const CTransaction txParent = Spend(cb, {cb.vout[0].nValue / 2, cb.vout[0].nValue / 2 - 1000});
    CTransaction txChild;
    txChild.vin.push_back(CTxIn(COutPoint(txParent.GetHash(), 1)));
    txChild.vout.push_back(CTxOut(txParent.vout[1].nValue - 900000, FixtureP2PKH(2)));
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), txParent, txChild, 0));
    const CTransaction txOther = SpendFree(1, 100);
    // A parent over the signature-operation limit and the child waiting for it.
    const CTransaction txHeavy = SpendFree(2, 1000, Checksigs(MAX_BLOCK_SIGOPS));
    CTransaction txOrphaned;
    txOrphaned.vin.push_back(CTxIn(COutPoint(txHeavy.GetHash(), 0)));
    txOrphaned.vout.push_back(CTxOut(txHeavy.vout[0].nValue - 1000000, FixtureP2PKH(2)));
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), txHeavy, txOrphaned, 0));
    // Inputs nowhere to be found, and a chain coin already spent (block 22 spends block 1's).
    CTransaction txMissing = txOther;
    txMissing.vin[0].prevout.hash = uint256(777);
    const CTransaction txSpent = SpendCoinbase(1, 1000);
    for (const CTransaction* ptx : std::vector<const CTransaction*>{&txChild, &txParent, &txOther, &txHeavy, &txOrphaned, &txMissing, &txSpent})
        AddToPool(*ptx);

    LogTail log;
    std::unique_ptr<CBlockTemplate> t = Assemble();
    ASSERT_TRUE(t);
    // The parent and the other one in priority order (age over size), the child last.
    const std::vector<uint256> vIds = Ids(*t);
    ASSERT_EQ(vIds.size(), 3u);
    EXPECT_EQ(std::set<uint256>(vIds.begin(), vIds.begin() + 2), (std::set<uint256>{txParent.GetHash(), txOther.GetHash()}));
    EXPECT_EQ(vIds[2], txChild.GetHash());
    EXPECT_EQ(t->vFeePerTx[0], -(1000 + 100 + 900000));
    const std::string strLog = log.Text();
    size_t nMissing = 0;
    for (size_t pos = 0; (pos = strLog.find("ERROR: mempool transaction missing input", pos)) != std::string::npos; pos++)
        nMissing++;
    EXPECT_EQ(nMissing, 1u) << strLog; // the spent chain coin is left out silently
}

TEST_F(AssemblyTest, SizeLimits)
{
    const CTransaction tx = SpendFree(3, 1000);
    AddToPool(tx);
    const unsigned int nSize = TxSize(tx);
    struct Case {
        std::string strMaxSize;
        bool fIncluded;
    };
    const Case cases[] = {
        {"500", false},                               // raised to 1,000: only the coinbase fits
        {std::to_string(1000 + nSize), false},        // reaching the maximum is refused
        {std::to_string(1000 + nSize + 1), true},
        {"2000000", true},                            // lowered to 999,000
        {"-5", true},                                 // an unsigned number: the maximum
        {"lots", false},                              // no number: 0, raised to 1,000
        {"99999999999999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMaxSize);
        ScopedArgs scoped(Args{{"-blockmaxsize", c.strMaxSize}, {"-blockprioritysize", "garbage"}, {"-blockminsize", "-1"}});
        std::unique_ptr<CBlockTemplate> t = Assemble();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->block.vtx.size(), c.fIncluded ? 2u : 1u);
        EXPECT_EQ(nLastBlockSize, c.fIncluded ? 1000u + nSize : 1000u);
    }
}

TEST_F(AssemblyTest, SignatureOperationLimit)
{
    // By fee: the heavy transaction first leaves room for 99 more operations, not 100.
    const CTransaction txHeavy = SpendFree(4, 200000000, Checksigs(MAX_BLOCK_SIGOPS - 100 - 100 - 1));
    // One operation more in each: the payment output's OP_CHECKSIG.
    const CTransaction tx100 = SpendFree(5, 20000, Checksigs(99));
    const CTransaction tx99 = SpendFree(6, 10000, Checksigs(98));
    for (const CTransaction* ptx : {&txHeavy, &tx100, &tx99})
        AddToPool(*ptx);
    ScopedArgs scoped(Args{{"-blockprioritysize", "0"}, {"-printpriority", "1"}});
    LogTail log;
    std::unique_ptr<CBlockTemplate> t = Assemble();
    ASSERT_TRUE(t);
    EXPECT_EQ(Ids(*t), (std::vector<uint256>{txHeavy.GetHash(), tx99.GetHash()}));
    // -printpriority: one line per included transaction.
    const std::string strLog = log.Text();
    const size_t nLine = strLog.find(" txid " + txHeavy.GetHash().ToString() + "\n");
    ASSERT_NE(nLine, std::string::npos) << strLog;
    EXPECT_EQ(strLog.rfind("priority ", nLine), strLog.rfind('\n', nLine) + 1);
    EXPECT_NE(strLog.find(" txid " + tx99.GetHash().ToString() + "\n"), std::string::npos);
    EXPECT_EQ(strLog.find(" txid " + tx100.GetHash().ToString()), std::string::npos);
    EXPECT_EQ(t->vSigOpsPerTx[0], 1); // the coinbase's OP_CHECKSIG
    ASSERT_EQ(t->vSigOpsPerTx.size(), 3u);
    EXPECT_EQ(t->vSigOpsPerTx[1], (int64_t)MAX_BLOCK_SIGOPS - 200);
    EXPECT_EQ(t->vSigOpsPerTx[2], 99);
}

TEST_F(AssemblyTest, MinimumFeeRateOutsideTheMinimumSize)
{
    const CTransaction txHigh = SpendFree(9, 20000); // about 100,000 per 1,000 bytes
    const CTransaction txLow = SpendFree(10, 1000);  // about 5,000
    AddToPool(txHigh);
    AddToPool(txLow);
    const int64_t nMinTxFeeSaved = CTransaction::nMinTxFee;
    CTransaction::nMinTxFee = 50000;
    struct Case {
        const char* name;
        std::string strMinSize;
        std::vector<uint256> vIds;
    };
    const Case cases[] = {
        {"no minimum size", "0", {txHigh.GetHash()}},
        {"reaching the minimum", std::to_string(1000 + TxSize(txHigh) + TxSize(txLow)), {txHigh.GetHash()}},
        {"below the minimum", std::to_string(1000 + TxSize(txHigh) + TxSize(txLow) + 1), {txHigh.GetHash(), txLow.GetHash()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedArgs scoped(Args{{"-blockprioritysize", "0"}, {"-blockminsize", c.strMinSize}});
        std::unique_ptr<CBlockTemplate> t = Assemble();
        ASSERT_TRUE(t);
        EXPECT_EQ(Ids(*t), c.vIds);
    }
    CTransaction::nMinTxFee = nMinTxFeeSaved;
}

TEST_F(AssemblyTest, TemplateHeaderAndCoinbase)
{
    const CTransaction tx = SpendFree(7, 5000);
    AddToPool(tx);
    std::unique_ptr<CBlockTemplate> t = Assemble();
    ASSERT_TRUE(t);
    const CBlock& block = t->block;
    {
        LOCK(cs_main);
        EXPECT_EQ(block.hashPrevBlock, hashBestChain);
    }
    EXPECT_EQ(block.nNonce, 0u);
    {
        LOCK(cs_main);
        EXPECT_EQ(block.nBits, GetNextWorkRequired(pindexBest, &block));
        EXPECT_GT((int64_t)block.nTime, pindexBest->GetMedianTimePast());
    }
    ASSERT_TRUE(block.vtx[0].IsCoinBase());
    EXPECT_EQ(block.vtx[0].vin[0].scriptSig, CScript() << OP_0 << OP_0);
    EXPECT_EQ(block.vtx[0].vout[0].scriptPubKey, CScript() << FixtureKey(10).GetPubKey() << OP_CHECKSIG);
    EXPECT_EQ(block.vtx[0].vout[0].nValue, 30000000000LL); // height 61: fees not added
    EXPECT_EQ(block.vtx[1].GetHash(), tx.GetHash());
    EXPECT_EQ(t->vFeePerTx[0], -5000);
}

TEST_F(AssemblyTest, TestConnectionFailureThrows)
{
    // Valid inputs and signature, but no outputs: the selection takes it, the block check does not.
    CTransaction tx = Spend(Coinbase(8), {});
    ASSERT_TRUE(tx.vout.empty());
    AddToPool(tx);
    std::unique_ptr<CReserveKeyInterface> key = keys.NewReserveKey();
    try {
        std::unique_ptr<CBlockTemplate> t(CreateNewBlock(*key));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CreateNewBlock() : ConnectBlock failed");
    }
}

TEST(AssemblyKeys, NoPublicKeyGivesNoTemplate)
{
    NodeEnv env;
    TestKeyPool empty(0);
    std::unique_ptr<CReserveKeyInterface> key = empty.NewReserveKey();
    EXPECT_EQ(CreateNewBlock(*key), nullptr);
}

TEST(AssemblyReward, CoinbaseValueByHeight)
{
    struct Case {
        int nHeight; // of the template
        int64_t nValue;
    };
    const Case cases[] = {{1, 30000000000LL}, {2880, 30000000000LL}, {2881, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nHeight);
        ChainFixture chain;
        const int64_t nNow = GetTime();
        const std::vector<CBlockIndex*> v =
            chain.Build(c.nHeight, [&](int i) { return (unsigned int)(nNow - (c.nHeight - i) * 30); });
        CCoinsView empty;
        CCoinsViewCache cache(empty);
        cache.SetBestBlock(v.back());
        CCoinsViewCache* pcoinsSaved = pcoinsTip;
        pcoinsTip = &cache;
        TestKeyPool keys(1);
        std::unique_ptr<CReserveKeyInterface> key = keys.NewReserveKey();
        std::unique_ptr<CBlockTemplate> t;
        EXPECT_NO_THROW(t.reset(CreateNewBlock(*key)));
        pcoinsTip = pcoinsSaved;
        ASSERT_TRUE(t);
        EXPECT_EQ(t->block.vtx[0].vout[0].nValue, c.nValue);
    }
}

// ---- Extra nonce ----

struct CoinbaseFlags {
    explicit CoinbaseFlags(const CScript& script) : saved(COINBASE_FLAGS) { COINBASE_FLAGS = script; }
    ~CoinbaseFlags() { COINBASE_FLAGS = saved; }
    CScript saved;
};

CBlock CoinbaseOnly(const uint256& hashPrev)
{
    CBlock block;
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout.SetNull();
    tx.vout.push_back(CTxOut(1, CScript() << OP_TRUE));
    block.vtx.push_back(tx);
    block.hashPrevBlock = hashPrev;
    return block;
}

TEST(ExtraNonce, HeightNonceAndFlags)
{
    CoinbaseFlags flags(CScript() << std::vector<unsigned char>{'/', 'P', '2', 'S', 'H', '/'});
    const std::vector<unsigned char> p2sh = {0x06, '/', 'P', '2', 'S', 'H', '/'};
    struct Case {
        int nPrevHeight;
        std::vector<unsigned char> vHeight;
    };
    const Case cases[] = {
        {0, {0x51}},
        {15, {0x60}},
        {16, {0x01, 0x11}},
        {127, {0x02, 0x80, 0x00}},
        {2880, {0x02, 0x41, 0x0b}},
    };
    unsigned int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPrevHeight);
        CBlockIndex prev;
        prev.nHeight = c.nPrevHeight;
        CBlock block = CoinbaseOnly(uint256(1000 + ++nCase));
        unsigned int nExtraNonce = 41;
        IncrementExtraNonce(&block, &prev, nExtraNonce); // a new parent: restarts at 1
        EXPECT_EQ(nExtraNonce, 1u);
        std::vector<unsigned char> expected = c.vHeight;
        expected.insert(expected.end(), {0x01, 0x01});
        expected.insert(expected.end(), p2sh.begin(), p2sh.end());
        const CScript& sig = block.vtx[0].vin[0].scriptSig;
        EXPECT_EQ(std::vector<unsigned char>(sig.begin(), sig.end()), expected);
        EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash());
    }
    // The same parent counts on; 256 needs two bytes.
    CBlockIndex prev;
    prev.nHeight = 20;
    CBlock block = CoinbaseOnly(uint256(5555));
    unsigned int nExtraNonce = 0;
    for (int i = 0; i < 256; i++)
        IncrementExtraNonce(&block, &prev, nExtraNonce);
    EXPECT_EQ(nExtraNonce, 256u);
    const CScript& sig = block.vtx[0].vin[0].scriptSig;
    EXPECT_EQ(std::vector<unsigned char>(sig.begin(), sig.begin() + 5), (std::vector<unsigned char>{0x01, 0x15, 0x02, 0x00, 0x01}));
}

TEST(ExtraNonceDeathTest, ScriptOverOneHundredBytes)
{
    CBlockIndex prev;
    prev.nHeight = 16; // height push 2 bytes, extra nonce push 2 bytes
    {
        const std::vector<unsigned char> v(96, 0x61); // 96 raw bytes: 100 in all
        CoinbaseFlags flags(CScript(v.begin(), v.end()));
        CBlock block = CoinbaseOnly(uint256(8001));
        unsigned int nExtraNonce = 0;
        IncrementExtraNonce(&block, &prev, nExtraNonce);
        EXPECT_EQ(block.vtx[0].vin[0].scriptSig.size(), 100u);
    }
    const std::vector<unsigned char> v(97, 0x61);
    CoinbaseFlags flags(CScript(v.begin(), v.end()));
    CBlock block = CoinbaseOnly(uint256(8002));
    unsigned int nExtraNonce = 0;
    EXPECT_DEATH(IncrementExtraNonce(&block, &prev, nExtraNonce), "pblock->vtx\\[0\\].vin\\[0\\].scriptSig.size\\(\\) <= 100");
}

// A template handed out again and again takes its Merkle root from the coinbase's id and the
// branch it keeps: for trees of every shape (odd widths pair a node with itself) and several
// extra nonces, the same script and root as the whole tree gives, and the ids of the block.
TEST(ExtraNonce, TemplateBranchGivesTheWholeTreesRoot)
{
    CoinbaseFlags flags(CScript() << std::vector<unsigned char>{'/', 'P', '2', 'S', 'H', '/'});
    CBlockIndex prev;
    prev.nHeight = 60;
    unsigned int nCase = 0;
    for (size_t nTx : {1, 2, 3, 4, 5, 7, 8, 11, 33}) {
        SCOPED_TRACE(nTx);
        CBlockTemplate templ;
        templ.block = CoinbaseOnly(uint256(9000 + ++nCase));
        for (size_t i = 1; i < nTx; i++) {
            CTransaction tx;
            tx.vin.push_back(CTxIn(COutPoint(uint256(70000 + i), (unsigned int)i)));
            tx.vout.push_back(CTxOut((int64_t)i, CScript() << OP_TRUE));
            templ.block.vtx.push_back(tx);
        }
        CBlock whole = templ.block; // the same block through the whole-tree form
        unsigned int nTemplateNonce = 0, nWholeNonce = 0;
        std::set<uint256> setRoots;
        for (int n = 1; n <= 4; n++) {
            IncrementExtraNonce(&templ, &prev, nTemplateNonce);
            IncrementExtraNonce(&whole, &prev, nWholeNonce);
            ASSERT_EQ(nTemplateNonce, (unsigned int)n);
            ASSERT_EQ(nWholeNonce, (unsigned int)n);
            EXPECT_EQ(templ.block.vtx[0].vin[0].scriptSig, whole.vtx[0].vin[0].scriptSig) << n;
            EXPECT_EQ(templ.block.hashMerkleRoot, whole.hashMerkleRoot) << n;
            EXPECT_EQ(templ.block.hashMerkleRoot, CBlock(templ.block).BuildMerkleTree()) << n;
            setRoots.insert(templ.block.hashMerkleRoot);
            ASSERT_EQ(templ.vTxHashes.size(), nTx);
            for (size_t i = 0; i < nTx; i++)
                EXPECT_EQ(templ.vTxHashes[i], templ.block.vtx[i].GetHash()) << i;
            // The cached tree of the block no longer matches its coinbase after the first call.
            EXPECT_TRUE(n == 1 || templ.block.vMerkleTree.empty()) << n;
        }
        EXPECT_EQ(setRoots.size(), 4u) << "each extra nonce gives another root";
    }
}

// ---- getwork buffers ----

std::vector<uint32_t> Words(const unsigned char* p, int n)
{
    std::vector<uint32_t> v(n);
    memcpy(v.data(), p, 4 * n);
    return v;
}

// A 64-byte block with each 32-bit word byte-reversed (the getwork layout).
std::vector<unsigned char> Swapped(const unsigned char* p)
{
    std::vector<unsigned char> v(p, p + 64);
    for (int i = 0; i < 64; i += 4)
        std::reverse(v.begin() + i, v.begin() + i + 4);
    return v;
}

TEST(GetworkBuffers, SHA256TransformKnownDigests)
{
    static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // "abc" padded to one block.
    unsigned char abc[64] = {'a', 'b', 'c', 0x80};
    abc[63] = 24;
    std::vector<unsigned char> in = Swapped(abc);
    uint32_t state[8];
    SHA256Transform(state, in.data(), iv);
    EXPECT_EQ(std::vector<uint32_t>(state, state + 8),
              (std::vector<uint32_t>{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad}));
    // A two-block message: the second block starts from the first one's state.
    const std::string msg = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    unsigned char two[128] = {};
    memcpy(two, msg.data(), msg.size());
    two[56] = 0x80;
    two[126] = 0x01;
    two[127] = 0xc0; // 448 bits
    uint32_t mid[8];
    in = Swapped(two);
    SHA256Transform(mid, in.data(), iv);
    in = Swapped(two + 64);
    SHA256Transform(state, in.data(), mid);
    EXPECT_EQ(std::vector<uint32_t>(state, state + 8),
              (std::vector<uint32_t>{0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039, 0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1}));
}

TEST(GetworkBuffers, FormatHashBuffersLayout)
{
    CBlock block = LinearChain()[4];
    unsigned char header[80];
    {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << *(CBlockHeader*)&block;
        ASSERT_EQ(ss.size(), 80u);
        memcpy(header, ss.data(), 80);
    }
    alignas(16) char midstate[32];
    alignas(16) char data[128];
    alignas(16) char hash1[64];
    FormatHashBuffers(&block, midstate, data, hash1);

    // data: the header and its padding, each word byte-reversed.
    for (int i = 0; i < 80; i++)
        EXPECT_EQ((unsigned char)data[(i & ~3) + 3 - (i & 3)], header[i]) << i;
    EXPECT_EQ((unsigned char)data[83], 0x80);
    EXPECT_EQ((unsigned char)data[124], 0x80);
    EXPECT_EQ((unsigned char)data[125], 0x02);
    for (int i = 84; i < 124; i++)
        EXPECT_EQ(data[i], 0) << i;
    // hash1: a zero hash padded as a 32-byte message, words reversed.
    for (int i = 0; i < 64; i++) {
        const unsigned char expected = (i == 35) ? 0x80 : (i == 61) ? 0x01 : 0;
        EXPECT_EQ((unsigned char)hash1[i], expected) << i;
    }
    // midstate: the plain SHA-256 state after the header's first 64 bytes...
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, header, 64);
    EXPECT_EQ(Words((const unsigned char*)midstate, 8), std::vector<uint32_t>(ctx.h, ctx.h + 8));
    // ...and the second half of data completes the SHA-256 of the header.
    uint32_t state[8];
    SHA256Transform(state, data + 64, midstate);
    unsigned char digest[32];
    SHA256(header, 80, digest);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(state[i], (uint32_t)digest[4 * i] << 24 | digest[4 * i + 1] << 16 | digest[4 * i + 2] << 8 | digest[4 * i + 3]);
}

// ---- Submission ----

TEST(CheckWorkTest, AcceptsSolvedRefusesUnsolvedAndStale)
{
    NodeEnv env;
    TestKeyPool keys(3);
    std::unique_ptr<CReserveKeyInterface> key = keys.NewReserveKey();
    CPubKey pubkey;
    ASSERT_TRUE(key->GetReservedKey(pubkey));

    // An unsolved header: nothing logged, nothing submitted.
    CBlock unsolved = LinearChain()[0];
    for (unsolved.nNonce = 1; unsolved.GetHash() <= CBigNum().SetCompact(unsolved.nBits).getuint256(); unsolved.nNonce++) {
    }
    LogTail logUnsolved;
    EXPECT_FALSE(CheckWork(&unsolved, keys, *key));
    EXPECT_EQ(logUnsolved.Text().find("proof-of-work found"), std::string::npos);

    CBlock block1 = LinearChain()[0];
    LogTail log;
    EXPECT_TRUE(CheckWork(&block1, keys, *key));
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, LinearChain()[0].GetHash());
    }
    EXPECT_NE(log.Text().find("DazuzedezuvMiner:\nproof-of-work found  \n  hash: " + block1.GetHash().GetHex()), std::string::npos);
    EXPECT_NE(log.Text().find("generated 300000.00"), std::string::npos) << log.Text();
    EXPECT_EQ(keys.Kept(), std::vector<int>{10});
    EXPECT_EQ(keys.Reset(), std::vector<uint256>{block1.GetHash()});

    // Block 2 arrives; a solution on block 1's parent is stale and keeps its key reserved.
    ASSERT_TRUE(NodeEnv::Process(LinearChain()[1]));
    std::unique_ptr<CReserveKeyInterface> key2 = keys.NewReserveKey();
    ASSERT_TRUE(key2->GetReservedKey(pubkey));
    CBlock stale = LinearChain()[1];
    LogTail logStale;
    EXPECT_FALSE(CheckWork(&stale, keys, *key2));
    EXPECT_NE(logStale.Text().find("ERROR: DazuzedezuvMiner : generated block is stale"), std::string::npos);
    EXPECT_EQ(keys.Kept(), std::vector<int>{10});
    EXPECT_EQ(keys.PoolSize(), 1u);
    CPubKey pubkeyAgain;
    ASSERT_TRUE(key2->GetReservedKey(pubkeyAgain));
    EXPECT_EQ(pubkeyAgain, FixtureKey(11).GetPubKey());
}

// ---- Miner threads ----

int BestHeight()
{
    LOCK(cs_main);
    return nBestHeight;
}

// Stops the miners, waits for them to end and measures how long it took, for a hang guard: a
// miner that does not stop inside its wait keeps the stop for its whole pause (made far longer
// than the guard) or forever.
int64_t StopMiners()
{
    const int64_t nStart = GetTimeMillis();
    GenerateTalvanes(false, 0, nullptr);
    WaitForMinersToEnd();
    return GetTimeMillis() - nStart;
}
const int64_t STOP_HANG_GUARD_MILLIS = 10000;

TEST(MinerThreads, SurviveAFailingTemplateAndStopPromptly)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    const CTransaction* pcoinbase = nullptr;
    for (int h = 1; h <= 40 && !pcoinbase; h++) {
        LOCK(cs_main);
        CCoins coins;
        if (pcoinsTip->GetCoins(CoinbaseAt(h).GetHash(), coins) && coins.IsAvailable(0))
            pcoinbase = &CoinbaseAt(h);
    }
    ASSERT_TRUE(pcoinbase);
    AddToPool(Spend(*pcoinbase, {})); // every template fails its test connection
    TestKeyPool keys(2);
    ListedPeer peer; // so the miners start working
    LogTail log;
    GenerateTalvanes(true, 2, &keys);
    EXPECT_EQ(MinerThreadCount(), 2);
    auto failures = [&] {
        const std::string s = log.Text();
        size_t n = 0;
        for (size_t pos = 0; (pos = s.find("ERROR: TalvaneMiner() : CreateNewBlock() : ConnectBlock failed", pos)) != std::string::npos; pos++)
            n++;
        return n;
    };
    // Each thread fails, pauses and tries again.
    EXPECT_TRUE(WaitFor([&] { return failures() >= 4; }, 60000, 10)) << log.Text();
    EXPECT_EQ(MinerThreadCount(), 2);
    // Then a pause of an hour, and a failure logged after the change: that miner is in (or about
    // to enter) the long pause, which only the interruption ends.
    nMinerRetryMillis = 3600000;
    const size_t nFailuresBefore = failures();
    EXPECT_TRUE(WaitFor([&] { return failures() > nFailuresBefore; }, 60000, 10)) << log.Text();
    EXPECT_LT(StopMiners(), STOP_HANG_GUARD_MILLIS) << "hang guard: a miner did not stop inside its pause";
    nMinerRetryMillis = 1000;
    EXPECT_EQ(MinerThreadCount(), 0);
    EXPECT_NE(log.Text().find("DazuzedezuvMiner terminated"), std::string::npos);
    EXPECT_EQ(keys.PoolSize(), 2u); // both reserved keys returned
    EXPECT_EQ(BestHeight(), 60);
}

// Stopping the network stops the miners first and then tells template builders of a change.
TEST(MinerThreads, StoppingTheNetworkStopsTheMiners)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    TestKeyPool keys(1);
    // No peer is connected, so the miner waits for one and never hashes.
    GenerateTalvanes(true, 1, &keys);
    ASSERT_EQ(MinerThreadCount(), 1);
    const unsigned int nUpdatedBefore = nTransactionsUpdated;
    CNodeCoreForNetwork().OnStopNode();
    EXPECT_EQ(MinerThreadCount(), 0);
    EXPECT_EQ(nTransactionsUpdated, nUpdatedBefore + 1);
    EXPECT_EQ(keys.PoolSize(), 1u); // the reserved key went back
}

TEST(MinerThreads, MineABlockFromGenesis)
{
    NodeEnv env;
    // A block long after the test network's genesis is mined at the limit, raised once the
    // genesis is in place: one in about 4,096 hashes meets it, so the miner hashes many batches
    // and finds one in any build.
    EasyLimitGuard limit(~uint256(0) >> 12);
    TestKeyPool keys(3);
    LogTail log;
    // Without a peer the miner waits and is stopped at once.
    GenerateTalvanes(true, 1, &keys);
    EXPECT_TRUE(WaitFor([&] { return log.Text().find("DazuzedezuvMiner started") != std::string::npos; }, 30000, 10));
    EXPECT_LT(StopMiners(), STOP_HANG_GUARD_MILLIS) << "hang guard: the miner waiting for a peer did not stop";
    EXPECT_EQ(log.Text().find("Step after sleep"), std::string::npos);
    EXPECT_EQ(keys.PoolSize(), 3u);

    ListedPeer peer; // so the miners start working
    // The meter's interval began long enough ago for the first batch to give a rate.
    dHashesPerSec = 0;
    nHPSTimerStart = GetTimeMillis() - 5000;
    GenerateTalvanes(true, 1, &keys);
    const bool fFound = WaitFor([] { return BestHeight() >= 1; }, 120000, 10);
    EXPECT_LT(StopMiners(), STOP_HANG_GUARD_MILLIS) << "hang guard: the hashing miner did not stop";
    ASSERT_TRUE(fFound) << log.Text();
    const std::string strLog = log.Text();
    EXPECT_NE(strLog.find("Running DazuzedezuvMiner with 1 transactions in block"), std::string::npos);
    EXPECT_NE(strLog.find("proof-of-work found"), std::string::npos);
    EXPECT_NE(strLog.find("hashmeter "), std::string::npos);
    EXPECT_GT(dHashesPerSec, 0.0);
    EXPECT_NE(strLog.find("DazuzedezuvMiner terminated"), std::string::npos);

    // The first block pays the first key, now out of the pool; the key of the next template went
    // back when the thread ended.
    CBlock block;
    {
        LOCK(cs_main);
        ASSERT_TRUE(block.ReadFromDisk(FindBlockByHeight(1)));
    }
    EXPECT_EQ(block.vtx[0].vout[0].scriptPubKey, CScript() << FixtureKey(10).GetPubKey() << OP_CHECKSIG);
    EXPECT_EQ(block.nNonce % 2, 0u);
    // The nonces tried just before it in its batch did not solve the header.
    const uint256 hashTarget = CBigNum().SetCompact(block.nBits).getuint256();
    CBlockHeader header = block;
    for (uint32_t k = 1; k <= 64 && 2 * k <= block.nNonce; k++) {
        header.nNonce = block.nNonce - 2 * k;
        EXPECT_GT(header.GetHash(), hashTarget) << header.nNonce;
    }
    const CScript& sig = block.vtx[0].vin[0].scriptSig;
    EXPECT_EQ(std::vector<unsigned char>(sig.begin(), sig.begin() + 3), (std::vector<unsigned char>{0x51, 0x01, 0x01}));
    EXPECT_EQ(keys.Kept().front(), 10);
    EXPECT_EQ(keys.PoolSize() + keys.Kept().size(), 3u);
    EXPECT_EQ(MinerThreadCount(), 0);
}

// The stop may be called under the locks an ending miner needs to give its key back (setgenerate
// runs under cs_main and cs_wallet): it interrupts the miners without waiting for them, and
// WaitForMinersToEnd, with no lock held, sees the key back in the pool.
TEST(MinerThreads, StopUnderTheLockAnEndingMinerNeedsDoesNotWaitForIt)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    TestKeyPool keys(1);
    ListedPeer peer; // so the miner reserves its key and builds templates
    GenerateTalvanes(true, 1, &keys);
    ASSERT_TRUE(WaitFor([&] { return keys.PoolSize() == 0; }, 60000, 10)) << "the miner reserved no key";
    {
        LOCK(keys.cs); // the miner's key return needs it
        std::future<void> stopped = std::async(std::launch::async, [] { GenerateTalvanes(false, 0, nullptr); });
        EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "hang guard: the stop waited for a miner that needs the caller's lock";
        EXPECT_EQ(MinerThreadCount(), 0);
        // The interrupted miner cannot have ended: its key return waits for this lock.
        EXPECT_EQ(MinersRunning(), 1);
        EXPECT_TRUE(keys.pool.empty());
    } // a stop that waited returns here, once the miner could end
    WaitForMinersToEnd();
    EXPECT_EQ(MinersRunning(), 0);
    EXPECT_EQ(keys.PoolSize(), 1u);
}

TEST(MinerThreads, ThreadCountFromOptions)
{
    TestKeyPool keys(1);
    ScopedArgs scoped(Args{{"-genproclimit", "0"}});
    GenerateTalvanes(true, &keys);
    EXPECT_EQ(MinerThreadCount(), 0);
    GenerateTalvanes(true, -1, nullptr); // no wallet: none started
    EXPECT_EQ(MinerThreadCount(), 0);
}

} // namespace
