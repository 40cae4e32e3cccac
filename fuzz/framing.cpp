// Fuzz target: raw bytes from a peer's socket through CNode::ReceiveMsgBytes, delivered in reads
// of the sizes the first byte picks, then each complete message checked the way ProcessMessages
// checks it (message start, header, checksum). Properties: no byte is lost or repeated (the
// queued headers and payloads, in order, are the bytes taken in); only the last message may be
// incomplete; a complete payload is exactly as long as its header says; a refused read ends on
// a header announcing more than MAX_SIZE; and a message that passes every check frames back to
// the same bytes.
#include "decoderenv.h"
#include "msgframes.h"

#include "crypto/hash.h"
#include "net/node.h"
#include "util/version.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool PassesProcessChecks(CNetMessage& msg)
{
    if (memcmp(msg.hdr.pchMessageStart, pchMessageStart, sizeof(pchMessageStart)) != 0 || !msg.hdr.IsValid())
        return false;
    const uint256 hash = Hash2(msg.payloadStream.begin(), msg.payloadStream.begin() + msg.hdr.nMessageSize);
    unsigned int nChecksum = 0;
    memcpy(&nChecksum, &hash, sizeof(nChecksum));
    return nChecksum == msg.hdr.nChecksum;
}

void CheckQueue(CNode& node, const uint8_t* pData, size_t nTaken, bool fRefused)
{
    Bytes vQueued;
    for (size_t i = 0; i < node.vRecvQueue.size(); i++) {
        CNetMessage& msg = node.vRecvQueue[i];
        const bool fLast = i + 1 == node.vRecvQueue.size();
        FUZZ_ASSERT(fLast || msg.IsFullyReceived());
        vQueued.insert(vQueued.end(), msg.ssHeader.begin(), msg.ssHeader.begin() + msg.nHeaderPos);
        if (!msg.fInData)
            continue;
        FUZZ_ASSERT(msg.hdr.nMessageSize <= MAX_SIZE && msg.nPayloadPos <= msg.hdr.nMessageSize);
        FUZZ_ASSERT(msg.payloadStream.size() >= msg.nPayloadPos && msg.payloadStream.size() <= msg.hdr.nMessageSize);
        vQueued.insert(vQueued.end(), msg.payloadStream.begin(), msg.payloadStream.begin() + msg.nPayloadPos);
        if (!msg.IsFullyReceived())
            continue;
        FUZZ_ASSERT(msg.payloadStream.size() == msg.hdr.nMessageSize);
        if (PassesProcessChecks(msg)) {
            const Bytes vPayload(msg.payloadStream.begin(), msg.payloadStream.end());
            const Bytes vFramed = FrameMessage(msg.hdr.GetCommand(), vPayload);
            const Bytes vOriginal(msg.ssHeader.begin(), msg.ssHeader.begin() + CMessageHeader::HEADER_SIZE);
            FUZZ_ASSERT(Cat(vOriginal, vPayload) == vFramed);
        }
    }
    FUZZ_ASSERT(vQueued == Bytes(pData, pData + nTaken));
    if (fRefused) {
        const CNetMessage& last = node.vRecvQueue.back();
        FUZZ_ASSERT(!last.fInData && last.nHeaderPos == CMessageHeader::HEADER_SIZE && last.hdr.nMessageSize > MAX_SIZE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    // Reads of 1..256 bytes; 0 gives the whole input in one read.
    const size_t nRead = pData[0] == 0 ? nSize : pData[0];
    pData++;
    nSize--;

    CNode node(INVALID_SOCKET, CAddress(CService("198.51.100.7", 19333)), "", true);
    LOCK(node.cs_vRecvMsg);
    size_t nTaken = 0;
    bool fRefused = false;
    while (nTaken < nSize && !fRefused) {
        const size_t n = std::min(nRead, nSize - nTaken);
        fRefused = !node.ReceiveMsgBytes((const char*)pData + nTaken, n);
        if (fRefused) {
            // How far the refused read got: up to the end of the header that failed.
            size_t nQueued = 0;
            for (const CNetMessage& msg : node.vRecvQueue)
                nQueued += msg.nHeaderPos + msg.nPayloadPos;
            nTaken = nQueued;
        } else {
            nTaken += n;
        }
    }
    CheckQueue(node, pData, nTaken, fRefused);
    return 0;
}
