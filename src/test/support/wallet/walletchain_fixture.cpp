/*
 * Loads two block lists on first use and runs the first through the node into a wallet that holds
 * the keys it pays.
 */
#include "test/support/wallet/walletchain_fixture.h"

#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

const std::vector<CBlock>& WalletChain()
{
    static const std::vector<CBlock> v = Blocks("chainwallet.txt");
    return v;
}

const std::vector<CBlock>& WalletForkChain()
{
    static const std::vector<CBlock> v = Blocks("chainwalletfork.txt");
    return v;
}

int FundFromWalletChain(CWallet& wallet)
{
    // The keys go in before the scan, which looks for transactions that concern keys the wallet
    // already has.
    for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
        EXPECT_TRUE(wallet.AddKey(FixtureKey(n)));
    NodeEnv::ProcessAll(WalletChain());
    LOCK2(cs_main, wallet.cs_wallet);
    const int nAdded = wallet.ScanForWalletTransactions(pindexGenesisBlock, true);
    EXPECT_GT(nAdded, 0);
    EXPECT_TRUE(wallet.TopUpKeyPool());
    return nAdded;
}
