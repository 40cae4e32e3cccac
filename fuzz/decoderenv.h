// What a decoder target needs before its first input: the test network's message start and keys,
// a clock fixed at DECODER_TIME (the seeds' alerts are in effect then), and a log that swallows
// every line (unless OSTRINE_FUZZ_LOG is set: then standard output).
// Plain functions over process-wide switches; call them once, from the fuzzing thread.
#ifndef OSTRINE_FUZZ_DECODERENV_H
#define OSTRINE_FUZZ_DECODERENV_H

#include "net/protocol.h"
#include "util/serialize.h"
#include "util/util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz
{
const int64_t DECODER_TIME = 1700000000;

inline void SetupDecoderProcess()
{
    if (getenv("OSTRINE_FUZZ_LOG"))
        fPrintToConsole = true;
    else
        fPrintToDebugger = true;
    fTestNet = true;
    SelectMessageStart(true);
    SetMockTime(DECODER_TIME);
}

// Aborts with a message naming the broken property: a fault for the fuzzer to report.
#define FUZZ_ASSERT(cond)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);         \
            abort();                                                                            \
        }                                                                                       \
    } while (0)

// The bytes an object serializes to, in the network form at the stream's version.
template <typename T>
std::vector<unsigned char> SerializeNet(const T& obj, int nVersion)
{
    CDataStream ss(SERTYPE_NETWORK, nVersion);
    ss << obj;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}
} // namespace fuzz

#endif // OSTRINE_FUZZ_DECODERENV_H
