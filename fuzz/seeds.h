// The seed writers of fuzz_make_seeds: each writes one target's inputs into <root>/<target>/.
// Single-threaded; they count what they write in a plain counter of makeseeds.cpp.
#ifndef OSTRINE_FUZZ_SEEDS_H
#define OSTRINE_FUZZ_SEEDS_H

#include "msgframes.h"

#include <string>

namespace fuzz
{
// Writes one input file; exits the process when it cannot.
void WriteSeed(const std::string& strTargetDir, const std::string& strName, const Bytes& vData);

// The seeds of every decoder target, built from the fixture chains and keys.
void WriteDecoderSeeds(const std::string& strRoot);
} // namespace fuzz

#endif // OSTRINE_FUZZ_SEEDS_H
