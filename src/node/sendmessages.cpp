// The sending half of the peer protocol: whether an announced item is had, the answers to a
// peer's data requests, the per-peer send pass, and the node core's interface that hands all this to the network.
#include "node/msghandler.h"

#include "crypto/hash.h"
#include "node/main.h"
#include "node/merkleblock.h"
#include "node/miner.h"
#include "net/net.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

bool AlreadyHave(const CInv& inv)
{
    switch (inv.nInvType) {
    case INV_TX:
        return mempool.exists(inv.hashItem) || mapOrphanTransactions.count(inv.hashItem) != 0 ||
               pcoinsTip->HaveCoins(inv.hashItem);
    case INV_BLOCK:
        return mapBlockIndex.count(inv.hashItem) != 0 || HaveOrphanBlock(inv.hashItem);
    }
    // Types we never request count as had.
    return true;
}

namespace {

void SendBlockAnswer(CNode* pfrom, const CInv& inv, CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlock block;
    if (block.ReadFromDisk(pindex)) {
        if (inv.nInvType == INV_BLOCK) {
            pfrom->PushMessage("block", block);
        } else {
            LOCK(pfrom->cs_filter);
            if (pfrom->pConnFilter) {
                CMerkleBlock merkleBlock(block, *pfrom->pConnFilter);
                pfrom->PushMessage("merkleblock", merkleBlock);
                // The matched transactions the peer does not know follow the proof.
                for (const std::pair<uint32_t, uint256>& pair : merkleBlock.vMatchedTxn) {
                    bool fKnown;
                    {
                        LOCK(pfrom->cs_inventory);
                        fKnown = pfrom->setInvKnownToPeer.count(CInv(INV_TX, pair.second)) != 0;
                    }
                    if (!fKnown)
                        pfrom->PushMessage("tx", block.vtx[pair.first]);
                }
            }
        }
    }
    if (inv.hashItem == pfrom->hashInvContinue) {
        // Announce the tip at once, whatever the peer knows, so that it asks for the next batch.
        std::vector<CInv> vInv(1, CInv(INV_BLOCK, hashBestChain));
        pfrom->PushMessage("inv", vInv);
        pfrom->hashInvContinue = 0;
    }
}

} // namespace

void ProcessGetData(CNode* pfrom)
{
    std::deque<CInv>::iterator it = pfrom->vGetDataPending.begin();
    std::vector<CInv> vNotFound;
    while (it != pfrom->vGetDataPending.end()) {
        if (pfrom->nSendSize >= SendBufferLimit())
            break;
        boost::this_thread::interruption_point();
        const CInv& inv = *it;
        ++it;

        if (inv.nInvType == INV_BLOCK || inv.nInvType == INV_FILTERED_BLOCK) {
            std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(inv.hashItem);
            if (mi != mapBlockIndex.end())
                SendBlockAnswer(pfrom, inv, mi->second);
        } else if (inv.nInvType == INV_TX) {
            bool fPushed = false;
            {
                LOCK(cs_mapRelay);
                std::map<CInv, CDataStream>::iterator mr = mapRelay.find(inv);
                if (mr != mapRelay.end()) {
                    pfrom->PushMessage(inv.GetCommand(), mr->second);
                    fPushed = true;
                }
            }
            if (!fPushed) {
                CTransaction tx;
                if (mempool.lookup(inv.hashItem, tx)) {
                    pfrom->PushMessage("tx", tx);
                    fPushed = true;
                }
            }
            if (!fPushed)
                vNotFound.push_back(inv);
        }
        InventoryWallets(inv.hashItem);
    }
    pfrom->vGetDataPending.erase(pfrom->vGetDataPending.begin(), it);
    if (!vNotFound.empty())
        pfrom->PushMessage("notfound", vNotFound);
}

namespace {

// Used only by the send pass on the message thread, under cs_main.
// The transaction-trickle salt: zero until first needed, then random for the life of the process.
uint256 hashTrickleSalt;
int64_t nLastRebroadcast = 0;

void AdvertiseOwnAddress()
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (nLastRebroadcast != 0) {
            LOCK(pnode->cs_addrOutbox);
            pnode->setAddrsKnownToPeer.clear();
        }
        if (!fNoListen) {
            CAddress addr = GetLocalAddress(&pnode->addr);
            if (addr.IsRoutable())
                pnode->PushAddress(addr);
        }
    }
}

void SendAddresses(CNode* pto)
{
    std::vector<CAddress> vQueued;
    pto->TakeAddrOutbox(vQueued);
    std::vector<CAddress> vAddr;
    for (const CAddress& addr : vQueued) {
        bool fNew;
        {
            LOCK(pto->cs_addrOutbox);
            fNew = pto->setAddrsKnownToPeer.insert(addr).second;
        }
        if (!fNew)
            continue;
        vAddr.push_back(addr);
        if (vAddr.size() >= SEND_BATCH_SZ) {
            pto->PushMessage("addr", vAddr);
            vAddr.clear();
        }
    }
    if (!vAddr.empty())
        pto->PushMessage("addr", vAddr);
}

// Whether a transaction entry waits for the peer's trickle pass: about three in four do, the
// same ones for every peer.
bool TrickleWaits(const CInv& inv)
{
    if (hashTrickleSalt == 0)
        hashTrickleSalt = GetRandHash();
    uint256 hashRand = inv.hashItem ^ hashTrickleSalt;
    hashRand = Hash2(hashRand.begin(), hashRand.end());
    return (hashRand.begin()[0] & 3) != 0;
}

// The wallet's own sent transactions also wait for the trickle pass, so that the peers that
// hear of one first cannot tell it came from here. Called under pto->cs_inventory; the wallet
// takes cs_wallet inside it.
bool SentByOwnWallet(const CInv& inv)
{
    CMerkleTx wtx;
    bool fFromMe = false;
    return GetWalletTransaction(inv.hashItem, wtx, fFromMe) && fFromMe;
}

void SendInventory(CNode* pto, bool fSendTrickle)
{
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_inventory);
        std::vector<CInv> vWait;
        vWait.reserve(pto->vInvOutbox.size());
        for (const CInv& inv : pto->vInvOutbox) {
            if (pto->setInvKnownToPeer.count(inv))
                continue;
            if (inv.nInvType == INV_TX && !fSendTrickle && (TrickleWaits(inv) || SentByOwnWallet(inv))) {
                vWait.push_back(inv);
                continue;
            }
            if (pto->setInvKnownToPeer.insert(inv).second) {
                vInv.push_back(inv);
                if (vInv.size() >= SEND_BATCH_SZ) {
                    pto->PushMessage("inv", vInv);
                    vInv.clear();
                }
            }
        }
        pto->vInvOutbox.swap(vWait);
    }
    if (!vInv.empty())
        pto->PushMessage("inv", vInv);
}

void SendRequests(CNode* pto) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<CInv> vGetData;
    const int64_t nNow = GetTime() * 1000000;
    while (!pto->mapRequestsDue.empty() && pto->mapRequestsDue.begin()->first <= nNow) {
        const CInv inv = pto->mapRequestsDue.begin()->second;
        if (!AlreadyHave(inv)) {
            if (fDebugNet)
                OutputDebugStringF("sending getdata: %s\n", inv.ToString().c_str());
            vGetData.push_back(inv);
            if (vGetData.size() >= SEND_BATCH_SZ) {
                pto->PushMessage("getdata", vGetData);
                vGetData.clear();
            }
        }
        pto->mapRequestsDue.erase(pto->mapRequestsDue.begin());
    }
    if (!vGetData.empty())
        pto->PushMessage("getdata", vGetData);
}

} // namespace

bool SendMessages(CNode* pto, bool fSendTrickle)
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return true;
    if (pto->nVersion == 0)
        return true;

    // Keep-alive after 30 minutes without writing.
    const int64_t nLastSend = pto->nLastSendTime;
    if (nLastSend != 0 && GetTime() - nLastSend > 30 * 60 && pto->vSendQueue.empty()) {
        if (pto->nVersion > BIP0031_VERSION)
            pto->PushMessage("ping", (uint64_t)0);
        else
            pto->PushMessage("ping");
    }

    if (pto->fSyncStartPending && !fImporting && !fReindex) {
        pto->fSyncStartPending = false;
        pto->PushGetBlocks(pindexBest, uint256(0));
    }

    if (!fReindex && !fImporting && !IsInitialBlockDownload())
        ResendWalletTransactions();

    if (!IsInitialBlockDownload() && GetTime() - nLastRebroadcast > 24 * 60 * 60) {
        AdvertiseOwnAddress();
        nLastRebroadcast = GetTime();
    }

    if (fSendTrickle)
        SendAddresses(pto);
    SendInventory(pto, fSendTrickle);
    SendRequests(pto);
    return true;
}

bool CNodeCoreForNetwork::ProcessMessages(CNode* pnode) { return ::ProcessMessages(pnode); }

bool CNodeCoreForNetwork::SendMessages(CNode* pnode, bool fTricklePeer) { return ::SendMessages(pnode, fTricklePeer); }

int CNodeCoreForNetwork::GetBestHeight()
{
    LOCK(cs_main);
    return nBestHeight;
}

bool CNodeCoreForNetwork::IsImportingOrReindexing() { return fImporting || fReindex; }

std::vector<uint256> CNodeCoreForNetwork::GetLocatorHashes(const CBlockIndex* pindex)
{
    LOCK(cs_main);
    if (!pindex)
        return std::vector<uint256>(1, hashGenesisBlock);
    return CBlockLocator(pindex).vHave;
}

void CNodeCoreForNetwork::OnStopNode()
{
    // The stopped miners end on their own; they are waited for here, before cs_main is taken,
    // since an ending miner may need cs_main and cs_wallet.
    GenerateTalvanes(false, nullptr);
    WaitForMinersToEnd();
    LOCK(cs_main);
    nTransactionsUpdated++;
}

void RelayBlockToPeers(const uint256& hashBlock)
{
    // A peer that started more than 2,000 blocks ahead of this tip does not need it (this node
    // is still catching up); a peer that announced no height gets it once the chain has passed
    // the checkpoints.
    const CInv inv(INV_BLOCK, hashBlock);
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        const int nThreshold = pnode->nAnnouncedHeight != -1 ? pnode->nAnnouncedHeight - 2000 : Checkpoints::GetTotalBlocksEstimate();
        if (nBestHeight > nThreshold)
            pnode->PushInventory(inv);
    }
}

void RegisterNodeCoreWithNetwork()
{
    static CNodeCoreForNetwork nodeCore;
    RegisterNodeCoreInterface(&nodeCore);
}
