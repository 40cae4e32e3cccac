// Fuzz target: a run of "alert" payloads, each checked and processed as the handler does. To
// reach what lies behind the signature, a record may instead carry the signed content only: the
// target signs it with the test network's alert key. Properties: content we signed passes the
// signature check whenever it decodes; an accepted alert passes the check and is stored; no
// stored alert cancels another stored one.
//
// Input: records until the input ends, each a flag byte (bit 0: sign the content) then either
// the content (compact size, bytes) or a whole serialized alert.
#include "decoderenv.h"

#include "crypto/hash.h"
#include "crypto/key.h"
#include "test/support/core/keys_fixture.h"
#include "net/alert.h"
#include "util/streams.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>

namespace {

CKey& AlertKey()
{
    static CKey key = TestNetAlertKey();
    FUZZ_ASSERT(key.IsValid());
    return key;
}

void ProcessOne(CAlert& alert, bool fSignedByUs)
{
    bool fSignatureOk;
    try {
        CAlert checked = alert;
        fSignatureOk = checked.CheckSignature();
    } catch (const std::ios_base::failure&) {
        return; // content shorter than an alert: the handler drops the message
    }
    if (fSignedByUs)
        FUZZ_ASSERT(fSignatureOk);
    const bool fAccepted = alert.ProcessAlert(false);
    if (fAccepted) {
        FUZZ_ASSERT(fSignatureOk);
        FUZZ_ASSERT(alert.IsInEffect());
        LOCK(cs_mapAlerts);
        FUZZ_ASSERT(mapAlerts.count(alert.GetHash()) == 1);
    }
    LOCK(cs_mapAlerts);
    for (const auto& a : mapAlerts)
        for (const auto& b : mapAlerts)
            FUZZ_ASSERT(a.first == b.first || !a.second.Cancels(b.second));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CDataStream ss(pData, pData + nSize, SERTYPE_NETWORK, PROTOCOL_VERSION);
    try {
        while (!ss.empty()) {
            unsigned char nFlags;
            ss >> nFlags;
            CAlert alert;
            const bool fSign = (nFlags & 1) != 0;
            if (fSign) {
                ss >> alert.vchPayload;
                FUZZ_ASSERT(AlertKey().Sign(Hash2(alert.vchPayload.begin(), alert.vchPayload.end()), alert.vchSignature));
            } else {
                ss >> alert;
            }
            ProcessOne(alert, fSign);
        }
    } catch (const std::ios_base::failure&) {
    }
    LOCK(cs_mapAlerts);
    mapAlerts.clear();
    return 0;
}
