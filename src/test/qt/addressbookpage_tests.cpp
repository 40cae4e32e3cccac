// The address book page over the address-book model of a file-backed wallet with a key pool:
// the buttons and the context menu by mode and tab, the picker's result, the hand-offs, the
// selection of a new receiving address, and the sending tab's export with its error box.
#include "qt/addressbookpage.h"

#include "qt/editaddressdialog.h"
#include "test/support/qt/addressbook_fixture.h"
#include "test/support/qt/nextwindow_fixture.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

QString Address(int nKey) { return FixtureAddressText(nKey); }

class AddressBookPageTest : public AddressBookTest
{
protected:
    void TearDown() override
    {
        page.reset();
        AddressBookTest::TearDown();
    }
    // A page over the book as it stands, laid out at its form's size.
    void Open(AddressBookPage::Mode mode, AddressBookPage::Tabs tab)
    {
        page.reset();
        StartModels();
        page.reset(new AddressBookPage(mode, tab));
        page->setModel(model);
        page->resize(994, 380);
    }
    QPushButton* Button(const char* name) const { return page->findChild<QPushButton*>(name); }
    // Hidden on the page, shown or not.
    bool Hidden(QWidget* w) const { return !w->isVisibleTo(page.get()); }
    QTableView* Table() const { return page->findChild<QTableView*>("tableView"); }
    QMenu* Menu() const { return page->findChild<QMenu*>(); }
    QAction* MenuAction(const QString& text) const
    {
        for (QAction* action : Menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // The page's delete action, in the menu or not.
    QAction* DeleteAction() const
    {
        for (QAction* action : page->findChildren<QAction*>())
            if (action->text() == "&Delete")
                return action;
        return nullptr;
    }
    // Selects the shown row that holds the address; false when the tab does not show it.
    bool Select(const QString& address)
    {
        QAbstractItemModel* shown = Table()->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, AddressTableModel::Address).data(Qt::EditRole).toString() == address) {
                Table()->selectRow(row);
                return true;
            }
        }
        return false;
    }
    // The address of the selected row, or empty.
    QString Selected() const
    {
        const QModelIndexList rows = Table()->selectionModel()->selectedRows(AddressTableModel::Address);
        return rows.isEmpty() ? QString() : rows.at(0).data(Qt::EditRole).toString();
    }
    // The shown addresses in the table's order.
    QStringList Shown() const
    {
        QStringList addresses;
        for (int row = 0; row < Table()->model()->rowCount(); ++row)
            addresses << Table()->model()->index(row, AddressTableModel::Address).data(Qt::EditRole).toString();
        return addresses;
    }
    // A double click as the user gives it: the toolkit's double-click event follows a click.
    void DoubleClick(const QPoint& point)
    {
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
    // Whether a cell editor is open in the table.
    bool Editing() const { return Table()->viewport()->findChild<QLineEdit*>() != nullptr; }
    static std::string ReadFile(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
    // Runs the picker modally; whileOpen acts on it once its event loop runs.
    // A picker left open is rejected after 10 s, so a broken run fails instead of hanging.
    int RunPicker(std::function<void()> whileOpen)
    {
        page->show();
        QApplication::processEvents(); // laid out, so the cells have their places
        QTimer::singleShot(0, page.get(), whileOpen);
        QTimer::singleShot(10000, page.get(), [this] {
            ADD_FAILURE() << "the picker stayed open";
            page->reject();
        });
        return page->exec();
    }

    std::unique_ptr<AddressBookPage> page;
};

typedef AddressBookPage P;

// Whether each button is hidden, then whether it is enabled, in the order new, copy, sign,
// verify, delete.
struct ButtonState {
    bool fHidden[5];
    bool fEnabled[5];
};
const char* const BUTTONS[5] = {"newAddress", "copyAddress", "signMessage", "verifyMessage", "deleteAddress"};

} // namespace

TEST_F(AddressBookPageTest, ButtonsByModeAndTab)
{
    const struct {
        P::Mode mode;
        P::Tabs tab;
        const char* explanationStart;
        ButtonState unselected, selected;
    } cases[] = {
        {P::ModeEdit, P::TabSending, "These are your Ostrine addresses for sending payments.",
         {{0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}},
         {{0, 0, 1, 0, 0}, {1, 1, 0, 1, 1}}},
        // The verify button is visible but disabled until the first selection, hidden from then.
        {P::ModeEdit, P::TabReceiving, "These are your Ostrine addresses for receiving payments.",
         {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}},
         {{0, 0, 0, 1, 1}, {1, 1, 1, 0, 0}}},
        {P::ModePickForSend, P::TabSending, "These are your Ostrine addresses for sending payments.",
         {{0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}},
         {{0, 0, 1, 0, 0}, {1, 1, 0, 1, 1}}},
        {P::ModePickForSend, P::TabReceiving, "These are your Ostrine addresses for receiving payments.",
         {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}},
         {{0, 0, 0, 1, 1}, {1, 1, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " tab " << c.tab);
        Open(c.mode, c.tab);
        const bool fPick = c.mode == P::ModePickForSend;
        EXPECT_EQ("Address Book", page->windowTitle().toStdString());
        EXPECT_TRUE(page->findChild<QLabel*>("labelExplanation")->text().startsWith(c.explanationStart));
        EXPECT_EQ(!fPick, Hidden(page->findChild<QDialogButtonBox*>("buttonBox")));
        EXPECT_EQ(fPick, Hidden(Button("exportButton")));
        EXPECT_EQ(fPick, Table()->editTriggers() == QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(1, Table()->model()->rowCount());

        auto expect = [&](const ButtonState& state, const char* when) {
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(std::string(when) + " " + BUTTONS[i]);
                EXPECT_EQ(state.fHidden[i], Hidden(Button(BUTTONS[i])));
                EXPECT_EQ(state.fEnabled[i], Button(BUTTONS[i])->isEnabled());
            }
            // The menu's delete action goes with the delete button (on the receiving tab it is
            // in no menu at all).
            EXPECT_EQ(state.fEnabled[4], DeleteAction()->isEnabled()) << when;
        };
        expect(c.unselected, "unselected");
        Table()->selectRow(0);
        expect(c.selected, "selected");
        // Losing the selection disables everything but keeps what is shown.
        Table()->clearSelection();
        ButtonState cleared = c.selected;
        for (int i = 1; i < 5; ++i)
            cleared.fEnabled[i] = false;
        expect(cleared, "cleared");
    }
}

TEST_F(AddressBookPageTest, ContextMenuByTab)
{
    const struct {
        P::Tabs tab;
        QStringList texts;
    } cases[] = {
        {P::TabSending, {"&Copy Address", "Copy &Label", "&Edit", "&Delete", "", "Send &Coins", "&Verify Message"}},
        {P::TabReceiving, {"&Copy Address", "Copy &Label", "&Edit", "", "Sign &Message"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        Open(P::ModeEdit, c.tab);
        QStringList texts;
        for (QAction* action : Menu()->actions())
            texts << action->text();
        EXPECT_EQ(c.texts, texts);
    }
}

TEST_F(AddressBookPageTest, ReceivingTabNeverDeletes)
{
    Open(P::ModeEdit, P::TabReceiving);
    ASSERT_TRUE(Select(Address(13)));
    EXPECT_TRUE(Hidden(Button("deleteAddress")));
    EXPECT_FALSE(Button("deleteAddress")->isEnabled());
    EXPECT_EQ(nullptr, MenuAction("&Delete"));
    // Even when asked directly, the model refuses a receiving entry and the row stays.
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "on_deleteAddress_clicked"));
    Deliver();
    EXPECT_EQ(QStringList{Address(13)}, Shown());
    EXPECT_EQ("savings", pwallet->LabelOf(FixtureKeyDest(13)));
}

TEST_F(AddressBookPageTest, SendingTabDeletesWithoutQuestion)
{
    Open(P::ModeEdit, P::TabSending);
    ASSERT_TRUE(Select(Address(1)));
    NextWindow next([](QWidget*) {});
    MenuAction("&Delete")->trigger();
    EXPECT_EQ(0, next.nSeen);
    EXPECT_EQ(0u, LockedAddressBook(*pwallet).count(FixtureKeyDest(1)));
    Deliver();
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(AddressBookPageTest, ContextMenuOnlyOverARow)
{
    Open(P::ModeEdit, P::TabSending);
    page->show();
    const QPoint overRow = Table()->visualRect(Table()->model()->index(0, AddressTableModel::Label)).center();
    const QPoint below(overRow.x(), Table()->viewport()->height() - 2);
    ASSERT_FALSE(Table()->indexAt(below).isValid());
    for (const QPoint& point : {below, overRow}) {
        QWidget* seen = nullptr;
        NextWindow next([&](QWidget* w) { seen = w; });
        emit Table()->customContextMenuRequested(point);
        EXPECT_EQ(point == overRow ? static_cast<QWidget*>(Menu()) : nullptr, seen);
    }
}

TEST_F(AddressBookPageTest, HandOffsCarryTheSelectedAddress)
{
    const struct {
        P::Tabs tab;
        int nKey;
        const char* action;
        const char* signal;
    } cases[] = {
        {P::TabSending, 1, "Send &Coins", SIGNAL(sendCoins(QString))},
        {P::TabSending, 1, "&Verify Message", SIGNAL(verifyMessage(QString))},
        {P::TabReceiving, 13, "Sign &Message", SIGNAL(signMessage(QString))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Open(P::ModeEdit, c.tab);
        QSignalSpy spy(page.get(), c.signal);
        MenuAction(c.action)->trigger(); // nothing selected: nothing handed on
        EXPECT_EQ(0, spy.size());
        ASSERT_TRUE(Select(Address(c.nKey)));
        MenuAction(c.action)->trigger();
        ASSERT_EQ(1, spy.size());
        EXPECT_EQ(Address(c.nKey), spy.at(0).at(0).toString());
    }
    // The buttons hand on the same way.
    Open(P::ModeEdit, P::TabReceiving);
    QSignalSpy sign(page.get(), SIGNAL(signMessage(QString)));
    ASSERT_TRUE(Select(Address(13)));
    Button("signMessage")->click();
    ASSERT_EQ(1, sign.size());
    EXPECT_EQ(Address(13), sign.at(0).at(0).toString());
}

TEST_F(AddressBookPageTest, CopyAndEditTakeTheSelectedRow)
{
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), "");
    Open(P::ModeEdit, P::TabSending);
    const struct {
        int nKey;
        const char* trigger;
        QString text;
    } cases[] = {
        {1, "&Copy Address", Address(1)},
        {1, "Copy &Label", "shop"},
        {2, "Copy &Label", ""}, // no label: an empty text, not "(no label)"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        ASSERT_TRUE(Select(Address(c.nKey)));
        QApplication::clipboard()->setText("before");
        MenuAction(c.trigger)->trigger();
        EXPECT_EQ(c.text, QApplication::clipboard()->text());
    }
    // Editing loads the selected row, mapped to the model's own row.
    ASSERT_TRUE(Select(Address(1)));
    QString title, label, address;
    NextWindow next([&](QWidget* w) {
        title = w->windowTitle();
        label = w->findChild<QLineEdit*>("labelEdit")->text();
        address = w->findChild<QLineEdit*>("addressEdit")->text();
    });
    MenuAction("&Edit")->trigger();
    EXPECT_EQ("Edit sending address", title.toStdString());
    EXPECT_EQ("shop", label);
    EXPECT_EQ(Address(1), address);
}

TEST_F(AddressBookPageTest, PickerAcceptedWithoutAnAddressCountsAsRejected)
{
    const struct {
        const char* what;
        bool fEmptyBook;
    } cases[] = {
        {"nothing selected", false},
        {"empty book", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fEmptyBook)
            LockedDelAddressBookName(*pwallet, FixtureKeyDest(1));
        Open(P::ModePickForSend, P::TabSending);
        ASSERT_EQ(c.fEmptyBook ? 0 : 1, Table()->model()->rowCount());
        const int result = RunPicker([this] {
            page->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(QDialog::Rejected, result);
        EXPECT_EQ("", page->pickedAddress());
    }
}

TEST_F(AddressBookPageTest, PickerReturnsTheSelectedAddress)
{
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), "bob");
    Open(P::ModePickForSend, P::TabSending);
    const int result = RunPicker([this] {
        ASSERT_TRUE(Select(Address(2)));
        page->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(QDialog::Accepted, result);
    EXPECT_EQ(Address(2), page->pickedAddress());
}

TEST_F(AddressBookPageTest, DoubleClickPicksOrEditsByMode)
{
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), "bob");
    // A picker's double click accepts with the row's address; no cell is edited in place.
    Open(P::ModePickForSend, P::TabSending);
    bool fEditing = true;
    const int result = RunPicker([&] {
        const QRect cell = Table()->visualRect(Table()->model()->index(1, AddressTableModel::Label));
        DoubleClick(cell.center());
        fEditing = Editing();
    });
    EXPECT_EQ(QDialog::Accepted, result);
    EXPECT_FALSE(fEditing);
    EXPECT_EQ(Address(1), page->pickedAddress()); // rows by label: bob, shop

    // A page's double click edits the cell in place and never finishes the page.
    Open(P::ModeEdit, P::TabSending);
    page->show();
    QSignalSpy finished(page.get(), &QDialog::finished);
    const QRect cell = Table()->visualRect(Table()->model()->index(1, AddressTableModel::Label));
    DoubleClick(cell.center());
    EXPECT_TRUE(Editing());
    page->reject(); // Escape
    EXPECT_EQ(0, finished.size());
    EXPECT_TRUE(page->isVisible());
}

TEST_F(AddressBookPageTest, NewReceivingAddressSelectedOnceItsRowArrives)
{
    Open(P::ModeEdit, P::TabReceiving);
    QString generated;
    NextWindow next([&](QWidget* w) {
        EditAddressDialog* dlg = qobject_cast<EditAddressDialog*>(w);
        ASSERT_NE(nullptr, dlg);
        EXPECT_EQ(page.get(), dlg->parentWidget());
        dlg->findChild<QLineEdit*>("labelEdit")->setText("rent");
        dlg->accept();
        generated = dlg->getAddress();
    });
    Button("newAddress")->click();
    ASSERT_EQ(1, next.nSeen);
    ASSERT_FALSE(generated.isEmpty());
    EXPECT_EQ("", Selected()); // the row arrives with the wallet's notice
    Deliver();
    EXPECT_EQ(generated, Selected());
    EXPECT_TRUE(Button("signMessage")->isEnabled());

    // Once only: later insertions do not select, not even the same address coming back. (No
    // current row either: the view would select the next row when the current one leaves.)
    Table()->selectionModel()->clear();
    const CDestination dest = CTalvaneAddress(generated.toStdString()).Get();
    LockedDelAddressBookName(*pwallet, dest);
    Deliver();
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(12), "later");
    LockedSetAddressBookName(*pwallet, dest, "rent");
    Deliver();
    EXPECT_EQ(3, Table()->model()->rowCount());
    EXPECT_EQ("", Selected());
}

TEST_F(AddressBookPageTest, OtherInsertionsMoveNothing)
{
    Open(P::ModeEdit, P::TabSending);
    ASSERT_TRUE(Select(Address(1)));
    // Entries that sort before and after the selected one, on this tab and on the other.
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), "alpha");
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(3), "zulu");
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(11), "aaa");
    Deliver();
    EXPECT_EQ((QStringList{Address(2), Address(1), Address(3)}), Shown());
    EXPECT_EQ(Address(1), Selected());
}

TEST_F(AddressBookPageTest, ExportWritesTheTabsRowsInOrder)
{
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(2), "Zoo");
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(3), "bob");
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(4), "");
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(11), "mine"); // receiving: not on this tab
    Open(P::ModeEdit, P::TabSending);
    const QString path = QString::fromStdString((home() / "book.csv").string());
    {
        FileChooserAnswerer chooser(path, QString());
        ModalBoxAnswerer box;
        Button("exportButton")->click();
        EXPECT_TRUE(chooser.answered());
        EXPECT_FALSE(box.answered());
        EXPECT_EQ("Export Address Book Data", chooser.caption);
        EXPECT_EQ(QStringList{"Comma separated file (*.csv)"}, chooser.nameFilters);
    }
    // By label, case-insensitive, "(no label)" first; an empty label exported empty.
    auto row = [](const char* label, int nKey) { return "\"" + std::string(label) + "\",\"" + Address(nKey).toStdString() + "\"\n"; };
    EXPECT_EQ("\"Label\",\"Address\"\n" + row("", 4) + row("bob", 3) + row("shop", 1) + row("Zoo", 2), ReadFile(path));

    // The table's current order, also after the user sorted it the other way.
    Table()->sortByColumn(AddressTableModel::Label, Qt::DescendingOrder);
    {
        FileChooserAnswerer chooser(path, QString());
        Button("exportButton")->click();
    }
    EXPECT_EQ("\"Label\",\"Address\"\n" + row("Zoo", 2) + row("shop", 1) + row("bob", 3) + row("", 4), ReadFile(path));
}

TEST_F(AddressBookPageTest, ExportCancelledOrFailing)
{
    Open(P::ModeEdit, P::TabSending);
    {
        FileChooserAnswerer cancel("", QString());
        ModalBoxAnswerer box;
        Button("exportButton")->click();
        EXPECT_TRUE(cancel.answered());
        EXPECT_FALSE(box.answered());
    }
    const QString path = QString::fromStdString((home() / "missing" / "book.csv").string());
    FileChooserAnswerer chooser(path, QString());
    ModalBoxAnswerer box(QMessageBox::Abort);
    Button("exportButton")->click();
    ASSERT_EQ(1, box.shown.size());
    EXPECT_EQ("Error exporting", box.shown[0].title.toStdString());
    EXPECT_EQ(("Could not write to file " + path + ".").toStdString(), box.shown[0].text.toStdString());
    EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Abort), box.shown[0].buttons);
    EXPECT_EQ(QMessageBox::Critical, box.shown[0].icon);
    EXPECT_FALSE(QFile::exists(path));
}
