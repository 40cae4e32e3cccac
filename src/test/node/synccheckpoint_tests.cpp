// Synchronized checkpoints signed with the test network's master key (a test-only fixture key):
// acceptance, refusal, pending checkpoints that become current when their block is processed,
// the switch to a checkpointed side branch, the fork and inconsistency warnings, the master
// node's automatic checkpoints, the stored master key record, the master key's set-up and its
// refusal on the command line.
#include <gtest/gtest.h>

#include "script/base58.h"
#include "crypto/hash.h"
#include "crypto/key.h"
#include "node/main.h"
#include "net/net.h"
#include "node/msghandler.h"
#include "node/synccheckpoint.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <string>
#include <vector>

namespace {

const char* const FORK_WARNING = "Warning: checkpoint on different blockchain fork, contact developers to resolve the issue";
const char* const INCONSISTENT_WARNING =
    "WARNING: Inconsistent checkpoint found! Stop enforcing checkpoints and notify developers to resolve the issue.";

SecureKeyText SecretText(bool fTestNetVersion)
{
    const std::string str = CheckpointMasterKeyText(fTestNetVersion);
    return SecureKeyText(str.begin(), str.end());
}

// The tip's hash, read under cs_main.
uint256 TipHash()
{
    LOCK(cs_main);
    return hashBestChain;
}

CSyncCheckpoint Signed(const uint256& hash, CKey key = CheckpointMasterKey())
{
    CSyncCheckpoint checkpoint;
    checkpoint.hashCheckpoint = hash;
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << (CSyncCheckpointBody&)checkpoint;
    checkpoint.vchPayload.assign(ss.begin(), ss.end());
    EXPECT_TRUE(key.Sign(Hash2(checkpoint.vchPayload.begin(), checkpoint.vchPayload.end()), checkpoint.vchSignature));
    checkpoint.hashCheckpoint = 0; // as received: the body is read from the payload
    return checkpoint;
}

// Two peers in the node list for the life of the object: one that sends, one that only listens.
struct TwoPeers {
    CNode sender{INVALID_SOCKET, CAddress(CService("10.0.0.1", 22554)), "", true};
    CNode other{INVALID_SOCKET, CAddress(CService("10.0.0.2", 22554)), "", true};
    TwoPeers()
    {
        sender.nVersion = other.nVersion = PROTOCOL_VERSION;
        LOCK(cs_vNodes);
        vNodes.push_back(&sender);
        vNodes.push_back(&other);
    }
    ~TwoPeers()
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
    TwoPeers(const TwoPeers&) = delete;
    TwoPeers& operator=(const TwoPeers&) = delete;

    bool SendCheckpoint(const CSyncCheckpoint& checkpoint)
    {
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << checkpoint;
        LOCK2(sender.cs_vRecvMsg, cs_main); // the message thread's order
        return ProcessMessage(&sender, "checkpoint", ss);
    }
    bool SendBlock(const CBlock& blockIn)
    {
        CBlock block = blockIn;
        CValidationState state;
        LOCK(cs_main);
        return ProcessBlock(state, &sender, &block);
    }
    bool SenderAskedFor(const uint256& hash) const
    {
        for (const auto& item : sender.mapRequestsDue)
            if (item.second.nInvType == INV_BLOCK && item.second.hashItem == hash)
                return true;
        return false;
    }
};

class SyncCheckpoint : public ::testing::Test
{
protected:
    NodeEnv env;
    void SetUp() override
    {
        Checkpoints::ClearSyncCheckpointState();
        NodeEnv::ProcessAll(LinearChain(), 6);
    }
    void TearDown() override
    {
        Checkpoints::ClearSyncCheckpointState();
        CSyncCheckpoint::strMasterPrivKey.clear();
        SetArg("-checkpointdepth", "-1");
        fImporting = false;
        SetMockTime(0);
    }
    // Ends the initial download for the current tip: it must have stayed unchanged ten seconds.
    static void LeaveInitialDownload()
    {
        const int64_t nNow = GetTime() + 1000;
        SetMockTime(nNow);
        IsInitialBlockDownload();
        SetMockTime(nNow + 10);
        ASSERT_FALSE(IsInitialBlockDownload());
    }
    // Linear blocks after the six of SetUp, up to and including height nHeight.
    static void LinearUpTo(int nHeight)
    {
        for (int i = 6; i < nHeight; i++)
            ASSERT_TRUE(NodeEnv::Process(LinearChain()[i])) << "block " << i;
    }
    static uint256 Tip()
    {
        LOCK(cs_main);
        return hashBestChain;
    }
    static bool Offer(const uint256& hash, CNode* pfrom = nullptr)
    {
        LOCK(cs_main);
        CSyncCheckpoint checkpoint = Signed(hash);
        return checkpoint.ProcessSyncCheckpoint(pfrom);
    }
};

TEST_F(SyncCheckpoint, AcceptsDescendantsAndRefusesOlderOrRepeated)
{
    const uint256 h2 = LinearChain()[1].GetHash(), h4 = LinearChain()[3].GetHash();
    // With no current checkpoint, any known block is accepted, even one below the tip.
    EXPECT_TRUE(Offer(h4));
    EXPECT_EQ(h4, Checkpoints::hashSyncCheckpoint);
    uint256 hashStored;
    EXPECT_TRUE(pblocktree->ReadSyncCheckpoint(hashStored));
    EXPECT_EQ(h4, hashStored);
    // The same one again and an older one on the chain are refused silently.
    LogTail log;
    EXPECT_FALSE(Offer(h4));
    EXPECT_FALSE(Offer(h2));
    EXPECT_EQ(h4, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(0, Checkpoints::hashInvalidCheckpoint);
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos);
    // A descendant replaces it.
    {
        LOCK(cs_main);
        EXPECT_TRUE(Offer(hashBestChain));
        EXPECT_EQ(hashBestChain, Checkpoints::hashSyncCheckpoint);
    }
}

TEST_F(SyncCheckpoint, BadSignaturesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        CSyncCheckpoint checkpoint;
        const char* pszLog;
    };
    CKey other;
    other.MakeNewKey(false);
    const uint256 hashTip = TipHash();
    CSyncCheckpoint tampered = Signed(hashTip);
    tampered.vchPayload[10] ^= 1;
    const Case cases[] = {
        {"other key", Signed(hashTip, other), "CSyncCheckpoint::CheckSignature() : verify signature failed"},
        {"tampered payload", tampered, "CSyncCheckpoint::CheckSignature() : verify signature failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogTail log;
        CSyncCheckpoint checkpoint = c.checkpoint;
        LOCK(cs_main);
        EXPECT_FALSE(checkpoint.ProcessSyncCheckpoint(nullptr));
        EXPECT_NE(log.Text().find(c.pszLog), std::string::npos);
        EXPECT_EQ(0, Checkpoints::hashSyncCheckpoint);
    }
}

TEST_F(SyncCheckpoint, PendingUntilItsBlockArrivesFromAPeer)
{
    TwoPeers peers;
    const uint256 h8 = LinearChain()[7].GetHash();
    LogTail log;
    EXPECT_FALSE(Offer(h8));
    EXPECT_EQ(h8, Checkpoints::hashPendingCheckpoint);
    EXPECT_NE(log.Text().find("ProcessSyncCheckpoint: pending for sync-checkpoint " + h8.ToString()), std::string::npos);
    EXPECT_FALSE(peers.SenderAskedFor(h8)); // no sender to ask

    // During the initial download a peer's block does not make the node ask for the pending one.
    fImporting = true;
    ASSERT_TRUE(peers.SendBlock(LinearChain()[6]));
    fImporting = false;
    EXPECT_FALSE(peers.SenderAskedFor(h8));
    EXPECT_EQ(h8, Checkpoints::hashPendingCheckpoint);

    // Outside it the sender of any block is asked; the checkpoint's own block makes it current
    // and it goes to every peer.
    LeaveInitialDownload();
    ASSERT_TRUE(peers.SendBlock(LinearChain()[7]));
    EXPECT_TRUE(peers.SenderAskedFor(h8));
    EXPECT_EQ(h8, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(0, Checkpoints::hashPendingCheckpoint);
    EXPECT_NE(log.Text().find("AcceptPendingSyncCheckpoint : sync-checkpoint at " + h8.ToString()), std::string::npos);
    EXPECT_EQ(h8, peers.other.hashKnownCheckpoint);
    uint256 hashStored;
    EXPECT_TRUE(pblocktree->ReadSyncCheckpoint(hashStored));
    EXPECT_EQ(h8, hashStored);
}

TEST_F(SyncCheckpoint, PendingAcceptedOnArrivalKeepsTheTipAndTheNextTipWarns)
{
    LinearUpTo(59);
    const uint256 hashFork59 = ForkChain()[0].GetHash();
    EXPECT_FALSE(Offer(hashFork59));

    // The side block only ties the tip's work: it becomes the checkpoint without a switch.
    ASSERT_TRUE(NodeEnv::Process(ForkChain()[0]));
    EXPECT_EQ(hashFork59, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(LinearChain()[58].GetHash(), Tip());
    EXPECT_EQ("", GetWarnings("statusbar"));

    // A new tip that does not descend from the checkpoint warns, in the status bar only.
    ASSERT_TRUE(NodeEnv::Process(LinearChain()[59]));
    EXPECT_EQ(LinearChain()[59].GetHash(), Tip());
    EXPECT_EQ(FORK_WARNING, GetCheckpointWarning());
    EXPECT_EQ(FORK_WARNING, GetWarnings("statusbar"));
    EXPECT_EQ("", GetWarnings("rpc"));

    // Moving onto the checkpointed branch clears the warning.
    NodeEnv::ProcessAll({ForkChain()[1], ForkChain()[2]});
    EXPECT_EQ(ForkChain()[2].GetHash(), Tip());
    EXPECT_EQ("", GetCheckpointWarning());
    EXPECT_EQ("", GetWarnings("statusbar"));
}

TEST_F(SyncCheckpoint, CheckpointOnAStoredSideBlockMakesItsBranchTheBest)
{
    TwoPeers peers;
    LinearUpTo(60);
    NodeEnv::ProcessAll({ForkChain()[0], ForkChain()[1]}); // ties the linear tip: stays aside
    const uint256 hashFork60 = ForkChain()[1].GetHash();
    ASSERT_EQ(LinearChain()[59].GetHash(), Tip());

    LogTail log;
    EXPECT_TRUE(peers.SendCheckpoint(Signed(hashFork60)));
    EXPECT_EQ(hashFork60, Tip());
    EXPECT_EQ(hashFork60, Checkpoints::hashSyncCheckpoint);
    EXPECT_NE(log.Text().find("REORGANIZE: Connect 2 blocks; .." + hashFork60.ToString()), std::string::npos);
    EXPECT_NE(log.Text().find("ProcessSyncCheckpoint: sync-checkpoint at " + hashFork60.ToString()), std::string::npos);
    EXPECT_EQ(hashFork60, peers.sender.hashKnownCheckpoint);
    EXPECT_EQ(hashFork60, peers.other.hashKnownCheckpoint);
    EXPECT_EQ("", GetCheckpointWarning());
}

TEST_F(SyncCheckpoint, ContradictingCheckpointRaisesTheHighestWarning)
{
    LinearUpTo(59);
    ASSERT_TRUE(NodeEnv::Process(ForkChain()[0]));
    const uint256 hashLinear59 = LinearChain()[58].GetHash(), hashFork59 = ForkChain()[0].GetHash();
    ASSERT_TRUE(Offer(hashLinear59));
    EXPECT_EQ("", GetWarnings("rpc"));

    LogTail log;
    EXPECT_FALSE(Offer(hashFork59)); // same height, other block
    EXPECT_NE(log.Text().find("ValidateSyncCheckpoint: new sync-checkpoint " + hashFork59.ToString() +
                              " is conflicting with current sync-checkpoint " + hashLinear59.ToString()),
              std::string::npos);
    EXPECT_EQ(hashLinear59, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(hashFork59, Checkpoints::hashInvalidCheckpoint);
    // It outranks the misc warning and is the RPC text as well.
    SetMiscWarning("misc");
    EXPECT_EQ(INCONSISTENT_WARNING, GetWarnings("statusbar"));
    EXPECT_EQ(INCONSISTENT_WARNING, GetWarnings("rpc"));
}

TEST_F(SyncCheckpoint, MasterNodeSendsTheAutoSelectedCheckpointAfterAPeerBlock)
{
    TwoPeers peers;
    ASSERT_TRUE(Checkpoints::SetCheckpointPrivKey(SecretText(true)));
    struct Case {
        const char* pszDepth;
        bool fFromPeer;
        int nCheckpointHeight; // -1: none sent
    };
    const Case cases[] = {
        {"-1", true, -1}, // no automatic checkpoints
        {"2", false, -1}, // only after blocks from peers
        {"2", true, 7},   // block 9 arrives: two below it
        {"0", true, 10},  // the new tip itself
    };
    int nBlock = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszDepth) + (c.fFromPeer ? " from a peer" : " from a file"));
        Checkpoints::ClearSyncCheckpointState();
        peers.other.hashKnownCheckpoint = 0;
        SetArg("-checkpointdepth", c.pszDepth);
        const CBlock& block = LinearChain()[nBlock++];
        ASSERT_TRUE(c.fFromPeer ? peers.SendBlock(block) : NodeEnv::Process(block));
        if (c.nCheckpointHeight < 0) {
            EXPECT_EQ(0, Checkpoints::hashSyncCheckpoint);
            EXPECT_EQ(0, peers.other.hashKnownCheckpoint);
            continue;
        }
        const uint256 hashExpected = LinearChain()[c.nCheckpointHeight - 1].GetHash();
        EXPECT_EQ(hashExpected, Checkpoints::hashSyncCheckpoint);
        EXPECT_EQ(hashExpected, peers.other.hashKnownCheckpoint);
        EXPECT_EQ(hashExpected, peers.sender.hashKnownCheckpoint);
    }
}

TEST_F(SyncCheckpoint, StoredMasterKeyRecordResetsTheCheckpointWhenItDiffers)
{
    // A new block index stored the genesis block as the checkpoint and the master key in use.
    uint256 hashStored;
    ASSERT_TRUE(pblocktree->ReadSyncCheckpoint(hashStored));
    EXPECT_EQ(hashGenesisBlock, hashStored);
    std::string strPubKey;
    ASSERT_TRUE(pblocktree->ReadCheckpointPubKey(strPubKey));
    EXPECT_EQ(Checkpoints::MasterPubKey(), strPubKey);

    struct Case {
        const char* name;
        const char* pszStored; // null: no record
        bool fReset;
    };
    const Case cases[] = {
        {"same key", nullptr, false},
        {"another key", "04aa", true},
        {"no record", nullptr, true},
    };
    const uint256 h4 = LinearChain()[3].GetHash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checkpoints::ClearSyncCheckpointState();
        ASSERT_TRUE(Offer(h4));
        if (c.pszStored) {
            ASSERT_TRUE(pblocktree->WriteCheckpointPubKey(c.pszStored));
        } else if (c.fReset) {
            ASSERT_TRUE(pblocktree->Erase('p'));
        }
        LogTail log;
        {
            LOCK(cs_main);
            EXPECT_TRUE(Checkpoints::CheckCheckpointPubKey());
        }
        ASSERT_TRUE(pblocktree->ReadCheckpointPubKey(strPubKey));
        EXPECT_EQ(Checkpoints::MasterPubKey(), strPubKey);
        // The test network's highest hard checkpoint is its genesis block.
        EXPECT_EQ(c.fReset ? hashGenesisBlock : h4, Checkpoints::hashSyncCheckpoint);
        EXPECT_EQ(c.fReset, log.Text().find("ResetSyncCheckpoint: sync-checkpoint reset to " + hashGenesisBlock.ToString()) !=
                                std::string::npos);
    }
}

TEST_F(SyncCheckpoint, ResetToAHardCheckpointNotYetReceivedLeavesItPending)
{
    const uint256 h10 = LinearChain()[9].GetHash();
    const Checkpoints::MapCheckpoints table = {{0, hashGenesisBlock}, {10, h10}};
    const Checkpoints::CheckpointTable data = {&table, (int64_t)LinearChain()[9].nTime, 0, 2880.0};
    Checkpoints::SetTableForTesting(&data);
    {
        LOCK(cs_main);
        EXPECT_TRUE(Checkpoints::ResetSyncCheckpoint());
    }
    EXPECT_EQ(hashGenesisBlock, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(h10, Checkpoints::hashPendingCheckpoint);
    LinearUpTo(10);
    Checkpoints::SetTableForTesting(nullptr);
    EXPECT_EQ(h10, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(0, Checkpoints::hashPendingCheckpoint);
    EXPECT_TRUE(Checkpoints::checkpointMessage.IsEmpty()); // nothing to relay
}

TEST_F(SyncCheckpoint, AgreementOfBlocksWithTheCheckpoint)
{
    ASSERT_TRUE(Offer(LinearChain()[2].GetHash())); // height 3
    LOCK(cs_main);
    CBlockIndex* p2 = mapBlockIndex[LinearChain()[1].GetHash()];
    CBlockIndex* p3 = mapBlockIndex[LinearChain()[2].GetHash()];
    EXPECT_TRUE(Checkpoints::CheckSyncCheckpoint(LinearChain()[3].GetHash(), p3)); // above, descends
    EXPECT_TRUE(Checkpoints::CheckSyncCheckpoint(LinearChain()[2].GetHash(), p2)); // at, same hash
    EXPECT_FALSE(Checkpoints::CheckSyncCheckpoint(uint256(5), p2));                // at, other hash
    EXPECT_TRUE(Checkpoints::CheckSyncCheckpoint(LinearChain()[0].GetHash(), mapBlockIndex[hashGenesisBlock]));
    EXPECT_FALSE(Checkpoints::CheckSyncCheckpoint(uint256(6), mapBlockIndex[hashGenesisBlock])); // below, unknown
    EXPECT_FALSE(Checkpoints::IsSyncCheckpointEnforced());
}

TEST_F(SyncCheckpoint, AutoSelectionDepth)
{
    LOCK(cs_main);
    struct Case {
        const char* pszDepth;
        int nHeight;
    };
    for (const Case& c : {Case{"0", 6}, Case{"2", 4}, Case{"10", 0}}) {
        SCOPED_TRACE(c.pszDepth);
        SetArg("-checkpointdepth", c.pszDepth);
        EXPECT_EQ(mapBlockIndex[Checkpoints::AutoSelectSyncCheckpoint()]->nHeight, c.nHeight);
    }
}

TEST_F(SyncCheckpoint, MasterKeySetUpAndSending)
{
    LogTail log;
    {
        LOCK(cs_main);
        EXPECT_FALSE(Checkpoints::SendSyncCheckpoint(hashBestChain));
    }
    EXPECT_NE(log.Text().find("SendSyncCheckpoint: Checkpoint master key unavailable."), std::string::npos);

    // The main network's form of the key is refused on the test network.
    EXPECT_FALSE(Checkpoints::SetCheckpointPrivKey(SecretText(false)));
    EXPECT_NE(log.Text().find("SendSyncCheckpoint: Checkpoint master key invalid"), std::string::npos);
    EXPECT_TRUE(CSyncCheckpoint::strMasterPrivKey.empty());

    EXPECT_TRUE(Checkpoints::SetCheckpointPrivKey(SecretText(true)));
    LOCK(cs_main);
    EXPECT_TRUE(Checkpoints::SendSyncCheckpoint(hashBestChain));
    EXPECT_EQ(hashBestChain, Checkpoints::hashSyncCheckpoint);
    // The key never reaches the log.
    const SecureKeyText strKey = SecretText(true);
    EXPECT_EQ(log.Text().find(std::string(strKey.begin(), strKey.end())), std::string::npos);
}

TEST_F(SyncCheckpoint, MessageRecordsTheSenderAndRelaysToOthers)
{
    TwoPeers peers;
    const CSyncCheckpoint checkpoint = Signed(TipHash());
    for (int nPass = 0; nPass < 2; nPass++) {
        SCOPED_TRACE(nPass);
        peers.other.hashKnownCheckpoint = 0;
        EXPECT_TRUE(peers.SendCheckpoint(checkpoint));
        {
            LOCK(cs_main);
            EXPECT_EQ(hashBestChain, peers.sender.hashKnownCheckpoint);
        }
        // The second time it is the current checkpoint again: refused, not relayed.
        {
            LOCK(cs_main);
            EXPECT_EQ(nPass == 0 ? hashBestChain : uint256(0), peers.other.hashKnownCheckpoint);
        }
    }
    EXPECT_EQ(0, peers.sender.nBanScore);
}

TEST(CheckpointKeyOption, RefusedOnTheCommandLine)
{
    struct Case {
        std::vector<const char*> argv;
        bool fRefused;
    };
    const Case cases[] = {
        {{"ostrine-qt", "-checkpointkey=abc"}, true},
        {{"ostrine-qt", "--checkpointkey=abc"}, true},
        {{"ostrine-qt", "-testnet", "-checkpointkey"}, true},
        {{"ostrine-qt", "-checkpointdepth=3", "-checkpointkeys=1"}, false},
        {{"ostrine-qt"}, false},
    };
    for (const Case& c : cases) {
        std::string strError;
        EXPECT_EQ(c.fRefused, Checkpoints::CheckpointKeyOnCommandLine((int)c.argv.size(), c.argv.data(), strError));
        if (c.fRefused) {
            EXPECT_NE(strError.find("configuration file"), std::string::npos);
        }
        EXPECT_EQ(strError.find("abc"), std::string::npos); // the key is never echoed
    }
}

} // namespace
