// Synchronized checkpoints signed with the test network's master key (a test-only fixture key):
// acceptance, refusal, pending checkpoints, relay, the master key's set-up and its refusal on
// the command line.
#include <gtest/gtest.h>

#include "base58.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "node/msghandler.h"
#include "node/synccheckpoint.h"
#include "node_env.h"
#include "support/log_tail.h"
#include "util.h"
#include "version.h"

#include <string>
#include <vector>

namespace {

// The test network's checkpoint master private key; it exists only in this fixture.
const char* const TEST_CHECKPOINT_SECRET = "9c3e6d8150d9387948da9fffab126885da10cf236c7a297aa329219ffc4284ca";

CKey MasterKey()
{
    const std::vector<unsigned char> v = ParseHex(TEST_CHECKPOINT_SECRET);
    CKey key;
    EXPECT_TRUE(key.SetSecret(CSecret(v.begin(), v.end()), false));
    return key;
}

SecureKeyText SecretText(bool fTestNetVersion)
{
    const std::vector<unsigned char> v = ParseHex(TEST_CHECKPOINT_SECRET);
    const bool fSaved = fTestNet;
    fTestNet = fTestNetVersion;
    const std::string str = CTalvaneSecret(CSecret(v.begin(), v.end()), false).ToString();
    fTestNet = fSaved;
    return SecureKeyText(str.begin(), str.end());
}

CSyncCheckpoint Signed(const uint256& hash, CKey key = MasterKey())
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
    EXPECT_TRUE(Offer(hashBestChain));
    EXPECT_EQ(hashBestChain, Checkpoints::hashSyncCheckpoint);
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
    CSyncCheckpoint tampered = Signed(hashBestChain);
    tampered.vchPayload[10] ^= 1;
    const Case cases[] = {
        {"other key", Signed(hashBestChain, other), "CSyncCheckpoint::CheckSignature() : verify signature failed"},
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

TEST_F(SyncCheckpoint, PendingUntilItsBlockArrives)
{
    const uint256 h7 = LinearChain()[6].GetHash();
    LogTail log;
    EXPECT_FALSE(Offer(h7));
    EXPECT_EQ(h7, Checkpoints::hashPendingCheckpoint);
    EXPECT_NE(log.Text().find("ProcessSyncCheckpoint: pending for sync-checkpoint " + h7.ToString()), std::string::npos);
    {
        LOCK(cs_main);
        EXPECT_FALSE(Checkpoints::AcceptPendingSyncCheckpoint()); // block still missing
    }
    ASSERT_TRUE(NodeEnv::Process(LinearChain()[6]));
    LOCK(cs_main);
    EXPECT_TRUE(Checkpoints::AcceptPendingSyncCheckpoint());
    EXPECT_EQ(h7, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(0, Checkpoints::hashPendingCheckpoint);
    EXPECT_FALSE(Checkpoints::checkpointMessage.IsEmpty());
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
    EXPECT_FALSE(Checkpoints::SendSyncCheckpoint(hashBestChain));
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
    CNode sender(INVALID_SOCKET, CAddress(CService("10.0.0.1", 22554)), "", true);
    CNode other(INVALID_SOCKET, CAddress(CService("10.0.0.2", 22554)), "", true);
    sender.nVersion = other.nVersion = PROTOCOL_VERSION;
    {
        LOCK(cs_vNodes);
        vNodes.push_back(&sender);
        vNodes.push_back(&other);
    }
    const CSyncCheckpoint checkpoint = Signed(hashBestChain);
    for (int nPass = 0; nPass < 2; nPass++) {
        SCOPED_TRACE(nPass);
        other.hashKnownCheckpoint = 0;
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << checkpoint;
        LOCK(cs_main);
        EXPECT_TRUE(ProcessMessage(&sender, "checkpoint", ss));
        EXPECT_EQ(hashBestChain, sender.hashKnownCheckpoint);
        // The second time it is the current checkpoint again: refused, not relayed.
        EXPECT_EQ(nPass == 0 ? hashBestChain : uint256(0), other.hashKnownCheckpoint);
    }
    EXPECT_EQ(0, sender.nBanScore);
    LOCK(cs_vNodes);
    vNodes.clear();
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
