#include "qt/talvane.h"

#include "init/init.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/paymentserver.h"
#include "qt/splashscreen.h"
#include "qt/talvanegui.h"
#include "qt/walletmodel.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {
// The main window while it may take calls: set once it exists, cleared after the event loop
// and before the window is destroyed. Core threads read it, so it is atomic.
std::atomic<TalvaneGUI*> guiref{nullptr};

// Clears guiref when leaving its scope, also by an exception, before the window it names goes.
struct ClearGuiRefOnExit {
    ~ClearGuiRefOnExit() { guiref = nullptr; }
};
// The splash screen once shown; it lives until TalvaneMain returns.
SplashScreen* splashref = nullptr;

bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A box without a window to show it in goes to the log and the error stream; a secret is shown
// (standard error is the user's screen here) but never logged.
bool LogMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    if (!(style & STYLE_SECRET))
        OutputDebugStringF("%s: %s\n", caption.c_str(), message.c_str());
    fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    return false;
}

bool ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    TalvaneGUI* const gui = guiref;
    if (!gui)
        return LogMessageBox(message, caption, style);
    const QString strMessage = QString::fromStdString(message);
    const QString strCaption = QString::fromStdString(caption);
    if ((style & STYLE_MODAL) && OnGuiThread()) {
        // Questions (the rebuild) are asked by the start-up itself, in this thread.
        bool ret = false;
        QMetaObject::invokeMethod(gui, "message", Qt::DirectConnection, Q_ARG(QString, strCaption),
                                  Q_ARG(QString, strMessage), Q_ARG(unsigned int, style), Q_ARG(bool*, &ret));
        return ret;
    }
    // A core thread never waits for the window: the box is shown later, the answer is false.
    bool* noAnswer = nullptr;
    QMetaObject::invokeMethod(gui, "message", Qt::QueuedConnection, Q_ARG(QString, strCaption),
                              Q_ARG(QString, strMessage), Q_ARG(unsigned int, style), Q_ARG(bool*, noAnswer));
    return false;
}

bool ThreadSafeAskFee(int64_t nFeeRequired)
{
    TalvaneGUI* const gui = guiref;
    if (!gui)
        return false;
    if (!FeeNeedsQuestion(nFeeRequired))
        return true;
    if (!OnGuiThread()) {
        // Payments from the GUI ask in its thread; a core thread is refused rather than kept waiting.
        OutputDebugStringF("ThreadSafeAskFee: refused a fee question from a core thread\n");
        return false;
    }
    bool payFee = false;
    QMetaObject::invokeMethod(gui, "askFee", Qt::DirectConnection, Q_ARG(qint64, nFeeRequired),
                              Q_ARG(bool*, &payFee));
    return payFee;
}

void InitMessage(const std::string& message)
{
    if (splashref) {
        splashref->showMessage(QString::fromStdString(message), Qt::AlignBottom | Qt::AlignHCenter, QColor(55, 55, 55));
        QApplication::instance()->processEvents();
    }
    OutputDebugStringF("init message: %s\n", message.c_str());
}

std::string Translate(const char* psz)
{
    return QCoreApplication::translate("ostrine-core", psz).toStdString();
}

[[noreturn]] void handleRunawayException(std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    QMessageBox::critical(nullptr, "Runaway exception",
                          TalvaneGUI::tr("A fatal error occurred. Ostrine can no longer continue safely and will quit.") +
                              QString("\n\n") + QString::fromStdString(GetMiscWarning()));
    // The node's threads still run (their group went with the unwinding): the static
    // destructors that exit() would run pull their locks and databases from under them.
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

// The untranslated box of a start that cannot even find its settings.
int EarlyError(const QString& strReason)
{
    QMessageBox::critical(nullptr, "Ostrine", QString("Error: %1").arg(strReason));
    return 1;
}

// The four translators of step 10, installed on the application when they load.
struct Translations {
    QTranslator qtTranslatorBase, qtTranslator, translatorBase, translator;

    void install(QApplication& app)
    {
        const QString lang_territory = QString::fromStdString(GetArg("-lang", QLocale::system().name().toStdString()));
        QString lang = lang_territory;
        const int nUnderscore = lang.lastIndexOf('_');
        lang = nUnderscore >= 0 ? lang.left(nUnderscore) : QString();
        const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (!lang.isEmpty() && qtTranslatorBase.load("qt_" + lang, qtDir))
            app.installTranslator(&qtTranslatorBase);
        if (qtTranslator.load("qt_" + lang_territory, qtDir))
            app.installTranslator(&qtTranslator);
        if (!lang.isEmpty() && translatorBase.load(lang, ":/translations/"))
            app.installTranslator(&translatorBase);
        if (translator.load(lang_territory, ":/translations/"))
            app.installTranslator(&translator);
    }
};

// Steps 16 to 25: the window, the node's start-up, the models, the event loop and the teardown.
int RunWindow(QApplication& app, PaymentServer* paymentServer, OptionsModel& optionsModel)
{
    if (GUIUtil::GetStartOnSystemStartup())
        GUIUtil::SetStartOnSystemStartup(true);

    boost::thread_group threadGroup;
    std::unique_ptr<TalvaneGUI> window(new TalvaneGUI());
    guiref = window.get();
    const ClearGuiRefOnExit clearGuiRef; // destroyed before the window
    QTimer* pollShutdownTimer = new QTimer(window.get());
    QObject::connect(pollShutdownTimer, &QTimer::timeout, window.get(), &TalvaneGUI::detectShutdown);
    pollShutdownTimer->start(200);

    if (!AppInit2(threadGroup)) {
        guiref = nullptr;
        window->stopConsole();
        threadGroup.interrupt_all();
        threadGroup.join_all();
        Shutdown();
        window.reset();
        return 1;
    }

    optionsModel.Upgrade();
    if (splashref)
        splashref->finish(window.get());

    std::unique_ptr<ClientModel> clientModel(new ClientModel(&optionsModel));
    std::unique_ptr<WalletModel> walletModel(new WalletModel(pwalletMain, &optionsModel));
    window->setClientModel(clientModel.get());
    window->addWallet(TalvaneGUI::DEFAULT_WALLET, walletModel.get());
    window->setCurrentWallet(TalvaneGUI::DEFAULT_WALLET);

    if (GetBoolArg("-min", false))
        window->showMinimized();
    else
        window->show();

    QObject::connect(paymentServer, &PaymentServer::receivedURI, window.get(), &TalvaneGUI::handleURI);
    QTimer::singleShot(100, paymentServer, &PaymentServer::uiReady);

    app.exec();

    window->hide();
    window->setClientModel(nullptr);
    window->removeAllWallets();
    guiref = nullptr;
    walletModel.reset();
    clientModel.reset();
    // A console command still running finishes before the node stops under it.
    window->stopConsole();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    window.reset();
    return 0;
}
} // namespace

int TalvaneMain(int argc, char* argv[])
{
    ParseParameters(argc, argv);
    NoteCommandLine(argc, argv);

    // Byte strings between the core and the GUI are UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    Q_INIT_RESOURCE(talvane);
    QApplication app(argc, argv);
    qRegisterMetaType<bool*>("bool*");

    if (PaymentServer::ipcSendCommandLine())
        return 0;

    PaymentServer* paymentServer = new PaymentServer(&app);
    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(80, &app));

    // The foundation raises a refused configuration file or an unmakeable default directory.
    try {
        const std::string strDataDirError = DataDirOptionError();
        if (!strDataDirError.empty())
            return EarlyError(QString::fromStdString(strDataDirError));
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        return EarlyError(QString::fromStdString(e.what()));
    }

    QApplication::setOrganizationName("Ostrine");
    QApplication::setOrganizationDomain("ostrine.invalid");
    QApplication::setApplicationName(GetBoolArg("-testnet", false) ? "Ostrine-Qt-testnet" : "DazuzedEzuv");

    OptionsModel optionsModel;
    Translations translations;
    translations.install(app);

    uiInterface.ThreadSafeMessageBox.connect(ThreadSafeMessageBox);
    uiInterface.ThreadSafeAskFee.connect(ThreadSafeAskFee);
    uiInterface.InitMessage.connect(InitMessage);
    uiInterface.Translate.connect(Translate);

    if (mapArgs.count("-?") || mapArgs.count("--help")) {
        GUIUtil::HelpMessageBox help;
        help.showOrPrint();
        return 1;
    }

    SplashScreen splash{QPixmap(), Qt::WindowFlags()};
    if (GetBoolArg("-splash", true) && !GetBoolArg("-min", false)) {
        splash.show();
        splash.setAutoFillBackground(true);
        splashref = &splash;
    }
    app.processEvents();
    app.setQuitOnLastWindowClosed(false);

    try {
        return RunWindow(app, paymentServer, optionsModel);
    } catch (std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}
