// The help text of the node's command-line options. Built anew on each call from constants;
// it reads no option and keeps no state, so any thread may call it.
#ifndef OSTRINE_INIT_HELPMESSAGE_H
#define OSTRINE_INIT_HELPMESSAGE_H

#include <string>

// "Options:", one row per option ("  -option=<arg>" padded to its section's column, then the
// explanation through _()), then the block-creation and SSL sections, each after one empty
// line. The text ends with its last row's line end.
std::string HelpMessage();

#endif // OSTRINE_INIT_HELPMESSAGE_H
