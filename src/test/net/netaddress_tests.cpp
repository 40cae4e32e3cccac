// Host addresses: the classification of every range, onion names, groups, reachability scores,
// text, key and socket forms, the order of services, network names and the clock samples keyed
// by address.
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "net/netaddress.h"
#include "net/netbase.h"
#include "test/support/core/bytes_fixture.h"
#include "util/streams.h"
#include "util/util.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds an address from raw bytes, first byte first, without going through the text parser. The
// copy reads 16 bytes, so b must hold at least that many.
CNetAddr FromBytes(const Bytes& b)
{
    struct in6_addr a;
    std::memcpy(&a, b.data(), 16);
    return CNetAddr(a);
}

// Any 16 Base32 characters name a 10-byte onion address.
const char* ONION = "aaaaaaaaaaaaaaaa.onion";

CNetAddr Onion()
{
    CNetAddr a;
    EXPECT_TRUE(a.SetSpecial(ONION));
    return a;
}

// One bit for each predicate, so that a table row can state a whole set of answers as one number;
// 0 says that none may match.
enum Rfc {
    R1918 = 1 << 0,
    R3927 = 1 << 1,
    R3849 = 1 << 2,
    R3964 = 1 << 3,
    R6052 = 1 << 4,
    R4380 = 1 << 5,
    R4862 = 1 << 6,
    R4193 = 1 << 7,
    R6145 = 1 << 8,
    R4843 = 1 << 9,
    MCAST = 1 << 10,
};

int RfcMask(const CNetAddr& a)
{
    return (a.IsRFC1918() ? R1918 : 0) | (a.IsRFC3927() ? R3927 : 0) | (a.IsRFC3849() ? R3849 : 0) |
           (a.IsRFC3964() ? R3964 : 0) | (a.IsRFC6052() ? R6052 : 0) | (a.IsRFC4380() ? R4380 : 0) |
           (a.IsRFC4862() ? R4862 : 0) | (a.IsRFC4193() ? R4193 : 0) | (a.IsRFC6145() ? R6145 : 0) |
           (a.IsRFC4843() ? R4843 : 0) | (a.IsMulticast() ? MCAST : 0);
}

} // namespace

TEST(NetAddr, ClassifiesEveryRange)
{
    struct Case {
        const char* text;
        bool ipv4;
        bool valid;
        bool routable;
        bool local;
        Network net;
        int rfc;
    };
    const Case cases[] = {
        {"127.0.0.1", true, true, false, true, NETWORK_UNROUTABLE, 0},
        {"::1", false, true, false, true, NETWORK_UNROUTABLE, 0},
        {"0.0.0.0", true, false, false, true, NETWORK_UNROUTABLE, 0},
        {"0.1.2.3", true, true, false, true, NETWORK_UNROUTABLE, 0}, // 0/8 counts as local
        {"255.255.255.255", true, false, false, false, NETWORK_UNROUTABLE, 0},
        {"::", false, false, false, false, NETWORK_UNROUTABLE, 0},
        {"10.1.2.3", true, true, false, false, NETWORK_UNROUTABLE, R1918},
        {"172.15.255.255", true, true, true, false, NETWORK_IPV4, 0},
        {"172.16.0.1", true, true, false, false, NETWORK_UNROUTABLE, R1918},
        {"172.31.255.255", true, true, false, false, NETWORK_UNROUTABLE, R1918},
        {"172.32.0.1", true, true, true, false, NETWORK_IPV4, 0},
        {"192.168.1.1", true, true, false, false, NETWORK_UNROUTABLE, R1918},
        {"192.169.1.1", true, true, true, false, NETWORK_IPV4, 0},
        {"169.254.1.1", true, true, false, false, NETWORK_UNROUTABLE, R3927},
        {"169.253.1.1", true, true, true, false, NETWORK_IPV4, 0},
        {"224.0.0.1", true, true, true, false, NETWORK_IPV4, MCAST},
        {"8.8.8.8", true, true, true, false, NETWORK_IPV4, 0},
        {"::ffff:1.2.3.4", true, true, true, false, NETWORK_IPV4, 0},
        {"2001:db8::1", false, false, false, false, NETWORK_UNROUTABLE, R3849},
        {"2001:db8:ffff::", false, false, false, false, NETWORK_UNROUTABLE, R3849},
        {"2002:102:304::1", false, true, true, false, NETWORK_IPV6, R3964},
        {"64:ff9b::102:304", false, true, true, false, NETWORK_IPV6, R6052},
        {"2001::1", false, true, true, false, NETWORK_IPV6, R4380},
        {"2001:20::1", false, true, true, false, NETWORK_IPV6, 0},
        {"2001:10::1", false, true, false, false, NETWORK_UNROUTABLE, R4843},
        {"2001:1f::1", false, true, false, false, NETWORK_UNROUTABLE, R4843},
        {"fe80::1", false, true, false, false, NETWORK_UNROUTABLE, R4862},
        {"fe80:0:0:1::1", false, true, true, false, NETWORK_IPV6, 0},
        {"fc00::1", false, true, false, false, NETWORK_UNROUTABLE, R4193},
        {"fd00::1", false, true, false, false, NETWORK_UNROUTABLE, R4193},
        {"::ffff:0:102:304", false, true, true, false, NETWORK_IPV6, R6145},
        {"ff02::1", false, true, true, false, NETWORK_IPV6, MCAST},
        {"2a01:1234::1", false, true, true, false, NETWORK_IPV6, 0},
    };
    for (const Case& c : cases) {
        CNetAddr a(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ipv4, a.IsIPv4());
        // These two are exact opposites only because the table holds no onion address; an onion is
        // neither, as the next test shows.
        EXPECT_EQ(!c.ipv4, a.IsIPv6());
        EXPECT_FALSE(a.IsTor());
        EXPECT_EQ(c.valid, a.IsValid());
        EXPECT_EQ(c.routable, a.IsRoutable());
        EXPECT_EQ(c.local, a.IsLocal());
        EXPECT_EQ(c.net, a.GetNetwork());
        EXPECT_EQ(c.rfc, RfcMask(a));
    }
}

// An onion address lies inside the unique local range, so IsRFC4193 answers true for it just as
// for fd00::1, which is unroutable. The Tor check has to take precedence in IsRoutable and
// GetNetwork, or the onion would come out unroutable too.
TEST(NetAddr, OnionIsRoutableTorDespiteUniqueLocalRange)
{
    CNetAddr a = Onion();
    EXPECT_TRUE(a.IsTor());
    EXPECT_FALSE(a.IsIPv4());
    EXPECT_FALSE(a.IsIPv6());
    EXPECT_TRUE(a.IsRFC4193());
    EXPECT_TRUE(a.IsValid());
    EXPECT_TRUE(a.IsRoutable());
    EXPECT_EQ(NETWORK_TOR, a.GetNetwork());
    EXPECT_EQ(ONION, a.ToStringIP());
    EXPECT_EQ(std::string(ONION) + ":9050", CService(a, 9050).ToStringIPPort());
    // GetByte counts from the end of the 16 bytes: 15 is the first stored byte and 10 the sixth.
    // The 0xFD is what puts the address in the unique local range.
    EXPECT_EQ(0xFD, a.GetByte(15));
    EXPECT_EQ(0x43, a.GetByte(10));
}

// A mapped IPv4 address has ten zero bytes before ff ff. Here only seven come first, so the marker
// sits three bytes early, and the address must be refused whatever the last seven bytes hold.
TEST(NetAddr, ShiftedMappedPrefixIsInvalidWhateverFollows)
{
    for (unsigned char fill : {0x00, 0x01, 0x7f, 0xff}) {
        Bytes b = {0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, fill, fill, fill, fill, fill, fill, fill};
        CNetAddr a = FromBytes(b);
        EXPECT_FALSE(a.IsValid()) << (int)fill;
        EXPECT_FALSE(a.IsRoutable());
    }
    // One byte later it is an ordinary (6145) address again.
    EXPECT_TRUE(FromBytes({0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 2, 3, 4}).IsValid());
}

// Sixteen Base32 characters carry 16 * 5 = 80 bits, exactly 10 bytes. Fifteen carry 75 bits, only
// nine whole bytes, and twenty-four carry 120 bits, which is fifteen bytes.
TEST(NetAddr, SetSpecialAcceptsOnlyTenByteOnionNames)
{
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {".onion", false},
        {"aaaaaaaaaaaaaaaa.onion", true},
        {"abcdefghijklmnop.onion", true},
        {"aaaaaaaaaaaaaaa.onion", false},       // 15 characters: fewer than 10 bytes
        {"aaaaaaaaaaaaaaaaaaaaaaaa.onion", false}, // 15 bytes
        {"aaaaaaaaaaaaaaaa.ONION", false},      // suffix is case-sensitive
        {"aaaaaaaaaaaaaaaa.onio", false},
        {"onion", false},
    };
    for (const Case& c : cases) {
        // Starts from a valid IPv4 address, so that a refused name can be shown to leave the old
        // value in place.
        CNetAddr a("1.2.3.4");
        EXPECT_EQ(c.ok, a.SetSpecial(c.name)) << c.name;
        if (c.ok)
            EXPECT_TRUE(a.IsTor()) << c.name;
        else
            EXPECT_EQ(CNetAddr("1.2.3.4"), a) << c.name; // unchanged
    }
}

// The first byte of a group tells the kind of address: 0 unroutable, 1 IPv4, 2 IPv6, 3 onion. The
// rest is the leading part that neighbours share: 16 bits for IPv4, 32 or 36 for IPv6, 4 for
// onion. Unroutable addresses add nothing and so share one group.
TEST(NetAddr, GroupsByNetworkNeighbourhood)
{
    struct Case {
        CNetAddr addr;
        Bytes group;
    };
    // IPv6 forms that carry an IPv4 address are grouped by that address: 2002:aabb:ccdd:: gives aa
    // bb, and the Teredo row holds it inverted in its last four bytes, so 3f ff becomes c0 00. In
    // the 36-bit range the fifth byte keeps its high half and has its low half filled: ab | 0f =
    // af.
    const Case cases[] = {
        {CNetAddr("1.2.3.4"), {1, 1, 2}},
        {CNetAddr("1.2.200.100"), {1, 1, 2}},
        {CNetAddr("10.0.0.1"), {0}},
        {CNetAddr("127.0.0.1"), {0}},
        {CNetAddr("::1"), {0}},
        {CNetAddr("fe80::1"), {0}},
        {CNetAddr("2002:aabb:ccdd::"), {1, 0xaa, 0xbb}},
        {CNetAddr("2001:0:4136:e378:8000:63bf:3fff:fdd2"), {1, 0x3f ^ 0xff, 0xff ^ 0xff}},
        {CNetAddr("64:ff9b::102:304"), {1, 1, 2}},
        {CNetAddr("::ffff:0:102:304"), {1, 1, 2}},
        {CNetAddr("2a01:1234:5678::1"), {2, 0x2a, 0x01, 0x12, 0x34}},
        {CNetAddr("2011:470:abcd::"), {2, 0x20, 0x11, 0x04, 0x70, 0xaf}},
        {CNetAddr("2011:470:0::"), {2, 0x20, 0x11, 0x04, 0x70, 0x0f}},
        {CNetAddr("2001:470:abcd::"), {2, 0x20, 0x01, 0x04, 0x70}}, // not the 36-bit range
        {Onion(), {3, 0x00 | 0x0f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.group, c.addr.GetGroup()) << c.addr.ToString();

    CNetAddr onion;
    // Character 7 has the Base32 value 31, hence the leading 11111. With the low four bits filled
    // the byte becomes ff, while the all-a name gives 0f, so the high half does come from the
    // address.
    ASSERT_TRUE(onion.SetSpecial("7aaaaaaaaaaaaaaa.onion")); // first decoded byte 0xf8
    EXPECT_EQ(Bytes({3, 0xff}), onion.GetGroup());
}

// The score depends on both ends: an onion address scores private towards an onion peer but only
// default towards an IPv4 or IPv6 peer. A null peer stands for no particular peer, and an
// unroutable peer is expected to give our IPv6 address the same score as null.
TEST(NetAddr, ReachabilityScores)
{
    CNetAddr ipv4("1.2.3.4"), ipv6("2a01::2"), sixToFour("2002:102:304::1"), teredo("2001::1"), onion = Onion();
    CNetAddr peer6("2a02::1"), peerTeredo("2001::5"), peer4("5.6.7.8"), unroutable("10.0.0.1");
    struct Case {
        const char* what;
        const CNetAddr* ours;
        // May be null, which is why the rows hold pointers to the locals above instead of
        // addresses.
        const CNetAddr* theirs;
        int score;
    };
    const Case cases[] = {
        {"own unroutable", &unroutable, nullptr, REACH_SCORE_UNREACHABLE},
        {"ipv4 to nobody", &ipv4, nullptr, REACH_SCORE_IPV4},
        {"onion to nobody", &onion, nullptr, REACH_SCORE_PRIVATE},
        {"ipv6 to nobody", &ipv6, nullptr, REACH_SCORE_IPV6_WEAK},
        {"teredo to nobody", &teredo, nullptr, REACH_SCORE_TEREDO},
        {"ipv6 to unroutable", &ipv6, &unroutable, REACH_SCORE_IPV6_WEAK},
        {"ipv4 to ipv4", &ipv4, &peer4, REACH_SCORE_IPV4},
        {"ipv6 to ipv4", &ipv6, &peer4, REACH_SCORE_DEFAULT},
        {"onion to ipv4", &onion, &peer4, REACH_SCORE_DEFAULT},
        {"6to4 to ipv6", &sixToFour, &peer6, REACH_SCORE_IPV6_WEAK},
        {"native to ipv6", &ipv6, &peer6, REACH_SCORE_IPV6_STRONG},
        {"ipv4 to ipv6", &ipv4, &peer6, REACH_SCORE_IPV4},
        {"teredo to ipv6", &teredo, &peer6, REACH_SCORE_TEREDO},
        {"onion to ipv6", &onion, &peer6, REACH_SCORE_DEFAULT},
        {"ipv6 to onion", &ipv6, &onion, REACH_SCORE_DEFAULT},
        {"ipv4 to onion", &ipv4, &onion, REACH_SCORE_IPV4},
        {"onion to onion", &onion, &onion, REACH_SCORE_PRIVATE},
        {"ipv6 to teredo", &ipv6, &peerTeredo, REACH_SCORE_IPV6_WEAK},
        {"teredo to teredo", &teredo, &peerTeredo, REACH_SCORE_TEREDO},
        {"onion to teredo", &onion, &peerTeredo, REACH_SCORE_DEFAULT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.score, c.ours->GetReachabilityFrom(c.theirs)) << c.what;
}

TEST(NetAddr, TextForms)
{
    struct Case {
        CService service;
        const char* ip;
        const char* ipPort;
    };
    const Case cases[] = {
        {CService(CNetAddr("1.2.3.4"), 8333), "1.2.3.4", "1.2.3.4:8333"},
        {CService(CNetAddr("::ffff:10.0.0.1"), 0), "10.0.0.1", "10.0.0.1:0"},
        {CService(CNetAddr("2a01:0:0:0:0:0:0:1"), 80), "2a01::1", "[2a01::1]:80"},
        {CService(CNetAddr("::1"), 65535), "::1", "[::1]:65535"},
        {CService(), "::", "[::]:0"},
        {CService(Onion(), 9050), ONION, "aaaaaaaaaaaaaaaa.onion:9050"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ip, c.service.ToStringIP());
        // The cast picks the address's own ToString, which leaves out the port; called on the
        // service itself, the same name gives both.
        EXPECT_EQ(c.ip, static_cast<const CNetAddr&>(c.service).ToString());
        EXPECT_EQ(c.ipPort, c.service.ToStringIPPort());
        EXPECT_EQ(c.ipPort, c.service.ToString());
    }
    EXPECT_EQ("8333", CService(CNetAddr("1.2.3.4"), 8333).ToStringPort());
}

// A key is the 16 address bytes followed by the port, high byte first, so port 0x1234 ends the 18
// bytes as 12 34.
TEST(NetAddr, KeyHashAndByteOrder)
{
    CService s(CNetAddr("1.2.3.4"), 0x1234);
    Bytes key = s.GetKey();
    EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4, 0x12, 0x34}), key);
    EXPECT_EQ(4u, s.GetByte(0));
    EXPECT_EQ(1u, s.GetByte(3));

    CNetAddr a("1.2.3.4");
    unsigned char raw[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
    uint256 h = Hash2(raw, raw + 16);
    uint64_t expect = 0;
    // Reads the first eight digest bytes as a little-endian number. Going from byte 7 down to 0
    // leaves byte 0 in the lowest bits, whatever the byte order of the host.
    for (int i = 7; i >= 0; i--)
        expect = (expect << 8) | h.begin()[i];
    EXPECT_EQ(expect, a.GetHash());
    EXPECT_NE(a.GetHash(), CNetAddr("1.2.3.5").GetHash());

    CDataStream ss(SERTYPE_NETWORK, 70001);
    ss << s;
    std::string wire(ss.begin(), ss.end());
    EXPECT_EQ(std::string((const char*)key.data(), key.size()), wire);
    CService back;
    ss >> back;
    EXPECT_EQ(s, back);
}

TEST(NetAddr, SocketAddressConversions)
{
    CService v4(CNetAddr("1.2.3.4"), 8333);
    struct sockaddr_storage st;
    socklen_t len = sizeof(st);
    ASSERT_TRUE(v4.GetSockAddr((struct sockaddr*)&st, &len));
    EXPECT_EQ((socklen_t)sizeof(sockaddr_in), len);
    const sockaddr_in* sin = (const sockaddr_in*)&st;
    EXPECT_EQ(AF_INET, sin->sin_family);
    EXPECT_EQ(htons(8333), sin->sin_port);
    CService back;
    EXPECT_TRUE(back.SetSockAddr((struct sockaddr*)&st));
    EXPECT_EQ(v4, back);

    CService v6(CNetAddr("2a01::1"), 80);
    // The call above cut len down to the smaller sockaddr_in size. Without this reset the IPv6
    // call would be refused for lack of room.
    len = sizeof(st);
    ASSERT_TRUE(v6.GetSockAddr((struct sockaddr*)&st, &len));
    EXPECT_EQ((socklen_t)sizeof(sockaddr_in6), len);
    EXPECT_TRUE(back.SetSockAddr((struct sockaddr*)&st));
    EXPECT_EQ(v6, back);

    // A buffer too short for the family, and an onion address, give no socket address.
    len = sizeof(sockaddr_in6) - 1;
    EXPECT_FALSE(v6.GetSockAddr((struct sockaddr*)&st, &len));
    // Full room again, so the refusal that follows comes from the onion address and not from the
    // length.
    len = sizeof(st);
    EXPECT_FALSE(CService(Onion(), 1).GetSockAddr((struct sockaddr*)&st, &len));

    struct sockaddr other;
    std::memset(&other, 0, sizeof(other));
    other.sa_family = AF_UNIX;
    EXPECT_FALSE(back.SetSockAddr(&other));
    EXPECT_EQ(v6, back); // unchanged

    in_addr in4;
    EXPECT_FALSE(CNetAddr("::1").GetInAddr(&in4));
    EXPECT_TRUE(CNetAddr("1.2.3.4").GetInAddr(&in4));
    EXPECT_EQ(htonl(0x01020304), in4.s_addr);
}

TEST(NetAddr, ServiceOrderIsAddressThenPort)
{
    std::vector<CService> ordered = {
        CService(),
        CService(CNetAddr(), 1),
        CService(CNetAddr("::1"), 0),
        CService(CNetAddr("::1"), 2),
        CService(CNetAddr("::1"), 65535),
        CService(CNetAddr("0.0.0.1"), 0),
        CService(CNetAddr("1.0.0.0"), 0),
        CService(CNetAddr("2a01::"), 0),
        CService(CNetAddr("ff00::"), 0),
    };
    // Compares each of the nine entries with each, itself included: a service must not be less
    // than itself, as sorted containers require.
    for (size_t i = 0; i < ordered.size(); i++) {
        for (size_t j = 0; j < ordered.size(); j++) {
            EXPECT_EQ(i < j, ordered[i] < ordered[j]) << i << " " << j;
            EXPECT_EQ(i == j, ordered[i] == ordered[j]) << i << " " << j;
            EXPECT_EQ(i != j, ordered[i] != ordered[j]) << i << " " << j;
        }
    }
    // Both are ::1, with ports 0 and 65535. As plain addresses they are equal, so the port must
    // not take part here.
    EXPECT_FALSE(static_cast<const CNetAddr&>(ordered[2]) < static_cast<const CNetAddr&>(ordered[4]));
}

// An unknown name gives NETWORK_UNROUTABLE as its answer. The word onion counts as unknown; the
// Tor network goes by tor.
TEST(ParseNetwork, NamesIgnoreCase)
{
    EXPECT_EQ(NETWORK_IPV4, ParseNetwork("IPv4"));
    EXPECT_EQ(NETWORK_IPV6, ParseNetwork("ipv6"));
    EXPECT_EQ(NETWORK_TOR, ParseNetwork("TOR"));
    EXPECT_EQ(NETWORK_UNROUTABLE, ParseNetwork("onion"));
    EXPECT_EQ(NETWORK_UNROUTABLE, ParseNetwork(""));
}

TEST(AddTimeData, KeysSamplesByAddressWithoutPort)
{
    // The samples are shared by the whole process, so the test counts from what is already there
    // instead of expecting a fixed number.
    size_t n = timeData.Samples().size();
    AddTimeData(CNetAddr("203.0.113.7"), 5);
    EXPECT_EQ(n + 1, (size_t)timeData.Samples().size());
    AddTimeData(CNetAddr("203.0.113.7"), 9); // the same address gives one sample only
    EXPECT_EQ(n + 1, (size_t)timeData.Samples().size());
}
