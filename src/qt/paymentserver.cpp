/*
 * Passes payment URIs from a newly started program to the one already running, through a local
 * socket in a private directory, and holds them until the user interface can take them. A sender
 * calls ipcSendCommandLine, which collects URIs from the arguments; if it returns false they stay
 * in the shared list, and a PaymentServer made in the same process delivers them at uiReady.
 * Socket messages and file-open events both end in takeURI, which saves or emits depending on
 * saveURIs.
 */
#include "qt/paymentserver.h"

#include "util/datadir.h"
#include "util/debuglog.h"

#include <QApplication>
#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const QString TALVANE_IPC_PREFIX(QStringLiteral("ostrine:"));

namespace {

// URIs waiting for the user interface.
QStringList savedPaymentRequests;

// The hand-over directory: only this user may enter it, so nobody else can plant a socket that
// receives our URIs or sends us theirs.
QString PrivateIpcDir(bool fCreate)
{
    // Without a runtime directory the shared temporary one is used, and the user id keeps users
    // apart: user 1000 gets a name ending in "ostrine-1000".
    const char* pszRuntime = getenv("XDG_RUNTIME_DIR");
    const std::string strDir = (pszRuntime && *pszRuntime)
                                   ? std::string(pszRuntime) + "/ostrine"
                                   : QDir::tempPath().toStdString() + "/ostrine-" + std::to_string(getuid());
    // An existing entry is no error here, but it proves nothing about its owner; the checks below
    // decide whether it may be used.
    if (fCreate && mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        OutputDebugStringF("PaymentServer: cannot create %s: %s\n", strDir.c_str(), strerror(errno));
        return QString();
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link placed at this name fails the directory
    // test instead of leading elsewhere.
    if (lstat(strDir.c_str(), &st) != 0)
        return QString();
    // The mask includes the set-id and sticky bits, so the mode must be exactly 0700; both 0755
    // and 02700 are refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700) {
        OutputDebugStringF("PaymentServer: %s is not a private directory of this user (mode %o, uid %u), not used\n",
                           strDir.c_str(), static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid));
        return QString();
    }
    return QString::fromStdString(strDir);
}

// The user id comes from the kernel, not from the sender's message. A failed query counts as
// another user.
bool PeerIsThisUser(QLocalSocket* connection)
{
    struct ucred cred;
    socklen_t nLen = sizeof(cred);
    if (getsockopt(static_cast<int>(connection->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0)
        return false;
    return cred.uid == getuid();
}

QByteArray HandOverMessage(const QString& uri)
{
    // The stream writes a 4-byte big-endian byte count and then UTF-16 text: "ostrine:" has 8
    // characters, so the count is 16 and the message 20 bytes. readHandOver depends on this layout
    // and on the same stream version.
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << uri;
    return block;
}

// A socket entry is removed only when nobody answers on it; false when a live instance answers,
// which keeps its socket.
bool RemoveStaleServer(const QString& strPath)
{
    if (!QFileInfo::exists(strPath))
        return true;
    QLocalSocket probe;
    probe.connectToServer(strPath, QIODevice::WriteOnly);
    if (probe.waitForConnected(PaymentServer::IPC_TIMEOUT_MS)) {
        probe.abort();
        return false;
    }
    // A program that died leaves its socket entry behind, and listening on that path would fail
    // while it exists.
    QLocalServer::removeServer(strPath);
    return true;
}

} // namespace

QString PaymentServer::ipcServerPath(bool fCreate)
{
    const QString strDir = PrivateIpcDir(fCreate);
    if (strDir.isEmpty())
        return QString();
    // The data directory is hashed into the name, so instances on different data directories do
    // not receive each other's URIs. Sender and receiver must work out the same name.
    const QString strDataDir = QString::fromStdString(GetDataDir(true).string());
    return strDir + QStringLiteral("/OstrineQt") + QString::number(qHash(strDataDir));
}

bool PaymentServer::ipcSendCommandLine()
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(TALVANE_IPC_PREFIX, Qt::CaseInsensitive))
            savedPaymentRequests.append(args[i]);
    }
    if (savedPaymentRequests.isEmpty())
        return false;

    // A sender does not create the directory: if it is missing, nobody can be listening in it.
    const QString strPath = ipcServerPath(false);
    if (strPath.isEmpty())
        return false;
    for (const QString& strURI : qAsConst(savedPaymentRequests)) {
        // A fresh connection for each URI, because the receiver closes the connection after one
        // message.
        QLocalSocket socket;
        socket.connectToServer(strPath, QIODevice::WriteOnly);
        if (!socket.waitForConnected(IPC_TIMEOUT_MS))
            return false;
        socket.write(HandOverMessage(strURI));
        socket.flush();
        // Waits for the write itself, so the hand-over does not depend on a running event loop.
        socket.waitForBytesWritten(IPC_TIMEOUT_MS);
        socket.disconnectFromServer();
    }
    return true;
}

PaymentServer::PaymentServer(QApplication* parent) : QObject(parent), saveURIs(true), uriServer(nullptr)
{
    // Installed before the socket work, so file-open events are caught, and saved, even if
    // listening fails.
    parent->installEventFilter(this);

    const QString strPath = ipcServerPath(true);
    if (!strPath.isEmpty() && RemoveStaleServer(strPath)) {
        // No socket options: with them the toolkit binds elsewhere and renames the socket over
        // whatever is at the path. The directory already keeps other users out.
        uriServer = new QLocalServer(this);
        if (uriServer->listen(strPath)) {
            connect(uriServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
            return;
        }
        delete uriServer;
        uriServer = nullptr;
    }
    qDebug() << tr("Cannot start ostrine: click-to-pay handler");
}

PaymentServer::~PaymentServer() = default;

bool PaymentServer::isListening() const
{
    return uriServer && uriServer->isListening();
}

bool PaymentServer::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        QFileOpenEvent* fileEvent = static_cast<QFileOpenEvent*>(event);
        // An event without a URL is left to the normal handling; one with a URL is consumed.
        if (!fileEvent->url().isEmpty()) {
            takeURI(fileEvent->url().toString());
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}

void PaymentServer::uiReady()
{
    // Cleared before the loop: a URI that arrives while a slot runs is then emitted directly, not
    // appended to the list being walked.
    saveURIs = false;
    for (const QString& strURI : qAsConst(savedPaymentRequests))
        emit receivedURI(strURI);
    savedPaymentRequests.clear();
}

void PaymentServer::takeURI(const QString& uri)
{
    if (saveURIs)
        savedPaymentRequests.append(uri);
    else
        emit receivedURI(uri);
}

void PaymentServer::handleURIConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied until it
    // returns null.
    while (QLocalSocket* connection = uriServer->nextPendingConnection())
        acceptConnection(connection);
}

void PaymentServer::acceptConnection(QLocalSocket* connection)
{
    // Connected before any abort below, so a refused connection is freed too. The deletion is
    // deferred, which keeps the pointer usable until control returns to the event loop.
    connect(connection, &QLocalSocket::disconnected, connection, &QLocalSocket::deleteLater);
    if (!PeerIsThisUser(connection)) {
        OutputDebugStringF("PaymentServer: dropped a hand-over from another user\n");
        connection->abort();
        return;
    }
    // The GUI thread never waits for a sender: the message is gathered as it arrives, and a
    // sender that is too slow loses its connection.
    QTimer* timer = new QTimer(connection);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, connection, [connection]() {
        OutputDebugStringF("PaymentServer: hand-over incomplete after %d ms, dropped\n", IPC_TIMEOUT_MS);
        connection->abort();
    });
    timer->start(IPC_TIMEOUT_MS);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection]() { readHandOver(connection); });
    // Data may have arrived before readyRead was connected, so the first read is tried directly.
    readHandOver(connection);
}

void PaymentServer::readHandOver(QLocalSocket* connection)
{
    if (connection->bytesAvailable() < 4)
        return;
    uchar count[4];
    // Peeking leaves the count in the buffer, so a call that finds the message incomplete can
    // return and the next one starts from the same place.
    connection->peek(reinterpret_cast<char*>(count), 4);
    const quint32 nBytes = qFromBigEndian<quint32>(count);
    // A null string (0xFFFFFFFF), an oversized or an odd count carries no URI.
    if (nBytes > static_cast<quint32>(MAX_URI_BYTES) || nBytes % 2 != 0) {
        OutputDebugStringF("PaymentServer: hand-over of %u bytes refused\n", nBytes);
        connection->abort();
        return;
    }
    // With a count of 16, nothing is taken until 20 bytes are there; the timer limits how long
    // that may last.
    if (connection->bytesAvailable() < 4 + static_cast<qint64>(nBytes))
        return;
    const QByteArray message = connection->read(4 + nBytes);
    QDataStream in(message);
    in.setVersion(QDataStream::Qt_4_0);
    QString strURI;
    in >> strURI;
    // Closed before the URI is passed on, so the connection is finished with by the time slots of
    // receivedURI run.
    connection->abort();
    if (in.status() == QDataStream::Ok)
        takeURI(strURI);
}
