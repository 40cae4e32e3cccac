// Fuzz target: a "tx" payload decoded as a transaction. A transaction that decodes serializes
// to bytes that decode to the same transaction (same id, same bytes again) and whose length is
// its GetSerializeSize; CheckTransaction either passes or leaves the state invalid.
#include "decoderenv.h"

#include "node/validationstate.h"
#include "primitives/transaction.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CTransaction tx;
    if (!fuzz::DecodeNet(pData, nSize, tx, PROTOCOL_VERSION))
        return 0;
    FUZZ_ASSERT(fuzz::CheckReserializes(tx, PROTOCOL_VERSION).GetHash() == tx.GetHash());

    CValidationState state;
    const bool fValid = tx.CheckTransaction(state);
    FUZZ_ASSERT(fValid == state.IsValid());
    return 0;
}
