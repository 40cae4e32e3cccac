// What the decoder targets share. Their LLVMFuzzerInitialize (decoderenv.cpp, linked into each)
// selects the test network's message start and keys, fixes the clock at DECODER_TIME (the
// seeds' alerts are in effect then) and makes the log swallow every line (unless
// OSTRINE_FUZZ_LOG is set: then it goes to standard output). Plain values and functions, for
// the fuzzing thread only.
#ifndef OSTRINE_FUZZ_DECODERENV_H
#define OSTRINE_FUZZ_DECODERENV_H

#include "test/support/core/bytes_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <vector>

namespace fuzz
{
const int64_t DECODER_TIME = 1700000000;

// Aborts with a message naming the broken property: a fault for the fuzzer to report.
#define FUZZ_ASSERT(cond)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);         \
            abort();                                                                            \
        }                                                                                       \
    } while (0)

// Reads obj from the input's bytes in the network form; false when they do not hold one.
template <typename T>
bool DecodeNet(const uint8_t* pData, size_t nSize, T& obj, int nVersion)
{
    CDataStream ss(pData, pData + nSize, SERTYPE_NETWORK, nVersion);
    try {
        ss >> obj;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    return true;
}

// Checks that obj writes GetSerializeSize bytes, which read back (all of them) to an object that
// writes the same bytes again; returns that object.
template <typename T>
T CheckReserializes(const T& obj, int nVersion)
{
    const std::vector<unsigned char> vBytes = Ser(obj, nVersion);
    FUZZ_ASSERT(vBytes.size() == obj.GetSerializeSize(SERTYPE_NETWORK, nVersion));
    T again;
    CDataStream ss(vBytes, SERTYPE_NETWORK, nVersion);
    ss >> again;
    FUZZ_ASSERT(ss.empty());
    FUZZ_ASSERT(Ser(again, nVersion) == vBytes);
    return again;
}
} // namespace fuzz

#endif // OSTRINE_FUZZ_DECODERENV_H
