// A GUI test over a file-backed wallet (so the key pool works) with fixture keys 10..13, a key
// pool of two, the receiving entry of key 13 labelled "savings" and the sending entry of key 1
// labelled "shop", and a wallet model (no options model) over it. The wallet's notices reach the
// models only through Deliver. Test thread (the GUI thread) only.
#ifndef OSTRINE_TEST_SUPPORT_QT_ADDRESSBOOK_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_ADDRESSBOOK_FIXTURE_H

#include "qt/addresstablemodel.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/qt/addresstext_fixture.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <QCoreApplication>

#include <memory>

class AddressBookTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        env.Start();
        env.SetKeyPoolSize(2);
        pwallet = env.pwallet.get();
        AddFixtureKeys(*pwallet, 10, 13);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        LockedSetAddressBookName(*pwallet, FixtureKeyDest(13), "savings");
        LockedSetAddressBookName(*pwallet, FixtureKeyDest(1), "shop");
    }
    void TearDown() override
    {
        walletModel.reset();
        env.Stop();
        GuiTest::TearDown();
    }
    // The wallet model over the book as it stands; model is its address table model.
    void StartModels()
    {
        walletModel.reset(new WalletModel(pwallet, nullptr));
        model = walletModel->getAddressTableModel();
    }
    // Delivers the wallet's queued notices.
    static void Deliver() { QCoreApplication::sendPostedEvents(); }
    // The label of the address's row (edit form), or "<absent>".
    QString LabelOf(const QString& address) const
    {
        const int row = model->lookupAddress(address);
        return row < 0 ? QString("<absent>") : model->index(row, AddressTableModel::Label).data(Qt::EditRole).toString();
    }

    WalletFileEnv env;
    CWallet* pwallet = nullptr;
    std::unique_ptr<WalletModel> walletModel;
    AddressTableModel* model = nullptr;
};

#endif // OSTRINE_TEST_SUPPORT_QT_ADDRESSBOOK_FIXTURE_H
