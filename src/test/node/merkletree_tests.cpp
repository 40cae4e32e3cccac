#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "node/merkletree.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/record_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/uint256.h"
#include "util/version.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

uint256 Node(const uint256& left, const uint256& right)
{
    return HashPair(left.begin(), left.end(), right.begin(), right.end());
}

// Distinct transaction ids.
std::vector<uint256> Ids(size_t n)
{
    std::vector<uint256> v;
    for (size_t i = 0; i < n; i++) {
        const uint64_t seed = i + 1;
        v.push_back(Hash2((const unsigned char*)&seed, (const unsigned char*)&seed + sizeof(seed)));
    }
    return v;
}

// The block's Merkle root computed level by level: a level with an odd number of nodes pairs its
// last node with itself.
uint256 MerkleRoot(std::vector<uint256> level)
{
    while (level.size() > 1) {
        std::vector<uint256> up;
        for (size_t i = 0; i < level.size(); i += 2)
            up.push_back(Node(level[i], level[std::min(i + 1, level.size() - 1)]));
        level.swap(up);
    }
    return level.empty() ? uint256(0) : level[0];
}

Bytes Wire(const CPartialMerkleTree& tree)
{
    CDataStream ss(SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    ss << tree;
    EXPECT_EQ(tree.GetSerializeSize(SERTYPE_NETWORK, NET_PROTOCOL_VERSION), ss.size());
    return Bytes(ss.begin(), ss.end());
}

// The wire form of a tree with these fields.
Bytes Wire(uint32_t nTransactions, const std::vector<uint256>& vHash, const Bytes& vFlagBytes)
{
    CDataStream ss(SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    ss << nTransactions << vHash << vFlagBytes;
    return Bytes(ss.begin(), ss.end());
}

std::vector<uint256> Matched(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
{
    std::vector<uint256> v;
    for (size_t i = 0; i < vTxid.size(); i++)
        if (vMatch[i])
            v.push_back(vTxid[i]);
    return v;
}

} // namespace

TEST(PartialMerkleTree, ThreeTransactionsWithTheThirdMatched)
{
    const std::vector<uint256> ids = Ids(3);
    const CPartialMerkleTree tree(ids, {false, false, true});
    // Bits 1, 0, 1, 1: the root, the left subtree, the right node, leaf 2.
    EXPECT_EQ(Wire(tree), Wire(3, {Node(ids[0], ids[1]), ids[2]}, {0x0d}));

    CPartialMerkleTree received = Parsed<CPartialMerkleTree>(Wire(tree));
    std::vector<uint256> matches{uint256(99)};
    EXPECT_EQ(received.ExtractMatches(matches), Node(Node(ids[0], ids[1]), Node(ids[2], ids[2])));
    EXPECT_EQ(matches, std::vector<uint256>{ids[2]});
}

TEST(PartialMerkleTree, SingleTransactionIsOneBitAndItsId)
{
    const std::vector<uint256> ids = Ids(1);
    for (bool fMatch : {false, true}) {
        SCOPED_TRACE(fMatch);
        const CPartialMerkleTree tree(ids, {fMatch});
        EXPECT_EQ(Wire(tree), Wire(1, ids, {(unsigned char)fMatch}));
        std::vector<uint256> matches;
        CPartialMerkleTree received = Parsed<CPartialMerkleTree>(Wire(tree));
        EXPECT_EQ(received.ExtractMatches(matches), ids[0]);
        EXPECT_EQ(matches, fMatch ? ids : std::vector<uint256>());
    }
}

TEST(PartialMerkleTree, NoMatchIsTheRootAloneAndAllMatchedIsEveryId)
{
    const std::vector<uint256> ids = Ids(7);
    EXPECT_EQ(Wire(CPartialMerkleTree(ids, std::vector<bool>(7, false))), Wire(7, {MerkleRoot(ids)}, {0x00}));
    // Seven leaves: 1 + 2 + 4 inner nodes are all visited, 7 leaves, 14 bits set.
    EXPECT_EQ(Wire(CPartialMerkleTree(ids, std::vector<bool>(7, true))), Wire(7, ids, {0xff, 0x3f}));
    // Missing flags count as not matched.
    EXPECT_EQ(Wire(CPartialMerkleTree(ids, {false, true})), Wire(CPartialMerkleTree(ids, {false, true, false, false, false, false, false})));
}

// Every match set of trees up to 8 leaves, and random ones up to 20, survive the wire and give
// back the block's root and exactly the matched ids in block order.
TEST(PartialMerkleTree, RoundTripRecoversRootAndMatches)
{
    std::mt19937 rng(20140426);
    for (unsigned int n = 1; n <= 20; n++) {
        const std::vector<uint256> ids = Ids(n);
        const uint256 root = MerkleRoot(ids);
        std::vector<std::vector<bool> > matchSets;
        if (n <= 8) {
            for (unsigned int mask = 0; mask < (1u << n); mask++) {
                std::vector<bool> m(n);
                for (unsigned int i = 0; i < n; i++)
                    m[i] = (mask >> i) & 1;
                matchSets.push_back(m);
            }
        } else {
            matchSets.push_back(std::vector<bool>(n, false));
            matchSets.push_back(std::vector<bool>(n, true));
            for (int k = 0; k < 40; k++) {
                std::vector<bool> m(n);
                const unsigned int nPercent = rng() % 100;
                for (unsigned int i = 0; i < n; i++)
                    m[i] = rng() % 100 < nPercent;
                matchSets.push_back(m);
            }
        }
        for (const std::vector<bool>& m : matchSets) {
            SCOPED_TRACE(testing::Message() << n << " leaves, " << std::count(m.begin(), m.end(), true) << " matched");
            CPartialMerkleTree tree(ids, m);
            const Bytes bytes = Wire(tree);
            CPartialMerkleTree received = Parsed<CPartialMerkleTree>(bytes);
            EXPECT_EQ(Wire(received), bytes);
            std::vector<uint256> matches;
            ASSERT_EQ(received.ExtractMatches(matches), root);
            EXPECT_EQ(matches, Matched(ids, m));
            // The builder's own copy extracts the same, and so does a second extraction.
            std::vector<uint256> again;
            EXPECT_EQ(tree.ExtractMatches(again), root);
            EXPECT_EQ(received.ExtractMatches(again), root);
            EXPECT_EQ(again, matches);
            // Changing any hash changes the root.
            if (n > 1) {
                Bytes bent = bytes;
                bent[4 + 1 + (rng() % (bytes[4] * 32))] ^= 0x01;
                CPartialMerkleTree bentTree = Parsed<CPartialMerkleTree>(bent);
                const uint256 bentRoot = bentTree.ExtractMatches(matches);
                EXPECT_NE(bentRoot, root);
                EXPECT_NE(bentRoot, uint256(0));
            }
        }
    }
}

// A tree taken from a peer that does not use exactly its transactions' geometry, its hashes and
// its flag bytes is refused with the zero hash.
TEST(PartialMerkleTree, MalformedTreesExtractToZero)
{
    const std::vector<uint256> ids = Ids(10);
    const std::vector<uint256> one = Ids(1);
    // All of 10 matched: every node (10 + 5 + 3 + 2 + 1) has a bit, so 21 bits in 3 flag bytes,
    // and the hashes are the 10 ids.
    ASSERT_EQ(Wire(CPartialMerkleTree(ids, std::vector<bool>(10, true))), Wire(10, ids, {0xff, 0xff, 0x1f}));
    const std::vector<uint256> nine(ids.begin(), ids.begin() + 9);
    // Leaves 3 and 7 matched.
    std::vector<bool> two(10, false);
    two[3] = two[7] = true;
    CDataStream ssTwo(Wire(CPartialMerkleTree(ids, two)), SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    uint32_t nTwo;
    std::vector<uint256> hashesTwo;
    Bytes flagsTwo;
    ssTwo >> nTwo >> hashesTwo >> flagsTwo;
    ASSERT_EQ(nTwo, 10u);
    std::vector<uint256> hashesTwoPlus = hashesTwo;
    hashesTwoPlus.push_back(uint256(5));
    const std::vector<uint256> hashesTwoLess(hashesTwo.begin(), hashesTwo.end() - 1);
    Bytes flagsTwoPlus = flagsTwo;
    flagsTwoPlus.push_back(0x00);

    struct Case {
        const char* what;
        Bytes wire;
        size_t nMatchesLeft; // ids found before the failure stay in the result
    };
    const Case cases[] = {
        {"zero transactions", Wire(0, {}, {}), 0},
        {"zero transactions with a hash", Wire(0, one, {0x01}), 0},
        {"16,667 transactions", Wire(16667, one, {0x00}), 0},
        {"more hashes than transactions", Wire(1, {one[0], one[0]}, {0x01}), 0},
        {"fewer bits than hashes", Wire(10, ids, {0xff}), 0},
        {"bits run out", Wire(10, ids, {0xff, 0xff}), 8},
        {"hashes run out", Wire(10, nine, {0xff, 0xff, 0x1f}), 9},
        {"a whole spare flag byte", Wire(10, ids, {0xff, 0xff, 0x1f, 0x00}), 10},
        {"two matched, a spare hash", Wire(10, hashesTwoPlus, flagsTwo), 2},
        {"two matched, a hash missing", Wire(10, hashesTwoLess, flagsTwo), 2},
        {"two matched, a whole spare flag byte", Wire(10, hashesTwo, flagsTwoPlus), 2},
        {"no match, a spare hash after the root", Wire(10, {MerkleRoot(ids), uint256(5)}, {0x00}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPartialMerkleTree tree = Parsed<CPartialMerkleTree>(c.wire);
        std::vector<uint256> matches{uint256(1), uint256(2)};
        EXPECT_EQ(tree.ExtractMatches(matches), uint256(0));
        EXPECT_EQ(matches.size(), c.nMatchesLeft);
    }

    // The unmangled forms pass, and so do spare fill bits inside the last flag byte.
    std::vector<uint256> matches;
    CPartialMerkleTree unmangled = Parsed<CPartialMerkleTree>(Wire(10, hashesTwo, flagsTwo));
    EXPECT_EQ(unmangled.ExtractMatches(matches), MerkleRoot(ids));
    EXPECT_EQ(matches, (std::vector<uint256>{ids[3], ids[7]}));
    CPartialMerkleTree filled = Parsed<CPartialMerkleTree>(Wire(10, ids, {0xff, 0xff, 0xff}));
    EXPECT_EQ(filled.ExtractMatches(matches), MerkleRoot(ids));
    EXPECT_EQ(matches, ids);
}

TEST(PartialMerkleTree, EmptyTreesAreRefused)
{
    std::vector<uint256> matches{uint256(1)};
    CPartialMerkleTree empty;
    EXPECT_EQ(empty.ExtractMatches(matches), uint256(0));
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(Wire(empty), Wire(0, {}, {}));
    // Built from no transactions: no walk at all, the same wire form.
    const std::vector<uint256> noIds;
    CPartialMerkleTree none(noIds, std::vector<bool>());
    EXPECT_EQ(Wire(none), Wire(0, {}, {}));
    EXPECT_EQ(none.ExtractMatches(matches), uint256(0));
}

// The largest block's worth of transactions passes the count check; one more is refused before
// any traversal.
TEST(PartialMerkleTree, TransactionCountLimit)
{
    const std::vector<uint256> ids = Ids(CPartialMerkleTree::MAX_TRANSACTIONS);
    std::vector<bool> m(ids.size(), false);
    m[12345] = true;
    CPartialMerkleTree tree = Parsed<CPartialMerkleTree>(Wire(CPartialMerkleTree(ids, m)));
    std::vector<uint256> matches;
    EXPECT_EQ(tree.ExtractMatches(matches), MerkleRoot(ids));
    EXPECT_EQ(matches, std::vector<uint256>{ids[12345]});

    // The same walk announcing one transaction more: refused before reading a bit.
    Bytes wire = Wire(CPartialMerkleTree(ids, m));
    wire[0] = (unsigned char)(16667 & 0xff);
    wire[1] = (unsigned char)(16667 >> 8);
    CPartialMerkleTree tooMany = Parsed<CPartialMerkleTree>(wire);
    EXPECT_EQ(tooMany.ExtractMatches(matches), uint256(0));
    EXPECT_TRUE(matches.empty());
}

// A node whose two children carry the same hash is accepted like any other.
TEST(PartialMerkleTree, EqualChildrenAreAccepted)
{
    const uint256 id = Ids(1)[0];
    CPartialMerkleTree tree = Parsed<CPartialMerkleTree>(Wire(2, {id, id}, {0x07}));
    std::vector<uint256> matches;
    EXPECT_EQ(tree.ExtractMatches(matches), Node(id, id));
    EXPECT_EQ(matches, (std::vector<uint256>{id, id}));
}
