// The node core's side of the peer protocol: reading a peer's received messages and answering
// them (processmessage.cpp), and the per-peer send pass with the answers to data requests
// (sendmessages.cpp). Both run on the network's message thread: ProcessMessages with the peer's
// cs_vRecvMsg held, taking cs_main around each message; SendMessages with the peer's cs_vSend
// held, trying cs_main. CNodeCoreForNetwork hands them to the network.
#ifndef OSTRINE_NODE_MSGHANDLER_H
#define OSTRINE_NODE_MSGHANDLER_H

#include "net/node.h"
#include "node/blockindex.h"
#include "net/nodecoreinterface.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/streams.h"

#include <string>

class CNode;

// Peers older than this are dropped; from CADDR_TIME_VERSION addresses carry their time; above
// BIP0031_VERSION "ping" carries a nonce answered by "pong".
static const int MIN_PEER_PROTO_VERSION = 209;
static const int CADDR_TIME_VERSION = 31402;
static const int BIP0031_VERSION = 60000;

// Entries of one "inv", "getdata" or "mempool" answer at most.
static const unsigned int MAX_INV_SZ = 50000;
// Addresses of one "addr" at most.
static const unsigned int MAX_ADDR_SZ = 1000;
// Entries per batch of "addr", "inv" and "getdata" sent.
static const unsigned int SEND_BATCH_SZ = 1000;
// Bytes of one "filteradd" item at most (the largest script push).
static const unsigned int MAX_FILTERADD_SZ = 520;

// Handles the peer's complete received messages in order; false asks the network to drop it.
bool ProcessMessages(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg);
// One message (cs_main held); false reports a refused message.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg, cs_main);
// The periodic send pass; always true.
bool SendMessages(CNode* pto, bool fSendTrickle) EXCLUSIVE_LOCKS_REQUIRED(pto->cs_vSend);
// Answers the front of the peer's vGetDataPending while its send queue has room (cs_main held).
void ProcessGetData(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg, cs_main);
// Whether an announced item is already had (cs_main held); true for types never requested.
bool AlreadyHave(const CInv& inv) EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The node core's implementation of what the network asks of it.
class CNodeCoreForNetwork : public CNodeCoreInterface
{
public:
    bool ProcessMessages(CNode* pnode) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vRecvMsg) override;
    bool SendMessages(CNode* pnode, bool fTricklePeer) EXCLUSIVE_LOCKS_REQUIRED(pnode->cs_vSend) override;
    int GetBestHeight() override;
    bool IsImportingOrReindexing() override;
    std::vector<uint256> GetLocatorHashes(const CBlockIndex* pindex) override;
    void OnStopNode() override;
};

// Queues a new tip's block inventory to every peer that may want it (cs_main held; takes
// cs_vNodes).
void RelayBlockToPeers(const uint256& hashBlock);

// Registers one process-wide CNodeCoreForNetwork with the network (before StartNode).
void RegisterNodeCoreWithNetwork();

#endif // OSTRINE_NODE_MSGHANDLER_H
