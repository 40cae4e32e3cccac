// Set-up shared by the network benchmarks: the log goes nowhere, so nothing is written into the
// user's data directory and log formatting is not measured.
#ifndef OSTRINE_BENCH_NET_SETUP_H
#define OSTRINE_BENCH_NET_SETUP_H

#include "util/util.h"

namespace {
struct QuietLog {
    QuietLog() { fPrintToDebugger = true; }
};
const QuietLog quietLog;
} // namespace

#endif
