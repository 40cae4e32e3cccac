// Transaction validation: the context-free checks with their texts and scores, finality at the
// lock-time threshold, the standardness and dust policy, the minimum fee, and the input checks
// (coinbase spends, amounts, strict encoding against a really bad signature).
#include <gtest/gtest.h>

#include "script/keystore.h"
#include "node/main.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"

namespace {

// Builds an unsigned transaction with one input and one output paying fixture key 1. The tests
// take it as a starting point and then change single fields.
CTransaction Spending(const uint256& hashPrev, uint32_t n, int64_t nValue)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(hashPrev, n)));
    tx.vout.push_back(CTxOut(nValue, FixtureP2PKH(1)));
    return tx;
}

struct CheckCase {
    const char* name;
    CTransaction tx;
    const char* text; // null: passes
    int nDoS;
};

TEST(CheckTransaction, RefusalsInOrderWithTheirScores)
{
    const uint256 h1(1), h2(2);
    std::vector<CheckCase> cases;
    {
        // Both lists are empty here, so getting "vin empty" rather than "vout empty" shows that
        // the inputs are checked first.
        CTransaction tx;
        cases.push_back({"no inputs and no outputs", tx, "vin empty", 10});
    }
    {
        CTransaction tx = Spending(h1, 0, 1);
        tx.vout.clear();
        cases.push_back({"no outputs", tx, "vout empty", 10});
    }
    {
        CTransaction tx = Spending(h1, 0, 1);
        tx.vout[0].scriptPubKey.assign(1000001, (unsigned char)OP_NOP);
        cases.push_back({"over a million bytes", tx, "size limits failed", 100});
    }
    cases.push_back({"negative output", Spending(h1, 0, -1), "txout.nValue negative", 100});
    cases.push_back({"exactly the money limit", Spending(h1, 0, MONEY_LIMIT), nullptr, 0});
    cases.push_back({"one unit above the limit", Spending(h1, 0, MONEY_LIMIT + 1), "txout.nValue too high", 100});
    {
        CTransaction tx = Spending(h1, 0, MONEY_LIMIT);
        // Each output is in range by itself, MONEY_LIMIT and 1, so it is the running total that
        // refuses this one.
        tx.vout.push_back(CTxOut(1, FixtureP2PKH(2)));
        cases.push_back({"outputs summing above the limit", tx, "txout total out of range", 100});
    }
    {
        CTransaction tx = Spending(h1, 0, 1);
        tx.vin.push_back(tx.vin[0]);
        cases.push_back({"duplicate inputs", tx, "duplicate inputs", 100});
    }
    // The default input has a null prevout and stands alone, which makes the transaction a
    // coinbase. Sizes 1 and 101 fall just outside the script bounds and 2 and 100 lie on them, so
    // both ends are inclusive.
    for (size_t nSize : {1u, 2u, 100u, 101u}) {
        CTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].scriptSig.assign(nSize, (unsigned char)OP_1);
        tx.vout.push_back(CTxOut(1, FixtureP2PKH(1)));
        const bool fOk = nSize >= 2 && nSize <= 100;
        cases.push_back({fOk ? "coinbase script within bounds" : "coinbase script out of bounds", tx,
                         fOk ? nullptr : "coinbase script size", fOk ? 0 : 100});
    }
    {
        CTransaction tx = Spending(h1, 0, 1);
        // With two inputs the transaction is no coinbase, so the null prevout that a coinbase must
        // have becomes an error.
        tx.vin.push_back(CTxIn(COutPoint()));
        cases.push_back({"null prevout beside another input", tx, "prevout is null", 10});
    }
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogTail log;
        CValidationState state;
        const bool fOk = c.tx.CheckTransaction(state);
        EXPECT_EQ(fOk, c.text == nullptr);
        EXPECT_EQ(state.GetDoS(), c.nDoS);
        if (c.text) {
            EXPECT_NE(log.Text().find(std::string("ERROR: CTransaction::CheckTransaction() : ") + c.text), std::string::npos);
        }
    }
}

// A lock time below 500000000 is compared with the height, from there on with the time, and it has
// passed only when it is strictly less. So 99 at height 100 is final and 100 is not, while
// 500000000 still holds at time 500000000 even though the height is 1000000000.
TEST(IsFinal, LockTimeAgainstHeightOrTime)
{
    struct Case {
        uint32_t nLockTime;
        uint32_t nSequence;
        int nHeight;
        int64_t nTime;
        bool fFinal;
    };
    const Case cases[] = {
        {0, 0, 1, 1, true},
        {99, 0, 100, 1, true},
        {100, 0, 100, 1, false},                        // equal to the limit
        {100, 0xffffffff, 100, 1, true},                // unless every sequence is final
        {499999999, 0, 500000000, 1, true},             // a height, below the height given
        {499999999, 0, 400000000, 2000000000, false},   // compared with the height, not the time
        {500000000, 0, 1000, 500000001, true},          // a time
        {500000000, 0, 1000000000, 500000000, false},   // compared with the time
    };
    for (const Case& c : cases) {
        CTransaction tx = Spending(uint256(1), 0, 1);
        tx.nLockTime = c.nLockTime;
        tx.vin[0].nSequence = c.nSequence;
        EXPECT_EQ(tx.IsFinal(c.nHeight, c.nTime), c.fFinal) << c.nLockTime << " at " << c.nHeight << "/" << c.nTime;
    }
}

TEST(IsStandard, PolicyOnTheTransactionAlone)
{
    NodeEnv env; // IsFinal() reads the best height
    auto base = [] { return Spending(uint256(1), 0, 100000); };
    struct Case {
        const char* name;
        std::function<void(CTransaction&)> change;
        bool fStandard;
    };
    // Script sizes include the push prefix: 498 data bytes need OP_PUSHDATA2 and a two-byte
    // length, 3 + 498 = 501, one over the limit, while 497 gives exactly 500. The truncated push
    // announces five bytes with 0x05 and supplies one.
    const Case cases[] = {
        {"plain pay-to-key-hash", [](CTransaction&) {}, true},
        {"version 2 with a 140-byte comment", [](CTransaction& tx) { tx.nVersion = 2; tx.strTxComment = std::string(140, 'c'); }, true},
        {"version 3", [](CTransaction& tx) { tx.nVersion = 3; }, false},
        {"141-byte comment", [](CTransaction& tx) { tx.nVersion = 2; tx.strTxComment = std::string(141, 'c'); }, false},
        {"not final", [](CTransaction& tx) { tx.nLockTime = 1000; tx.vin[0].nSequence = 0; }, false},
        {"501-byte scriptSig", [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(498, 1); }, false},
        {"500-byte scriptSig", [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(497, 1); }, true},
        {"OP_DUP in scriptSig", [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << OP_1 << OP_DUP; }, false},
        {"small numbers only", [](CTransaction& tx) {
             // OP_RESERVED sits between OP_1NEGATE and OP_1 in opcode order, and this case pins
             // that it passes as a push just as the numbers around it do.
             tx.vin[0].scriptSig = CScript() << OP_0 << OP_1NEGATE << OP_RESERVED;
             for (int op = OP_1; op <= OP_16; op++)
                 tx.vin[0].scriptSig << (opcodetype)op;
         }, true},
        {"truncated push", [](CTransaction& tx) { tx.vin[0].scriptSig = CScript(); tx.vin[0].scriptSig.push_back(0x05); tx.vin[0].scriptSig.push_back(1); }, false},
        {"nonstandard output", [](CTransaction& tx) { tx.vout[0].scriptPubKey = CScript() << OP_TRUE; }, false},
    };
    for (const Case& c : cases) {
        CTransaction tx = base();
        c.change(tx);
        EXPECT_EQ(tx.IsStandard(), c.fStandard) << c.name;
    }
}

TEST(IsStandard, SizeLimitIsBelowOneHundredThousandBytes)
{
    NodeEnv env;
    // Grow the outputs until the serialized size is exactly 99,999 and then 100,000.
    CTransaction tx = Spending(uint256(1), 0, 100000);
    // An output takes 34 bytes: 8 for the value, 1 for the script length and 25 for the script.
    // The loop stops when one more would pass 99,999; with 2,939 outputs the size is 53 + 34 *
    // 2939 = 99,979.
    while (::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION) + 34 <= 99999)
        tx.vout.push_back(CTxOut(100000, FixtureP2PKH(2)));
    tx.nVersion = 2;
    const unsigned int nSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ASSERT_LT(nSize, 99999u);
    // Version 2 has added an empty comment's length byte, so nSize is 99,980. The text takes 99999
    // - 99980 - 1 = 18 characters and leaves one byte, which the loop below fills with a one-byte
    // OP_1 that keeps the scriptSig push-only.
    tx.strTxComment = std::string(std::min(140u, 99999u - nSize - 1), 'c');
    while (::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION) < 99999)
        tx.vin[0].scriptSig << OP_1;
    ASSERT_EQ(::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION), 99999u);
    EXPECT_TRUE(tx.IsStandard());
    tx.vin[0].scriptSig << OP_1;
    ASSERT_EQ(::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION), 100000u);
    EXPECT_FALSE(tx.IsStandard());
}

// Sets the static minimum relay fee for a scope and puts the old value back in the destructor,
// also when an assertion returns early. Without that the fee would leak into later tests of the
// same process.
class RelayFee
{
public:
    explicit RelayFee(int64_t nFee) : nSaved(CTransaction::nMinRelayTxFee) { CTransaction::nMinRelayTxFee = nFee; }
    ~RelayFee() { CTransaction::nMinRelayTxFee = nSaved; }

private:
    int64_t nSaved;
};

// The limit equals three times the 182 bytes of an output (34) and the input that later spends it
// (148), at 1000 per 1000 bytes: 546. A value equal to the limit is not dust.
TEST(IsDust, ThresholdAtTheRelayFee)
{
    const CTxOut out546(546, FixtureP2PKH(1));
    const CTxOut out545(545, FixtureP2PKH(1));
    EXPECT_FALSE(out545.IsDust()); // relay fee 0: nothing non-negative is dust
    RelayFee fee(1000);
    EXPECT_FALSE(out546.IsDust());
    EXPECT_TRUE(out545.IsDust());
}

TEST(GetMinFee, FreeAreaSmallOutputsAndTheSizeSurcharge)
{
    RelayFee fee(1000);
    CTransaction small = Spending(uint256(1), 0, 100000);
    small.vin[0].scriptSig = CScript() << std::vector<unsigned char>(200, 1);
    ASSERT_LT(::GetSerializeSize(small, SERTYPE_NETWORK, PROTOCOL_VERSION), 1000u);
    EXPECT_EQ(small.GetMinFee(1, true, GMF_RELAY), 0);
    EXPECT_EQ(small.GetMinFee(1, false, GMF_RELAY), 1000);
    CTransaction tiny = small;
    tiny.vout[0].nValue = 999;
    EXPECT_EQ(tiny.GetMinFee(1, true, GMF_RELAY), 1000);
    EXPECT_EQ(small.GetMinFee(1, true, GMF_SEND), 0); // sending fee 0

    CTransaction big = Spending(uint256(1), 0, 100000);
    big.vin[0].scriptSig = CScript() << std::vector<unsigned char>(4950, 1);
    const unsigned int nBytes = ::GetSerializeSize(big, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ASSERT_GE(nBytes, 5000u);
    ASSERT_LT(nBytes, 6000u);
    // The transaction takes 5,040 bytes, charged as six started thousands. Added to 255,000 it
    // brings the block to 260,040, past half of 500,000, and the fee doubles, in line with 500000
    // / (500000 - 260040) = 2 in whole numbers.
    EXPECT_EQ(big.GetMinFee(255000, true, GMF_RELAY), 6000 * 2);
    // Block and transaction together reach exactly 500,000 here, where the fee jumps to
    // MONEY_LIMIT.
    EXPECT_EQ(big.GetMinFee(500000 - nBytes, true, GMF_RELAY), MONEY_LIMIT);
}

// A cache over the empty view holding one pay-to-key-hash coin of fixture key 0.
struct InputsFixture {
    CCoinsView base;
    CCoinsViewCache view{base};
    CTransaction txFrom;
    CBlockIndex tip;
    // tip.phashBlock points at this member and the view is given the address of tip, so a copied
    // fixture would still refer to the object it was copied from.
    uint256 hashTip = uint256(77);

    InputsFixture(bool fCoinBase, int nHeightCoin, int nTipHeight)
    {
        txFrom.vin.resize(1);
        if (!fCoinBase)
            txFrom.vin[0].prevout = COutPoint(uint256(9), 0);
        else
            txFrom.vin[0].scriptSig = CScript() << 1 << 1;
        txFrom.vout.push_back(CTxOut(50000, FixtureP2PKH(0)));
        view.SetCoins(txFrom.GetHash(), CCoins(txFrom, nHeightCoin));
        // The best block is at nTipHeight, so a spend is checked as part of the next block, at
        // nTipHeight + 1.
        tip.nHeight = nTipHeight;
        tip.phashBlock = &hashTip;
        view.SetBestBlock(&tip);
    }

    // Key 0 owns the coin. With another key SignSignature() must report failure, and the
    // transaction is returned all the same, so that callers get a spend whose script check fails.
    CTransaction SignedSpend(int64_t nValue, int nKey = 0)
    {
        CBasicKeyStore keystore;
        keystore.AddKey(FixtureKey(nKey));
        CTransaction tx = Spending(txFrom.GetHash(), 0, nValue);
        EXPECT_EQ(SignSignature(keystore, FixtureP2PKH(0), tx, 0), nKey == 0);
        return tx;
    }
};

TEST(CheckInputs, CoinbaseSpendsAndAmounts)
{
    struct Case {
        const char* name;
        bool fCoinBase;
        int nHeightCoin;
        int nTipHeight;
        int64_t nValueOut;
        const char* text;
        int nDoS;
    };
    // The tip at 10 puts the spend at height 11. A coinbase from height 10 or 11 has depth 1 or 0
    // and passes; one from height 12 has depth 11 - 12 = -1 and is refused without a score. The
    // coin is worth 50000, so 49999 out leaves a fee of 1 and 50001 would create value.
    const Case cases[] = {
        {"coinbase of the block below the spend height", true, 10, 10, 50000, nullptr, 0},
        {"coinbase of the block being connected", true, 11, 10, 50000, nullptr, 0},
        {"coinbase above the spend height", true, 12, 10, 50000, "tried to spend coinbase at depth -1", 0},
        {"fee of one unit", false, 5, 10, 49999, nullptr, 0},
        {"value in below value out", false, 5, 10, 50001, "value in < value out", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputsFixture f(c.fCoinBase, c.nHeightCoin, c.nTipHeight);
        const CTransaction tx = f.SignedSpend(c.nValueOut);
        LogTail log;
        CValidationState state;
        EXPECT_EQ(tx.CheckInputs(state, f.view, true, VERIFY_P2SH | VERIFY_STRICTENC), c.text == nullptr);
        EXPECT_EQ(state.GetDoS(), c.nDoS);
        if (c.text) {
            EXPECT_NE(log.Text().find(c.text), std::string::npos);
        }
    }
}

TEST(CheckInputs, MissingAndSpentOutputsAreUnavailable)
{
    InputsFixture f(false, 5, 10);
    CTransaction tx = f.SignedSpend(1);
    EXPECT_TRUE(tx.HaveInputs(f.view));
    // GetCoins() gives access to the cached entry itself, so Spend() changes the view and the next
    // lookup finds the output gone.
    f.view.GetCoins(f.txFrom.GetHash()).Spend(0);
    EXPECT_FALSE(tx.HaveInputs(f.view)); // known transaction, spent output
    LogTail log;
    CValidationState state;
    EXPECT_FALSE(tx.CheckInputs(state, f.view, true, VERIFY_P2SH));
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.GetDoS(), 0);
    EXPECT_NE(log.Text().find("CheckInputs() : " + tx.GetHash().ToString() + " inputs unavailable"), std::string::npos);
}

TEST(CheckInputs, NonCanonicalEncodingScoresZeroAndABadSignatureOneHundred)
{
    // An output paying the hash of a hybrid-encoded key (prefix 06/07): the signature verifies,
    // but strict encoding refuses the key.
    CKey key = FixtureKey(0);
    key.SetCompressedPubKey(false);
    std::vector<unsigned char> vchHybrid = key.GetPubKey().Raw();
    ASSERT_EQ(vchHybrid.size(), 65u);
    // The prefix states the parity of Y, read from the lowest bit of the key's last byte: 07 for
    // odd, 06 for even. A prefix that contradicts Y would make the key itself invalid and fail the
    // loose check too.
    vchHybrid[0] = (vchHybrid[64] & 1) ? 0x07 : 0x06;
    const CScript scriptHybrid = CScript() << OP_DUP << OP_HASH160 << ShaRipemdHash(vchHybrid) << OP_EQUALVERIFY << OP_CHECKSIG;

    InputsFixture f(false, 5, 10);
    f.txFrom.vout[0].scriptPubKey = scriptHybrid;
    // Changing the output changed the transaction's id, so the coin must be stored again under the
    // new id before anything spends it.
    f.view.SetCoins(f.txFrom.GetHash(), CCoins(f.txFrom, 5));
    CTransaction tx = Spending(f.txFrom.GetHash(), 0, 50000);
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(key.Sign(SignatureHash(scriptHybrid, tx, 0, SIGHASH_ALL), vchSig));
    vchSig.push_back((unsigned char)SIGHASH_ALL);
    // The signature hash does not cover the contents of scriptSig, so filling it in after signing
    // is possible. The key pushed must be the hybrid bytes, or the hash comparison in the script
    // fails.
    tx.vin[0].scriptSig = CScript() << vchSig << vchHybrid;

    CValidationState stateLoose;
    EXPECT_TRUE(tx.CheckInputs(stateLoose, f.view, true, VERIFY_P2SH));
    CValidationState stateStrict;
    // Only VERIFY_STRICTENC differs from the call above, so this refusal comes from the encoding
    // alone.
    EXPECT_FALSE(tx.CheckInputs(stateStrict, f.view, true, VERIFY_P2SH | VERIFY_STRICTENC));
    EXPECT_TRUE(stateStrict.IsInvalid());
    EXPECT_EQ(stateStrict.GetDoS(), 0);

    InputsFixture g(false, 5, 10);
    const CTransaction txWrongKey = g.SignedSpend(50000, 1);
    LogTail log;
    CValidationState stateBad;
    EXPECT_FALSE(txWrongKey.CheckInputs(stateBad, g.view, true, VERIFY_P2SH | VERIFY_STRICTENC));
    EXPECT_EQ(stateBad.GetDoS(), 100);
    EXPECT_NE(log.Text().find("CScriptCheck() : " + txWrongKey.GetHash().ToString() + " VerifySignature failed"), std::string::npos);
}

TEST(CheckInputs, DeferredChecksCarryTheVerdict)
{
    InputsFixture f(false, 5, 10);
    const CTransaction txGood = f.SignedSpend(50000);
    const CTransaction txBad = f.SignedSpend(50000, 1);
    for (const CTransaction* ptx : {&txGood, &txBad}) {
        std::vector<CScriptCheck> vChecks;
        CValidationState state;
        // With a vector given, CheckInputs() returns true even for the bad signature: it queues
        // one check for the input and leaves running it, and so the verdict, to the caller.
        EXPECT_TRUE(ptx->CheckInputs(state, f.view, true, VERIFY_P2SH, &vChecks));
        ASSERT_EQ(vChecks.size(), 1u);
        EXPECT_EQ(vChecks[0](), ptx == &txGood);
    }
}

} // namespace
