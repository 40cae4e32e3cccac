// The node core's block relay to peers: a new tip's inventory goes to peers whose announced
// starting height is less than 2,000 blocks above the tip, to peers that announced none once the chain has passed
// the checkpoints, and never twice to a peer that already knows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "node/main.h"
#include "net/net.h"
#include "node/checkpoints.h"
#include "node/msghandler.h"
#include "node/validation.h"

namespace {

struct RelayCase {
    const char* name;
    int nBestHeight;
    int nAnnouncedHeight; // -1: none announced
    bool fKnown;
    bool fQueued;
};

bool Queued(CNode* pnode, const CInv& inv)
{
    LOCK(pnode->cs_inventory);
    return std::count_if(pnode->vInvOutbox.begin(), pnode->vInvOutbox.end(),
                         [&](const CInv& queued) { return queued.nInvType == inv.nInvType && queued.hashItem == inv.hashItem; }) == 1;
}

} // namespace

TEST(BlockRelay, QueuesTheTipByTheStartingHeightRule)
{
    const int nEstimate = Checkpoints::GetTotalBlocksEstimate();
    const RelayCase cases[] = {
        {"peer behind", 5000, 100, false, true},
        {"peer level", 5000, 5000, false, true},
        {"peer 1999 ahead", 5000, 6999, false, true},
        {"peer 2000 ahead", 5000, 7000, false, false},
        {"peer far ahead", 5000, 90000, false, false},
        {"peer already knows it", 5000, 4000, true, false},
        {"no height, past the checkpoints", nEstimate + 1, -1, false, true},
        {"no height, at the checkpoints", nEstimate, -1, false, false},
    };
    const uint256 hash = uint256(777);
    const CInv inv(INV_BLOCK, hash);
    LOCK(cs_main);
    const int nSavedHeight = nBestHeight;
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CNode> pnode(new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 22554)), "", true));
        pnode->nAnnouncedHeight = c.nAnnouncedHeight;
        if (c.fKnown)
            pnode->AddInventoryKnown(inv);
        {
            LOCK(cs_vNodes);
            vNodes.push_back(pnode.get());
        }
        nBestHeight = c.nBestHeight;
        RelayBlockToPeers(hash);
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode.get()), vNodes.end());
        }
        EXPECT_EQ(Queued(pnode.get(), inv), c.fQueued);
    }
    nBestHeight = nSavedHeight;
}

TEST(BlockRelay, NodeCoreRegistersWithTheNetwork)
{
    RegisterNodeCoreWithNetwork();
    EXPECT_NE(dynamic_cast<CNodeCoreForNetwork*>(&GetNodeCoreInterface()), nullptr);
    RegisterNodeCoreInterface(nullptr);
    EXPECT_EQ(dynamic_cast<CNodeCoreForNetwork*>(&GetNodeCoreInterface()), nullptr);
}
