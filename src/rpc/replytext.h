// The text a person is shown for the outcome of one command, in the words of each of the two
// places that run commands by hand: the GUI's debug console (in-process, through the command
// table) and the command-line client (over HTTP). Both show results alike and word errors each
// their own way, which scripts and users already read. Pure functions, no lock.
#ifndef OSTRINE_RPC_REPLYTEXT_H
#define OSTRINE_RPC_REPLYTEXT_H

#include "rpc/json.h"

#include <exception>
#include <string>

// Whose wording an error takes.
enum class ReplyTextStyle {
    CONSOLE,      // "<message> (code <n>)"; an error of another shape as compact JSON; "Error: <what>"
    COMMAND_LINE, // "error: " and the error as compact JSON; "error: <what>"
};

// The outcome of a command: a non-null error wins and is worded as the style says; otherwise
// nothing for a null result, a string result as itself, any other result as indented JSON.
std::string ReplyText(const json::Value& result, const json::Value& error, ReplyTextStyle style);

// A failure thrown while running the command or reaching the server, before any reply.
std::string FailureText(const std::exception& e, ReplyTextStyle style);

#endif // OSTRINE_RPC_REPLYTEXT_H
