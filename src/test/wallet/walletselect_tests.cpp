// The wallet's balances, spendable coins, locked coins, per-address balances, address groupings
// and coin selection. Wallets are built in memory over fixture keys; chain positions come from
// block-index entries, each holding one wallet transaction (coinchain_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "util/time.h"
#include "wallet/wallet.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

CDestination KeyDest(int n) { return FixtureKeyDest(n); }
CTxOut Pay(int64_t nValue, int nKey = 0) { return FixturePay(nValue, nKey); }
COutPoint Foreign(int n) { return ForeignOutPoint(n); }
CTransaction Tx(const std::vector<COutPoint>& vPrevout, const std::vector<CTxOut>& vOut) { return UnsignedTx(vPrevout, vOut); }

// A wallet whose ownership tests are counted.
class CountingWallet : public CWallet
{
public:
    mutable std::atomic<int> nOwnershipTests{0};
    bool HaveKey(const CKeyID& address) const override
    {
        nOwnershipTests++;
        return CWallet::HaveKey(address);
    }
};

// A file-less wallet holding fixture keys 0 to 3, its records at chosen depths.
class WalletCoinsTest : public ::testing::Test
{
protected:
    static const int TIP_HEIGHT = CoinChain::TIP_HEIGHT;

    void SetUp() override
    {
        for (int n = 0; n < 4; n++)
            ASSERT_TRUE(wallet.AddKey(FixtureKey(n)));
    }
    CWalletTx& Add(const CTransaction& tx, int nDepth) { return coins.Add(wallet, tx, nDepth); }
    CWalletTx& Receive(const std::vector<int64_t>& vValues, int nDepth) { return coins.Receive(wallet, vValues, nDepth); }

    static std::multiset<int64_t> Values(const CoinSet& setCoins)
    {
        std::multiset<int64_t> values;
        for (const CoinRef& coin : setCoins)
            values.insert(coin.first->vout[coin.second].nValue);
        return values;
    }

    CoinChain coins;
    CountingWallet wallet;
};

} // namespace

// Each row: coins received from elsewhere at a depth, the target, and the values selection must
// pick (empty: it fails).
TEST_F(WalletCoinsTest, SelectionPicksByTheRules)
{
    struct Group {
        int nDepth;
        std::vector<int64_t> vValues;
    };
    struct Case {
        const char* name;
        std::vector<Group> vGroups;
        int64_t nTarget;
        std::multiset<int64_t> picked;
    };
    const Case cases[] = {
        {"an exact coin alone, though small coins also sum to it", {{6, {5000, 2000, 3000}}}, 5000, {5000}},
        {"small coins summing exactly, all below target + 1000", {{6, {2000, 3000, 5000}}}, 10000, {2000, 3000, 5000}},
        {"the lowest larger coin when the small ones fall short", {{6, {2000, 3000, 20000, 15000, 50000}}}, 10000, {15000}},
        {"no larger coin and too little: the tier fails", {{6, {2000, 3000}}}, 10000, {}},
        {"a subset hitting the target beats a target + 5000 coin", {{6, {15000, 6000, 4000, 3000, 1500}}}, 10000, {6000, 4000}},
        {"small coins totalling target + 300 without an exact subset lose to it", {{6, {15000, 6000, 4300}}}, 10000, {15000}},
        {"no exact subset: one leaving at least a cent of change", {{6, {30000, 6000, 4500, 5200}}}, 10000, {6000, 5200}},
        {"a 3-confirmation coin waits while 6-confirmation coins suffice", {{6, {4000}}, {3, {9000}}}, 3000, {4000}},
        {"a 3-confirmation coin is taken in the second tier", {{6, {4000}}, {3, {9000}}}, 8000, {9000}},
        {"an unconfirmed coin from elsewhere is never taken", {{6, {4000}}, {0, {9000}}}, 8000, {}},
    };
    for (const Case& c : cases) {
        coins.Clear(wallet);
        for (const Group& g : c.vGroups)
            Receive(g.vValues, g.nDepth);
        // Random shuffles and subsets: the rule must hold every time.
        for (int nRun = 0; nRun < 20; nRun++) {
            LOCK2(cs_main, wallet.cs_wallet);
            CoinSet setCoins;
            int64_t nValueIn = -1;
            const bool fOk = wallet.SelectCoins(c.nTarget, setCoins, nValueIn);
            ASSERT_EQ(fOk, !c.picked.empty()) << c.name;
            if (!fOk)
                continue;
            EXPECT_EQ(Values(setCoins), c.picked) << c.name;
            int64_t nSum = 0;
            for (int64_t n : c.picked)
                nSum += n;
            EXPECT_EQ(nValueIn, nSum) << c.name;
        }
    }
}

TEST_F(WalletCoinsTest, SubsetSearchLogsWhatItTook)
{
    Receive({30000, 6000, 4500, 5200}, 6);
    LogTail log;
    LOCK2(cs_main, wallet.cs_wallet);
    CoinSet setCoins;
    int64_t nValueIn = 0;
    ASSERT_TRUE(wallet.SelectCoins(10000, setCoins, nValueIn));
    EXPECT_NE(log.Text().find("SelectCoins() best subset: 0.06 0.052 total 0.112\n"), std::string::npos) << log.Text();
}

TEST_F(WalletCoinsTest, OwnChangeNeedsOneConfirmationThenNone)
{
    // A payment of this wallet (it spends key 0's coin) with change to key 1, unconfirmed but
    // confirmed by the from-me rule, and a foreign coin at depth 1.
    CWalletTx& wtxCoin = Receive({50000}, 10);
    CWalletTx& wtxSent = Add(Tx({COutPoint(wtxCoin.GetHash(), 0)}, {Pay(20000, 5), Pay(29000, 1)}), 0);
    wtxSent.vSupportingTx.push_back(wtxCoin);
    wtxCoin.MarkSpent(0);
    Receive({7000}, 1);

    LOCK2(cs_main, wallet.cs_wallet);
    ASSERT_TRUE(wtxSent.IsConfirmed());
    std::vector<COutput> vCoins;
    wallet.AvailableCoins(vCoins);
    ASSERT_EQ(vCoins.size(), 2u);

    struct Case {
        int64_t nTarget;
        std::multiset<int64_t> picked;
    };
    // The foreign coin at depth 1 is taken only in the second tier, the unconfirmed change in
    // the third.
    const Case cases[] = {{7000, {7000}}, {29000, {29000}}, {36000, {7000, 29000}}, {36001, {}}};
    for (const Case& c : cases) {
        CoinSet setCoins;
        int64_t nValueIn = 0;
        EXPECT_EQ(wallet.SelectCoins(c.nTarget, setCoins, nValueIn), !c.picked.empty()) << c.nTarget;
        EXPECT_EQ(Values(setCoins), c.picked) << c.nTarget;
    }
    // Tier by tier: the change needs no confirmation only in the last one.
    CoinSet setCoins;
    int64_t nValueIn = 0;
    EXPECT_FALSE(wallet.SelectCoinsMinConf(29000, 1, 1, vCoins, setCoins, nValueIn));
    EXPECT_TRUE(wallet.SelectCoinsMinConf(29000, 0, 1, vCoins, setCoins, nValueIn));
}

TEST_F(WalletCoinsTest, AvailableCoinsSkipsWhatCannotBeSpent)
{
    CWalletTx& wtx = Add(Tx({Foreign(50)}, {Pay(1000), Pay(2000), Pay(3000), Pay(0), Pay(4000, 7)}), 6);
    wtx.MarkSpent(1);
    Receive({5000}, 0); // unconfirmed from elsewhere

    CTransaction txCoinbase;
    txCoinbase.vin.resize(1);
    txCoinbase.vout = {Pay(60000)};
    Add(txCoinbase, 19); // one block short of maturity
    txCoinbase.vout = {Pay(70000)};
    CWalletTx& wtxMature = Add(txCoinbase, 20);

    LOCK2(cs_main, wallet.cs_wallet);
    wallet.LockCoin(COutPoint(wtx.GetHash(), 2));
    std::vector<COutput> vCoins;
    vCoins.push_back(COutput(&wtx, 0, 0)); // emptied first
    wallet.AvailableCoins(vCoins);
    std::multiset<int64_t> values;
    for (const COutput& out : vCoins)
        values.insert(out.Value());
    EXPECT_EQ(values, (std::multiset<int64_t>{1000, 70000}));
    for (const COutput& out : vCoins)
        EXPECT_EQ(out.nConfirmDepth, out.pWalletTx == &wtxMature ? 20 : 6);

    wallet.AvailableCoins(vCoins, false);
    EXPECT_EQ(vCoins.size(), 3u); // the unconfirmed coin too

    std::vector<COutPoint> vLocked(1, COutPoint(uint256(1), 9)); // appended to
    wallet.ListLockedCoins(vLocked);
    EXPECT_EQ(vLocked, (std::vector<COutPoint>{COutPoint(uint256(1), 9), COutPoint(wtx.GetHash(), 2)}));
    EXPECT_TRUE(wallet.IsLockedCoin(wtx.GetHash(), 2));
    wallet.UnlockCoin(COutPoint(wtx.GetHash(), 5)); // absent: nothing happens
    EXPECT_TRUE(wallet.IsLockedCoin(wtx.GetHash(), 2));
    wallet.UnlockAllCoins();
    EXPECT_FALSE(wallet.IsLockedCoin(wtx.GetHash(), 2));
    wallet.AvailableCoins(vCoins);
    EXPECT_EQ(vCoins.size(), 3u); // the unlocked coin is back
    wallet.LockCoin(COutPoint(wtx.GetHash(), 0));
    wallet.UnlockCoin(COutPoint(wtx.GetHash(), 0));
    wallet.AvailableCoins(vCoins);
    EXPECT_EQ(vCoins.size(), 3u);
}

TEST_F(WalletCoinsTest, BalancesByConfirmationAndMaturity)
{
    Receive({1000, 2000}, 6);
    CWalletTx& wtxSpent = Receive({4000}, 2);
    wtxSpent.MarkSpent(0);
    Receive({8000}, 0);
    CTransaction txFar = Tx({Foreign(99)}, {Pay(16000)});
    txFar.nLockTime = TIP_HEIGHT + 5; // not final yet
    txFar.vin[0].nSequence = 0;
    Add(txFar, 0);
    CTransaction txCoinbase;
    txCoinbase.vin.resize(1);
    txCoinbase.vout = {Pay(32000), Pay(64000, 9)};
    Add(txCoinbase, 5);

    LOCK(cs_main);
    EXPECT_EQ(wallet.GetBalance(), 3000);
    EXPECT_EQ(wallet.GetUnconfirmedBalance(), 8000 + 16000);
    EXPECT_EQ(wallet.GetImmatureBalance(), 32000);
    // The one-walk form gives the same three sums.
    int64_t nBalance = -1, nUnconfirmed = -1, nImmature = -1;
    wallet.GetBalances(nBalance, nUnconfirmed, nImmature);
    EXPECT_EQ(nBalance, 3000);
    EXPECT_EQ(nUnconfirmed, 8000 + 16000);
    EXPECT_EQ(nImmature, 32000);
}

// A second pass over the same records answers from the caches: no ownership test at all.
TEST_F(WalletCoinsTest, CachedBalancePassTestsNoOwnership)
{
    for (int i = 0; i < 10; i++)
        Receive({1000 + i, 7}, i % 3 == 0 ? 0 : 1 + i);
    CWalletTx& wtxCoin = Receive({50000}, 25);
    CWalletTx& wtxSent = Add(Tx({COutPoint(wtxCoin.GetHash(), 0)}, {Pay(20000, 5), Pay(29000, 1)}), 0);
    wtxSent.vSupportingTx.push_back(wtxCoin);
    wtxCoin.MarkSpent(0);

    LOCK(cs_main);
    const int64_t nCold = wallet.GetBalance();
    EXPECT_GT(wallet.nOwnershipTests.load(), 0);
    EXPECT_EQ(nCold, 29000 + 6 * 7 + (1001 + 1002 + 1004 + 1005 + 1007 + 1008));
    wallet.nOwnershipTests = 0;
    EXPECT_EQ(wallet.GetBalance(), nCold);
    EXPECT_EQ(wallet.nOwnershipTests.load(), 0);

    // Invalidated caches are computed again.
    wallet.MarkDirty();
    EXPECT_EQ(wallet.GetBalance(), nCold);
    EXPECT_GT(wallet.nOwnershipTests.load(), 0);
}

TEST_F(WalletCoinsTest, AddressBalancesListSpentAddressesWithZero)
{
    CWalletTx& wtxA = Add(Tx({Foreign(0)}, {Pay(1000, 0), Pay(2000, 1), Pay(500, 8)}), 6);
    Add(Tx({Foreign(1)}, {Pay(4000, 1)}), 3);
    Add(Tx({Foreign(2)}, {Pay(8000, 2)}), 0); // unconfirmed from elsewhere: left out
    CWalletTx& wtxSpent = Add(Tx({Foreign(3)}, {Pay(16000, 3)}), 4);
    wtxSpent.MarkSpent(0);
    wtxA.MarkSpent(0);

    LOCK(cs_main);
    const std::map<CDestination, int64_t> expected = {{KeyDest(0), 0}, {KeyDest(1), 6000}, {KeyDest(3), 0}};
    EXPECT_TRUE(wallet.GetAddressBalances() == expected);
}

TEST_F(WalletCoinsTest, GroupingsJoinInputsAndTheirChange)
{
    CWalletTx& wtx0 = Add(Tx({Foreign(0)}, {Pay(1000, 0)}), 6);
    CWalletTx& wtx1 = Add(Tx({Foreign(1)}, {Pay(2000, 1)}), 5);
    CWalletTx& wtx3 = Add(Tx({Foreign(2)}, {Pay(3000, 3)}), 4); // only ever paid to, so far
    LockedSetAddressBookName(wallet, KeyDest(0), "zero");
    // Keys 0 and 1 spent together; key 2, unlabelled, takes the change; key 7 is somebody else.
    CWalletTx& wtxJoint = Add(Tx({COutPoint(wtx0.GetHash(), 0), COutPoint(wtx1.GetHash(), 0)}, {Pay(2500, 7), Pay(400, 2)}), 3);

    LOCK2(cs_main, wallet.cs_wallet);
    const std::set<std::set<CDestination> > expected = {{KeyDest(0), KeyDest(1), KeyDest(2)}, {KeyDest(3)}};
    EXPECT_TRUE(wallet.GetAddressGroupings() == expected);

    // Spending key 3 together with that change unites the two groups.
    Add(Tx({COutPoint(wtxJoint.GetHash(), 1), COutPoint(wtx3.GetHash(), 0)}, {Pay(3300, 7)}), 2);
    const std::set<std::set<CDestination> > merged = {{KeyDest(0), KeyDest(1), KeyDest(2), KeyDest(3)}};
    EXPECT_TRUE(wallet.GetAddressGroupings() == merged);
}
