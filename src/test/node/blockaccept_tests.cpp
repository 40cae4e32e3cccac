// Orphan blocks from a peer: kept, refused a second time, the peer asked for the gap from the
// tip to the oldest orphan, a chain of orphans accepted in one call when the parent arrives, and
// the pool's bounds with random eviction. Also rules of block connection at heights and times no
// fixture reaches, on entries built directly: the reward boundary, the script-hash switch time and
// the overwrite test of templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "net/node.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "util/streams.h"

namespace {

// The stop hash of every "getblocks" queued to the peer (its socket is closed, so frames stay
// queued).
std::vector<uint256> GetBlocksStops(CNode& peer)
{
    std::vector<uint256> vStops;
    LOCK(peer.cs_vSend);
    for (const CDataStream& frame : peer.vSendQueue) {
        if (std::string(&frame[4]) != "getblocks")
            continue;
        uint256 hashStop;
        memcpy(hashStop.begin(), &frame[frame.size() - 32], 32);
        vStops.push_back(hashStop);
    }
    return vStops;
}

// The block inventory queued to the peer.
std::vector<uint256> BlocksOffered(CNode& peer)
{
    std::vector<uint256> vHashes;
    LOCK(peer.cs_inventory);
    for (const CInv& inv : peer.vInvOutbox)
        if (inv.nInvType == INV_BLOCK)
            vHashes.push_back(inv.hashItem);
    return vHashes;
}

class OrphanBlockTest : public ::testing::Test
{
protected:
    NodeEnv env;
    // The peer the blocks come from, listed in vNodes so that each new tip is offered to it.
    CNode peer{INVALID_SOCKET, CAddress(CService("127.0.0.1", 22554)), "", true};
    CNode* pfrom = &peer;

    void SetUp() override
    {
        peer.nAnnouncedHeight = 0;
        LOCK(cs_vNodes);
        vNodes.push_back(&peer);
    }
    void TearDown() override
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), &peer), vNodes.end());
        }
        SetOrphanBlockLimitsForTesting(0, 0);
    }
    bool FromPeer(const CBlock& blockIn, CValidationState& state)
    {
        CBlock block = blockIn;
        LOCK(cs_main);
        return ProcessBlock(state, pfrom, &block);
    }
};

TEST_F(OrphanBlockTest, ParkedAskedForAndConnectedWhenTheParentArrives)
{
    NodeEnv::ProcessAll(LinearChain(), 1);
    const std::vector<CBlock>& L = LinearChain();
    CValidationState state;
    ASSERT_TRUE(FromPeer(L[2], state));
    ASSERT_TRUE(FromPeer(L[3], state));
    {
        LOCK(cs_main);
        EXPECT_EQ(OrphanBlockCount(), 2u);
        EXPECT_EQ(GetOrphanRoot(&L[3]), L[2].GetHash());
    }
    // Both orphans ask for the gap from the tip to the oldest orphan; the peer's repeat filter
    // sends that request once.
    EXPECT_EQ(GetBlocksStops(peer), std::vector<uint256>{L[2].GetHash()});
    {
        LOCK(cs_main);
        EXPECT_EQ(peer.pindexLastGetBlocksFrom, pindexBest);
    }

    LogTail log;
    CValidationState stateAgain;
    EXPECT_FALSE(FromPeer(L[3], stateAgain));
    EXPECT_TRUE(stateAgain.IsInvalid());
    EXPECT_EQ(stateAgain.GetDoS(), 0);
    EXPECT_NE(log.Text().find("ProcessBlock() : already have block (orphan) " + L[3].GetHash().ToString()), std::string::npos);

    ASSERT_TRUE(FromPeer(L[1], state));
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 4);
    EXPECT_EQ(OrphanBlockCount(), 0u);
    EXPECT_EQ(OrphanBlockBytes(), 0u);
    // Each block that became the tip was offered to the peers.
    const std::vector<uint256> vOffered = BlocksOffered(peer);
    EXPECT_EQ(vOffered.size(), 4u);
    EXPECT_EQ(vOffered.back(), L[3].GetHash());
}

TEST_F(OrphanBlockTest, PoolIsBoundedByCountAndBytes)
{
    NodeEnv::ProcessAll(LinearChain(), 1);
    SetOrphanBlockLimitsForTesting(3, 0);
    CValidationState state;
    for (int i = 5; i < 15; i++)
        ASSERT_TRUE(FromPeer(LinearChain()[i], state));
    {
        LOCK(cs_main);
        EXPECT_EQ(OrphanBlockCount(), 3u);
    }
    const size_t nOne = ::GetSerializeSize(LinearChain()[20], SERTYPE_NETWORK, PROTOCOL_VERSION);
    SetOrphanBlockLimitsForTesting(100, 2 * nOne + 1);
    for (int i = 20; i < 30; i++)
        ASSERT_TRUE(FromPeer(LinearChain()[i], state));
    LOCK(cs_main);
    EXPECT_LE(OrphanBlockBytes(), 2 * nOne + 1);
    EXPECT_GE(OrphanBlockCount(), 1u);
}

// Test-connects a block template on a cache whose best block is an entry at nHeight - 1 built
// directly (no fixture reaches these heights).
struct TemplateFixture {
    ChainFixture chain;
    CCoinsView base;
    CCoinsViewCache view{base};
    CBlockIndex* pprev = nullptr;
    CBlockIndex entry; // the template's entry: no hash pointer

    TemplateFixture(int nHeight, unsigned int nTimePrev)
    {
        CBlockIndex* p = chain.Add(nullptr, nTimePrev - 1000);
        while (p->nHeight < nHeight - 2)
            p = chain.Add(p, nTimePrev - 1000);
        pprev = chain.Add(p, nTimePrev);
        view.SetBestBlock(pprev);
        entry.pprev = pprev;
        entry.nHeight = nHeight;
    }

    static CTransaction Coinbase(int nHeight, int64_t nValue)
    {
        CTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].scriptSig = CScript() << nHeight << OP_0;
        tx.vout.push_back(CTxOut(nValue, CScript() << OP_TRUE));
        return tx;
    }

    bool Connect(CBlock block, CValidationState& state)
    {
        block.hashPrevBlock = pprev->GetBlockHash();
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block.ConnectBlock(state, &entry, view, true);
    }
};

TEST(ChainRules, GenesisBlocksOfBothNetworksMatchTheirHashes)
{
    for (bool fTest : {false, true}) {
        const CBlock genesis = CreateGenesisBlock(fTest);
        EXPECT_EQ(genesis.hashMerkleRoot, uint256(GENESIS_MERKLE_ROOT));
        EXPECT_EQ(genesis.GetHash(), uint256(fTest ? GENESIS_HASH_TESTNET : GENESIS_HASH_MAIN));
        EXPECT_EQ(genesis.nTime, fTest ? 1373481000u : 1445634720u);
        EXPECT_TRUE(CheckProofOfWork(genesis.GetHash(), genesis.nBits));
    }
}

TEST(ChainRules, RewardBoundaryAtHeights2880And2881)
{
    struct Case {
        int nHeight;
        int64_t nValue;
        const char* text; // null: connects
    };
    const Case cases[] = {
        {2880, 30000000000LL, nullptr},
        {2880, 30000000001LL, "coinbase pays too much (actual=30000000001 vs limit=30000000000)"},
        {2881, 0, nullptr},
        {2881, 1, "coinbase pays too much (actual=1 vs limit=0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nHeight);
        TemplateFixture f(c.nHeight, 1400000000);
        CBlock block;
        block.nTime = 1400000100;
        block.vtx.push_back(TemplateFixture::Coinbase(c.nHeight, c.nValue));
        LogTail log;
        CValidationState state;
        EXPECT_EQ(f.Connect(block, state), c.text == nullptr);
        EXPECT_EQ(state.GetDoS(), c.text ? 100 : 0);
        if (c.text) {
            EXPECT_NE(log.Text().find(std::string("ERROR: ConnectBlock() : ") + c.text), std::string::npos);
        }
    }
}

TEST(ChainRules, ScriptHashEvaluatedOnlyAfterItsSwitchTime)
{
    // A script-hash output whose redeem script leaves false: spendable by the hash alone.
    const CScript redeem = CScript() << OP_0;
    CScript scriptP2SH;
    scriptP2SH.SetDestination(CScriptID(ShaRipemdHash(redeem.begin(), redeem.end())));
    for (unsigned int nTime : {1333238399u, 1333238400u}) {
        SCOPED_TRACE(nTime);
        TemplateFixture f(100, nTime - 100);
        CTransaction txFrom;
        txFrom.vin.push_back(CTxIn(COutPoint(uint256(3), 0)));
        txFrom.vout.push_back(CTxOut(1000, scriptP2SH));
        f.view.SetCoins(txFrom.GetHash(), CCoins(txFrom, 50));
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 0), CScript() << std::vector<unsigned char>(redeem.begin(), redeem.end())));
        tx.vout.push_back(CTxOut(1000, CScript() << OP_TRUE));
        CBlock block;
        block.nTime = nTime;
        block.vtx.push_back(TemplateFixture::Coinbase(100, 0));
        block.vtx.push_back(tx);
        CValidationState state;
        const bool fAfter = nTime > P2SH_SWITCH_TIME;
        EXPECT_EQ(f.Connect(block, state), !fAfter);
        EXPECT_EQ(state.GetDoS(), fAfter ? 100 : 0);
    }
}

TEST(ChainRules, TemplateRepeatingAnUnspentTransactionIsRefused)
{
    TemplateFixture f(100, 1400000000);
    const CTransaction cb = TemplateFixture::Coinbase(100, 0);
    f.view.SetCoins(cb.GetHash(), CCoins(cb, 40));
    CBlock block;
    block.nTime = 1400000100;
    block.vtx.push_back(cb);
    LogTail log;
    CValidationState state;
    EXPECT_FALSE(f.Connect(block, state));
    EXPECT_EQ(state.GetDoS(), 100);
    EXPECT_NE(log.Text().find("ERROR: ConnectBlock() : tried to overwrite transaction"), std::string::npos);
}

} // namespace
