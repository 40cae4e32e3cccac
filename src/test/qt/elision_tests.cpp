// The cut-text finder the picture program runs on every page: for each kind of widget, a text
// with too little room is reported with the widget's name and the reason, and the same text
// with the room it needs (or a widget a person does not read whole: hidden, editable, in a
// stretching column) is not. The room given by the widths from the font is enough.
#include "test/support/qt/elision_fixture.h"

#include "qt/guiutil.h"
#include "test/support/qt/guitest_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

// Checks the cut-text finder by building one small page per case, showing it and comparing what
// FindCutTexts() reports. Widgets get their geometry by hand instead of from a layout, so the room
// each text has is known. Many cases come in pairs, one with too little room and one with just
// enough, which catches both missed cuts and false reports. The table cases keep their model
// outside the page, in a variable of the test that is cleared after each case.
class ElisionTest : public GuiTest
{
};

const char* const CAPTION = "Unit to show amounts in:";
const char* const PARAGRAPH = "This product is built with the toolkit and the libraries named here; its hash "
                              "functions are its own, and this line wraps over several lines.";
const char* const SIGNATURE = "IFE6t3hg+RolhDW5VeuHluDCMzynYU60syaKpSCMj6KSPOo61UlbjfisxC7txv6RdD7Uo1Ax3YqRw9DMg2k=";
const char* const DATE = "15 Jul 2013 23:58";

// The parent owns the label. The object name matters because reports name a widget by class and
// object name, here "QLabel caption".
QLabel* Label(QWidget* top, const char* text)
{
    QLabel* label = new QLabel(QString::fromLatin1(text), top);
    label->setObjectName("caption");
    return label;
}

QLabel* Paragraph(QWidget* top)
{
    // With word wrap the needed height depends on the width, which is why the paragraph cases ask
    // heightForWidth() and not the size hint.
    QLabel* label = Label(top, PARAGRAPH);
    label->setWordWrap(true);
    return label;
}

QLineEdit* Field(QWidget* top, bool fReadOnly)
{
    QLineEdit* field = new QLineEdit(QString::fromLatin1(SIGNATURE), top);
    field->setObjectName("signature");
    field->setReadOnly(fReadOnly);
    // Puts the cursor at the front, so that a narrow field shows the start of the text and not its
    // end.
    field->setCursorPosition(0);
    return field;
}

// A table of one record with a date column and a stretching or fixed-width address column.
struct Table {
    // Declared before the tester, so the tester is destroyed first and does not outlive the model
    // it watches.
    QStandardItemModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Owned by the top widget, not by this struct.
    QTableView* view = nullptr;

    Table(QWidget* top, int nDateWidth, bool fDateStretches)
    {
        model.setHorizontalHeaderLabels({"Date", "Address"});
        model.appendRow({new QStandardItem(DATE), new QStandardItem("shop")});
        tester = CheckModel(&model);
        view = new QTableView(top);
        view->setObjectName("history");
        view->setGeometry(0, 0, 500, 200);
        view->setModel(&model);
        view->horizontalHeader()->setStretchLastSection(false);
        // Widths can be set only once the model is attached, since the header has no sections
        // before that.
        view->setColumnWidth(0, nDateWidth);
        // Stays at 100 pixels in every case; the header case relies on this for its cut title.
        view->setColumnWidth(1, 100);
        if (fDateStretches)
            view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
};

} // namespace

TEST_F(ElisionTest, ReportsEachCutTextAndOnlyThose)
{
    std::unique_ptr<Table> table; // a case's model lives until its check is done
    // The widget text is matched as a part of the reported name, but the kind must match exactly.
    struct Case {
        const char* what;
        std::function<void(QWidget*)> build;
        const char* widget; // a part of the reported widget's name; null: nothing is cut
        const char* kind;
    };
    const Case cases[] = {
        {"a caption narrower than its text", [](QWidget* top) { Label(top, CAPTION)->setGeometry(0, 0, 60, 30); },
         "QLabel caption", "wider than its room"},
        {"a caption as wide as its size hint",
         [](QWidget* top) {
             QLabel* label = Label(top, CAPTION);
             label->setGeometry(QRect(QPoint(0, 0), label->sizeHint()));
         },
         nullptr, nullptr},
        {"a caption lower than a line", [](QWidget* top) { Label(top, CAPTION)->setGeometry(0, 0, 400, 4); },
         "QLabel caption", "taller than its room"},
        {"a narrow caption nobody sees",
         [](QWidget* top) {
             QLabel* label = Label(top, CAPTION);
             label->setGeometry(0, 0, 10, 30);
             // Hidden explicitly before the page is shown, so showing the parent does not bring it
             // back. At 10 pixels wide it would otherwise be reported.
             label->hide();
         },
         nullptr, nullptr},
        {"a wrapped paragraph one pixel lower than its text",
         [](QWidget* top) {
             QLabel* label = Paragraph(top);
             // One pixel is the smallest shortfall possible; the next case uses the exact height,
             // so the pair pins the limit from both sides.
             label->setGeometry(0, 0, 200, label->heightForWidth(200) - 1);
         },
         "QLabel caption", "wraps below its height"},
        {"a wrapped paragraph as high as its text",
         [](QWidget* top) {
             QLabel* label = Paragraph(top);
             label->setGeometry(0, 0, 200, label->heightForWidth(200));
         },
         nullptr, nullptr},
        {"a push button narrower than its text",
         [](QWidget* top) {
             QPushButton* button = new QPushButton("Confirm the send action", top);
             button->setObjectName("sendButton");
             button->setGeometry(0, 0, 70, 30);
         },
         "QPushButton sendButton", "wider than its room"},
        {"a push button at its size hint",
         [](QWidget* top) {
             QPushButton* button = new QPushButton("Confirm the send action", top);
             button->setGeometry(QRect(QPoint(0, 0), button->sizeHint()));
         },
         nullptr, nullptr},
        {"a check box narrower than its text",
         [](QWidget* top) {
             // The ampersand marks the shortcut letter and is not drawn as a character. The box
             // has no object name, so its class alone is expected in the report.
             QCheckBox* box = new QCheckBox("&Display addresses in transaction list", top);
             box->setGeometry(0, 0, 90, 30);
         },
         "QCheckBox", "wider than its room"},
        {"a check box at its size hint",
         [](QWidget* top) {
             QCheckBox* box = new QCheckBox("&Display addresses in transaction list", top);
             box->setGeometry(QRect(QPoint(0, 0), box->sizeHint()));
         },
         nullptr, nullptr},
        {"a read-only signature field narrower than the signature",
         [](QWidget* top) { Field(top, true)->setGeometry(0, 0, 200, 30); }, "QLineEdit signature",
         "wider than its room"},
        {"an editable field scrolls: not a cut text", [](QWidget* top) { Field(top, false)->setGeometry(0, 0, 200, 30); },
         nullptr, nullptr},
        {"a read-only field as wide as its text needs",
         [](QWidget* top) {
             QLineEdit* field = Field(top, true);
             // Ties the helper to the finder: a width computed by lineEditTextWidth() must be one
             // the finder accepts, or pages sized with it would be reported.
             field->setGeometry(0, 0, GUIUtil::lineEditTextWidth(field, field->text()), 30);
         },
         nullptr, nullptr},
        {"a header section narrower than its title",
         [&table](QWidget* top) {
             // The date column gets a generous 200 pixels, so the long title over the 100-pixel
             // address column is the single cut; the cell below it holds just "shop".
             table.reset(new Table(top, 200, false));
             table->model.setHorizontalHeaderLabels({"Date", "Address of the other party"});
         },
         "QHeaderView section Address of the other party", "narrower than its text"},
        {"a date cell narrower than the date", [&table](QWidget* top) { table.reset(new Table(top, 60, false)); },
         "QTableView history cell (0, Date)", "wider than its room"},
        {"a stretching column gives way to the window",
         [&table](QWidget* top) {
             // Stretching replaces the 60 pixels given here. Of the view's 190 pixels the address
             // column takes 100, which leaves at most 90 for the date.
             table.reset(new Table(top, 60, true));
             table->view->setGeometry(0, 0, 190, 200); // the date cell gets less than it needs
         },
         nullptr, nullptr},
        {"a date column as wide as the widest date needs",
         [&table](QWidget* top) {
             table.reset(new Table(top, 60, false));
             // Widens the column from the 60 pixels that an earlier case reports as cut to the
             // width the helper computes for this very date.
             table->view->setColumnWidth(0, GUIUtil::itemTextWidth(table->view, {DATE}));
         },
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget top;
        top.resize(600, 300);
        c.build(&top);
        top.show();
        // Lets pending layout and resize events run, so the finder measures final sizes; a
        // stretching column in particular gets its width from the view.
        QApplication::processEvents();
        const std::vector<CutText> cuts = FindCutTexts(&top);
        QStringList described;
        for (const CutText& cut : cuts)
            described << DescribeCutText(cut);
        if (!c.widget) {
            EXPECT_TRUE(cuts.empty()) << described.join("\n").toStdString();
        } else {
            // Exactly one report is expected, so the page's other texts, such as the second
            // column's title and cell, must not be listed. The descriptions are there for the
            // failure message.
            ASSERT_EQ(1u, cuts.size()) << described.join("\n").toStdString();
            EXPECT_TRUE(cuts[0].widget.contains(QLatin1String(c.widget))) << cuts[0].widget.toStdString();
            EXPECT_EQ(c.kind, cuts[0].kind.toStdString());
            EXPECT_GT(cuts[0].nNeeded, cuts[0].nHas);
            EXPECT_FALSE(cuts[0].text.isEmpty());
        }
        // The stretching case is only a case when its date really is cut.
        if (table && table->view->horizontalHeader()->sectionResizeMode(0) == QHeaderView::Stretch)
            EXPECT_LT(table->view->columnWidth(0), GUIUtil::itemTextWidth(table->view, {DATE}));
        // Frees the model while the page still exists; the view is told of its destruction and
        // drops it. It also keeps the next case from seeing this table in the stretch check above.
        table.reset();
    }
}
