// Relay between two ostrine-testnode processes on loopback: transactions a peer hands to node A
// (a child before its parent included) reach node B's memory pool, a block a peer offers to A
// reaches B's chain, and so does a longer branch that each node first meets as an orphan block.
// Node B is watched through a peer of its own.
#include <gtest/gtest.h>

#include <set>

#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/node/peernodes_fixture.h"
#include "script/script.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "primitives/transaction.h"
#include "test/support/net/wirepeer_fixture.h"

namespace {

CService Loopback(int nPort)
{
    return CService("127.0.0.1", nPort);
}

// The transaction ids a node announces in answer to "mempool". An empty pool sends no "inv",
// so the pong that follows closes the answer; announcements of newly accepted transactions
// arriving meanwhile name pool members too. False when the peer lost its connection.
bool AskPool(WirePeer& peer, std::set<uint256>& setPool)
{
    setPool.clear();
    WireMessage msg;
    while (peer.WaitFor("inv", msg, 0)) {
    }
    if (!peer.Send("mempool") || !peer.Sync())
        return false;
    while (peer.WaitFor("inv", msg, 0))
        for (const CInv& inv : WirePeer::Inventory(msg))
            if (inv.nInvType == INV_TX)
                setPool.insert(inv.hashItem);
    return true;
}

// Answers a node's "getdata" for blocks announced in one "inv", as a peer holding them does.
bool ServeBlocks(WirePeer& peer, const std::vector<CBlock>& vBlocks)
{
    std::vector<CInv> vInv;
    for (const CBlock& block : vBlocks)
        vInv.push_back(CInv(INV_BLOCK, block.GetHash()));
    if (!peer.Send("inv", vInv))
        return false;
    std::set<uint256> setSent;
    while (setSent.size() < vBlocks.size()) {
        WireMessage msg;
        if (!peer.WaitFor("getdata", msg, 60000))
            return false;
        for (const CInv& inv : WirePeer::Inventory(msg))
            for (const CBlock& block : vBlocks)
                if (inv.nInvType == INV_BLOCK && inv.hashItem == block.GetHash() && setSent.insert(inv.hashItem).second &&
                    !peer.Send("block", block))
                    return false;
    }
    return true;
}

} // namespace

TEST(PeerRelay, TransactionsAndAnOrphanReachThePoolOfTheOtherNode)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    ASSERT_EQ(vChain.size(), 60u);
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);
    const std::string strTip = TipLine(60, vChain.back());

    // B syncs from A before anything else, so the two are connected and B is past its start-up.
    PeerNode nodeA(dir.path(), "a"), nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeA.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"})) << nodeA.strError;
    ASSERT_TRUE(nodeA.WaitForTip(strTip)) << nodeA.Tip();
    ASSERT_TRUE(nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA.nPort)}, {"127.0.0.1"})) << nodeB.strError;
    ASSERT_TRUE(nodeB.WaitForTip(strTip)) << nodeB.Tip();

    // The coinbase of block 10 pays fixture key 0; the parent splits it, the child spends the
    // parent's first output.
    const CTransaction& txCoinbase = vChain[9].vtx[0];
    const int64_t nHalf = (txCoinbase.vout[0].nValue - 100000) / 2;
    const CTransaction txParent = SpendFixtureOutput(txCoinbase, 0, {CTxOut(nHalf, FixtureP2PKH(1)), CTxOut(nHalf, FixtureP2PKH(2))});
    const CTransaction txChild = SpendFixtureOutput(txParent, 0, {CTxOut(nHalf - 100000, FixtureP2PKH(3))});
    const uint256 hashParent = txParent.GetHash(), hashChild = txChild.GetHash();

    WirePeer toA, toB;
    ASSERT_TRUE(toA.Open(Loopback(nodeA.nPort))) << toA.strError;
    ASSERT_TRUE(toB.Open(Loopback(nodeB.nPort))) << toB.strError;
    EXPECT_EQ(toA.nPeerStartHeight, 60);

    // The child first: A cannot place it yet and keeps it as an orphan, out of its pool and
    // not handed out.
    std::set<uint256> setPool;
    ASSERT_TRUE(toA.Send("tx", txChild));
    ASSERT_TRUE(toA.Sync()) << toA.strError;
    EXPECT_NE(nodeA.Log().find("stored orphan tx " + hashChild.ToString()), std::string::npos) << nodeA.Log();
    ASSERT_TRUE(AskPool(toA, setPool)) << toA.strError;
    EXPECT_TRUE(setPool.empty());
    WireMessage msg;
    ASSERT_TRUE(toA.Send("getdata", std::vector<CInv>(1, CInv(INV_TX, hashChild))));
    ASSERT_TRUE(toA.WaitFor("notfound", msg, 60000)) << toA.strError;
    EXPECT_TRUE(WirePeer::Holds(msg, CInv(INV_TX, hashChild)));

    // The parent, with bytes after it in the message: A accepts it, then the orphan that waited
    // on it, and relays both, the parent without the extra bytes.
    ASSERT_TRUE(toA.Send("tx", txParent, (uint32_t)0xdeadbeef));
    ASSERT_TRUE(toA.Sync()) << toA.strError;
    const std::string strLog = nodeA.Log();
    const unsigned int nParentSize = ::GetSerializeSize(txParent, SERTYPE_NETWORK, PROTOCOL_VERSION);
    EXPECT_NE(strLog.find(strprintf("truncating oversized TX %s (%u -> %u)", hashParent.ToString().c_str(), nParentSize + 4, nParentSize)),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("   accepted orphan tx " + hashChild.ToString()), std::string::npos) << strLog;
    ASSERT_TRUE(AskPool(toA, setPool)) << toA.strError;
    EXPECT_EQ(setPool, (std::set<uint256>{hashParent, hashChild}));
    ASSERT_TRUE(toA.Send("getdata", std::vector<CInv>(1, CInv(INV_TX, hashParent))));
    ASSERT_TRUE(toA.WaitFor("tx", msg, 60000)) << toA.strError;
    EXPECT_EQ(msg.payload.size(), nParentSize);

    EXPECT_TRUE(WaitFor([&] { return AskPool(toB, setPool) && setPool.size() == 2; }, 30000, 20))
        << toB.strError << "; B's pool has " << setPool.size();
    EXPECT_EQ(setPool, (std::set<uint256>{hashParent, hashChild}));

    // B hands out the very transactions it holds.
    ASSERT_TRUE(toB.Send("getdata", std::vector<CInv>{CInv(INV_TX, hashParent), CInv(INV_TX, hashChild)}));
    for (const uint256& hash : {hashParent, hashChild}) {
        ASSERT_TRUE(toB.WaitFor("tx", msg, 60000)) << toB.strError;
        CTransaction tx;
        msg.payload >> tx;
        EXPECT_EQ(tx.GetHash(), hash);
    }

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
}

TEST(PeerRelay, ABlockOfferedToOneNodeReachesTheOther)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    ASSERT_EQ(vChain.size(), 60u);
    // A starts one block short of the fixture chain; B starts empty and syncs from A.
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, std::vector<CBlock>(vChain.begin(), vChain.end() - 1));

    PeerNode nodeA(dir.path(), "a"), nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeA.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"})) << nodeA.strError;
    ASSERT_TRUE(nodeA.WaitForTip(TipLine(59, vChain[58]))) << nodeA.Tip();
    ASSERT_TRUE(nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA.nPort)})) << nodeB.strError;
    ASSERT_TRUE(nodeB.WaitForTip(TipLine(59, vChain[58]))) << nodeB.Tip();

    WirePeer toA;
    ASSERT_TRUE(toA.Open(Loopback(nodeA.nPort))) << toA.strError;
    ASSERT_TRUE(toA.SendBlockWhenAsked(vChain[59])) << toA.strError;

    const std::string strTip = TipLine(60, vChain[59]);
    EXPECT_TRUE(nodeA.WaitForTip(strTip)) << nodeA.Tip();
    EXPECT_TRUE(nodeB.WaitForTip(strTip)) << nodeB.Tip();
    EXPECT_EQ(nodeB.Tip(), nodeA.Tip());
    EXPECT_NE(nodeA.Log().find("received block " + vChain[59].GetHash().ToString()), std::string::npos);
    EXPECT_NE(nodeB.Log().find("received block " + vChain[59].GetHash().ToString()), std::string::npos);

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    EXPECT_EQ(nodeA.child->result.strOut, "tip " + strTip);
    EXPECT_EQ(nodeB.child->result.strOut, "tip " + strTip);
}

TEST(PeerRelay, ABranchThatOvertakesReachesTheOtherNodeThroughItsOrphan)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const std::vector<CBlock>& vFork = ForkChain(); // blocks 59 to 61 on block 58
    ASSERT_EQ(vFork.size(), 3u);
    const boost::filesystem::path pathImport = dir.path() / "chain.dat";
    WriteBlockRecords(pathImport, vChain);

    PeerNode nodeA(dir.path(), "a"), nodeB(dir.path(), "b");
    ASSERT_TRUE(nodeA.Start({"-loadblock=" + pathImport.string()}, {"127.0.0.1"})) << nodeA.strError;
    ASSERT_TRUE(nodeA.WaitForTip(TipLine(60, vChain[59]))) << nodeA.Tip();
    ASSERT_TRUE(nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA.nPort)})) << nodeB.strError;
    ASSERT_TRUE(nodeB.WaitForTip(TipLine(60, vChain[59]))) << nodeB.Tip();

    // The branch's last block alone is an orphan to A, which asks this peer for what leads to it.
    WirePeer toA;
    ASSERT_TRUE(toA.Open(Loopback(nodeA.nPort))) << toA.strError;
    ASSERT_TRUE(toA.SendBlockWhenAsked(vFork[2])) << toA.strError;
    WireMessage msg;
    ASSERT_TRUE(toA.WaitFor("getblocks", msg, 60000)) << toA.strError;
    int nLocatorVersion = 0;
    std::vector<uint256> vLocator;
    uint256 hashStop;
    msg.payload >> nLocatorVersion >> vLocator >> hashStop;
    ASSERT_FALSE(vLocator.empty());
    EXPECT_EQ(vLocator.front(), vChain[59].GetHash());
    EXPECT_EQ(hashStop, vFork[2].GetHash());
    EXPECT_NE(nodeA.Log().find("ProcessBlock: ORPHAN BLOCK, prev=" + vFork[1].GetHash().ToString()), std::string::npos);

    // With the two blocks before it A moves onto the longer branch, and so does B: it too gets
    // the new tip first, as an orphan, and fetches the rest from A.
    ASSERT_TRUE(ServeBlocks(toA, {vFork[0], vFork[1]})) << toA.strError;
    const std::string strTip = TipLine(61, vFork[2]);
    EXPECT_TRUE(nodeA.WaitForTip(strTip)) << nodeA.Tip();
    EXPECT_TRUE(nodeB.WaitForTip(strTip)) << nodeB.Tip();
    EXPECT_NE(nodeB.Log().find("ProcessBlock: ORPHAN BLOCK, prev=" + vFork[1].GetHash().ToString()), std::string::npos);

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    EXPECT_EQ(nodeB.child->result.strOut, "tip " + strTip);
}
