// A test of a file-backed wallet: bitdb over the test program's data directory (as the wallet
// directory fixture leaves it), a fresh "wallet.dat" and a CWallet over it, the options restored
// afterwards, and readers of the file's records by type. Used from the test's thread only.
#ifndef OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "test/support/core/util_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "wallet/wallet.h"

class WalletFileTest : public WalletDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string& WalletFile();
    // The records of one type in the file (the wallet's by default): the key's bytes after the
    // type string -> the value's bytes.
    static RawRecords RecordsOfType(const std::string& strType, const std::string& strFile = WalletFile());
    // The indexes of the file's "pool" records.
    static std::set<int64_t> PoolIndexesOnFile();
    // Sets "-keypool" for the rest of the test.
    static void SetKeyPoolSize(int64_t nSize);

    ArgsGuard args;
    std::unique_ptr<CWallet> pwallet;
};

// The file-backed wallet of WalletFileTest, set up from inside another test's fixture (a GUI
// test): Start in its SetUp, Stop in its TearDown.
class WalletFileEnv : public WalletFileTest
{
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    using WalletFileTest::PoolIndexesOnFile;
    using WalletFileTest::SetKeyPoolSize;
    using WalletFileTest::WalletFile;
    using WalletFileTest::pwallet;
};

#endif // OSTRINE_TEST_SUPPORT_WALLETFILE_FIXTURE_H
