// Fuzz target: a "checkpoint" payload decoded and its signature checked with the test network's
// master key, as the handler does before it looks at the chain. To reach the body behind the
// signature, an input may carry the signed bytes only: the target signs them with the test
// master key. Properties: a decoded checkpoint serializes back to a checkpoint with the same
// payload and signature; bytes we signed pass the check whenever a body decodes from them, and
// the body read is the one at the payload's front.
//
// Input: a flag byte (bit 0: sign the rest), then the payload to sign or a serialized checkpoint.
#include "decoderenv.h"

#include "crypto/hash.h"
#include "node/synccheckpoint.h"
#include "test/support/core/keys_fixture.h"
#include "util/streams.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const bool fSign = (pData[0] & 1) != 0;
    CSyncCheckpoint checkpoint;
    if (fSign) {
        static CKey key = CheckpointMasterKey();
        checkpoint.vchPayload.assign(pData + 1, pData + nSize);
        FUZZ_ASSERT(key.Sign(Hash2(checkpoint.vchPayload.begin(), checkpoint.vchPayload.end()), checkpoint.vchSignature));
    } else {
        if (!fuzz::DecodeNet(pData + 1, nSize - 1, checkpoint, PROTOCOL_VERSION))
            return 0;
        const CSyncCheckpoint again = fuzz::CheckReserializes(checkpoint, PROTOCOL_VERSION);
        FUZZ_ASSERT(again.vchPayload == checkpoint.vchPayload && again.vchSignature == checkpoint.vchSignature);
    }

    bool fOk;
    try {
        fOk = checkpoint.CheckSignature();
    } catch (const std::ios_base::failure&) {
        return 0; // a payload shorter than a body: the handler drops the message
    }
    if (fSign) {
        FUZZ_ASSERT(fOk);
        CSyncCheckpointBody body;
        CDataStream ssBody(checkpoint.vchPayload, SERTYPE_NETWORK, PROTOCOL_VERSION);
        ssBody >> body;
        FUZZ_ASSERT(body.nVersion == checkpoint.nVersion && body.hashCheckpoint == checkpoint.hashCheckpoint);
    }
    return 0;
}
