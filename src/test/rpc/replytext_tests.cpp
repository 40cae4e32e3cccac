// The reply texts of the GUI console and the command-line client: results alike, errors and
// failures each in its own words.
#include "rpc/replytext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace json;

namespace {

// The code is taken as a Value, not an int, so that a caller can also build an error whose code is
// no integer, as oddError does with "x".
Object ErrorObject(const Value& code, const Value& message)
{
    Object obj;
    obj.push_back(Pair("code", code));
    obj.push_back(Pair("message", message));
    return obj;
}

} // namespace

TEST(ReplyText, ResultsAndErrorsInEachCallersWords)
{
    Object result;
    result.push_back(Pair("blocks", 7));
    const Value walletError = ErrorObject(-4, "Private key not available");
    const Value oddError = ErrorObject("x", "no integer code");
    struct Case {
        const char* what;
        Value result, error;
        std::string console, commandLine;
    };
    // The console turns an error into its message and code, but only if the code is an integer;
    // otherwise it shows the error as compact JSON. The command line shows the JSON each time,
    // behind "error: ". So -4 gives "Private key not available (code -4)" in one and "error:
    // {...}" in the other.
    const Case cases[] = {
        {"null result", Value::null, Value::null, "", ""},
        {"string result, unquoted", "abc", Value::null, "abc", "abc"},
        {"object result, indented", result, Value::null, write_formatted(result), write_formatted(result)},
        {"number result", 5, Value::null, "5", "5"},
        // A result shaped like an error is still a result.
        {"result shaped like an error", walletError, Value::null, write_formatted(walletError), write_formatted(walletError)},
        {"command error", Value::null, walletError, "Private key not available (code -4)",
         "error: " + write(walletError)},
        {"error without an integer code", Value::null, oddError, write(oddError), "error: " + write(oddError)},
        {"error wins over a result", "abc", walletError, "Private key not available (code -4)",
         "error: " + write(walletError)},
        {"error that is no object", Value::null, "broken", "\"broken\"", "error: \"broken\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.console, ReplyText(c.result, c.error, ReplyTextStyle::CONSOLE));
        EXPECT_EQ(c.commandLine, ReplyText(c.result, c.error, ReplyTextStyle::COMMAND_LINE));
    }
    // The table builds its expected texts with write() itself and would follow any change in its
    // format; this literal pins the compact form: no spaces, members in insertion order.
    EXPECT_EQ("{\"code\":-4,\"message\":\"Private key not available\"}", write(walletError));
}

TEST(ReplyText, FailuresInEachCallersWords)
{
    // One exception serves both styles, so the two texts can differ in nothing but the capital
    // letter of the prefix.
    const std::runtime_error e("couldn't connect to server");
    EXPECT_EQ("Error: couldn't connect to server", FailureText(e, ReplyTextStyle::CONSOLE));
    EXPECT_EQ("error: couldn't connect to server", FailureText(e, ReplyTextStyle::COMMAND_LINE));
}
