// What the network asks of the node core: the one upward seam from the network, registered by the
// node core at start-up so that the network library does not depend on it. Every operation has a
// harmless default, so the network runs (and is tested) with no node core at all.
// RegisterNodeCoreInterface is called once before StartNode and the object lives until the network
// threads have ended; the registered pointer is atomic and needs no lock.
#ifndef OSTRINE_NET_NODECOREINTERFACE_H
#define OSTRINE_NET_NODECOREINTERFACE_H

#include "net/node.h"
#include "util/uint256.h"

#include <vector>

class CBlockIndex;
class CNode;

class CNodeCoreInterface
{
public:
    virtual ~CNodeCoreInterface() {}

    // The peer's received messages, with its cs_vRecvMsg held; false disconnects it.
    virtual bool ProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg);
    // What is due to the peer, with its cs_vSend held; fTricklePeer for the one peer of the pass.
    virtual bool SendMessages(CNode* pnode, bool fTricklePeer) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vSend);
    // The best chain height, sent in "version" and used for the sync-peer choice; -1 without a chain.
    virtual int GetBestHeight();
    // True while blocks are imported or reindexed (no sync peer is chosen then).
    virtual bool IsImportingOrReindexing();
    // The hashes of a block locator from pindex (genesis hash last); the empty default sends an
    // empty locator.
    virtual std::vector<uint256> GetLocatorHashes(const CBlockIndex* pindex);
    // Called first by StopNode: stops the miners and marks the memory pool as changed
    // (increments the node core's transaction-update counter).
    virtual void OnStopNode();
};

// Installs the node core's implementation; null restores the defaults.
void RegisterNodeCoreInterface(CNodeCoreInterface* pInterface);
CNodeCoreInterface& GetNodeCoreInterface();

#endif // OSTRINE_NET_NODECOREINTERFACE_H
