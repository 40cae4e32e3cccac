// The receiving half of the peer protocol: the envelope checks of ProcessMessages and one branch
// of ProcessMessage per command.
#include "node/msghandler.h"

#include "crypto/hash.h"
#include "node/main.h"
#include "net/net.h"
#include "net/netbase.h"
#include "node/synccheckpoint.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstring>

namespace {

// The address-relay salt: zero until the first relay, then random for the life of the process.
uint256 hashAddrSalt;

// The two peers (one for an unreachable address) an address goes to: chosen from a salted hash
// of the address and the day, so the choice is stable for a day and differs per address.
void RelayAddress(const CAddress& addr, bool fReachable)
{
    // The lock covers hashAddrSalt as well as vNodes, so the salt is created once even if several
    // threads relay at the same time.
    LOCK(cs_vNodes);
    if (hashAddrSalt == 0)
        hashAddrSalt = GetRandHash();
    const uint64_t hashAddr = addr.GetHash();
    // Adding hashAddr to the time before dividing by a day shifts the moment of the daily change,
    // so different addresses don't all switch to new peers at midnight together.
    uint256 hashRand = hashAddrSalt ^ (hashAddr << 32) ^ (uint64_t)((GetTime() + hashAddr) / (24 * 60 * 60));
    hashRand = Hash2(hashRand.begin(), hashRand.end());
    std::multimap<uint256, CNode*> mapMix;
    for (CNode* pnode : vNodes) {
        if (pnode->nVersion < CADDR_TIME_VERSION)
            continue;
        // Only the low 32 bits of the pointer tell peers apart here. The multimap keeps both
        // entries if two peers end up with the same key.
        const unsigned int nPointer = (unsigned int)(uintptr_t)pnode;
        uint256 hashKey = hashRand ^ nPointer;
        hashKey = Hash2(hashKey.begin(), hashKey.end());
        mapMix.insert(std::make_pair(hashKey, pnode));
    }
    int nRelayNodes = fReachable ? 2 : 1;
    // The map is sorted by hash, so taking its first one or two entries is the pseudo-random
    // choice. With fewer eligible peers the loop simply ends early.
    for (std::multimap<uint256, CNode*>::iterator mi = mapMix.begin(); mi != mapMix.end() && nRelayNodes-- > 0; ++mi)
        mi->second->PushAddress(addr);
}

// Reads the peer's version message, settles the protocol version for sending and marks the
// handshake done. False means an obsolete peer; a connection to ourselves returns true with
// fDropRequested set, which the caller has to test. The steps that answer the peer or touch
// addrman come after both of these checks.
bool ProcessVersion(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CAddress addrMe;
    CAddress addrFrom;
    // Stays 1 when the peer sends no nonce; the self-connection test below ignores values up to 1,
    // so a missing nonce can't match.
    uint64_t nNonce = 1;
    int64_t nTime = 0;
    vRecv >> pfrom->nVersion >> pfrom->nPeerServices >> nTime >> addrMe;
    if (pfrom->nVersion < MIN_PEER_PROTO_VERSION) {
        OutputDebugStringF("partner %s using obsolete version %i; disconnecting\n", pfrom->addr.ToString().c_str(), pfrom->nVersion);
        pfrom->fDropRequested = true;
        return false;
    }
    if (pfrom->nVersion == 10300)
        pfrom->nVersion = 300;
    // From here on the fields are optional and strictly ordered: each is read only if bytes
    // remain, so a shorter message from an older peer leaves the later ones at their defaults.
    if (!vRecv.empty())
        vRecv >> addrFrom >> nNonce;
    if (!vRecv.empty())
        vRecv >> pfrom->strUserAgent;
    if (!vRecv.empty())
        vRecv >> pfrom->nAnnouncedHeight;
    if (!vRecv.empty()) {
        unsigned char fRelay = 1;
        vRecv >> fRelay;
        pfrom->fWantsTxRelay = fRelay != 0;
    } else {
        // A peer that doesn't mention relaying is taken to want transactions; only an explicit
        // zero byte turns them off.
        pfrom->fWantsTxRelay = true;
    }

    if (pfrom->fIncoming && addrMe.IsRoutable()) {
        {
            LOCK(pfrom->cs_addrOutbox);
            pfrom->addrSeenAs = addrMe;
        }
        SeenLocal(addrMe);
    }

    // Both ends live in this process, so the nonce we sent comes back to us. This has to come
    // before the reply below, or we would carry on a handshake with ourselves.
    if (nNonce == nLocalHostNonce && nNonce > 1) {
        OutputDebugStringF("connected to self at %s, disconnecting\n", pfrom->addr.ToString().c_str());
        pfrom->fDropRequested = true;
        return true;
    }

    if (pfrom->fIncoming)
        pfrom->PushVersion();

    pfrom->fLightPeer = !(pfrom->nPeerServices & SERVICE_FULL_NODE);
    AddTimeData(pfrom->addr, nTime);

    // The verack is queued before the send stream changes version, so only later messages are
    // serialized with the lower of the two sides' versions. The receiving side switches
    // separately, when the peer's own verack arrives.
    pfrom->PushMessage("verack");
    {
        LOCK(pfrom->cs_vSend);
        pfrom->ssSend.SetVersion(std::min(pfrom->nVersion, PROTOCOL_VERSION));
    }

    if (!pfrom->fIncoming) {
        if (!fNoListen && !IsInitialBlockDownload()) {
            CAddress addr = GetLocalAddress(&pfrom->addr);
            if (addr.IsRoutable())
                pfrom->PushAddress(addr);
        }
        // Addresses are requested only on connections we made. fAwaitingAddr then keeps
        // ProcessAddr from relaying the answer on to other peers.
        if (pfrom->fAddrFetchOnly || pfrom->nVersion >= CADDR_TIME_VERSION || addrman.size() < 1000) {
            pfrom->PushMessage("getaddr");
            pfrom->fAwaitingAddr = true;
        }
        // An outgoing connection has proved that the address works. An incoming peer is recorded
        // only if the address it claims matches the one it connects from, so it can't enter some
        // other host here.
        addrman.Good(pfrom->addr, GetAdjustedTime());
    } else if (((CNetAddr)pfrom->addr) == (CNetAddr)addrFrom) {
        addrman.Add(addrFrom, addrFrom);
        addrman.Good(addrFrom, GetAdjustedTime());
    }

    {
        LOCK(cs_mapAlerts);
        // Alerts already held are offered now, since a peer that connects later missed their first
        // relay.
        for (std::map<uint256, CAlert>::value_type& item : mapAlerts)
            item.second.RelayTo(pfrom);
    }

    pfrom->fHandshakeDone = true;
    OutputDebugStringF("receive version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", pfrom->nVersion,
           pfrom->nAnnouncedHeight, addrMe.ToString().c_str(), addrFrom.ToString().c_str(), pfrom->addr.ToString().c_str());
    cPeerBlockCounts.input(pfrom->nAnnouncedHeight);
    if (!IsInitialBlockDownload())
        Checkpoints::AskForPendingSyncCheckpoint(pfrom);
    return true;
}

bool ProcessAddr(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CAddress> vAddr;
    vRecv >> vAddr;
    // Peers too old to send times with their addresses are ignored once addrman holds more than
    // 1000 entries; this is not counted against them.
    if (pfrom->nVersion < CADDR_TIME_VERSION && addrman.size() > 1000)
        return true;
    if (vAddr.size() > MAX_ADDR_SZ) {
        pfrom->Misbehaving(20);
        return error("message addr size() = %zu", vAddr.size());
    }

    std::vector<CAddress> vAddrOk;
    const int64_t nNow = GetAdjustedTime();
    const int64_t nSince = nNow - 10 * 60;
    for (CAddress& addr : vAddr) {
        boost::this_thread::interruption_point();
        // An implausibly old time, or one over ten minutes ahead, becomes five days ago. That is
        // older than nSince, so the address can still be stored but is not relayed.
        if (addr.nLastSeen <= 100000000 || addr.nLastSeen > nNow + 10 * 60)
            addr.nLastSeen = nNow - 5 * 24 * 60 * 60;
        {
            LOCK(pfrom->cs_addrOutbox);
            pfrom->setAddrsKnownToPeer.insert(addr);
        }
        const bool fReachable = IsReachable(addr);
        // Only fresh, routable addresses from small unsolicited messages travel further. A large
        // message or the answer to our getaddr is stored but not passed on, which keeps bulk lists
        // from spreading through the network.
        if (addr.nLastSeen > nSince && !pfrom->fAwaitingAddr && vAddr.size() <= 10 && addr.IsRoutable())
            RelayAddress(addr, fReachable);
        if (fReachable)
            vAddrOk.push_back(addr);
    }
    addrman.Add(vAddrOk, pfrom->addr, 2 * 60 * 60);
    // A message of exactly MAX_ADDR_SZ entries may have more behind it, so the wait goes on; a
    // shorter one ends it.
    if (vAddr.size() < MAX_ADDR_SZ)
        pfrom->fAwaitingAddr = false;
    if (pfrom->fAddrFetchOnly)
        pfrom->fDropRequested = true;
    return true;
}

// Notes what the peer has and asks for what we lack. For blocks already held it may send a
// getblocks instead, to find the parts of the chain that are still unknown.
bool ProcessInv(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_SZ) {
        pfrom->Misbehaving(20);
        return error("message inv size() = %zu", vInv.size());
    }

    // Index of the last block entry, found from the back: for tx, block, block, tx it is 2.
    // Without a block it keeps the largest size_t, which no index in the loop below reaches.
    size_t nLastBlock = (size_t)-1;
    for (size_t nInv = 0; nInv < vInv.size(); nInv++) {
        if (vInv[vInv.size() - 1 - nInv].nInvType == INV_BLOCK) {
            nLastBlock = vInv.size() - 1 - nInv;
            break;
        }
    }
    for (size_t nInv = 0; nInv < vInv.size(); nInv++) {
        const CInv& inv = vInv[nInv];
        boost::this_thread::interruption_point();
        pfrom->AddInventoryKnown(inv);

        const bool fAlreadyHave = AlreadyHave(inv);
        // ToString throws for a type we do not know, and a peer may send any type.
        if (fDebug && inv.IsKnownType())
            OutputDebugStringF("  got inventory: %s  %s\n", inv.ToString().c_str(), fAlreadyHave ? "have" : "new");

        if (!fAlreadyHave) {
            // While blocks are being imported or reindexed nothing is requested; the entry is
            // still recorded as known to the peer.
            if (!fImporting && !fReindex)
                pfrom->AskFor(inv);
        } else if (inv.nInvType == INV_BLOCK && HaveOrphanBlock(inv.hashItem)) {
            // A header whose parent is the orphan leads GetOrphanRoot through the orphan itself.
            CBlockHeader child;
            child.hashPrevBlock = inv.hashItem;
            pfrom->PushGetBlocks(pindexBest, GetOrphanRoot(&child));
        } else if (nInv == nLastBlock) {
            // The peer announced a block we have as its last: ask for what follows it, in case
            // it is on a chain we do not know.
            pfrom->PushGetBlocks(mapBlockIndex[inv.hashItem], uint256(0));
            if (fDebug)
                OutputDebugStringF("force request: %s\n", inv.ToString().c_str());
        }
        // Wallets hear of each announced hash, whether or not we already have the item.
        InventoryWallets(inv.hashItem);
    }
    return true;
}

bool ProcessGetDataMessage(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(pfrom->cs_vRecvMsg, cs_main)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_SZ) {
        pfrom->Misbehaving(20);
        return error("message getdata size() = %zu", vInv.size());
    }
    if (fDebugNet || vInv.size() != 1)
        OutputDebugStringF("received getdata (%zu invsz)\n", vInv.size());
    // The first entry is read only when the list can't be empty, and the type check keeps ToString
    // from throwing on an unknown type.
    if (((fDebugNet && !vInv.empty()) || vInv.size() == 1) && vInv[0].IsKnownType())
        OutputDebugStringF("received getdata for: %s\n", vInv[0].ToString().c_str());
    // Requests join the end of the pending list and are served at once as far as ProcessGetData
    // gets. What remains is taken up again at the start of a later ProcessMessages call, ahead of
    // newer messages.
    pfrom->vGetDataPending.insert(pfrom->vGetDataPending.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom);
    return true;
}

// The main-chain successor of the locator's match, or null when the match is the tip.
CBlockIndex* LocatorSuccessor(const CBlockLocator& locator)
{
    CBlockIndex* pindex = locator.GetBlockIndex();
    return pindex ? pindex->pnext : nullptr;
}

void ProcessGetBlocks(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    CBlockIndex* pindex = LocatorSuccessor(locator);
    const int nLimit = 500;
    OutputDebugStringF("getblocks %d to %s limit %d\n", (pindex ? pindex->nHeight : -1), hashStop.ToString().c_str(), nLimit);
    int nAnnounced = 0;
    for (; pindex; pindex = pindex->pnext) {
        // The stop block itself is not announced, unlike in ProcessGetHeaders, where it is the
        // last header sent.
        if (pindex->GetBlockHash() == hashStop) {
            OutputDebugStringF("  getblocks stopping at %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString().c_str());
            break;
        }
        pfrom->PushInventory(CInv(INV_BLOCK, pindex->GetBlockHash()));
        // If the locator matches height 1000 of a long chain, blocks 1001 to 1500 are announced
        // and hashInvContinue holds the hash of block 1500.
        if (++nAnnounced >= nLimit) {
            // The peer asks for more when it receives this block (see ProcessGetData).
            OutputDebugStringF("  getblocks stopping at limit %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString().c_str());
            pfrom->hashInvContinue = pindex->GetBlockHash();
            break;
        }
    }
}

bool ProcessGetHeaders(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    CBlockIndex* pindex = nullptr;
    // An empty locator asks for the single header named by hashStop. The loop below then stops
    // after its first entry, because the hash matches at once. An unknown hash gets no reply.
    if (locator.IsNull()) {
        std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(hashStop);
        if (mi == mapBlockIndex.end())
            return true;
        pindex = mi->second;
    } else {
        pindex = LocatorSuccessor(locator);
    }

    std::vector<CBlock> vHeaders;
    const int nLimit = 2000;
    OutputDebugStringF("getheaders %d to %s\n", (pindex ? pindex->nHeight : -1), hashStop.ToString().c_str());
    for (; pindex; pindex = pindex->pnext) {
        // Headers go out as CBlock objects without transactions, since the message format expects
        // a transaction count, here zero, after each header.
        vHeaders.push_back(CBlock(pindex->GetBlockHeader()));
        if ((int)vHeaders.size() >= nLimit || pindex->GetBlockHash() == hashStop)
            break;
    }
    // The reply is sent even when the list is empty, which tells the peer that nothing follows its
    // locator.
    pfrom->PushMessage("headers", vHeaders);
    return true;
}

// Offers a transaction to the memory pool. On success it retries the orphans that were waiting for
// it; if inputs are missing it becomes an orphan itself. Only the verdict on the sent transaction
// can count against the peer.
void ProcessTx(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<uint256> vWorkQueue;
    std::vector<uint256> vEraseQueue;
    // Copied before parsing, because reading from vRecv consumes it and the raw bytes are needed
    // later for relaying or for the orphan store.
    CDataStream vMsg(vRecv);
    CTransaction tx;
    vRecv >> tx;

    const uint256 hashTx = tx.GetHash();
    const CInv inv(INV_TX, hashTx);
    pfrom->AddInventoryKnown(inv);

    // Only the transaction's own bytes are relayed or kept as an orphan.
    const unsigned int nSize = ::GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);
    if (nSize < vMsg.size()) {
        OutputDebugStringF("truncating oversized TX %s (%u -> %u)\n", hashTx.ToString().c_str(), (unsigned int)vMsg.size(), nSize);
        vMsg.resize(nSize);
    }

    bool fMissingInputs = false;
    CValidationState state;
    if (mempool.accept(state, tx, true, true, &fMissingInputs)) {
        RelayTransaction(tx, hashTx, vMsg);
        mapAlreadyAskedFor.erase(inv);
        vWorkQueue.push_back(hashTx);
        vEraseQueue.push_back(hashTx);

        // The queue grows while it is walked, hence the index instead of an iterator. If orphan B
        // spends A and orphan C spends B, accepting A queues B, and accepting B queues C, so the
        // whole chain is resolved in one pass.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            std::map<uint256, std::map<uint256, CDataStream*> >::iterator itByPrev = mapOrphanTransactionsByPrev.find(vWorkQueue[i]);
            if (itByPrev == mapOrphanTransactionsByPrev.end())
                continue;
            // Copied: accepting or erasing orphans changes the map being walked.
            std::vector<std::pair<uint256, CDataStream> > vOrphans;
            for (const std::pair<const uint256, CDataStream*>& item : itByPrev->second)
                vOrphans.push_back(std::make_pair(item.first, *item.second));
            for (std::pair<uint256, CDataStream>& orphan : vOrphans) {
                const uint256& hashOrphan = orphan.first;
                CTransaction txOrphan;
                // A second copy, since parsing consumes the stream and orphan.second must stay
                // whole for the relay.
                CDataStream ssOrphan(orphan.second);
                ssOrphan >> txOrphan;
                bool fMissingOrphanInputs = false;
                // The orphan may have come from a different peer, so its verdict is not held
                // against pfrom.
                CValidationState stateDummy;
                if (mempool.accept(stateDummy, txOrphan, true, true, &fMissingOrphanInputs)) {
                    OutputDebugStringF("   accepted orphan tx %s\n", hashOrphan.ToString().c_str());
                    RelayTransaction(txOrphan, hashOrphan, orphan.second);
                    mapAlreadyAskedFor.erase(CInv(INV_TX, hashOrphan));
                    vWorkQueue.push_back(hashOrphan);
                    vEraseQueue.push_back(hashOrphan);
                } else if (!fMissingOrphanInputs) {
                    // All inputs were found and the pool still refused it, so waiting longer is
                    // pointless. An orphan that lacks another parent stays stored.
                    vEraseQueue.push_back(hashOrphan);
                    OutputDebugStringF("   removed orphan tx %s\n", hashOrphan.ToString().c_str());
                }
            }
        }
        for (const uint256& hash : vEraseQueue)
            EraseOrphanTx(hash);
    } else if (fMissingInputs) {
        AddOrphanTx(vMsg);
        // The orphan store is filled by peers with transactions that can't be checked yet, so it
        // is trimmed to a fixed size after each addition.
        const unsigned int nEvicted = LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS);
        if (nEvicted > 0)
            OutputDebugStringF("mapOrphan overflow, removed %u tx\n", nEvicted);
    }
    int nDoS = 0;
    if (state.IsInvalid(nDoS))
        pfrom->Misbehaving(nDoS);
}

void ProcessBlockMessage(CNode* pfrom, CDataStream& vRecv) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlock block;
    vRecv >> block;
    const uint256 hashBlock = block.GetHash();
    OutputDebugStringF("received block %s\n", hashBlock.ToString().c_str());
    const CInv inv(INV_BLOCK, hashBlock);
    pfrom->AddInventoryKnown(inv);

    CValidationState state;
    if (ProcessBlock(state, pfrom, &block))
        mapAlreadyAskedFor.erase(inv);
    int nDoS = 0;
    if (state.IsInvalid(nDoS))
        pfrom->Misbehaving(nDoS);
}

void ProcessMempool(CNode* pfrom)
{
    // The pool lock is taken before the filter lock. Both are held throughout because matching a
    // transaction can also update the peer's filter.
    LOCK2(mempool.cs, pfrom->cs_filter);
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    std::vector<CInv> vInv;
    for (const uint256& hash : vtxid) {
        const CInv inv(INV_TX, hash);
        if (pfrom->pConnFilter) {
            std::map<uint256, CTransaction>::const_iterator it = mempool.mapPoolTransactions.find(hash);
            if (it == mempool.mapPoolTransactions.end() || !pfrom->pConnFilter->IsRelevantAndUpdate(it->second, hash))
                continue;
        }
        vInv.push_back(inv);
        // The reply is one inv of at most MAX_INV_SZ entries, the same limit above which
        // ProcessInv penalizes a sender. Transactions beyond it are left out.
        if (vInv.size() == MAX_INV_SZ)
            break;
    }
    if (!vInv.empty())
        pfrom->PushMessage("inv", vInv);
}

void ProcessAlertMessage(CNode* pfrom, CDataStream& vRecv)
{
    CAlert alert;
    vRecv >> alert;
    const uint256 hashAlert = alert.GetHash();
    // A repeat from the same peer ends here, without another check or relay.
    if (pfrom->setKnown.count(hashAlert) != 0)
        return;
    if (alert.ProcessAlert(true)) {
        pfrom->setKnown.insert(hashAlert);
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            alert.RelayTo(pnode);
    } else {
        pfrom->Misbehaving(10);
    }
}

void ProcessFilterMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    if (strCommand == "filterload") {
        CBloomFilter filter;
        vRecv >> filter;
        if (!filter.IsWithinSizeConstraints()) {
            pfrom->Misbehaving(100);
        } else {
            // The old filter is freed and replaced under cs_filter, the lock ProcessMempool holds
            // while using it. The peer object owns the new one.
            LOCK(pfrom->cs_filter);
            delete pfrom->pConnFilter;
            pfrom->pConnFilter = new CBloomFilter(filter);
        }
        pfrom->fWantsTxRelay = true;
    } else if (strCommand == "filteradd") {
        std::vector<unsigned char> vData;
        vRecv >> vData;
        if (vData.size() > MAX_FILTERADD_SZ) {
            pfrom->Misbehaving(100);
        } else {
            LOCK(pfrom->cs_filter);
            // Data can only be added to a filter loaded earlier; sending it without one is
            // penalized like an oversized element.
            if (pfrom->pConnFilter)
                pfrom->pConnFilter->insert(vData);
            else
                pfrom->Misbehaving(100);
        }
    } else { // "filterclear"
        LOCK(pfrom->cs_filter);
        delete pfrom->pConnFilter;
        pfrom->pConnFilter = nullptr;
        pfrom->fWantsTxRelay = true;
    }
}

} // namespace

bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    RandAddSeedPerfmon();
    if (fDebug)
        OutputDebugStringF("received: %s (%zu bytes)\n", strCommand.c_str(), vRecv.size());
    // With a value of N about one message in N is dropped at random; with 0 or 1 all of them are.
    if (IsArgSet("-dropmessagestest")) {
        const int64_t nDrop = GetArg("-dropmessagestest", (int64_t)0);
        if (nDrop <= 1 || GetRand((uint64_t)nDrop) == 0) {
            OutputDebugStringF("dropmessagestest DROPPING RECV MESSAGE\n");
            return true;
        }
    }

    // A zero nVersion means no version message has been read yet. So version must come first and
    // only once: a ping before it and a second version after it are both refused.
    if ((strCommand == "version") != (pfrom->nVersion == 0)) {
        pfrom->Misbehaving(1);
        return false;
    }

    if (strCommand == "version") {
        if (!ProcessVersion(pfrom, vRecv))
            return false;
        if (pfrom->fDropRequested)
            return true;
    } else if (strCommand == "verack") {
        pfrom->SetRecvVersion(std::min(pfrom->nVersion, PROTOCOL_VERSION));
    } else if (strCommand == "addr") {
        if (!ProcessAddr(pfrom, vRecv))
            return false;
    } else if (strCommand == "inv") {
        if (!ProcessInv(pfrom, vRecv))
            return false;
    } else if (strCommand == "getdata") {
        if (!ProcessGetDataMessage(pfrom, vRecv))
            return false;
    } else if (strCommand == "getblocks") {
        ProcessGetBlocks(pfrom, vRecv);
    } else if (strCommand == "getheaders") {
        ProcessGetHeaders(pfrom, vRecv);
    } else if (strCommand == "tx") {
        ProcessTx(pfrom, vRecv);
    } else if (strCommand == "block" && !fImporting && !fReindex) {
        ProcessBlockMessage(pfrom, vRecv);
    } else if (strCommand == "getaddr") {
        std::vector<CAddress> vDrop;
        // Addresses still waiting for this peer are taken out and discarded, so the answer
        // consists of the fresh selection from addrman.
        pfrom->TakeAddrOutbox(vDrop);
        for (const CAddress& addr : addrman.GetAddr())
            pfrom->PushAddress(addr);
    } else if (strCommand == "mempool") {
        ProcessMempool(pfrom);
    } else if (strCommand == "ping") {
        // Older peers send a ping without a nonce and expect no pong, so nothing is read for them.
        if (pfrom->nVersion > BIP0031_VERSION) {
            uint64_t nonce = 0;
            vRecv >> nonce;
            pfrom->PushMessage("pong", nonce);
        }
    } else if (strCommand == "alert") {
        ProcessAlertMessage(pfrom, vRecv);
    } else if (strCommand == "filterload" || strCommand == "filteradd" || strCommand == "filterclear") {
        ProcessFilterMessage(pfrom, strCommand, vRecv);
    } else if (strCommand == "checkpoint") {
        CSyncCheckpoint checkpoint;
        vRecv >> checkpoint;
        if (checkpoint.ProcessSyncCheckpoint(pfrom)) {
            pfrom->hashKnownCheckpoint = checkpoint.hashCheckpoint;
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes)
                checkpoint.RelayTo(pnode);
        }
    } else {
        // Unknown or unused commands ("pong", "headers", "notfound", "merkleblock") are ignored.
    }

    // Only these commands, on ordinary connections we opened ourselves, count as signs of life for
    // the stored address. Branches that returned early never get here.
    if (pfrom->fOpenedByUs && !pfrom->fAddrFetchOnly &&
        (strCommand == "version" || strCommand == "addr" || strCommand == "inv" || strCommand == "getdata" ||
         strCommand == "ping"))
        AddressCurrentlyConnected(pfrom->addr);
    return true;
}

// Works through the complete messages in the receive queue. The result is false only for a wrong
// message start; a bad header, a bad checksum or a failing handler costs that one message, and the
// loop goes on with the next.
bool ProcessMessages(CNode* pfrom)
{
    if (!pfrom->vGetDataPending.empty()) {
        LOCK(cs_main);
        ProcessGetData(pfrom);
    }

    bool fOk = true;
    std::deque<CNetMessage>::iterator it = pfrom->vRecvQueue.begin();
    while (!pfrom->fDropRequested && it != pfrom->vRecvQueue.end()) {
        // When the send buffer is full no further message is handled, so a peer that requests much
        // but reads slowly can't make our replies pile up. The rest stays queued.
        if (pfrom->nSendSize >= SendBufferLimit())
            break;
        CNetMessage& msg = *it;
        if (!msg.IsFullyReceived())
            break;
        // Advanced before the checks, so each continue below still consumes its message; an
        // incomplete message stays in the queue because the loop stopped above.
        ++it;

        CMessageHeader& hdr = msg.hdr;
        if (memcmp(hdr.pchMessageStart, pchMessageStart, sizeof(pchMessageStart)) != 0) {
            OutputDebugStringF("\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n");
            fOk = false;
            break;
        }
        if (!hdr.IsValid()) {
            OutputDebugStringF("\n\nPROCESSMESSAGE: ERRORS IN HEADER %s\n\n\n", hdr.GetCommand().c_str());
            continue;
        }
        const std::string strCommand = hdr.GetCommand();
        const unsigned int nMessageSize = hdr.nMessageSize;

        CDataStream& vRecv = msg.payloadStream;
        const uint256 hash = Hash2(vRecv.begin(), vRecv.begin() + nMessageSize);
        unsigned int nChecksum = 0;
        // The checksum is the first four bytes of the payload's hash, copied in memory order.
        memcpy(&nChecksum, &hash, sizeof(nChecksum));
        if (nChecksum != hdr.nChecksum) {
            OutputDebugStringF("ProcessMessages(%s, %u bytes) : CHECKSUM ERROR nChecksum=%08x hdr.nChecksum=%08x\n", strCommand.c_str(),
                   nMessageSize, nChecksum, hdr.nChecksum);
            continue;
        }

        bool fRet = false;
        try {
            {
                // cs_main is held for the whole handler, as the lock annotations above require,
                // and released before the interruption point.
                LOCK(cs_main);
                fRet = ProcessMessage(pfrom, strCommand, vRecv);
            }
            boost::this_thread::interruption_point();
        } catch (std::ios_base::failure& e) {
            if (strstr(e.what(), "end of data")) {
                OutputDebugStringF("ProcessMessages(%s, %u bytes) : Exception '%s' caught, normally caused by a message being "
                       "shorter than its stated length\n",
                       strCommand.c_str(), nMessageSize, e.what());
            } else if (strstr(e.what(), "size too large")) {
                OutputDebugStringF("ProcessMessages(%s, %u bytes) : Exception '%s' caught\n", strCommand.c_str(), nMessageSize, e.what());
            } else {
                PrintExceptionContinue(&e, "ProcessMessages()");
            }
        } catch (boost::thread_interrupted&) {
            // Interruption is how the thread is told to stop. Without this clause the catch-all
            // below would swallow it and the loop would go on.
            throw;
        } catch (std::exception& e) {
            PrintExceptionContinue(&e, "ProcessMessages()");
        } catch (...) {
            PrintExceptionContinue(nullptr, "ProcessMessages()");
        }
        if (!fRet)
            OutputDebugStringF("ProcessMessage(%s, %u bytes) FAILED\n", strCommand.c_str(), nMessageSize);
    }

    // msg and vRecv refer into the queue, so handled messages are erased together after the loop.
    // If the peer is to be dropped, the queue is left as it is.
    if (!pfrom->fDropRequested)
        pfrom->vRecvQueue.erase(pfrom->vRecvQueue.begin(), it);
    return fOk;
}
