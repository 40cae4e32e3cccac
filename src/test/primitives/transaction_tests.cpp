// Transaction records: byte layout, id, money range, value sum and text forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "primitives/transaction.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include "test/support/core/record_fixture.h"

namespace {

// The sample's bytes after the version field, up to and including the lock time.
const std::vector<const char*> kSampleBody = {
    "01",                                                               // one input
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", // prevout hash
    "01000000",                                                         // prevout n
    "03" "02abcd",                                                      // scriptSig
    "ffffffff",                                                         // nSequence
    "02",                                                               // two outputs
    "f049020000000000",                                                 // 150,000
    "19" "76a914" "1111111111111111111111111111111111111111" "88ac",    // pay to key hash
    "0100000000000000",                                                 // 1
    "01" "51",                                                          // OP_1
    "78563412",                                                         // nLockTime
};

// Puts a version in front of the shared body and a comment field behind it, so the expected bytes
// of both versions differ in just those two places. The comment field includes its length byte:
// "02" "6869" for "hi", "00" for an empty comment, and no bytes at all for version 1.
Bytes SampleBytes(const char* version, const char* commentField)
{
    std::vector<std::string> parts = {version};
    parts.insert(parts.end(), kSampleBody.begin(), kSampleBody.end());
    parts.push_back(commentField);
    return Hex(parts);
}

} // namespace

// The smallest records: version 4 bytes, two zero counts, lock time 4 bytes, 10 in all. Version 2
// adds the length byte of the empty comment and comes to 11.
TEST(TransactionSerialize, DefaultTransactionsOfVersionOneAndTwo)
{
    CTransaction tx;
    EXPECT_EQ(Hex({"01000000", "00", "00", "00000000"}), Ser(tx));
    tx.nVersion = 2;
    EXPECT_EQ(Hex({"02000000", "00", "00", "00000000", "00"}), Ser(tx));
    EXPECT_EQ(11u, tx.GetSerializeSize(SERTYPE_NETWORK, NET_PROTOCOL_VERSION));
}

TEST(TransactionSerialize, ByteExactLayoutAndId)
{
    struct Case {
        const char* name;
        CTransaction tx;
        Bytes bytes;
        const char* id; // double SHA-256 of the bytes, most significant byte first
    };
    // The body takes 94 bytes, so the records are 98, 101 and 99 bytes long. The ids are fixed
    // text, which catches a layout change that writing and reading would share.
    const Case cases[] = {
        {"version 1", SampleSpendTx(1, ""), SampleBytes("01000000", ""),
         "0a45d99c3d28b5d1f0c4e03091c1222b7d59094b9d02379973caafb9f66f4a43"},
        {"version 2 with a comment", SampleSpendTx(2, "hi"), SampleBytes("02000000", "02" "6869"),
         "e34e96957f37d1a63ed33173e69e85d0b62d1d12a01970d98adcfd33f40e9117"},
        {"version 2 with an empty comment", SampleSpendTx(2, ""), SampleBytes("02000000", "00"),
         "6baa2697bfddb8220f7daf8fe0d0125d296e477e27e0ead90235af72932700b3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, Ser(c.tx));
        EXPECT_EQ(c.bytes.size(), c.tx.GetSerializeSize(SERTYPE_NETWORK, NET_PROTOCOL_VERSION));
        EXPECT_EQ(c.bytes.size(), c.tx.GetSerializeSize(SERTYPE_DISK, CLIENT_VERSION_NUMBER));
        EXPECT_EQ(c.id, c.tx.GetHash().GetHex());
        // Ties the id to the serialized bytes: whatever is written is also what gets hashed.
        EXPECT_EQ(Hash2(c.bytes), c.tx.GetHash());

        const CTransaction back = Parsed<CTransaction>(c.bytes);
        EXPECT_EQ(c.tx, back);
        // Needs its own check because equality of transactions ignores the comment.
        EXPECT_EQ(c.tx.strTxComment, back.strTxComment);
        EXPECT_EQ(c.bytes, Ser(back));
    }
}

TEST(TransactionSerialize, SameLayoutForEveryTypeAndVersion)
{
    const CTransaction tx = SampleSpendTx(2, "hi");
    const Bytes expected = Ser(tx);
    // The stream's type and version must not influence the layout, or a transaction written to
    // disk would no longer hash to the id it has on the network. The versions here belong to the
    // stream, not to the transaction's nVersion.
    for (int nType : {SERTYPE_NETWORK, SERTYPE_DISK, SERTYPE_HASH}) {
        for (int nVersion : {0, NET_PROTOCOL_VERSION, CLIENT_VERSION_NUMBER}) {
            CDataStream ss(nType, nVersion);
            ss << tx;
            EXPECT_EQ(expected, Bytes(ss.begin(), ss.end())) << nType << " " << nVersion;
        }
    }
}

TEST(TransactionSerialize, CommentOnlyFromVersionTwo)
{
    // The version is compared as a signed number. The minimum int32 has the bit pattern
    // 0x80000000, which as an unsigned number would lie far above 2 and bring the comment in.
    for (int nVersion : {1, 0, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(nVersion);
        CTransaction tx;
        tx.nVersion = nVersion;
        tx.strTxComment = "not written";
        const Bytes bytes = Ser(tx);
        EXPECT_EQ(10u, bytes.size());

        // Reading into a transaction that held a comment leaves none.
        CTransaction back = SampleSpendTx(2, "stale");
        // Reading reuses an existing object, so the comment has to be cleared even though the
        // record holds no field for it. Otherwise the stale text would stay attached to a version
        // 1 transaction.
        CDataStream ss(bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        ss >> back;
        EXPECT_EQ(nVersion, back.nVersion);
        EXPECT_EQ("", back.strTxComment);
    }
}

TEST(TransactionHash, CommentChangesTheIdButNotEquality)
{
    // Equal by == does not mean the same id. Code that has to tell two transactions apart by what
    // was hashed must compare GetHash.
    const CTransaction a = SampleSpendTx(2, "hi");
    const CTransaction b = SampleSpendTx(2, "ho");
    EXPECT_NE(a.GetHash(), b.GetHash());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    // An empty comment still adds its length byte to what is hashed.
    EXPECT_NE(SampleSpendTx(1, "").GetHash(), SampleSpendTx(2, "").GetHash());
}

TEST(TransactionEquality, ComparesEveryFieldButTheComment)
{
    const CTransaction base = SampleSpendTx(1, "");
    CTransaction t;
    // Each change starts from a fresh copy of base, so a single field differs at a time and an
    // earlier difference cannot hide a comparison that is missing.
    t = base;
    t.nVersion = 2;
    EXPECT_NE(base, t);
    t = base;
    t.nLockTime++;
    EXPECT_NE(base, t);
    t = base;
    t.vin[0].nSequence = 0;
    EXPECT_NE(base, t);
    t = base;
    t.vin[0].prevout.n = 2;
    EXPECT_NE(base, t);
    t = base;
    t.vin[0].scriptSig.push_back(OP_NOP);
    EXPECT_NE(base, t);
    t = base;
    t.vout[1].nValue = 2;
    EXPECT_NE(base, t);
    t = base;
    t.vout[1].scriptPubKey = Raw({0x52});
    EXPECT_NE(base, t);
    t = base;
    t.vout.pop_back();
    EXPECT_NE(base, t);
    t = base;
    // The counterpart to the changes above: an untouched copy still compares equal.
    EXPECT_EQ(base, t);
}

TEST(TransactionParse, EveryTruncationFailsWithAStreamError)
{
    const Bytes full = SampleBytes("02000000", "02" "6869");
    // Stops short of the full 101 bytes, which would parse. The cut at 98 bytes is the subtle one:
    // a version 1 transaction would be complete there, but version 2 still has to read the
    // comment's length and fail.
    for (size_t n = 0; n < full.size(); n++) {
        SCOPED_TRACE(n);
        CDataStream ss(Bytes(full.begin(), full.begin() + n), SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        CTransaction tx;
        try {
            ss >> tx;
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& e) {
            // The text is compared as well, so that the failure is known to come from running out
            // of data and not from a size check.
            EXPECT_STREQ("CDataStream::read() : end of data", e.what());
        }
    }
}

TEST(TransactionParse, HostileCountsAreRefused)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // The prefix fe announces a 4-byte little-endian count, so fe01000002 is 0x02000001, one above
    // MAX_SIZE, and fe00000002 is exactly MAX_SIZE. The prefix ff takes 8 bytes: the output count
    // is 2^32, which would become 0 if cut to 32 bits before the check. The 72 zeros are the 36
    // bytes of an outpoint, needed to reach the script length.
    const Case cases[] = {
        {"input count above MAX_SIZE", Hex({"01000000", "fe01000002"}), "ReadCompactSize() : size too large"},
        {"output count above MAX_SIZE", Hex({"01000000", "00", "ff0000000001000000"}), "ReadCompactSize() : size too large"},
        {"script length above MAX_SIZE", Hex({"01000000", "01", std::string(72, '0').c_str(), "fe01000002"}),
         "ReadCompactSize() : size too large"},
        {"comment length above MAX_SIZE", Hex({"02000000", "00", "00", "00000000", "fe01000002"}),
         "ReadCompactSize() : size too large"},
        // counts that pass the bound but are not followed by the data
        {"MAX_SIZE inputs announced", Hex({"01000000", "fe00000002", "00"}), "CDataStream::read() : end of data"},
        {"MAX_SIZE script bytes announced", Hex({"01000000", "00", "01", "0000000000000000", "fe00000002", "51"}),
         "CDataStream::read() : end of data"},
        {"MAX_SIZE comment bytes announced", Hex({"02000000", "00", "00", "00000000", "fe00000002", "68"}),
         "CDataStream::read() : end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDataStream ss(c.bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        CTransaction tx;
        try {
            ss >> tx;
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& e) {
            // The message tells the two groups apart: a count above the bound is refused before
            // any element is read, while one at the bound passes and fails later for lack of data.
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(TransactionParse, StopsAtTheEndOfTheTransaction)
{
    Bytes bytes = SampleBytes("01000000", "");
    // Version 1 ends at the lock time, so this extra byte must stay in the stream for the next
    // reader and not be taken for a comment length.
    bytes.push_back(0xee);
    CDataStream ss(bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    CTransaction tx;
    ss >> tx;
    EXPECT_EQ(SampleSpendTx(1, ""), tx);
    ASSERT_EQ(1u, ss.size());
    // The stream's elements are char. Where char is signed, the byte reads as -18, so the expected
    // value needs the same cast to match.
    EXPECT_EQ((char)0xee, ss[0]);
}

TEST(TransactionCoinBase, OneInputSpendingTheNullOutpoint)
{
    // The default outpoint is the null one: hash 0 with index 0xFFFFFFFF. The index matters as
    // much as the hash, which is why hash 0 with index 0 is tested apart.
    const COutPoint null;
    const COutPoint zeroHashIndexZero(0, 0);
    const COutPoint real(uint256(7), 0);
    struct Case {
        const char* name;
        std::vector<COutPoint> inputs;
        bool coinbase;
    };
    const Case cases[] = {
        {"one null input", {null}, true},
        {"no inputs", {}, false},
        {"two inputs, one null", {null, real}, false},
        {"two null inputs", {null, null}, false},
        {"hash 0 but index 0", {zeroHashIndexZero}, false},
        {"a real outpoint", {real}, false},
    };
    // The transactions have no outputs, yet the first case still counts as a coinbase: the inputs
    // alone decide, and there has to be exactly one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransaction tx;
        for (const COutPoint& prevout : c.inputs)
            tx.vin.push_back(CTxIn(prevout));
        EXPECT_EQ(c.coinbase, tx.IsCoinBase());
    }
}

TEST(TransactionValue, MoneyRange)
{
    // Both ends of the range belong to it. The limit is 864,000,000 coins of 100,000 units each.
    EXPECT_EQ(86400000000000LL, MONEY_LIMIT);
    EXPECT_EQ(864000000LL * ONE_COIN, MONEY_LIMIT);
    struct Case {
        int64_t v;
        bool in;
    };
    const Case cases[] = {
        {0, true}, {1, true}, {MONEY_LIMIT, true}, {MONEY_LIMIT + 1, false}, {-1, false},
        {std::numeric_limits<int64_t>::min(), false}, {std::numeric_limits<int64_t>::max(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in, InMoneyRange(c.v)) << c.v;
}

TEST(TransactionValue, ValueOutSumsWithinTheMoneyRange)
{
    struct Case {
        const char* name;
        std::vector<int64_t> values;
        bool ok;
        int64_t sum;
    };
    // Checking the final sum alone would not do: 5 and -1 add up to 4, which is in range, so each
    // value has to be checked too. The opposite case is the limit plus one, where both values are
    // fine and the total is not. Two values at the int64 maximum would overflow when added, so the
    // first has to be refused by itself. The sum is unused where ok is false.
    const Case cases[] = {
        {"no outputs", {}, true, 0},
        {"limit and zero", {MONEY_LIMIT, 0}, true, MONEY_LIMIT},
        {"two halves", {MONEY_LIMIT / 2, MONEY_LIMIT / 2}, true, MONEY_LIMIT},
        {"limit and one", {MONEY_LIMIT, 1}, false, 0},
        {"a null output", {-1}, false, 0},
        {"a negative value after a positive one", {5, -1}, false, 0},
        {"one value above the limit", {MONEY_LIMIT + 1}, false, 0},
        {"huge values that would wrap", {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransaction tx;
        for (int64_t v : c.values)
            tx.vout.push_back(CTxOut(v, CScript()));
        if (c.ok) {
            EXPECT_EQ(c.sum, tx.GetValueOut());
        } else {
            try {
                tx.GetValueOut();
                // Reached if no exception was thrown; without it a sum accepted by mistake would
                // pass unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ("CTransaction::GetValueOut() : value out of range", e.what());
            }
        }
    }
}

TEST(OutPoint, NullDefaultEqualityAndOrder)
{
    const COutPoint null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(uint256(0), null.hash);
    EXPECT_EQ(0xFFFFFFFFu, null.n);
    // Null needs both parts at once: a zero hash with another index is not null, nor is the index
    // 0xFFFFFFFF with another hash.
    EXPECT_FALSE(COutPoint(0, 0).IsNull());
    EXPECT_FALSE(COutPoint(1, 0xFFFFFFFF).IsNull());

    // Order is by hash first and by n for equal hashes. Hashes compare as numbers, not in stored
    // byte order: 0xff is below 0x100 although its first little-endian byte is the larger one.
    const COutPoint a1(uint256(1), 1), a2(uint256(1), 2), b0(uint256(2), 0);
    EXPECT_TRUE(a1 < a2);  // same hash: by n
    EXPECT_FALSE(a2 < a1);
    EXPECT_TRUE(a2 < b0);  // smaller hash first whatever n
    EXPECT_FALSE(b0 < a2);
    EXPECT_FALSE(a1 < a1);
    // hashes order numerically, by their most significant bytes first
    EXPECT_TRUE(COutPoint(uint256(0xff), 9) < COutPoint(uint256(0x100), 0));
    EXPECT_EQ(a1, COutPoint(uint256(1), 1));
    EXPECT_NE(a1, a2);

    // The set relies on that order for both sorting and uniqueness: a1 goes in twice and comes out
    // once.
    std::set<COutPoint> ordered = {b0, a2, a1, a1};
    EXPECT_EQ(std::vector<COutPoint>({a1, a2, b0}), std::vector<COutPoint>(ordered.begin(), ordered.end()));

    // An outpoint takes 36 bytes, the 32-byte hash and then n as 4 bytes, with no length in front.
    EXPECT_EQ(Hex({"0000000000000000000000000000000000000000000000000000000000000000", "ffffffff"}), Ser(null));
}

TEST(OutputRecord, NullOutputIsTheDefault)
{
    CTxOut out;
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(-1, out.nValue);
    // The value -1 is written as eight ff bytes, followed by the zero length of the empty script.
    EXPECT_EQ(Hex({"ffffffffffffffff", "00"}), Ser(out));
    // Differs from the default in its value alone, so an output that pays nothing is not null.
    out = CTxOut(0, CScript());
    EXPECT_FALSE(out.IsNull());

    const CTxIn in;
    EXPECT_TRUE(in.prevout.IsNull());
    EXPECT_TRUE(in.scriptSig.empty());
    EXPECT_EQ(0xFFFFFFFFu, in.nSequence);
}

TEST(TransactionText, InputForms)
{
    uint256 hash;
    hash.SetHex("00000000000000000000000000000000000000000000000000000000000000ab");
    const std::string outpoint = "COutPoint(00000000000000000000000000000000000000000000000000000000000000ab, 3)";

    CScript longSig;
    // Two pushes of 71 and 33 bytes, so the script's text is far longer than the 24 characters
    // shown. Those cover just the first 12 bytes of the first push.
    longSig << Bytes(71, 0x30) << Bytes(33, 0x02);
    struct Case {
        const char* name;
        CTxIn in;
        std::string text;
    };
    // A short push is printed as a script number: ab cd is 0xcdab in little-endian order, its top
    // bit is the sign and 0x4dab is 19883, hence -19883. Longer pushes appear as hex. A coinbase
    // input shows its raw script bytes instead, and the sequence appears when it differs from the
    // default 0xFFFFFFFF.
    const Case cases[] = {
        {"coinbase shows its script as hex", CTxIn(COutPoint(), Raw({0x04, 0xff, 0xff, 0x00, 0x1d})),
         "CTxIn(COutPoint(0000000000000000000000000000000000000000000000000000000000000000, 4294967295), coinbase 04ffff001d)"},
        {"script text cut to 24 characters", CTxIn(COutPoint(hash, 3), longSig),
         "CTxIn(" + outpoint + ", scriptSig=303030303030303030303030)"},
        {"short script text", CTxIn(COutPoint(hash, 3), Raw({0x02, 0xab, 0xcd})), "CTxIn(" + outpoint + ", scriptSig=-19883)"},
        {"sequence 0 is shown", CTxIn(COutPoint(hash, 3), CScript() << OP_1, 0),
         "CTxIn(" + outpoint + ", scriptSig=1, nSequence=0)"},
        {"coinbase with a sequence", CTxIn(COutPoint(), Raw({0x51}), 7),
         "CTxIn(COutPoint(0000000000000000000000000000000000000000000000000000000000000000, 4294967295), coinbase 51, nSequence=7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.in.ToString());
    }
    EXPECT_EQ(outpoint, COutPoint(hash, 3).ToString());
}

TEST(TransactionText, OutputForms)
{
    CScript p2pkh;
    p2pkh << OP_DUP << OP_HASH160 << Bytes(20, 0x11) << OP_EQUALVERIFY << OP_CHECKSIG;
    struct Case {
        const char* name;
        CTxOut out;
        std::string text;
    };
    // Amounts are split by 100,000 units per coin, so 150000 prints as 1.50000 and a single unit
    // as 0.00001. The cut at 30 characters leaves 18 for the two opcodes with their spaces and 12
    // for the hash. Scripts of 5 and 6 bytes mark the boundary between the error text and the
    // normal form.
    const Case cases[] = {
        {"coins with five decimals, script cut to 30 characters", CTxOut(150000, p2pkh),
         "CTxOut(nValue=1.50000, scriptPubKey=OP_DUP OP_HASH160 111111111111)"},
        {"a script of 5 bytes is an error", CTxOut(150000, Raw({0x51, 0x52, 0x53, 0x54, 0x55})), "CTxOut(error)"},
        {"a script of 6 bytes is shown", CTxOut(1, Raw({0x51, 0x52, 0x53, 0x54, 0x55, 0x56})),
         "CTxOut(nValue=0.00001, scriptPubKey=1 2 3 4 5 6)"},
        {"the remainder keeps the sign", CTxOut(-150000, p2pkh),
         "CTxOut(nValue=-1.-50000, scriptPubKey=OP_DUP OP_HASH160 111111111111)"},
        {"the money limit", CTxOut(MONEY_LIMIT, p2pkh),
         "CTxOut(nValue=864000000.00000, scriptPubKey=OP_DUP OP_HASH160 111111111111)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.out.ToString());
    }
}

TEST(TransactionText, HeaderLineThenInputsAndOutputs)
{
    const CTransaction tx = SampleSpendTx(2, "hi");
    // The lock time 305419896 is 0x12345678, and the outpoint's hash prints in the reverse of its
    // stored byte order. The second output ends as an error line because its script is a single
    // byte, although the transaction itself parses and hashes normally.
    const std::string expected =
        "CTransaction(hash=e34e96957f37d1a63ed33173e69e85d0b62d1d12a01970d98adcfd33f40e9117, ver=2, vin.size=1, "
        "vout.size=2, nLockTime=305419896, strTxComment=hi)\n"
        "    CTxIn(COutPoint(1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100, 1), scriptSig=-19883)\n"
        "    CTxOut(nValue=1.50000, scriptPubKey=OP_DUP OP_HASH160 111111111111)\n"
        "    CTxOut(error)\n";
    EXPECT_EQ(expected, tx.ToString());

    // The comment is cut to its first 30 bytes.
    const CTransaction commented = SampleSpendTx(2, "0123456789abcdefghijklmnopqrstuvwxyz");
    // The 36 characters are cut after the letter t: ten digits and twenty letters. Searching for
    // the closing bracket and line end too proves that nothing more of the comment follows.
    EXPECT_NE(std::string::npos, commented.ToString().find("strTxComment=0123456789abcdefghijklmnopqrst)\n"));
}

TEST(TransactionText, CommentStopsAtAnEmbeddedNul)
{
    // The comment is free text from peers. Printed as a C string it ends at a NUL, and the
    // header line still closes; a raw NUL in the text would cut every log line built from it.
    const CTransaction tx = SampleSpendTx(2, std::string("ab\0cd", 5));
    const std::string text = tx.ToString();
    EXPECT_EQ(std::string::npos, text.find('\0'));
    // Finding the input line right after the bracket shows that the cut ended the comment alone
    // and not the rest of the text.
    EXPECT_NE(std::string::npos, text.find("strTxComment=ab)\n    CTxIn("));
}

TEST(TransactionCopy, CopiesAreDeepAndComplete)
{
    CTransaction a = SampleSpendTx(2, "hi");
    CTransaction b(a);
    // Changes a nested script and the comment string, the parts that would be shared with the
    // original if a copy were shallow.
    b.vin[0].scriptSig.push_back(OP_NOP);
    b.strTxComment += "!";
    EXPECT_EQ(SampleSpendTx(2, "hi"), a);
    // Checked separately because the comparison above does not see the comment.
    EXPECT_EQ("hi", a.strTxComment);
    CTransaction c;
    c = a;
    // For version 2 the id covers the comment as well, so this one comparison shows that
    // assignment copied it along with the other serialized fields.
    EXPECT_EQ(a.GetHash(), c.GetHash());
}

TEST(TransactionFees, ClassWideMinimumsStartAtZero)
{
    // These belong to the class and are shared by the whole program. A test that changes them in
    // the same run has to restore them, or this check depends on the order of the tests.
    EXPECT_EQ(0, CTransaction::nMinTxFee);
    EXPECT_EQ(0, CTransaction::nMinRelayTxFee);
}
