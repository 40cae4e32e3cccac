// Messages as a peer puts them on the wire, for tests, benchmarks and fuzz targets: the framing
// (message start, command, size, checksum), the "ping" and "version" payloads, and splitting a
// received byte stream back into its messages. Frames carry this process's pchMessageStart, so
// select the network first. Plain values, no locks.
#ifndef OSTRINE_TEST_SUPPORT_FRAMING_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_FRAMING_FIXTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/protocol.h"
#include "test/support/core/bytes_fixture.h"

// A whole message: our message start, the command's first 12 bytes as they are (NUL-padded),
// the payload's size and its checksum (one bit off when fBadChecksum), then the payload.
Bytes FrameMessage(const std::string& strCommand, const Bytes& payload, bool fBadChecksum = false);

// The 8 bytes of a "ping" (or "pong") carrying nNonce.
Bytes PingPayload(uint64_t nNonce);

// A "version" payload as a peer of nVersion sends it: its addresses without their time (as at
// version 209), and the relay byte nRelay unless it is negative.
Bytes VersionPayload(int nVersion, int64_t nTime, const CAddress& addrTo, const CAddress& addrFrom, uint64_t nNonce,
                     const std::string& strSubVer, int nStartHeight, int nRelay = -1);

// The messages of a byte stream as (command, payload), up to the last whole one.
std::vector<std::pair<std::string, Bytes> > SplitFrames(const Bytes& stream);

#endif // OSTRINE_TEST_SUPPORT_FRAMING_FIXTURE_H
