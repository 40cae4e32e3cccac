// Brings payment URIs into the one running instance: a second start hands the URIs on its
// command line to the running instance through a local socket and exits; the running instance
// listens on that socket and takes file-open events, keeps every URI until its user interface is
// ready, then passes each on through receivedURI.
//
// The socket lives in a directory only this user may enter ($XDG_RUNTIME_DIR/ostrine, else
// "ostrine-<uid>" in the temporary directory; refused unless it is a directory of ours with mode
// 0700). A connection from another user is dropped, and a message is read without blocking: its
// 4 + N bytes (N at most 4,096) must be in within 1,000 ms or the connection is dropped.
//
// Everything runs in the GUI thread; the saved list and the save flag need no lock.
#ifndef OSTRINE_QT_PAYMENTSERVER_H
#define OSTRINE_QT_PAYMENTSERVER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;
class QLocalServer;
class QLocalSocket;

// The prefix that marks a command-line argument as a payment URI (compared without case).
extern const QString TALVANE_IPC_PREFIX;

class PaymentServer : public QObject
{
    Q_OBJECT

public:
    // Longest hand-over string accepted, in bytes of UTF-16.
    static const int MAX_URI_BYTES = 4096;
    // Time a sender has to connect and write, and a connection has to deliver its message.
    static const int IPC_TIMEOUT_MS = 1000;

    // Hands every command-line argument that starts with "ostrine:" to a running instance, one
    // connection each, in order. True when there were some and all were handed over; otherwise
    // they stay saved for this instance's own uiReady.
    static bool ipcSendCommandLine();

    // The socket's path ("OstrineQt" and the hash of the data directory's path, in the private
    // directory); empty when the directory is missing and fCreate is false, or is not safe.
    static QString ipcServerPath(bool fCreate);

    // Installs itself as the application's event filter and starts listening.
    explicit PaymentServer(QApplication* parent);
    ~PaymentServer() override;

    bool eventFilter(QObject* object, QEvent* event) override;

    bool isListening() const;

signals:
    void receivedURI(QString uri);

public slots:
    // Ends the saving phase: the saved URIs are signalled in order.
    void uiReady();

private slots:
    void handleURIConnection();

private:
    void acceptConnection(QLocalSocket* connection);
    void readHandOver(QLocalSocket* connection);
    void takeURI(const QString& uri);

    bool saveURIs;
    QLocalServer* uriServer;
};

#endif // OSTRINE_QT_PAYMENTSERVER_H
