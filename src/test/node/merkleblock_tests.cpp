/*
 * Checks CMerkleBlock, which joins a block header to a partial Merkle tree proving which
 * transactions a bloom filter matched. SampleBlock builds the common input from Paying and
 * Spending; each test runs a filter over it, serializes the result and inspects the bytes. The
 * first test also parses them back and lets ExtractMatches recover the matched ids and the root,
 * as a receiver would.
 */
#include <gtest/gtest.h>

#include "primitives/block.h"
#include "crypto/hash.h"
#include "net/bloom.h"
#include "node/merkleblock.h"
#include "script/script.h"
#include "test/support/core/bytes_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

#include <algorithm>
#include <vector>

namespace {

// A transaction with one output whose script pushes the given data, spending a made-up outpoint.
CTransaction Paying(const Bytes& vchPush, unsigned char nSeed)
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(Hash2(Bytes{nSeed, 2, 3}), 0);
    // The script drops the push and leaves true, so the data does not affect spending and is there
    // for a filter to find.
    tx.vout.push_back(CTxOut(5000, CScript() << vchPush << OP_DROP << OP_TRUE));
    return tx;
}

CTransaction Spending(const CTransaction& txFrom)
{
    CTransaction tx;
    // The scriptSig stays empty, so a filter holding the marker can reach this transaction only
    // through the outpoint it spends.
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 0)));
    tx.vout.push_back(CTxOut(4000, CScript() << OP_TRUE));
    return tx;
}

// Six transactions; number 2 pushes "marker", number 4 spends number 2.
CBlock SampleBlock()
{
    CBlock block;
    block.nVersion = 112;
    block.hashPrevBlock = Hash2(Bytes{9});
    block.nTime = 1400000000;
    block.nBits = 0x1e0fffff;
    block.nNonce = 77;
    for (unsigned char i = 0; i < 6; i++)
        block.vtx.push_back(Paying(Bytes{'t', 'x', i}, i));
    // Number 2 must be replaced before number 4 is built, because the spend refers to its id; the
    // root comes last, over the final six.
    block.vtx[2] = Paying(Bytes{'m', 'a', 'r', 'k', 'e', 'r'}, 2);
    block.vtx[4] = Spending(block.vtx[2]);
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}

} // namespace

TEST(MerkleBlock, FilterMatchesRoundTripAndProveTheRoot)
{
    const CBlock block = SampleBlock();
    struct Case {
        const char* name;
        unsigned char nFlags;
        bool fInsertMarker;
        std::vector<uint32_t> vExpected;
    };
    const Case cases[] = {
        // The matched output's outpoint joins the filter, so the spend later in the block matches.
        {"update all", FILTER_UPDATE_ALL, true, {2, 4}},
        {"no update", FILTER_UPDATE_NONE, true, {2}},
        {"no match", FILTER_UPDATE_ALL, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new filter, since matching under FILTER_UPDATE_ALL inserts outpoints
        // into it. The fixed tweak 5 keeps the results repeatable.
        CBloomFilter filter(10, 0.000001, 5, c.nFlags);
        if (c.fInsertMarker)
            filter.insert(Bytes{'m', 'a', 'r', 'k', 'e', 'r'});
        const CMerkleBlock merkleBlock(block, filter);

        ASSERT_EQ(merkleBlock.vMatchedTxn.size(), c.vExpected.size());
        for (size_t i = 0; i < c.vExpected.size(); i++) {
            EXPECT_EQ(merkleBlock.vMatchedTxn[i].first, c.vExpected[i]);
            EXPECT_EQ(merkleBlock.vMatchedTxn[i].second, block.vtx[c.vExpected[i]].GetHash());
        }

        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << merkleBlock;
        EXPECT_EQ(ss.size(), merkleBlock.GetSerializeSize(SERTYPE_NETWORK, PROTOCOL_VERSION));
        CDataStream ssHeader(SERTYPE_NETWORK, PROTOCOL_VERSION);
        // The cast to the base class serializes the 80 header bytes without the transactions.
        ssHeader << static_cast<const CBlockHeader&>(block);
        EXPECT_EQ(std::string(ss.begin(), ss.begin() + 80), std::string(ssHeader.begin(), ssHeader.end()));
        // nTransactions follows the header.
        EXPECT_EQ(Bytes(ss.begin() + 80, ss.begin() + 84), (Bytes{6, 0, 0, 0}));

        CMerkleBlock received;
        ss >> received;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(received.header.GetHash(), block.GetHash());
        std::vector<uint256> vMatch;
        // The root is recomputed from the received hashes and bits, so its equality with the
        // block's root ties the extracted ids to this block.
        EXPECT_EQ(received.txn.ExtractMatches(vMatch), block.hashMerkleRoot);
        ASSERT_EQ(vMatch.size(), c.vExpected.size());
        for (size_t i = 0; i < vMatch.size(); i++)
            EXPECT_EQ(vMatch[i], block.vtx[c.vExpected[i]].GetHash());
    }
}

TEST(MerkleBlock, UnmatchedBlockIsOneBitAndTheRoot)
{
    const CBlock block = SampleBlock();
    CBloomFilter filter(10, 0.000001, 5, FILTER_UPDATE_ALL);
    filter.insert(Bytes{'n', 'o', 'n', 'e'});
    const CMerkleBlock merkleBlock(block, filter);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << merkleBlock;
    // header, nTransactions, one hash (the root), one flag byte holding bit 0 clear.
    ASSERT_EQ(ss.size(), 80u + 4 + 1 + 32 + 1 + 1);
    // The offsets follow from the sum above: 80 + 4 = 84 holds the hash count, 85 to 116 the hash,
    // 117 the flag byte count and 118 the flags, 119 bytes in all.
    EXPECT_EQ((unsigned char)ss[84], 1);
    uint256 hashStored;
    std::copy(ss.begin() + 85, ss.begin() + 117, hashStored.begin());
    EXPECT_EQ(hashStored, block.hashMerkleRoot);
    EXPECT_EQ((unsigned char)ss[117], 1);
    EXPECT_EQ((unsigned char)ss[118], 0);
}
