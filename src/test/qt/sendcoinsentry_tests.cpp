// One recipient row over the address book fixture (key 1 is the sending entry "shop"): a known
// address brings its label, an unknown one leaves the typed label; what validate() refuses with
// and without a wallet model; an entry is clear by its address alone; the paste button; the
// display unit; and a cancelled address picker that leaves the text.
#include "qt/sendcoinsentry.h"

#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/talvaneamountfield.h"
#include "qt/talvaneunits.h"
#include "qt/walletmodel.h"
#include "test/support/qt/addressbook_fixture.h"
#include "test/support/qt/nextwindow_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const char* const RED = "background:#FF8080";

class SendEntryTest : public AddressBookTest
{
protected:
    void SetUp() override
    {
        AddressBookTest::SetUp();
        InitGuiResources();
        StartModels();
        entry.reset(new SendCoinsEntry());
        entry->setModel(walletModel.get());
    }
    void TearDown() override
    {
        entry.reset();
        AddressBookTest::TearDown();
    }
    QValidatedLineEdit* PayTo() { return entry->findChild<QValidatedLineEdit*>("payTo"); }
    QValidatedLineEdit* LabelEdit() { return entry->findChild<QValidatedLineEdit*>("addAsLabel"); }
    TalvaneAmountField* Amount() { return entry->findChild<TalvaneAmountField*>("payAmount"); }

    std::unique_ptr<SendCoinsEntry> entry;
};

} // namespace

TEST_F(SendEntryTest, FormAndHints)
{
    EXPECT_EQ(35, PayTo()->maxLength());
    EXPECT_EQ("Enter a Ostrine address (e.g. " + QString(SendCoinsEntry::EXAMPLE_ADDRESS) + ")", PayTo()->placeholderText());
    EXPECT_EQ("<html><head/><body><p>The address to send the payment to (e.g. " + QString(SendCoinsEntry::EXAMPLE_ADDRESS) +
                  ")</p></body></html>",
              PayTo()->toolTip());
    EXPECT_EQ("Enter a label for this address to add it to your address book", LabelEdit()->placeholderText());
    EXPECT_EQ(34, QString(SendCoinsEntry::EXAMPLE_ADDRESS).size());
    // The example is an address of the main network.
    const bool fTestNetWas = fTestNet;
    fTestNet = false;
    EXPECT_TRUE(walletModel->validateAddress(SendCoinsEntry::EXAMPLE_ADDRESS));
    fTestNet = fTestNetWas;
}

TEST_F(SendEntryTest, KnownAddressBringsItsLabel)
{
    QTest::keyClicks(LabelEdit(), "typed");
    QTest::keyClicks(PayTo(), FixtureAddressText(1));
    EXPECT_EQ("shop", LabelEdit()->text());
    // An address without a label leaves the label field as it was.
    PayTo()->clear();
    QTest::keyClicks(PayTo(), FixtureAddressText(5));
    EXPECT_EQ("shop", LabelEdit()->text());
}

TEST_F(SendEntryTest, ValidateMarksTheFaultyFields)
{
    QString wrong = FixtureAddressText(5);
    wrong[wrong.size() - 1] = wrong.endsWith('z') ? 'y' : 'z';
    const struct {
        const char* name;
        bool fModel;
        QString address;
        const char* amount;
        bool fValid;
        bool fAddressRed;
        bool fAmountRed;
    } cases[] = {
        {"valid", true, FixtureAddressText(5), "1.5", true, false, false},
        {"wrong checksum", true, wrong, "1.5", false, true, false},
        {"wrong checksum without a model", false, wrong, "1.5", true, false, false},
        {"character outside Base58", false, FixtureAddressText(5).left(33) + "0", "1.5", false, true, false},
        {"empty address", false, "", "1.5", false, true, false},
        {"zero amount", true, FixtureAddressText(5), "0", false, false, true},
        {"empty amount", true, FixtureAddressText(5), "", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendCoinsEntry e;
        if (c.fModel)
            e.setModel(walletModel.get());
        e.findChild<QValidatedLineEdit*>("payTo")->setText(c.address);
        e.findChild<TalvaneAmountField*>("payAmount")->setText(c.amount);
        EXPECT_EQ(c.fValid, e.validate());
        EXPECT_EQ(c.fAddressRed ? RED : "", e.findChild<QValidatedLineEdit*>("payTo")->styleSheet());
        EXPECT_EQ(c.fAmountRed ? RED : "", e.findChild<QDoubleSpinBox*>()->styleSheet());
    }
}

TEST_F(SendEntryTest, ClearByTheAddressAlone)
{
    LabelEdit()->setText("label");
    Amount()->setText("2");
    EXPECT_TRUE(entry->isClear());
    SendCoinsRecipient r;
    r.address = FixtureAddressText(5);
    r.label = "Five";
    r.amount = 150000;
    entry->setValue(r);
    EXPECT_FALSE(entry->isClear());
    EXPECT_EQ(150000, entry->getValue().amount);
    EXPECT_EQ("Five", entry->getValue().label);
    // clear() empties every field and takes the red marks away.
    entry->validate();
    PayTo()->setValid(false);
    entry->clear();
    EXPECT_TRUE(entry->isClear());
    EXPECT_EQ("", LabelEdit()->text());
    EXPECT_TRUE(Amount()->text().isNull());
    EXPECT_EQ("", PayTo()->styleSheet());
}

TEST_F(SendEntryTest, PasteAndDisplayUnit)
{
    QApplication::clipboard()->setText(FixtureAddressText(6));
    QTest::mouseClick(entry->findChild<QToolButton*>("pasteButton"), Qt::LeftButton);
    EXPECT_EQ(FixtureAddressText(6), PayTo()->text());
    // With an options model the amount follows the display unit.
    OptionsModel options;
    WalletModel model(pwallet, &options);
    SendCoinsEntry e;
    e.setModel(&model);
    QComboBox* units = e.findChild<TalvaneAmountField*>("payAmount")->findChild<QComboBox*>();
    ASSERT_NE(nullptr, units);
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), int(TalvaneUnits::mOSN)));
    EXPECT_EQ(int(TalvaneUnits::mOSN), units->currentData(TalvaneUnits::UnitRole).toInt());
}

TEST_F(SendEntryTest, AddressBookPickerFillsTheAddressOrLeavesIt)
{
    PayTo()->setText("kept");
    QToolButton* book = entry->findChild<QToolButton*>("addressBookButton");
    {
        // Cancelled: the text stays.
        QString strShown;
        NextWindow next([&](QWidget* w) { strShown = w->metaObject()->className(); });
        QTest::mouseClick(book, Qt::LeftButton);
        ASSERT_EQ(1, next.nSeen);
        EXPECT_EQ("AddressBookPage", strShown);
        EXPECT_EQ("kept", PayTo()->text());
    }
    // Picked: the sending entry's address, and with it its label. The picker lists only the
    // sending tab, so its one row is "shop".
    NextWindow next([&](QWidget* w) {
        QTableView* table = w->findChild<QTableView*>("tableView");
        ASSERT_EQ(1, table->model()->rowCount());
        table->selectRow(0);
        qobject_cast<QDialog*>(w)->accept();
    });
    QTest::mouseClick(book, Qt::LeftButton);
    ASSERT_EQ(1, next.nSeen);
    EXPECT_EQ(FixtureAddressText(1), PayTo()->text());
    EXPECT_EQ("shop", LabelEdit()->text());
}
