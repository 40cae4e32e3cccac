// The console's line splitter and the executor that runs a line against the command table.
#include "qt/rpcconsole.h"

#include "rpc/json.h"
#include "rpc/replytext.h"
#include "rpc/rpcclient.h"
#include "rpc/rpctable.h"

#include <QByteArray>

#include <exception>
#include <map>
#include <set>

// Reads one character at a time; curarg collects the current word, which is stored at unquoted
// white space or at the end of the line. Quotes may open inside a word: ab"c d"e gives the single
// word abc de. On failure the words completed so far remain in args, but the unfinished one is not
// added.
bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand)
{
    enum CmdParseState {
        STATE_BETWEEN_ARGUMENTS,
        STATE_IN_ARGUMENT,
        STATE_IN_SINGLE_QUOTES,
        STATE_IN_DOUBLE_QUOTES,
        STATE_AFTER_BACKSLASH,
        STATE_AFTER_BACKSLASH_IN_DOUBLE_QUOTES,
    } state = STATE_BETWEEN_ARGUMENTS;
    std::string curarg;
    for (char ch : strCommand) {
        const bool fSpace = ch == ' ' || ch == '\t' || ch == '\n';
        switch (state) {
        case STATE_BETWEEN_ARGUMENTS:
        case STATE_IN_ARGUMENT:
            if (fSpace) {
                // A word is stored only if one was begun, so a run of spaces yields no empty
                // words.
                if (state == STATE_IN_ARGUMENT) {
                    args.push_back(curarg);
                    curarg.clear();
                }
                state = STATE_BETWEEN_ARGUMENTS;
            } else if (ch == '\'') {
                state = STATE_IN_SINGLE_QUOTES;
            } else if (ch == '"') {
                state = STATE_IN_DOUBLE_QUOTES;
            } else if (ch == '\\') {
                state = STATE_AFTER_BACKSLASH;
            } else {
                curarg += ch;
                state = STATE_IN_ARGUMENT;
            }
            break;
        // A backslash has no special meaning here; only the closing quote ends this state. Closing
        // leads to STATE_IN_ARGUMENT even if nothing was collected, so '' counts as an empty word.
        case STATE_IN_SINGLE_QUOTES:
            if (ch == '\'')
                state = STATE_IN_ARGUMENT;
            else
                curarg += ch;
            break;
        case STATE_IN_DOUBLE_QUOTES:
            if (ch == '"')
                state = STATE_IN_ARGUMENT;
            else if (ch == '\\')
                state = STATE_AFTER_BACKSLASH_IN_DOUBLE_QUOTES;
            else
                curarg += ch;
            break;
        case STATE_AFTER_BACKSLASH:
            curarg += ch;
            state = STATE_IN_ARGUMENT;
            break;
        case STATE_AFTER_BACKSLASH_IN_DOUBLE_QUOTES:
            // Only a quote or a backslash is escaped; before anything else the backslash stays.
            if (ch != '"' && ch != '\\')
                curarg += '\\';
            curarg += ch;
            state = STATE_IN_DOUBLE_QUOTES;
            break;
        }
    }
    switch (state) {
    case STATE_IN_ARGUMENT:
        args.push_back(curarg);
        return true;
    // An empty or blank line is valid and adds no words.
    case STATE_BETWEEN_ARGUMENTS:
        return true;
    default:
        return false;
    }
}

namespace {

// The commands that take a secret, with the word positions (the command is word 0) holding it.
const std::map<std::string, std::set<size_t>>& SecretWords()
{
    // Names are matched exactly. Positions count the command as 0, so {3} means the third
    // parameter. A command that newly takes a secret must be added here, or its line is shown in
    // full and kept in the history.
    static const std::map<std::string, std::set<size_t>> mapSecret = {
        {"walletpassphrase", {1}},
        {"walletpassphrasechange", {1, 2}},
        {"encryptwallet", {1}},
        {"importprivkey", {1}},
        {"signrawtransaction", {3}},
        {"sendalert", {2}},
    };
    return mapSecret;
}

// The first word as the splitter would read it, also from a line that does not split.
std::string FirstWord(const std::string& strLine)
{
    std::vector<std::string> args;
    if (parseCommandLine(args, strLine))
        return args.empty() ? std::string() : args[0];
    // The line does not split, so the raw text up to the first white space serves as the word. For
    // encryptwallet "abc, with its quote left open, this still gives encryptwallet, and the line
    // is treated as secret.
    const size_t nBegin = strLine.find_first_not_of(" \t\n");
    if (nBegin == std::string::npos)
        return std::string();
    const size_t nEnd = strLine.find_first_of(" \t\n", nBegin);
    return strLine.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

const char* const SECRET_MASK = "********";

} // namespace

std::string consoleErrorText(const json::Object& objError)
{
    // The side that does not apply is passed as null; executeConsoleLine does the reverse for a
    // result.
    return ReplyText(json::Value::null, json::Value(objError), ReplyTextStyle::CONSOLE);
}

bool consoleLineHasSecret(const std::string& strLine)
{
    return SecretWords().count(FirstWord(strLine)) != 0;
}

// Lines of other commands come back unchanged. A secret line is rebuilt from its split words, so
// quotes and extra spaces vanish from the display: importprivkey "K" home becomes importprivkey
// ******** home.
std::string maskConsoleSecrets(const std::string& strLine)
{
    const std::string strMethod = FirstWord(strLine);
    const auto it = SecretWords().find(strMethod);
    if (it == SecretWords().end())
        return strLine;
    std::vector<std::string> args;
    if (!parseCommandLine(args, strLine)) {
        // Where the words cannot be told apart, nothing after the command is shown.
        return strMethod + " " + SECRET_MASK;
    }
    std::string strShown;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            strShown += ' ';
        strShown += it->second.count(i) ? std::string(SECRET_MASK) : args[i];
    }
    return strShown;
}

int executeConsoleLine(const std::string& strLine, std::string& strReply)
{
    std::vector<std::string> args;
    if (!parseCommandLine(args, strLine)) {
        strReply = "Parse error: unbalanced ' or \"";
        return CategoryError;
    }
    // Checked before args[0] and args.begin() + 1 are used, which need at least one word.
    if (args.empty())
        return 0;
    try {
        const std::vector<std::string> params(args.begin() + 1, args.end());
        // The parameters are converted inside the try block, so a failed conversion ends as an
        // error row just like a failed command.
        const json::Value result = tableRPC.execute(args[0], RPCConvertValues(args[0], params));
        strReply = ReplyText(result, json::Value::null, ReplyTextStyle::CONSOLE);
        return CategoryReply;
    } catch (const json::Object& objError) {
        // Both handlers fill strReply and fall through to the CategoryError return at the end.
        strReply = consoleErrorText(objError);
    } catch (const std::exception& e) {
        strReply = FailureText(e, ReplyTextStyle::CONSOLE);
    }
    return CategoryError;
}

// Runs in the executor thread, one queued line after another. A blank line yields category 0 and
// no row.
void RPCExecutor::request(const QString& command)
{
    std::string strReply;
    const int category = executeConsoleLine(command.toUtf8().toStdString(), strReply);
    if (category != 0)
        emit reply(category, QString::fromUtf8(strReply.data(), int(strReply.size())));
}
