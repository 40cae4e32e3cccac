// The debug window: information figures, the console rows and the command history.
#include "qt/rpcconsole.h"
#include "ui_rpcconsole.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <openssl/crypto.h>

#include <algorithm>

namespace {

const QSize ICON_SIZE(24, 24);

// Each url is an image name that a row's img tag refers to, so the names must equal the ones
// categoryClass returns. The null url ends the loop in clear.
const struct {
    const char* url;
    const char* source;
} ICON_MAPPING[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
    {nullptr, nullptr},
};

// The name is used twice in a row, as the style class of the text cell and as the image name, so a
// new one needs an entry in ICON_MAPPING and, if it is to be coloured, a rule in the style sheet.
QString categoryClass(int category)
{
    switch (category) {
    case CategoryRequest: return "cmd-request";
    case CategoryReply: return "cmd-reply";
    case CategoryError: return "cmd-error";
    default: return "misc";
    }
}

} // namespace

RPCConsole::RPCConsole(QWidget* parent) : QDialog(parent), ui(new Ui::RPCConsole)
{
    ui->setupUi(this);
    ui->openDebugLogfileButton->setIcon(QIcon(":/icons/export"));
    ui->showCLOptionsButton->setIcon(QIcon(":/icons/options"));
    ui->lineEdit->installEventFilter(this);
    ui->messagesWidget->installEventFilter(this);
    connect(ui->clearButton, &QPushButton::clicked, this, &RPCConsole::clear);
    ui->openSSLVersion->setText(QString::fromUtf8(OpenSSL_version(OPENSSL_VERSION)));
    startExecutor();
    clear();
}

// The executor thread has to be finished before the window and its widgets go away.
RPCConsole::~RPCConsole()
{
    stopExecutorAndWait();
    delete ui;
}

void RPCConsole::stopExecutorAndWait()
{
    if (!executorThread)
        return;
    // The QThread object itself belongs to the GUI thread, so its quit runs during this emit,
    // while the executor's deletion is only queued to the other thread.
    emit stopExecutor();
    executorThread->wait();
    // The thread's loop may end before the queued deletion reaches the executor; with the
    // thread finished nothing else touches either object.
    delete executor.data();
    delete executorThread;
    executorThread = nullptr;
}

// Sees the key presses of the line edit and the message view before they do. Returning true
// swallows the key; what is not handled here goes on to the widget as usual.
bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(obj, event);
    QKeyEvent* keyevt = static_cast<QKeyEvent*>(event);
    const int key = keyevt->key();
    const Qt::KeyboardModifiers mod = keyevt->modifiers();
    if (obj == ui->lineEdit) {
        switch (key) {
        case Qt::Key_Up: browseHistory(-1); return true;
        case Qt::Key_Down: browseHistory(1); return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The page keys scroll the view while the focus stays in the line edit. The event
            // queue takes ownership of a posted event and deletes it, so it must be a heap copy,
            // not the event being filtered.
            QCoreApplication::postEvent(ui->messagesWidget, new QKeyEvent(*keyevt));
            return true;
        default: break;
        }
    } else if (obj == ui->messagesWidget) {
        // Typing, or pasting, into the view lands in the line edit.
        const bool fTyping = mod == Qt::NoModifier && !keyevt->text().isEmpty() && key != Qt::Key_Tab;
        const bool fPaste = ((mod & Qt::ControlModifier) && key == Qt::Key_V) ||
                            ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert);
        if (fTyping || fPaste) {
            // Focus moves first, so the keys that follow go straight to the line edit; the key
            // that caused the move is sent after it as a copy and is not lost.
            ui->lineEdit->setFocus();
            QCoreApplication::postEvent(ui->lineEdit, new QKeyEvent(*keyevt));
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void RPCConsole::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (!model)
        return;
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);
    ui->clientVersion->setText(model->formatFullVersion());
    ui->clientName->setText(model->clientName());
    ui->buildDate->setText(model->formatBuildDate());
    ui->startupTime->setText(model->formatClientStartupTime());
    // A connection reports later changes only, so the present count is fetched once here.
    setNumConnections(model->getNumConnections());
    ui->isTestNet->setChecked(model->isTestNet());
}

// Resets the view, the history and the input line, then prepares the empty document for new rows.
// The images and the style sheet must be in place before the welcome message, the first row that
// uses them.
void RPCConsole::clear()
{
    ui->messagesWidget->clear();
    commandHistory.clear();
    historyPosition = 0;
    ui->lineEdit->clear();
    ui->lineEdit->setFocus();

    for (int i = 0; ICON_MAPPING[i].url; ++i) {
        ui->messagesWidget->document()->addResource(QTextDocument::ImageResource,
            QUrl(ICON_MAPPING[i].url),
            QImage(ICON_MAPPING[i].source).scaled(ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // A default style sheet affects only HTML inserted after it is set; rows already in the
    // document would keep their look.
    ui->messagesWidget->document()->setDefaultStyleSheet(
        "table { }"
        "td.time { color: #808080; padding-top: 3px; } "
        "td.message { font-family: Monospace; font-size: 12px; } "
        "td.cmd-request { color: #006060; } "
        "td.cmd-error { color: red; } "
        "b { color: #006060; } ");

    message(CategoryReply,
        tr("Welcome to the Ostrine RPC console.") + "<br>" +
            tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear screen.") + "<br>" +
            tr("Type <b>help</b> for an overview of available commands."),
        true);
}

// Appends one row as a small table of its own: time, icon, text. A caller that passes html as true
// must supply finished markup.
void RPCConsole::message(int category, const QString& message, bool html)
{
    const QString timeString = QTime::currentTime().toString(Qt::TextDate);
    const QString cls = categoryClass(category);
    // 65 px holds the time in small fonts; larger ones get what the text needs.
    const int nTimeWidth = std::max(65, ui->messagesWidget->fontMetrics().horizontalAdvance(timeString) + 4);
    QString out;
    out += "<table><tr><td class=\"time\" width=\"" + QString::number(nTimeWidth) + "\">" + timeString + "</td>";
    out += "<td class=\"icon\" width=\"32\"><img src=\"" + cls + "\"></td>";
    out += "<td class=\"message " + cls + "\" valign=\"middle\">";
    // Plain text is escaped so that characters such as < in a command or a reply are shown and not
    // read as tags.
    out += html ? message : GUIUtil::HtmlEscape(message, true);
    out += "</td></tr></table>";
    ui->messagesWidget->append(out);
}

void RPCConsole::setNumConnections(int count)
{
    ui->numberOfConnections->setText(QString::number(count));
}

void RPCConsole::setNumBlocks(int count, int countOfPeers)
{
    ui->numberOfBlocks->setText(QString::number(count));
    // A count of 0 is shown as not available, not as a height.
    ui->totalBlocks->setText(countOfPeers == 0 ? tr("N/A") : QString::number(countOfPeers));
    if (clientModel)
        ui->lastBlockTime->setText(clientModel->getLastBlockDate().toString(Qt::TextDate));
}

// setupUi connects this slot by its name, as it does the other on_ slots; renaming the slot or the
// widget breaks the link without a compile error.
void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = ui->lineEdit->text();
    ui->lineEdit->clear();
    if (cmd.isEmpty())
        return;
    const std::string strLine = cmd.toUtf8().toStdString();
    const bool fSecret = consoleLineHasSecret(strLine);
    const std::string strShown = fSecret ? maskConsoleSecrets(strLine) : strLine;
    // Echoed before the command is emitted, and the reply comes back through the event queue, so
    // the request row stands above its reply.
    message(CategoryRequest, QString::fromUtf8(strShown.data(), int(strShown.size())));
    // The executor gets the line as typed; masking applies to the shown row only.
    emit cmdRequest(cmd);
    // A line with a passphrase or a key is never kept for browsing.
    if (!fSecret) {
        // Entering a line while browsing drops the entry at the current position and all newer
        // ones. With 5 entries and position 2, entries 2 to 4 go, the new line becomes entry 2 and
        // the position ends at 3. At the empty line nothing is dropped.
        while (commandHistory.size() > historyPosition)
            commandHistory.removeLast();
        commandHistory.append(cmd);
        while (commandHistory.size() > MAX_CONSOLE_HISTORY)
            commandHistory.removeFirst();
    }
    // Done after a secret line too, so browsing restarts from the empty line.
    historyPosition = commandHistory.size();
    scrollToEnd();
}

void RPCConsole::browseHistory(int offset)
{
    // With 3 entries and position 3, Up gives 2, the newest entry, and Down returns to 3, the
    // empty line. The bounds stop further steps at either end. Text typed but not entered is
    // overwritten.
    historyPosition = qBound(0, historyPosition + offset, int(commandHistory.size()));
    ui->lineEdit->setText(historyPosition < commandHistory.size() ? commandHistory.at(historyPosition) : QString());
}

void RPCConsole::startExecutor()
{
    QThread* thread = new QThread;
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    // The QPointer turns null if the queued deletion runs, which makes the later delete in
    // stopExecutorAndWait harmless.
    executor = new RPCExecutor();
    executorThread = thread;
    executor->moveToThread(thread);

    // The overload without the html flag is chosen, so replies are escaped as plain text.
    connect(executor, &RPCExecutor::reply, this, qOverload<int, const QString&>(&RPCConsole::message));
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    // Deletion is queued first, so the executor goes in its own thread before the loop ends.
    connect(this, &RPCConsole::stopExecutor, executor, &QObject::deleteLater);
    connect(this, &RPCConsole::stopExecutor, thread, &QThread::quit);
    thread->start(QThread::InheritPriority);
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (ui->tabWidget->widget(index) == ui->tab_console)
        ui->lineEdit->setFocus();
}

void RPCConsole::on_openDebugLogfileButton_clicked()
{
    GUIUtil::openDebugLogfile();
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_showCLOptionsButton_clicked()
{
    GUIUtil::HelpMessageBox help;
    help.exec();
}
