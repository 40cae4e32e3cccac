// Set-up shared by the network benchmarks: the log goes nowhere, so nothing is written into the
// user's data directory and log formatting is not measured; and the routable addresses they
// fill the address manager with.
#ifndef OSTRINE_BENCH_NET_SETUP_H
#define OSTRINE_BENCH_NET_SETUP_H

#include "net/protocol.h"
#include "util/util.h"

#include <arpa/inet.h>
#include <cstdint>

namespace {
struct QuietLog {
    QuietLog() { fPrintToDebugger = true; }
};
const QuietLog quietLog;

// Address n of up to 2^32 distinct routable IPv4 addresses, first octet 20 to 119, seen now.
inline CAddress Addr(uint32_t n)
{
    struct in_addr a;
    a.s_addr = htonl(((20 + n % 100) << 24) | (((n / 100) & 0xff) << 16) | ((n / 25600) & 0xffff));
    CAddress addr(CService(a, 8333));
    addr.nLastSeen = (unsigned int)GetAdjustedTime();
    return addr;
}
} // namespace

#endif
