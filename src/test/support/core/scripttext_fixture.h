// Scripts written as text, for test tables. Tokens are separated by blanks:
//   DUP, OP_DUP       an opcode by name (with or without the OP_ prefix)
//   17, -1, 0         a number, appended as the script's builder appends integers
//   0x4c, 0x0102      raw bytes copied into the script as they are (no push)
//   [0a0b0c]          a push of these bytes in the shortest form
//   'abc'             a push of the text's bytes (no blanks inside)
// An unknown token throws std::invalid_argument.
#ifndef OSTRINE_TEST_SUPPORT_SCRIPTTEXT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_SCRIPTTEXT_FIXTURE_H

#include "script/script.h"

#include <string>

CScript ParseScriptText(const std::string& text);

#endif // OSTRINE_TEST_SUPPORT_SCRIPTTEXT_FIXTURE_H
