// Wire records of the peer-to-peer protocol shared by the network and the node core: the
// message-start bytes, the 24-byte message header, the network address record and the inventory
// vector. The records are plain values without locks. pchMessageStart is written once at
// start-up (before any thread reads it) and read-only after.
#ifndef OSTRINE_NET_PROTOCOL_H
#define OSTRINE_NET_PROTOCOL_H

#include "net/netbase.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>

// The four message-start bytes of the running network: they open every message header, every
// block and undo file record and the peer address file. Main network by default.
extern unsigned char pchMessageStart[4];

// Switches pchMessageStart to the test network's bytes (fTestNet) or back to the main network's.
void SelectMessageStart(bool fTestNet);

// The header in front of every message: message start, NUL-padded command, payload size and the
// first four bytes of the payload's double SHA-256.
class CMessageHeader
{
public:
    CMessageHeader();
    CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn);

    std::string GetCommand() const;
    // Our message start, a printable NUL-padded command and a payload of at most MAX_SIZE bytes.
    bool IsValid() const;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(FLATDATA(pchMessageStart));
        READWRITE(FLATDATA(pchCommand));
        READWRITE(nMessageSize);
        READWRITE(nChecksum);
    }

    enum {
        MESSAGE_START_SIZE = 4,
        COMMAND_SIZE = 12,
        MESSAGE_SIZE_SIZE = 4,
        CHECKSUM_SIZE = 4,

        MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE,
        CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + MESSAGE_SIZE_SIZE,
        HEADER_SIZE = MESSAGE_START_SIZE + COMMAND_SIZE + MESSAGE_SIZE_SIZE + CHECKSUM_SIZE,
    };
    char pchMessageStart[MESSAGE_START_SIZE];
    char pchCommand[COMMAND_SIZE];
    unsigned int nMessageSize;
    unsigned int nChecksum;
};

// Service bits: the node keeps and serves the full chain. The only bit this system uses.
enum {
    SERVICE_FULL_NODE = (1 << 0),
};

// A peer's address as peers exchange it: address, port, service bits and the time it was last
// known to be in use. nLastTryTime is this node's own bookkeeping and never serialized.
class CAddress : public CService
{
public:
    CAddress();
    explicit CAddress(CService ipIn, uint64_t nServicesIn = SERVICE_FULL_NODE);

    void Init();

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        if (ser_action.ForRead())
            Init();
        if (nSerType & SERTYPE_DISK) {
            int nWriterVersion = nSerVersion;
            READWRITE(nWriterVersion);
        }
        if ((nSerType & SERTYPE_DISK) || (nSerVersion >= 31402 && !(nSerType & SERTYPE_HASH)))
            READWRITE(nLastSeen);
        READWRITE(nServiceBits);
        READWRITE(*static_cast<CService*>(this));
    }

    uint64_t nServiceBits;
    unsigned int nLastSeen;
    int64_t nLastTryTime; // memory only
};

enum {
    INV_TX = 1,
    INV_BLOCK = 2,
    INV_FILTERED_BLOCK = 3,
};

// An inventory vector: the kind of an object and its hash.
class CInv
{
public:
    CInv();
    CInv(int typeIn, const uint256& hashIn);
    // Throws std::out_of_range for a name that is not a known type.
    CInv(const std::string& strType, const uint256& hashIn);

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nInvType);
        READWRITE(hashItem);
    }

    friend bool operator<(const CInv& a, const CInv& b);

    bool IsKnownType() const;
    // Throws std::out_of_range for an unknown type, as does ToString.
    const char* GetCommand() const;
    std::string ToString() const;
    void print() const;

    int nInvType;
    uint256 hashItem;
};

#endif // OSTRINE_NET_PROTOCOL_H
