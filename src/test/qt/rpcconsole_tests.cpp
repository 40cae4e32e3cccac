// The debug console: the line splitter as one table, the masking of secret-taking commands, the
// executor's reply rows against the real command table on a node at its genesis block, and the
// window's rows, history, keys, information figures and the executor thread's end.
#include "qt/rpcconsole.h"

#include "node/main.h"
#include "test/support/node/mainholder_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/qt/elision_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTextTable>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ParseCase {
    const char* what;
    const char* line;
    bool ok;
    std::vector<std::string> args;
};

const ParseCase PARSE_CASES[] = {
    {"empty line", "", true, {}},
    {"blanks only", " \t\n ", true, {}},
    {"two spaces split into two words", "getblock  abc", true, {"getblock", "abc"}},
    {"leading and trailing blanks", "  help\t ", true, {"help"}},
    {"empty double quotes", "a \"\"", true, {"a", ""}},
    {"empty single quotes", "a ''", true, {"a", ""}},
    {"empty quotes join letters", "a''b", true, {"ab"}},
    {"quoted text touching both sides", "x\"a b\"y z", true, {"xa by", "z"}},
    {"single quotes keep spaces", "'a b' c", true, {"a b", "c"}},
    {"backslash before a space", "a\\ b", true, {"a b"}},
    {"backslash before a single quote", "\\'", true, {"'"}},
    {"escaped quote in double quotes", "\"a\\\"b\"", true, {"a\"b"}},
    {"escaped backslash in double quotes", "\"a\\\\b\"", true, {"a\\b"}},
    {"other escapes stay two characters", "\"a\\nb\"", true, {"a\\nb"}},
    {"backslash in single quotes is plain", "'a\\b'", true, {"a\\b"}},
    {"double quote inside single quotes", "'a\"b'", true, {"a\"b"}},
    {"single quote inside double quotes", "\"a'b\"", true, {"a'b"}},
    {"carriage return is a character", "a\rb c", true, {"a\rb", "c"}},
    {"multi-byte characters are bytes", "echo \xc3\xa9t\xc3\xa9", true, {"echo", "\xc3\xa9t\xc3\xa9"}},
    {"open double quote", "a \"b", false, {}},
    {"open single quote", "a 'b", false, {}},
    {"lone backslash at the end", "a \\", false, {}},
    {"lone backslash in double quotes", "\"a\\", false, {}},
    {"no single quote within single quotes", "'a\\'b", true, {"a\\b"}},
};

} // namespace

TEST(ConsoleParser, SplitsLikeAShell)
{
    for (const ParseCase& c : PARSE_CASES) {
        std::vector<std::string> args;
        const bool ok = parseCommandLine(args, c.line);
        EXPECT_EQ(c.ok, ok) << c.what;
        if (ok) {
            EXPECT_EQ(c.args, args) << c.what;
        }
    }
}

TEST(ConsoleParser, AppendsToTheList)
{
    std::vector<std::string> args{"kept"};
    ASSERT_TRUE(parseCommandLine(args, "a b"));
    EXPECT_EQ((std::vector<std::string>{"kept", "a", "b"}), args);
}

TEST(ConsoleSecrets, SecretWordsAreMasked)
{
    const struct {
        const char* line;
        bool secret;
        const char* shown;
    } cases[] = {
        {"walletpassphrase \"my pass\" 60", true, "walletpassphrase ******** 60"},
        {"walletpassphrasechange old new", true, "walletpassphrasechange ******** ********"},
        {"encryptwallet hunter2", true, "encryptwallet ********"},
        {"importprivkey 5Kb8kLf9 label", true, "importprivkey ******** label"},
        {"signrawtransaction 0100 [] [\"5Kb8\"] ALL", true, "signrawtransaction 0100 [] ******** ALL"},
        {"sendalert text 5Kb8 1 2 3 4", true, "sendalert text ******** 1 2 3 4"},
        {"  encryptwallet", true, "encryptwallet"},       // nothing to hide yet
        {"encryptwallet 'open quote", true, "encryptwallet ********"}, // no words: all hidden
        {"getinfo", false, "getinfo"},
        {"help walletpassphrase", false, "help walletpassphrase"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.secret, consoleLineHasSecret(c.line)) << c.line;
        EXPECT_EQ(c.shown, maskConsoleSecrets(c.line)) << c.line;
    }
}

TEST(ConsoleReplies, OddErrorObjectsAreCompactJson)
{
    const struct {
        json::Object obj;
        std::string text;
    } cases[] = {
        {{json::Pair("code", -5), json::Pair("message", "Invalid address")}, "Invalid address (code -5)"},
        {{json::Pair("message", "m"), json::Pair("code", 7)}, "m (code 7)"},
        {{json::Pair("code", "x"), json::Pair("message", "m")}, "{\"code\":\"x\",\"message\":\"m\"}"},
        {{json::Pair("code", 1)}, "{\"code\":1}"},
        {{json::Pair("code", 1), json::Pair("message", 2)}, "{\"code\":1,\"message\":2}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, consoleErrorText(c.obj));
}

namespace {

class ConsoleReplyTest : public testing::Test
{
protected:
    NodeEnv node;
};

} // namespace

TEST_F(ConsoleReplyTest, RowsForResultsAndFailures)
{
    const std::string strGenesis = hashGenesisBlock.GetHex();
    const struct {
        std::string line;
        int category;
        std::string text;
    } cases[] = {
        {"getblockcount", CategoryReply, "0"},
        {"getblockhash 0", CategoryReply, strGenesis}, // a string, without quotes
        {"addnode 127.0.0.1:9 add", CategoryReply, ""}, // null: an empty row
        {"addnode 127.0.0.1:9 remove", CategoryReply, ""},
        {"nosuchcommand", CategoryError, "Method not found (code -32601)"},
        {"getblockhash abc", CategoryError, "Error: Error parsing JSON:abc"},
        {"getblockhash 0 \"unclosed", CategoryError, "Parse error: unbalanced ' or \""},
        {"   ", 0, ""},
    };
    for (const auto& c : cases) {
        std::string strReply;
        EXPECT_EQ(c.category, executeConsoleLine(c.line, strReply)) << c.line;
        EXPECT_EQ(c.text, strReply) << c.line;
    }
}

TEST_F(ConsoleReplyTest, ObjectsArePrettyPrinted)
{
    std::string strReply;
    ASSERT_EQ(CategoryReply, executeConsoleLine("getblock " + hashGenesisBlock.GetHex(), strReply));
    EXPECT_EQ('{', strReply.front());
    EXPECT_NE(std::string::npos, strReply.find("\n    \"hash\" : \"" + hashGenesisBlock.GetHex() + "\""));

    ASSERT_EQ(CategoryError, executeConsoleLine("getblockhash 5", strReply));
    EXPECT_NE(std::string::npos, strReply.find(" (code ")) << strReply;
}

namespace {

class RPCConsoleTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        node.reset(new NodeEnv());
        console.reset(new RPCConsole());
        lineEdit = console->findChild<QLineEdit*>("lineEdit");
        view = console->findChild<QTextEdit*>("messagesWidget");
        ASSERT_TRUE(lineEdit && view);
    }
    void TearDown() override
    {
        console.reset();
        node.reset();
        GuiTest::TearDown();
    }

    void Enter(const QString& line)
    {
        lineEdit->setText(line);
        QTest::keyClick(lineEdit, Qt::Key_Return);
    }
    QString Rows() const { return view->toPlainText(); }
    // Waits until the view holds the text (the executor's rows come queued); the bound is a hang
    // guard.
    bool WaitForRow(const QString& text)
    {
        return QTest::qWaitFor([&] { return Rows().contains(text); }, GUI_HANG_GUARD_MS);
    }
    QString Label(const char* name) const { return console->findChild<QLabel*>(name)->text(); }

    std::unique_ptr<NodeEnv> node;
    std::unique_ptr<RPCConsole> console;
    QLineEdit* lineEdit = nullptr;
    QTextEdit* view = nullptr;
};

} // namespace

TEST_F(RPCConsoleTest, StartsWithTheWelcomeRowsAndTheConsoleTab)
{
    EXPECT_EQ("Ostrine - Debug window", console->windowTitle());
    EXPECT_TRUE(Rows().contains("Welcome to the Ostrine RPC console."));
    EXPECT_TRUE(Rows().contains("Type help for an overview of available commands."));
    EXPECT_TRUE(view->toHtml().contains("font-weight")); // the welcome is HTML
    EXPECT_NE(QString("N/A"), Label("openSSLVersion"));
    EXPECT_TRUE(Label("openSSLVersion").contains("OpenSSL"));
    for (const char* name : {"numberOfBlocks", "totalBlocks", "lastBlockTime", "clientName"})
        EXPECT_EQ("N/A", Label(name)) << name;
}

// While another thread holds cs_main the command waits in the executor; the window goes on: both
// lines are taken and echoed while the holder still has the lock, so entering never waited for
// it. (The holder's bound is a hang guard; it is released below.)
// Each row's time cell is as wide as its text in the view's font, 65 px at the least: in a large
// font the fixed 65 px broke the time over two lines.
TEST_F(RPCConsoleTest, TheTimeCellHoldsItsTextInAnyFont)
{
    for (double points : {6.0, 20.0}) {
        SCOPED_TRACE(points);
        ScopedAppFont font(points);
        RPCConsole large;
        QTextEdit* rows = large.findChild<QTextEdit*>("messagesWidget");
        ASSERT_TRUE(rows);
        const QFontMetrics metrics = rows->fontMetrics();
        int nTables = 0;
        for (QTextFrame* frame : rows->document()->rootFrame()->childFrames()) {
            QTextTable* table = qobject_cast<QTextTable*>(frame);
            if (!table)
                continue;
            nTables++;
            const QString timeText = table->cellAt(0, 0).firstCursorPosition().block().text();
            const QTextLength width = table->format().columnWidthConstraints().value(0);
            ASSERT_EQ(QTextLength::FixedLength, width.type());
            EXPECT_GE(width.rawValue(), metrics.horizontalAdvance(timeText)) << timeText.toStdString();
            EXPECT_GE(width.rawValue(), 65);
            if (points < 10)
                EXPECT_EQ(65, width.rawValue()); // the designed width where it suffices
        }
        EXPECT_GT(nTables, 0);
    }
}

TEST_F(RPCConsoleTest, ACommandRunsInTheExecutorThread)
{
    CsMainHolder holder{std::chrono::milliseconds(GUI_HANG_GUARD_MS)};
    Enter("getblockcount");
    Enter("getblockhash 0");
    QCoreApplication::processEvents();
    EXPECT_TRUE(IsHeld(cs_main)) << "entering a line waited for the command";
    EXPECT_TRUE(Rows().contains("getblockhash 0")); // both echoed at once
    EXPECT_FALSE(Rows().contains(QString::fromStdString(hashGenesisBlock.GetHex())));
    holder.Release();
    ASSERT_TRUE(WaitForRow(QString::fromStdString(hashGenesisBlock.GetHex())));
    // Replies in the order entered, each after its request.
    const QStringList lines = Rows().split('\n');
    QStringList messages;
    for (const QString& line : lines)
        messages << line.section('\t', -1).trimmed();
    const int nCount = messages.indexOf(QRegularExpression(".*getblockcount$"));
    const int nHash = messages.indexOf(QRegularExpression(".*getblockhash 0$"));
    const int nZero = messages.indexOf(QRegularExpression(".*\\b0$"), nHash + 1);
    EXPECT_LT(nCount, nHash);
    EXPECT_LT(nHash, nZero);
}

TEST_F(RPCConsoleTest, RowsAreShownAsTyped)
{
    Enter("nosuch <b>bold</b>");
    ASSERT_TRUE(WaitForRow("Method not found (code -32601)"));
    EXPECT_TRUE(Rows().contains("nosuch <b>bold</b>"));
    EXPECT_TRUE(view->toHtml().contains("&lt;b&gt;bold&lt;/b&gt;"));
    // A reply with line feeds spans several lines.
    Enter("getblock " + QString::fromStdString(hashGenesisBlock.GetHex()));
    ASSERT_TRUE(WaitForRow("\"merkleroot\""));
    EXPECT_TRUE(view->toHtml().contains("<br />"));
}

TEST_F(RPCConsoleTest, EmptyAndBlankLines)
{
    QSignalSpy requests(console.get(), &RPCConsole::cmdRequest);
    const QString before = Rows();
    Enter("");
    EXPECT_EQ(0, requests.count());
    EXPECT_EQ(before, Rows());
    QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("", lineEdit->text()); // nothing entered into the history

    Enter("   ");
    EXPECT_EQ(1, requests.count());
    Enter("getblockhash 0");
    ASSERT_TRUE(WaitForRow(QString::fromStdString(hashGenesisBlock.GetHex()))); // replies come in order
    // The blank line got its request row but no reply: each row has one time cell.
    const int nRows = Rows().count(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$", QRegularExpression::MultilineOption));
    EXPECT_EQ(4, nRows) << Rows().toStdString(); // welcome, the blank line, the command, its reply
}

TEST_F(RPCConsoleTest, HistoryKeepsTheLastFifty)
{
    for (int i = 1; i <= 51; i++)
        Enter(QString("nosuch%1").arg(i));
    for (int i = 0; i < 50; i++)
        QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("nosuch2", lineEdit->text());
    QTest::keyClick(lineEdit, Qt::Key_Up); // stays at the oldest
    EXPECT_EQ("nosuch2", lineEdit->text());
    for (int i = 0; i < 49; i++)
        QTest::keyClick(lineEdit, Qt::Key_Down);
    EXPECT_EQ("nosuch51", lineEdit->text());
    QTest::keyClick(lineEdit, Qt::Key_Down);
    EXPECT_EQ("", lineEdit->text()); // the empty line after the newest
    lineEdit->setText("typed");
    QTest::keyClick(lineEdit, Qt::Key_Down);
    EXPECT_EQ("", lineEdit->text()); // browsing replaces what was typed
}

TEST_F(RPCConsoleTest, EnteringAfterBrowsingBackDropsTheNewerEntries)
{
    for (const char* cmd : {"one", "two", "three"})
        Enter(cmd);
    QTest::keyClick(lineEdit, Qt::Key_Up);
    QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("two", lineEdit->text());
    lineEdit->setText("two edited");
    QTest::keyClick(lineEdit, Qt::Key_Return);
    QStringList seen;
    for (int i = 0; i < 4; i++) {
        QTest::keyClick(lineEdit, Qt::Key_Up);
        seen << lineEdit->text();
    }
    EXPECT_EQ((QStringList{"two edited", "one", "one", "one"}), seen);
}

TEST_F(RPCConsoleTest, SecretsAreMaskedAndKeptOutOfTheHistory)
{
    QSignalSpy requests(console.get(), &RPCConsole::cmdRequest);
    Enter("getblockcount");
    Enter("walletpassphrase \"correct horse\" 60");
    ASSERT_EQ(2, requests.count());
    EXPECT_EQ("walletpassphrase \"correct horse\" 60", requests[1][0].toString()); // runs as typed
    EXPECT_TRUE(Rows().contains("walletpassphrase ******** 60"));
    EXPECT_FALSE(Rows().contains("horse"));
    QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("getblockcount", lineEdit->text());
    QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("getblockcount", lineEdit->text());
}

TEST_F(RPCConsoleTest, TypingIntoTheViewLandsInTheLineEdit)
{
    console->show();
    QApplication::setActiveWindow(console.get());
    view->setFocus();
    lineEdit->setText("get");
    lineEdit->setCursorPosition(3);
    QTest::keyClick(view, Qt::Key_B);
    QCoreApplication::processEvents();
    EXPECT_EQ("getb", lineEdit->text());

    // Ctrl+C and Tab stay with the view.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ("getb", lineEdit->text());

    // Page Up on the line edit goes to the view and is taken.
    QObject* filter = console.get();
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_TRUE(filter->eventFilter(lineEdit, &pageUp));
    EXPECT_FALSE(filter->eventFilter(view, &up));
}

TEST_F(RPCConsoleTest, BlockFiguresWaitForTheirSignal)
{
    console->setNumBlocks(12, 0);
    EXPECT_EQ("12", Label("numberOfBlocks"));
    EXPECT_EQ("N/A", Label("totalBlocks")); // no estimate
    EXPECT_EQ("N/A", Label("lastBlockTime")); // no client model
    console->setNumBlocks(12, 40);
    EXPECT_EQ("40", Label("totalBlocks"));
    console->setNumConnections(3);
    EXPECT_EQ("3", Label("numberOfConnections"));
}

TEST_F(RPCConsoleTest, ClearRestoresTheWelcomeAndResetsTheHistory)
{
    Enter("one");
    Enter("two");
    QTest::keyClick(lineEdit, Qt::Key_Up);
    console->findChild<QPushButton*>("clearButton")->click();
    EXPECT_FALSE(Rows().contains("one"));
    EXPECT_TRUE(Rows().contains("Welcome to the Ostrine RPC console."));
    EXPECT_EQ("", lineEdit->text());
    QTest::keyClick(lineEdit, Qt::Key_Up);
    EXPECT_EQ("", lineEdit->text());
}

// A command still running when the window goes: stop returns only after the command has ended,
// then all is gone. The command is held inside the command table: it has taken cs_main and waits
// for the wallet's lock, which the test's holder thread has. The holder lets go only once stop has
// begun and has had half a second to return; a stop that does not wait returns in that time and
// finds the command still held. (Under a load that slows such a stop beyond it, the check only
// passes; it never fails a stop that waits.)
TEST_F(RPCConsoleTest, StoppingWaitsForARunningCommand)
{
    CWallet wallet;
    pwalletMain = &wallet;
    std::mutex mutex;
    std::condition_variable cond;
    bool fHeld = false, fStopping = false, fStopReturned = false, fReleased = false; // by mutex
    std::thread holder([&] {
        LOCK(wallet.cs_wallet);
        std::unique_lock<std::mutex> lock(mutex);
        fHeld = true;
        cond.notify_all();
        cond.wait_for(lock, std::chrono::milliseconds(GUI_HANG_GUARD_MS), [&] { return fStopping; });
        cond.wait_for(lock, std::chrono::milliseconds(500), [&] { return fStopReturned; });
        fReleased = true; // before the wallet's lock goes, at the end of this scope
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return fHeld; });
    }
    Enter("getblockcount");
    // The executor is inside the command once cs_main is taken (nothing else here takes it).
    EXPECT_TRUE(QTest::qWaitFor([] { return IsHeld(cs_main); }, GUI_HANG_GUARD_MS))
        << "hang guard: the command never started";
    {
        std::lock_guard<std::mutex> lock(mutex);
        fStopping = true;
    }
    cond.notify_all();
    console->stopExecutorAndWait();
    bool fReleasedBeforeReturn;
    {
        std::lock_guard<std::mutex> lock(mutex);
        fStopReturned = true;
        fReleasedBeforeReturn = fReleased;
    }
    cond.notify_all();
    EXPECT_TRUE(fReleasedBeforeReturn) << "stop returned while the command was still running";
    EXPECT_FALSE(IsHeld(cs_main)); // the command has ended
    holder.join();
    console->stopExecutorAndWait(); // a second call does nothing
    console.reset();
    QCoreApplication::processEvents(); // the queued reply finds no window
    pwalletMain = nullptr;
}
