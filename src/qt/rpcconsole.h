// The debug window: an information tab (client, network and block-chain figures, the debug log
// and the command-line help) and a console tab that runs JSON-RPC commands in-process through
// the command table, with a browsable history. Commands run one at a time in the executor's own
// thread (RPCExecutor), so a long command never blocks the window.
//
// RPCConsole: GUI thread only; the client model is not owned and must outlive the window (or be
// reset to null first). The history is the window's own. RPCExecutor keeps no state and lives in
// the executor thread; the two meet only through queued signals. Lines that carry a secret
// (passphrases, private keys) are shown masked and stay out of the history.
#ifndef OSTRINE_QT_RPCCONSOLE_H
#define OSTRINE_QT_RPCCONSOLE_H

#include "rpc/json.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class ClientModel;
class QThread;

namespace Ui {
class RPCConsole;
}

// The category of a console row.
enum ConsoleMessageCategory {
    CategoryRequest = 2, // the command as typed (echoed by the window)
    CategoryReply = 3,   // a command's result, and the welcome text
    CategoryError = 4,   // a parse error, a command's error, an exception's text
};

// Splits a console line into words with shell-like quoting and backslash escapes, appending
// them to args. False when the line ends inside quotes or right after a backslash.
bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand);

// Runs one console line (UTF-8) against the command table in the calling thread. Returns the
// category of the row to show with its text in strReply, or 0 when the line holds no words.
int executeConsoleLine(const std::string& strLine, std::string& strReply);

// The row text of an error object the command table raised: "message (code N)", or the object
// as compact JSON when it lacks an integer "code" or a string "message".
std::string consoleErrorText(const json::Object& objError);

// Whether the line runs a command that takes a secret (a passphrase or a private key).
bool consoleLineHasSecret(const std::string& strLine);
// The line as the console shows it: the secret words of such a command become "********".
std::string maskConsoleSecrets(const std::string& strLine);

// Runs console lines in the executor thread, one reply row per line.
class RPCExecutor : public QObject
{
    Q_OBJECT

public slots:
    void request(const QString& command);

signals:
    // The category and the text of one row (not the command).
    void reply(int category, const QString& command);
};

class RPCConsole : public QDialog
{
    Q_OBJECT

public:
    static const int MAX_CONSOLE_HISTORY = 50;

    explicit RPCConsole(QWidget* parent = nullptr);
    ~RPCConsole() override;

    void setClientModel(ClientModel* model);
    // Ends the executor thread and waits for it: a command that is running finishes first. The
    // entry point calls it before the node shuts down; later calls (and the destructor's) do
    // nothing more.
    void stopExecutorAndWait();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

public slots:
    void clear();
    void message(int category, const QString& message, bool html);
    void message(int category, const QString& message) { this->message(category, message, false); }
    void setNumConnections(int count);
    void setNumBlocks(int count, int countOfPeers);
    // Moves through the history by offset; the position past the newest entry is an empty line.
    void browseHistory(int offset);
    void scrollToEnd();

private slots:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_showCLOptionsButton_clicked();

signals:
    void cmdRequest(const QString& command);
    void stopExecutor();

private:
    void startExecutor();

    // The executor thread, null once it has been waited for; the executor itself lives in it.
    QThread* executorThread = nullptr;
    QPointer<RPCExecutor> executor;

    Ui::RPCConsole* ui;
    ClientModel* clientModel = nullptr;
    // The commands entered, oldest first, at most MAX_CONSOLE_HISTORY.
    QStringList commandHistory;
    // 0 .. commandHistory.size(); the size stands for the empty line after the newest entry.
    int historyPosition = 0;
};

#endif // OSTRINE_QT_RPCCONSOLE_H
