// The wallet transaction's amounts and their caches, spent flags, confirmation rule, request
// count and amount lists, its supporting transactions, and its steps to the memory pool, the
// peers and the wallet file. Ownership comes from a wallet holding fixture keys; chain positions
// from block-index entries (ChainFixture) or from the committed linear chain on a real node core
// (NodeEnv).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/relay.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

const int64_t COIN = ONE_COIN;

CDestination KeyDest(int n) { return FixtureKey(n).GetPubKey().GetID(); }

// A transaction spending the given outpoints (unsigned: ownership and amounts read no
// signature) to the given outputs.
CTransaction Tx(const std::vector<COutPoint>& vPrevout, const std::vector<CTxOut>& vOut, uint32_t nLockTime = 0)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevout)
        tx.vin.push_back(CTxIn(prevout));
    tx.vout = vOut;
    tx.nLockTime = nLockTime;
    return tx;
}

// An input nobody in these tests owns.
COutPoint Foreign(int n) { return COutPoint(uint256(1000 + n), 0); }

CTxOut Pay(int64_t nValue, int nKey) { return CTxOut(nValue, FixtureP2PKH(nKey)); }

CTransaction Coinbase(const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].scriptSig = CScript() << 1 << 2;
    tx.vout = vOut;
    return tx;
}

// A file-less wallet holding the given fixture keys.
struct KeyWallet {
    CWallet wallet;
    explicit KeyWallet(const std::vector<int>& vKeys)
    {
        for (int n : vKeys)
            EXPECT_TRUE(wallet.AddKey(FixtureKey(n)));
    }
    // Stores tx as a record bound to the wallet and returns the stored record.
    CWalletTx& Add(const CMerkleTx& tx)
    {
        CWalletTx& wtx = WalletInternals::Transactions(wallet)[tx.GetHash()];
        wtx = CWalletTx(&wallet, tx);
        return wtx;
    }
};

// Puts tx into the block-index entry as that block's only transaction, so its empty branch
// leads to the entry's Merkle root.
CMerkleTx InBlock(const CTransaction& tx, CBlockIndex* pindex)
{
    CMerkleTx mtx(tx);
    pindex->hashMerkleRoot = tx.GetHash();
    mtx.hashBlock = pindex->GetBlockHash();
    mtx.nIndex = 0;
    return mtx;
}

} // namespace

TEST(WalletTxAmounts, SpentFlagsBeyondTheStoredFlags)
{
    KeyWallet w({0});
    CWalletTx& wtx = w.Add(Tx({Foreign(0)}, {Pay(1 * COIN, 0), Pay(2 * COIN, 0), Pay(4 * COIN, 0)}));
    wtx.vSpentFlags = {0}; // shorter than the outputs, as an old record may be

    EXPECT_FALSE(wtx.IsSpent(2)); // missing entries are unspent
    EXPECT_EQ(wtx.GetAvailableCredit(), 7 * COIN);
    wtx.MarkSpent(2);
    EXPECT_EQ(wtx.vSpentFlags, (std::vector<char>{0, 0, 1})); // grown to the outputs
    EXPECT_TRUE(wtx.IsSpent(2));
    EXPECT_EQ(wtx.GetAvailableCredit(), 3 * COIN); // the mark invalidated the cache
    wtx.MarkSpent(2);
    EXPECT_EQ(wtx.GetAvailableCredit(), 3 * COIN);

    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {"IsSpent", [&] { wtx.IsSpent(3); }, "CWalletTx::IsSpent() : nOut out of range"},
        {"MarkSpent", [&] { wtx.MarkSpent(3); }, "CWalletTx::MarkSpent() : nOut out of range"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
    }

    // Merging sets flags below both lengths only, and says whether anything changed.
    EXPECT_FALSE(wtx.MergeSpentFlags({0, 0, 1, 1}));
    EXPECT_TRUE(wtx.MergeSpentFlags({1}));
    EXPECT_EQ(wtx.vSpentFlags, (std::vector<char>{1, 0, 1}));
    EXPECT_EQ(wtx.GetAvailableCredit(), 2 * COIN);
}

TEST(WalletTxAmounts, AvailableCreditOutOfRange)
{
    KeyWallet w({0});
    struct Case {
        std::vector<CTxOut> vout;
        const char* text;
    };
    const Case cases[] = {
        {{Pay(MONEY_LIMIT + 1, 0)}, "CWallet::GetCredit() : value out of range"},
        {{Pay(MONEY_LIMIT + 1, 5)}, "CWallet::GetCredit() : value out of range"}, // not mine, still checked
        {{Pay(MONEY_LIMIT, 0), Pay(1, 0)}, "CWalletTx::GetAvailableCredit() : value out of range"},
    };
    for (const Case& c : cases) {
        CWalletTx& wtx = w.Add(Tx({Foreign(0)}, c.vout));
        try {
            wtx.GetAvailableCredit();
            ADD_FAILURE() << c.text << ": no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// The caches hold until invalidated; InvalidateCaches spares the immature credit.
TEST(WalletTxAmounts, InvalidateCachesSparesTheImmatureCredit)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(6, FixtureTimeAt);
    KeyWallet w({});

    const CTransaction txParent = Tx({Foreign(0)}, {Pay(10 * COIN, 0)});
    w.Add(txParent);
    const CWalletTx& wtx = w.Add(Tx({COutPoint(txParent.GetHash(), 0)}, {Pay(9 * COIN, 0)}));
    const CWalletTx& wcb = w.Add(InBlock(Coinbase({Pay(3000 * COIN, 0)}), v[1])); // depth 5

    EXPECT_EQ(wtx.GetDebit(), 0);
    EXPECT_EQ(wtx.GetCredit(), 0);
    EXPECT_EQ(wtx.GetAvailableCredit(), 0);
    EXPECT_EQ(wtx.GetChangeTotal(), 0);
    EXPECT_EQ(wcb.GetMaturingCredit(), 0);

    ASSERT_TRUE(w.wallet.AddKey(FixtureKey(0)));
    // Still the cached amounts: nothing was invalidated.
    EXPECT_EQ(wtx.GetDebit(), 0);
    EXPECT_EQ(wtx.GetCredit(), 0);

    for (auto& item : WalletInternals::Transactions(w.wallet))
        item.second.InvalidateCaches();
    EXPECT_EQ(wtx.GetDebit(), 10 * COIN);
    EXPECT_EQ(wtx.GetCredit(), 9 * COIN);
    EXPECT_EQ(wtx.GetAvailableCredit(), 9 * COIN);
    EXPECT_EQ(wtx.GetChangeTotal(), 9 * COIN); // own key, no label
    EXPECT_TRUE(wtx.IsSentByMe());
    EXPECT_EQ(wcb.GetMaturingCredit(), 0);              // spared
    EXPECT_EQ(wcb.GetMaturingCredit(false), 3000 * COIN); // recomputed on request
    EXPECT_EQ(wcb.GetMaturingCredit(), 3000 * COIN);

    // A label makes the output a payment: no longer change.
    LockedSetAddressBookName(w.wallet, KeyDest(0), "label");
    for (auto& item : WalletInternals::Transactions(w.wallet))
        item.second.InvalidateCaches();
    EXPECT_EQ(wtx.GetChangeTotal(), 0);
}

TEST(WalletTxAmounts, CoinbaseCountsOnceMature)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(6, FixtureTimeAt);
    KeyWallet w({0});
    const CWalletTx& wcb = w.Add(InBlock(Coinbase({Pay(3000 * COIN, 0), Pay(5 * COIN, 4)}), v[1]));

    ASSERT_EQ(wcb.GetDepthInMainChain(), 5);
    EXPECT_EQ(wcb.GetCredit(), 0);
    EXPECT_EQ(wcb.GetAvailableCredit(), 0);
    EXPECT_EQ(wcb.GetMaturingCredit(), 3000 * COIN); // the outputs that are mine

    CBlockIndex* ptip = v.back();
    while (ptip->nHeight < 20) // depth 20: mature
        ptip = chain.Add(ptip, FixtureTimeAt(ptip->nHeight + 1));
    ChainFixture::Activate(ptip);
    ASSERT_EQ(wcb.GetBlocksToMaturity(), 0);
    EXPECT_EQ(wcb.GetMaturingCredit(), 0);
    EXPECT_EQ(wcb.GetCredit(), 3000 * COIN);
    EXPECT_EQ(wcb.GetAvailableCredit(), 3000 * COIN);

    // Off the main chain a coinbase is immature and in no chain: nothing at all.
    ChainFixture::Activate(v[0]);
    const CWalletTx& wcbOff = w.Add(InBlock(Coinbase({Pay(7 * COIN, 0)}), chain.Add(v[0], FixtureTimeAt(1) + 1)));
    EXPECT_EQ(wcbOff.GetMaturingCredit(), 0);
    EXPECT_EQ(wcbOff.GetCredit(), 0);
}

TEST(WalletTxAmounts, PaymentToOwnLabelledAddressIsInBothLists)
{
    KeyWallet w({0, 1});
    LockedSetAddressBookName(w.wallet, KeyDest(0), "savings");
    const CTransaction txParent = Tx({Foreign(0)}, {Pay(10 * COIN, 0)});
    w.Add(txParent);

    LogTail log;
    CScript scriptOdd = CScript() << OP_RETURN;
    CWalletTx& wtx = w.Add(Tx({COutPoint(txParent.GetHash(), 0)},
                              {Pay(3 * COIN, 2), Pay(2 * COIN, 0), Pay(4 * COIN, 1), CTxOut(COIN / 2, scriptOdd)}));
    wtx.strSendingAccount = "alice";

    DestinationAmountList lstReceived, lstSent;
    int64_t nFee = -1;
    std::string strAccount;
    wtx.GetAmounts(lstReceived, lstSent, nFee, strAccount);
    EXPECT_EQ(nFee, COIN / 2);
    EXPECT_EQ(strAccount, "alice");
    // Change (own key 1, no label) is in neither list; the odd script has no destination.
    const DestinationAmountList sent = {{KeyDest(2), 3 * COIN}, {KeyDest(0), 2 * COIN}, {CNoDestination(), COIN / 2}};
    const DestinationAmountList received = {{KeyDest(0), 2 * COIN}};
    EXPECT_TRUE(lstSent == sent);
    EXPECT_TRUE(lstReceived == received);
    EXPECT_NE(log.Text().find("CWalletTx::GetAmounts: Unknown transaction type found, txid " + wtx.GetHash().ToString() + "\n"),
              std::string::npos);

    // Received from elsewhere: no debit, so no sent list, no fee, and key 1 counts as received.
    CWalletTx& wtxIn = w.Add(Tx({Foreign(1)}, {Pay(6 * COIN, 1), Pay(1 * COIN, 3)}));
    wtxIn.GetAmounts(lstReceived, lstSent, nFee, strAccount);
    EXPECT_EQ(nFee, 0);
    EXPECT_TRUE(lstSent.empty());
    EXPECT_TRUE(lstReceived == (DestinationAmountList{{KeyDest(1), 6 * COIN}}));

    struct Case {
        const CWalletTx* pwtx;
        const char* account;
        int64_t nRecv, nSent, nFee;
    };
    const Case cases[] = {
        {&wtx, "alice", 0, 3 * COIN + 2 * COIN + COIN / 2, COIN / 2}, // the sending account
        {&wtx, "savings", 2 * COIN, 0, 0},                             // by the label
        {&wtx, "", 0, 0, 0},
        {&wtxIn, "", 6 * COIN, 0, 0}, // unlabelled receipts belong to ""
        {&wtxIn, "savings", 0, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t nRecv = -1, nSent = -1, nFeeAmount = -1;
        c.pwtx->GetAccountAmounts(c.account, nRecv, nSent, nFeeAmount);
        EXPECT_EQ(nRecv, c.nRecv) << c.account;
        EXPECT_EQ(nSent, c.nSent) << c.account;
        EXPECT_EQ(nFeeAmount, c.nFee) << c.account;
    }
}

TEST(WalletTxAmounts, RequestCount)
{
    KeyWallet w({0});
    const uint256 hashBlock(77), hashOtherBlock(78);
    struct Case {
        const char* name;
        bool fCoinbase;
        uint256 hashBlock;
        int nTxTally;    // -1: no entry
        int nBlockTally; // -1: no entry
        int nExpected;
    };
    const Case cases[] = {
        {"never committed", false, 0, -1, -1, -1},
        {"committed, unasked, unmined", false, 0, 0, -1, 0},
        {"committed, unasked, in somebody else's block", false, hashOtherBlock, 0, -1, 1},
        {"committed, unasked, in a block asked for", false, hashBlock, 0, 3, 3},
        {"asked for twice", false, hashBlock, 2, 5, 2},
        {"coinbase without block", true, 0, 4, -1, -1},
        {"coinbase, its block asked for", true, hashBlock, -1, 4, 4},
        {"coinbase, block not tracked", true, hashOtherBlock, 4, -1, -1},
    };
    for (const Case& c : cases) {
        CMerkleTx mtx(c.fCoinbase ? Coinbase({Pay(COIN, 0)}) : Tx({Foreign(0)}, {Pay(COIN, 0)}));
        mtx.hashBlock = c.hashBlock;
        const CWalletTx& wtx = w.Add(mtx);
        WalletInternals::RequestTally(w.wallet).clear();
        if (c.nTxTally >= 0)
            WalletInternals::RequestTally(w.wallet)[wtx.GetHash()] = c.nTxTally;
        if (c.nBlockTally >= 0)
            WalletInternals::RequestTally(w.wallet)[c.hashBlock] = c.nBlockTally;
        EXPECT_EQ(wtx.GetRequestCount(), c.nExpected) << c.name;
    }

    // The node core's count reaches only hashes the wallet tracks.
    WalletInternals::RequestTally(w.wallet).clear();
    WalletInternals::RequestTally(w.wallet)[hashBlock] = 0;
    w.wallet.CountRequest(hashBlock);
    w.wallet.CountRequest(hashOtherBlock);
    EXPECT_EQ(LockedRequestTally(w.wallet), (std::map<uint256, int>{{hashBlock, 1}}));
}

TEST(WalletTxAmounts, ConfirmedByTheFromMeRule)
{
    ChainFixture chain;
    std::vector<CBlockIndex*> v = chain.Build(6, FixtureTimeAt);
    KeyWallet w({0});

    const CMerkleTx mtxConfirmed = InBlock(Tx({Foreign(0)}, {Pay(10 * COIN, 0), Pay(10 * COIN, 0)}), v[3]);
    const CWalletTx& wConfirmed = w.Add(mtxConfirmed);
    ASSERT_EQ(wConfirmed.GetDepthInMainChain(), 3);
    const CTransaction txMine = Tx({COutPoint(mtxConfirmed.GetHash(), 0)}, {Pay(9 * COIN, 5), Pay(COIN / 2, 0)});
    const CTransaction txMineChild = Tx({COutPoint(txMine.GetHash(), 1)}, {Pay(COIN / 4, 6)});
    const CTransaction txForeignParent = Tx({Foreign(2)}, {Pay(2 * COIN, 0)});
    const CTransaction txMixed = Tx({COutPoint(mtxConfirmed.GetHash(), 1), COutPoint(txForeignParent.GetHash(), 0)}, {Pay(COIN, 6)});
    w.Add(txMine);
    w.Add(txForeignParent);

    struct Case {
        const char* name;
        CTransaction tx;
        std::vector<CMerkleTx> vSupporting;
        bool fConfirmed;
    };
    CTransaction txNonFinal = txMine;
    txNonFinal.nLockTime = 1000; // a height above the tip, with an input not final
    txNonFinal.vin[0].nSequence = 0;
    const Case cases[] = {
        {"sent by me from confirmed coins", txMine, {mtxConfirmed}, true},
        {"sent by me, its confirmed parent not kept as supporting", txMine, {}, false},
        {"received from elsewhere", Tx({Foreign(3)}, {Pay(COIN, 0)}), {}, false},
        {"not final", txNonFinal, {mtxConfirmed}, false},
        {"my unconfirmed parent, both supporting", txMineChild, {mtxConfirmed, CMerkleTx(txMine)}, true},
        {"my unconfirmed parent without its own parent", txMineChild, {CMerkleTx(txMine)}, false},
        {"an unconfirmed parent not sent by me", txMixed, {mtxConfirmed, CMerkleTx(txForeignParent)}, false},
    };
    for (const Case& c : cases) {
        CWalletTx wtx(&w.wallet, c.tx);
        wtx.vSupportingTx = c.vSupporting;
        EXPECT_EQ(wtx.IsConfirmed(), c.fConfirmed) << c.name;
    }
    EXPECT_TRUE(wConfirmed.IsConfirmed()); // in the main chain, whoever sent it
}

TEST(WalletTxAmounts, TxTimePrefersTheSmartTime)
{
    CWalletTx wtx;
    wtx.nReceivedTime = 1000;
    EXPECT_EQ(wtx.GetTxTime(), 1000);
    wtx.nSmartTime = 900;
    EXPECT_EQ(wtx.GetTxTime(), 900);
}

// Chain steps on the committed linear chain. Its block 57 (index 56) holds a spend of block 3's
// coinbase with an output no later block spends; block 59 spends its other two.
class WalletTxChainTest : public WalletFileTest
{
protected:
    static const size_t SPEND_BLOCK = 56;
    static const CTransaction& Spend57() { return LinearChain()[SPEND_BLOCK].vtx[1]; }
    // Coinbases of these heights are never spent in the linear chain.
    static const CTransaction& UnspentCoinbase(int nHeight) { return LinearChain()[nHeight - 1].vtx[0]; }
};

TEST_F(WalletTxChainTest, NoSupportingTransactionsAtDepthThree)
{
    NodeEnv env;
    const CTransaction& txParent = LinearChain()[2].vtx[0];
    ASSERT_EQ(Spend57().vin[0].prevout.hash, txParent.GetHash());

    LOCK(cs_main);
    WalletInternals::Transactions(*pwallet)[txParent.GetHash()] = CWalletTx(pwallet.get(), txParent);
    CWalletTx wtx(pwallet.get(), Spend57());

    struct Case {
        size_t nBlocks; // blocks of the linear chain connected
        int nDepth;
        size_t nSupporting;
    };
    const Case cases[] = {{SPEND_BLOCK, 0, 1}, {SPEND_BLOCK + 1, 1, 1}, {SPEND_BLOCK + 2, 2, 1}, {SPEND_BLOCK + 3, 3, 0}};
    size_t nConnected = 0;
    for (const Case& c : cases) {
        for (; nConnected < c.nBlocks; nConnected++)
            ASSERT_TRUE(NodeEnv::Process(LinearChain()[nConnected])) << "block " << nConnected;
        wtx.vSupportingTx.assign(2, CMerkleTx()); // emptied first
        wtx.AddSupportingTransactions();
        EXPECT_EQ(wtx.GetDepthInMainChain(), c.nDepth);
        ASSERT_EQ(wtx.vSupportingTx.size(), c.nSupporting) << "depth " << c.nDepth;
        if (c.nSupporting) {
            EXPECT_EQ(wtx.vSupportingTx[0].GetHash(), txParent.GetHash());
        }
    }
}

TEST_F(WalletTxChainTest, SupportingAncestorsComeDeepestFirst)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain(), 22);
    // A is unconfirmed and kept by the wallet; P, its parent, is not in the wallet.
    const CTransaction& txP = UnspentCoinbase(5);
    const CTransaction txA = Tx({COutPoint(txP.GetHash(), 0)}, {Pay(COIN, 0)});
    const CTransaction txB = Tx({COutPoint(txA.GetHash(), 0)}, {Pay(COIN / 2, 3)});
    LOCK(cs_main);
    WalletInternals::Transactions(*pwallet)[txA.GetHash()] = CWalletTx(pwallet.get(), txA);
    CWalletTx wtxB(pwallet.get(), txB);
    wtxB.AddSupportingTransactions();
    ASSERT_EQ(wtxB.vSupportingTx.size(), 1u); // P is found nowhere
    EXPECT_EQ(wtxB.vSupportingTx[0].GetHash(), txA.GetHash());

    // Once A carries P among its own supporting copies, P is taken from there, deepest first.
    WalletInternals::Transactions(*pwallet)[txA.GetHash()].vSupportingTx.push_back(CMerkleTx(txP));
    wtxB.AddSupportingTransactions();
    ASSERT_EQ(wtxB.vSupportingTx.size(), 2u);
    EXPECT_EQ(wtxB.vSupportingTx[0].GetHash(), txP.GetHash());
    EXPECT_EQ(wtxB.vSupportingTx[0].GetDepthInMainChain(), 22 - 5 + 1); // its branch refreshed
    EXPECT_EQ(wtxB.vSupportingTx[1].GetHash(), txA.GetHash());
}

TEST_F(WalletTxChainTest, AcceptAndRelayOnlyWhatIsNotInABlock)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain(), SPEND_BLOCK + 1);
    const CTransaction& txCoin = UnspentCoinbase(10);
    CTransaction tx;
    ASSERT_TRUE(FixtureSpend({{&txCoin, 0}}, {CTxOut(txCoin.vout[0].nValue, FixtureP2PKH(1))}, tx));
    CWalletTx wtx(pwallet.get(), tx);

    LOCK(cs_main);
    EXPECT_TRUE(wtx.AcceptWalletTransaction(true));
    EXPECT_TRUE(mempool.exists(tx.GetHash()));
    EXPECT_FALSE(wtx.AcceptWalletTransaction(true)); // the pool's refusal is the result

    // A double spend is refused when inputs are verified.
    CTransaction txDouble;
    ASSERT_TRUE(FixtureSpend({{&txCoin, 0}}, {CTxOut(1000, FixtureP2PKH(2))}, txDouble));
    CWalletTx wtxDouble(pwallet.get(), txDouble);
    EXPECT_FALSE(wtxDouble.AcceptWalletTransaction(true));
    EXPECT_FALSE(mempool.exists(txDouble.GetHash()));

    LogTail log;
    wtx.RelayWalletTransaction();
    CWalletTx wtxSpendMined(pwallet.get(), Spend57());
    wtxSpendMined.SetMerkleBranch(&LinearChain()[SPEND_BLOCK]);
    ASSERT_GT(wtxSpendMined.GetDepthInMainChain(), 0);
    wtxSpendMined.RelayWalletTransaction();
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, tx.GetHash())), 1u);
        EXPECT_EQ(mapRelay.count(CInv(INV_TX, wtxSpendMined.GetHash())), 0u);
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Relaying wtx " + tx.GetHash().ToString() + "\n"), std::string::npos);
    EXPECT_EQ(text.find("Relaying wtx " + wtxSpendMined.GetHash().ToString()), std::string::npos);

    // Unconfirmed supporting transactions go out with it; a coinbase never does.
    CTransaction txChild;
    ASSERT_TRUE(FixtureSpend({{&tx, 0}}, {CTxOut(tx.vout[0].nValue, FixtureP2PKH(0))}, txChild));
    CWalletTx wtxChild(pwallet.get(), txChild);
    CTransaction txOther;
    ASSERT_TRUE(FixtureSpend({{&UnspentCoinbase(11), 0}}, {CTxOut(5000, FixtureP2PKH(0))}, txOther));
    CMerkleTx mtxCoinbase(UnspentCoinbase(12));
    wtxChild.vSupportingTx = {CMerkleTx(txOther), mtxCoinbase};
    wtxChild.RelayWalletTransaction();
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, txChild.GetHash())), 1u);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, txOther.GetHash())), 1u);
    EXPECT_EQ(mapRelay.count(CInv(INV_TX, mtxCoinbase.GetHash())), 0u); // no block known, still not relayed
}

TEST_F(WalletTxChainTest, WriteToDiskStoresTheRecord)
{
    CWalletTx wtx(pwallet.get(), Tx({Foreign(0)}, {Pay(COIN, 0), Pay(2 * COIN, 1)}));
    wtx.MarkSpent(1);
    wtx.strSendingAccount = "bob";
    const unsigned int nUpdatedBefore = nWalletDBUpdated;
    ASSERT_TRUE(wtx.WriteToDisk());
    EXPECT_GT(nWalletDBUpdated, nUpdatedBefore);
    {
        CWalletDB walletdb(pwallet->strDbFileName, "r");
        CWalletTx back;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), wtx.GetHash()), back));
        EXPECT_EQ(back.GetHash(), wtx.GetHash());
        EXPECT_EQ(back.vSpentFlags, (std::vector<char>{0, 1}));
        EXPECT_EQ(back.strSendingAccount, "bob");
    }

    // A refused put is reported; nothing is retried.
    DBFaultPlan plan;
    plan.FailAt(DBFault::Write, 1);
    wtx.strSendingAccount = "carol";
    EXPECT_FALSE(wtx.WriteToDisk());
    EXPECT_EQ(plan.Calls(DBFault::Write), 1);
    CWalletDB walletdb(pwallet->strDbFileName, "r");
    CWalletTx back;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), wtx.GetHash()), back));
    EXPECT_EQ(back.strSendingAccount, "bob");
}
