// Finds texts a person cannot read whole: every visible label, button, read-only field, header
// section and table cell under a widget whose text does not fit the room it has, measured with
// the widget's own font metrics and style margins. The picture program runs it on every page at
// each font resolution. GUI thread only; it keeps no state.
#ifndef OSTRINE_TEST_SUPPORT_QT_ELISION_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_ELISION_FIXTURE_H

#include <QFont>
#include <QString>

#include <vector>

class QWidget;

// One text that does not fit: which widget (object name, or class when it has none), what it
// shows, and the room in pixels it needs and has along the cut direction.
struct CutText {
    QString widget; // "QLabel label_2", "QHeaderView Date section", "QTableView cell (0, Date)"
    QString kind;   // "wider than its room", "taller than its room" or "wraps below its height"
    QString text;
    int nNeeded;
    int nHas;
};

// Every cut text of top and its visible descendants, in the order the widget tree lists them.
// Rules: a single-line label or button text wider (or taller) than the room inside the widget's
// margins; a word-wrapped label whose height for its width exceeds its height; a header section
// narrower than its text with the style's margins (and sort mark when shown); a cell of a
// table column that does not stretch narrower than what its delegate needs; the text of a
// read-only line field wider than its text area.
std::vector<CutText> FindCutTexts(QWidget* top);

// One line for a report: "<widget>: \"<text>\" <kind> (needs N px, has M px)".
QString DescribeCutText(const CutText& cut);

// The application's font at nPoints points while it lives (widgets made meanwhile take it), as a
// desktop with a larger font or a higher resolution gives it; the old font comes back after.
class ScopedAppFont
{
public:
    explicit ScopedAppFont(double nPoints);
    ~ScopedAppFont();
    ScopedAppFont(const ScopedAppFont&) = delete;
    ScopedAppFont& operator=(const ScopedAppFont&) = delete;

private:
    QFont old;
};

#endif // OSTRINE_TEST_SUPPORT_QT_ELISION_FIXTURE_H
