// Fuzz target: a "tx" payload decoded as a transaction. A transaction that decodes serializes
// to bytes that decode to the same transaction (same id, same bytes again) and whose length is
// its GetSerializeSize; CheckTransaction either passes or leaves the state invalid.
#include "decoderenv.h"

#include "node/validationstate.h"
#include "primitives/transaction.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetupDecoderProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CDataStream ss(pData, pData + nSize, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::ios_base::failure&) {
        return 0;
    }

    const std::vector<unsigned char> vBytes = fuzz::SerializeNet(tx, PROTOCOL_VERSION);
    FUZZ_ASSERT(vBytes.size() == tx.GetSerializeSize(SERTYPE_NETWORK, PROTOCOL_VERSION));
    CTransaction txAgain;
    CDataStream ssAgain(vBytes, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ssAgain >> txAgain;
    FUZZ_ASSERT(ssAgain.empty());
    FUZZ_ASSERT(txAgain.GetHash() == tx.GetHash());
    FUZZ_ASSERT(fuzz::SerializeNet(txAgain, PROTOCOL_VERSION) == vBytes);

    CValidationState state;
    const bool fValid = tx.CheckTransaction(state);
    FUZZ_ASSERT(fValid == state.IsValid());
    return 0;
}
