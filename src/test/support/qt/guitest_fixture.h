// The GUI test harness: one offscreen QApplication per test program, and for each test a fresh
// home of its own (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR with mode 0700, TZ=UTC) with an empty
// settings store. A Qt warning (or worse) raised during a test fails it, so a model checked by
// CheckModel fails on the first broken rule. Helpers answer the next modal message box or file
// chooser and record what it showed, and catch the URLs the program asks the desktop to open.
// Everything here runs in the GUI thread, apart from the warning list (guarded by its mutex).
#ifndef OSTRINE_TEST_SUPPORT_QT_GUITEST_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_GUITEST_FIXTURE_H

#include "test/support/core/tempdir_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QAbstractItemModel;

// The bound on every wait for a queued event, another thread or a child process: a hang guard
// only, far above the expected time (milliseconds to a second) even on a loaded machine. A wait
// that reaches it has hung; no verdict depends on how close to it a wait comes.
const int GUI_HANG_GUARD_MS = 30000;

// Creates the application object on the first call (offscreen unless QT_QPA_PLATFORM says
// otherwise); its arguments are this process's real command line. It lives until exit.
void EnsureGuiApplication();

// Registers the pictures, spinner and translations compiled into the GUI library (a static
// library's resources are not registered by themselves). Harmless when repeated.
void InitGuiResources();

// Base of every GUI test: see the file comment.
class GuiTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }
    void SetUp() override;
    void TearDown() override;

    // The test's home directory and its derived places.
    const boost::filesystem::path& home() const { return pHome->path(); }
    boost::filesystem::path configHome() const { return home() / "config"; }
    boost::filesystem::path runtimeDir() const { return home() / "run"; }

    // Warnings containing this text do not fail the test (for a test that provokes one).
    void allowWarning(const QString& strPart);

private:
    std::unique_ptr<TempDir> pHome;
};

// Attaches the toolkit's model checker; it stays attached (and keeps checking every change) as
// long as the returned object lives. Any rule it finds broken raises a warning and so fails the
// running GuiTest.
std::unique_ptr<QAbstractItemModelTester> CheckModel(QAbstractItemModel* model);

// What a modal message box showed.
struct ShownMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the next modal message box with a button and records it; with a list, the next boxes
// in order, one answer each (a box without the button is rejected). Arm it before the call that
// opens the box; the box is found while the call's own event loop runs.
class ModalBoxAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit ModalBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    explicit ModalBoxAnswerer(const QList<QMessageBox::StandardButton>& answers);
    bool answered() const { return !shown.isEmpty(); }
    QList<ShownMessageBox> shown;
    // Runs with each box just before it is answered: what a test does while the box is open.
    std::function<void(QMessageBox*)> onShown;

private slots:
    void poll();

private:
    QList<QMessageBox::StandardButton> answers;
    QTimer timer;
};

// Answers the next modal file chooser: selects strFilter (when not empty), types strFileName and
// accepts, or cancels when strFileName is empty; records what it was shown.
class FileChooserAnswerer : public QObject
{
    Q_OBJECT

public:
    FileChooserAnswerer(const QString& strFileName, const QString& strFilter);
    bool answered() const { return fAnswered; }
    QString caption;
    QString directory;
    QString proposedName; // the file name the dialog offered before it was typed over
    QStringList nameFilters;

private slots:
    void poll();

private:
    QString strFileName;
    QString strFilter;
    bool fAnswered = false;
    QTimer timer;
};

// Catches the URLs the program hands to the desktop (file, http and https) for its lifetime.
class OpenedUrlCatcher : public QObject
{
    Q_OBJECT

public:
    OpenedUrlCatcher();
    ~OpenedUrlCatcher() override;
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl& url);
};

#endif // OSTRINE_TEST_SUPPORT_QT_GUITEST_FIXTURE_H
