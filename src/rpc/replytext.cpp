/*
 * Turns a command's outcome, or an exception thrown in its place, into one string and leaves
 * printing to the caller. A non-null error is settled before the result is looked at, and the
 * style changes only errors and failures.
 */
#include "rpc/replytext.h"

namespace {

std::string ErrorText(const json::Value& error, ReplyTextStyle style)
{
    if (style == ReplyTextStyle::COMMAND_LINE)
        return "error: " + json::write(error);
    if (error.type() == json::obj_type) {
        const json::Value& code = json::find_value(error.get_obj(), "code");
        const json::Value& message = json::find_value(error.get_obj(), "message");
        // Message "Busy" with code -5 reads "Busy (code -5)"; if either type differs, the whole
        // error is written as JSON.
        if (code.type() == json::int_type && message.type() == json::str_type)
            return message.get_str() + " (code " + std::to_string(code.get_int64()) + ")";
    }
    return json::write(error);
}

} // namespace

std::string ReplyText(const json::Value& result, const json::Value& error, ReplyTextStyle style)
{
    if (error.type() != json::null_type)
        return ErrorText(error, style);
    if (result.type() == json::null_type)
        return std::string();
    if (result.type() == json::str_type)
        return result.get_str();
    return json::write_formatted(result);
}

std::string FailureText(const std::exception& e, ReplyTextStyle style)
{
    return std::string(style == ReplyTextStyle::CONSOLE ? "Error: " : "error: ") + e.what();
}
