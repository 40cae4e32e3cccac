// Synchronized checkpoints between two ostrine-testnode processes on loopback: a checkpoint a
// peer hands to node A is accepted, stored and relayed to node B, while refused ones reach no
// one; a checkpoint on a block A lacks waits until the sender serves that block; and a master
// node signs and sends its own checkpoint after a peer's block. Each node is watched through
// peers of its own, which receive what it relays.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/hash.h"
#include "crypto/key.h"
#include "node/leveldb.h"
#include "test/support/node/nodeenv_fixture.h"
#include "node/synccheckpoint.h"
#include "test/support/node/peernodes_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/net/wirepeer_fixture.h"
#include "util/streams.h"

namespace {

CService Loopback(int nPort)
{
    return CService("127.0.0.1", nPort);
}

// A checkpoint message carrying the payload, signed with key.
CSyncCheckpoint SignedPayload(const std::vector<unsigned char>& vchPayload, const CKey& key = CheckpointMasterKey())
{
    CSyncCheckpoint checkpoint;
    checkpoint.vchPayload = vchPayload;
    CKey signer = key;
    EXPECT_TRUE(signer.Sign(Hash2(vchPayload.begin(), vchPayload.end()), checkpoint.vchSignature));
    return checkpoint;
}

// The signed bytes of a checkpoint on hash.
std::vector<unsigned char> Payload(const uint256& hash)
{
    CSyncCheckpointBody body;
    body.hashCheckpoint = hash;
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << body;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// A checkpoint on hash signed with key, as the master sends it.
CSyncCheckpoint Signed(const uint256& hash, const CKey& key = CheckpointMasterKey())
{
    return SignedPayload(Payload(hash), key);
}

// The next "checkpoint" the node sends this peer, its body read from a verified signature.
// False (with the reason in strWhy) when none comes or its signature is not the master's.
bool NextCheckpoint(WirePeer& peer, CSyncCheckpoint& checkpoint, std::string& strWhy, int nMillis = 30000)
{
    WireMessage msg;
    if (!peer.WaitFor("checkpoint", msg, nMillis)) {
        strWhy = peer.strError;
        return false;
    }
    checkpoint.SetNull();
    msg.payload >> checkpoint;
    if (!checkpoint.CheckSignature()) {
        strWhy = "not signed with the master key";
        return false;
    }
    return true;
}

// The end of the log line of both ways a checkpoint becomes current: at once when its block is
// known, or when the block of a pending one arrives.
std::string CurrentLine(const uint256& hash)
{
    return "sync-checkpoint at " + hash.ToString() + "\n";
}

// The checkpoint record of a stopped node's block-tree store.
bool StoredCheckpoint(const PeerNode& node, uint256& hash)
{
    CLevelDB db(node.dir / "testnet" / "blocks" / "index", 1 << 20);
    return db.Read('P', hash);
}

// Node A listening with the first nBlocks of the linear fixture chain imported and node B, also
// listening, connected to A and synced to the same tip. Options in vExtraA go to A alone.
class TwoNodes
{
public:
    TwoNodes(const boost::filesystem::path& base, size_t nBlocks, const std::vector<std::string>& vExtraA = {})
        : nodeA(base, "a"), nodeB(base, "b"), pathImport(base / "chain.dat"), vExtra(vExtraA),
          strTip(TipLine((int)nBlocks, LinearChain()[nBlocks - 1]))
    {
        WriteBlockRecords(pathImport, std::vector<CBlock>(LinearChain().begin(), LinearChain().begin() + nBlocks));
    }

    // Starts both; false with the reason in strError.
    bool Start()
    {
        std::vector<std::string> vArgsA = {"-loadblock=" + pathImport.string()};
        vArgsA.insert(vArgsA.end(), vExtra.begin(), vExtra.end());
        if (!nodeA.Start(vArgsA, {"127.0.0.1"}))
            return Fail("A did not start: " + nodeA.strError);
        if (!nodeA.WaitForTip(strTip))
            return Fail("A's tip: " + nodeA.Tip());
        if (!nodeB.Start({"-connect=127.0.0.1:" + std::to_string(nodeA.nPort)}, {"127.0.0.1"}))
            return Fail("B did not start: " + nodeB.strError);
        if (!nodeB.WaitForTip(strTip))
            return Fail("B's tip: " + nodeB.Tip());
        return true;
    }

    PeerNode nodeA, nodeB;
    const boost::filesystem::path pathImport;
    const std::vector<std::string> vExtra;
    const std::string strTip;
    std::string strError;

private:
    bool Fail(const std::string& strWhy)
    {
        strError = strWhy;
        return false;
    }
};

} // namespace

TEST(PeerCheckpoint, AcceptedStoredAndRelayedWhileRefusedOnesGoNowhere)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    TwoNodes nodes(dir.path(), 60);
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    PeerNode& nodeA = nodes.nodeA;
    PeerNode& nodeB = nodes.nodeB;

    WirePeer sender, watchA, watchB;
    ASSERT_TRUE(sender.Open(Loopback(nodeA.nPort))) << sender.strError;
    ASSERT_TRUE(watchA.Open(Loopback(nodeA.nPort))) << watchA.strError;
    ASSERT_TRUE(watchB.Open(Loopback(nodeB.nPort))) << watchB.strError;

    // Refused for their signature or their bytes: nothing becomes current and nothing is
    // relayed, which the watchers see below, as the first checkpoint they receive is the good
    // one sent after these. The sender stays connected.
    const uint256 h55 = vChain[54].GetHash(), h58 = vChain[57].GetHash(), h50 = vChain[49].GetHash();
    CKey other;
    other.MakeNewKey(false);
    CSyncCheckpoint tampered = Signed(h55);
    tampered.vchPayload[4] ^= 1; // the hash now names another block
    std::vector<unsigned char> vchShort = Payload(h55);
    vchShort.pop_back();
    const char* const BAD_SIGNATURE = "ERROR: CSyncCheckpoint::CheckSignature() : verify signature failed\n";
    struct Refusal {
        const char* name;
        CSyncCheckpoint checkpoint;
        std::string strLog;
    };
    const Refusal refusals[] = {
        {"signed with another key", Signed(h55, other), BAD_SIGNATURE},
        {"payload changed after signing", tampered, BAD_SIGNATURE},
        {"signed payload one byte short", SignedPayload(vchShort),
         "Exception 'CDataStream::read() : end of data' caught, normally caused by a message being shorter than its "
         "stated length\n"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        const size_t nLogBefore = nodeA.Log().size();
        ASSERT_TRUE(sender.Send("checkpoint", c.checkpoint));
        ASSERT_TRUE(sender.Sync()) << sender.strError;
        const std::string strLog = nodeA.Log().substr(nLogBefore);
        EXPECT_NE(strLog.find(c.strLog), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find("sync-checkpoint"), std::string::npos) << strLog;
    }

    // A checkpoint on a block of A's chain becomes current on A, then on B, and both pass on the
    // master's very message.
    const CSyncCheckpoint good = Signed(h55);
    ASSERT_TRUE(sender.Send("checkpoint", good));
    EXPECT_TRUE(nodeA.WaitForLog("ProcessSyncCheckpoint: " + CurrentLine(h55))) << nodeA.Log();
    std::string strWhy;
    CSyncCheckpoint relayed;
    ASSERT_TRUE(NextCheckpoint(watchA, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h55);
    EXPECT_EQ(relayed.vchPayload, good.vchPayload);
    EXPECT_EQ(relayed.vchSignature, good.vchSignature);
    EXPECT_TRUE(nodeB.WaitForLog("ProcessSyncCheckpoint: " + CurrentLine(h55))) << nodeB.Log();
    ASSERT_TRUE(NextCheckpoint(watchB, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h55);
    EXPECT_EQ(relayed.vchSignature, good.vchSignature);
    EXPECT_EQ(nodeB.Log().find("CheckSignature"), std::string::npos) << "a refused checkpoint reached B";
    // The sender is known to have it: A does not send it back.
    ASSERT_TRUE(sender.Sync()) << sender.strError;
    WireMessage msg;
    EXPECT_FALSE(sender.WaitFor("checkpoint", msg, 0)) << sender.SeenText();

    // An older checkpoint on the same chain is refused without a word and goes nowhere; the
    // next one the watchers receive is the newer one sent after it.
    ASSERT_TRUE(sender.Send("checkpoint", Signed(h50)));
    ASSERT_TRUE(sender.Send("checkpoint", Signed(h58)));
    ASSERT_TRUE(NextCheckpoint(watchA, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h58);
    ASSERT_TRUE(NextCheckpoint(watchB, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h58);
    EXPECT_EQ(nodeA.Log().find(CurrentLine(h50)), std::string::npos);
    EXPECT_EQ(nodeB.Log().find(CurrentLine(h50)), std::string::npos);

    // A peer that connects now is not sent the current checkpoint at connection.
    WirePeer late;
    ASSERT_TRUE(late.Open(Loopback(nodeA.nPort))) << late.strError;
    ASSERT_TRUE(late.Sync()) << late.strError;
    EXPECT_FALSE(late.WaitFor("checkpoint", msg, 0)) << late.SeenText();

    // A keeps the current checkpoint in its block-tree store.
    ASSERT_TRUE(nodeB.Stop()) << nodeB.strError;
    ASSERT_TRUE(nodeA.Stop()) << nodeA.strError;
    uint256 hashStored;
    ASSERT_TRUE(StoredCheckpoint(nodeA, hashStored));
    EXPECT_EQ(hashStored, h58);

    // The record is not read back: restarted, A has no current checkpoint, so the older one
    // that was refused before is accepted now.
    ASSERT_TRUE(nodeA.Start({}, {"127.0.0.1"})) << nodeA.strError;
    ASSERT_EQ(nodeA.Tip(), nodes.strTip);
    WirePeer again;
    ASSERT_TRUE(again.Open(Loopback(nodeA.nPort))) << again.strError;
    ASSERT_TRUE(again.Send("checkpoint", Signed(h50)));
    EXPECT_TRUE(nodeA.WaitForLog("ProcessSyncCheckpoint: " + CurrentLine(h50))) << nodeA.Log();
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    ASSERT_TRUE(StoredCheckpoint(nodeA, hashStored));
    EXPECT_EQ(hashStored, h50);
}

TEST(PeerCheckpoint, PendingUntilTheSenderServesItsBlockThenRelayed)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    TwoNodes nodes(dir.path(), 59);
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    PeerNode& nodeA = nodes.nodeA;
    PeerNode& nodeB = nodes.nodeB;

    WirePeer sender, watchB;
    ASSERT_TRUE(sender.Open(Loopback(nodeA.nPort))) << sender.strError;
    ASSERT_TRUE(watchB.Open(Loopback(nodeB.nPort))) << watchB.strError;

    // Block 60 is not known to A: the checkpoint waits, and A asks the sender for the blocks up
    // to it and for the block itself, though the sender never announced it.
    const uint256 h60 = vChain[59].GetHash();
    const CSyncCheckpoint checkpoint = Signed(h60);
    ASSERT_TRUE(sender.Send("checkpoint", checkpoint));
    ASSERT_TRUE(sender.Sync()) << sender.strError;
    EXPECT_NE(nodeA.Log().find("ProcessSyncCheckpoint: pending for sync-checkpoint " + h60.ToString() + "\n"), std::string::npos)
        << nodeA.Log();
    WireMessage msg;
    ASSERT_TRUE(sender.WaitFor(
        [&](const WireMessage& m) {
            if (m.strCommand != "getblocks")
                return false;
            CDataStream ss(m.payload);
            int nLocatorVersion = 0;
            std::vector<uint256> vLocator;
            uint256 hashStop;
            ss >> nLocatorVersion >> vLocator >> hashStop;
            return hashStop == h60 && !vLocator.empty() && vLocator.front() == vChain[58].GetHash();
        },
        msg, 10000))
        << sender.strError;
    ASSERT_TRUE(sender.WaitFor([&](const WireMessage& m) { return m.strCommand == "getdata" && WirePeer::Holds(m, CInv(INV_BLOCK, h60)); },
                               msg, 10000))
        << sender.strError;
    EXPECT_EQ(nodeA.Log().find(CurrentLine(h60)), std::string::npos);
    EXPECT_EQ(nodeA.Tip(), nodes.strTip);

    // With the block the checkpoint becomes current on A and travels on to B.
    ASSERT_TRUE(sender.Send("block", vChain[59]));
    const std::string strTip = TipLine(60, vChain[59]);
    EXPECT_TRUE(nodeA.WaitForTip(strTip)) << nodeA.Tip();
    EXPECT_TRUE(nodeA.WaitForLog("AcceptPendingSyncCheckpoint : " + CurrentLine(h60))) << nodeA.Log();
    EXPECT_TRUE(nodeB.WaitForTip(strTip)) << nodeB.Tip();
    EXPECT_TRUE(nodeB.WaitForLog(CurrentLine(h60))) << nodeB.Log();
    std::string strWhy;
    CSyncCheckpoint relayed;
    ASSERT_TRUE(NextCheckpoint(watchB, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h60);
    EXPECT_EQ(relayed.vchSignature, checkpoint.vchSignature);

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    uint256 hashStored;
    ASSERT_TRUE(StoredCheckpoint(nodeA, hashStored));
    EXPECT_EQ(hashStored, h60);
}

TEST(PeerCheckpoint, MasterNodeSignsAndSendsACheckpointAfterAPeersBlock)
{
    TempDir dir;
    const std::vector<CBlock>& vChain = LinearChain();
    const std::string strKey = CheckpointMasterKeyText();
    boost::filesystem::create_directories(dir.path() / "a");
    {
        std::ofstream conf((dir.path() / "a" / "dazuzedezuv.conf").string(), std::ios::trunc);
        conf << "checkpointkey=" << strKey << "\n";
    }
    TwoNodes nodes(dir.path(), 59, {"-checkpointdepth=0"});
    ASSERT_TRUE(nodes.Start()) << nodes.strError;
    PeerNode& nodeA = nodes.nodeA;
    PeerNode& nodeB = nodes.nodeB;

    WirePeer sender, watchB;
    ASSERT_TRUE(sender.Open(Loopback(nodeA.nPort))) << sender.strError;
    ASSERT_TRUE(watchB.Open(Loopback(nodeB.nPort))) << watchB.strError;

    // The imported blocks came from no peer, so no checkpoint was made for them.
    EXPECT_EQ(nodeA.Log().find("SendSyncCheckpoint"), std::string::npos) << nodeA.Log();

    // At depth 0 the peer's block itself is checkpointed, signed with the master key.
    const uint256 h60 = vChain[59].GetHash();
    ASSERT_TRUE(sender.SendBlockWhenAsked(vChain[59])) << sender.strError;
    EXPECT_TRUE(nodeA.WaitForLog("SendSyncCheckpoint: hashCheckpoint=" + h60.ToString() + "\n")) << nodeA.Log();
    EXPECT_TRUE(nodeA.WaitForLog("ProcessSyncCheckpoint: " + CurrentLine(h60))) << nodeA.Log();
    std::string strWhy;
    CSyncCheckpoint sent;
    ASSERT_TRUE(NextCheckpoint(sender, sent, strWhy)) << strWhy;
    EXPECT_EQ(sent.hashCheckpoint, h60);

    // B accepts it (before or after the block, whichever reaches it first) and passes it on.
    const std::string strTip = TipLine(60, vChain[59]);
    EXPECT_TRUE(nodeB.WaitForTip(strTip)) << nodeB.Tip();
    EXPECT_TRUE(nodeB.WaitForLog(CurrentLine(h60))) << nodeB.Log();
    CSyncCheckpoint relayed;
    ASSERT_TRUE(NextCheckpoint(watchB, relayed, strWhy)) << strWhy;
    EXPECT_EQ(relayed.hashCheckpoint, h60);
    EXPECT_EQ(relayed.vchSignature, sent.vchSignature);

    EXPECT_TRUE(nodeB.Stop()) << nodeB.strError;
    EXPECT_TRUE(nodeA.Stop()) << nodeA.strError;
    // The key never reaches the log.
    EXPECT_EQ(nodeA.Log().find(strKey.substr(0, 20)), std::string::npos);
}
