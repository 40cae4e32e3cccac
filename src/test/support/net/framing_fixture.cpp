/*
 * Builds wire messages and takes them apart again: the payload builders return bare bytes,
 * FrameMessage puts a header before them, and SplitFrames finds command and size at fixed offsets
 * in that 24-byte header.
 */
#include "test/support/net/framing_fixture.h"

#include "crypto/hash.h"
#include "util/streams.h"

#include <algorithm>
#include <cstring>

Bytes FrameMessage(const std::string& strCommand, const Bytes& payload, bool fBadChecksum)
{
    CMessageHeader hdr("", payload.size());
    // Copied raw, so a command of 12 or more characters fills the field and leaves no terminating
    // NUL.
    memcpy(hdr.pchCommand, strCommand.data(), std::min(strCommand.size(), sizeof(hdr.pchCommand)));
    const uint256 hash = Hash2(payload.begin(), payload.end());
    memcpy(&hdr.nChecksum, &hash, sizeof(hdr.nChecksum));
    if (fBadChecksum)
        hdr.nChecksum ^= 1;
    return Cat(Ser(hdr), payload);
}

Bytes PingPayload(uint64_t nNonce)
{
    Bytes v(8);
    memcpy(v.data(), &nNonce, 8);
    return v;
}

Bytes VersionPayload(int nVersion, int64_t nTime, const CAddress& addrTo, const CAddress& addrFrom, uint64_t nNonce,
                     const std::string& strSubVer, int nStartHeight, int nRelay)
{
    CDataStream ss(SERTYPE_NETWORK, 209);
    ss << nVersion << (uint64_t)SERVICE_FULL_NODE << nTime << addrTo << addrFrom << nNonce << strSubVer << nStartHeight;
    // Zero still writes a byte; only a negative value ends the payload at the start height.
    if (nRelay >= 0)
        ss << (unsigned char)nRelay;
    return Bytes(ss.begin(), ss.end());
}

std::vector<std::pair<std::string, Bytes> > SplitFrames(const Bytes& stream)
{
    std::vector<std::pair<std::string, Bytes> > vMsg;
    size_t nPos = 0;
    // Neither message start nor checksum is compared, so frames made with fBadChecksum are
    // returned too. A 40-byte stream starting with a "ping" (24 + 8) gives one message; the last 8
    // bytes are dropped.
    while (nPos + 24 <= stream.size()) {
        uint32_t nSize;
        memcpy(&nSize, &stream[nPos + 16], 4);
        if (nPos + 24 + nSize > stream.size())
            break;
        const char* pchCommand = (const char*)&stream[nPos + 4];
        // The bound of 12 stops the read at the field's end when no NUL does.
        vMsg.emplace_back(std::string(pchCommand, strnlen(pchCommand, 12)),
                          Bytes(stream.begin() + nPos + 24, stream.begin() + nPos + 24 + nSize));
        nPos += 24 + nSize;
    }
    return vMsg;
}
