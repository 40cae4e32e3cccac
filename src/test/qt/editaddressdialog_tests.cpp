// The edit address dialog over the address-book model of a file-backed wallet with a key pool:
// the status-to-box table in all four modes, the generated receiving address, and the edit
// modes that stay open on a refused address and move an entry with its newly typed label, and
// every mode staying open on a label that cannot be written.
#include "qt/editaddressdialog.h"

#include "test/support/qt/addressbook_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>

namespace {

// Drives the edit address dialog against a wallet's address book and checks three things: whether
// it was accepted, which message box it showed and what the book holds afterwards. A test builds a
// dialog for one mode, attaches the model, loads a row in the edit modes, fills the fields and
// calls Press(). Deliver() comes before a changed label or row count is read back from the model.
// The fixture starts with two rows: the sending address 1, labelled "shop", and the receiving
// address 13, labelled "savings".
QString Address(int nKey) { return FixtureAddressText(nKey); }

class EditAddressDialogTest : public AddressBookTest
{
protected:
    void SetUp() override
    {
        AddressBookTest::SetUp();
        StartModels();
    }
    // The name is the widget's object name in the form. An unknown name gives null, which the
    // callers dereference directly, so renaming a field there means changing these tests too.
    static QLineEdit* Field(EditAddressDialog& dlg, const char* name) { return dlg.findChild<QLineEdit*>(name); }
    // Fills the dialog, presses OK and answers any box; what the box showed, if any.
    struct Outcome {
        bool fAccepted = false;
        QList<ShownMessageBox> shown;
    };
    // The caller fills the fields beforehand. The spy and the answerer must both exist before
    // accept(), because a modal box opened inside it would block until something answers it.
    // Acceptance is read from the signal, and exactly one emission counts.
    Outcome Press(EditAddressDialog& dlg)
    {
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        ModalBoxAnswerer answerer;
        dlg.accept();
        Outcome outcome;
        outcome.fAccepted = accepted.size() == 1;
        outcome.shown = answerer.shown;
        return outcome;
    }
};

// Both texts keep the %1 marker, which each case replaces through arg(); an empty address
// therefore shows as a pair of quotes with nothing between them.
const QString INVALID = "The entered address \"%1\" is not a valid Ostrine address.";
const QString DUPLICATE = "The entered address \"%1\" is already in the address book.";

// An address the dialog refuses and the box's text for it.
struct RefusalCase {
    const char* what;
    QString address;
    QString text;
};

} // namespace

TEST_F(EditAddressDialogTest, TitlesAndTheAddressFieldByMode)
{
    const struct {
        EditAddressDialog::Mode mode;
        const char* title;
        bool fAddressEnabled;
    } cases[] = {
        {EditAddressDialog::NewReceiving, "New receiving address", false},
        {EditAddressDialog::NewSending, "New sending address", true},
        {EditAddressDialog::EditReceiving, "Edit receiving address", false},
        {EditAddressDialog::EditSending, "Edit sending address", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // No model is attached, so the title and the state of the address field must come from the
        // mode alone.
        EditAddressDialog dlg(c.mode);
        EXPECT_EQ(c.title, dlg.windowTitle().toStdString());
        EXPECT_EQ(c.fAddressEnabled, Field(dlg, "addressEdit")->isEnabled());
        // The length limit and the window size do not depend on the mode, so they stand here and
        // not in the table.
        EXPECT_EQ(35, Field(dlg, "addressEdit")->maxLength());
        EXPECT_EQ(QSize(457, 126), dlg.size());
    }
}

TEST_F(EditAddressDialogTest, NewSendingRefusalsShowTheAddressAsTyped)
{
    // The duplicate check covers the whole book: an address already listed as receiving is refused
    // as a new sending address just like one listed as sending.
    const RefusalCase cases[] = {
        {"empty", "", INVALID.arg("")},
        {"partial", "1ab", INVALID.arg("1ab")},
        {"a sending entry", Address(1), DUPLICATE.arg(Address(1))},
        {"a receiving entry", Address(13), DUPLICATE.arg(Address(13))},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditAddressDialog dlg(EditAddressDialog::NewSending);
        dlg.setModel(model);
        // The label is valid in every case, which leaves the address as the cause of the refusal.
        Field(dlg, "labelEdit")->setText("new");
        dlg.setAddress(c.address);
        const Outcome outcome = Press(dlg);
        EXPECT_FALSE(outcome.fAccepted);
        ASSERT_EQ(1, outcome.shown.size());
        EXPECT_EQ("New sending address", outcome.shown[0].title.toStdString());
        EXPECT_EQ(c.text.toStdString(), outcome.shown[0].text.toStdString());
        EXPECT_EQ(QMessageBox::Warning, outcome.shown[0].icon);
        EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Ok), outcome.shown[0].buttons);
    }
    // Four refusals later the book still has just the two rows it started with.
    EXPECT_EQ(2, model->rowCount());
}

TEST_F(EditAddressDialogTest, NewSendingAndNewReceivingAccept)
{
    EditAddressDialog sending(EditAddressDialog::NewSending);
    sending.setModel(model);
    Field(sending, "labelEdit")->setText("friend");
    Field(sending, "addressEdit")->setText(Address(6));
    const Outcome sent = Press(sending);
    EXPECT_TRUE(sent.fAccepted);
    EXPECT_TRUE(sent.shown.isEmpty());
    EXPECT_EQ(Address(6), sending.getAddress());

    EditAddressDialog receiving(EditAddressDialog::NewReceiving);
    receiving.setModel(model);
    Field(receiving, "labelEdit")->setText("salary");
    receiving.setAddress(Address(7)); // the disabled field is ignored
    const Outcome received = Press(receiving);
    EXPECT_TRUE(received.fAccepted);
    // After acceptance getAddress() returns the address the wallet supplied, not the text preset
    // above.
    const QString generated = receiving.getAddress();
    EXPECT_TRUE(CTalvaneAddress(generated.toStdString()).IsValid());
    EXPECT_NE(Address(7), generated);
    Deliver();
    EXPECT_EQ("friend", LabelOf(Address(6)));
    EXPECT_EQ("salary", LabelOf(generated));
    // LabelOf() gives "<absent>" for an address without a row, so the preset address was not
    // stored on the side.
    EXPECT_EQ("<absent>", LabelOf(Address(7)));
}

TEST_F(EditAddressDialogTest, NewReceivingOnALockedWalletWhoseDialogIsCancelled)
{
    ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("nine blue kites")));
    Deliver();
    // Counted after the encryption's own notifications were delivered, so that a later difference
    // can come from the dialog alone.
    const int nRows = model->rowCount();
    EditAddressDialog dlg(EditAddressDialog::NewReceiving);
    dlg.setModel(model);
    const Outcome outcome = Press(dlg); // nobody answers requireUnlock: cancelled
    EXPECT_FALSE(outcome.fAccepted);
    ASSERT_EQ(1, outcome.shown.size());
    EXPECT_EQ("Could not unlock wallet.", outcome.shown[0].text.toStdString());
    EXPECT_EQ("New receiving address", outcome.shown[0].title.toStdString());
    // A failed unlock is shown as critical, whereas a refused address is shown as a warning.
    EXPECT_EQ(QMessageBox::Critical, outcome.shown[0].icon);
    Deliver();
    EXPECT_EQ(nRows, model->rowCount());
}

TEST_F(EditAddressDialogTest, EditReceivingChangesTheLabelOnly)
{
    EditAddressDialog dlg(EditAddressDialog::EditReceiving);
    dlg.setModel(model);
    // lookupAddress() turns the address into the row number loadRow() expects; both fields are
    // then filled from that row.
    dlg.loadRow(model->lookupAddress(Address(13)));
    EXPECT_EQ(Address(13), Field(dlg, "addressEdit")->text());
    EXPECT_EQ("savings", Field(dlg, "labelEdit")->text());
    Field(dlg, "labelEdit")->setText("rainy day");
    const Outcome outcome = Press(dlg);
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_TRUE(outcome.shown.isEmpty());
    // The label was written first and the untouched address afterwards, so the final status is
    // NoChanges although the entry did change. The dialog must accept that status and not take it
    // for a failure.
    EXPECT_EQ(AddressTableModel::NoChanges, model->lastEditStatus()); // the address cell came last
    EXPECT_EQ(Address(13), dlg.getAddress());
    Deliver();
    EXPECT_EQ("rainy day", LabelOf(Address(13)));
}

// A refused address keeps the edit dialog open with the status table's warning.
TEST_F(EditAddressDialogTest, EditSendingStaysOpenOnARefusedAddress)
{
    const RefusalCase cases[] = {
        {"emptied", "", INVALID.arg("")},
        {"partial", "1ab", INVALID.arg("1ab")},
        {"another entry's", Address(13), DUPLICATE.arg(Address(13))},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        EditAddressDialog dlg(EditAddressDialog::EditSending);
        dlg.setModel(model);
        // Each case can load the same entry again because the refusal before it left address 1 in
        // place, which the label check at the end of the loop confirms.
        dlg.loadRow(model->lookupAddress(Address(1)));
        Field(dlg, "addressEdit")->setText(c.address);
        const Outcome outcome = Press(dlg);
        EXPECT_FALSE(outcome.fAccepted);
        ASSERT_EQ(1, outcome.shown.size());
        EXPECT_EQ("Edit sending address", outcome.shown[0].title.toStdString());
        EXPECT_EQ(c.text.toStdString(), outcome.shown[0].text.toStdString());
        Deliver();
        EXPECT_EQ("shop", LabelOf(Address(1)));
    }
}

// One submit that changes both moves the entry to the new address with the new label.
TEST_F(EditAddressDialogTest, EditSendingMovesTheEntryWithTheNewLabel)
{
    EditAddressDialog dlg(EditAddressDialog::EditSending);
    dlg.setModel(model);
    dlg.loadRow(model->lookupAddress(Address(1)));
    Field(dlg, "labelEdit")->setText("market");
    Field(dlg, "addressEdit")->setText(Address(5));
    const Outcome outcome = Press(dlg);
    EXPECT_TRUE(outcome.fAccepted);
    EXPECT_EQ(Address(5), dlg.getAddress());
    Deliver();
    EXPECT_EQ("<absent>", LabelOf(Address(1)));
    EXPECT_EQ("market", LabelOf(Address(5)));
    // The count stays at two because the entry moved; a copy under the new address would make it
    // three.
    EXPECT_EQ(2, model->rowCount());
    // The model could lag behind or hide a leftover, so the wallet's own map is checked as well,
    // under its lock. The lock is taken after Deliver() and held to the end of the test.
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(0u, pwallet->AddressBook().count(FixtureKeyDest(1)));
}

// A label that does not reach the wallet file keeps the dialog open in every mode with the
// write failure's box, never closing as if it were saved.
TEST_F(EditAddressDialogTest, ALabelThatCannotBeWrittenKeepsTheDialogOpen)
{
    // An empty row or address means that the step is skipped. The sending edit retypes its own
    // address 1, so the label is the one thing that changes and the failure cannot be a refused
    // address.
    const struct {
        EditAddressDialog::Mode mode;
        const char* title;
        QString row;     // the row an edit mode loads
        QString address; // typed in the sending modes
    } cases[] = {
        {EditAddressDialog::NewSending, "New sending address", "", Address(6)},
        {EditAddressDialog::NewReceiving, "New receiving address", "", ""},
        {EditAddressDialog::EditReceiving, "Edit receiving address", Address(13), ""},
        {EditAddressDialog::EditSending, "Edit sending address", Address(1), Address(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EditAddressDialog dlg(c.mode);
        dlg.setModel(model);
        if (!c.row.isEmpty())
            dlg.loadRow(model->lookupAddress(c.row));
        Field(dlg, "labelEdit")->setText("unwritten");
        if (!c.address.isEmpty())
            Field(dlg, "addressEdit")->setText(c.address);
        // The fault is set up after the row is loaded and the fields are filled, just before
        // Press(), so it is the submit that runs into it. Each case has its own plan.
        DBFaultPlan plan;
        plan.FailAt(DBFault::Write, 1, true);
        const Outcome outcome = Press(dlg);
        // Proves that a write was attempted; otherwise the dialog might have stayed open for an
        // earlier reason.
        EXPECT_GE(plan.Calls(DBFault::Write), 1);
        EXPECT_FALSE(outcome.fAccepted);
        ASSERT_EQ(1, outcome.shown.size());
        EXPECT_EQ(c.title, outcome.shown[0].title.toStdString());
        EXPECT_EQ("The address book entry could not be written to the wallet file.", outcome.shown[0].text.toStdString());
        EXPECT_EQ(QMessageBox::Critical, outcome.shown[0].icon);
    }
}

TEST_F(EditAddressDialogTest, WithoutAModelOkDoesNothing)
{
    EditAddressDialog dlg(EditAddressDialog::NewSending);
    // Address 6 is accepted as a new sending address when a model is present, so the missing model
    // is what stops this submit, and it does so without a box.
    dlg.setAddress(Address(6));
    const Outcome outcome = Press(dlg);
    EXPECT_FALSE(outcome.fAccepted);
    EXPECT_TRUE(outcome.shown.isEmpty());
}
