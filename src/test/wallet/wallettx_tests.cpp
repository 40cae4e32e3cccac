// The wallet transaction's defaults and its "tx" record value: the fields in order, the keys
// packed into the value map, the spent summary, stale keys, round trips and short values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "primitives/block.h"
#include "util/strencodings.h"
#include "wallet/wallettx.h"

#include "test/support/core/record_fixture.h"
#include "test/support/wallet/recordvalue_fixture.h"

namespace {

// Stands in for an owning wallet; the record only keeps the pointer.
const CWallet* SomeWallet()
{
    // The anchor is static so that each call returns the same address and it stays valid until the
    // program ends. The address does not hold a CWallet, so tests may store and compare the
    // pointer but must never dereference it.
    static int anchor;
    return reinterpret_cast<const CWallet*>(&anchor);
}

// The sample spend (two outputs) with no block: its CMerkleTx bytes.
CMerkleTx SampleMerkleTx() { return CMerkleTx(SampleSpendTx(1, "")); }
std::string MerkleTxHex(const CMerkleTx& tx) { return HexStr(DiskBytes(tx)); }
const std::string NO_BLOCK_HEX = std::string(64, '0') + "00" + "ffffffff"; // hash 0, no branch, index -1

// A stored value whose map is given as is, every other wallet field empty or 0.
Bytes StoredWithMap(const mapValue_t& map, unsigned char fSpentSummary)
{
    // The stream order must match the record's own field order. The map goes in untouched, so a
    // test can store keys or texts that writing a CWalletTx would not produce, such as "version"
    // or a position of "12abc".
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << SampleMerkleTx() << std::vector<CMerkleTx>() << map << std::vector<std::pair<std::string, std::string> >();
    // The casts fix the stored widths at 4, 4, 1 and 1 bytes. A plain 0 for the third field would
    // take four bytes and push the summary out of place.
    ss << uint32_t(0) << uint32_t(0) << char(0) << fSpentSummary;
    return Bytes(ss.begin(), ss.end());
}

void ExpectDefaults(const CWalletTx& wtx, const CWallet* pwallet)
{
    EXPECT_EQ(wtx.pwallet, pwallet);
    EXPECT_TRUE(wtx.vSupportingTx.empty());
    EXPECT_TRUE(wtx.mapTxValues.empty());
    EXPECT_TRUE(wtx.vOrderFormPairs.empty());
    EXPECT_EQ(wtx.fReceivedTimeIsTxTime, 0u);
    EXPECT_EQ(wtx.nReceivedTime, 0u);
    EXPECT_EQ(wtx.nSmartTime, 0u);
    EXPECT_FALSE(wtx.fSentByMe);
    EXPECT_TRUE(wtx.strSendingAccount.empty());
    EXPECT_TRUE(wtx.vSpentFlags.empty());
    // The default is -1 rather than 0, because 0 is a position that a stored text can yield.
    EXPECT_EQ(wtx.nOrderPosition, -1);
}

// A record with every wallet field set, the packed ones included.
CWalletTx FullRecord()
{
    CMerkleTx mtx = SampleMerkleTx();
    // SetHex fills the lowest byte, which is stored first, so the hash is written as aa followed
    // by 31 zero bytes.
    mtx.hashBlock.SetHex("aa");
    mtx.vMerkleBranch.push_back(uint256(0));
    mtx.nIndex = 2;
    CWalletTx wtx(SomeWallet(), mtx);
    wtx.vSupportingTx.push_back(CMerkleTx(SampleSpendTx(2, "c")));
    wtx.mapTxValues = {{"comment", "c"}, {"to", "t"}};
    wtx.vOrderFormPairs = {{"a", "b"}};
    wtx.fReceivedTimeIsTxTime = 1;
    // Four different bytes make the byte order visible: the value is stored as 04 03 02 01.
    wtx.nReceivedTime = 0x01020304;
    wtx.nSmartTime = 1400000000;
    wtx.fSentByMe = true;
    wtx.strSendingAccount = "acct";
    // The mixed flags exercise both stored forms: the text "01" keeps each output's state, while
    // the summary byte becomes 1 although the first output is unspent.
    wtx.vSpentFlags = {0, 1};
    wtx.nOrderPosition = 7;
    return wtx;
}

// The wallet pointer is deliberately not compared, since it is not part of the stored record;
// callers check it themselves.
void ExpectSameRecord(const CWalletTx& a, const CWalletTx& b)
{
    // The casts narrow the comparison to the transaction, block hash, branch and index, so a
    // mismatch in a wallet field is reported by its own line below.
    EXPECT_EQ(DiskBytes((const CMerkleTx&)a), DiskBytes((const CMerkleTx&)b));
    EXPECT_EQ(a.vSupportingTx.size(), b.vSupportingTx.size());
    EXPECT_EQ(DiskBytes(a.vSupportingTx), DiskBytes(b.vSupportingTx));
    // Equal maps also show that no packed key, such as "spent" or "n", was left behind among the
    // free-form values.
    EXPECT_EQ(a.mapTxValues, b.mapTxValues);
    EXPECT_EQ(a.vOrderFormPairs, b.vOrderFormPairs);
    EXPECT_EQ(a.fReceivedTimeIsTxTime, b.fReceivedTimeIsTxTime);
    EXPECT_EQ(a.nReceivedTime, b.nReceivedTime);
    EXPECT_EQ(a.nSmartTime, b.nSmartTime);
    EXPECT_EQ(a.fSentByMe, b.fSentByMe);
    EXPECT_EQ(a.strSendingAccount, b.strSendingAccount);
    EXPECT_EQ(a.vSpentFlags, b.vSpentFlags);
    EXPECT_EQ(a.nOrderPosition, b.nOrderPosition);
}

} // namespace

TEST(WalletTx, ConstructionAndInitResetTheWalletFields)
{
    const CWalletTx empty;
    ExpectDefaults(empty, nullptr);
    EXPECT_EQ(empty.nVersion, 1);
    EXPECT_EQ(empty.nIndex, -1);

    const CWalletTx bound(SomeWallet(), SampleSpendTx(1, ""));
    ExpectDefaults(bound, SomeWallet());
    EXPECT_EQ(bound.GetHash(), SampleSpendTx(1, "").GetHash());

    CWalletTx wtx = FullRecord();
    // Init is called on a record with every field set, so a field it forgot to reset would keep
    // its old value and fail the check.
    wtx.Init(nullptr);
    ExpectDefaults(wtx, nullptr);
    EXPECT_EQ(wtx.nIndex, 2); // the chain position is not a wallet field
}

TEST(WalletTx, BareRecordStoresOnlyAccountAndSpent)
{
    const CWalletTx wtx(SomeWallet(), SampleMerkleTx());
    const Bytes bytes = DiskBytes(wtx);
    // The account and spent keys are written even when empty, whereas the position and smart time
    // are left out at their defaults of -1 and 0. Hence the map count is 2.
    EXPECT_EQ(HexStr(bytes), MerkleTxHex(SampleMerkleTx()) + "00"                   // no supporting transactions
                                 + "02" "0b66726f6d6163636f756e74" "00"               // "fromaccount" = ""
                                 + "05" "7370656e74" "00"                             // "spent" = ""
                                 + "00" + "00000000" + "00000000" + "00" + "00");     // order form .. summary
    EXPECT_TRUE(wtx.mapTxValues.empty());

    const CWalletTx back = FromDisk<CWalletTx>(bytes);
    // The flags come back empty although the transaction has two outputs, because the "spent" key
    // is present with an empty text. Without that key, summary 0 would give {0, 0}.
    ExpectDefaults(back, nullptr);
    EXPECT_EQ(back.GetHash(), wtx.GetHash());
    EXPECT_EQ(DiskBytes(back), bytes);
}

TEST(WalletTx, FullRecordBytes)
{
    CWalletTx wtx = FullRecord();
    // The copy must be taken before the write, since writing can change the object's own map, as
    // it does with a stale version key.
    const CWalletTx before = wtx;
    const Bytes bytes = DiskBytes(wtx);

    // Copying into the base type drops the wallet fields and leaves the part that opens the
    // record.
    CMerkleTx mtx = wtx;
    EXPECT_EQ(HexStr(DiskBytes(mtx)), HexStr(DiskBytes(SampleSpendTx(1, ""))) + "aa" + std::string(62, '0') + "01"
                                          + std::string(64, '0') + "02000000");
    // The map count of 6 is two free-form keys plus four packed ones, in key order. Each string
    // has a length byte first, so 016e 0137 is "n" with "7". Numbers in the map are decimal text,
    // unlike the fixed-width times after it.
    const std::string expected = MerkleTxHex(mtx)
                                 + "01" + MerkleTxHex(CMerkleTx(SampleSpendTx(2, "c")))
                                 + "06"
                                 + "07636f6d6d656e74" "0163"                          // comment = c
                                 + "0b66726f6d6163636f756e74" "0461636374"            // fromaccount = acct
                                 + "016e" "0137"                                      // n = 7
                                 + "057370656e74" "023031"                            // spent = 01
                                 + "0974696d65736d617274" "0a31343030303030303030"    // timesmart = 1400000000
                                 + "02746f" "0174"                                    // to = t
                                 + "01" "0161" "0162"                                 // order form (a, b)
                                 + "01000000" + "04030201" + "01" + "01";             // times, sent by me, summary
    EXPECT_EQ(HexStr(bytes), expected);
    ExpectSameRecord(wtx, before); // writing leaves the object as it was

    const CWalletTx back = FromDisk<CWalletTx>(bytes);
    CWalletTx unbound = before;
    unbound.pwallet = nullptr;
    EXPECT_EQ(back.pwallet, nullptr);
    ExpectSameRecord(back, unbound);
    EXPECT_EQ(DiskBytes(back), bytes);
    ExpectEveryPrefixThrows<CWalletTx>(bytes);
}

TEST(WalletTx, SpentFlagsFromTextOrSummary)
{
    struct Case {
        const char* what;
        const char* spent; // null: no "spent" key
        unsigned char summary;
        std::vector<char> flags;
    };
    const Case cases[] = {
        {"no text, summary 1: every output spent", nullptr, 1, {1, 1}},
        {"no text, summary 0: every output unspent", nullptr, 0, {0, 0}},
        {"the text wins over the output count", "101", 0, {1, 0, 1}},
        {"and over the summary", "101", 1, {1, 0, 1}},
        {"an empty text: no flags", "", 1, {}},
        {"any character but 0 is set", "x0", 0, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapValue_t map{{"fromaccount", "a"}};
        // A null leaves the key out and so lets the summary decide, while an empty string stores
        // the key with no flags. Merging the two would lose a case.
        if (c.spent)
            map["spent"] = c.spent;
        const CWalletTx back = FromDisk<CWalletTx>(StoredWithMap(map, c.summary));
        EXPECT_EQ(back.vSpentFlags, c.flags);
        EXPECT_EQ(back.strSendingAccount, "a");
        EXPECT_TRUE(back.mapTxValues.empty());
    }
}

TEST(WalletTx, PackedKeysReadBackAndLeaveTheMap)
{
    struct Case {
        const char* what;
        mapValue_t map;
        int64_t nPos;
        uint32_t nSmartTime;
        std::string account;
        mapValue_t left;
    };
    // Position text is read up to the first character that is not a digit: "12abc" gives 12 and
    // "abc" gives 0. Only a missing key gives -1.
    const Case cases[] = {
        {"nothing packed: defaults", {}, -1, 0, "", {}},
        {"position and smart time", {{"n", "12"}, {"timesmart", "99"}}, 12, 99, "", {}},
        {"position text with trailing letters", {{"n", "12abc"}}, 12, 0, "", {}},
        {"position text without digits", {{"n", "abc"}}, 0, 0, "", {}},
        {"a stale version key disappears", {{"version", "1"}, {"comment", "c"}}, -1, 0, "", {{"comment", "c"}}},
        {"free-form keys stay", {{"fromaccount", "x"}, {"to", "t"}, {"spent", "1"}}, -1, 0, "x", {{"to", "t"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CWalletTx back = FromDisk<CWalletTx>(StoredWithMap(c.map, 0));
        EXPECT_EQ(back.nOrderPosition, c.nPos);
        EXPECT_EQ(back.nSmartTime, c.nSmartTime);
        EXPECT_EQ(back.strSendingAccount, c.account);
        EXPECT_EQ(back.mapTxValues, c.left);
    }
}

TEST(WalletTx, WritingDropsAStaleVersionKey)
{
    CWalletTx wtx(nullptr, SampleMerkleTx());
    wtx.mapTxValues = {{"version", "1"}, {"comment", "c"}};
    const Bytes bytes = DiskBytes(wtx);
    // The stale key is erased from the live object too, not just from the bytes. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(wtx.mapTxValues, (mapValue_t{{"comment", "c"}}));
    EXPECT_EQ(FromDisk<CWalletTx>(bytes).mapTxValues, (mapValue_t{{"comment", "c"}}));
    EXPECT_EQ(DiskBytes(wtx), DiskBytes(FromDisk<CWalletTx>(bytes)));
}

TEST(WalletTx, ReadingResetsWhatTheRecordLacks)
{
    CWalletTx wtx = FullRecord();
    // The bare record has no "n" or "timesmart" key, so reading must reset those fields itself or
    // the old 7 and 1400000000 would survive.
    const Bytes bare = DiskBytes(CWalletTx(nullptr, SampleMerkleTx()));
    CDataStream ss(bare, SERTYPE_DISK, CLIENT_VERSION);
    ss >> wtx;
    ExpectDefaults(wtx, nullptr);
    // Unlike Init, which leaves the index at 2, reading replaces the chain position as well.
    EXPECT_EQ(wtx.nIndex, -1);
}
