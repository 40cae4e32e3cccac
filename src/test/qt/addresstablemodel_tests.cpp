// The address-book model over a file-backed wallet with fixture keys 10..13 and a key pool: its rows and roles,
// the edit statuses of setData, removeRows and addRow, the notices that do not fit, and rows that
// change only once the wallet's queued notice has arrived; always under the model checker.
#include "qt/addresstablemodel.h"

#include "qt/guiutil.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/qt/addressbook_fixture.h"
#include "util/util.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>

#include <algorithm>
#include <random>

namespace {

const char* const PASS = "four grey geese";

QString Address(int nKey) { return FixtureAddressText(nKey); }

// The starting book has three entries: key 1 as "shop" and key 2 without a label for sending, key
// 13 for receiving. Edits go to the wallet first, and the model's rows follow when Deliver() runs
// the queued notices, so the tests look at the wallet and at the rows separately.
class AddressTableModelTest : public AddressBookTest
{
protected:
    // Checks the model's row signals and indexes against Qt's model rules while a test changes it.
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override
    {
        AddressBookTest::SetUp();
        // Set before the models start, so key 2 is among the rows loaded at the start and needs no
        // Deliver().
        LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), ""); // sending, no label
        StartModels();
        tester = CheckModel(model);
    }
    void TearDown() override
    {
        // Goes first, while the model it watches still exists.
        tester.reset();
        AddressBookTest::TearDown();
    }
    QStringList Addresses() const
    {
        QStringList list;
        for (int row = 0; row < model->rowCount(); row++)
            list << model->index(row, AddressTableModel::Address).data(Qt::EditRole).toString();
        return list;
    }
    // "<absent>" keeps a missing row apart from a row whose label is empty.
    QString LabelAt(const QString& address, int role = Qt::EditRole) const
    {
        const int row = model->lookupAddress(address);
        return row < 0 ? QString("<absent>") : model->index(row, AddressTableModel::Label).data(role).toString();
    }
    // The address must have a row: for others lookupAddress gives -1, which goes to index()
    // unchecked.
    QModelIndex Cell(const QString& address, int column) const { return model->index(model->lookupAddress(address), column); }
    // Counts the wallet's entries, not the model's rows: the two differ between an edit and the
    // delivery of its notice.
    size_t BookSize()
    {
        LOCK(pwallet->cs_wallet);
        return pwallet->AddressBook().size();
    }
    // The network flag is global and decides how an address is encoded. It is turned only while
    // the text is made and then turned back, so the model later judges that text under the test's
    // own network.
    static QString OtherNetworkAddress(int nKey)
    {
        fTestNet = !fTestNet;
        const QString address = Address(nKey);
        fTestNet = !fTestNet;
        return address;
    }
};

} // namespace

TEST_F(AddressTableModelTest, RowsSortedByAddressWithTypesFontsAndFlags)
{
    QStringList expected{Address(13), Address(1), Address(2)};
    // Key numbers say nothing about the order of the address texts, so the expected order is
    // computed.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Addresses());
    EXPECT_EQ(2, model->columnCount());
    EXPECT_EQ("Label", model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ("Address", model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());

    // The type belongs to the row: it is read from the label column here and from the address
    // column below.
    EXPECT_EQ("R", Cell(Address(13), 0).data(AddressTableModel::AddressTypeRole).toString());
    EXPECT_EQ("S", Cell(Address(1), 1).data(AddressTableModel::AddressTypeRole).toString());
    EXPECT_EQ(GUIUtil::talvaneAddressFont(), Cell(Address(1), 1).data(Qt::FontRole).value<QFont>());
    // A cell that gives no font passes as well, since an empty variant converts to a default
    // QFont.
    EXPECT_EQ(QFont(), Cell(Address(1), 0).data(Qt::FontRole).value<QFont>());
    EXPECT_FALSE(Cell(Address(1), 0).data(Qt::ToolTipRole).isValid());

    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    EXPECT_EQ(base | Qt::ItemIsEditable, model->flags(Cell(Address(13), 0)));
    EXPECT_EQ(base, model->flags(Cell(Address(13), 1))); // a receiving address stays
    EXPECT_EQ(base | Qt::ItemIsEditable, model->flags(Cell(Address(1), 1)));
    EXPECT_EQ(Qt::NoItemFlags, model->flags(QModelIndex()));
}

TEST_F(AddressTableModelTest, NoLabelIsShownButNotEdited)
{
    EXPECT_EQ("(no label)", LabelAt(Address(2), Qt::DisplayRole));
    EXPECT_EQ("", LabelAt(Address(2), Qt::EditRole));
    EXPECT_EQ("shop", LabelAt(Address(1), Qt::DisplayRole));
    EXPECT_EQ("", model->labelForAddress(Address(2)));
    EXPECT_EQ("shop", model->labelForAddress(Address(1)));
    EXPECT_EQ("", model->labelForAddress(Address(5)));     // not in the book
    EXPECT_EQ("", model->labelForAddress("no address")); // no address at all
    // The empty label above cannot tell an unlabelled entry from an unknown address; the row
    // lookup can.
    EXPECT_EQ(-1, model->lookupAddress(Address(5)));
}

TEST_F(AddressTableModelTest, SetDataStatuses)
{
    struct Case {
        const char* what;
        QString address; // the row
        int column;
        QString value;
        bool fResult;
        AddressTableModel::AddressEditStatus status;
    };
    // An entry's own address is in the book too, yet setting it again gives NoChanges and not
    // AddressDuplicate: the comparison with the old value comes before the search for duplicates.
    const Case cases[] = {
        {"the same label", Address(1), 0, "shop", false, AddressTableModel::NoChanges},
        {"the same address", Address(1), 1, Address(1), false, AddressTableModel::NoChanges},
        {"no address", Address(1), 1, "1nonsense", false, AddressTableModel::AddressInvalid},
        {"an empty address", Address(1), 1, "", false, AddressTableModel::AddressInvalid},
        {"the other network's address", Address(1), 1, OtherNetworkAddress(5), false, AddressTableModel::AddressInvalid},
        {"a sending entry's address", Address(1), 1, Address(2), false, AddressTableModel::AddressDuplicate},
        {"a receiving entry's address", Address(1), 1, Address(13), false, AddressTableModel::AddressDuplicate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is false for an unchanged value as well as for a refused one, so only the
        // status tells them apart.
        EXPECT_EQ(c.fResult, model->setData(Cell(c.address, c.column), c.value, Qt::EditRole));
        EXPECT_EQ(c.status, model->lastEditStatus());
        // Without this, a change wrongly made in the wallet would not yet show in the rows, and
        // the label check below would prove nothing.
        Deliver();
        EXPECT_EQ(3u, BookSize());
        EXPECT_EQ("shop", LabelAt(Address(1)));
    }
    EXPECT_FALSE(model->setData(Cell(Address(1), 0), "other", Qt::DisplayRole)); // only the edit role
    EXPECT_FALSE(model->setData(QModelIndex(), "other", Qt::EditRole));
}

TEST_F(AddressTableModelTest, EditsShowOnlyOnceTheNoticeArrives)
{
    ASSERT_TRUE(model->setData(Cell(Address(1), 0), "market", Qt::EditRole));
    EXPECT_EQ(AddressTableModel::OK, model->lastEditStatus());
    EXPECT_EQ("shop", LabelAt(Address(1)));
    EXPECT_EQ("market", model->labelForAddress(Address(1))); // the wallet has it already
    Deliver();
    EXPECT_EQ("market", LabelAt(Address(1)));

    // A sending address moves: the old row goes and the new one comes with the label.
    ASSERT_TRUE(model->setData(Cell(Address(1), 1), Address(5), Qt::EditRole));
    // The wallet has moved the entry already, but the old row keeps its place and text until the
    // notices are delivered.
    EXPECT_EQ(Address(1), Cell(Address(1), 1).data(Qt::EditRole).toString());
    Deliver();
    EXPECT_EQ(-1, model->lookupAddress(Address(1)));
    EXPECT_EQ("market", LabelAt(Address(5)));
    // One row went and one came, so the count is again three.
    EXPECT_EQ(3, model->rowCount());
}

TEST_F(AddressTableModelTest, RemoveRowsDeletesOneSendingRowOnly)
{
    // Rows are ordered by address text, so their numbers have to be looked up. They stay valid
    // until the real removal, because the refused calls change nothing.
    const int receiving = model->lookupAddress(Address(13));
    const int sending = model->lookupAddress(Address(1));
    // Two rows at once are refused even when the first is a sending entry.
    EXPECT_FALSE(model->removeRows(sending, 2));
    EXPECT_FALSE(model->removeRows(receiving, 1));
    // The rows are 0 to 2, so 3 is just past the end.
    EXPECT_FALSE(model->removeRows(3, 1));
    EXPECT_FALSE(model->removeRows(-1, 1));
    Deliver();
    EXPECT_EQ(3u, BookSize());
    EXPECT_EQ(3, model->rowCount());

    ASSERT_TRUE(model->removeRows(sending, 1));
    EXPECT_EQ(2u, BookSize());
    EXPECT_EQ(3, model->rowCount()); // until the notice arrives
    Deliver();
    EXPECT_EQ(2, model->rowCount());
    EXPECT_EQ(-1, model->lookupAddress(Address(1)));
}

TEST_F(AddressTableModelTest, AddRowStatuses)
{
    struct Case {
        const char* what;
        QString type;
        QString address;
        AddressTableModel::AddressEditStatus status;
    };
    // The last case shows that the empty return value, not the status, marks a failure: an unknown
    // type adds nothing and still leaves OK. The case before it ended with AddressDuplicate, so
    // the status is also set anew by the call.
    const Case cases[] = {
        {"invalid", AddressTableModel::Send, "1nonsense", AddressTableModel::AddressInvalid},
        {"the other network's", AddressTableModel::Send, OtherNetworkAddress(6), AddressTableModel::AddressInvalid},
        {"a sending entry", AddressTableModel::Send, Address(2), AddressTableModel::AddressDuplicate},
        {"a receiving entry", AddressTableModel::Send, Address(13), AddressTableModel::AddressDuplicate},
        {"an unknown type", "X", Address(6), AddressTableModel::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("", model->addRow(c.type, "new", c.address).toStdString());
        EXPECT_EQ(c.status, model->lastEditStatus());
    }
    Deliver();
    EXPECT_EQ(3u, BookSize());

    // The unknown type above used the same address; it is accepted now because that attempt left
    // no entry behind.
    EXPECT_EQ(Address(6), model->addRow(AddressTableModel::Send, "friend", Address(6)));
    EXPECT_EQ(-1, model->lookupAddress(Address(6)));
    Deliver();
    EXPECT_EQ("friend", LabelAt(Address(6)));
    EXPECT_EQ("S", Cell(Address(6), 0).data(AddressTableModel::AddressTypeRole).toString());
}

TEST_F(AddressTableModelTest, ReceivingRowsComeFromTheKeyPool)
{
    // For a receiving entry the address argument is not used: the wallet supplies the address, and
    // the return value is the only way to learn it.
    const QString address = model->addRow(AddressTableModel::Receive, "salary", "ignored");
    ASSERT_TRUE(CTalvaneAddress(address.toStdString()).IsValid()) << address.toStdString();
    EXPECT_EQ(AddressTableModel::OK, model->lastEditStatus());
    Deliver();
    EXPECT_EQ("salary", LabelAt(address));
    EXPECT_EQ("R", Cell(address, 0).data(AddressTableModel::AddressTypeRole).toString());
}

TEST_F(AddressTableModelTest, LockedWalletWhoseDialogIsCancelledGivesUnlockFailed)
{
    ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString(PASS)));
    ASSERT_TRUE(pwallet->IsLocked());
    Deliver();
    int nAsked = 0;
    // The handler only counts and unlocks nothing, so the wallet is still locked when the request
    // returns, just as after a cancelled dialog.
    QObject::connect(walletModel.get(), &WalletModel::requireUnlock, [&nAsked] { nAsked++; }); // cancelled
    // Counted after encryption, so that only what addRow does can make a difference.
    const size_t nBook = BookSize();
    EXPECT_EQ("", model->addRow(AddressTableModel::Receive, "salary", "").toStdString());
    EXPECT_EQ(AddressTableModel::UnlockFailed, model->lastEditStatus());
    // One request only: a cancelled unlock is not asked for again.
    EXPECT_EQ(1, nAsked);
    EXPECT_EQ(nBook, BookSize());
    EXPECT_TRUE(pwallet->IsLocked());
}

TEST_F(AddressTableModelTest, NoticesThatDoNotFitAreLoggedAndChangeNothing)
{
    struct Case {
        QString address;
        int status;
        const char* log;
    };
    const Case cases[] = {
        {Address(1), CT_NEW, "Warning: AddressTablePriv::updateEntry: Got CT_NOW, but entry is already in model\n"},
        {Address(7), CT_UPDATED, "Warning: AddressTablePriv::updateEntry: Got CT_UPDATED, but entry is not in model\n"},
        {Address(7), CT_DELETED, "Warning: AddressTablePriv::updateEntry: Got CT_DELETED, but entry is not in model\n"},
    };
    const QStringList before = Addresses();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        LogTail log;
        // Called directly, without the wallet or its queue, so the effect is there at once. The
        // label "x" would show if the CT_NEW for an existing row overwrote "shop".
        model->updateEntry(c.address, "x", false, c.status);
        EXPECT_NE(std::string::npos, log.Text().find(c.log)) << log.Text();
        EXPECT_EQ(before, Addresses());
        EXPECT_EQ("shop", LabelAt(Address(1)));
    }
    // A deletion of an address that was never in the book comes from the wallet the same way.
    LogTail log;
    // The wallet sends its notice even though it had nothing to delete.
    LockedDelAddressBookName(*pwallet, FixtureKeyDest(8));
    Deliver();
    EXPECT_NE(std::string::npos, log.Text().find("Got CT_DELETED, but entry is not in model")) << log.Text();
    EXPECT_EQ(before, Addresses());
}

TEST_F(AddressTableModelTest, NoticesInAnyOrderKeepTheRowsSorted)
{
    std::mt19937 rng(30);
    // Keys 1, 2 and 13 are left out because they have rows already, and a CT_NEW for them would be
    // refused.
    std::vector<int> keys{3, 4, 5, 6, 7, 8, 9, 0};
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<int> present;
    for (int nKey : keys) {
        model->updateEntry(Address(nKey), QString::number(nKey), false, CT_NEW);
        present.push_back(nKey);
        // The third key brings the size to 3 and one is removed, leaving 2; each later key brings
        // it to 3 again. So the eight insertions come with six deletions, and two keys remain at
        // the end.
        if (present.size() % 3 == 0) {
            // Any of the three may go, also the one just inserted.
            const int nGone = present[rng() % present.size()];
            model->updateEntry(Address(nGone), "", false, CT_DELETED);
            present.erase(std::find(present.begin(), present.end(), nGone));
        }
        QStringList sorted = Addresses();
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, Addresses());
        // The three starting rows are never touched here: the count is 4 after the first key and 5
        // after each later one.
        ASSERT_EQ((int)present.size() + 3, model->rowCount());
    }
    // The third argument decides the type: the row came in as a sending entry with false, and true
    // turns it into a receiving one in place.
    model->updateEntry(Address(present[0]), "renamed", true, CT_UPDATED);
    EXPECT_EQ("renamed", LabelAt(Address(present[0])));
    EXPECT_EQ("R", Cell(Address(present[0]), 0).data(AddressTableModel::AddressTypeRole).toString());
}
