// A GUI test over an in-memory wallet of fixture keys 10..13 whose records a CoinChain places at
// chosen depths, with the receiving entry of key 13 labelled "savings" and the sending entry of
// key 1 labelled "shop"; the options and wallet models over it come from StartWalletModel. Test
// thread (the GUI thread) only.
#ifndef OSTRINE_TEST_SUPPORT_QT_MEMORYWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_MEMORYWALLET_FIXTURE_H

#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "wallet/wallet.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <memory>

class MemoryWalletTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        AddFixtureKeys(wallet, 10, 13);
        LockedSetAddressBookName(wallet, FixtureKeyDest(13), "savings");
        LockedSetAddressBookName(wallet, FixtureKeyDest(1), "shop");
    }
    void TearDown() override
    {
        walletModel.reset();
        options.reset();
        GuiTest::TearDown();
    }
    // The options model and a wallet model over what the wallet holds now.
    void StartWalletModel()
    {
        options.reset(new OptionsModel());
        walletModel.reset(new WalletModel(&wallet, options.get()));
    }

    CWallet wallet;
    CoinChain chain;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
};

#endif // OSTRINE_TEST_SUPPORT_QT_MEMORYWALLET_FIXTURE_H
