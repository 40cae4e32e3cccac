// The user-interface handlers of a front end without windows: messages go to the debug log and
// standard error, questions are answered without asking anybody. They keep no state, so they
// may run in any number of threads at once.
#ifndef OSTRINE_INIT_NOUI_H
#define OSTRINE_INIT_NOUI_H

#include <cstdint>
#include <string>

// Writes "<caption>: <message>" to the debug log and standard error and answers false. The
// caption is "Error", "Warning" or "Information" for exactly STYLE_ERROR, STYLE_WARNING or 0,
// else the caller's. A message marked STYLE_SECRET goes to standard error only, and the mark
// does not count when the caption is chosen.
bool noui_ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style);

// Pays every fee: answers true.
bool noui_ThreadSafeAskFee(int64_t nFeeRequired);

// Logs "init message: <message>".
void noui_InitMessage(const std::string& message);

// Connects the three handlers above to uiInterface. Translate and the notifications stay
// without handlers, so _() returns its texts untranslated.
void noui_connect();

#endif // OSTRINE_INIT_NOUI_H
