// Payment URIs and the single-instance hand-over: the URI grammar as one table, hand-overs
// between two test processes, and what the receiver refuses (bad messages, a slow sender, a
// directory that is not private, another user), always without the GUI thread waiting.
#include "qt/guiutil.h"
#include "qt/paymentserver.h"
#include "qt/sendcoinsrecipient.h"
#include "test/support/qt/guitest_fixture.h"
#include "util/datadir.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <boost/filesystem/operations.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct URICase {
    const char* uri;
    bool ok;
    const char* address;
    const char* label;
    qint64 amount;
};

const URICase uriCases[] = {
    {"ostrine:TAbcD1234", true, "TAbcD1234", "", 0},                               // address only
    {"ostrine:TAbcD1234?label=Shop%20A", true, "TAbcD1234", "Shop A", 0},
    {"ostrine:TAbcD1234?amount=1.5", true, "TAbcD1234", "", 150000},
    {"ostrine:TAbcD1234?req-label=L&req-amount=0.00001", true, "TAbcD1234", "L", 1},
    {"ostrine:TAbcD1234?req-message=hi", false, "", "", 0},                          // unknown required item
    {"ostrine:TAbcD1234?message=hi", true, "TAbcD1234", "", 0},                      // unknown item: ignored
    {"ostrine:TAbcD1234?amount=0.000001", false, "", "", 0},                         // six decimals
    {"ostrine:TAbcD1234?amount=abc", false, "", "", 0},
    {"ostrine:TAbcD1234?amount=1,5", false, "", "", 0},
    {"ostrine:TAbcD1234?amount=", true, "TAbcD1234", "", 0},                         // empty amount is 0
    {"ostrine:TAbcD1234?amount=-5", false, "", "", 0},                               // negative amounts
    {"ostrine:TAbcD1234?amount=-0.5", false, "", "", 0},
    {"ostrine:TAbcD1234?amount=-0", false, "", "", 0},
    {"ostrine:TAbcD1234?req-amount=-1", false, "", "", 0},
    {"ostrine:TAbcD1234?amount=-1&amount=2", false, "", "", 0},                      // refused at once
    {"ostrine:TAbcD1234?amount=1&amount=2&label=a&label=b", true, "TAbcD1234", "b", 200000}, // a later item wins
    {"ostrine://TAbcD1234?amount=3", true, "TAbcD1234", "", 300000},                 // keeps the address's case
    {"ostrine:TAbcD1234?Label=x", true, "TAbcD1234", "", 0},                         // names compare with case
    {"ostrine:TAbcD1234?req-Amount=1", false, "", "", 0},
    {"othercoin:TAbcD1234", false, "", "", 0},                                       // another scheme
    {"TAbcD1234", false, "", "", 0},
};

TEST(PaymentURI, Table)
{
    for (const URICase& c : uriCases) {
        SendCoinsRecipient rv;
        rv.label = "untouched";
        EXPECT_EQ(GUIUtil::parseTalvaneURI(QString::fromUtf8(c.uri), &rv), c.ok) << c.uri;
        EXPECT_EQ(GUIUtil::parseTalvaneURI(QString::fromUtf8(c.uri), nullptr), c.ok) << c.uri;
        if (c.ok) {
            EXPECT_EQ(rv.address.toStdString(), c.address) << c.uri;
            EXPECT_EQ(rv.label.toStdString(), c.label) << c.uri;
            EXPECT_EQ(rv.amount, c.amount) << c.uri;
        } else {
            EXPECT_EQ(rv.label.toStdString(), "untouched") << c.uri;
        }
    }
}

// The payment server of a test, its URIs drained afterwards so none reaches the next test.
class PaymentServerTest : public GuiTest
{
protected:
    void TearDown() override
    {
        if (server)
            server->uiReady();
        delete server;
        GuiTest::TearDown();
    }
    PaymentServer* Start()
    {
        server = new PaymentServer(qApp);
        return server;
    }

    // Runs this program again as the sending instance: the named child test with the URIs as
    // arguments, the receiver's data directory and this test's private runtime directory.
    int RunChild(const char* pszChildTest, const QStringList& uris)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTRINE_QT_HANDOVER_DATADIR", QString::fromStdString(GetDataDir(true).string()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList() << QStringLiteral("--gtest_filter=HandOverChild.") + pszChildTest << uris);
        // The event loop keeps running meanwhile, so this process serves the hand-over.
        EXPECT_TRUE(QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, GUI_HANG_GUARD_MS))
            << "hang guard: the child did not end";
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

    // A raw sender: connects to the server's socket and writes the bytes.
    static std::unique_ptr<QLocalSocket> Send(const QByteArray& bytes)
    {
        std::unique_ptr<QLocalSocket> socket(new QLocalSocket());
        socket->connectToServer(PaymentServer::ipcServerPath(false));
        EXPECT_TRUE(socket->waitForConnected(GUI_HANG_GUARD_MS)) << "hang guard";
        socket->write(bytes);
        socket->flush();
        return socket;
    }
    static QByteArray Count(quint32 n)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(n, reinterpret_cast<uchar*>(bytes.data()));
        return bytes;
    }
    static QByteArray Message(const QString& uri)
    {
        QByteArray utf16;
        for (const QChar c : uri) {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xFF));
        }
        return Count(utf16.size()) + utf16;
    }

    // The receiving ends of the hand-over connections the server holds open now (one it has
    // aborted may linger until its deferred deletion, unconnected).
    static QList<QLocalSocket*> Held(PaymentServer* ps)
    {
        QList<QLocalSocket*> held;
        for (QLocalSocket* connection : ps->findChild<QLocalServer*>()->findChildren<QLocalSocket*>()) {
            if (connection->state() == QLocalSocket::ConnectedState)
                held << connection;
        }
        return held;
    }

    PaymentServer* server = nullptr;
};

TEST_F(PaymentServerTest, HandOverOfTwoURIsInOrderThroughTwoConnections)
{
    PaymentServer* ps = Start();
    ASSERT_TRUE(ps->isListening());
    QLocalServer* listener = ps->findChild<QLocalServer*>();
    ASSERT_NE(listener, nullptr);
    QSignalSpy connections(listener, &QLocalServer::newConnection);
    QSignalSpy received(ps, &PaymentServer::receivedURI);

    const QStringList uris = {"ostrine:TAbc1?amount=1.5&label=caf%C3%A9", "OSTRINE:TXyz2"};
    EXPECT_EQ(RunChild("SendsItsCommandLine", uris), 0);
    // Both connections taken, read and let go (the server deletes each once it is done).
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections.count() == 2 && listener->findChildren<QLocalSocket*>().isEmpty(); }, GUI_HANG_GUARD_MS))
        << "hang guard";
    EXPECT_EQ(connections.count(), 2);
    EXPECT_EQ(received.count(), 0); // saved until the user interface is ready
    ps->uiReady();
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toString(), uris[0]); // exactly as given on the command line
    EXPECT_EQ(received[1][0].toString(), uris[1]);

    // Once ready, a hand-over is signalled when it arrives.
    EXPECT_EQ(RunChild("SendsItsCommandLine", QStringList() << "ostrine:TThird"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&received] { return received.count() == 3; }, GUI_HANG_GUARD_MS)) << "hang guard";
    EXPECT_EQ(received[2][0].toString().toStdString(), "ostrine:TThird");
}

TEST_F(PaymentServerTest, WithoutAListenerTheSecondStartRunsOnItself)
{
    EXPECT_EQ(RunChild("GivesUpAndSignalsAfterUiReady", QStringList() << "ostrine:TOne" << "ostrine:TTwo"), 0);
}

TEST_F(PaymentServerTest, FileOpenEventsAreSavedThenSignalled)
{
    PaymentServer* ps = Start();
    QSignalSpy received(ps, &PaymentServer::receivedURI);
    QFileOpenEvent withUrl(QUrl("ostrine:TFile?amount=2"));
    EXPECT_TRUE(QApplication::sendEvent(qApp, &withUrl)); // taken by the server's filter
    QFileOpenEvent empty{QUrl()};
    EXPECT_FALSE(ps->eventFilter(qApp, &empty)); // an empty URL is not taken
    EXPECT_EQ(received.count(), 0);
    ps->uiReady();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString().toStdString(), "ostrine:TFile?amount=2");
    QFileOpenEvent later(QUrl("ostrine:TLater"));
    EXPECT_TRUE(ps->eventFilter(qApp, &later));
    ASSERT_EQ(received.count(), 2);
}

TEST_F(PaymentServerTest, BadMessagesSignalNothingAndNeverStallTheGuiThread)
{
    PaymentServer* ps = Start();
    ps->uiReady();
    QSignalSpy received(ps, &PaymentServer::receivedURI);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool fClose;     // the sender closes after writing
        bool fAwaitMore; // the receiver must wait for bytes that never come
    };
    const Case cases[] = {
        {"oversized count", Count(4098) + QByteArray(4098, 'a'), false, false},
        {"odd count", Count(3) + QByteArray(3, 'a'), false, false},
        {"null string", Count(0xFFFFFFFF), false, false},
        {"half a message, then silence", Message("ostrine:THalf").left(10), false, true},
        {"half a message, then closed", Message("ostrine:THalf").left(10), true, false},
        {"three bytes of a count", Count(8).left(3), false, true},
    };
    for (const Case& c : cases) {
        // A stall is shown by order, not time: a receiver that waited for the missing bytes in the
        // GUI thread would let no other event run between taking the connection and dropping it
        // at its deadline. So a tick of a zero timer (due at every turn of the loop) must find the
        // connection held while its message is incomplete.
        int nTicksWhileHeld = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!Held(ps).isEmpty())
                ++nTicksWhileHeld;
        });
        tick.start(0);
        std::unique_ptr<QLocalSocket> socket = Send(c.bytes);
        if (c.fClose)
            socket->disconnectFromServer();
        // The receiver lets go of the connection: at once for a refusal, at its deadline for an
        // incomplete message; the bound is a hang guard.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return socket->state() == QLocalSocket::UnconnectedState && Held(ps).isEmpty(); }, GUI_HANG_GUARD_MS))
            << c.what << ": hang guard, the receiver never let go";
        tick.stop();
        if (c.fAwaitMore) {
            EXPECT_GT(nTicksWhileHeld, 0) << c.what << ": the GUI thread waited for the sender";
        }
        EXPECT_EQ(received.count(), 0) << c.what;
    }

    // The largest message accepted, for comparison.
    const QString strLong = "ostrine:T" + QString(2048 - 9, QLatin1Char('x'));
    std::unique_ptr<QLocalSocket> socket = Send(Message(strLong));
    EXPECT_TRUE(QTest::qWaitFor([&received] { return received.count() == 1; }, GUI_HANG_GUARD_MS)) << "hang guard";
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString(), strLong);
}

TEST_F(PaymentServerTest, AMessageSentInPiecesIsGathered)
{
    PaymentServer* ps = Start();
    ps->uiReady();
    QSignalSpy received(ps, &PaymentServer::receivedURI);
    const QByteArray message = Message("ostrine:TPieces");
    // Each piece goes only once the receiver holds the ones before it, so they arrive apart.
    const auto holds = [ps](int nBytes) {
        return QTest::qWaitFor([&] { return Held(ps).size() == 1 && Held(ps)[0]->bytesAvailable() == nBytes; },
                               GUI_HANG_GUARD_MS);
    };
    std::unique_ptr<QLocalSocket> socket = Send(message.left(2));
    ASSERT_TRUE(holds(2)) << "hang guard: the first piece never arrived";
    socket->write(message.mid(2, 9));
    socket->flush();
    ASSERT_TRUE(holds(11)) << "hang guard: the second piece never arrived";
    socket->write(message.mid(11));
    socket->flush();
    EXPECT_TRUE(QTest::qWaitFor([&received] { return received.count() == 1; }, GUI_HANG_GUARD_MS)) << "hang guard";
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString().toStdString(), "ostrine:TPieces");
}

TEST_F(PaymentServerTest, ADirectoryThatIsNotPrivateIsRefused)
{
    const boost::filesystem::path dir = runtimeDir() / "ostrine";
    boost::filesystem::create_directories(dir);
    chmod(dir.string().c_str(), 0755);
    EXPECT_TRUE(PaymentServer::ipcServerPath(true).isEmpty());
    PaymentServer* ps = Start();
    EXPECT_FALSE(ps->isListening());
    EXPECT_TRUE(boost::filesystem::is_empty(dir)); // no socket was made there

    // A link to a private directory is refused as well.
    boost::filesystem::remove(dir);
    boost::filesystem::create_directories(home() / "elsewhere");
    chmod((home() / "elsewhere").string().c_str(), 0700);
    boost::filesystem::create_symlink(home() / "elsewhere", dir);
    EXPECT_TRUE(PaymentServer::ipcServerPath(true).isEmpty());
}

TEST_F(PaymentServerTest, TheDirectoryIsMadePrivateAndAStaleSocketReplaced)
{
    const QString strPath = PaymentServer::ipcServerPath(true);
    ASSERT_FALSE(strPath.isEmpty());
    struct stat st;
    ASSERT_EQ(stat((runtimeDir() / "ostrine").string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A socket left behind by an instance that died: nobody answers on it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, strPath.toUtf8().constData(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
    ASSERT_TRUE(QFileInfo::exists(strPath));
    EXPECT_TRUE(Start()->isListening());
}

TEST_F(PaymentServerTest, ALiveSocketIsNotTakenOver)
{
    QLocalServer other;
    ASSERT_TRUE(other.listen(PaymentServer::ipcServerPath(true)));
    PaymentServer* ps = Start();
    EXPECT_FALSE(ps->isListening());
    QLocalSocket client;
    client.connectToServer(PaymentServer::ipcServerPath(false));
    EXPECT_TRUE(client.waitForConnected(GUI_HANG_GUARD_MS)) << "hang guard";
    EXPECT_TRUE(QTest::qWaitFor([&other] { return other.hasPendingConnections(); }, GUI_HANG_GUARD_MS)) << "hang guard";
}

TEST_F(PaymentServerTest, AHandOverFromAnotherUserIsDropped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    PaymentServer* ps = Start();
    ps->uiReady();
    QSignalSpy received(ps, &PaymentServer::receivedURI);
    const QString strPath = PaymentServer::ipcServerPath(false);
    const boost::filesystem::path dir = runtimeDir() / "ostrine";
    // Let the other user reach the socket, as a careless set-up would.
    chmod(runtimeDir().string().c_str(), 0711);
    chmod(dir.string().c_str(), 0711);
    chmod(strPath.toUtf8().constData(), 0777);
    const QByteArray message = Message("ostrine:TForeign");
    const std::string strSocket = strPath.toStdString();

    const pid_t pid = fork();
    if (pid == 0) {
        // The child as user "nobody": connect, send a whole message, wait for the close.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, strSocket.c_str(), sizeof(addr.sun_path) - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            _exit(4);
        if (write(fd, message.constData(), message.size()) != message.size())
            _exit(5);
        char c;
        const ssize_t n = read(fd, &c, 1); // the receiver closed (or reset) the connection
        _exit(n <= 0 ? 0 : 6);
    }
    int status = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, GUI_HANG_GUARD_MS))
        << "hang guard: the other user's sender did not end";
    chmod(dir.string().c_str(), 0700);
    chmod(runtimeDir().string().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received.count(), 0);

    // A message from this user, sent after the other's was taken and closed, is the first and only
    // one to arrive: had the other's been read, it would have come first.
    std::unique_ptr<QLocalSocket> socket = Send(Message("ostrine:TOwn"));
    ASSERT_TRUE(QTest::qWaitFor([&received] { return received.count() >= 1; }, GUI_HANG_GUARD_MS)) << "hang guard";
    EXPECT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString().toStdString(), "ostrine:TOwn");
}

// The sending side, run as a child process by the tests above; skipped in a normal run.
class HandOverChild : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszDataDir = getenv("OSTRINE_QT_HANDOVER_DATADIR");
        if (!pszDataDir)
            GTEST_SKIP() << "runs only as the child of a hand-over test";
        EnsureGuiApplication();
        SetArg("-datadir", pszDataDir);
        ClearDatadirCache();
    }
};

TEST_F(HandOverChild, SendsItsCommandLine)
{
    EXPECT_TRUE(PaymentServer::ipcSendCommandLine());
}

TEST_F(HandOverChild, GivesUpAndSignalsAfterUiReady)
{
    // With nobody listening it gives up at once (its connect waits at most one IPC timeout).
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(PaymentServer::ipcSendCommandLine());
    EXPECT_LT(clock.elapsed(), 10 * PaymentServer::IPC_TIMEOUT_MS) << "hang guard: giving up hung";
    PaymentServer ps(qApp);
    QSignalSpy received(&ps, &PaymentServer::receivedURI);
    ps.uiReady();
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toString().toStdString(), "ostrine:TOne");
    EXPECT_EQ(received[1][0].toString().toStdString(), "ostrine:TTwo");
}

} // namespace
