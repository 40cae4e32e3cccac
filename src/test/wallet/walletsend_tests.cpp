// Payments: creation with its fee rules, change and failure texts on file-backed wallets whose
// records sit at chosen depths (coinchain_fixture.h, over a node core's empty coin set), and the
// commitment in one database transaction, the memory pool's refusal and the send wrappers on the
// committed wallet chain connected on a real node core.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "node/chain.h"
#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/spendmeanwhile_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/uiinterface.h"

namespace {

// A file-backed wallet that counts the private keys signing asks for.
class SigningCountWallet : public CWallet
{
public:
    explicit SigningCountWallet(const std::string& strFile) : CWallet(strFile) {}
    mutable std::atomic<int> nKeyLookups{0};
    bool GetKey(const CKeyID& address, CKey& keyOut) const override
    {
        nKeyLookups++;
        return CWallet::GetKey(address, keyOut);
    }
};

// The fee settings, restored when the test ends.
struct FeeSettings {
    const int64_t nPayFee = nTransactionFee;
    const int64_t nMinBase = CTransaction::nMinTxFee;
    ~FeeSettings()
    {
        nTransactionFee = nPayFee;
        CTransaction::nMinTxFee = nMinBase;
    }
};

// Translates every text as "T:" + text while it lives.
struct PrefixTranslation {
    boost::signals2::scoped_connection conn =
        uiInterface.Translate.connect([](const char* psz) { return std::string("T:") + psz; });
};

typedef std::vector<std::pair<CScript, int64_t> > PaymentList;

PaymentList Payments(const std::vector<std::pair<int64_t, int> >& vValueKey)
{
    PaymentList v;
    for (const auto& vk : vValueKey)
        v.push_back(std::make_pair(FixtureP2PKH(vk.second), vk.first));
    return v;
}

// Fixture keys 0 to 3 in a file-backed wallet with a small key pool; records at chosen depths.
class PaymentTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        SetKeyPoolSize(3);
        pwallet.reset(pcounting = new SigningCountWallet(WalletFile()));
        for (int n = 0; n < 4; n++)
            ASSERT_TRUE(pwallet->AddKey(FixtureKey(n)));
        node.reset(new NodeEnv());    // the coin set the supporting-transaction step reads
        coins.reset(new CoinChain()); // after the node core: its chain replaces the genesis block
    }
    void TearDown() override
    {
        coins.reset();
        pwallet.reset();
        node.reset();
        WalletFileTest::TearDown();
    }

    // The output of wtx paying the key reservekey holds; -1 when none does.
    static int ChangePosition(const CWalletTx& wtx, CReserveKey& reservekey)
    {
        CPubKey vchPubKey;
        if (!reservekey.GetReservedKey(vchPubKey))
            return -1;
        CScript scriptChange;
        scriptChange.SetDestination(vchPubKey.GetID());
        for (size_t i = 0; i < wtx.vout.size(); i++)
            if (wtx.vout[i].scriptPubKey == scriptChange)
                return (int)i;
        return -1;
    }

    std::unique_ptr<NodeEnv> node;
    std::unique_ptr<CoinChain> coins;
    SigningCountWallet* pcounting = nullptr;
    FeeSettings fees;
};

} // namespace

// Each row: the fee settings, coins (one record per depth), the payments, and the fee, inputs,
// change and signatures (one per input per pass of the fee loop) of the result.
TEST_F(PaymentTest, FeeRulesAndTheFeeLoop)
{
    struct Case {
        const char* name;
        int64_t nPayFee, nMinBase;
        std::vector<std::pair<int, std::vector<int64_t> > > vCoins; // depth, values
        std::vector<std::pair<int64_t, int> > vPay;                 // value, key
        int64_t nFee;
        size_t nInputs;
        int64_t nChange; // -1: no change output
        int nSignatures;
    };
    const std::vector<int64_t> seven(7, 10000), eight(8, 10000);
    // What one signature costs in key lookups here.
    CTransaction txFrom = UnsignedTx({ForeignOutPoint(77)}, {FixturePay(1000)}), txTo = UnsignedTx({COutPoint(txFrom.GetHash(), 0)}, {});
    pcounting->nKeyLookups = 0;
    ASSERT_TRUE(SignSignature(*pwallet, txFrom, txTo, 0));
    const int nLookupsPerSignature = pcounting->nKeyLookups.load();
    ASSERT_GT(nLookupsPerSignature, 0);
    const Case cases[] = {
        {"both fees 0: no fee, one pass", 0, 0, {{6, {50000}}}, {{20000, 5}}, 0, 1, 30000, 1},
        {"-paytxfee 1,000: a 250-byte payment pays 1,000", 1000, 0, {{6, {50000}}}, {{20000, 5}}, 1000, 1, 29000, 1},
        {"a payment over 1,000 bytes pays 2,000", 1000, 0, {{6, seven}}, {{65000, 5}}, 2000, 7, 3000, 14},
        {"a fee needing one more coin runs the loop again", 1000, 0, {{6, eight}}, {{23000, 5}, {23000, 6}, {23000, 7}},
         2000, 8, 9000, 7 + 8},
        {"change under a cent goes to the fee below the base", 0, 1000, {{25, {1000400}}}, {{1000000, 5}}, 400, 1, -1, 1},
        {"only up to the base", 0, 500, {{25, {1000900}}}, {{1000000, 5}}, 500, 1, 400, 1},
        {"with the base at 0 such change gets its own output", 0, 0, {{25, {1000400}}}, {{1000000, 5}}, 0, 1, 400, 1},
        {"a fee already at the base keeps such change", 1000, 1000, {{25, {1001400}}}, {{1000000, 5}}, 1000, 1, 400, 1},
    };
    for (const Case& c : cases) {
        coins->Clear(*pwallet);
        for (const auto& group : c.vCoins)
            coins->Receive(*pwallet, group.second, group.first);
        nTransactionFee = c.nPayFee;
        CTransaction::nMinTxFee = c.nMinBase;

        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        int64_t nFee = -1;
        std::string strFail;
        pcounting->nKeyLookups = 0;
        ASSERT_TRUE(pwallet->CreateTransaction(Payments(c.vPay), wtx, reservekey, nFee, strFail)) << c.name << ": " << strFail;

        int64_t nIn = 0;
        {
            LOCK(pwallet->cs_wallet);
            for (const CTxIn& txin : wtx.vin)
                nIn += pwallet->Transactions().at(txin.prevout.hash).vout[txin.prevout.n].nValue;
        }
        EXPECT_EQ(nFee, c.nFee) << c.name;
        EXPECT_EQ(nIn - wtx.GetValueOut(), c.nFee) << c.name;
        EXPECT_EQ(wtx.vin.size(), c.nInputs) << c.name;
        EXPECT_EQ(pcounting->nKeyLookups.load(), c.nSignatures * nLookupsPerSignature) << c.name;
        const int nChangePos = ChangePosition(wtx, reservekey);
        EXPECT_EQ(wtx.vout.size(), c.vPay.size() + (c.nChange >= 0 ? 1 : 0)) << c.name;
        if (c.nChange >= 0) {
            ASSERT_GE(nChangePos, 0) << c.name;
            EXPECT_EQ(wtx.vout[nChangePos].nValue, c.nChange) << c.name;
        } else {
            EXPECT_EQ(nChangePos, -1) << c.name;
        }
        EXPECT_TRUE(wtx.fSentByMe);
        EXPECT_EQ(wtx.fReceivedTimeIsTxTime, 1u);
        EXPECT_EQ(wtx.pwallet, pwallet.get());
        const unsigned int nBytes = ::GetSerializeSize(*(CTransaction*)&wtx, SERTYPE_NETWORK, PROTOCOL_VERSION);
        if (c.nPayFee) {
            EXPECT_EQ(c.nFee, c.nPayFee * (1 + nBytes / 1000)) << c.name << ", " << nBytes << " bytes";
        }
    }
}

// Which fee the user must agree to: none below the minimum base, none up to the fee per kilobyte
// the user set; anything above both.
TEST(FeeNeedsQuestion, AsksOnlyAboveTheMinimumAndTheChosenFee)
{
    FeeSettings restore;
    struct Case {
        int64_t nMinBase, nPayFee, nFee;
        bool fAsk;
    };
    const Case cases[] = {
        {0, 0, 0, false},               // no fee at all
        {0, 0, 1, true},                // any fee the user did not choose
        {10000, 50000, 9999, false},    // below the minimum
        {10000, 50000, 10000, false},   // at the minimum, within the chosen fee
        {10000, 50000, 50000, false},   // exactly the chosen fee
        {10000, 50000, 50001, true},    // above the chosen fee
        {10000, 0, 9999, false},        // below the minimum, nothing chosen
        {10000, 0, 10000, true},        // the minimum itself is above a chosen 0
        {50000, 10000, 30000, false},   // above the chosen fee but still below the minimum
        {50000, 10000, 50000, true},    // at the minimum, above the chosen fee
    };
    for (const Case& c : cases) {
        CTransaction::nMinTxFee = c.nMinBase;
        nTransactionFee = c.nPayFee;
        EXPECT_EQ(FeeNeedsQuestion(c.nFee), c.fAsk)
            << "minimum " << c.nMinBase << ", chosen " << c.nPayFee << ", fee " << c.nFee;
    }
}

TEST_F(PaymentTest, ChangeTakesAnyPlaceAlikeAndNoChangeReturnsTheKey)
{
    coins->Receive(*pwallet, {90000}, 6);
    // Two payees and change: three places. Hoeffding: a count leaves N/3 +- 135 of 1,500 with
    // probability below 2 exp(-2 x 135^2 / 1500) = 5.6e-11 per place, 1.7e-10 for any.
    const int N = 1500;
    int vCount[3] = {0, 0, 0};
    for (int i = 0; i < N; i++) {
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        int64_t nFee = 0;
        std::string strFail;
        ASSERT_TRUE(pwallet->CreateTransaction(Payments({{20000, 5}, {30000, 6}}), wtx, reservekey, nFee, strFail));
        const int nPos = ChangePosition(wtx, reservekey);
        ASSERT_TRUE(nPos >= 0 && nPos < 3) << nPos;
        vCount[nPos]++;
        // The payees keep their order around it.
        EXPECT_EQ(wtx.vout[nPos == 0 ? 1 : 0].nValue, 20000);
    }
    for (int nPos = 0; nPos < 3; nPos++)
        EXPECT_NEAR(vCount[nPos], N / 3, 135) << "place " << nPos;

    // An exact payment needs no change: the reserved key goes back to the pool.
    size_t nPoolBefore;
    {
        LOCK(pwallet->cs_wallet);
        nPoolBefore = pwallet->KeyPool().size();
    }
    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    int64_t nFee = -1;
    std::string strFail;
    ASSERT_TRUE(pwallet->CreateTransaction(FixtureP2PKH(5), 90000, wtx, reservekey, nFee, strFail));
    EXPECT_EQ(wtx.vout.size(), 1u);
    EXPECT_EQ(reservekey.GetPoolIndex(), -1);
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(pwallet->KeyPool().size(), nPoolBefore);
}

// Each row: a payment list, the coins, and the translated reason creation gives.
TEST_F(PaymentTest, CreationFailuresAndTheirTexts)
{
    PrefixTranslation translation;
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, int> > vPay;
        std::vector<int64_t> vCoins;
        const char* text;
    };
    const std::vector<int64_t> vMany(160, 1000);
    const Case cases[] = {
        {"an empty list", {}, {50000}, "T:Transaction amounts must be positive"},
        {"a sum negative only with its last amount", {{5000, 5}, {-6000, 6}}, {50000}, "T:Transaction amounts must be positive"},
        {"a negative partial sum before the next amount", {{-1000, 5}, {5000, 6}}, {50000},
         "T:Transaction amounts must be positive"},
        {"5,000 and -3,000: a dust output", {{5000, 5}, {-3000, 6}}, {50000}, "T:Transaction amount too small"},
        {"more than the coins", {{50001, 5}}, {50000}, "T:Insufficient funds"},
        {"160 inputs, though small in bytes", {{160000, 5}}, vMany, "T:Transaction too large"},
    };
    for (const Case& c : cases) {
        coins->Clear(*pwallet);
        coins->Receive(*pwallet, c.vCoins, 6);
        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        int64_t nFee = -1;
        std::string strFail;
        EXPECT_FALSE(pwallet->CreateTransaction(Payments(c.vPay), wtx, reservekey, nFee, strFail)) << c.name;
        EXPECT_EQ(strFail, c.text) << c.name;
    }
    // A zero amount passes the amount check.
    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    int64_t nFee = -1;
    std::string strFail;
    coins->Clear(*pwallet);
    coins->Receive(*pwallet, {50000}, 6);
    EXPECT_TRUE(pwallet->CreateTransaction(Payments({{0, 5}, {1000, 6}}), wtx, reservekey, nFee, strFail)) << strFail;
}

// On a locked wallet creation gets as far as its key pool allows.
class LockedPaymentTest : public PaymentTest
{
protected:
    void ExpectFailure(int64_t nPool, const char* pszText)
    {
        SetKeyPoolSize(nPool);
        ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("pass")));
        ASSERT_TRUE(pwallet->IsLocked());
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_FALSE(pwallet->vchDefaultPubKey.IsValid());
        }
        coins->Receive(*pwallet, {50000}, 6);

        CWalletTx wtx;
        CReserveKey reservekey(pwallet.get());
        int64_t nFee = -1;
        std::string strFail;
        EXPECT_FALSE(pwallet->CreateTransaction(FixtureP2PKH(5), 20000, wtx, reservekey, nFee, strFail));
        EXPECT_EQ(strFail, pszText);
        EXPECT_EQ(nFee, 0); // the last fee tried

        // The send wrapper refuses a locked wallet before creating anything.
        LogTail log;
        EXPECT_EQ(pwallet->SendMoney(FixtureP2PKH(5), 20000, wtx), "Error: Wallet locked, unable to create transaction!");
        OutputDebugStringF("<next>\n"); // the refusal's line has no end of its own
        EXPECT_NE(log.Text().find("SendMoney() : Error: Wallet locked, unable to create transaction!<next>\n"),
                  std::string::npos)
            << log.Text();
    }
};

TEST_F(LockedPaymentTest, EmptyPoolWithoutDefaultKeyGivesNoChangeKey)
{
    ExpectFailure(0, "Unable to reserve a change key");
}

TEST_F(LockedPaymentTest, APoolKeyGetsAsFarAsSigning)
{
    ExpectFailure(1, "Signing transaction failed");
}

namespace {

const int64_t COIN = WCHAIN_COIN;

// The committed wallet chain connected on a node core; a file-backed wallet holding its keys,
// scanned from the genesis block.
class CommitTest : public WalletFileTest
{
protected:
    // Creates a payment of 150 coins to fixture key nKey; its fee.
    int64_t CreatePayment(CWalletTx& wtx, CReserveKey& reservekey, int nKey = 5)
    {
        int64_t nFee = -1;
        std::string strFail;
        EXPECT_TRUE(pwallet->CreateTransaction(FixtureP2PKH(nKey), 150 * COIN, wtx, reservekey, nFee, strFail)) << strFail;
        return nFee;
    }

    void SetUp() override
    {
        WalletFileTest::SetUp();
        SetKeyPoolSize(3);
        for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
            ASSERT_TRUE(pwallet->AddKey(FixtureKey(n)));
        node.reset(new NodeEnv());
        NodeEnv::ProcessAll(WalletChain());
        LOCK2(cs_main, pwallet->cs_wallet);
        ASSERT_GT(pwallet->ScanForWalletTransactions(pindexGenesisBlock, true), 0);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
    }
    void TearDown() override
    {
        pwallet.reset();
        node.reset();
        WalletFileTest::TearDown();
    }

    // What a failed commit must leave as it was: memory and file.
    struct State {
        std::map<uint256, std::vector<char> > mapSpent;
        int64_t nNextOrderPos;
        std::set<int64_t> setPoolOnFile;
        size_t nTxRecords;
        int64_t nBalance;
        bool operator==(const State& o) const
        {
            return mapSpent == o.mapSpent && nNextOrderPos == o.nNextOrderPos && setPoolOnFile == o.setPoolOnFile &&
                   nTxRecords == o.nTxRecords && nBalance == o.nBalance;
        }
    };
    State Snapshot()
    {
        State s;
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& item : pwallet->Transactions())
            s.mapSpent[item.first] = item.second.vSpentFlags;
        s.nNextOrderPos = pwallet->nNextOrderPos;
        s.nBalance = pwallet->GetBalance();
        s.setPoolOnFile = PoolIndexesOnFile();
        s.nTxRecords = RecordsOfType("tx").size();
        return s;
    }

    std::unique_ptr<NodeEnv> node;
    FeeSettings fees;
};

} // namespace

TEST_F(CommitTest, CommitRecordsKeepsTheKeyAndOffersThePayment)
{
    const State before = Snapshot();
    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    const int64_t nFee = CreatePayment(wtx, reservekey);
    const int64_t nPoolIndex = reservekey.GetPoolIndex();
    ASSERT_NE(nPoolIndex, -1);

    std::vector<std::pair<uint256, ChangeType> > vSignals;
    boost::signals2::scoped_connection conn = pwallet->NotifyTransactionChanged.connect(
        [&](CWallet*, const uint256& hash, ChangeType status) { vSignals.push_back(std::make_pair(hash, status)); });
    ASSERT_TRUE(pwallet->CommitTransaction(wtx, reservekey));
    conn.disconnect();

    const uint256 hash = wtx.GetHash();
    EXPECT_EQ(reservekey.GetPoolIndex(), -1); // kept
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        EXPECT_TRUE(mempool.exists(hash));
        ASSERT_EQ(pwallet->Transactions().count(hash), 1u);
        EXPECT_EQ(pwallet->Transactions().at(hash).nOrderPosition, before.nNextOrderPos);
        EXPECT_EQ(pwallet->RequestTally().at(hash), 0);
        for (const CTxIn& txin : wtx.vin)
            EXPECT_TRUE(pwallet->Transactions().at(txin.prevout.hash).IsSpent(txin.prevout.n));
        // The change is spendable at once: the balance fell by the payment and the fee only.
        EXPECT_EQ(pwallet->GetBalance(), before.nBalance - 150 * COIN - nFee);
    }
    ASSERT_FALSE(vSignals.empty());
    EXPECT_TRUE(vSignals.back() == std::make_pair(hash, CT_NEW));

    const State after = Snapshot();
    EXPECT_EQ(after.nTxRecords, before.nTxRecords + 1);
    EXPECT_EQ(after.setPoolOnFile.count(nPoolIndex), 0u);
    EXPECT_EQ(after.nNextOrderPos, before.nNextOrderPos + 1);
    // The file holds the record and the spent marks.
    CWalletDB walletdb(WalletFile(), "r");
    CWalletTx wtxOnFile;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), hash), wtxOnFile));
    EXPECT_EQ(wtxOnFile.nOrderPosition, before.nNextOrderPos);
    for (const CTxIn& txin : wtx.vin) {
        CWalletTx prev;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), txin.prevout.hash), prev));
        EXPECT_TRUE(prev.IsSpent(txin.prevout.n));
    }
    int64_t nOrderPosNext = 0;
    ASSERT_TRUE(walletdb.Read(std::string("orderposnext"), nOrderPosNext));
    EXPECT_EQ(nOrderPosNext, before.nNextOrderPos + 1);
}

// Every write of the commit, its begin and its commit failing in turn: false, the pool not asked,
// memory and file as before, the key still held; the same payment then commits.
TEST_F(CommitTest, AFailedWriteOrCommitLeavesEverythingAsItWas)
{
    CWalletTx wtx;
    CReserveKey reservekey(pwallet.get());
    CreatePayment(wtx, reservekey);
    const int64_t nPoolIndex = reservekey.GetPoolIndex();
    const State before = Snapshot();

    // The puts: order counter, record, one spent mark per spent record (the pool erase is no put).
    std::set<uint256> setSpentRecords;
    for (const CTxIn& txin : wtx.vin)
        setSpentRecords.insert(txin.prevout.hash);
    const int nWrites = 2 + (int)setSpentRecords.size();
    struct Fault {
        DBFault fault;
        int nCall;
    };
    std::vector<Fault> vFaults = {{DBFault::TxnBegin, 1}, {DBFault::TxnCommit, 1}};
    for (int n = 1; n <= nWrites; n++)
        vFaults.push_back({DBFault::Write, n});
    for (const Fault& f : vFaults) {
        std::vector<std::pair<uint256, ChangeType> > vSignals;
        {
            DBFaultPlan plan;
            plan.FailAt(f.fault, f.nCall);
            LogTail log;
            EXPECT_FALSE(pwallet->CommitTransaction(wtx, reservekey)) << (int)f.fault << " " << f.nCall;
            EXPECT_EQ(plan.Calls(f.fault), f.nCall) << (int)f.fault << " " << f.nCall;
            EXPECT_NE(log.Text().find("ERROR: CommitTransaction() : "), std::string::npos);
        }
        LOCK(cs_main);
        EXPECT_FALSE(mempool.exists(wtx.GetHash()));
        EXPECT_EQ(reservekey.GetPoolIndex(), nPoolIndex);
        EXPECT_TRUE(Snapshot() == before) << (int)f.fault << " " << f.nCall;
    }
    // Writes beyond the last: the commit's writes are exactly those counted.
    {
        DBFaultPlan plan;
        plan.FailAt(DBFault::Write, nWrites + 1);
        EXPECT_TRUE(pwallet->CommitTransaction(wtx, reservekey));
        EXPECT_EQ(plan.Calls(DBFault::Write), nWrites);
    }
    LOCK(cs_main);
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    EXPECT_EQ(Snapshot().nTxRecords, before.nTxRecords + 1);
}

TEST_F(CommitTest, ThePoolsRefusalKeepsTheRecordAndItsSpentMarks)
{
    // Two payments from the same coin: the second is a double spend the pool refuses.
    CWalletTx wtxA, wtxB;
    CReserveKey keyA(pwallet.get()), keyB(pwallet.get());
    CreatePayment(wtxA, keyA, 5);
    CreatePayment(wtxB, keyB, 6);
    ASSERT_EQ(wtxA.vin[0].prevout, wtxB.vin[0].prevout); // the one lowest larger coin
    ASSERT_TRUE(pwallet->CommitTransaction(wtxA, keyA));

    LogTail log;
    EXPECT_FALSE(pwallet->CommitTransaction(wtxB, keyB));
    OutputDebugStringF("<next>\n");
    EXPECT_NE(log.Text().find("CommitTransaction() : Error: Transaction not valid<next>\n"), std::string::npos);
    LOCK2(cs_main, pwallet->cs_wallet);
    EXPECT_FALSE(mempool.exists(wtxB.GetHash()));
    ASSERT_EQ(pwallet->Transactions().count(wtxB.GetHash()), 1u);
    EXPECT_TRUE(pwallet->Transactions().at(wtxB.vin[0].prevout.hash).IsSpent(wtxB.vin[0].prevout.n));
    EXPECT_EQ(pwallet->RequestTally().count(wtxB.GetHash()), 1u);
}

TEST_F(CommitTest, SendWrappersAndTheirTexts)
{
    PrefixTranslation translation;
    CWalletTx wtx;
    int64_t nBalance;
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        nBalance = pwallet->GetBalance();
    }
    const CDestination dest = FixtureKeyDest(5);
    struct Case {
        const char* name;
        int64_t nPayFee;
        int64_t nValue;
        const char* text;
    };
    const Case cases[] = {
        {"a zero amount", 0, 0, "T:Invalid amount"},
        {"a negative amount", 0, -5, "T:Invalid amount"},
        {"the whole balance with a fee", 1000, nBalance, "T:Insufficient funds"},
        {"more than the balance", 0, nBalance + 1, "T:Insufficient funds"},
    };
    for (const Case& c : cases) {
        nTransactionFee = c.nPayFee;
        LogTail log;
        LOCK2(cs_main, pwallet->cs_wallet);
        EXPECT_EQ(pwallet->SendMoneyToDestination(dest, c.nValue, wtx), c.text) << c.name;
        // Refused before any selection: creation never ran.
        EXPECT_EQ(log.Text().find("SendMoney() :"), std::string::npos) << c.name;
    }
    nTransactionFee = 0;

    // The user declines the fee: "ABORTED", untranslated; nothing recorded.
    {
        boost::signals2::scoped_connection conn = uiInterface.ThreadSafeAskFee.connect([](int64_t) { return false; });
        LOCK2(cs_main, pwallet->cs_wallet);
        const size_t nRecords = pwallet->Transactions().size();
        EXPECT_EQ(pwallet->SendMoneyToDestination(dest, 150 * COIN, wtx, true), "ABORTED");
        EXPECT_EQ(pwallet->Transactions().size(), nRecords);
    }
    // A creation failure within the balance asks for a fee.
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        LogTail log;
        const std::string strError = pwallet->SendMoney(CScript(), -5, wtx);
        EXPECT_EQ(strError, "T:Transaction amounts must be positive");
        EXPECT_NE(log.Text().find("SendMoney() : T:Transaction amounts must be positive\n"), std::string::npos);
    }
    {
        nTransactionFee = 1000;
        LOCK2(cs_main, pwallet->cs_wallet);
        const std::string strError = pwallet->SendMoney(FixtureP2PKH(5), nBalance, wtx);
        EXPECT_EQ(strError, "T:Error: This transaction requires a transaction fee of at least 0.01 because of its amount, "
                            "complexity, or use of recently received funds!");
        nTransactionFee = 0;
    }
    // And a good one.
    LOCK2(cs_main, pwallet->cs_wallet);
    EXPECT_EQ(pwallet->SendMoneyToDestination(dest, 150 * COIN, wtx), "");
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    EXPECT_EQ(pwallet->GetBalance(), nBalance - 150 * COIN);
}

// SendMoney pays through the wallet's one payment path: the fee question is asked with no lock
// held (another thread takes cs_main and cs_wallet while it is open and spends every coin of the
// wallet, as a connected block would), and the commit then refuses the spent coins with the
// rejection text, recording nothing.
TEST_F(CommitTest, SendMoneyAsksTheFeeWithNoLockAndRefusesACoinSpentMeanwhile)
{
    PrefixTranslation translation;
    const CDestination dest = FixtureKeyDest(5);
    size_t nTxBefore;
    {
        LOCK(pwallet->cs_wallet);
        nTxBefore = pwallet->Transactions().size();
    }
    int nAsked = 0;
    SpentMeanwhile spent;
    boost::signals2::scoped_connection conn = uiInterface.ThreadSafeAskFee.connect([&](int64_t) {
        nAsked++;
        spent = SpendEveryCoinMeanwhile(*pwallet);
        return true;
    });
    CWalletTx wtx;
    const std::string strError = pwallet->SendMoneyToDestination(dest, 150 * COIN, wtx, true);
    EXPECT_EQ(1, nAsked);
    EXPECT_TRUE(spent.fLocksFree) << "the fee question was asked under cs_main or cs_wallet";
    ASSERT_TRUE(spent.fSpent);
    EXPECT_EQ(strError, "T:Error: The transaction was rejected! This might happen if some of the coins in your wallet "
                        "were already spent, such as if you used a copy of wallet.dat and coins were spent in the copy "
                        "but not marked as spent here.");
    LOCK2(cs_main, pwallet->cs_wallet);
    EXPECT_EQ(pwallet->Transactions().size(), nTxBefore);
    EXPECT_FALSE(mempool.exists(wtx.GetHash()));
}

// The payment addresses of one request, in order: each must be valid, none given twice; an
// invalid text is refused as invalid even when it was given before.
TEST(PaymentAddressCheck, RefusesInvalidAndRepeatedAddressesInOrder)
{
    const std::string a1 = CTalvaneAddress(FixtureKeyDest(1)).ToString();
    const std::string a2 = CTalvaneAddress(FixtureKeyDest(2)).ToString();
    std::string broken = a1;
    broken[broken.size() - 1] = broken[broken.size() - 1] == 'x' ? 'y' : 'x'; // the checksum no longer fits
    struct Case {
        std::string text;
        CPaymentAddressCheck::Result result;
    };
    const Case cases[] = {
        {a1, CPaymentAddressCheck::ADDRESS_OK},
        {"not an address", CPaymentAddressCheck::ADDRESS_INVALID},
        {broken, CPaymentAddressCheck::ADDRESS_INVALID},
        {a1, CPaymentAddressCheck::ADDRESS_REPEATED},
        {a2, CPaymentAddressCheck::ADDRESS_OK},
        {"not an address", CPaymentAddressCheck::ADDRESS_INVALID}, // never counted as given
        {a2, CPaymentAddressCheck::ADDRESS_REPEATED},
    };
    CPaymentAddressCheck check;
    for (const Case& c : cases) {
        CTalvaneAddress address;
        EXPECT_EQ(check.Add(c.text, &address), c.result) << c.text;
        if (c.result != CPaymentAddressCheck::ADDRESS_INVALID) {
            EXPECT_EQ(address.ToString(), c.text);
        }
    }
}
