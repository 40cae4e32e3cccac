/*
 * Turns the text form of a script into its bytes, one blank-separated token at a time.
 * ParseScriptText tries each token as a number, raw hex, a bracketed push and a quoted push, and
 * looks up what is left in a table of opcode names. The order matters: a token of digits never
 * reaches the name table.
 */
#include "test/support/core/scripttext_fixture.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

std::vector<unsigned char> ParseHexDigits(const std::string& hex, const std::string& token)
{
    // Empty hex is refused too, so a caller that allows an empty push must handle it before
    // calling.
    if (hex.empty() || hex.size() % 2 != 0)
        throw std::invalid_argument("odd or empty hex in script token: " + token);
    std::vector<unsigned char> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // strtol would stop quietly at a bad digit and read "1g" as 1, so both digits are checked
        // first.
        if (!isxdigit((unsigned char)hex[i]) || !isxdigit((unsigned char)hex[i + 1]))
            throw std::invalid_argument("bad hex in script token: " + token);
        out.push_back((unsigned char)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return out;
}

const std::map<std::string, opcodetype>& OpcodesByName()
{
    // Built on the first call and shared afterwards; the language makes this initialisation safe
    // between threads.
    static const std::map<std::string, opcodetype> names = [] {
        std::map<std::string, opcodetype> m;
        for (int op = OP_NOP; op <= 0xff; op++) {
            std::string name = GetOpName((opcodetype)op);
            if (name == "OP_UNKNOWN")
                continue;
            m[name] = (opcodetype)op;
            if (name.compare(0, 3, "OP_") == 0)
                m[name.substr(3)] = (opcodetype)op;
        }
        // These opcodes lie below OP_NOP, where the loop above starts, so they are added by hand.
        for (auto op : {OP_PUSHDATA1, OP_PUSHDATA2, OP_PUSHDATA4, OP_RESERVED}) {
            std::string name = GetOpName(op);
            m[name] = op;
            m[name.substr(3)] = op;
        }
        return m;
    }();
    return names;
}

bool IsNumber(const std::string& token)
{
    size_t i = (token[0] == '-') ? 1 : 0;
    // A lone "-" has no digits and is not a number.
    if (i == token.size())
        return false;
    for (; i < token.size(); i++)
        if (!isdigit((unsigned char)token[i]))
            return false;
    return true;
}

} // namespace

CScript ParseScriptText(const std::string& text)
{
    CScript script;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (IsNumber(token)) {
            // A number beyond 64 bits makes stoll throw std::out_of_range, not
            // std::invalid_argument.
            script << (int64_t)std::stoll(token);
        } else if (token.size() > 2 && token[0] == '0' && token[1] == 'x') {
            std::vector<unsigned char> raw = ParseHexDigits(token.substr(2), token);
            script.insert(script.end(), raw.begin(), raw.end());
        } else if (token.size() >= 2 && token.front() == '[' && token.back() == ']') {
            std::vector<unsigned char> data;
            // "[]" skips the hex parser and pushes an empty byte string.
            if (token.size() > 2)
                data = ParseHexDigits(token.substr(1, token.size() - 2), token);
            script << data;
        } else if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
            std::string s = token.substr(1, token.size() - 2);
            script << std::vector<unsigned char>(s.begin(), s.end());
        } else {
            auto it = OpcodesByName().find(token);
            if (it == OpcodesByName().end())
                throw std::invalid_argument("unknown script token: " + token);
            script << it->second;
        }
    }
    return script;
}
