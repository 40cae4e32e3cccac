/*
 * libFuzzer calls this once before the first input, so every decoder input starts with these
 * process-wide settings in place.
 */
#include "decoderenv.h"

#include "net/protocol.h"
#include "util/util.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (getenv("OSTRINE_FUZZ_LOG"))
        fPrintToConsole = true;
    else
        fPrintToDebugger = true; // swallows every log line
    fTestNet = true;
    SelectMessageStart(true);
    SetMockTime(fuzz::DECODER_TIME);
    return 0;
}
