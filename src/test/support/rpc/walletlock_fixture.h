// A file-backed wallet (WalletFileTest) as pwalletMain with a key pool of 2, for the key and
// wallet-security commands: the teardown stops the relock and top-up threads that
// walletpassphrase starts before the wallet goes. Used from the test's thread only.
#ifndef OSTRINE_TEST_SUPPORT_WALLETLOCK_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETLOCK_FIXTURE_H

#include "rpc/rpcwalletlock.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

class WalletCommandTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        SetKeyPoolSize(2);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        pwalletMain = pwallet.get();
    }
    void TearDown() override
    {
        StopWalletLockThreads();
        pwalletMain = nullptr;
        WalletFileTest::TearDown();
    }
};

#endif // OSTRINE_TEST_SUPPORT_WALLETLOCK_FIXTURE_H
