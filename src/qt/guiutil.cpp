/*
 * Small helpers stand between the program's data and its widgets: texts and widths for display,
 * payment links and file names coming in, and two classes that rewrite tool tips and assemble the
 * option help. Overloads funnel into one worker each, so the seconds form of the date text, the
 * std::string form of the escape and the text form of the URI parser all end in the Qt-typed one.
 * Start at login lives wholly in a file, which one function writes or removes and another reads
 * back, so no setting is cached here.
 */
#include "qt/guiutil.h"

#include "init/helpmessage.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/talvaneaddressvalidator.h"
#include "qt/talvaneunits.h"
#include "script/base58.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/version.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace GUIUtil {

QString dateTimeStr(const QDateTime& date)
{
    // The date follows the system locale but the time pattern is fixed and has no AM/PM part, so
    // two minutes to midnight is "23:58" under any locale.
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           date.toString(QStringLiteral("hh:mm"));
}

QString dateTimeStr(qint64 nTime)
{
    // The cast keeps the low 32 bits: values up to 4294967295 are read as they are, and -1 would
    // become that largest value, a date in 2106.
    return dateTimeStr(QDateTime::fromSecsSinceEpoch(static_cast<quint32>(nTime)));
}

QFont talvaneAddressFont()
{
    QFont font(QStringLiteral("Monospace"));
    // The hint steers Qt to another typewriter-like font where no family called Monospace is
    // installed.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

int itemTextWidth(const QAbstractItemView* view, const QStringList& texts)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    // Only text is announced, so an icon or a check box in the cell is not counted in the width.
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int nWidest = 0;
    // The style measures each text, since the font alone does not know the item margins. An empty
    // list leaves 0.
    for (const QString& text : texts) {
        opt.text = text;
        nWidest = std::max(nWidest, view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view).width());
    }
    const QTableView* table = qobject_cast<const QTableView*>(view);
    // The grid line takes its pixel from the cell, so a widest text of 120 gives 121 in a table
    // with the grid on, and 120 in one without it or in another kind of view.
    return nWidest + (table && table->showGrid() ? 1 : 0);
}

int lineEditTextWidth(const QLineEdit* field, const QString& text)
{
    // QLineEdit keeps 2 pixels of its own on each side of the text, and one for the cursor.
    const QMargins margins = field->textMargins();
    // For a text 100 pixels wide and no text margins this is 100 + 4 + 1 = 105; the style adds the
    // frame to it below.
    const int nContents = field->fontMetrics().horizontalAdvance(text) + 2 * 2 + 1 + margins.left() + margins.right();
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect = field->rect();
    // A frameless field passes 0, so that no room is asked for a border it does not draw.
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    return field->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(nContents, field->fontMetrics().height()), field).width();
}

QStringList longestDateTimeTexts()
{
    // Every month (names differ in length) on a two-digit day and a two-digit hour; digits are of
    // one width in the usual fonts, but days 10 and 28 cover fonts where they differ a little.
    QStringList texts;
    const int nYear = 2000; // a four-digit year, as every date the history shows has
    // Twelve months by two days give 24 texts. They are made by dateTimeStr itself, so a change of
    // its format changes the measured texts with it.
    for (int nMonth = 1; nMonth <= 12; ++nMonth)
        for (int nDay : {10, 28})
            texts << dateTimeStr(QDateTime(QDate(nYear, nMonth, nDay), QTime(23, 58)));
    return texts;
}

void setupAddressWidget(QLineEdit* widget, QWidget* parent)
{
    widget->setMaxLength(35);
    // The field does not take ownership of a validator; this one belongs to parent and is deleted
    // with it, not with the field.
    widget->setValidator(new TalvaneAddressValidator(parent));
    widget->setFont(talvaneAddressFont());
}

QString HtmlEscape(const QString& str, bool fMultiLine)
{
    // Escaping has to come before the line breaks are added. In the other order the inserted break
    // tags would be escaped too and appear as text.
    QString escaped = str.toHtmlEscaped();
    if (fMultiLine)
        escaped = escaped.replace(QLatin1String("\n"), QLatin1String("<br>\n"));
    return escaped;
}

QString HtmlEscape(const std::string& str, bool fMultiLine)
{
    return HtmlEscape(QString::fromStdString(str), fMultiLine);
}

bool parseTalvaneURI(const QUrl& uri, SendCoinsRecipient* out)
{
    // QUrl turns the scheme into lower case, so a link written with "OSTRINE:" passes as well.
    if (!uri.isValid() || uri.scheme() != QLatin1String("ostrine"))
        return false;

    // The result grows in a local and is copied at the end, so a refused URI leaves out as it was.
    SendCoinsRecipient rv;
    rv.address = uri.path();
    rv.amount = 0;
    // Percent escapes are decoded here, so "%20" in a label arrives as a space, while a plus sign
    // stays a plus sign.
    const QList<QPair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    for (const QPair<QString, QString>& item : items) {
        QString strName = item.first;
        bool fShouldReturnFalse = false;
        // Dropping four characters makes "req-amount" the same as "amount". The flag counts only
        // if no branch below knows the name: "req-foo" refuses the URI and "foo" is passed over.
        if (strName.startsWith(QLatin1String("req-"))) {
            strName.remove(0, 4);
            fShouldReturnFalse = true;
        }
        if (strName == QLatin1String("label")) {
            rv.label = item.second;
        } else if (strName == QLatin1String("amount")) {
            // An empty amount is accepted and changes nothing, leaving 0 or the value of an
            // earlier item. The test for a leading minus, further down, also refuses "-0", whose
            // value is not below zero.
            if (!item.second.isEmpty() && !TalvaneUnits::parse(TalvaneUnits::OSN, item.second, &rv.amount))
                return false;
            // A payment cannot ask for less than nothing; the amount field would show it as 0.
            if (rv.amount < 0 || item.second.trimmed().startsWith(QLatin1Char('-')))
                return false;
        } else if (fShouldReturnFalse) {
            return false;
        }
    }
    if (out)
        *out = rv;
    return true;
}

bool parseTalvaneURI(QString uri, SendCoinsRecipient* out)
{
    // "ostrine://" would make the address the URL's host, which the URL lower-cases.
    if (uri.startsWith(QLatin1String("ostrine://")))
        uri.replace(0, 10, QStringLiteral("ostrine:"));
    return parseTalvaneURI(QUrl(uri), out);
}

QString exampleAddress(const char* mainAddress)
{
    std::vector<unsigned char> vch;
    // A decoded address is one version byte and a 20-byte key hash, 21 in all; the size test also
    // guarantees that vch[0] exists.
    if (!DecodeBase58Check(mainAddress, vch) || vch.size() != 21)
        return QString::fromLatin1(mainAddress);
    // Only the version byte changes. The encoder computes the checksum anew, so the result is a
    // well-formed address for the same hash.
    vch[0] = fTestNet ? CTalvaneAddress::PUBKEY_ADDRESS_TEST : CTalvaneAddress::PUBKEY_ADDRESS;
    return QString::fromStdString(EncodeBase58Check(vch));
}

QString defaultSaveDirectory()
{
    // The dialog reads a folder that does not exist as a file name in its parent ("Documents").
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return docs;
    return QDir::homePath();
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    const QString myDir = dir.isEmpty() ? defaultSaveDirectory() : dir;
    // A dialog object rather than the static call: the selected filter is wanted on cancel too.
    QFileDialog dialog(parent, caption, myDir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // This mode accepts a name that does not exist yet, as saving a new file needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    QString result;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        result = dialog.selectedFiles().first();
    const QString selectedFilter = dialog.selectedNameFilter();

    // The suffix of the selected filter, "csv" from "Comma separated file (*.csv)".
    QString selectedSuffix;
    // A filter without a suffix, such as "All files (*)", does not match and leaves the suffix
    // empty, so nothing is appended below. The expression is static so that it is built only once.
    static const QRegularExpression reFilter(QRegularExpression::anchoredPattern(QStringLiteral(".* \\(\\*\\.(.*)[ \\)]")));
    const QRegularExpressionMatch match = reFilter.match(selectedFilter);
    if (match.hasMatch())
        selectedSuffix = match.captured(1);

    // With "csv" selected, "out" becomes "out.csv", and "out." does too, since its suffix is empty
    // and its dot is reused. "out.txt" keeps the suffix the user typed.
    if (!result.isEmpty() && QFileInfo(result).suffix().isEmpty() && !selectedSuffix.isEmpty()) {
        if (!result.endsWith(QLatin1Char('.')))
            result.append(QLatin1Char('.'));
        result.append(selectedSuffix);
    }
    if (selectedSuffixOut)
        *selectedSuffixOut = selectedSuffix;
    return result;
}

Qt::ConnectionType blockingGUIThreadConnection()
{
    // The answer fits only the thread that asks, so ask for it in the thread that will make the
    // call and do not store it for another.
    if (QThread::currentThread() != qApp->thread())
        return Qt::BlockingQueuedConnection;
    return Qt::DirectConnection;
}

namespace {

bool checkPoint(const QPoint& p, const QWidget* w)
{
    // The point is in w's coordinates while widgetAt expects screen ones. It returns null where it
    // finds no widget of this program, which counts as covered.
    QWidget* atW = QApplication::widgetAt(w->mapToGlobal(p));
    // Comparing windows lets w's own children count as w. It also means that w must be a top-level
    // window: for a child widget the comparison fails at every point.
    return atW && atW->window() == w;
}

} // namespace

bool isObscured(QWidget* w)
{
    // For a 200 by 100 window the points are (0,0), (199,0), (0,99), (199,99) and (100,50). The
    // last pixel is at width - 1, so without the subtraction the right and bottom points would lie
    // outside the window.
    return !(checkPoint(QPoint(0, 0), w) && checkPoint(QPoint(w->width() - 1, 0), w) &&
             checkPoint(QPoint(0, w->height() - 1), w) && checkPoint(QPoint(w->width() - 1, w->height() - 1), w) &&
             checkPoint(QPoint(w->width() / 2, w->height() / 2), w));
}

void openDebugLogfile()
{
    const boost::filesystem::path pathDebug = GetDataDir() / "debug.log";
    if (boost::filesystem::exists(pathDebug))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(pathDebug.string())));
}

void copyEntryData(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel())
        return;
    // selectedRows lists only rows selected across all their columns, so the view should select
    // whole rows. A single selected cell in a wider table gives an empty list, and the clipboard
    // keeps its content.
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (selection.isEmpty())
        return;
    const QString text = selection.at(0).data(role).toString();
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // The selection is what the middle mouse button pastes under X11; on platforms without one
    // this call has no effect.
    QApplication::clipboard()->setText(text, QClipboard::Selection);
}

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int size_thresholdIn, QObject* parent)
    : QObject(parent), size_threshold(size_thresholdIn)
{
}

// Tips are converted when they are set, not when they are shown: setToolTip sends a ToolTipChange
// event, and a filter on the application object sees it for widgets in all windows.
bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::ToolTipChange) {
        QWidget* widget = qobject_cast<QWidget*>(obj);
        if (widget) {
            const QString tooltip = widget->toolTip();
            // The limit itself is still allowed: with a threshold of 60, a tip of 60 characters
            // stays plain and one of 61 is converted.
            if (tooltip.size() > size_threshold && !tooltip.startsWith(QLatin1String("<qt/>")) &&
                !Qt::mightBeRichText(tooltip)) {
                // The "<qt/>" prefix lets the change event this raises pass unchanged.
                widget->setToolTip(QLatin1String("<qt/>") + HtmlEscape(tooltip, true));
                // The event for the plain text ends here. The widget has already received the one
                // that the nested setToolTip sent for the rich text.
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}

namespace {

// "autostart" under $XDG_CONFIG_HOME, else under $HOME/.config; an empty variable counts as
// unset, as the base-directory rules say; with neither, no directory.
boost::filesystem::path GetAutostartDir()
{
    const char* pszConfigHome = getenv("XDG_CONFIG_HOME");
    if (pszConfigHome && *pszConfigHome)
        return boost::filesystem::path(pszConfigHome) / "autostart";
    const char* pszHome = getenv("HOME");
    if (pszHome && *pszHome)
        return boost::filesystem::path(pszHome) / ".config" / "autostart";
    return boost::filesystem::path();
}

boost::filesystem::path GetAutostartFilePath()
{
    return GetAutostartDir() / "ostrine.desktop";
}

bool ReadFileText(const boost::filesystem::path& path, std::string& strOut)
{
    std::ifstream file(path.string(), std::ios::binary);
    if (!file.good())
        return false;
    strOut.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file is a success with an empty text, which the caller then finds different from
    // the content it wants.
    return !file.bad();
}

} // namespace

bool autostartExecLine(const std::string& strExePath, std::string& strLineOut)
{
    if (strExePath.find_first_of("\r\n") != std::string::npos)
        return false;
    // The quoting rule of the Exec key: the argument in double quotes, with '"', '`', '$' and
    // '\' escaped by a backslash.
    std::string strQuoted = "\"";
    for (char c : strExePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            strQuoted += '\\';
        strQuoted += c;
    }
    strQuoted += '"';
    // The escapes of a string value are read before the quoting rule, so every backslash is
    // written twice; '%' starts a field code and is doubled to stand for itself.
    std::string strValue;
    // For /opt/a$b the first pass gives "/opt/a\$b" and this one "/opt/a\\$b"; a backslash in the
    // path itself ends as four. The order of the passes matters, because this one must also double
    // the backslashes the first one added.
    for (char c : strQuoted) {
        if (c == '\\')
            strValue += "\\\\";
        else if (c == '%')
            strValue += "%%";
        else
            strValue += c;
    }
    // The option is added after the closing quote, so it is an argument of its own and not part of
    // the path.
    strLineOut = "Exec=" + strValue + " -min";
    return true;
}

bool GetStartOnSystemStartup()
{
    std::ifstream optionFile(GetAutostartFilePath().string());
    if (!optionFile.good())
        return false;
    std::string line;
    // Matching parts of the line makes spaces around the equals sign harmless. The "Hidden=false"
    // that SetStartOnSystemStartup writes does not match, while a desktop tool can switch the
    // entry off by setting it to true.
    while (std::getline(optionFile, line)) {
        if (line.find("Hidden") != std::string::npos && line.find("true") != std::string::npos)
            return false;
    }
    return true;
}

bool SetStartOnSystemStartup(bool fAutoStart)
{
    const boost::filesystem::path pathFile = GetAutostartFilePath();
    if (!fAutoStart) {
        // A missing file only makes remove return false, which is ignored. Other failures, such as
        // a directory without write permission, leave this form of remove as an exception.
        boost::filesystem::remove(pathFile);
        return true;
    }

    char pszExePath[1024 + 1] = {};
    const ssize_t nLen = readlink("/proc/self/exe", pszExePath, sizeof(pszExePath) - 1);
    // readlink cuts a long path without reporting it and adds no final zero. It is offered 1024
    // bytes, so a result of 1024 may be cut and is refused; 1023 is the longest path accepted.
    if (nLen == -1 || nLen >= static_cast<ssize_t>(sizeof(pszExePath) - 1))
        return false;
    std::string strExec;
    if (!autostartExecLine(std::string(pszExePath, nLen), strExec))
        return false;
    const std::string strContent = "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Ostrine\n" +
                                   strExec + "\n"
                                             "Terminal=false\n"
                                             "Hidden=false\n";

    // Opening a file for writing does not create its directory, which a fresh account may lack.
    if (!GetAutostartDir().empty())
        boost::filesystem::create_directories(GetAutostartDir());
    // Every start rewrites the entry to name the running program; an unchanged one stays.
    std::string strOld;
    // The whole text is compared, so an edit made by hand also counts as a difference and is
    // overwritten.
    if (ReadFileText(pathFile, strOld) && strOld == strContent)
        return true;
    std::ofstream optionFile(pathFile.string(), std::ios_base::out | std::ios_base::trunc | std::ios::binary);
    if (!optionFile.good())
        return false;
    optionFile << strContent;
    // Closing writes out what is still buffered, so a full disk may show only now; the stream is
    // therefore tested after it.
    optionFile.close();
    return !optionFile.fail();
}

HelpMessageBox::HelpMessageBox(QWidget* parent)
    : HelpMessageBox(QString::fromStdString(HelpMessage()), parent)
{
}

HelpMessageBox::HelpMessageBox(const QString& coreOptionsIn, QWidget* parent)
    : QMessageBox(parent), coreOptions(coreOptionsIn)
{
    header = tr("DazuzedEzuv-Qt") + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion()) +
             "\n\n" + tr("Usage:") + "\n" + "  ostrine-qt [" + tr("command-line options") + "]                     " +
             "\n";
    // Option names and column spaces stay outside tr(), so a translation can change the headings
    // and descriptions but not the options or their layout.
    uiOptions = tr("UI options") + ":\n" + "  -lang=<lang>           " +
                tr("Set language, for example \"de_DE\" (default: system locale)") + "\n" +
                "  -min                   " + tr("Start minimized") + "\n" + "  -splash                " +
                tr("Show splash screen on startup (default: 1)") + "\n";

    setWindowTitle(tr("DazuzedEzuv"));
    // Plain text keeps the line breaks and runs of spaces of the header, which rich text would
    // fold together.
    setTextFormat(Qt::PlainText);
    // The em spaces widen the box, which would otherwise wrap the usage line.
    setText(header + QString(50, QChar(0x2003)));
    setDetailedText(coreOptions + "\n" + uiOptions);
}

void HelpMessageBox::printToConsole()
{
    const QString strUsage = header + "\n" + coreOptions + "\n" + uiOptions;
    // The output is UTF-8 whatever the terminal uses. The length passed on is that of the bytes,
    // which exceeds the string's when a translation has letters outside ASCII.
    const QByteArray bytes = strUsage.toUtf8();
    fwrite(bytes.constData(), 1, bytes.size(), stdout);
    fflush(stdout);
}

void HelpMessageBox::showOrPrint()
{
    printToConsole();
}

} // namespace GUIUtil
