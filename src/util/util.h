// The foundation's small services in one include: options and the configuration file, the data
// directory and file helpers, the debug log and error(), text formatting and encodings, time and
// network-adjusted time, randomness, the misc warning and the frame of the node's threads. Each
// has its own header, which says what it owns and which lock guards it; include that header where
// only one service is needed.
//
// The process-wide state of these services is defined together in util.cpp, so that it is
// constructed in a fixed order at static initialisation.
#ifndef OSTRINE_UTIL_H
#define OSTRINE_UTIL_H

#include "util/datadir.h"
#include "util/debuglog.h"
#include "util/options.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/threads.h"
#include "util/time.h"
#include "util/warnings.h"

#endif
