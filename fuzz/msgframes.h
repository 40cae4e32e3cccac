// The input layout of the message-handler fuzz target (described in processmessages.cpp),
// shared by the target and the seed generator: the bits of the set-up and op bytes, the command
// table and a writer that lays out inputs; the framing is the tests' own. Plain values, no locks.
#ifndef OSTRINE_FUZZ_MSGFRAMES_H
#define OSTRINE_FUZZ_MSGFRAMES_H

#include "net/protocol.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/net/framing_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz
{

enum : uint8_t {
    SETUP_OUTBOUND = 1 << 0,
    SETUP_ADDR_FETCH = 1 << 1,
    SETUP_RAW_START = 1 << 2,
    SETUP_SYNC_PEER = 1 << 3,
    SETUP_DEBUG_LOG = 1 << 4,
    SETUP_BYSTANDER = 1 << 5,
};

enum : uint8_t {
    OP_KIND_MASK = 3,
    OP_FRAMED = 0,
    OP_BAD_CHECKSUM = 2,
    OP_RAW = 3,
    OP_KEEP_QUEUED = 1 << 2,
    OP_SEND = 1 << 3,
    OP_TRICKLE = 1 << 4,
    OP_CLOCK_SHIFT = 5, // two bits: index into the clock steps
    OP_SPLIT = 1 << 7,
};

inline const std::vector<std::string>& Commands()
{
    static const std::vector<std::string> v = {
        "version", "verack", "addr", "inv", "getdata", "getblocks", "getheaders", "tx", "block", "getaddr", "mempool",
        "ping", "pong", "alert", "filterload", "filteradd", "filterclear", "checkpoint", "headers", "notfound", "merkleblock",
    };
    return v;
}
inline uint8_t CommandCount() { return (uint8_t)Commands().size(); }
inline const std::string& CommandName(uint8_t n) { return Commands()[n]; }
inline uint8_t CommandIndex(const std::string& strCommand)
{
    return (uint8_t)(std::find(Commands().begin(), Commands().end(), strCommand) - Commands().begin());
}

// The "version" a current peer sends.
inline Bytes VersionPayload(int nVersion, int64_t nTime, uint64_t nNonce, int nHeight)
{
    return ::VersionPayload(nVersion, nTime, CAddress(CService("203.0.113.5", 19333)), CAddress(CService("198.51.100.7", 19333)),
                            nNonce, "/fuzz:1/", nHeight, 1);
}

// Lays out one input: the set-up byte, then records.
class InputWriter
{
public:
    explicit InputWriter(uint8_t nSetup) : v(1, nSetup) {}
    InputWriter& Message(const std::string& strCommand, const Bytes& vPayload, uint8_t nOp = OP_FRAMED)
    {
        v.push_back(nOp);
        const uint8_t nIndex = CommandIndex(strCommand);
        v.push_back(nIndex);
        if (nIndex == CommandCount()) {
            Bytes vCommand(CMessageHeader::COMMAND_SIZE, 0);
            memcpy(vCommand.data(), strCommand.data(), std::min(strCommand.size(), vCommand.size()));
            v.insert(v.end(), vCommand.begin(), vCommand.end());
        }
        Size(vPayload);
        return *this;
    }
    InputWriter& Raw(const Bytes& vBytes, uint8_t nOp = OP_RAW)
    {
        v.push_back(nOp | OP_RAW);
        Size(vBytes);
        return *this;
    }
    const Bytes& data() const { return v; }

private:
    Bytes v;
    void Size(const Bytes& vBytes)
    {
        const size_t n = std::min(vBytes.size(), (size_t)0xffff);
        v.push_back((uint8_t)n);
        v.push_back((uint8_t)(n >> 8));
        v.insert(v.end(), vBytes.begin(), vBytes.begin() + n);
    }
};
} // namespace fuzz

#endif // OSTRINE_FUZZ_MSGFRAMES_H
