// Block headers, blocks, Merkle trees and branches, Merkle transactions.
#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "primitives/block.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include "test/support/core/record_fixture.h"

namespace {

std::string Rep(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// Reads the text form, which is the reverse of the serialized bytes: kRoot starts with 1c1abc and
// appears in a serialized block as c1ad50 up to bc1a1c.
uint256 Uint(const char* hex)
{
    uint256 u;
    u.SetHex(hex);
    return u;
}

// The coinbase of the sample block: one null input with script 03 010203, 300,000 coins to OP_1.
CTransaction Coinbase()
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(), Raw({0x03, 0x01, 0x02, 0x03})));
    // In the smallest unit this is 30,000,000,000, or 0x06fc23ac00, which gives the little-endian
    // bytes 00ac23fc06000000 in kCoinbaseHex.
    tx.vout.push_back(CTxOut(300000 * ONE_COIN, Raw({0x51})));
    return tx;
}

// Transaction bytes written from the layout.
const std::string kCoinbaseHex = "01000000" "01" + Rep("00", 32) + "ffffffff" "04" "03010203" "ffffffff"
                                 "01" "00ac23fc06000000" "01" "51" "00000000";
// The part both versions share, from the input count to the lock time: one input with the script
// 02abcd, outputs of 150,000 (0x0249f0) and 1, and lock time 0x12345678. SampleSpendTx() has to
// serialize to exactly these bytes after the version.
const std::string kSpendBody = "01" "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" "01000000"
                               "03" "02abcd" "ffffffff" "02" "f049020000000000"
                               "19" "76a914" "1111111111111111111111111111111111111111" "88ac"
                               "0100000000000000" "01" "51" "78563412";
// Strings in one file are initialized in order of definition, so these two must stay below
// kSpendBody. Version 2 adds the comment at the end as a length byte and the text, 02 and 6869 for
// "hi"; version 1 has no such field.
const std::string kSpendV1Hex = "01000000" + kSpendBody;
const std::string kSpendV2Hex = "02000000" + kSpendBody + "02" "6869";

// Ids (double SHA-256 of the bytes above) and the tree nodes over them, each the double
// SHA-256 of the two child nodes' 64 bytes.
const char* const kIdA = "3e7a5f680cb780c7182476b08e4271cf9461dda3c1f07572917f41439e64277d";
const char* const kIdB = "0a45d99c3d28b5d1f0c4e03091c1222b7d59094b9d02379973caafb9f66f4a43";
const char* const kIdC = "e34e96957f37d1a63ed33173e69e85d0b62d1d12a01970d98adcfd33f40e9117";
const char* const kNodeAB = "a98315d36aaffb966f06d63383014826c4ddcc34c15e754ece4ed74fbc8c301f";
// The third transaction has no partner, so its id is hashed with itself, and the root is the hash
// of ab and cc.
const char* const kNodeCC = "153358a4f1382c5a2cd0c81f58076150136c1dbdb834e1c6a92dabf59d6060a3";
const char* const kRoot = "1c1abc7746bd9232fcaa674174ec1c0ef5c1353959a9eb16c59b331ab550adc1";

// hashMerkleRoot stays zero and no tree is built; a test that needs a matching header stores the
// result of BuildMerkleTree() itself.
CBlock SampleBlock()
{
    CBlock block;
    block.hashPrevBlock = Uint(Rep("5a", 32).c_str());
    block.nTime = 1400000000;
    block.nBits = 0x1e0fffff;
    block.nNonce = 12345;
    block.vtx = {Coinbase(), SampleSpendTx(1, ""), SampleSpendTx(2, "hi")};
    return block;
}

// A block of n distinct transactions.
CBlock BlockOf(int n)
{
    CBlock block;
    for (int i = 0; i < n; i++) {
        CTransaction tx = Coinbase();
        // The lock time is the only difference, and it gives each transaction its own id. With
        // equal ids a branch for the wrong index could pass unnoticed.
        tx.nLockTime = i;
        block.vtx.push_back(tx);
    }
    return block;
}

} // namespace

TEST(BlockHeader, DefaultIsVersion112AndZeros)
{
    const CBlockHeader header;
    // 112 is 0x70, written little-endian as 70000000; the remaining 76 bytes are the two hashes
    // and three 4-byte fields.
    EXPECT_EQ(Hex({"70000000", Rep("00", 76)}), Ser(header));
    EXPECT_EQ(80u, header.GetSerializeSize(SERTYPE_DISK, CLIENT_VERSION_NUMBER));
    EXPECT_EQ(80u, sizeof(CBlockHeader));

    const CBlock block;
    EXPECT_EQ(112, block.nVersion);
    EXPECT_EQ(Hex({"70000000", Rep("00", 76), "00"}), Ser(block));
}

TEST(BlockHeader, IdIsHash9OfTheHeaderBytes)
{
    // Headers whose 80 bytes are known Hash9 inputs: all zeros, and 00 01 02 .. 4f.
    CBlockHeader zero;
    zero.nVersion = 0;

    CBlockHeader seq;
    // Each field holds the bytes of its place in the header, lowest first: 0x03020100 gives 00 01
    // 02 03, the hashes cover 04 to 23 and 24 to 43, and the last three fields run from 44 to 4f.
    seq.nVersion = 0x03020100;
    for (unsigned int i = 0; i < 32; i++) {
        seq.hashPrevBlock.begin()[i] = (unsigned char)(0x04 + i);
        seq.hashMerkleRoot.begin()[i] = (unsigned char)(0x24 + i);
    }
    seq.nTime = 0x47464544;
    seq.nBits = 0x4b4a4948;
    seq.nNonce = 0x4f4e4d4c;

    struct Case {
        const char* name;
        CBlockHeader header;
        std::string bytes;
        const char* id;
    };
    const Case cases[] = {
        {"zero80", zero, Rep("00", 80), "02067fe51503a2f5ebb46b8a06f185fb8763a5d3d758eee11a3a0ea055823d63"},
        {"seq80", seq,
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
         "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
         "ce5ec7b3af68ac039b417096a3aaf87aab5ec285f9843291a2fff881907569ae"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseHex(c.bytes), Ser(c.header));
        EXPECT_EQ(c.id, c.header.GetHash().GetHex());

        // A block's id depends only on its header.
        CBlock block(c.header);
        // The transaction is added without updating hashMerkleRoot, so the header and with it the
        // id stay the same.
        block.vtx.push_back(Coinbase());
        EXPECT_EQ(c.id, block.GetHash().GetHex());
    }
}

TEST(BlockMerkle, ThreeTransactionsByteExact)
{
    const CBlock unbuilt = SampleBlock();
    CBlock block = unbuilt;
    EXPECT_EQ(kRoot, block.BuildMerkleTree().GetHex());
    block.hashMerkleRoot = block.BuildMerkleTree();

    std::vector<std::string> tree;
    for (const uint256& node : block.vMerkleTree)
        tree.push_back(node.GetHex());
    // The cache is one flat list, leaves first and each level after the one below: 3 ids, 2 nodes,
    // then the root at the end.
    EXPECT_EQ(std::vector<std::string>({kIdA, kIdB, kIdC, kNodeAB, kNodeCC, kRoot}), tree);
    EXPECT_EQ(Uint(kIdA), block.GetTxHash(0));
    EXPECT_EQ(Uint(kIdC), block.GetTxHash(2));

    const Bytes expected = Hex({
        "70000000",                  // nVersion 112
        Rep("5a", 32),               // hashPrevBlock
        "c1ad50b51a339bc516eba9593935c1f50e1cec744167aafc3292bd4677bc1a1c", // hashMerkleRoot, reversed text
        "004e7253",                  // nTime 1,400,000,000
        "ffff0f1e",                  // nBits
        "39300000",                  // nNonce 12345
        "03",                        // three transactions
        kCoinbaseHex, kSpendV1Hex, kSpendV2Hex,
    });
    EXPECT_EQ(expected, Ser(block));
    EXPECT_EQ(expected.size(), block.GetSerializeSize(SERTYPE_NETWORK, NET_PROTOCOL_VERSION));
    // 80 for the header, 1 for the count, 65 for the coinbase, 98 and 101 for the spends; the
    // version-2 one is longer by the 3 bytes of its comment.
    EXPECT_EQ(345u, expected.size());

    // Reading gives the same block, without a cache until it is built.
    CDataStream ss(expected, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CBlock back;
    ss >> back;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(block.GetHash(), back.GetHash());
    EXPECT_EQ(block.vtx, back.vtx);
    EXPECT_EQ("hi", back.vtx[2].strTxComment);
    EXPECT_TRUE(back.vMerkleTree.empty());
    EXPECT_EQ(back.hashMerkleRoot, back.BuildMerkleTree());
}

TEST(BlockMerkle, BranchesOfThreeTransactions)
{
    const CBlock block = SampleBlock();
    struct Case {
        int index;
        std::vector<const char*> branch;
        const char* leaf;
    };
    // A branch lists siblings from the bottom up. For index 2, c is hashed with c to give cc; the
    // index halves to 1, which is odd, so ab goes on the left and the result is the root.
    const Case cases[] = {
        {0, {kIdB, kNodeCC}, kIdA},
        {1, {kIdA, kNodeCC}, kIdB},
        {2, {kIdC, kNodeAB}, kIdC}, // the odd node is paired with itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The cache is built on demand by the first branch asked for.
        const std::vector<uint256> branch = block.MerkleBranchOf(c.index);
        std::vector<uint256> expected;
        for (const char* h : c.branch)
            expected.push_back(Uint(h));
        EXPECT_EQ(expected, branch);
        EXPECT_EQ(kRoot, CBlock::CheckMerkleBranch(Uint(c.leaf), branch, c.index).GetHex());
        // the same branch on the other side of the top level proves nothing (at the bottom
        // level the odd node 2 is its own sibling, so index 3 would give the root too)
        EXPECT_NE(kRoot, CBlock::CheckMerkleBranch(Uint(c.leaf), branch, c.index ^ 2).GetHex());
    }
}

TEST(BlockMerkle, SmallTrees)
{
    // One transaction: the root is its id and the branch is empty.
    CBlock one = BlockOf(1);
    const uint256 id = one.vtx[0].GetHash();
    EXPECT_EQ(id, one.BuildMerkleTree());
    EXPECT_TRUE(one.MerkleBranchOf(0).empty());
    // With no sibling to hash in, the result is the leaf itself, which is why a block of one
    // transaction needs no branch.
    EXPECT_EQ(id, CBlock::CheckMerkleBranch(id, {}, 0));

    // Two transactions: the branch of index 1 is the first id, hashed on the left.
    CBlock two;
    two.vtx = {Coinbase(), SampleSpendTx(1, "")};
    EXPECT_EQ(kNodeAB, two.BuildMerkleTree().GetHex());
    EXPECT_EQ(std::vector<uint256>({Uint(kIdA)}), two.MerkleBranchOf(1));
    EXPECT_EQ(kNodeAB, CBlock::CheckMerkleBranch(Uint(kIdB), {Uint(kIdA)}, 1).GetHex());
    EXPECT_NE(kNodeAB, CBlock::CheckMerkleBranch(Uint(kIdB), {Uint(kIdA)}, 0).GetHex());

    // No transactions: root 0, no branch.
    const CBlock none;
    EXPECT_EQ(uint256(0), none.BuildMerkleTree());
    EXPECT_TRUE(none.vMerkleTree.empty());
    EXPECT_TRUE(none.MerkleBranchOf(0).empty());
}

TEST(BlockMerkle, IndexMinusOneChecksToZero)
{
    // -1 is the index of a CMerkleTx that is in no block. It gives 0 with or without a branch,
    // instead of a hash that might be taken for a root.
    EXPECT_EQ(uint256(0), CBlock::CheckMerkleBranch(Uint(kIdA), {}, -1));
    EXPECT_EQ(uint256(0), CBlock::CheckMerkleBranch(Uint(kIdA), {Uint(kIdB), Uint(kNodeCC)}, -1));
}

TEST(BlockMerkle, EveryBranchProvesItsLeafInTreesOfManySizes)
{
    for (int n = 1; n <= 17; n++) {
        SCOPED_TRACE(n);
        const CBlock block = BlockOf(n);
        const uint256 root = block.BuildMerkleTree();
        size_t nLevels = 0;
        // Rounding up accounts for the odd node that is paired with itself: 5 transactions go 5,
        // 3, 2, 1, so 3 levels, and 17 take 5.
        for (int size = n; size > 1; size = (size + 1) / 2)
            nLevels++;
        for (int i = 0; i < n; i++) {
            const std::vector<uint256> branch = block.MerkleBranchOf(i);
            EXPECT_EQ(nLevels, branch.size());
            EXPECT_EQ(block.vtx[i].GetHash(), block.GetTxHash(i));
            EXPECT_EQ(root, CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), branch, i));
        }
    }
}

TEST(BlockMerkle, ReadingABlockDropsTheOldCache)
{
    CBlock block = BlockOf(1);
    block.BuildMerkleTree();
    ASSERT_EQ(1u, block.vMerkleTree.size());

    const Bytes bytes = Ser(SampleBlock());
    CDataStream ss(bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    ss >> block;
    // A tree kept from the old block would answer GetTxHash() with ids of transactions no longer
    // there, so reading has to empty it.
    EXPECT_TRUE(block.vMerkleTree.empty());
    EXPECT_EQ(kRoot, block.BuildMerkleTree().GetHex());
    EXPECT_EQ(Uint(kIdC), block.GetTxHash(2));
}

TEST(BlockMerkleDeathTest, TxHashNeedsABuiltTreeAndAnExistingIndex)
{
    // The threadsafe style runs each death statement in a newly started process instead of only a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CBlock block = SampleBlock();
    // The patterns are the texts of the failed assertions taken as regular expressions, hence the
    // escaped parentheses. This check must come before BuildMerkleTree(), which fills the cache
    // and so satisfies the condition.
    EXPECT_DEATH(block.GetTxHash(0), "vMerkleTree.size\\(\\) > 0");
    block.BuildMerkleTree();
    EXPECT_DEATH(block.GetTxHash(3), "nIndex < vtx.size\\(\\)");
    // Unlike CheckMerkleBranch(), which turns -1 into 0, asking a block for the branch at -1
    // aborts.
    EXPECT_DEATH(block.MerkleBranchOf(-1), "nIndex >= 0");
}

TEST(BlockParse, EveryTruncationFailsWithAStreamError)
{
    CBlock block = SampleBlock();
    block.hashMerkleRoot = block.BuildMerkleTree();
    const Bytes full = Ser(block);
    // n is the number of bytes kept, from none to 344 of the 345, so the stream ends once at each
    // possible place.
    for (size_t n = 0; n < full.size(); n++) {
        SCOPED_TRACE(n);
        CDataStream ss(Bytes(full.begin(), full.begin() + n), SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        CBlock back;
        try {
            ss >> back;
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ("CDataStream::read() : end of data", e.what());
        }
    }
}

TEST(BlockParse, HostileTransactionCounts)
{
    const std::string header = "70000000" + Rep("00", 76);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // fe announces a four-byte little-endian count: 01000002 is 0x02000001, one above MAX_SIZE,
    // and is refused as a count. 00000002 is 0x02000000, still allowed, so reading goes on until
    // the single byte that follows runs out.
    const Case cases[] = {
        {"count above MAX_SIZE", Hex({header, "fe01000002"}), "ReadCompactSize() : size too large"},
        {"MAX_SIZE transactions announced, one byte sent", Hex({header, "fe00000002", "01"}),
         "CDataStream::read() : end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDataStream ss(c.bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        CBlock block;
        try {
            ss >> block;
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(BlockParse, HeaderAloneFromAFile)
{
    CBlock block = SampleBlock();
    block.hashMerkleRoot = block.BuildMerkleTree();
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    {
        CAutoFile out(file, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        out << block;
        // C requires a repositioning call between writing and reading on the same FILE; this one
        // also goes back to the start of the block.
        rewind(file);
        CBlockHeader header;
        out >> header;
        EXPECT_EQ(block.GetHash(), header.GetHash());
        // Reading a CBlockHeader takes 80 bytes and leaves the position at the transaction count,
        // so a header can be read without its block's transactions.
        EXPECT_EQ(80, ftell(file));
        EXPECT_EQ(3u, ReadCompactSize(out)); // the transaction count follows the header
    }

    CAutoFile none(nullptr, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CBlockHeader header;
    try {
        none >> header;
        ADD_FAILURE() << "no exception";
    } catch (const std::ios_base::failure& e) {
        EXPECT_STREQ("CAutoFile::operator>> : file handle is NULL", e.what());
    }
}

TEST(BlockText, HeaderLineTransactionsAndTree)
{
    CBlock block;
    block.nTime = 7;
    block.nBits = 0x0100abcd;
    block.nNonce = 9;
    block.vtx.push_back(SampleSpendTx(1, ""));
    // nBits is printed as eight hex digits with its leading zero, the other numbers in decimal.
    // The same head is expected after the tree is built, because BuildMerkleTree() returns the
    // root without writing it into hashMerkleRoot.
    const std::string head = "CBlock(hash=" + block.GetHash().GetHex() + ", ver=112, hashPrevBlock=" + Rep("0", 64)
                             + ", hashMerkleRoot=" + Rep("0", 64) + ", nTime=7, nBits=0100abcd, nNonce=9, vtx=1)\n";
    const std::string txText = "  " + block.vtx[0].ToString();

    EXPECT_EQ(head + txText + "  vMerkleTree: \n", block.ToString());
    block.BuildMerkleTree();
    EXPECT_EQ(head + txText + "  vMerkleTree: " + std::string(kIdB) + " \n", block.ToString());
}

TEST(MerkleTx, SerializesTheTransactionThenTheProof)
{
    // A version-1 transaction in no block.
    const CMerkleTx unconfirmed(SampleSpendTx(1, ""));
    EXPECT_EQ(uint256(0), unconfirmed.hashBlock);
    EXPECT_EQ(-1, unconfirmed.nIndex);
    EXPECT_FALSE(unconfirmed.fMerkleVerified);
    // The proof follows the transaction as block hash, branch length with its nodes, and index,
    // where -1 is written as ffffffff. fMerkleVerified is not written.
    const Bytes unconfirmedBytes = Hex({kSpendV1Hex, Rep("00", 32), "00", "ffffffff"});
    EXPECT_EQ(unconfirmedBytes, Ser(unconfirmed));
    EXPECT_EQ(unconfirmedBytes.size(), unconfirmed.GetSerializeSize(SERTYPE_DISK, CLIENT_VERSION_NUMBER));

    // A version-2 transaction at index 2 of the sample block, comment included.
    const CBlock block = SampleBlock();
    CMerkleTx confirmed(block.vtx[2]);
    confirmed.hashBlock = Uint(kRoot); // any 32 bytes serve as the block id here
    confirmed.vMerkleBranch = block.MerkleBranchOf(2);
    confirmed.nIndex = 2;
    const Bytes expected = Hex({
        kSpendV2Hex,
        "c1ad50b51a339bc516eba9593935c1f50e1cec744167aafc3292bd4677bc1a1c", // hashBlock
        "02",                                                               // branch length
        "17910ef433fddc8ad97019a0121d2db6d0859ee67331d33ea6d1377f95964ee3", // c
        "1f308cbc4fd74ece4e755ec134ccddc42648018333d6066f96fbaf6ad31583a9", // ab
        "02000000",                                                         // nIndex
    });
    EXPECT_EQ(expected, Ser(confirmed));

    CDataStream ss(expected, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CMerkleTx back;
    // Set beforehand so that the check below proves that reading clears it; a default of false
    // would pass even if reading left the flag alone.
    back.fMerkleVerified = true;
    ss >> back;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ((const CTransaction&)confirmed, (const CTransaction&)back);
    EXPECT_EQ("hi", back.strTxComment);
    EXPECT_EQ(confirmed.hashBlock, back.hashBlock);
    EXPECT_EQ(confirmed.vMerkleBranch, back.vMerkleBranch);
    EXPECT_EQ(2, back.nIndex);
    EXPECT_FALSE(back.fMerkleVerified); // what was read has not been checked yet

    // Copies keep the memory-only flag.
    confirmed.fMerkleVerified = true;
    const CMerkleTx copy(confirmed);
    EXPECT_TRUE(copy.fMerkleVerified);
    CMerkleTx assigned;
    assigned = confirmed;
    EXPECT_TRUE(assigned.fMerkleVerified);
    EXPECT_EQ(confirmed.vMerkleBranch, assigned.vMerkleBranch);
}

TEST(MerkleTx, TruncatedProofFails)
{
    const Bytes full = Hex({kSpendV1Hex, Rep("00", 32), "00", "ffffffff"});
    // Two hex digits make a byte, so n starts at 98, right after the complete transaction. The
    // cuts therefore fall in the 37 bytes of the proof: 32 for the block hash, 1 for the branch
    // length and 4 for the index.
    for (size_t n = kSpendV1Hex.size() / 2; n < full.size(); n++) {
        SCOPED_TRACE(n);
        CDataStream ss(Bytes(full.begin(), full.begin() + n), SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
        CMerkleTx tx;
        EXPECT_THROW(ss >> tx, std::ios_base::failure);
    }
}
