// The wallet file's record values besides the wallet transaction: their bytes, the packed form of
// accounting entries, the order-position text, round trips and short values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/key.h"
#include "util/strencodings.h"
#include "wallet/walletrecords.h"

#include "test/support/core/record_fixture.h"
#include "test/support/wallet/recordvalue_fixture.h"

namespace {

// Every expected record below starts with these four bytes: 80402 is 0x00013a12, so lowest byte
// first it reads 12 3a 01 00.
const std::string VERSION_PREFIX = "123a0100"; // 80402 little-endian

// A compressed public key: 02 then 32 bytes 0x11.
CPubKey SampleKey()
{
    Bytes b(1, 0x02);
    b.insert(b.end(), 32, 0x11);
    return CPubKey(b);
}
// 0x21 is the key's length, 33 bytes; the 64 characters '1' are the hex of its 32 bytes 0x11.
const std::string SAMPLE_KEY_HEX = "2102" + std::string(64, '1');

// Fills only the fields whose bytes the tests spell out. An nPos of -1 means no position; map,
// extra bytes and account name keep their defaults until a test sets them.
CAccountingEntry Entry(const std::string& comment, int64_t nPos)
{
    CAccountingEntry entry;
    // Must agree with ENTRY_HEAD_HEX: -5 in 64-bit two's complement, lowest byte first, is fb
    // followed by seven ff.
    entry.nAmount = -5;
    entry.nEntryTime = 0x10;
    entry.strCounterAccount = "bob";
    entry.strEntryComment = comment;
    entry.nOrderPosition = nPos;
    return entry;
}
// Prefix, amount -5, time 0x10, counter account "bob"; the comment string follows.
const std::string ENTRY_HEAD_HEX = VERSION_PREFIX + "fbffffffffffffff" + "1000000000000000" + "03626f62";

// Leaves out strAccountName and nEntryNumber, which the record's bytes do not carry and a read
// therefore cannot restore.
void ExpectSameEntry(const CAccountingEntry& a, const CAccountingEntry& b)
{
    EXPECT_EQ(a.nAmount, b.nAmount);
    EXPECT_EQ(a.nEntryTime, b.nEntryTime);
    EXPECT_EQ(a.strCounterAccount, b.strCounterAccount);
    EXPECT_EQ(a.strEntryComment, b.strEntryComment);
    EXPECT_EQ(a.mapEntryValues, b.mapEntryValues);
    EXPECT_EQ(a.nOrderPosition, b.nOrderPosition);
    EXPECT_EQ(a.vExtraBytes, b.vExtraBytes);
}

} // namespace

TEST(WalletRecords, CorruptAddressIsTheVersionPrefixAlone)
{
    EXPECT_EQ(HexStr(DiskBytes(CCorruptAddress())), "123a0100");
    FromDisk<CCorruptAddress>(ParseHex("123a0100"));
    ExpectEveryPrefixThrows<CCorruptAddress>(ParseHex("123a0100"));
}

TEST(WalletRecords, KeyPoolEntryBytes)
{
    const CKeyPool pool(1400000000, SampleKey());
    const Bytes bytes = DiskBytes(pool);
    // 1400000000 is 0x53724e00, stored as 00 4e 72 53 and padded with zeros to eight bytes.
    EXPECT_EQ(HexStr(bytes), VERSION_PREFIX + "004e725300000000" + SAMPLE_KEY_HEX);

    const CKeyPool back = FromDisk<CKeyPool>(bytes);
    EXPECT_EQ(back.nTimeMade, 1400000000);
    EXPECT_EQ(back.vchPubKey, SampleKey());
    ExpectEveryPrefixThrows<CKeyPool>(bytes);
}

TEST(WalletRecords, AccountBytesAndReset)
{
    CAccount account;
    // An account without a key still stores the key's length, a single zero byte.
    EXPECT_EQ(HexStr(DiskBytes(account)), VERSION_PREFIX + "00");

    account.vchPubKey = SampleKey();
    const Bytes bytes = DiskBytes(account);
    EXPECT_EQ(HexStr(bytes), VERSION_PREFIX + SAMPLE_KEY_HEX);
    EXPECT_EQ(FromDisk<CAccount>(bytes).vchPubKey, SampleKey());
    ExpectEveryPrefixThrows<CAccount>(bytes);

    // The key set above is still in place here, so the check shows that SetNull really drops it.
    account.SetNull();
    EXPECT_TRUE(account.vchPubKey.Raw().empty());
}

TEST(WalletRecords, WalletKeyBytes)
{
    CWalletKey wkey;
    EXPECT_TRUE(wkey.vchPrivKey.empty());
    EXPECT_EQ(wkey.nTimeCreated, 0);
    EXPECT_EQ(wkey.nTimeExpires, 0);

    const Bytes priv = ParseHex("aabbcc");
    wkey.vchPrivKey = CPrivKey(priv.begin(), priv.end());
    // Eight different bytes, so a swapped order or a cut-off half would show in the hex.
    wkey.nTimeCreated = 0x0102030405060708;
    wkey.nTimeExpires = 1;
    wkey.strComment = "hi";
    const Bytes bytes = DiskBytes(wkey);
    EXPECT_EQ(HexStr(bytes), VERSION_PREFIX + "03aabbcc" + "0807060504030201" + "0100000000000000" + "026869");

    const CWalletKey back = FromDisk<CWalletKey>(bytes);
    EXPECT_EQ(Bytes(back.vchPrivKey.begin(), back.vchPrivKey.end()), priv);
    EXPECT_EQ(back.nTimeCreated, 0x0102030405060708);
    EXPECT_EQ(back.nTimeExpires, 1);
    EXPECT_EQ(back.strComment, "hi");
    ExpectEveryPrefixThrows<CWalletKey>(bytes);
}

TEST(WalletRecords, NewAccountingEntryDefaults)
{
    const CAccountingEntry entry;
    EXPECT_EQ(entry.nAmount, 0);
    EXPECT_EQ(entry.nEntryTime, 0);
    EXPECT_TRUE(entry.strAccountName.empty() && entry.strCounterAccount.empty() && entry.strEntryComment.empty());
    EXPECT_TRUE(entry.mapEntryValues.empty() && entry.vExtraBytes.empty());
    // The default has to be -1, since 0 is a real position and would be written to the record.
    EXPECT_EQ(entry.nOrderPosition, -1);
}

// The record has no fields of its own for position, map and extra bytes. They travel inside the
// comment string, after a zero byte: first the map, with the position added under "n", then the
// extra bytes. With none of the three, the zero byte is left out too.
TEST(WalletRecords, AccountingEntryPacksItsComment)
{
    struct Case {
        const char* what;
        int64_t nPos;
        mapValue_t map;
        std::string extra;
        std::string commentHex; // the stored comment string: length, then bytes
    };
    // The length counts the whole packed string. In the last row, "hi" and the zero byte take 3,
    // the map's count 1, its entries 4 + 5 + 4 and the extra byte 1: 18, or 0x12.
    const Case cases[] = {
        {"no map, no extra bytes, no position: the comment alone", -1, {}, "", "026869"},
        {"position 7: a zero byte and the map n = 7", 7, {}, "", "08686900" "01" "016e0137"},
        {"position 0 is a position", 0, {}, "", "08686900" "01" "016e0130"},
        {"a map without position", -1, {{"a", "b"}}, "", "08686900" "01" "0161" "0162"},
        {"extra bytes alone follow an empty map", -1, {}, "\x01\x02", "0668690000" "0102"},
        {"map keys in byte order, n among them", 12, {{"x", "y"}, {"a", "b"}}, "\xff",
         "12686900" "03" "01610162" "016e023132" "01780179" "ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAccountingEntry entry = Entry("hi", c.nPos);
        // Name and number get values other than their defaults, so the byte comparison shows that
        // neither is written.
        entry.strAccountName = "alice";
        entry.nEntryNumber = 9;
        entry.mapEntryValues = c.map;
        // The extra text is built from a plain literal and would end at a zero byte, so no row may
        // use one there.
        entry.vExtraBytes.assign(c.extra.begin(), c.extra.end());
        const CAccountingEntry before = entry;

        const Bytes bytes = DiskBytes(entry);
        EXPECT_EQ(HexStr(bytes), ENTRY_HEAD_HEX + c.commentHex);
        ExpectSameEntry(entry, before); // writing leaves the object as it was

        const CAccountingEntry back = FromDisk<CAccountingEntry>(bytes);
        ExpectSameEntry(back, before);
        // Reading moves "n" out of the map into nOrderPosition; left behind, it would show up as
        // an entry the caller never set.
        EXPECT_EQ(back.mapEntryValues.count("n"), 0u);
        EXPECT_TRUE(back.strAccountName.empty()); // comes from the key
        EXPECT_EQ(DiskBytes(back), bytes);
        ExpectEveryPrefixThrows<CAccountingEntry>(bytes);
    }
}

TEST(WalletRecords, AccountingEntryReadsWhatFollowsTheZeroByte)
{
    // Written elsewhere: "ok", a zero byte, the map {"n": "12ab"} and two extra bytes.
    const Bytes bytes = ParseHex(ENTRY_HEAD_HEX + "0d" "6f6b" "00" "01" "016e" "0431326162" "abcd");
    // 0x0d is 13: 2 for "ok", 1 zero byte, 1 map count, 2 for the key, 5 for the value, 2 extra.
    // The position is 12 because only the leading digits of "12ab" count.
    const CAccountingEntry back = FromDisk<CAccountingEntry>(bytes);
    EXPECT_EQ(back.strEntryComment, "ok");
    EXPECT_EQ(back.nOrderPosition, 12);
    EXPECT_TRUE(back.mapEntryValues.empty());
    EXPECT_EQ(back.vExtraBytes, (std::vector<char>{(char)0xab, (char)0xcd}));
}

TEST(WalletRecords, AccountingEntryWithBrokenTailThrows)
{
    // Each length byte matches its tail, so the comment string itself reads fine and the failure
    // comes from unpacking the map inside it.
    const char* tails[] = {
        "03686900",        // a zero byte and no map
        "056869000105",    // a map of one entry whose key runs past the comment
        "0468690002",      // two entries announced, none there
    };
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        // Each tail gets a fresh stream, as a failed read may stop partway through its data.
        CDataStream ss(ParseHex(ENTRY_HEAD_HEX + tail), SERTYPE_DISK, CLIENT_VERSION);
        CAccountingEntry entry;
        EXPECT_THROW(ss >> entry, std::ios_base::failure);
    }
}

TEST(WalletRecords, AccountingEntryCommentWithZeroByteStaysReadable)
{
    // The stored form cannot carry a zero byte inside the comment: the text before it is stored
    // and the rest of the entry reads back intact.
    CAccountingEntry entry = Entry(std::string("hi\0there", 8), 3);
    // With a map and a position to store, the real separator must still be found: "there" is
    // dropped, and 0x0c is 12: 3 for "hi" and the zero byte, 1 count, 4 + 4 for the entries.
    entry.mapEntryValues["k"] = "v";
    const Bytes bytes = DiskBytes(entry);
    EXPECT_EQ(HexStr(bytes), ENTRY_HEAD_HEX + "0c686900" "02" "016b0176" "016e0133");
    // Only the stored form is cut; the entry in memory keeps all eight characters.
    EXPECT_EQ(entry.strEntryComment.size(), 8u);

    const CAccountingEntry back = FromDisk<CAccountingEntry>(bytes);
    EXPECT_EQ(back.strEntryComment, "hi");
    EXPECT_EQ(back.mapEntryValues, (mapValue_t{{"k", "v"}}));
    EXPECT_EQ(back.nOrderPosition, 3);

    // Nothing is left to pack now, yet the comment is still cut at its zero byte. Stored whole,
    // "there" would be read as a map.
    entry.mapEntryValues.clear();
    entry.nOrderPosition = -1;
    EXPECT_EQ(HexStr(DiskBytes(entry)), ENTRY_HEAD_HEX + "026869");
}

// A missing "n" gives -1, no position, while an "n" without leading digits gives 0, which is a
// position.
TEST(WalletRecords, ReadOrderPosTakesLeadingDigits)
{
    struct Case {
        const char* text; // null: no "n" in the map
        int64_t nPos;
    };
    const Case cases[] = {
        {nullptr, -1},
        {"7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-1", -1},
        {"9223372036854775807", INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        // The unrelated entry makes sure that the absent case rests on "n" and not on an empty
        // map.
        mapValue_t map{{"comment", "x"}};
        if (c.text)
            map["n"] = c.text;
        // 99 is no row's result, so a call that left nPos untouched would fail.
        int64_t nPos = 99;
        ReadOrderPos(nPos, map);
        EXPECT_EQ(nPos, c.nPos);
    }
}

// Only -1 stands for no position. Other negative values are written like any number, so -2 becomes
// "-2".
TEST(WalletRecords, WriteOrderPosSkipsMinusOne)
{
    const struct {
        int64_t nPos;
        const char* text; // null: the map gets no "n"
    } cases[] = {{-1, nullptr}, {0, "0"}, {7, "7"}, {-2, "-2"}, {INT64_MAX, "9223372036854775807"}};
    for (const auto& c : cases) {
        // A new map for each row, so an "n" from the row before cannot pass for this one's.
        mapValue_t map;
        WriteOrderPos(c.nPos, map);
        if (c.text)
            EXPECT_EQ(map, (mapValue_t{{"n", c.text}}));
        else
            EXPECT_TRUE(map.empty());
    }
}
