// GUI utilities: save-dialog suffixes, tool tips, escaping, the autostart file, covered windows,
// the connection type on both threads, the debug-log opener, copying a cell and the help box.
#include "init/helpmessage.h"
#include "qt/guiutil.h"
#include "qt/talvaneaddressvalidator.h"
#include "test/support/qt/guitest_fixture.h"
#include "util/datadir.h"
#include "util/options.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Pins down the exact results of the GUIUtil helpers: file names, tool tips, escaped text, dates,
// autostart entries, window cover, clipboard and printed help. Every test builds its input in the
// fixture's home folder or in local widgets, calls the real function and compares the outcome with
// literal or separately computed text. Tests of the save dialog create their answerer before the
// call, since the call returns only once the dialog is closed. Application-wide state is touched
// too: the event filter, the clipboard, the environment, -datadir and standard output. The filter,
// -datadir and standard output are put back by the code that changed them.
class GUIUtilTest : public GuiTest
{
protected:
    boost::filesystem::path autostartFile() const { return configHome() / "autostart" / "ostrine.desktop"; }

    // A missing file reads as an empty string, so a comparison fails plainly instead of throwing.
    // Binary mode keeps every byte for the exact comparisons.
    static std::string ReadFile(const boost::filesystem::path& path)
    {
        std::ifstream file(path.string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Makes the parent folders first, because a test may write the autostart entry before anything
    // has created its folder. The stream closes on return, so the code under test reads the
    // complete content.
    static void WriteFile(const boost::filesystem::path& path, const std::string& str)
    {
        boost::filesystem::create_directories(path.parent_path());
        std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
        file << str;
    }
    // readlink adds no terminating zero, so the string is cut by the returned length; a failure
    // (-1) gives an empty path.
    static std::string OwnExePath()
    {
        char buf[1025] = {};
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        return std::string(buf, n > 0 ? n : 0);
    }
};

// The filter's suffix is added only when the typed name has none: "report" and "report." both
// become "report.csv" with a single dot, while "report.txt" keeps its own ending. The suffix
// reported back comes from the chosen filter, not from the name, so it is "csv" even for
// "report.txt".
TEST_F(GUIUtilTest, SaveFileNameGetsTheSelectedFiltersSuffix)
{
    const QString filter = QStringLiteral("Comma separated file (*.csv)");
    const QString dir = QString::fromStdString(home().string());
    struct Case {
        const char* typed;
        const char* filter;
        const char* result; // relative to the start folder
        const char* suffix;
    };
    const Case cases[] = {
        {"report", "Comma separated file (*.csv)", "report.csv", "csv"},
        {"report.", "Comma separated file (*.csv)", "report.csv", "csv"},
        {"report.txt", "Comma separated file (*.csv)", "report.txt", "csv"},
        {"report", "All files", "report", ""}, // no "(*.x)" pattern: no suffix
    };
    for (const Case& c : cases) {
        FileChooserAnswerer answerer(QString::fromUtf8(c.typed), QString::fromUtf8(c.filter));
        // Starts with a value no case expects, so the "All files" case proves that the function
        // clears the suffix instead of leaving it alone.
        QString suffix = QStringLiteral("unset");
        const QString result = GUIUtil::getSaveFileName(nullptr, "Export", dir, filter + ";;All files", &suffix);
        ASSERT_TRUE(answerer.answered());
        EXPECT_EQ(answerer.caption.toStdString(), "Export");
        EXPECT_EQ(answerer.directory, dir);
        EXPECT_EQ(result.toStdString(), (home() / c.result).string()) << c.typed;
        EXPECT_EQ(suffix.toStdString(), c.suffix) << c.typed;
    }

    // Cancelled: no name, but the selected suffix is still reported.
    FileChooserAnswerer cancel(QString(), filter);
    QString suffix;
    EXPECT_TRUE(GUIUtil::getSaveFileName(nullptr, "Export", dir, filter, &suffix).isEmpty());
    ASSERT_TRUE(cancel.answered());
    EXPECT_EQ(suffix.toStdString(), "csv");
}

// Without a start folder the dialog opens in the documents folder when there is one, else in the
// home directory; either way it proposes no file name of its own.
TEST_F(GUIUtilTest, SaveDialogStartsInAnExistingFolderWithoutAName)
{
    const QString strHome = QString::fromStdString(home().string());
    const QString strDocs = QString::fromStdString((home() / "Documents").string());
    ASSERT_FALSE(boost::filesystem::exists(home() / "Documents"));
    // The order matters: the round without the folder must come first, because the second round
    // creates it and it then stays.
    for (const bool fDocs : {false, true}) {
        SCOPED_TRACE(fDocs ? "with Documents" : "without Documents");
        if (fDocs)
            boost::filesystem::create_directory(home() / "Documents");
        const QString want = fDocs ? strDocs : strHome;
        EXPECT_EQ(want, GUIUtil::defaultSaveDirectory());
        // An empty answer cancels the dialog; the answerer still records the folder and the name
        // it was offered, which are checked below.
        FileChooserAnswerer cancel{QString(), QString()};
        EXPECT_TRUE(GUIUtil::getSaveFileName(nullptr, "Export", QString(), "Comma separated file (*.csv)", nullptr)
                        .isEmpty());
        ASSERT_TRUE(cancel.answered());
        EXPECT_EQ(want, cancel.directory);
        EXPECT_EQ(QString(), cancel.proposedName);
    }
}

// The limit is 80 characters: a tip of exactly 80 stays as it is and one of 81 is converted.
// setToolTip sends its change event at once, so the filter on the application has already acted
// when toolTip() is read on the next line.
TEST_F(GUIUtilTest, LongPlainToolTipsBecomeRichText)
{
    GUIUtil::ToolTipToRichTextFilter filter(80);
    qApp->installEventFilter(&filter);
    QWidget widget;
    const QString tip80(80, QLatin1Char('a'));
    widget.setToolTip(tip80);
    EXPECT_EQ(widget.toolTip(), tip80);

    // 40 + 2 + 39 = 81 characters, one over the limit. The "<" and the line break in the middle
    // show that the plain text is escaped and that its line structure survives as a break tag.
    const QString tip81 = QString(40, QLatin1Char('a')) + "<\n" + QString(39, QLatin1Char('b'));
    ASSERT_EQ(tip81.size(), 81);
    widget.setToolTip(tip81);
    EXPECT_EQ(widget.toolTip(), "<qt/>" + QString(40, QLatin1Char('a')) + "&lt;<br>\n" + QString(39, QLatin1Char('b')));

    // 97 characters with its tags, so well over the limit: it is left alone because it is already
    // rich text, not because it is short.
    const QString rich = "<b>" + QString(90, QLatin1Char('c')) + "</b>"; // rich text stays
    widget.setToolTip(rich);
    EXPECT_EQ(widget.toolTip(), rich);
    // The filter is a local object; taking it off here leaves the application as later tests
    // expect it.
    qApp->removeEventFilter(&filter);
}

// The second argument chooses whether a line break also gets a break tag in front; the newline
// itself is kept in both modes. Each special character is escaped exactly once, so the "&" of a
// fresh "&lt;" is not escaped again.
TEST_F(GUIUtilTest, HtmlEscape)
{
    EXPECT_EQ(GUIUtil::HtmlEscape(QStringLiteral("a<b>&\"c\"\nd"), false).toStdString(), "a&lt;b&gt;&amp;&quot;c&quot;\nd");
    EXPECT_EQ(GUIUtil::HtmlEscape(QStringLiteral("x<y\nz"), true).toStdString(), "x&lt;y<br>\nz");
    // The std::string overload reads its bytes as UTF-8: the two bytes C3 A9 must come out as one
    // character, not two.
    EXPECT_EQ(GUIUtil::HtmlEscape(std::string("\xC3\xA9<\n"), true), QString::fromUtf8("\xC3\xA9&lt;<br>\n"));
}

TEST_F(GUIUtilTest, DateTimeText)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1231006505); // TZ=UTC
    // 1231006505 is 65705 seconds into its UTC day, that is 18:15:05, and the seconds are dropped.
    // The date part follows the system locale, so it is computed here, while the time part has a
    // fixed form.
    EXPECT_EQ(GUIUtil::dateTimeStr(1231006505), QLocale::system().toString(when.date(), QLocale::ShortFormat) + " 18:15");
    EXPECT_EQ(GUIUtil::dateTimeStr(when), GUIUtil::dateTimeStr(1231006505));
    // Seconds are taken as an unsigned 32-bit value.
    EXPECT_EQ(GUIUtil::dateTimeStr(-1), GUIUtil::dateTimeStr(QDateTime::fromSecsSinceEpoch(4294967295LL)));
}

TEST_F(GUIUtilTest, AddressWidgetSetUp)
{
    QWidget parent;
    QLineEdit edit;
    GUIUtil::setupAddressWidget(&edit, &parent);
    EXPECT_EQ(edit.maxLength(), 35);
    ASSERT_NE(qobject_cast<const TalvaneAddressValidator*>(edit.validator()), nullptr);
    // The validator belongs to the parent widget, not to the line edit, so it lives as long as the
    // parent does. Here the edit is declared last and is destroyed first, before its validator.
    EXPECT_EQ(edit.validator()->parent(), &parent);
    EXPECT_EQ(edit.font().family().toStdString(), "Monospace");
    EXPECT_EQ(edit.font().styleHint(), QFont::TypeWriter);
}

// Two layers of escaping apply. Inside the quotes a double quote, backtick, dollar sign or
// backslash gets a backslash in front; then the entry file's own string rule doubles every
// backslash. A quote thus ends up behind two backslashes, and one backslash becomes four. A
// percent sign is doubled, since "%u" would otherwise be read as a field code. A path with a
// newline or carriage return is refused, because the rest of it could become a key of its own,
// such as "Hidden=true".
TEST_F(GUIUtilTest, AutostartExecLineQuotesByTheDesktopEntryRules)
{
    struct Case {
        const char* path;
        bool ok;
        const char* line;
    };
    const Case cases[] = {
        {"/usr/bin/ostrine-qt", true, "Exec=\"/usr/bin/ostrine-qt\" -min"},
        {"/opt/my apps/ostrine-qt", true, "Exec=\"/opt/my apps/ostrine-qt\" -min"},
        {"/x/a\"b", true, "Exec=\"/x/a\\\\\"b\" -min"},
        {"/x/`id`", true, "Exec=\"/x/\\\\`id\\\\`\" -min"},
        {"/x/$HOME", true, "Exec=\"/x/\\\\$HOME\" -min"},
        {"/x/a\\b", true, "Exec=\"/x/a\\\\\\\\b\" -min"},
        {"/x/100%u", true, "Exec=\"/x/100%%u\" -min"},
        {"/x/a;b&c|d", true, "Exec=\"/x/a;b&c|d\" -min"},
        {"/x/a\nHidden=true", false, ""},
        {"/x/a\rb", false, ""},
    };
    for (const Case& c : cases) {
        // The text is compared only for accepted paths; for a refused one just the return value
        // counts.
        std::string line = "untouched";
        EXPECT_EQ(GUIUtil::autostartExecLine(c.path, line), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(line, c.line) << c.path;
        }
    }
}

TEST_F(GUIUtilTest, AutostartFileWrittenReadAndRemoved)
{
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    std::string strExec;
    // The entry must name the running test program itself, so the expected line is built from its
    // real path, with the quoting that the test above checks.
    ASSERT_TRUE(GUIUtil::autostartExecLine(OwnExePath(), strExec));
    EXPECT_EQ(ReadFile(autostartFile()), "[Desktop Entry]\nType=Application\nName=Ostrine\n" + strExec +
                                             "\nTerminal=false\nHidden=false\n");
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup()); // "Hidden=false" counts as on

    // An entry that exists but is marked hidden counts as off, so the mere presence of the file is
    // not enough.
    WriteFile(autostartFile(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());

    // Switching off deletes the entry and does not mark it hidden.
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_FALSE(boost::filesystem::exists(autostartFile()));
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false)); // a missing file is no failure
}

TEST_F(GUIUtilTest, AutostartFileRewrittenOnlyWhenItChanges)
{
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    const std::string strWritten = ReadFile(autostartFile());
    // Sets the file's time to a fixed moment far in the past, so that a rewrite would show however
    // coarse the file system's clock is and no waiting is needed.
    boost::filesystem::last_write_time(autostartFile(), 1000000000);
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_EQ(boost::filesystem::last_write_time(autostartFile()), 1000000000); // not rewritten

    // An entry naming another program is rewritten to name this one.
    WriteFile(autostartFile(), "[Desktop Entry]\nType=Application\nName=Ostrine\nExec=\"/old/ostrine-qt\" -min\n"
                               "Terminal=false\nHidden=false\n");
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_EQ(ReadFile(autostartFile()), strWritten);
}

// Without XDG_CONFIG_HOME the entry goes to .config under the home directory. The paths are
// spelled out because autostartFile() starts from configHome(), which this test does not rely on.
// Writing, reading and removing must all agree on the fallback.
TEST_F(GUIUtilTest, AutostartDirectoryFollowsTheEnvironment)
{
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_TRUE(boost::filesystem::exists(home() / ".config" / "autostart" / "ostrine.desktop"));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_FALSE(boost::filesystem::exists(home() / ".config" / "autostart" / "ostrine.desktop"));
}

TEST_F(GUIUtilTest, ObscuredByAnotherWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(GUIUtil::isObscured(&window));

    QWidget cover;
    // The window spans 100 to 299 both ways and the cover starts at 250, so they share a 50 by 50
    // corner while the window's centre stays free. One covered corner is enough to count as
    // obscured.
    cover.setGeometry(250, 250, 100, 100); // over the bottom-right corner only
    cover.show();
    cover.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(GUIUtil::isObscured(&window));
    cover.hide();
    EXPECT_FALSE(GUIUtil::isObscured(&window));
}

// On the GUI thread the call must be direct, since a blocking queued call to one's own thread
// would wait for itself forever. From another thread the blocking queued type is right.
TEST_F(GUIUtilTest, BlockingConnectionOnBothThreads)
{
    EXPECT_EQ(GUIUtil::blockingGUIThreadConnection(), Qt::DirectConnection);
    // Starts as a type that neither thread should get, so the last check also proves that the
    // lambda ran.
    Qt::ConnectionType fromOther = Qt::AutoConnection;
    std::unique_ptr<QThread> thread(QThread::create([&fromOther] { fromOther = GUIUtil::blockingGUIThreadConnection(); }));
    thread->start();
    // Waiting for the thread to end also makes it valid to read fromOther, which the lambda writes
    // through a reference.
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(fromOther, Qt::BlockingQueuedConnection);
}

TEST_F(GUIUtilTest, DebugLogOpenedWhenPresent)
{
    const std::string strOldDataDir = GetArg("-datadir", "");
    const boost::filesystem::path dataDir = home() / "data";
    boost::filesystem::create_directories(dataDir);
    SetArg("-datadir", dataDir.string());
    // The data directory is cached, so the cache must be dropped after each change of -datadir;
    // otherwise the opener would look in the earlier folder.
    ClearDatadirCache();

    OpenedUrlCatcher catcher;
    GUIUtil::openDebugLogfile();
    EXPECT_TRUE(catcher.urls.isEmpty());
    WriteFile(dataDir / "debug.log", "line\n");
    GUIUtil::openDebugLogfile();

    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would inherit this data directory. The single caught address must come from the second call,
    // as the first found no log.
    SetArg("-datadir", strOldDataDir);
    ClearDatadirCache();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString((dataDir / "debug.log").string())));
}

TEST_F(GUIUtilTest, CopyEntryDataTakesTheFirstSelectedRow)
{
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col)
            model.setData(model.index(row, col), QString("r%1c%2").arg(row).arg(col));
    QTableView view;
    QApplication::clipboard()->setText("before");
    GUIUtil::copyEntryData(&view, 1); // no model, no selection model: nothing
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");

    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    GUIUtil::copyEntryData(&view, 1); // nothing selected
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    // Row 2 with column 1 gives "r2c1", a text found in no other cell, so a mix-up of row and
    // column would show.
    view.selectRow(2);
    GUIUtil::copyEntryData(&view, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "r2c1");
    // The separate mouse selection exists only on some platforms; where it does, it must get the
    // same text as the clipboard.
    if (QApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection).toStdString(), "r2c1");
    }
}

// Runs fn with standard output going to a file and returns what it wrote.
std::string CaptureStdout(const boost::filesystem::path& path, const std::function<void()>& fn)
{
    // Text already buffered must leave before the switch, or it would land in the capture file.
    fflush(stdout);
    const int fdSaved = dup(1);
    const int fd = open(path.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirects at the level of the descriptor, so existing users of standard output write to the
    // file without knowing. Descriptor 1 keeps the file open after fd is closed.
    dup2(fd, 1);
    close(fd);
    fn();
    // Flushed again before the old output returns; otherwise what fn printed could still be in the
    // buffer and go to the real output.
    fflush(stdout);
    dup2(fdSaved, 1);
    close(fdSaved);
    std::ifstream file(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST_F(GUIUtilTest, HelpBoxTextsByteExact)
{
    const std::string strHeader = "DazuzedEzuv-Qt version " + FormatFullVersion() +
                                  "\n\nUsage:\n  ostrine-qt [command-line options]                     \n";
    const std::string strCore = "Options:\n  -?                     This help message\n";
    const std::string strUI = "UI options:\n"
                              "  -lang=<lang>           Set language, for example \"de_DE\" (default: system locale)\n"
                              "  -min                   Start minimized\n"
                              "  -splash                Show splash screen on startup (default: 1)\n";
    GUIUtil::HelpMessageBox box(QString::fromStdString(strCore));
    EXPECT_EQ(box.windowTitle().toStdString(), "DazuzedEzuv");
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    // The box's text carries fifty em spaces after the header. They belong to the window only: the
    // printed form below is expected without them.
    EXPECT_EQ(box.text(), QString::fromStdString(strHeader) + QString(50, QChar(0x2003)));
    EXPECT_EQ(box.detailedText().toStdString(), strCore + "\n" + strUI);

    // Here showOrPrint writes to standard output and opens no window. The header, the core options
    // and the UI options each end in a newline, so the extra one between them leaves an empty
    // line.
    const std::string strPrinted = CaptureStdout(home() / "stdout.txt", [&box] { box.showOrPrint(); });
    EXPECT_EQ(strPrinted, strHeader + "\n" + strCore + "\n" + strUI);
    EXPECT_FALSE(box.isVisible());
}

// Built without an argument, the box takes its core options from HelpMessage(). The expected text
// is put together from the box's own parts, so the node's options can change without touching this
// test; only the opening "Options:" line is fixed.
TEST_F(GUIUtilTest, HelpBoxShowsTheNodesOwnHelp)
{
    GUIUtil::HelpMessageBox box;
    const std::string strCore = HelpMessage();
    ASSERT_EQ(0u, strCore.find("Options:\n"));
    EXPECT_EQ(box.coreOptionsText().toStdString(), strCore);
    EXPECT_EQ(box.detailedText().toStdString(), strCore + "\n" + box.uiOptionsText().toStdString());
    const std::string strPrinted = CaptureStdout(home() / "stdout.txt", [&box] { box.showOrPrint(); });
    EXPECT_EQ(strPrinted, box.headerText().toStdString() + "\n" + strCore + "\n" + box.uiOptionsText().toStdString());
}

} // namespace
