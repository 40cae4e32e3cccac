// A light peer of a running ostrine-testnode: it loads a bloom filter, asks for fixture blocks
// as filtered blocks and checks that the proof in each "merkleblock" yields exactly the
// transactions its filter matches, each followed by its "tx" unless the peer has it.
#include <gtest/gtest.h>

#include <set>

#include "node/merkleblock.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "script/script.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "primitives/transaction.h"
#include "test/support/net/wirepeer_fixture.h"

namespace {

// The key hash that a pay-to-key-hash output of fixture key n pushes.
std::vector<unsigned char> KeyHash(int n)
{
    const CKeyID id = FixtureKey(n).GetPubKey().GetID();
    return std::vector<unsigned char>(id.begin(), id.end());
}

std::vector<unsigned char> Bytes(const uint256& hash)
{
    return std::vector<unsigned char>(hash.begin(), hash.end());
}

// Asks for a block as a filtered block and collects the "merkleblock" and the transactions
// that follow it, up to the pong that answers the ping sent after the request.
struct FilteredAnswer {
    bool fMerkleBlock = false;
    CMerkleBlock merkleBlock;
    std::vector<uint256> vTx;
};

bool AskFiltered(WirePeer& peer, const uint256& hashBlock, FilteredAnswer& answer)
{
    if (!peer.Send("getdata", std::vector<CInv>(1, CInv(INV_FILTERED_BLOCK, hashBlock))) || !peer.Sync())
        return false;
    WireMessage msg;
    while (peer.WaitFor([](const WireMessage& m) { return m.strCommand == "merkleblock" || m.strCommand == "tx"; }, msg, 0)) {
        if (msg.strCommand == "merkleblock") {
            if (answer.fMerkleBlock) {
                peer.strError = "a second merkleblock";
                return false;
            }
            answer.fMerkleBlock = true;
            msg.payload >> answer.merkleBlock;
        } else {
            CTransaction tx;
            msg.payload >> tx;
            answer.vTx.push_back(tx.GetHash());
        }
    }
    return true;
}

} // namespace

TEST(LightPeer, FilteredBlocksProveExactlyTheMatchedTransactions)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    PeerNode node(dir.path(), "a");
    ASSERT_TRUE(node.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"})) << node.strError;
    ASSERT_TRUE(node.WaitForTip(TipLine(60, vChain.back()))) << node.Tip();

    // Block 23: coinbase, tx2 (to key 5), tx3 (to key 0). Block 24: coinbase, tx4 (to key 6),
    // tx5 spending tx4 (to key 7).
    const CBlock& block23 = vChain[22];
    const CBlock& block24 = vChain[23];
    ASSERT_EQ(block23.vtx.size(), 3u);
    ASSERT_EQ(block24.vtx.size(), 3u);
    const uint256 tx3 = block23.vtx[2].GetHash(), tx4 = block24.vtx[1].GetHash(), tx5 = block24.vtx[2].GetHash();

    struct Case {
        const char* name;
        const CBlock* pblock;
        std::vector<unsigned char> vElement;
        unsigned char nFlags;
        std::vector<uint256> vMatched;
        bool fAnnounced; // the peer announces the matched transactions first, so has them
    };
    const Case cases[] = {
        {"one transaction by its id", &block23, Bytes(tx3), FILTER_UPDATE_NONE, {tx3}, false},
        {"an output's key hash", &block24, KeyHash(6), FILTER_UPDATE_NONE, {tx4}, false},
        // The matched output is added to the filter, so its spend later in the block matches.
        {"an output's key hash, then its spend", &block24, KeyHash(6), FILTER_UPDATE_ALL, {tx4, tx5}, false},
        {"nothing in the block", &block23, KeyHash(7), FILTER_UPDATE_ALL, {}, false},
        // Proved, but not sent again.
        {"a transaction the peer has", &block23, Bytes(tx3), FILTER_UPDATE_NONE, {tx3}, true},
    };

    WirePeer light;
    ASSERT_TRUE(light.Open(CService("127.0.0.1", node.nPort))) << light.strError;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBloomFilter filter(4, 0.000001, 5, c.nFlags);
        filter.insert(c.vElement);
        ASSERT_TRUE(light.Send("filterload", filter));
        if (c.fAnnounced) {
            std::vector<CInv> vInv;
            for (const uint256& hash : c.vMatched)
                vInv.push_back(CInv(INV_TX, hash));
            ASSERT_TRUE(light.Send("inv", vInv));
        }

        FilteredAnswer answer;
        ASSERT_TRUE(AskFiltered(light, c.pblock->GetHash(), answer)) << light.strError;
        ASSERT_TRUE(answer.fMerkleBlock) << light.SeenText();
        EXPECT_EQ(answer.merkleBlock.header.GetHash(), c.pblock->GetHash());
        std::vector<uint256> vExtracted;
        EXPECT_EQ(answer.merkleBlock.txn.ExtractMatches(vExtracted), c.pblock->hashMerkleRoot);
        EXPECT_EQ(vExtracted, c.vMatched);
        EXPECT_EQ(answer.vTx, c.fAnnounced ? std::vector<uint256>() : c.vMatched);
    }

    // Without a filter a filtered block is not answered at all.
    ASSERT_TRUE(light.Send("filterclear"));
    FilteredAnswer answer;
    ASSERT_TRUE(AskFiltered(light, block23.GetHash(), answer)) << light.strError;
    EXPECT_FALSE(answer.fMerkleBlock);
    EXPECT_TRUE(answer.vTx.empty());

    EXPECT_TRUE(node.Stop()) << node.strError;
}

TEST(LightPeer, MempoolAnswersAFilteredPeerWithItsMatchesOnly)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    PeerNode node(dir.path(), "a");
    ASSERT_TRUE(node.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"})) << node.strError;
    ASSERT_TRUE(node.WaitForTip(TipLine(60, vChain.back()))) << node.Tip();

    // Two pool transactions: one pays key 1, the other key 3.
    const CTransaction& txCoinbase = vChain[9].vtx[0];
    const int64_t nHalf = (txCoinbase.vout[0].nValue - 100000) / 2;
    const CTransaction txParent = SpendFixtureOutput(txCoinbase, 0, {CTxOut(nHalf, FixtureP2PKH(1)), CTxOut(nHalf, FixtureP2PKH(2))});
    const CTransaction txChild = SpendFixtureOutput(txParent, 0, {CTxOut(nHalf - 100000, FixtureP2PKH(3))});
    WirePeer feeder;
    ASSERT_TRUE(feeder.Open(CService("127.0.0.1", node.nPort))) << feeder.strError;
    ASSERT_TRUE(feeder.Send("tx", txParent));
    ASSERT_TRUE(feeder.Send("tx", txChild));
    ASSERT_TRUE(feeder.Sync()) << feeder.strError;

    struct Case {
        const char* name;
        bool fFilter;
        int nKey; // the filter holds this key's hash
        std::set<uint256> setAnnounced;
    };
    const Case cases[] = {
        {"no filter: the whole pool", false, 0, {txParent.GetHash(), txChild.GetHash()}},
        {"a filter on key 3", true, 3, {txChild.GetHash()}},
        {"a filter on key 1", true, 1, {txParent.GetHash()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WirePeer light;
        ASSERT_TRUE(light.Open(CService("127.0.0.1", node.nPort))) << light.strError;
        if (c.fFilter) {
            CBloomFilter filter(4, 0.000001, 5, FILTER_UPDATE_NONE);
            filter.insert(KeyHash(c.nKey));
            ASSERT_TRUE(light.Send("filterload", filter));
        }
        ASSERT_TRUE(light.Send("mempool"));
        WireMessage msg;
        ASSERT_TRUE(light.WaitFor("inv", msg, 60000)) << light.strError;
        std::set<uint256> setAnnounced;
        for (const CInv& inv : WirePeer::Inventory(msg))
            setAnnounced.insert(inv.hashItem);
        EXPECT_EQ(setAnnounced, c.setAnnounced);
    }

    EXPECT_TRUE(node.Stop()) << node.strError;
}
