/*
 * FindCutTexts checks the given widget and then its visible descendants, and CheckOne hands each
 * to the check for its class. A check works out the pixels the text needs from font metrics, a
 * size hint or a style, compares them with the room the widget has at this moment, and appends a
 * CutText through Add when the need is larger. The vector passed by reference is all the checks
 * share, so entries keep the order of the walk. Sizes are read as they stand, so the widget must
 * already be shown and laid out. ScopedAppFont stands apart and changes the font that such a
 * layout starts from.
 */
#include "test/support/qt/elision_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

// QLineEdit's own inner margin on each side of its text, fixed in Qt.
const int LINE_EDIT_INNER_MARGIN = 2;
// The space QPushButton leaves between its icon and its text in every style.
const int PUSH_BUTTON_ICON_SPACING = 4;

// Joins class and object name with a space, as in "QLabel label_2"; a widget without an object
// name gives the class name alone.
QString Name(const QWidget* widget)
{
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    return widget->objectName().isEmpty() ? cls : cls + QLatin1Char(' ') + widget->objectName();
}

// The text as a person reads it: rich text without its tags, on one line.
QString Readable(const QString& text, bool fRich)
{
    QString plain = fRich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    // simplified() turns line breaks and runs of blanks into single spaces, which keeps a report
    // entry on one line.
    plain = plain.simplified();
    // A text of 70 characters stays whole; one of 71 becomes its first 67 plus three dots, again
    // 70. This shortens the report and has no part in the measuring.
    return plain.size() > 70 ? plain.left(67) + QStringLiteral("...") : plain;
}

void Add(std::vector<CutText>& cuts, const QString& widget, const char* kind, const QString& text, int nNeeded, int nHas)
{
    cuts.push_back(CutText{widget, QString::fromLatin1(kind), text, nNeeded, nHas});
}

// A label lays out its text with its own font and style, so its size hint is exactly the room
// its text needs (margin, indent and frame included); a word-wrapped label grows downwards
// instead, so only its height for its width counts.
void CheckLabel(const QLabel* label, std::vector<CutText>& cuts)
{
    if (label->text().isEmpty())
        return;
    // For AutoText the same Qt test decides as in QLabel itself, so tags are stripped from the
    // report when the label renders them.
    const bool fRich = label->textFormat() == Qt::RichText ||
                       (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString text = Readable(label->text(), fRich);
    if (label->wordWrap()) {
        // The height is asked for the width the label has now: if the text wraps to 48 px at that
        // width and the label is 32 px high, the entry says needs 48, has 32.
        const int nNeeded = label->heightForWidth(label->width());
        if (nNeeded > label->height())
            Add(cuts, Name(label), "wraps below its height", text, nNeeded, label->height());
        return;
    }
    // Width and height are tested separately, so one label can add two entries.
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width())
        Add(cuts, Name(label), "wider than its room", text, needed.width(), label->width());
    if (needed.height() > label->height())
        Add(cuts, Name(label), "taller than its room", text, needed.height(), label->height());
}

// Builds the option the style needs to locate a button's contents; initFrom supplies the
// rectangle, state and font metrics of the live widget.
QStyleOptionButton ButtonOption(const QAbstractButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    return opt;
}

void CheckButton(const QAbstractButton* button, std::vector<CutText>& cuts)
{
    if (button->text().isEmpty())
        return;
    const QString text = Readable(button->text(), false);
    const QStyle* style = button->style();
    // TextShowMnemonic leaves the marker out of the width, so "&Send" is measured as "Send".
    const int nText = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    // Without an icon nothing is added; a 16 px icon adds 16 + 4 = 20 px to the need.
    const int nIcon = button->icon().isNull() ? 0 : button->iconSize().width() + PUSH_BUTTON_ICON_SPACING;
    QRect room;
    if (const QToolButton* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        // A tool button's style computes its contents from icon, text and arrangement.
        const QSize needed = tool->sizeHint();
        if (needed.width() > tool->width())
            Add(cuts, Name(button), "wider than its room", text, needed.width(), tool->width());
        return;
    }
    QStyleOptionButton opt = ButtonOption(button);
    // Each kind has its own contents rectangle: for check boxes and radio buttons it leaves out
    // the indicator, for push buttons the frame and margins. The last branch takes every button
    // that is none of the kinds tested before.
    if (qobject_cast<const QCheckBox*>(button))
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, button);
    else if (qobject_cast<const QRadioButton*>(button))
        room = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, button);
    else
        room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    // A text of 80 px with a 20 px icon share needs 100 px, so a contents rectangle 90 px wide is
    // reported and one of exactly 100 px passes.
    const int nNeeded = nText + nIcon;
    if (nNeeded > room.width())
        Add(cuts, Name(button), "wider than its room", text, nNeeded, room.width());
    const int nHeight = button->fontMetrics().height();
    if (nHeight > room.height())
        Add(cuts, Name(button), "taller than its room", text, nHeight, room.height());
}

void CheckReadOnlyField(const QLineEdit* field, std::vector<CutText>& cuts)
{
    // Editable and empty fields are passed over, and so are fields with another echo mode, since
    // what they display is not text().
    if (!field->isReadOnly() || field->text().isEmpty() || field->echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect = field->rect();
    // A frameless field gets line width 0, so the style takes no frame off its contents rectangle.
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    const QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field).marginsRemoved(field->textMargins());
    // The inner margin counts on both sides: a rectangle 104 px wide leaves 100 px for text.
    const int nHas = room.width() - 2 * LINE_EDIT_INNER_MARGIN;
    const int nNeeded = field->fontMetrics().horizontalAdvance(field->text());
    if (nNeeded > nHas)
        Add(cuts, Name(field), "wider than its room", Readable(field->text(), false), nNeeded, nHas);
}

// The room a section needs as QHeaderView computes it: the style's margins around text and
// icon, and the sort mark's room when the section shows it.
void CheckHeader(const QHeaderView* header, std::vector<CutText>& cuts)
{
    const QAbstractItemModel* model = header->model();
    if (!model)
        return;
    // The extent runs along the header's direction. Sections that start beyond it are out of view
    // and skipped; one that is partly in view is still judged by its full size.
    const int nExtent = header->orientation() == Qt::Horizontal ? header->viewport()->width() : header->viewport()->height();
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) || header->sectionViewportPosition(section) >= nExtent)
            continue;
        const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.section = section;
        opt.orientation = header->orientation();
        opt.text = text;
        opt.icon = model->headerData(section, header->orientation(), Qt::DecorationRole).value<QIcon>();
        QFont font = header->font();
        const QVariant fontData = model->headerData(section, header->orientation(), Qt::FontRole);
        // resolve() fills whatever the model's font leaves unset from the header's font, so a
        // model that sets only bold keeps the header's family and size. Without a font from the
        // model the header's own is measured.
        if (fontData.canConvert<QFont>())
            font = fontData.value<QFont>().resolve(font);
        opt.fontMetrics = QFontMetrics(font);
        // The option starts with no sort mark, so room for one is counted just for the section
        // that shows it.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                    : QStyleOptionHeader::SortUp;
        const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
        // A horizontal section can run out of width and a vertical one out of height;
        // sectionSize() below is measured along that same direction.
        const int nNeeded = header->orientation() == Qt::Horizontal ? needed.width() : needed.height();
        if (nNeeded > header->sectionSize(section))
            Add(cuts, Name(header) + QStringLiteral(" section ") + text, "narrower than its text", text, nNeeded,
                header->sectionSize(section));
    }
}

// Cells of the rows in view, in the columns that keep their width: a stretching column gives
// way to the window's size, the others must hold what they show.
void CheckTable(const QTableView* view, std::vector<CutText>& cuts)
{
    const QAbstractItemModel* model = view->model();
    const QHeaderView* header = view->horizontalHeader();
    if (!model || model->rowCount() == 0)
        return;
    // Finds the last visible column in visual order, which differs from the model's order once
    // columns are moved. With four columns and the fourth hidden, the search ends at visual
    // position 2, and logicalIndex() turns that into the model's column number.
    int nLastVisual = header->count() - 1;
    while (nLastVisual >= 0 && header->isSectionHidden(header->logicalIndex(nLastVisual)))
        --nLastVisual;
    // The value -1 equals no column number, so the test in the loop below then excludes nothing.
    const int nLastStretching = header->stretchLastSection() && nLastVisual >= 0 ? header->logicalIndex(nLastVisual) : -1;
    // rowAt() gives -1 where no row lies. At the top that becomes row 0; at the bottom it means
    // the rows end above the viewport's edge, so five rows in a tall view give the range 0 to 4.
    const int nFirstRow = std::max(0, view->rowAt(0));
    int nLastRow = view->rowAt(view->viewport()->height() - 1);
    if (nLastRow < 0)
        nLastRow = model->rowCount() - 1;

    // The delegate measures from this option, so font, icon size, elision and wrapping are copied
    // from the view.
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    // Clearing the focus state keeps the measure the same whether or not the view has the keyboard
    // focus.
    opt.state &= ~QStyle::State_HasFocus;
    const int nIcon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    // An invalid icon size means the view has none of its own, and the style's small icon size
    // stands in.
    opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(nIcon, nIcon);
    opt.decorationPosition = QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.textElideMode = view->textElideMode();
    if (view->wordWrap())
        opt.features = QStyleOptionViewItem::WrapText;
    // The grid line takes a pixel of the column: a 100 px column with a grid has 99 px for its
    // cell.
    const int nGrid = view->showGrid() ? 1 : 0;

    for (int column = 0; column < model->columnCount(); ++column) {
        // These tests use the model's column numbers, as the loop does. A column whose left edge
        // is beyond the viewport is not on screen and is skipped.
        if (view->isColumnHidden(column) || header->sectionResizeMode(column) == QHeaderView::Stretch ||
            column == nLastStretching || view->columnViewportPosition(column) >= view->viewport()->width())
            continue;
        const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int nHas = view->columnWidth(column) - nGrid;
        for (int row = nFirstRow; row <= nLastRow; ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue; // an icon cell: no text to cut
            // The delegate is asked for per index because a row or column may have its own; its
            // hint includes icon and margins as well as text.
            const int nNeeded = view->itemDelegate(index)->sizeHint(opt, index).width();
            if (nNeeded > nHas) {
                // A column without a title is named by its number, as in "QTableView cell (0, 2)".
                Add(cuts, QStringLiteral("%1 cell (%2, %3)").arg(Name(view)).arg(row).arg(title.isEmpty() ? QString::number(column) : title),
                    "wider than its room", Readable(text, false), nNeeded, nHas);
                break; // one row names the column
            }
        }
    }
}

// The casts also match subclasses, and a widget gets at most one check. A table's header is a
// widget of its own, so the walk in FindCutTexts reaches it separately. Classes not listed here
// add nothing.
void CheckOne(const QWidget* widget, std::vector<CutText>& cuts)
{
    if (const QLabel* label = qobject_cast<const QLabel*>(widget))
        CheckLabel(label, cuts);
    else if (const QAbstractButton* button = qobject_cast<const QAbstractButton*>(widget))
        CheckButton(button, cuts);
    else if (const QLineEdit* field = qobject_cast<const QLineEdit*>(widget))
        CheckReadOnlyField(field, cuts);
    else if (const QHeaderView* header = qobject_cast<const QHeaderView*>(widget))
        CheckHeader(header, cuts);
    else if (const QTableView* table = qobject_cast<const QTableView*>(widget))
        CheckTable(table, cuts);
}

} // namespace

std::vector<CutText> FindCutTexts(QWidget* top)
{
    std::vector<CutText> cuts;
    // A null or hidden top gives an empty result, the same as a page with no cut text, so a caller
    // must show the widget first.
    if (!top || !top->isVisible())
        return cuts;
    CheckOne(top, cuts);
    // findChildren() searches all levels but leaves out top itself, hence the separate call above.
    // isVisible() is false under a hidden ancestor, so pages not on display are not measured.
    for (const QWidget* widget : top->findChildren<QWidget*>())
        if (widget->isVisible())
            CheckOne(widget, cuts);
    return cuts;
}

QString DescribeCutText(const CutText& cut)
{
    // The arguments follow the placeholders (widget, text, kind), not the order of the struct's
    // fields.
    return QStringLiteral("%1: \"%2\" %3 (needs %4 px, has %5 px)")
        .arg(cut.widget, cut.text, cut.kind)
        .arg(cut.nNeeded)
        .arg(cut.nHas);
}

// The old font is saved before setFont replaces it. The new one is a copy with just the point size
// changed, so family and weight stay.
ScopedAppFont::ScopedAppFont(double nPoints) : old(QApplication::font())
{
    QFont font = old;
    font.setPointSizeF(nPoints);
    QApplication::setFont(font);
}

ScopedAppFont::~ScopedAppFont()
{
    // Puts back the font found at construction, so nested objects must end in reverse order of
    // their creation.
    QApplication::setFont(old);
}
