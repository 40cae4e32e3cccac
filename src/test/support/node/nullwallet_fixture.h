// A wallet interface that holds nothing and ignores every notification: the base of the tests'
// stand-in wallets, which override only the calls they watch. No state, so no lock.
#ifndef OSTRINE_TEST_SUPPORT_NULLWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_NULLWALLET_FIXTURE_H

#include "node/walletregistry.h"

class NullWallet : public CWalletInterface
{
public:
    bool AddToWalletIfInvolvingMe(const uint256&, const CTransaction&, const CBlock*, bool, bool) override { return false; }
    void SetBestChain(const CBlockLocator&) override {}
    void UpdatedTransaction(const uint256&) override {}
    void PrintWallet(const CBlock&) override {}
    void CountRequest(const uint256&) override {}
    void ResendWalletTransactions() override {}
    bool GetTransaction(const uint256&, CMerkleTx&, bool&) override { return false; }
};

#endif // OSTRINE_TEST_SUPPORT_NULLWALLET_FIXTURE_H
