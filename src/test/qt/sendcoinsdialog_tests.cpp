// The send page over a wallet funded by the committed wallet chain on a node core: faulty fields
// turn red and nothing is sent; the confirmation question per recipient, always in OSN; a
// cancelled question, a refused unlock and a declined fee keep the entries; each result's
// warning; one empty entry after a payment; the delete buttons; URIs that fill the clear entry
// or add one, refused for another network; and URIs that arrive during a send, added after it.
#include "qt/sendcoinsdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsentry.h"
#include "qt/talvaneamountfield.h"
#include "qt/talvaneunits.h"
#include "test/support/qt/addressbook_fixture.h"
#include "test/support/qt/fundedwallet_fixture.h"
#include "test/support/qt/guitest_fixture.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Compared as an exact string with a widget's whole style sheet, so a change in spacing or colour
// notation fails the tests. An empty style sheet stands for a field that is not marked.
const char* const RED = "background:#FF8080";

// These helpers find widgets by object name. findChild gives null when no child matches, so
// renaming a field in the form makes the tests dereference a null pointer. The spin box inside the
// amount field is looked up by type alone, and that inner box, not the amount field, is what
// carries the red mark.
QValidatedLineEdit* PayTo(SendCoinsEntry* e) { return e->findChild<QValidatedLineEdit*>("payTo"); }
QValidatedLineEdit* LabelEdit(SendCoinsEntry* e) { return e->findChild<QValidatedLineEdit*>("addAsLabel"); }
TalvaneAmountField* Amount(SendCoinsEntry* e) { return e->findChild<TalvaneAmountField*>("payAmount"); }
QDoubleSpinBox* AmountBox(SendCoinsEntry* e) { return Amount(e)->findChild<QDoubleSpinBox*>(); }
QToolButton* DeleteButton(SendCoinsEntry* e) { return e->findChild<QToolButton*>("deleteButton"); }

// The amount goes in as text, so it is read in the display unit of the moment: "1.5" in OSN and
// "1500" in mOSN both give 150000 base units. The label is set after the address because a known
// address can bring its own label from the address book, which would overwrite an earlier one.
void Fill(SendCoinsEntry* e, const QString& address, const QString& label, const QString& amount)
{
    PayTo(e)->setText(address);
    LabelEdit(e)->setText(label);
    Amount(e)->setText(amount);
}

// A fixture key's address on the network the tests do not run on.
QString OtherNetworkAddress(int nKey)
{
    // The address text depends on the global network flag at the time of the call. The flag has to
    // be flipped back before returning, or every later address in the test would belong to the
    // wrong network.
    fTestNet = !fTestNet;
    const QString address = FixtureAddressText(nKey);
    fTestNet = !fTestNet;
    return address;
}

// The address with its last character replaced: still Base58, but the checksum fails.
QString WrongChecksum(const QString& address)
{
    QString wrong = address;
    // A final 'z' becomes 'y' and any other character becomes 'z', so the text really changes
    // whatever it ended in. The address must not be empty, since the index is size() - 1.
    wrong[wrong.size() - 1] = wrong.endsWith('z') ? 'y' : 'z';
    return wrong;
}

// Drives a real send page by its widgets. A test fills entries, puts the answers to the expected
// boxes in place, presses Send and then compares the entries, the wallet's transaction count and
// sometimes the memory pool with their state before. The answers must be in place first, because
// the click runs the whole attempt, modal boxes included, before PressSend() returns.
class SendPageTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        funded.reset(new FundedWallet());
        // A fatal failure here leaves SetUp() before the page exists. GoogleTest then skips the
        // test body but still runs TearDown(), where resetting the empty pointer does nothing.
        ASSERT_GT(funded->Funded(), 0);
        page.reset(new SendCoinsDialog());
        page->setModel(funded->Model());
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp(): the page uses the model owned by the funded wallet,
        // so it has to go first.
        page.reset();
        funded.reset();
        GuiTest::TearDown();
    }
    QPushButton* Button(const char* name) { return page->findChild<QPushButton*>(name); }
    void PressSend() { QTest::mouseClick(Button("sendButton"), Qt::LeftButton); }
    // The page's entries as (address, label, amount in base units).
    std::vector<std::tuple<QString, QString, qint64>> Entries()
    {
        std::vector<std::tuple<QString, QString, qint64>> entries;
        for (int i = 0; i < page->entryCount(); ++i) {
            const SendCoinsRecipient r = page->entry(i)->getValue();
            entries.emplace_back(r.address, r.label, r.amount);
        }
        return entries;
    }
    // Changes the unit through the options model, which the amount fields follow. A failed
    // ASSERT_TRUE leaves this helper alone, so the calling test records the failure but carries on
    // in the old unit.
    void SetDisplayUnit(int nUnit)
    {
        OptionsModel* options = funded->Options();
        ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), nUnit));
    }

    // Declared ahead of the page, so that member destruction also removes the page before the
    // wallet.
    std::unique_ptr<FundedWallet> funded;
    std::unique_ptr<SendCoinsDialog> page;
};

} // namespace

// A valid entry stands in front of the faulty one in each case. This shows that one bad entry
// stops the whole payment, and that the red mark lands on the faulty entry's own fields without
// touching its neighbour.
TEST_F(SendPageTest, FaultyFieldTurnsRedAndNothingIsSent)
{
    // The last case expects both fields red at once, so validation may not stop at the first fault
    // it finds in an entry.
    const struct {
        const char* name;
        QString address;
        const char* amount;
        bool fAddressRed;
        bool fAmountRed;
    } cases[] = {
        {"empty address", "", "1", true, false},
        {"wrong checksum", WrongChecksum(FixtureAddressText(6)), "1", true, false},
        {"another network", OtherNetworkAddress(6), "1", true, false},
        {"zero amount", FixtureAddressText(6), "0", false, true},
        {"zero with decimals", FixtureAddressText(6), "0.00", false, true},
        {"empty amount", FixtureAddressText(6), "", false, true},
        {"both", "", "", true, true},
    };
    // Taken once before the loop, because none of the cases may add a transaction.
    const size_t nTransactions = funded->NumTransactions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->clear();
        SendCoinsEntry* good = page->entry(0);
        Fill(good, FixtureAddressText(5), "Five", "1.5");
        SendCoinsEntry* bad = page->addEntry();
        Fill(bad, c.address, "Six", c.amount);
        // No box is expected. Should one appear anyway, it is answered with Cancel, so the test
        // fails on answered() instead of waiting for a user or paying.
        ModalBoxAnswerer box(QMessageBox::Cancel);
        PressSend();
        EXPECT_FALSE(box.answered()); // no question, no warning
        EXPECT_EQ(c.fAddressRed ? RED : "", PayTo(bad)->styleSheet());
        EXPECT_EQ(c.fAmountRed ? RED : "", AmountBox(bad)->styleSheet());
        EXPECT_EQ("", LabelEdit(bad)->styleSheet());
        // The valid entry is untouched.
        EXPECT_EQ("", PayTo(good)->styleSheet());
        EXPECT_EQ("", AmountBox(good)->styleSheet());
        // One OSN is 100000 base units, so the typed "1.5" reads back as 150000.
        EXPECT_EQ(std::make_tuple(FixtureAddressText(5), QString("Five"), qint64(150000)), Entries()[0]);
        EXPECT_EQ(2, page->entryCount());
        EXPECT_EQ(nTransactions, funded->NumTransactions());
    }
}

TEST_F(SendPageTest, QuestionListsEachRecipientInOSN)
{
    const QString a5 = FixtureAddressText(5), a6 = FixtureAddressText(6);
    // An empty label leaves its place empty, which gives the two spaces in "to  (" of the second
    // case. In the third, 1500 mOSN is still asked about as 1.50 OSN, and the label "<b>" must
    // arrive escaped, or it would act as markup in the question's rich text.
    const struct {
        const char* name;
        int nUnit;
        std::vector<std::tuple<QString, QString, const char*>> recipients; // address, label, amount typed
        QString question;
    } cases[] = {
        {"one", TalvaneUnits::OSN, {{a5, "Five", "1.5"}}, "Are you sure you want to send <b>1.50 OSN</b> to Five (" + a5 + ")?"},
        {"two, one without label", TalvaneUnits::OSN, {{a5, "Five", "1.5"}, {a6, "", "0.25"}},
         "Are you sure you want to send <b>1.50 OSN</b> to Five (" + a5 + ") and <b>0.25 OSN</b> to  (" + a6 + ")?"},
        {"label escaped, shown in mOSN", TalvaneUnits::mOSN, {{a5, "<b>", "1500"}},
         "Are you sure you want to send <b>1.50 OSN</b> to &lt;b&gt; (" + a5 + ")?"},
    };
    const size_t nTransactions = funded->NumTransactions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetDisplayUnit(c.nUnit);
        page->clear();
        for (size_t i = 0; i < c.recipients.size(); ++i) {
            SendCoinsEntry* e = i ? page->addEntry() : page->entry(0);
            Fill(e, std::get<0>(c.recipients[i]), std::get<1>(c.recipients[i]), std::get<2>(c.recipients[i]));
        }
        const auto before = Entries();
        ModalBoxAnswerer box(QMessageBox::Cancel);
        PressSend();
        // Fatal, because the lines below index shown[0].
        ASSERT_EQ(1, box.shown.size());
        EXPECT_EQ("Confirm send coins", box.shown[0].title);
        EXPECT_EQ(c.question, box.shown[0].text);
        EXPECT_EQ(QMessageBox::Question, box.shown[0].icon);
        EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, box.shown[0].buttons);
        // With Cancel as the default button, pressing Enter at the question does not pay.
        EXPECT_EQ(QMessageBox::Cancel, box.shown[0].defaultButton);
        EXPECT_EQ(before, Entries()); // cancelled: the entries stay
        EXPECT_EQ(nTransactions, funded->NumTransactions());
    }
}

TEST_F(SendPageTest, CancelRefusedUnlockAndDeclinedFeeKeepTheEntries)
{
    // The order matters: encryption is not undone between rounds, so the encrypted case has to
    // come last. Placed earlier, it would make the following cases stop at the unlock as well.
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool fEncrypt;
        bool fPayFee;
    } cases[] = {
        {"cancelled question", QMessageBox::Cancel, false, true},
        {"declined fee", QMessageBox::Yes, false, false},
        {"refused unlock", QMessageBox::Yes, true, true}, // nothing answers the unlock request
    };
    const size_t nTransactions = funded->NumTransactions();
    const unsigned long nPool = mempool.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fEncrypt) {
            ASSERT_TRUE(funded->Model()->setWalletEncrypted(true, PassphraseString("seven wet owls")));
        }
        FeeAnswer fee(c.fPayFee);
        page->clear();
        Fill(page->entry(0), FixtureAddressText(5), "Five", "1.5");
        // The second answer is for a result box that must not come. If one did, it would be closed
        // with Ok and the count of shown boxes would be 2.
        ModalBoxAnswerer box({c.answer, QMessageBox::Ok});
        PressSend();
        EXPECT_EQ(1, box.shown.size()); // the question alone: no result box
        // The fee is asked about once, in the declined case. A cancelled question ends the attempt
        // before that point, and so does a wallet that stays locked.
        EXPECT_EQ(c.answer == QMessageBox::Yes && !c.fEncrypt ? 1 : 0, fee.nAsked);
        EXPECT_EQ(std::make_tuple(FixtureAddressText(5), QString("Five"), qint64(150000)), Entries()[0]);
        EXPECT_EQ(nTransactions, funded->NumTransactions());
        EXPECT_EQ(nPool, mempool.size());
        // URIs are taken again.
        EXPECT_TRUE(page->handleURI("ostrine:" + FixtureAddressText(6)));
        // The entry still holds address 5, so the URI needs a second one. Finding it there at once
        // shows that the page no longer holds URIs back, as it does during a send.
        EXPECT_EQ(2, page->entryCount());
    }
}

// The text is a static function of status and fee, so results such as CommitFailed are checked
// here without having to provoke them. The empty texts belong to the results that show no box. The
// fee matters to OverBalanceWithFee, where 1000 base units read as 0.01 OSN.
TEST_F(SendPageTest, EachResultHasItsWarning)
{
    const struct {
        int status;
        qint64 fee;
        QString text;
    } cases[] = {
        {WalletModel::SendOk, 0, ""},
        {WalletModel::BadAmount, 0, "The amount to pay must be larger than 0."},
        {WalletModel::BadAddress, 0, "The recipient address is not valid, please recheck."},
        {WalletModel::OverBalance, 0, "The amount exceeds your balance."},
        {WalletModel::OverBalanceWithFee, 1000, "The total exceeds your balance when the 0.01 OSN transaction fee is included."},
        {WalletModel::RepeatedAddress, 0, "Duplicate address found, can only send to each address once per send operation."},
        {WalletModel::CreateFailed, 0, "Error: Transaction creation failed!"},
        {WalletModel::CommitFailed, 0,
         "Error: The transaction was rejected. This might happen if some of the coins in your wallet were already "
         "spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent here."},
        {WalletModel::UserAborted, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, SendCoinsDialog::sendResultText(c.status, c.fee)) << c.status;
}

TEST_F(SendPageTest, RefusalsShowOneWarningAndKeepTheEntries)
{
    const qint64 nBalance = funded->Model()->getBalance();
    // The first case asks for one OSN more than the balance. The last asks for exactly the
    // balance, so the amount alone fits and the fee of 1000 takes the total over; its text must
    // say 0.01 OSN although the page shows mOSN. The repeated address has two different amounts,
    // so the address alone makes it a duplicate.
    const struct {
        const char* name;
        int nUnit;
        int64_t nFee;
        std::vector<std::pair<QString, qint64>> recipients;
        QString text;
    } cases[] = {
        {"over the balance", TalvaneUnits::OSN, 0, {{FixtureAddressText(5), nBalance + 100000}}, "The amount exceeds your balance."},
        {"the same address twice", TalvaneUnits::OSN, 0, {{FixtureAddressText(5), 100000}, {FixtureAddressText(5), 200000}},
         "Duplicate address found, can only send to each address once per send operation."},
        {"the fee in OSN with mOSN shown", TalvaneUnits::mOSN, 1000, {{FixtureAddressText(5), nBalance}},
         "The total exceeds your balance when the 0.01 OSN transaction fee is included."},
    };
    // The fee is agreed to, so a declined fee cannot end an attempt quietly where a warning is
    // expected.
    FeeAnswer fee(true);
    const size_t nTransactions = funded->NumTransactions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetDisplayUnit(c.nUnit);
        // A global setting, assigned in each round so that no case runs with the fee of the one
        // before.
        nTransactionFee = c.nFee;
        page->clear();
        for (size_t i = 0; i < c.recipients.size(); ++i) {
            SendCoinsEntry* e = i ? page->addEntry() : page->entry(0);
            PayTo(e)->setText(c.recipients[i].first);
            // Set in base units rather than as text, so the amount stays the same whichever unit
            // is displayed.
            Amount(e)->setValue(c.recipients[i].second);
        }
        const auto before = Entries();
        ModalBoxAnswerer box({QMessageBox::Yes, QMessageBox::Ok});
        PressSend();
        // The question is box 0 and the warning box 1; both must have come before the warning is
        // examined.
        ASSERT_EQ(2, box.shown.size());
        EXPECT_EQ("Send Coins", box.shown[1].title);
        EXPECT_EQ(c.text, box.shown[1].text);
        EXPECT_EQ(QMessageBox::Warning, box.shown[1].icon);
        EXPECT_EQ(QMessageBox::Ok, box.shown[1].buttons);
        EXPECT_EQ(QMessageBox::Ok, box.shown[1].defaultButton);
        EXPECT_EQ(before, Entries());
        EXPECT_EQ(nTransactions, funded->NumTransactions());
    }
}

TEST_F(SendPageTest, PaymentLeavesOneEmptyEntry)
{
    FeeAnswer fee(true);
    Fill(page->entry(0), FixtureAddressText(5), "Five", "1.5");
    Fill(page->addEntry(), FixtureAddressText(6), "", "2");
    const size_t nTransactions = funded->NumTransactions();
    const unsigned long nPool = mempool.size();
    ModalBoxAnswerer box({QMessageBox::Yes, QMessageBox::Ok});
    PressSend();
    EXPECT_EQ(1, box.shown.size()); // SendOk shows nothing
    EXPECT_EQ(1, fee.nAsked);
    // Two recipients, but one transaction: a payment to several entries is sent as a whole.
    EXPECT_EQ(nTransactions + 1, funded->NumTransactions());
    EXPECT_EQ(nPool + 1, mempool.size());
    ASSERT_EQ(1, page->entryCount());
    EXPECT_TRUE(page->entry(0)->isClear());
    EXPECT_EQ(std::make_tuple(QString(), QString(), qint64(0)), Entries()[0]);
    EXPECT_FALSE(DeleteButton(page->entry(0))->isEnabled());
    EXPECT_TRUE(Button("sendButton")->isDefault());
    // The labels reach the book once the wallet's notices are delivered.
    AddressTableModel* book = funded->Model()->getAddressTableModel();
    // The wait runs the event loop, which delivers the queued notices, and returns as soon as the
    // label is there. The time limit is reached only on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return book->labelForAddress(FixtureAddressText(5)) == "Five"; }, GUI_HANG_GUARD_MS)) << "hang guard";
}

TEST_F(SendPageTest, DeleteButtonsNeedTwoEntries)
{
    EXPECT_FALSE(DeleteButton(page->entry(0))->isEnabled());
    QTest::mouseClick(Button("addButton"), Qt::LeftButton);
    ASSERT_EQ(2, page->entryCount());
    EXPECT_TRUE(DeleteButton(page->entry(0))->isEnabled());
    EXPECT_TRUE(DeleteButton(page->entry(1))->isEnabled());
    // Marks the second entry, so that after the deletion the survivor can be told from the one
    // removed.
    PayTo(page->entry(1))->setText(FixtureAddressText(6));
    QTest::mouseClick(DeleteButton(page->entry(0)), Qt::LeftButton);
    ASSERT_EQ(1, page->entryCount());
    // Asked from the page again, because the survivor has moved from index 1 to index 0.
    EXPECT_EQ(FixtureAddressText(6), PayTo(page->entry(0))->text()); // the other one went
    EXPECT_FALSE(DeleteButton(page->entry(0))->isEnabled());
    // Clear All leaves one empty entry.
    page->addEntry();
    QTest::mouseClick(Button("clearButton"), Qt::LeftButton);
    ASSERT_EQ(1, page->entryCount());
    EXPECT_TRUE(page->entry(0)->isClear());
}

TEST_F(SendPageTest, UrisFillTheClearEntryOrAddOne)
{
    const QString a5 = FixtureAddressText(5), a6 = FixtureAddressText(6);
    // A label or an amount alone does not make the entry hold something.
    Fill(page->entry(0), "", "typed", "3");
    // The URI replaces the typed label and amount too: "typed" and "3" give way to "Five" and
    // 150000.
    ASSERT_TRUE(page->handleURI("ostrine:" + a5 + "?label=Five&amount=1.5"));
    ASSERT_EQ(1, page->entryCount());
    EXPECT_EQ(std::make_tuple(a5, QString("Five"), qint64(150000)), Entries()[0]);
    // The form with slashes is taken as well. Entry 0 now holds an address, so a second entry is
    // added, with an empty label and amount 0 because the URI names neither.
    ASSERT_TRUE(page->handleURI("ostrine://" + a6));
    ASSERT_EQ(2, page->entryCount());
    EXPECT_EQ(std::make_tuple(a6, QString(), qint64(0)), Entries()[1]);

    // Refused: nothing is added.
    for (const QString& uri : {"ostrine:" + OtherNetworkAddress(5), "ostrine:" + WrongChecksum(a5),
                               "ostrine:" + a5 + "?amount=1.123456", "ostrine:" + a5 + "?req-message=x",
                               "other:" + a5}) {
        // The amount 1.123456 has six decimals, while 100000 base units to the OSN leave room for
        // five. A parameter starting with "req-" is one the reader must understand, so an unknown
        // one refuses the whole URI.
        EXPECT_FALSE(page->handleURI(uri)) << uri.toStdString();
        EXPECT_EQ(2, page->entryCount());
    }

    // A handed address goes the same way, into the clear entry or a new one.
    page->clear();
    page->setAddress(a5);
    ASSERT_EQ(1, page->entryCount());
    EXPECT_EQ(a5, PayTo(page->entry(0))->text());
    page->setAddress(a6);
    ASSERT_EQ(2, page->entryCount());
    EXPECT_EQ(a6, PayTo(page->entry(1))->text());
}

// While the question is open URIs are taken and kept; once the attempt has ended they join the
// page in their order: after a cancel beside the typed entry, after a payment in the empty page.
TEST_F(SendPageTest, UrisDuringASendAreAddedAfterIt)
{
    const QString a5 = FixtureAddressText(5), a6 = FixtureAddressText(6), a7 = FixtureAddressText(7);
    // After a cancel the typed entry keeps its place and both URIs follow it, making three
    // entries. After a payment the page has one clear entry, which the first URI fills, and the
    // second adds another, making two.
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        std::vector<std::tuple<QString, QString, qint64>> after;
    } cases[] = {
        {"cancelled", QMessageBox::Cancel,
         {{a5, "Five", 150000}, {a6, "Six", 100000}, {a7, "", 0}}},
        {"paid", QMessageBox::Yes, {{a6, "Six", 100000}, {a7, "", 0}}},
    };
    FeeAnswer fee(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->clear();
        Fill(page->entry(0), a5, "Five", "1.5");
        // Counted anew in each round, since the paid case adds a transaction.
        const size_t nTransactions = funded->NumTransactions();
        ModalBoxAnswerer box({c.answer});
        // Stays -1 if the question never opens, which the check for 1 below would catch.
        int nDuring = -1;
        // Runs inside PressSend(), while the question is open. The URI for the other network is
        // refused right here, so a URI is checked on arrival and not when it is later placed.
        box.onShown = [&](QMessageBox*) {
            EXPECT_TRUE(page->handleURI("ostrine:" + a6 + "?label=Six&amount=1"));
            EXPECT_TRUE(page->handleURI("ostrine:" + a7));
            EXPECT_FALSE(page->handleURI("ostrine:" + OtherNetworkAddress(8)));
            nDuring = page->entryCount();
        };
        PressSend();
        ASSERT_TRUE(box.answered());
        EXPECT_EQ(1, nDuring); // kept, not placed, while the question was open
        EXPECT_EQ(c.after, Entries());
        EXPECT_EQ(nTransactions + (c.answer == QMessageBox::Yes ? 1 : 0), funded->NumTransactions());
    }
}
