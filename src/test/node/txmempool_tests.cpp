// Memory-pool acceptance over the linear fixture chain: each refusal with its text and score (or
// silence), chains of pool transactions, removal with and without dependants, conflicts by id,
// and the orphan-transaction store with its size limit and eviction.
#include <gtest/gtest.h>

#include "script/keystore.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/streams.h"

namespace {

// Heights count from 1 while the chain is indexed from 0, so height 5 reads element 4; nHeight
// must lie between 1 and the chain's length, as nothing checks it.
const CTransaction& CoinbaseAt(int nHeight) { return LinearChain()[nHeight - 1].vtx[0]; }

// Each test gets a fresh NodeEnv and then processes the whole linear chain, so the coinbases it
// spends are known; the exact pool sizes expected below rely on the pool being empty at that
// point.
class MemPoolTest : public ::testing::Test
{
protected:
    NodeEnv env;
    void SetUp() override { NodeEnv::ProcessAll(LinearChain()); }

    // Takes its own copy, so callers can pass const transactions, and holds cs_main for the call.
    // The second true turns on the limit on free transactions, which the rate-limit test switches
    // off by calling AcceptToMemoryPool directly.
    static bool Accept(CTransaction tx, CValidationState& state, bool* pfMissing = nullptr)
    {
        LOCK(cs_main);
        return tx.AcceptToMemoryPool(state, true, true, pfMissing);
    }
};

TEST_F(MemPoolTest, AcceptsOnceAndRefusesRepeatsAndDoubleSpendsSilently)
{
    const CTransaction tx = SpendFixtureOutput(CoinbaseAt(5), 0, 1000);
    LogTail log;
    CValidationState state;
    ASSERT_TRUE(Accept(tx, state));
    EXPECT_NE(log.Text().find("CTxMemPool::accept() : accepted " + tx.GetHash().ToString() + " (poolsz 1)"), std::string::npos);

    // A second capture, begun after the acceptance, so that the search for "ERROR" below concerns
    // the two refusals alone.
    LogTail logAgain;
    CValidationState stateAgain;
    EXPECT_FALSE(Accept(tx, stateAgain));
    EXPECT_TRUE(stateAgain.IsValid());
    const CTransaction txDouble = SpendFixtureOutput(CoinbaseAt(5), 0, 2000, 2); // higher fee changes nothing
    EXPECT_FALSE(Accept(txDouble, stateAgain));
    EXPECT_TRUE(stateAgain.IsValid());
    EXPECT_EQ(logAgain.Text().find("ERROR"), std::string::npos);
    EXPECT_EQ(mempool.size(), 1u);
}

TEST_F(MemPoolTest, MissingAndSpentInputs)
{
    CTransaction txUnknown;
    txUnknown.vin.push_back(CTxIn(COutPoint(uint256(4242), 0)));
    txUnknown.vout.push_back(CTxOut(1, FixtureP2PKH(1)));
    CValidationState state;
    bool fMissing = false;
    EXPECT_FALSE(Accept(txUnknown, state, &fMissing));
    // An unknown parent is reported through the flag while the state stays valid, which lets a
    // caller tell a possible orphan from an invalid transaction.
    EXPECT_TRUE(fMissing);
    EXPECT_TRUE(state.IsValid());

    // Coinbase of block 1 is spent in block 22: known, but not available.
    const CTransaction txSpent = SpendFixtureOutput(CoinbaseAt(1), 0, 1000);
    LogTail log;
    CValidationState stateSpent;
    EXPECT_FALSE(Accept(txSpent, stateSpent, &fMissing));
    // The flag is still true from the first half, so this also shows that acceptance resets it
    // rather than only ever setting it.
    EXPECT_FALSE(fMissing);
    EXPECT_TRUE(stateSpent.IsInvalid());
    EXPECT_EQ(stateSpent.GetDoS(), 0);
    EXPECT_NE(log.Text().find("ERROR: CTxMemPool::accept() : inputs already spent"), std::string::npos);
}

TEST_F(MemPoolTest, RefusalTexts)
{
    struct Case {
        const char* name;
        CTransaction tx;
        std::string text;
        int nDoS;
    };
    CTransaction txLate = SpendFixtureOutput(CoinbaseAt(6), 0, 1000);
    // 2147483648 is 2^31, one above the largest signed 32-bit value. The change comes after
    // signing, so the signature is stale too; the lock-time text expected below shows that this
    // test runs before the signature check.
    txLate.nLockTime = 2147483648u;
    CTransaction txWrongSig = SpendFixtureOutput(CoinbaseAt(7), 0, 1000);
    txWrongSig.vout[0].nValue = 999; // the signature no longer covers the transaction
    const Case cases[] = {
        {"coinbase", CoinbaseAt(8), "CTxMemPool::accept() : coinbase as individual tx", 100},
        {"lock time beyond 2038", txLate, "CTxMemPool::accept() : not accepting nLockTime beyond 2038 yet", 0},
        {"empty", CTransaction(), "CTxMemPool::accept() : CheckTransaction failed", 10},
        {"bad signature", txWrongSig, "CTxMemPool::accept() : ConnectInputs failed", 100},
        {"value out above value in", SpendFixtureOutput(CoinbaseAt(9), 0, 30000000001LL), "CTxMemPool::accept() : not enough fees", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogTail log;
        CValidationState state;
        EXPECT_FALSE(Accept(c.tx, state));
        EXPECT_EQ(state.GetDoS(), c.nDoS);
        EXPECT_NE(log.Text().find("ERROR: " + c.text), std::string::npos) << log.Text();
    }
    // The largest lock time that passes that test.
    CTransaction txLast = SpendFixtureOutput(CoinbaseAt(6), 0, 1000);
    txLast.nLockTime = 2147483647u;
    // The lock time is covered by the signature, so the transaction has to be signed again after
    // the change.
    ASSERT_TRUE(SignSignature(FixtureKeyStore(), CoinbaseAt(6), txLast, 0));
    CValidationState state;
    EXPECT_TRUE(Accept(txLast, state));
    // A count of one shows that none of the refused cases stayed in the pool. Had txLate been
    // kept, txLast would have been a double spend of the same coinbase output.
    EXPECT_EQ(mempool.size(), 1u);
}

TEST_F(MemPoolTest, ChainsOfPoolTransactionsAndTheirRemoval)
{
    // Each transaction passes on the full 30000000000 of the one before, leaving no fee. They must
    // be accepted in this order, since the outputs that tx2 and tx3 spend exist only in the pool.
    const CTransaction tx1 = SpendFixtureOutput(CoinbaseAt(10), 0, 30000000000LL);
    const CTransaction tx2 = SpendFixtureOutput(tx1, 0, 30000000000LL, 2);
    const CTransaction tx3 = SpendFixtureOutput(tx2, 0, 30000000000LL, 3);
    CValidationState state;
    ASSERT_TRUE(Accept(tx1, state));
    ASSERT_TRUE(Accept(tx2, state));
    ASSERT_TRUE(Accept(tx3, state));
    EXPECT_EQ(mempool.size(), 3u);

    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    EXPECT_EQ(vHashes.size(), 3u);
    EXPECT_TRUE(std::is_sorted(vHashes.begin(), vHashes.end()));

    // The coins are built from tx1 itself and so start unspent; output 0 becomes unavailable only
    // because tx2 in the pool spends it.
    CCoins coins(tx1, 1);
    mempool.pruneSpent(tx1.GetHash(), coins);
    EXPECT_FALSE(coins.IsAvailable(0));

    // Not in the pool: nothing goes, not even its pool descendants.
    mempool.remove(SpendFixtureOutput(CoinbaseAt(11), 0, 5), true);
    EXPECT_EQ(mempool.size(), 3u);
    mempool.remove(tx2, false);
    EXPECT_EQ(mempool.size(), 2u);
    EXPECT_TRUE(mempool.exists(tx3.GetHash()));
    // Puts the middle link back while its child is still in the pool, so that the recursive
    // removal of tx1 can reach tx3 through tx2 and the count falls from 3 to 0.
    ASSERT_TRUE(Accept(tx2, state));
    mempool.remove(tx1, true);
    EXPECT_EQ(mempool.size(), 0u);
    {
        LOCK(mempool.cs);
        // A spend left behind here would make a later transaction using the same output look like
        // a double spend.
        EXPECT_TRUE(mempool.mapPoolSpends.empty());
    }
}

TEST_F(MemPoolTest, ConflictsAreFoundByIdSoACommentedTwinIsRemoved)
{
    CTransaction txPool = SpendFixtureOutput(CoinbaseAt(12), 0, 1000);
    txPool.nVersion = 2;
    txPool.strTxComment = "first";
    EXPECT_TRUE(SignSignature(FixtureKeyStore(), CoinbaseAt(12), txPool, 0));
    CValidationState state;
    ASSERT_TRUE(Accept(txPool, state));
    const CTransaction txChild = SpendFixtureOutput(txPool, 0, 1000, 2);
    ASSERT_TRUE(Accept(txChild, state));

    // The same spend with another comment (and so another id), as a block might carry it.
    CTransaction txTwin = txPool;
    txTwin.strTxComment = "second";
    // Equality ignores the comment, so a conflict search that compared with == would take the twin
    // for the pool's own transaction and keep it. The ids differ, and the child goes along with
    // its parent.
    ASSERT_TRUE(txTwin == txPool); // equal as records
    ASSERT_NE(txTwin.GetHash(), txPool.GetHash());
    mempool.removeConflicts(txTwin);
    EXPECT_EQ(mempool.size(), 0u);

    // The transaction itself is no conflict of its own.
    ASSERT_TRUE(Accept(txPool, state));
    mempool.removeConflicts(txPool);
    EXPECT_EQ(mempool.size(), 1u);
}

// The zero bytes follow the complete transaction, so they raise the stream's size without changing
// the transaction's hash. With nExtra at 5001 - nBase the stream is exactly 5001 bytes long.
CDataStream StreamOf(const CTransaction& tx, size_t nExtra = 0)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    for (size_t i = 0; i < nExtra; i++)
        ss << (unsigned char)0;
    return ss;
}

TEST(OrphanTx, SizeLimitIndexByParentAndEviction)
{
    NodeEnv env;
    LOCK(cs_main);
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(uint256(1), 0)));
    tx.vin.push_back(CTxIn(COutPoint(uint256(1), 1)));
    tx.vout.push_back(CTxOut(1, FixtureP2PKH(1)));
    const size_t nBase = StreamOf(tx).size();

    LogTail log;
    EXPECT_FALSE(AddOrphanTx(StreamOf(tx, 5001 - nBase)));
    EXPECT_NE(log.Text().find("ignoring large orphan tx (size: 5001, hash: " + tx.GetHash().ToString() + ")"), std::string::npos);
    // 5000 bytes is the largest size taken. Success here also shows that the refused 5001-byte
    // attempt stored nothing, since the next line shows a repeat of a stored hash being refused,
    // whatever its padding.
    ASSERT_TRUE(AddOrphanTx(StreamOf(tx, 5000 - nBase)));
    EXPECT_FALSE(AddOrphanTx(StreamOf(tx)));
    ASSERT_EQ(mapOrphanTransactionsByPrev.count(uint256(1)), 1u);
    EXPECT_EQ(mapOrphanTransactionsByPrev[uint256(1)].size(), 1u); // two outputs of one parent: listed once

    // Ten more orphans, each with a parent of its own, make eleven, so evicting one also takes one
    // entry out of the index by parent.
    for (int i = 2; i <= 11; i++) {
        CTransaction txOther;
        txOther.vin.push_back(CTxIn(COutPoint(uint256(i), 0)));
        txOther.vout.push_back(CTxOut(1, FixtureP2PKH(1)));
        ASSERT_TRUE(AddOrphanTx(StreamOf(txOther)));
    }
    EXPECT_EQ(mapOrphanTransactions.size(), 11u);
    EXPECT_EQ(LimitOrphanTxSize(10), 1u);
    EXPECT_EQ(mapOrphanTransactions.size(), 10u);
    EXPECT_EQ(mapOrphanTransactionsByPrev.size(), 10u);
    EraseOrphanTx(tx.GetHash());
    EraseOrphanTx(tx.GetHash()); // a second time: nothing
    EXPECT_EQ(mapOrphanTransactionsByPrev.count(uint256(1)), 0u);
    const unsigned int nLeft = (unsigned int)mapOrphanTransactions.size();
    // The test does not assume which orphan was evicted: if it was tx, the two erasures change
    // nothing and ten remain, otherwise nine.
    EXPECT_GE(nLeft, 9u);
    EXPECT_EQ(LimitOrphanTxSize(0), nLeft);
    EXPECT_TRUE(mapOrphanTransactions.empty());
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
}

} // namespace

namespace {

TEST_F(MemPoolTest, FreeTransactionsAreRateLimited)
{
    // The fee is a static shared by the whole process, so it is saved here and put back at the
    // end.
    const int64_t nSavedFee = CTransaction::nMinRelayTxFee;
    CTransaction::nMinRelayTxFee = 1000;
    // Free transactions of a little over 10,000 bytes: fifteen fill the default allowance of
    // 150,000 bytes even after a few seconds of decay, so the sixteenth is refused.
    std::vector<CTransaction> vtx;
    // Heights 5 to 20 give sixteen transactions, each spending a different coinbase, so none
    // conflicts with or depends on another.
    for (int h = 5; h < 21; h++) {
        const CTransaction& cb = CoinbaseAt(h);
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(cb.GetHash(), 0)));
        while (::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION) < 10000)
            tx.vout.push_back(CTxOut(cb.vout[0].nValue / 400, FixtureP2PKH(2)));
        // The first output takes the remainder, making the fee exactly zero. For an input of
        // 30000000000 and 300 outputs of 75000000, the outputs sum to 22500000000 and the first
        // one grows by 7500000000.
        tx.vout[0].nValue += cb.vout[0].nValue - (int64_t)tx.vout.size() * (cb.vout[0].nValue / 400);
        EXPECT_TRUE(SignSignature(FixtureKeyStore(), cb, tx, 0));
        // The bounds keep the count exact: fifteen transactions exceed 15 * 10050 = 150750 bytes,
        // past the allowance, while fourteen stay below 14 * 10300 = 144200, so the fifteenth
        // still gets in.
        ASSERT_GT(::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION), 10050u);
        ASSERT_LT(::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION), 10300u);
        vtx.push_back(tx);
    }
    for (int i = 0; i < 15; i++) {
        CValidationState state;
        EXPECT_TRUE(Accept(vtx[i], state)) << i;
    }
    LogTail log;
    CValidationState state;
    EXPECT_FALSE(Accept(vtx[15], state));
    EXPECT_EQ(state.GetDoS(), 0);
    EXPECT_NE(log.Text().find("ERROR: CTxMemPool::accept() : free transaction rejected by rate limiter"), std::string::npos);
    // Without the limit (a reorganisation's resurrection) the same transaction is accepted.
    LOCK(cs_main);
    CValidationState stateFree;
    EXPECT_TRUE(vtx[15].AcceptToMemoryPool(stateFree, true, false));
    CTransaction::nMinRelayTxFee = nSavedFee;
}

} // namespace
