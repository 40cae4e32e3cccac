// Transaction relay: who is offered a transaction, how long its bytes stay for "getdata"
// answers, and which bytes are kept when it is relayed twice.
#include <gtest/gtest.h>

#include "net/bloom.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/relay.h"
#include "test/support/core/record_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

namespace {

// Fixture for tests that work on the process-wide peer list, relay map and mock clock. Peers are
// allocated here and put into vNodes; the tests never delete them and leave them to the teardown.
class Relay : public ::testing::Test
{
protected:
    void TearDown() override
    {
        NetCleanup();
        LOCK(cs_mapRelay);
        // The map and its expiry list are emptied together under one lock, since a leftover expiry
        // entry would carry over into the next test's count.
        mapRelay.clear();
        vRelayExpiration.clear();
        SetMockTime(0);
    }
    // Lists a peer without a socket, so what is offered to it can be read from its outbox. The
    // relay flag is set before the peer becomes visible in vNodes, and the reference stands for
    // the list's hold on it.
    static CNode* AddPeer(const char* ip, bool fWantsTx)
    {
        CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService(ip, 22554)), "", true);
        pnode->fWantsTxRelay = fWantsTx;
        LOCK(cs_vNodes);
        pnode->AddReference();
        vNodes.push_back(pnode);
        return pnode;
    }
};

// Each peer differs in one condition, so an unexpected outbox points at the rule that broke.
TEST_F(Relay, OnlyPeersThatWantItAndWhoseFilterMatches)
{
    CTransaction tx = SampleSpendTx(1, "");
    uint256 hash = tx.GetHash();
    CNode* pNoRelay = AddPeer("10.0.0.1", false);
    CNode* pNoFilter = AddPeer("10.0.0.2", true);
    CNode* pMiss = AddPeer("10.0.0.3", true);
    {
        LOCK(pMiss->cs_filter);
        pMiss->pConnFilter = new CBloomFilter(10, 0.0001, 0, FILTER_UPDATE_ALL);
        // The filter holds only an unrelated hash, and the rate of 0.0001 makes a chance match
        // unlikely.
        pMiss->pConnFilter->insert(uint256(12345));
    }
    CNode* pMatch = AddPeer("10.0.0.4", true);
    {
        LOCK(pMatch->cs_filter);
        // FILTER_UPDATE_ALL matters here: it lets a matching output add its outpoint to the
        // filter, which is checked after the relay.
        pMatch->pConnFilter = new CBloomFilter(10, 0.0001, 0, FILTER_UPDATE_ALL);
        pMatch->pConnFilter->insert(std::vector<unsigned char>(20, 0x11)); // the key hash of output 0
    }
    CNode* pKnows = AddPeer("10.0.0.5", true);
    // Must come before the relay: PushInventory drops an item that the peer is already known to
    // have.
    pKnows->AddInventoryKnown(CInv(INV_TX, hash));

    RelayTransaction(tx, hash);
    {
        LOCK(pNoRelay->cs_inventory);
        EXPECT_TRUE(pNoRelay->vInvOutbox.empty());
    }
    {
        LOCK(pNoFilter->cs_inventory);
        ASSERT_EQ(1u, pNoFilter->vInvOutbox.size());
        EXPECT_TRUE(pNoFilter->vInvOutbox[0].hashItem == hash);
        EXPECT_EQ(INV_TX, pNoFilter->vInvOutbox[0].nInvType);
    }
    {
        LOCK(pMiss->cs_inventory);
        EXPECT_TRUE(pMiss->vInvOutbox.empty());
    }
    {
        LOCK(pMatch->cs_inventory);
        EXPECT_EQ(1u, pMatch->vInvOutbox.size());
    }
    {
        LOCK(pMatch->cs_filter);
        EXPECT_TRUE(pMatch->pConnFilter->contains(COutPoint(hash, 0))); // the match added the outpoint
    }
    {
        LOCK(pKnows->cs_inventory);
        EXPECT_TRUE(pKnows->vInvOutbox.empty());
    }

    LOCK(cs_mapRelay);
    // Relayed without a stream, the transaction must be stored as its own network serialization at
    // the current version.
    CDataStream expected(SERTYPE_NETWORK, PROTOCOL_VERSION);
    expected << tx;
    ASSERT_EQ(1u, mapRelay.count(CInv(INV_TX, hash)));
    EXPECT_EQ(expected.str(), mapRelay.find(CInv(INV_TX, hash))->second.str());
}

TEST_F(Relay, EntriesExpireAfterFifteenMinutesAndKeepTheirFirstBytes)
{
    int64_t nStart = GetTime();
    // Freezes the clock, so that the steps to exactly 900 and 901 seconds do not depend on how
    // fast the test runs.
    SetMockTime(nStart);
    CTransaction tx1 = SampleSpendTx(1, ""), tx2 = SampleSpendTx(2, "two"), tx3 = SampleSpendTx(2, "three");
    CDataStream first(SERTYPE_NETWORK, PROTOCOL_VERSION);
    // Deliberately not the serialization of tx1; otherwise the check could not tell whether the
    // second relay had replaced the bytes.
    first << std::string("as it arrived");
    RelayTransaction(tx1, tx1.GetHash(), first);
    SetMockTime(nStart + 10);
    RelayTransaction(tx1, tx1.GetHash()); // again: the stored bytes stay, the first expiry counts

    SetMockTime(nStart + 900);
    // Expired entries are dropped while another transaction is relayed, so each step in time needs
    // a relay before the map is examined.
    RelayTransaction(tx2, tx2.GetHash());
    {
        LOCK(cs_mapRelay);
        ASSERT_EQ(1u, mapRelay.count(CInv(INV_TX, tx1.GetHash()))); // expiry equal to now stays
        EXPECT_EQ(first.str(), mapRelay.find(CInv(INV_TX, tx1.GetHash()))->second.str());
    }
    // One second past the first expiry of tx1. Its entry goes even though the repeat at +10 has a
    // later expiry, so relaying again does not extend the stay. The list then holds that repeat,
    // tx2 and tx3.
    SetMockTime(nStart + 901);
    RelayTransaction(tx3, tx3.GetHash());
    LOCK(cs_mapRelay);
    EXPECT_EQ(0u, mapRelay.count(CInv(INV_TX, tx1.GetHash())));
    EXPECT_EQ(1u, mapRelay.count(CInv(INV_TX, tx2.GetHash())));
    EXPECT_EQ(1u, mapRelay.count(CInv(INV_TX, tx3.GetHash())));
    EXPECT_EQ(3u, vRelayExpiration.size()); // the second entry of tx1 waits for its own time
}

} // namespace
