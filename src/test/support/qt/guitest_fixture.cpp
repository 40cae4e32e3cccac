/*
 * Gives each GUI test a private environment and turns Qt's warnings into test failures. The
 * message handler is installed once with the application and collects warnings in a list; SetUp
 * empties that list and TearDown reports what is left in it after the allowed ones are taken out.
 * The two answerers work by timer, because the call that opens a dialog blocks the test while the
 * dialog's own event loop keeps delivering timeouts to poll(). The URL catcher registers itself as
 * the desktop's handler instead.
 */
#include "test/support/qt/guitest_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Qt calls the message handler in whichever thread raised the message, so the lists need a lock.
// It is not recursive: code that holds it must not raise a Qt message, or RecordMessage would wait
// for itself.
std::mutex mutexWarnings;
QStringList vWarnings;      // guarded by mutexWarnings
QStringList vAllowed;       // guarded by mutexWarnings

// The offscreen platform says this for window operations it lacks (size hints, raise); it is no
// fault of the program.
const char* const PLATFORM_NOISE = "This plugin does not support ";

void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context);
    // An installed handler replaces Qt's own output, so each message is printed here before the
    // filter below drops any.
    fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg || msg.contains(QLatin1String(PLATFORM_NOISE)))
        return;
    std::lock_guard<std::mutex> lock(mutexWarnings);
    vWarnings.append(msg);
}

// The process's own command line, so QCoreApplication::arguments() is what it was started with.
std::vector<std::string> OwnCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string strAll((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> vArgs;
    std::string strArg;
    for (char c : strAll) {
        // Each argument in this file ends with a zero byte, so "prog\0-x\0" gives "prog" and "-x",
        // and an empty argument is kept.
        if (c == '\0') {
            vArgs.push_back(strArg);
            strArg.clear();
        } else {
            strArg += c;
        }
    }
    // If nothing could be read, one name is put in so that argv[0] exists.
    if (vArgs.empty())
        vArgs.push_back("guitest");
    return vArgs;
}

// The visible top-level window of type T, the most recent first; null when there is none. The
// active modal widget is not used: the offscreen platform does not always activate a new window.
template <typename T>
T* FindShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (int i = windows.size() - 1; i >= 0; --i) {
        T* window = qobject_cast<T*>(windows[i]);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// Q_INIT_RESOURCE declares a function and must be used outside any namespace, so this function has
// to stay at global scope. The static makes the registration run once.
void InitGuiResources()
{
    static const bool fDone = [] {
        Q_INIT_RESOURCE(talvane);
        return true;
    }();
    (void)fDone;
}

void EnsureGuiApplication()
{
    if (QApplication::instance())
        return;
    // The platform is chosen while QApplication is constructed, so the variable must be set before
    // that; an empty value counts as unset.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed first so that messages from the construction are printed too; they are recorded,
    // but SetUp clears them before the first test.
    qInstallMessageHandler(RecordMessage);
    // QApplication keeps referring to argc and argv after construction, so the strings, the
    // pointers and the count are static. vArgs must not change once vArgv points into its strings.
    static std::vector<std::string> vArgs = OwnCommandLine();
    static std::vector<char*> vArgv;
    for (std::string& strArg : vArgs)
        vArgv.push_back(&strArg[0]);
    vArgv.push_back(nullptr);
    // Counts the arguments without the null pointer that closes vArgv.
    static int argc = static_cast<int>(vArgs.size());
    // Never deleted: it must outlive every static object that might still use it.
    new QApplication(argc, vArgv.data());
    // These names select the store that a plain QSettings() opens in SetUp and TearDown.
    QApplication::setOrganizationName(QStringLiteral("Ostrine"));
    QApplication::setApplicationName(QStringLiteral("Ostrine-Qt-test"));
}

void GuiTest::SetUp()
{
    pHome.reset(new TempDir(boost::filesystem::path(), "ostrine-gui"));
    boost::filesystem::create_directories(configHome());
    boost::filesystem::create_directories(runtimeDir());
    // Qt warns about a runtime directory that others can access, and such a warning would fail the
    // test.
    chmod(runtimeDir().string().c_str(), 0700);
    setenv("HOME", home().string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome().string().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir().string().c_str(), 1);
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the TZ just set.
    tzset();
    // The store's place is fixed once per process from the environment, so it is set here.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(configHome().string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(configHome().string()));
    // Must follow the setPath calls, so that the store emptied is the one under the test's home.
    QSettings().clear();
    std::lock_guard<std::mutex> lock(mutexWarnings);
    vWarnings.clear();
    vAllowed.clear();
}

// A derived fixture should destroy its models before calling this, as MemoryWalletTest does, so
// that warnings from their destruction still count.
void GuiTest::TearDown()
{
    // Delivers events still queued, so warnings they raise are counted for this test.
    QCoreApplication::processEvents();
    QStringList vFound;
    {
        std::lock_guard<std::mutex> lock(mutexWarnings);
        for (const QString& msg : qAsConst(vWarnings)) {
            bool fAllowed = false;
            // One matching part is enough to allow a message. Matching happens here and not on
            // arrival, so allowWarning also covers warnings raised before it was called.
            for (const QString& strPart : qAsConst(vAllowed))
                fAllowed = fAllowed || msg.contains(strPart);
            if (!fAllowed)
                vFound.append(msg);
        }
        vWarnings.clear();
    }
    for (const QString& msg : qAsConst(vFound))
        ADD_FAILURE() << "Qt warning: " << msg.toStdString();
    // The store is emptied and written out while its directory is still there; the home is
    // released last.
    QSettings().clear();
    QSettings().sync();
    pHome.reset();
}

// Holds for the current test: SetUp clears the list, so call it after that.
void GuiTest::allowWarning(const QString& strPart)
{
    std::lock_guard<std::mutex> lock(mutexWarnings);
    vAllowed.append(strPart);
}

// In Warning mode a broken rule goes through RecordMessage and surfaces in TearDown, so the test
// runs on. The tester gets no parent, which leaves the returned pointer as its owner.
std::unique_ptr<QAbstractItemModelTester> CheckModel(QAbstractItemModel* model)
{
    return std::unique_ptr<QAbstractItemModelTester>(
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning));
}

ModalBoxAnswerer::ModalBoxAnswerer(QMessageBox::StandardButton answer) : ModalBoxAnswerer(QList<QMessageBox::StandardButton>{answer}) {}

ModalBoxAnswerer::ModalBoxAnswerer(const QList<QMessageBox::StandardButton>& answersIn) : answers(answersIn)
{
    connect(&timer, &QTimer::timeout, this, &ModalBoxAnswerer::poll);
    timer.start(10);
}

void ModalBoxAnswerer::poll()
{
    QMessageBox* box = FindShown<QMessageBox>();
    if (!box || answers.isEmpty())
        return;
    // The answer is taken before the click, because the click may open the next box in a nested
    // event loop, where poll() runs again and must find the next answer. Once the last is taken
    // the timer stops and later boxes are left alone.
    const QMessageBox::StandardButton answer = answers.takeFirst();
    if (answers.isEmpty())
        timer.stop();
    // Recorded before the click, as the box may be gone once it is answered.
    shown.append(ShownMessageBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                                 box->standardButton(box->defaultButton())});
    if (onShown)
        onShown(box);
    QAbstractButton* button = box->button(answer);
    if (button)
        button->click();
    else
        box->reject();
}

FileChooserAnswerer::FileChooserAnswerer(const QString& strFileNameIn, const QString& strFilterIn)
    : strFileName(strFileNameIn), strFilter(strFilterIn)
{
    connect(&timer, &QTimer::timeout, this, &FileChooserAnswerer::poll);
    timer.start(10);
}

void FileChooserAnswerer::poll()
{
    QFileDialog* dialog = FindShown<QFileDialog>();
    if (!dialog)
        return;
    // The first tick that finds the dialog records it, before typing overwrites the proposed name;
    // later ticks skip this.
    if (!fAnswered) {
        fAnswered = true;
        caption = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        nameFilters = dialog->nameFilters();
        if (QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposedName = edit->text();
        if (!strFilter.isEmpty())
            dialog->selectNameFilter(strFilter);
    }
    if (strFileName.isEmpty()) {
        timer.stop();
        dialog->reject();
        return;
    }
    // The dialog's helper thread lists the directory and may reset the typed name meanwhile, so
    // the name is typed and, once it has stayed for a tick, the dialog is closed.
    QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // With a steady dialog the first tick types the name and the next, 10 ms later, finds it
    // unchanged and goes on to accept. If the name was reset in between, it is typed again.
    if (!edit || edit->text() != strFileName) {
        if (edit)
            edit->setText(strFileName);
        else
            dialog->selectFile(strFileName);
        return;
    }
    timer.stop();
    // done() is virtual, so the file dialog's own version still runs, but the checks in accept(),
    // such as the question about overwriting, are passed by.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted); // public in the base
}

// Handlers are registered per scheme for the whole process, so keep one catcher alive at a time.
// Qt calls the slot by the name given here, so openUrl must keep its name and stay a slot.
OpenedUrlCatcher::OpenedUrlCatcher()
{
    for (const char* pszScheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(pszScheme), this, "openUrl");
}

OpenedUrlCatcher::~OpenedUrlCatcher()
{
    for (const char* pszScheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(pszScheme));
}

void OpenedUrlCatcher::openUrl(const QUrl& url)
{
    urls.append(url);
}
