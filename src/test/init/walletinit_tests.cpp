// The wallet's start-up steps against the node core: registration once loaded, the rescan from
// the "bestblock" locator (or the genesis block with -rescan) with its log lines, and the
// unregistration before the wallet's deletion. Real "wallet.dat" in the test's data directory
// over the committed wallet chain on a node core over memory stores.
#include <gtest/gtest.h>

#include "init/walletinit.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

class WalletStartupTest : public WalletDirTest
{
protected:
    void SetUp() override
    {
        WalletDirTest::SetUp();
        node.reset(new NodeEnv());
        NodeEnv::ProcessAll(WalletChain());
        ASSERT_EQ(WCHAIN_TIP, nBestHeight);
        std::string strError, strWarning;
        ASSERT_TRUE(OpenWalletEnvironment(strError, strWarning)) << strError;
        std::string strErrors;
        ASSERT_TRUE(LoadMainWallet(strErrors, strWarning));
        ASSERT_EQ("", strErrors);
        for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
            ASSERT_TRUE(pwalletMain->AddKey(FixtureKey(n)));
    }
    void TearDown() override
    {
        CloseMainWallet();
        node.reset();
        WalletDirTest::TearDown();
    }
    // Points the wallet's locator at the main-chain block of nHeight.
    static void SetLocatorAt(int nHeight)
    {
        LOCK(cs_main);
        ASSERT_TRUE(CWalletDB("wallet.dat").WriteBestChainLocator(CBlockLocator(FindBlockByHeight(nHeight))));
    }

    ArgsGuard args;
    std::unique_ptr<NodeEnv> node;
};

TEST_F(WalletStartupTest, LoadedWalletIsRegisteredAndUnregisteredBeforeItsDeletion)
{
    EXPECT_EQ(1u, setpwalletRegistered.count(pwalletMain));
    CWalletInterface* pregistered = pwalletMain;
    CloseMainWallet();
    EXPECT_EQ(0u, setpwalletRegistered.count(pregistered));
    EXPECT_EQ(nullptr, pwalletMain);
}

TEST_F(WalletStartupTest, RescanRunsFromTheLocatorOrTheGenesisBlock)
{
    struct Case {
        const char* name;
        int nLocatorHeight; // -1: the first run's locator (the tip)
        bool fRescanOption;
        const char* pszLine; // nullptr: no rescan
        size_t nFound;
    };
    const size_t nAll = 3 + 1 + WCHAIN_SMALL_COUNT + 4;
    const Case cases[] = {
        {"first run: the locator names the tip", -1, false, nullptr, 0},
        {"locator at block 50", 50, false, "Rescanning last 10 blocks (from block 50)...\n", 4},
        {"-rescan: from the genesis block", -1, true, "Rescanning last 60 blocks (from block 0)...\n", nAll},
    };
    for (const Case& c : cases) {
        {
            LOCK(pwalletMain->cs_wallet);
            WalletInternals::Transactions(*pwalletMain).clear();
            WalletInternals::ForgetHistoryIndex(*pwalletMain);
        }
        if (c.nLocatorHeight >= 0)
            SetLocatorAt(c.nLocatorHeight);
        SetArg("-rescan", c.fRescanOption ? "1" : "0");
        LogTail log;
        RescanMainWallet();
        const std::string text = log.Text();
        if (c.pszLine) {
            EXPECT_NE(std::string::npos, text.find(c.pszLine)) << c.name;
            EXPECT_NE(std::string::npos, text.find(" rescan      ")) << c.name;
        } else {
            EXPECT_EQ(std::string::npos, text.find("Rescanning")) << c.name;
        }
        {
            LOCK(pwalletMain->cs_wallet);
            EXPECT_EQ(c.nFound, pwalletMain->Transactions().size()) << c.name;
        }
        // Afterwards the locator names the tip.
        CBlockLocator locator;
        ASSERT_TRUE(CWalletDB("wallet.dat").ReadBestChainLocator(locator));
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, locator.GetBlockIndex()) << c.name;
    }
}

} // namespace
