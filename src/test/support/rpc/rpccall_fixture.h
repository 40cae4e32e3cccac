// Calling the command table in-process as the server does (safe mode and locks observed), with
// the error object a failing command throws turned into its code and message. Plain functions:
// they take whatever locks the table takes. Named apart from the client's CallRPC (one definition
// per program).
#ifndef OSTRINE_TEST_SUPPORT_RPCCALL_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCCALL_FIXTURE_H

#include "rpc/rpctable.h"

#include <gtest/gtest.h>

#include <string>

// What one call gave: its result, or the code and message of the error it threw.
struct RPCOutcome {
    bool fError = false;
    int nCode = 0;
    std::string strMessage;
    json::Value result;
};

inline RPCOutcome CallInProcess(const std::string& strMethod, const json::Array& params = json::Array())
{
    RPCOutcome outcome;
    try {
        outcome.result = tableRPC.execute(strMethod, params);
    } catch (const json::Object& e) {
        outcome.fError = true;
        outcome.nCode = json::find_value(e, "code").get_int();
        outcome.strMessage = json::find_value(e, "message").get_str();
    }
    return outcome;
}

// The result of a call that must succeed; an error is a test failure (and gives null).
inline json::Value RPCResult(const std::string& strMethod, const json::Array& params = json::Array())
{
    const RPCOutcome outcome = CallInProcess(strMethod, params);
    EXPECT_FALSE(outcome.fError) << strMethod << ": " << outcome.nCode << " " << outcome.strMessage;
    return outcome.result;
}

// The member names of an object in order, joined by commas.
inline std::string KeysOf(const json::Object& obj)
{
    std::string str;
    for (const json::Pair& pair : obj)
        str += (str.empty() ? "" : ",") + pair.name_;
    return str;
}

#endif // OSTRINE_TEST_SUPPORT_RPCCALL_FIXTURE_H
