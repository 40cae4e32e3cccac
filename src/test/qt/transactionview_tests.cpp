// The history page and the details dialog over an in-memory wallet of fixture keys 10..13, with
// the clock fixed by a mocked time in UTC: the date choices, the amount field, the export's bytes
// and its error box, the label editing, the context menu and the copy actions.
#include "qt/transactionview.h"

#include "qt/guiutil.h"

#include "qt/editaddressdialog.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/memorywallet_fixture.h"
#include "test/support/qt/nextwindow_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "util/time.h"
#include "test/support/qt/elision_fixture.h"
#include "util/strencodings.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTextEdit>

namespace {

// Each page test first puts records into the wallet with Receipt or chain.Add, then calls Start,
// which sets the clock, builds the model and shows a new page over it. The test next drives that
// page through its choosers, fields or slots and reads the outcome from the filter proxy, the
// clipboard, a written file or the window that opened. Record times must be set before Start,
// since the page shows what the wallet holds at that point. Modal windows are answered by helper
// objects that have to exist before the call that opens the window. The details dialog is also
// tried by itself, with no page behind it.
typedef TransactionTableModel M;

// Seconds since the epoch for a UTC date; the defaults give midnight, so Utc(2015, 3, 4) is
// 00:00:00 of that day.
int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}
QString Address(int nKey) { return QString::fromStdString(CTalvaneAddress(FixtureKeyDest(nKey)).ToString()); }

class TransactionViewTest : public MemoryWalletTest
{
protected:
    // Holds a plain pointer to the wallet model after setModel, so it has to be destroyed before
    // the model is.
    std::unique_ptr<TransactionView> view;
    // Goes up with each Receipt so that no two spend the same outpoint; receipts of equal value to
    // the same key still get different hashes.
    int nForeign = 0;

    void TearDown() override
    {
        // The page goes first because the base class's TearDown follows, and the page still refers
        // to the fixture's model.
        view.reset();
        SetMockTime(0);
        MemoryWalletTest::TearDown();
    }
    // An unconfirmed receipt of nValue to key nKey, stamped at nTime.
    uint256 Receipt(int64_t nTime, int64_t nValue = 100000, int nKey = 10)
    {
        CWalletTx& wtx = chain.Add(wallet, UnsignedTx({ForeignOutPoint(nForeign++)}, {FixturePay(nValue, nKey)}), 0);
        // wtx is a reference to the added record, so the time set here is the one the model reads
        // later.
        wtx.nReceivedTime = (unsigned int)nTime;
        return wtx.GetHash();
    }
    // The page at the mocked time, over what the wallet holds now.
    void Start(int64_t nNow)
    {
        // The clock is set before model and page exist, so everything they derive from the current
        // time while being built uses nNow.
        SetMockTime(nNow);
        StartWalletModel();
        view.reset(new TransactionView());
        view->setModel(walletModel.get());
        view->resize(900, 400);
        view->show();
        // Lets the pending show and layout events run, so that visibility, widths and row
        // positions can be checked right after Start.
        QApplication::processEvents();
    }
    // Counts rows after filtering, so a changed choice or search text shows up here without
    // rebuilding the page.
    int Shown() const { return view->filterProxy()->rowCount(); }
    // The times of the shown rows, in the page's order.
    std::vector<int64_t> ShownTimes() const
    {
        std::vector<int64_t> v;
        // The edit role gives the date as whole seconds, which compares exactly with the stamped
        // times, unlike the displayed text.
        for (int row = 0; row < Shown(); row++)
            v.push_back(view->filterProxy()->index(row, M::Date).data(Qt::EditRole).toLongLong());
        return v;
    }
    void SelectRow(int row) { view->tableView()->selectRow(row); }
    // Calls the slot by name through Qt's meta-object system, so it needs no C++ access to it. A
    // wrong name fails the assertion, but that leaves just this helper and the test goes on. Page
    // and caller share a thread, so the slot has finished when this returns.
    void Invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), slot)); }
    static std::string ReadFile(const QString& path)
    {
        // Opened without text mode, so line ends are compared as the bytes on disk. The check is
        // an EXPECT because a fatal assertion cannot be used in a function that returns a value.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
};

} // namespace

TEST_F(TransactionViewTest, PageLayoutAndSorting)
{
    const int64_t t = Utc(2015, 3, 4, 12);
    // Added in neither ascending nor descending time, so the order checked below can't come from
    // insertion order, forwards or backwards.
    Receipt(t - 3600);
    Receipt(t - 60);
    Receipt(t - 7200);
    Start(t);
    EXPECT_EQ(7, view->dateChoice()->count());
    EXPECT_EQ(6, view->typeChoice()->count());
    // 0x30 sets bits 4 and 5 and 0x0C bits 2 and 3, so the received and sent choices have no bit
    // in common.
    EXPECT_EQ(0x30u, view->typeChoice()->itemData(1).toUInt());
    EXPECT_EQ(0x0Cu, view->typeChoice()->itemData(2).toUInt());
    EXPECT_EQ("Enter address or label to search", view->searchField()->placeholderText());
    EXPECT_EQ("Min amount", view->amountField()->placeholderText());
    EXPECT_FALSE(view->dateRangeFrame()->isVisible());
    EXPECT_EQ(23, view->tableView()->horizontalHeader()->sectionSize(M::Status));
    // The other columns' widths depend on the font: ColumnsHoldTheirWidestTexts.
    // Status descending: the order keys of unconfirmed records end with their received time.
    EXPECT_EQ((std::vector<int64_t>{t - 60, t - 3600, t - 7200}), ShownTimes());
    const QStringList texts{"Copy address", "Copy label", "Copy amount", "Copy transaction ID", "Edit label",
                            "Show transaction details"};
    // Fatal on a wrong count, because the loop below indexes the actions directly.
    ASSERT_EQ(6, view->contextMenuWidget()->actions().size());
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(texts[i], view->contextMenuWidget()->actions()[i]->text());
        EXPECT_TRUE(view->contextMenuWidget()->actions()[i]->isEnabled());
    }
}

TEST_F(TransactionViewTest, DateChoices)
{
    // times and shown run in parallel: shown[i] tells whether times[i] passes the choice. Keep
    // times ascending, since the expected list is built in that order and compared with a sorted
    // one.
    struct Case {
        const char* what;
        int64_t nNow;
        int choice;
        std::vector<int64_t> times; // records stamped at these times
        std::vector<bool> shown;
    };
    // Records sit close to a period's edges to pin them. In the Sunday case now is 8 March 2015,
    // so the week began on Monday 2 March: 1 March 23:59:59 drops out and 2 March 00:00 stays. A
    // week counted from Sunday would lose the latter.
    const Case cases[] = {
        {"last month in January: all of December and 00:00 of 1 January", Utc(2015, 1, 15, 10),
         TransactionView::LastMonth,
         {Utc(2014, 11, 30, 23, 59, 59), Utc(2014, 12, 1), Utc(2014, 12, 31, 23, 59), Utc(2015, 1, 1),
          Utc(2015, 1, 1, 0, 0, 1)},
         {false, true, true, true, false}},
        {"this week on a Monday starts that day", Utc(2015, 3, 2, 18), TransactionView::ThisWeek,
         {Utc(2015, 3, 1, 23, 59, 59), Utc(2015, 3, 2), Utc(2015, 3, 2, 17)},
         {false, true, true}},
        {"this week on a Sunday starts six days earlier", Utc(2015, 3, 8, 18), TransactionView::ThisWeek,
         {Utc(2015, 3, 1, 23, 59, 59), Utc(2015, 3, 2), Utc(2015, 3, 8, 17)},
         {false, true, true}},
        {"today", Utc(2015, 3, 8, 18), TransactionView::Today, {Utc(2015, 3, 7, 23), Utc(2015, 3, 8)}, {false, true}},
        {"this month", Utc(2015, 3, 8, 18), TransactionView::ThisMonth, {Utc(2015, 2, 28), Utc(2015, 3, 1)}, {false, true}},
        {"this year", Utc(2015, 3, 8, 18), TransactionView::ThisYear, {Utc(2014, 12, 31, 23), Utc(2015, 1, 1)}, {false, true}},
        {"all", Utc(2015, 3, 8, 18), TransactionView::All, {Utc(1990, 1, 1), Utc(2015, 3, 8)}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the records of earlier cases would still be in the wallet and be counted.
        chain.Clear(wallet);
        std::vector<int64_t> expected;
        for (size_t i = 0; i < c.times.size(); i++) {
            Receipt(c.times[i]);
            if (c.shown[i])
                expected.push_back(c.times[i]);
        }
        Start(c.nNow);
        view->chooseDate(c.choice);
        std::vector<int64_t> shown = ShownTimes();
        // The page lists newest first while the expected times ascend, so order is taken out of
        // the comparison.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(expected, shown);
        EXPECT_FALSE(view->dateRangeFrame()->isVisible());
    }
}

TEST_F(TransactionViewTest, RangesIncludeMidnightOfTheNextDay)
{
    // For the range 3 March to 3 March the second to fourth times belong: 00:00 and 23:00 of the
    // 3rd and 00:00 of the 4th. The first and last lie one second outside either end.
    const std::vector<int64_t> times{Utc(2015, 3, 2, 23, 59, 59), Utc(2015, 3, 3), Utc(2015, 3, 3, 23), Utc(2015, 3, 4),
                                     Utc(2015, 3, 4, 0, 0, 1)};
    for (int64_t t : times)
        Receipt(t);
    Start(Utc(2015, 3, 20, 12));
    view->chooseDate(TransactionView::Range);
    EXPECT_TRUE(view->dateRangeFrame()->isVisible());
    EXPECT_EQ(QDate(2015, 3, 13), view->fromDate()->date()); // seven days, applied at once
    EXPECT_EQ(QDate(2015, 3, 20), view->toDate()->date());
    EXPECT_EQ(0, Shown());

    view->fromDate()->setDate(QDate(2015, 3, 5));
    // The range now runs backwards, from the 5th to the 3rd, and must match nothing. Were the ends
    // swapped, the four records from 3 March 00:00 on would appear.
    view->toDate()->setDate(QDate(2015, 3, 3));
    EXPECT_EQ(0, Shown());
    // Moving one end is enough to refilter; the other keeps the 3rd from the step before.
    view->fromDate()->setDate(QDate(2015, 3, 3));
    std::vector<int64_t> shown = ShownTimes();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ((std::vector<int64_t>{times[1], times[2], times[3]}), shown);

    view->chooseDate(TransactionView::All); // another choice hides the frame again
    EXPECT_FALSE(view->dateRangeFrame()->isVisible());
    EXPECT_EQ(5, Shown());
}

TEST_F(TransactionViewTest, TypeChoiceAndSearch)
{
    const int64_t t = Utc(2015, 3, 4);
    Receipt(t, 1000, 13);
    Receipt(t + 1, 1000, 10);
    Start(t + 100);
    view->chooseType(2); // "Sent to"
    EXPECT_EQ(0, Shown());
    view->chooseType(1); // "Received with"
    EXPECT_EQ(2, Shown());
    // Matches the label "savings" of key 13 regardless of case, and on part of the text.
    view->searchField()->setText("SAV");
    ASSERT_EQ(1, Shown());
    EXPECT_EQ("savings", view->filterProxy()->index(0, 0).data(M::AddressLabelRole).toString());
    // Eight characters from inside the address, in lower case, must still find key 10's record.
    // The type choice made above stays in force while the search text changes.
    view->searchField()->setText(Address(10).mid(3, 8).toLower());
    EXPECT_EQ(1, Shown());
}

TEST_F(TransactionViewTest, MinimumAmountInTheDisplayUnit)
{
    const int64_t t = Utc(2015, 3, 4);
    // The value doubles as the time offset, giving distinct times; the largest, 120000 seconds, is
    // still before the page's clock at t + 200000.
    for (int64_t nValue : {49999, 50000, 120000})
        Receipt(t + nValue, nValue);
    Start(t + 200000);
    struct Case {
        const char* text;
        int nShown;
    };
    // One display unit is 100,000 base units, so "0.5" means 50,000: 49,999 falls one short and
    // 50,000 itself stays, leaving two rows. The order of cases matters: the over-precise text
    // follows "0.5", so three rows prove that the earlier minimum was dropped and not kept.
    const Case cases[] = {
        {"0.5", 2},      // 50,000 units and more
        {"0.000001", 3}, // more decimals than OSN has: no minimum
        {"1.2", 1},
        {"", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->amountField()->setText(c.text);
        EXPECT_EQ(c.nShown, Shown());
    }
}

TEST_F(TransactionViewTest, ExportWritesTheShownRowsInOrder)
{
    const int64_t t = Utc(2015, 3, 4, 10);
    const uint256 a = Receipt(t, 250000, 13);
    const uint256 b = Receipt(t + 60, 100000, 11);
    Start(t + 3600);
    const QString path = QString::fromStdString((home() / "all.csv").string());
    {
        // Set up before exportClicked, because the file dialog is answered while that call is
        // running.
        FileChooserAnswerer chooser(path, QString());
        view->exportClicked();
        EXPECT_TRUE(chooser.answered());
        EXPECT_EQ("Export Transaction Data", chooser.caption);
        EXPECT_EQ(QStringList{"Comma separated file (*.csv)"}, chooser.nameFilters);
    }
    const std::string title = "\"Confirmed\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount\",\"ID\"\n";
    // The amount is in display units, 250,000 becoming 2.50, and the ID is the transaction hash
    // with "-000" appended.
    const std::string rowA = "\"false\",\"2015-03-04T10:00:00\",\"Received with\",\"savings\",\"" + Address(13).toStdString() +
                             "\",\"2.50\",\"" + a.GetHex() + "-000\"\n";
    const std::string rowB = "\"false\",\"2015-03-04T10:01:00\",\"Received with\",\"\",\"" + Address(11).toStdString() +
                             "\",\"1.00\",\"" + b.GetHex() + "-000\"\n";
    // b was received a minute after a, so its row comes first: the file follows the page's order,
    // not the order of adding.
    EXPECT_EQ(title + rowB + rowA, ReadFile(path));

    view->searchField()->setText("savings");
    const QString filtered = QString::fromStdString((home() / "filtered.csv").string());
    {
        FileChooserAnswerer chooser(filtered, QString());
        view->exportClicked();
    }
    // The search leaves the labelled record alone, and the file holds the title line and that row.
    EXPECT_EQ(title + rowA, ReadFile(filtered));
}

TEST_F(TransactionViewTest, ExportCancelledOrFailing)
{
    Receipt(Utc(2015, 3, 4));
    Start(Utc(2015, 3, 5));
    {
        FileChooserAnswerer cancel("", QString());
        ModalBoxAnswerer box;
        view->exportClicked();
        EXPECT_TRUE(cancel.answered());
        // A cancelled chooser must end the export quietly, with no message box.
        EXPECT_FALSE(box.answered());
    }
    // The test creates no "missing" directory, so the file can't be opened for writing.
    const QString path = QString::fromStdString((home() / "missing" / "h.csv").string());
    FileChooserAnswerer chooser(path, QString());
    ModalBoxAnswerer box(QMessageBox::Abort);
    view->exportClicked();
    // Fatal, because the checks below read the first entry.
    ASSERT_EQ(1, box.shown.size());
    EXPECT_EQ("Error exporting", box.shown[0].title.toStdString());
    EXPECT_EQ(("Could not write to file " + path + ".").toStdString(), box.shown[0].text.toStdString());
    EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Abort), box.shown[0].buttons);
    EXPECT_EQ(QMessageBox::Critical, box.shown[0].icon);
}

TEST_F(TransactionViewTest, EditLabelOpensTheDialogByTheAddressBook)
{
    const int64_t t = Utc(2015, 3, 4);
    const COutPoint funds(chain.Receive(wallet, {1000000}, 3, 10).GetHash(), 0);
    // Spends the 1,000,000 received above and pays 999,000 back to key 12, leaving 1,000 as fee.
    // Its first output, 400,000, funds the payment to key 2 further down.
    CWalletTx& self = chain.Add(wallet, UnsignedTx({funds}, {FixturePay(400000, 12), FixturePay(599000, 12)}), 0);
    self.nReceivedTime = (unsigned int)t;
    // Puts key 2 into the address book, which makes row 0 an edit of an existing entry; key 11 is
    // left out and so gets the "New" title.
    LockedSetAddressBookName(wallet, FixtureKeyDest(2), "");
    Receipt(t + 1, 1000, 13); // receiving entry
    Receipt(t + 2, 1000, 11); // not in the book
    CWalletTx& paid = chain.Add(wallet, UnsignedTx({COutPoint(self.GetHash(), 0)}, {FixturePay(399000, 2)}), 0);
    paid.nReceivedTime = (unsigned int)(t + 3);
    Start(t + 100);
    // Rows, newest first: the payment to key 2, key 11, key 13, the payment to self, the funds.
    struct Case {
        int row;
        const char* title; // empty: no dialog
        QString address;
    };
    const Case cases[] = {
        {0, "Edit sending address", Address(2)},
        {1, "New sending address", Address(11)},
        {2, "Edit receiving address", Address(13)},
        {3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SelectRow(c.row);
        // Fresh for each row, so a row that opens no dialog can't pass or fail on the texts of the
        // row before.
        QString title, address;
        // The callback copies the texts out while the dialog exists, as the checks run after the
        // slot has returned.
        NextWindow next([&](QWidget* w) {
            title = w->windowTitle();
            address = w->findChild<QLineEdit*>("addressEdit")->text();
        });
        Invoke("editLabel");
        EXPECT_EQ(c.title, title.toStdString());
        EXPECT_EQ(c.address, address);
    }
}

TEST_F(TransactionViewTest, ContextMenuOnlyOverARow)
{
    Receipt(Utc(2015, 3, 4));
    Start(Utc(2015, 3, 5));
    QTableView* table = view->tableView();
    const QPoint overRow = table->visualRect(view->filterProxy()->index(0, M::ToAddress)).center();
    // Two pixels above the bottom edge of the viewport, in the same coordinates that indexAt and
    // the slot take. The assertion after it makes sure that a single row doesn't reach that far.
    const QPoint below(overRow.x(), table->viewport()->height() - 2);
    ASSERT_FALSE(table->indexAt(below).isValid());
    for (const auto& point : {below, overRow}) {
        QWidget* seen = nullptr;
        NextWindow next([&](QWidget* w) { seen = w; });
        ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "contextualMenu", Q_ARG(QPoint, point)));
        // Gives a menu the chance to appear before seen is checked; otherwise the case below the
        // row could pass too early.
        QApplication::processEvents();
        EXPECT_EQ(point == overRow ? view->contextMenuWidget() : nullptr, seen);
    }
}

TEST_F(TransactionViewTest, CopyActionsAndDetails)
{
    const uint256 hash = Receipt(Utc(2015, 3, 4), 250000, 13);
    Receipt(Utc(2015, 3, 3), 1000, 11);
    Start(Utc(2015, 3, 5));
    // Row 0 is the newer receipt, of 4 March to key 13; row 1 is the unlabelled one to key 11.
    SelectRow(0);
    struct Case {
        const char* slot;
        QString text;
    };
    const Case cases[] = {
        {"copyAddress", Address(13)},
        {"copyLabel", "savings"},
        {"copyAmount", "2.50"},
        {"copyTxID", QString::fromStdString(hash.GetHex() + "-000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // A known text goes in first, so an action that copies nothing fails instead of passing on
        // what the previous case left.
        QApplication::clipboard()->setText("before");
        Invoke(c.slot);
        EXPECT_EQ(c.text, QApplication::clipboard()->text());
    }
    SelectRow(1);
    Invoke("copyLabel");
    EXPECT_EQ("", QApplication::clipboard()->text()); // no label: an empty text

    SelectRow(0);
    QString html;
    QString title;
    NextWindow next([&](QWidget* w) {
        title = w->windowTitle();
        // Read as plain text, so the hash is looked for in what the user sees and markup can't
        // split it.
        html = w->findChild<QTextEdit*>("detailText")->toPlainText();
    });
    Invoke("showDetails");
    EXPECT_EQ("Transaction details", title);
    EXPECT_TRUE(html.contains(QString::fromStdString(hash.GetHex()))) << html.toStdString();
}

TEST_F(TransactionViewTest, DetailsDialogOfAnIndexWithoutModel)
{
    // The braces matter: with parentheses this line would declare a function. An invalid index
    // yields no data, so the dialog must open with no text.
    TransactionDescDialog dlg{QModelIndex()};
    QTextEdit* text = dlg.findChild<QTextEdit*>("detailText");
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ("Transaction details", dlg.windowTitle());
    EXPECT_EQ(QSize(620, 250), dlg.size());
}

// Widths from the font: with a small font the Date, Type and Amount columns keep their designed
// widths; with a large one they grow past them to hold their widest texts (every month's date,
// the longest kind, a large unconfirmed amount). Each filter box stays as wide as its column
// and no text of the page is cut.
TEST_F(TransactionViewTest, ColumnsHoldTheirWidestTexts)
{
    const int64_t t = Utc(2013, 7, 15, 23, 58);
    // A wide amount, five digits before the separator plus a fraction, so the Amount column has a
    // demanding text to show.
    Receipt(t - 60, 99999 * ONE_COIN + 12345);
    Receipt(t - 120);
    for (double points : {6.0, 18.0}) {
        SCOPED_TRACE(points);
        // In place before Start so that the page measures its columns with this font.
        ScopedAppFont font(points);
        Start(t);
        QTableView* table = view->tableView();
        QHeaderView* header = table->horizontalHeader();
        if (points < 10) {
            EXPECT_EQ(120, header->sectionSize(M::Date));
            EXPECT_EQ(120, header->sectionSize(M::Type));
            EXPECT_EQ(100, header->sectionSize(M::Amount));
        } else {
            EXPECT_GT(header->sectionSize(M::Date), 120);
            EXPECT_GT(header->sectionSize(M::Type), 120);
            EXPECT_GT(header->sectionSize(M::Amount), 100);
        }
        // These checks hold for both fonts: a column is at least as wide as its widest text, and
        // the filter box above it has exactly the column's width.
        EXPECT_GE(header->sectionSize(M::Date), GUIUtil::itemTextWidth(table, GUIUtil::longestDateTimeTexts()));
        EXPECT_GE(header->sectionSize(M::Type), GUIUtil::itemTextWidth(table, {"Payment to yourself", "Received from"}));
        EXPECT_EQ(header->sectionSize(M::Date), view->dateChoice()->width());
        EXPECT_EQ(header->sectionSize(M::Type), view->typeChoice()->width());
        EXPECT_EQ(header->sectionSize(M::Amount), view->amountField()->width());
        for (const CutText& cut : FindCutTexts(view.get()))
            ADD_FAILURE() << DescribeCutText(cut).toStdString();
        // Page before model, because the page points to it; both go while the scoped font is still
        // alive, and the next round builds them anew.
        view.reset();
        walletModel.reset();
    }
}
