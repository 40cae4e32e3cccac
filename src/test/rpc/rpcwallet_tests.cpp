// Wallet commands on addresses, accounts and balances through the command table, on a wallet
// over the committed wallet chain (rpcwallet_fixture.h).
#include "test/support/rpc/rpcwallet_fixture.h"

#include "node/main.h"
#include "test/support/core/keys_fixture.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

using namespace json;

TEST_F(RPCWalletTest, FixtureHoldsTheChainsPaymentsAtTheirDepths)
{
    LOCK2(cs_main, pwalletMain->cs_wallet);
    EXPECT_EQ(nBestHeight, WCHAIN_TIP);
    for (const WalletChainPayment& payment : WCHAIN_PAYMENTS) {
        const uint256 hash = WalletChainBlock(payment.nHeight).vtx[1].GetHash();
        ASSERT_EQ(pwalletMain->mapWallet.count(hash), 1u) << payment.nHeight;
        EXPECT_EQ(pwalletMain->mapWallet[hash].GetDepthInMainChain(), WCHAIN_TIP - payment.nHeight + 1);
    }
    EXPECT_EQ(pwalletMain->mapAddressBook[FixtureKey(WCHAIN_KEY_SMALL).GetPubKey().GetID()], "small");
    EXPECT_EQ(pwalletMain->mapAddressBook.count(FixtureKey(WCHAIN_KEY_CHANGE).GetPubKey().GetID()), 0u);
}

TEST_F(RPCWalletForkTest, ForkLeavesTheLastPaymentsUnconfirmedAndOrphansACoinbase)
{
    const CWalletTx& wtxOrphan = AddOrphanCoinbase(5 * WCHAIN_COIN);
    LOCK2(cs_main, pwalletMain->cs_wallet);
    EXPECT_EQ(wtxOrphan.GetDepthInMainChain(), 0);
    EXPECT_TRUE(wtxOrphan.IsCoinBase());
    EXPECT_EQ(pwalletMain->mapWallet[WalletChainBlock(60).vtx[1].GetHash()].GetDepthInMainChain(), 0);
    EXPECT_EQ(pwalletMain->mapWallet[WalletChainBlock(58).vtx[1].GetHash()].GetDepthInMainChain(), WCHAIN_FORK_TIP - 58 + 1);
}
