/*
 * Builds and checks the records peers exchange: message headers, addresses and inventory vectors.
 * The header constructors stamp the running network's message start, and IsValid compares against
 * the same global, so SelectMessageStart has to run before the first header is made. Inventory
 * types are indexes into one name table, which serves name lookup, the range check and printing
 * alike.
 */
#include "net/protocol.h"

#include "util/util.h"

#include <cstring>
#include <stdexcept>

static const unsigned char MESSAGE_START_MAIN[4] = {0xef, 0xa4, 0x05, 0xdd};
static const unsigned char MESSAGE_START_TEST[4] = {0x01, 0x1a, 0x39, 0xf7};

unsigned char pchMessageStart[4] = {0xef, 0xa4, 0x05, 0xdd};

void SelectMessageStart(bool fTestNet)
{
    std::memcpy(pchMessageStart, fTestNet ? MESSAGE_START_TEST : MESSAGE_START_MAIN, sizeof(pchMessageStart));
}

// Indexed by nInvType, so the order must match INV_TX, INV_BLOCK and INV_FILTERED_BLOCK. Slot 0
// only fills the unused type 0.
static const char* ppszTypeName[] = {
    "ERROR",
    "tx",
    "block",
    "filtered block",
};

CMessageHeader::CMessageHeader()
{
    // The member hides the global of the same name, hence the :: on the source.
    std::memcpy(pchMessageStart, ::pchMessageStart, sizeof(pchMessageStart));
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // A nonzero byte after the NUL at index 0 breaks the padding rule, so a header that was never
    // filled in fails IsValid.
    pchCommand[1] = 1;
    nMessageSize = (unsigned int)-1;
    nChecksum = 0;
}

CMessageHeader::CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn)
{
    std::memcpy(pchMessageStart, ::pchMessageStart, sizeof(pchMessageStart));
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // strncpy semantics: at most 12 characters, NUL padding after a shorter name.
    for (int i = 0; i < COMMAND_SIZE && pszCommand[i] != 0; i++)
        pchCommand[i] = pszCommand[i];
    nMessageSize = nMessageSizeIn;
    nChecksum = 0;
}

std::string CMessageHeader::GetCommand() const
{
    // A NUL in the last byte guarantees that strlen stops inside the array. A full 12-character
    // command has no terminator, so its length comes from COMMAND_SIZE instead.
    if (pchCommand[COMMAND_SIZE - 1] == 0)
        return std::string(pchCommand, pchCommand + std::strlen(pchCommand));
    return std::string(pchCommand, pchCommand + COMMAND_SIZE);
}

bool CMessageHeader::IsValid() const
{
    if (std::memcmp(pchMessageStart, ::pchMessageStart, sizeof(pchMessageStart)) != 0)
        return false;

    // Printable characters, then only NUL padding.
    for (const char* p1 = pchCommand; p1 < pchCommand + COMMAND_SIZE; p1++) {
        // After the first NUL the rest must be NUL too: "tx" with ten NULs passes, while 't', NUL,
        // 'x' fails.
        if (*p1 == 0) {
            for (; p1 < pchCommand + COMMAND_SIZE; p1++)
                if (*p1 != 0)
                    return false;
        } else if (*p1 < ' ' || *p1 > 0x7E) {
            return false;
        }
    }

    // Checked last, so the command written to the log is already known to be printable.
    if (nMessageSize > MAX_SIZE) {
        OutputDebugStringF("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n", GetCommand().c_str(), nMessageSize);
        return false;
    }
    return true;
}

CAddress::CAddress() : CService()
{
    Init();
}

CAddress::CAddress(CService ipIn, uint64_t nServicesIn) : CService(ipIn)
{
    Init();
    nServiceBits = nServicesIn;
}

void CAddress::Init()
{
    nServiceBits = SERVICE_FULL_NODE;
    // SerializationOp calls Init before reading, so a record that carries no time, such as one
    // from a peer below version 31402, keeps this value.
    nLastSeen = 100000000;
    nLastTryTime = 0;
}

CInv::CInv() : nInvType(0), hashItem(0) {}

CInv::CInv(int typeIn, const uint256& hashIn) : nInvType(typeIn), hashItem(hashIn) {}

CInv::CInv(const std::string& strType, const uint256& hashIn) : hashItem(hashIn)
{
    unsigned int i;
    // Starts at 1, so the name "ERROR" is refused like any unknown one.
    for (i = 1; i < sizeof(ppszTypeName) / sizeof(ppszTypeName[0]); i++) {
        if (strType == ppszTypeName[i]) {
            nInvType = i;
            break;
        }
    }
    if (i == sizeof(ppszTypeName) / sizeof(ppszTypeName[0]))
        throw std::out_of_range(strprintf("CInv::CInv(string, uint256) : unknown type '%s'", strType.c_str()));
}

bool operator<(const CInv& a, const CInv& b)
{
    // Type first, then hash: every transaction sorts before every block. Ordered containers keyed
    // by CInv, such as mapRelay, rely on this.
    return a.nInvType < b.nInvType || (a.nInvType == b.nInvType && a.hashItem < b.hashItem);
}

bool CInv::IsKnownType() const
{
    // With four table entries this accepts 1 to 3, which keeps the index in GetCommand within the
    // table.
    return nInvType >= 1 && nInvType < (int)(sizeof(ppszTypeName) / sizeof(ppszTypeName[0]));
}

const char* CInv::GetCommand() const
{
    if (!IsKnownType())
        throw std::out_of_range(strprintf("CInv::GetCommand() : type=%d unknown type", nInvType));
    return ppszTypeName[nInvType];
}

std::string CInv::ToString() const
{
    return strprintf("%s %s", GetCommand(), hashItem.GetHex().c_str());
}

void CInv::print() const
{
    OutputDebugStringF("CInv(%s)\n", ToString().c_str());
}
