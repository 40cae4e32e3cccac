// The many-transaction wallet helper: its counts, its spread over heights and its unconfirmed
// tail, as the GUI figures rely on.
#include <gtest/gtest.h>

#include <set>

#include "node/main.h"
#include "test/support/wallet/manytx_fixture.h"

// Recounts the wallet that ManyTxWallet builds, transaction by transaction, against the tallies
// the helper reports, then checks how one more block shifts a transaction's depth. Both tests hold
// cs_main and cs_wallet, taken together through LOCK2, while they read depths.
TEST(ManyTxWallet, HoldsEveryKindAtManyHeights)
{
    ManyTxWallet many(10000, 400);
    CWallet& wallet = many.Wallet();
    LOCK2(cs_main, wallet.cs_wallet);
    ASSERT_EQ(10000u, wallet.Transactions().size());
    EXPECT_EQ(10000, many.Counts().Total());
    EXPECT_EQ(400, many.Counts().nUnconfirmed);

    std::set<int> setDepths;
    int nUnconfirmed = 0, nCoinbase = 0, nFromMe = 0, nImmature = 0;
    for (const auto& item : wallet.Transactions()) {
        const CWalletTx& wtx = item.second;
        const int nDepth = wtx.GetDepthInMainChain();
        setDepths.insert(nDepth);
        nUnconfirmed += nDepth == 0;
        nCoinbase += wtx.IsCoinBase();
        nFromMe += wtx.GetDebit() > 0;
        nImmature += wtx.IsCoinBase() && wtx.GetBlocksToMaturity() > 0;
    }
    EXPECT_EQ(400, nUnconfirmed);
    EXPECT_EQ(many.Counts().nMined, nCoinbase);
    // A positive debit means the wallet spent its own coins, which holds for sent and to-self
    // transactions alike, so only their sum can be compared.
    EXPECT_EQ(many.Counts().nSent + many.Counts().nToSelf, nFromMe);
    EXPECT_GT(nImmature, 0);
    EXPECT_GT(setDepths.size(), 1000u);
    EXPECT_GT(many.Counts().nSent, 2000);
    EXPECT_GT(many.Counts().nToSelf, 2000);
    EXPECT_GT(many.Counts().nMined, 400);
}

TEST(ManyTxWallet, EmptyBlockMovesTheBestHeight)
{
    ManyTxWallet many(200, 20);
    const int nTip = many.TipHeight();
    CWallet& wallet = many.Wallet();
    uint256 hashFirst;
    int nDepthBefore;
    {
        LOCK2(cs_main, wallet.cs_wallet);
        hashFirst = wallet.Transactions().begin()->first;
        nDepthBefore = wallet.Transactions().at(hashFirst).GetDepthInMainChain();
    }
    // The scope above has ended, so neither lock is held during this call.
    many.AddEmptyBlock();
    LOCK2(cs_main, wallet.cs_wallet);
    EXPECT_EQ(nTip + 1, nBestHeight);
    EXPECT_EQ(200u, wallet.Transactions().size());
    const int nDepthAfter = wallet.Transactions().at(hashFirst).GetDepthInMainChain();
    // The first hash in map order may belong to either kind: an unconfirmed transaction stays at
    // 0, a confirmed one at depth 5 goes to 6.
    EXPECT_EQ(nDepthBefore == 0 ? 0 : nDepthBefore + 1, nDepthAfter);
}
