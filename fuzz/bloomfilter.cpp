// Fuzz target: a "filterload" payload (the filter), then a "tx" payload matched against it with
// IsRelevantAndUpdate, then "filteradd" keys. A filter that decodes re-serializes to itself. One
// within the size limits never forgets: a transaction whose id it holds matches, a match only
// sets bits (and none when the filter updates nothing), and every key inserted is contained
// afterwards (a filter without bits takes nothing in).
//
// Input: the serialized filter, the serialized transaction, then keys (compact size, bytes)
// until the input ends.
#include "decoderenv.h"

#include "net/bloom.h"
#include "node/msghandler.h"
#include "primitives/transaction.h"
#include "util/streams.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>

namespace {

void MatchAndUpdate(CBloomFilter& filter, const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    const CBloomFilter before = filter;
    const bool fMatched = filter.IsRelevantAndUpdate(tx, hash);
    if (before.contains(hash))
        FUZZ_ASSERT(fMatched);
    // An update only sets bits: what the filter held before, it still holds.
    FUZZ_ASSERT(filter.vchBits.size() == before.vchBits.size());
    for (size_t i = 0; i < filter.vchBits.size(); i++)
        FUZZ_ASSERT((filter.vchBits[i] & before.vchBits[i]) == before.vchBits[i]);
    if (fMatched && (filter.nUpdateFlags & FILTER_UPDATE_MASK) == FILTER_UPDATE_NONE)
        FUZZ_ASSERT(filter.vchBits == before.vchBits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CDataStream ss(pData, pData + nSize, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CBloomFilter filter;
    try {
        ss >> filter;
    } catch (const std::ios_base::failure&) {
        return 0;
    }
    fuzz::CheckReserializes(filter, PROTOCOL_VERSION);
    // The node refuses (and punishes) a filter over the limits before using it.
    if (!filter.IsWithinSizeConstraints())
        return 0;

    try {
        CTransaction tx;
        ss >> tx;
        MatchAndUpdate(filter, tx);
        while (!ss.empty()) {
            std::vector<unsigned char> vKey;
            ss >> vKey;
            if (vKey.size() > MAX_FILTERADD_SZ)
                return 0;
            filter.insert(vKey);
            FUZZ_ASSERT(filter.contains(vKey) || filter.vchBits.empty());
        }
    } catch (const std::ios_base::failure&) {
    }
    return 0;
}
