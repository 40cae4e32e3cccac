// Utilities that several windows and models share: date texts, the address font and field
// set-up, widths from the font for cells and fields, HTML escaping and the long-tool-tip filter, payment-URI parsing, the save-file dialog
// with its suffix, the connection type for calls from core threads, the covered-window test,
// the debug-log opener, copying a table cell, start-at-login through the autostart file, and
// the command-line help box. They keep no state; the autostart file is all they persist.
// GUI thread only, except blockingGUIThreadConnection (any thread) and the URI parser.
#ifndef OSTRINE_QT_GUIUTIL_H
#define OSTRINE_QT_GUIUTIL_H

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class QAbstractItemView;
class QDateTime;
class QFont;
class QLineEdit;
class QUrl;
class QWidget;
struct SendCoinsRecipient;

namespace GUIUtil {

// The date in the system locale's short format, a space and the time as "hh:mm".
QString dateTimeStr(const QDateTime& datetime);
// The same for seconds since 1970, taken as an unsigned 32-bit value.
QString dateTimeStr(qint64 nTime);

// The monospace font of addresses.
QFont talvaneAddressFont();
// An address field: 35 characters at most, the address validator (parent: parent), the font.
void setupAddressWidget(QLineEdit* widget, QWidget* parent);

// Widths from the font, so a text is never cut whatever font and resolution the desktop has:
// the width in pixels a cell of view needs to show the widest of texts whole (the style's item
// margins and the table's grid line included), and the width field needs to show text whole
// (frame and inner margins included).
int itemTextWidth(const QAbstractItemView* view, const QStringList& texts);
int lineEditTextWidth(const QLineEdit* field, const QString& text);
// The history's date texts with the longest month names of the current locale, so a column as
// wide as the widest of them shows every date whole.
QStringList longestDateTimeTexts();

// HTML special characters escaped; with fMultiLine every "\n" also becomes "<br>\n".
QString HtmlEscape(const QString& str, bool fMultiLine = false);
QString HtmlEscape(const std::string& str, bool fMultiLine = false);

// Parses a payment URI "ostrine:<address>[?<items>]" into out (which may be null): "label" and
// "amount" (OSN, at most 5 decimals) are understood, with or without the "req-" prefix; another
// "req-" item refuses the URI, another plain item is ignored; a later item wins.
bool parseTalvaneURI(const QUrl& uri, SendCoinsRecipient* out);
// The same for a text; a leading "ostrine://" is read as "ostrine:".
bool parseTalvaneURI(QString uri, SendCoinsRecipient* out);

// An example for address hints: the key hash of mainAddress (a main-network pay-to-key address)
// written for the running network, so that on the test network the hint is a test address.
// mainAddress itself when it does not decode.
QString exampleAddress(const char* mainAddress);

// Where a save dialog starts: the documents location when it is an existing folder, else the
// home directory.
QString defaultSaveDirectory();

// The toolkit's save dialog, started in dir (defaultSaveDirectory when empty). When the
// chosen name has no suffix and the selected filter names one ("... (*.csv)"), the suffix is
// appended. The selected suffix goes to selectedSuffixOut when given, also on cancel. Returns
// the name, empty when cancelled.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);

// How a core thread reaches a GUI object and waits for it: blocking-queued from another thread,
// direct from the GUI thread itself (which must not wait for itself).
Qt::ConnectionType blockingGUIThreadConnection();

// True when something other than w's own window lies on top at one of its corners or its centre.
bool isObscured(QWidget* w);

// Opens debug.log of the data directory with the desktop's handler; nothing when it is missing.
void openDebugLogfile();

// Puts the first selected row's data (column, role) as text on the clipboard and the selection.
void copyEntryData(QAbstractItemView* view, int column, int role = Qt::EditRole);

// Start at login through "ostrine.desktop" in the freedesktop autostart directory.
// On unless the file is missing or a line names both "Hidden" and "true".
bool GetStartOnSystemStartup();
// true: writes the file naming this program's own executable (rewritten only when its content
// would change); false when the path cannot be read, holds a line break or the file cannot be
// written. false: removes the file (a missing one is no failure) and returns true.
bool SetStartOnSystemStartup(bool fAutoStart);
// The file's "Exec=" line for an executable path: the path quoted by the Desktop Entry rules,
// then " -min"; false for a path with a line break, which no entry line can carry.
bool autostartExecLine(const std::string& strExePath, std::string& strLineOut);

// Converts plain tool tips longer than the threshold into wrapped rich text ("<qt/>" and the
// escaped text), so the desktop wraps them. Installed on the application object.
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int size_threshold;
};

// The command-line help: the usage header, the node's option help and the GUI's own options.
class HelpMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    // The node's text is the start-up's help text, HelpMessage().
    explicit HelpMessageBox(QWidget* parent = nullptr);
    // The node's text as given.
    explicit HelpMessageBox(const QString& coreOptions, QWidget* parent = nullptr);

    // Writes header, "\n", the node's options, "\n" and the GUI's options to standard output.
    void printToConsole();
    // Prints to the console; the box is not shown.
    void showOrPrint();

    QString headerText() const { return header; }
    QString coreOptionsText() const { return coreOptions; }
    QString uiOptionsText() const { return uiOptions; }

private:
    QString header;
    QString coreOptions;
    QString uiOptions;
};

} // namespace GUIUtil

#endif // OSTRINE_QT_GUIUTIL_H
