/*
 * Pins the byte layout and the acceptance rules of the network message types: the start bytes, the
 * 24-byte message header, addresses and inventory items. Expected bytes are spelled out by hand,
 * so a change that alters writing and reading in step still fails here. For the header, one test
 * streams an object out, while another builds raw bytes, parses them through HeaderFrom and asks
 * IsValid for a verdict. The tests share the global pchMessageStart; the first one switches it and
 * must put the main network's bytes back, because the header cases count the other set as foreign.
 */
#include <gtest/gtest.h>

#include "net/protocol.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <cstring>
#include <stdexcept>
#include <vector>

TEST(MessageStart, SelectsEachNetworksBytes)
{
    const unsigned char main[4] = {0xef, 0xa4, 0x05, 0xdd};
    const unsigned char test[4] = {0x01, 0x1a, 0x39, 0xf7};
    // Nothing has been selected yet in this test, so the main network's bytes must be the initial
    // ones.
    EXPECT_EQ(0, std::memcmp(pchMessageStart, main, 4));
    SelectMessageStart(true);
    EXPECT_EQ(0, std::memcmp(pchMessageStart, test, 4));
    // Without this step the "other network" case of the Validity test would carry the selected
    // start bytes and be accepted.
    SelectMessageStart(false);
    EXPECT_EQ(0, std::memcmp(pchMessageStart, main, 4));
}

namespace {

Bytes Serialized(const CDataStream& ss)
{
    return Bytes(ss.begin(), ss.end());
}

// A header read from 24 raw bytes, as the message loop gets it.
CMessageHeader HeaderFrom(const Bytes& command12, unsigned int nSize, const unsigned char* start = pchMessageStart)
{
    Bytes raw(start, start + 4);
    raw.insert(raw.end(), command12.begin(), command12.end());
    // The size goes in lowest byte first: 33554433 is 0x02000001 and becomes 01 00 00 02.
    for (int i = 0; i < 4; i++)
        raw.push_back((nSize >> (8 * i)) & 0xff);
    // A fixed checksum that belongs to no payload. Headers carrying it still count as valid below,
    // so IsValid does not judge the checksum.
    raw.insert(raw.end(), {0xde, 0xad, 0xbe, 0xef});
    CDataStream ss(raw.data(), raw.data() + raw.size(), SERTYPE_NETWORK, PROTOCOL_VERSION);
    CMessageHeader hdr;
    ss >> hdr;
    // 4 + 12 + 4 + 4 = 24 bytes must be used up exactly; a remainder would mean that the header
    // reads fewer bytes than the wire holds.
    EXPECT_TRUE(ss.empty());
    return hdr;
}

// Pads the text with NULs to the 12 bytes of the command field, so "version" gets five. Text
// longer than 12 characters would be cut.
Bytes Command(const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.resize(12, 0);
    return b;
}

} // namespace

TEST(MessageHeader, WireLayout)
{
    CMessageHeader hdr("version", 0x01020304);
    hdr.nChecksum = 0xaabbccdd;
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    Bytes expect(pchMessageStart, pchMessageStart + 4);
    Bytes cmd = Command("version");
    expect.insert(expect.end(), cmd.begin(), cmd.end());
    // Size and checksum both appear lowest byte first, so 0x01020304 is written as 04 03 02 01.
    expect.insert(expect.end(), {0x04, 0x03, 0x02, 0x01, 0xdd, 0xcc, 0xbb, 0xaa});
    EXPECT_EQ(expect, Serialized(ss));
    EXPECT_EQ(24u, expect.size());
    // The checksum follows 4 start bytes, 12 command bytes and 4 size bytes.
    EXPECT_EQ(20, CMessageHeader::CHECKSUM_OFFSET);
    EXPECT_EQ("version", hdr.GetCommand());
    EXPECT_TRUE(hdr.IsValid());

    CMessageHeader full("abcdefghijklmnop", 0); // cut to 12 characters, no NUL
    EXPECT_EQ("abcdefghijkl", full.GetCommand());
    EXPECT_TRUE(full.IsValid());

    // A header that was never filled in must not pass as valid: its size is far above the limit
    // and its command holds a byte of 1, which is not printable.
    CMessageHeader def;
    EXPECT_EQ(0xFFFFFFFFu, def.nMessageSize);
    EXPECT_EQ(1, def.pchCommand[1]);
    EXPECT_FALSE(def.IsValid());
}

TEST(MessageHeader, Validity)
{
    const unsigned char otherStart[4] = {0x01, 0x1a, 0x39, 0xf7};
    Bytes afterNul = Command("ver");
    // "ver" takes indexes 0 to 2 and the first NUL is at 3, so a character at 5 stands behind the
    // end of the name.
    afterNul[5] = 'x';
    Bytes del = Command("ver");
    // 0x7f is one above the tilde and 0x1f, used below, one below the space, so the two probe both
    // edges of the printable range.
    del[1] = 0x7f;
    Bytes ctl = Command("ver");
    ctl[0] = 0x1f;
    Bytes high = Command("ver");
    high[2] = (unsigned char)0xc3;
    struct Case {
        const char* what;
        Bytes command;
        unsigned int size;
        const unsigned char* start;
        bool valid;
        bool logged;
    };
    // The size limit is inclusive: 33554432 passes and one more fails. That refusal is the one
    // case expected to write the size line to the log.
    const Case cases[] = {
        {"version then five NULs", Command("version"), 0, pchMessageStart, true, false},
        {"empty command", Command(""), 0, pchMessageStart, true, false},
        {"twelve characters", Command("abcdefghijkl"), 0, pchMessageStart, true, false},
        {"spaces and tilde", Command(" ~"), 0, pchMessageStart, true, false},
        {"size at the limit", Command("block"), 33554432, pchMessageStart, true, false},
        {"size above the limit", Command("block"), 33554433, pchMessageStart, false, true},
        {"other network", Command("version"), 0, otherStart, false, false},
        {"byte after the NUL", afterNul, 0, pchMessageStart, false, false},
        {"DEL character", del, 0, pchMessageStart, false, false},
        {"control character", ctl, 0, pchMessageStart, false, false},
        {"byte above 126", high, 0, pchMessageStart, false, false},
    };
    for (const Case& c : cases) {
        // A new log tail for each case keeps a line written by one case from satisfying the next.
        LogTail log;
        CMessageHeader hdr = HeaderFrom(c.command, c.size, c.start);
        EXPECT_EQ(c.valid, hdr.IsValid()) << c.what;
        std::string line = "CMessageHeader::IsValid() : (block, 33554433 bytes) nMessageSize > MAX_SIZE\n";
        EXPECT_EQ(c.logged, log.Text().find(line) != std::string::npos) << c.what;
    }
}

TEST(Address, LayoutByStreamKind)
{
    // The port 0x208d has two different bytes, which shows that it is stored high byte first,
    // unlike the service bits and the time.
    CAddress addr(CService(CNetAddr("1.2.3.4"), 0x208d), 0x0102030405060708ull);
    addr.nLastSeen = 0x11223344;
    addr.nLastTryTime = 12345;
    // The part common to all stream kinds, 26 bytes: 8 of service bits, 16 of address with the
    // IPv4 form mapped into IPv6, and 2 of port.
    const Bytes tail = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4, 0x20, 0x8d};
    const Bytes time = {0x44, 0x33, 0x22, 0x11};
    struct Case {
        const char* what;
        int type;
        int version;
        Bytes prefix;
    };
    // On the network the time is present from version 31402 on. Disk streams put the writer's
    // version before it, 80402 being 0x00013a12, and keep the time even for version 100. Hash
    // streams carry neither.
    const Case cases[] = {
        {"network, version 31402", SERTYPE_NETWORK, 31402, time},
        {"network, current version", SERTYPE_NETWORK, PROTOCOL_VERSION, time},
        {"network, version 31401", SERTYPE_NETWORK, 31401, {}},
        {"hashing", SERTYPE_HASH, PROTOCOL_VERSION, {}},
        {"disk", SERTYPE_DISK, 80402, {0x12, 0x3a, 0x01, 0x00, 0x44, 0x33, 0x22, 0x11}},
        {"disk, old writer", SERTYPE_DISK, 100, {100, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const Case& c : cases) {
        CDataStream ss(c.type, c.version);
        ss << addr;
        Bytes expect = c.prefix;
        expect.insert(expect.end(), tail.begin(), tail.end());
        EXPECT_EQ(expect, Serialized(ss)) << c.what;
        EXPECT_EQ(expect.size(), addr.GetSerializeSize(c.type, c.version)) << c.what;

        CAddress back;
        // A value that is neither the default nor the one written. Where the stream has no time,
        // reading must reset it to 100000000 instead of leaving the 7.
        back.nLastSeen = 7;
        ss >> back;
        EXPECT_EQ(static_cast<const CService&>(addr), static_cast<const CService&>(back)) << c.what;
        EXPECT_EQ(addr.nServiceBits, back.nServiceBits);
        EXPECT_EQ(c.prefix.empty() ? 100000000u : 0x11223344u, back.nLastSeen) << c.what;
        // The last try time is not part of any layout above, so the 12345 set on the source does
        // not travel.
        EXPECT_EQ(0, back.nLastTryTime);
    }

    // A disk record is read with its time whatever the reader's version.
    CDataStream disk(SERTYPE_DISK, 80402);
    disk << addr;
    disk.SetVersion(1);
    CAddress back;
    disk >> back;
    EXPECT_EQ(0x11223344u, back.nLastSeen);
}

TEST(Address, DefaultsAndTruncation)
{
    CAddress a;
    EXPECT_EQ(CService(), static_cast<const CService&>(a));
    EXPECT_EQ((uint64_t)SERVICE_FULL_NODE, a.nServiceBits);
    EXPECT_EQ(100000000u, a.nLastSeen);
    CAddress b(CService("1.2.3.4", 5), 0);
    EXPECT_EQ(0u, b.nServiceBits);
    EXPECT_EQ(100000000u, b.nLastSeen);

    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << b;
    Bytes raw = Serialized(ss);
    // The stream now ends in the middle of the port, the last field, and reading must throw rather
    // than return a partly read address.
    raw.pop_back();
    CDataStream shortStream(raw.data(), raw.data() + raw.size(), SERTYPE_NETWORK, PROTOCOL_VERSION);
    CAddress c;
    EXPECT_THROW(shortStream >> c, std::ios_base::failure);
}

TEST(Inv, TypesTextsAndOrder)
{
    uint256 h;
    h.SetHex("00000000000000000000000000000000000000000000000000000000000000ab");
    EXPECT_EQ(INV_FILTERED_BLOCK, CInv("filtered block", h).nInvType);
    EXPECT_EQ(INV_TX, CInv("tx", h).nInvType);
    EXPECT_EQ(INV_BLOCK, CInv("block", h).nInvType);
    // The lookup is exact and case-sensitive, and an unknown name throws from the constructor, so
    // no object with a made-up type results.
    for (const char* bad : {"merkleblock", "ERROR", "", "Block"}) {
        try {
            CInv inv(bad, h);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string("CInv::CInv(string, uint256) : unknown type '") + bad + "'", e.what());
        }
    }

    EXPECT_EQ("block 00000000000000000000000000000000000000000000000000000000000000ab", CInv(INV_BLOCK, h).ToString());
    EXPECT_STREQ("filtered block", CInv(INV_FILTERED_BLOCK, h).GetCommand());
    // Unlike a name, an unknown number is accepted by the constructor; the exception comes only
    // when the text is asked for.
    for (int type : {0, 4, -1}) {
        CInv inv(type, h);
        EXPECT_FALSE(inv.IsKnownType());
        try {
            inv.ToString();
            ADD_FAILURE() << type;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(strprintf("CInv::GetCommand() : type=%d unknown type", type), e.what());
        }
    }
    CInv def;
    EXPECT_EQ(0, def.nInvType);
    EXPECT_EQ(uint256(0), def.hashItem);

    // Equal types order by the hash's numeric value, not by its stored (little-endian) bytes.
    uint256 low, high;
    low.SetHex("ff");   // stored ff 00 00 ...
    high.SetHex("100"); // stored 00 01 00 ...
    EXPECT_TRUE(CInv(INV_TX, low) < CInv(INV_TX, high));
    EXPECT_FALSE(CInv(INV_TX, high) < CInv(INV_TX, low));
    // The type is compared before the hash, so a transaction with the larger hash still sorts
    // ahead of a block.
    EXPECT_TRUE(CInv(INV_TX, high) < CInv(INV_BLOCK, low));
    EXPECT_TRUE(CInv(-1, high) < CInv(INV_TX, low)); // the type compares signed

    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << CInv(INV_BLOCK, high);
    // Type 2 takes four bytes, then come the 32 hash bytes. 0x100 is stored as 00 01, which puts
    // the 1 at offset 5; the resize fills the rest up to 36.
    Bytes expect = {2, 0, 0, 0, 0, 1};
    expect.resize(36, 0);
    EXPECT_EQ(expect, Serialized(ss));
}
