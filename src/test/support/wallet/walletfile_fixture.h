// A test with a file-backed wallet: WalletDirTest's clean data directory, a fresh "wallet.dat"
// created in it and a CWallet over that file, deleted before the environment is shut down. Runs
// in the test's thread; the wallet's cs_wallet and bitdb's cs_db guard what they guard.
#ifndef OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H

#include <memory>
#include <string>

#include "test/support/wallet/walletdir_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

class WalletFileTest : public WalletDirTest
{
protected:
    void SetUp() override
    {
        WalletDirTest::SetUp();
        {
            CWalletDB create(WALLET_FILE, "cr+");
        }
        pwallet.reset(new CWallet(WALLET_FILE));
    }
    void TearDown() override
    {
        pwallet.reset();
        WalletDirTest::TearDown();
    }

    static constexpr const char* WALLET_FILE = "wallet.dat";
    std::unique_ptr<CWallet> pwallet;
};

#endif // OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H
