/*
 * Carries a signed checkpoint from its signature check to being the current one.
 * ProcessSyncCheckpoint verifies the message, then either parks it as pending while its block is
 * not indexed, or validates it against the current checkpoint, moves the best chain if needed and
 * stores the hash. AcceptPendingSyncCheckpoint finishes a parked one once its block is indexed,
 * and SendSyncCheckpoint puts a freshly signed message through the same path before relaying it.
 * ValidateSyncCheckpoint and WriteSyncCheckpoint take no lock themselves, so their callers here
 * already hold cs_hashSyncCheckpoint.
 */
#include "node/synccheckpoint.h"

#include "script/base58.h"
#include "crypto/hash.h"
#include "crypto/key.h"
#include "crypto/signedmessage.h"
#include "node/main.h"
#include "net/net.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

#include <cstring>

const std::string CSyncCheckpoint::strMainPubKey =
    "04972a61a8ba65b2bcd09d3950eb0b3d1f8edcc406ad65c75298e3f4738246276214a09c895ec11e41fe7c631349ddd20eb8fb5c86a6f73a6b019b0af96a7572fb";
const std::string CSyncCheckpoint::strTestPubKey =
    "0484129c3a85f95629495e56c2bfa1441346e1f6c7529b9b2878aef4e5a2a47fb9faf7bb42b07b0d69558ae777f2b2d827bdcebf52a735f4b1d017a5b63eff5f79";
SecureKeyText CSyncCheckpoint::strMasterPrivKey;

namespace Checkpoints
{
CCriticalSection cs_hashSyncCheckpoint;
// Zero means no checkpoint is set, and then the checks below let everything pass.
uint256 hashSyncCheckpoint = 0;
// Zero means nothing is pending. It can be set while checkpointMessagePending is empty, since
// ResetSyncCheckpoint waits for a hardened checkpoint that has no signed message.
uint256 hashPendingCheckpoint = 0;
CSyncCheckpoint checkpointMessage;
CSyncCheckpoint checkpointMessagePending;
// The last hash refused for lying on another fork, or whose block SetBestChain would not accept in
// ProcessSyncCheckpoint. Stale or repeated checkpoints are not recorded here.
uint256 hashInvalidCheckpoint = 0;

const std::string& MasterPubKey() { return fTestNet ? CSyncCheckpoint::strTestPubKey : CSyncCheckpoint::strMainPubKey; }

// Resets memory only: the hash and public key stored in the database stay, and so does the master
// private key.
void ClearSyncCheckpointState()
{
    LOCK(cs_hashSyncCheckpoint);
    hashSyncCheckpoint = 0;
    hashPendingCheckpoint = 0;
    checkpointMessage.SetNull();
    checkpointMessagePending.SetNull();
    hashInvalidCheckpoint = 0;
}

namespace {

// Uses find rather than operator[], which would insert a null entry for an unknown hash and make
// later count() checks take the block for indexed.
CBlockIndex* IndexOf(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(hash);
    return mi == mapBlockIndex.end() ? nullptr : mi->second;
}

// The block's entry is the best block or has a successor on the best chain.
bool OnBestChain(const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main) { return pindex->pnext != nullptr || pindex == pindexBest; }

// Reads the block of pindex and makes it the best chain.
bool SwitchBestChainTo(CBlockIndex* pindex, const char* pszReadError, const char* pszSetError, bool fMarkInvalid) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Both message arguments are format strings with one %s, filled with the block hash.
    // fMarkInvalid records the hash only when SetBestChain refuses the block, not when the disk
    // read fails.
    CBlock block;
    if (!block.ReadFromDisk(pindex))
        return error(pszReadError, pindex->GetBlockHash().ToString().c_str());
    CValidationState state;
    if (!SetBestChain(state, pindex)) {
        if (fMarkInvalid)
            hashInvalidCheckpoint = pindex->GetBlockHash();
        return error(pszSetError, pindex->GetBlockHash().ToString().c_str());
    }
    return true;
}

// A checkpoint message for hash, signed with the master key; false when the key is unusable.
bool SignCheckpoint(const uint256& hash, CSyncCheckpoint& checkpoint, const SecureKeyText& strKey, bool& fKeyInvalid)
{
    checkpoint.SetNull();
    checkpoint.hashCheckpoint = hash;
    CKey key;
    // fKeyInvalid separates a key text that does not decode from a signing failure, so that
    // callers can report the two differently.
    fKeyInvalid = !CTalvaneSecret::KeyFromString(std::string(strKey.begin(), strKey.end()), key);
    if (fKeyInvalid)
        return false;
    return checkpoint.Sign(key);
}

} // namespace

// Accepts only a strict descendant of the current checkpoint, found by walking the higher of the
// two blocks back to the height of the lower and comparing entries. With no current checkpoint, or
// one whose block is not indexed, there is nothing to compare with and the answer is true.
bool ValidateSyncCheckpoint(const uint256& hashCheckpoint)
{
    OutputDebugStringF("ValidateSyncCheckpoint: hashCheckpoint=%s\n", hashCheckpoint.ToString().c_str());
    CBlockIndex* pindexSync = hashSyncCheckpoint == 0 ? nullptr : IndexOf(hashSyncCheckpoint);
    if (!pindexSync)
        return true;
    CBlockIndex* pindexCheckpointRecv = IndexOf(hashCheckpoint);
    if (!pindexCheckpointRecv)
        return error("ValidateSyncCheckpoint: block index missing for received sync-checkpoint %s", hashCheckpoint.ToString().c_str());

    // Example: current at height 100, received at 103. Three steps back from 103 reach height 100,
    // and the entry there must be the current checkpoint itself; any other entry means a fork
    // below it.
    if (pindexSync->nHeight < pindexCheckpointRecv->nHeight) {
        const CBlockIndex* pindex = pindexCheckpointRecv;
        while (pindex->nHeight > pindexSync->nHeight) {
            if (!(pindex = pindex->pprev))
                return error("ValidateSyncCheckpoint: pprev2 null - block index structure failure");
        }
        if (pindex == pindexSync) {
            OutputDebugStringF("ValidateSyncCheckpoint: OK\n");
            return true;
        }
        hashInvalidCheckpoint = hashCheckpoint;
        return error("ValidateSyncCheckpoint: new sync-checkpoint %s is not a descendant of current sync-checkpoint %s",
                     hashCheckpoint.ToString().c_str(), hashSyncCheckpoint.ToString().c_str());
    }

    // Example: current at 100, received at 95. Five steps back from 100 must meet the received
    // block, otherwise the two conflict. At equal heights the loop does not run, so two different
    // blocks conflict at once.
    const CBlockIndex* pindex = pindexSync;
    while (pindex->nHeight > pindexCheckpointRecv->nHeight) {
        if (!(pindex = pindex->pprev))
            return error("ValidateSyncCheckpoint: pprev1 null - block index structure failure");
    }
    if (pindex == pindexCheckpointRecv)
        return false; // an older checkpoint on the same chain, or the current one again
    hashInvalidCheckpoint = hashCheckpoint;
    return error("ValidateSyncCheckpoint: new sync-checkpoint %s is conflicting with current sync-checkpoint %s",
                 hashCheckpoint.ToString().c_str(), hashSyncCheckpoint.ToString().c_str());
}

bool WriteSyncCheckpoint(const uint256& hashCheckpoint)
{
    // The database goes first: if the write fails, memory keeps the old checkpoint and the two
    // still agree.
    if (!pblocktree || !pblocktree->WriteSyncCheckpoint(hashCheckpoint))
        return error("WriteSyncCheckpoint(): failed to write to txdb sync checkpoint %s", hashCheckpoint.ToString().c_str());
    hashSyncCheckpoint = hashCheckpoint;
    return true;
}

// Completes what ProcessSyncCheckpoint or ResetSyncCheckpoint left pending. False covers nothing
// pending, a block still not indexed, a refused checkpoint and a failed write; only a refusal
// drops the pending entry, so a failed write can be tried again.
bool AcceptPendingSyncCheckpoint()
{
    LOCK(cs_hashSyncCheckpoint);
    if (hashPendingCheckpoint == 0 || !IndexOf(hashPendingCheckpoint))
        return false;
    if (!ValidateSyncCheckpoint(hashPendingCheckpoint)) {
        hashPendingCheckpoint = 0;
        checkpointMessagePending.SetNull();
        OutputDebugStringF("AcceptPendingSyncCheckpoint: FAIL1\n");
        return false;
    }
    if (!WriteSyncCheckpoint(hashPendingCheckpoint))
        return error("AcceptPendingSyncCheckpoint(): failed to write sync checkpoint %s", hashPendingCheckpoint.ToString().c_str());
    hashPendingCheckpoint = 0;
    checkpointMessage = checkpointMessagePending;
    checkpointMessagePending.SetNull();
    OutputDebugStringF("AcceptPendingSyncCheckpoint : sync-checkpoint at %s\n", hashSyncCheckpoint.ToString().c_str());
    // A pending hash set by ResetSyncCheckpoint comes with an empty message, which has no
    // signature to relay.
    if (!checkpointMessage.IsEmpty()) {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            checkpointMessage.RelayTo(pnode);
    }
    return true;
}

// Tells whether a block at pindexPrev's height plus one agrees with the current checkpoint.
// pindexPrev must not be null, so the genesis block cannot be checked this way.
bool CheckSyncCheckpoint(const uint256& hashBlock, const CBlockIndex* pindexPrev)
{
    const int nHeight = pindexPrev->nHeight + 1;
    OutputDebugStringF("CheckSyncCheckpoint: nHeight=%d, hashSyncCheckpoint=%s\n", nHeight, hashSyncCheckpoint.ToString().c_str());
    LOCK(cs_hashSyncCheckpoint);
    CBlockIndex* pindexSync = hashSyncCheckpoint == 0 ? nullptr : IndexOf(hashSyncCheckpoint);
    if (!pindexSync)
        return true;
    // Example: checkpoint at 100, block at 103. The walk starts at the previous block, 102, and
    // goes two steps back to 100, which must be the checkpoint. The new block itself needs no
    // index entry for this.
    if (nHeight > pindexSync->nHeight) {
        const CBlockIndex* pindex = pindexPrev;
        while (pindex->nHeight > pindexSync->nHeight) {
            if (!(pindex = pindex->pprev))
                return error("CheckSyncCheckpoint: pprev null - block index structure failure");
        }
        return pindex == pindexSync;
    }
    if (nHeight == pindexSync->nHeight)
        return hashBlock == hashSyncCheckpoint;
    // Below the checkpoint only a block already in the index agrees; a new one there would start
    // or extend a side branch.
    return mapBlockIndex.count(hashBlock) != 0;
}

// Follows previous-block links through the held orphans and returns the first hash that is not an
// orphan, the block to request. If C and B are held and B's parent A is not, starting from C gives
// A's hash.
uint256 WantedByOrphan(const CBlock* pblockOrphan)
{
    const CBlock* pblock = pblockOrphan;
    const CBlock* pblockPrev;
    while ((pblockPrev = FindOrphanBlock(pblock->hashPrevBlock)) != nullptr)
        pblock = pblockPrev;
    return pblock->hashPrevBlock;
}

void AskForPendingSyncCheckpoint(CNode* pfrom)
{
    LOCK(cs_hashSyncCheckpoint);
    // A block held as an orphan is not asked for again: it has arrived already and lacks an
    // ancestor instead.
    if (pfrom && hashPendingCheckpoint != 0 && !IndexOf(hashPendingCheckpoint) && !HaveOrphanBlock(hashPendingCheckpoint))
        pfrom->AskFor(CInv(INV_BLOCK, hashPendingCheckpoint));
}

// Falls back to the latest hardened checkpoint. The write bypasses ValidateSyncCheckpoint, so the
// current checkpoint may move backwards or to another branch, which validation would refuse.
bool ResetSyncCheckpoint()
{
    LOCK(cs_hashSyncCheckpoint);
    OutputDebugStringF("ResetSyncCheckpoint\n");
    const uint256 hash = GetLatestHardenedCheckpoint();
    CBlockIndex* pindex = IndexOf(hash);
    if (pindex && !OnBestChain(pindex)) {
        OutputDebugStringF("ResetSyncCheckpoint: SetBestChain to hardened checkpoint %s\n", hash.ToString().c_str());
        if (!SwitchBestChainTo(pindex, "ResetSyncCheckpoint: ReadFromDisk failed for hardened checkpoint %s",
                               "ResetSyncCheckpoint: SetBestChain failed for hardened checkpoint %s", false))
            return false;
    }
    // The block is not here yet, so its hash waits as pending. Clearing the message keeps an
    // earlier signed one from being paired with this hash.
    if (!pindex) {
        hashPendingCheckpoint = hash;
        checkpointMessagePending.SetNull();
        OutputDebugStringF("ResetSyncCheckpoint: pending for sync-checkpoint %s\n", hash.ToString().c_str());
    }
    // Genesis stands in while the hardened block is missing. It is an ancestor of that block, so
    // the pending hash can later pass ValidateSyncCheckpoint as a descendant.
    const uint256 hashWrite = (pindex && OnBestChain(pindex)) ? hash : hashGenesisBlock;
    if (!WriteSyncCheckpoint(hashWrite))
        return error("ResetSyncCheckpoint: failed to write sync checkpoint %s", hashWrite.ToString().c_str());
    OutputDebugStringF("ResetSyncCheckpoint: sync-checkpoint reset to %s\n", hashSyncCheckpoint.ToString().c_str());
    return true;
}

// A missing or different stored key means the stored checkpoint was not accepted under the present
// master key, so it is replaced by the hardened one.
bool CheckCheckpointPubKey()
{
    std::string strPubKey;
    if (!pblocktree->ReadCheckpointPubKey(strPubKey) || strPubKey != MasterPubKey()) {
        if (!pblocktree->WriteCheckpointPubKey(MasterPubKey()))
            return error("CheckCheckpointPubKey() : failed to write new checkpoint master key to db");
        if (!ResetSyncCheckpoint())
            return error("CheckCheckpointPubKey() : failed to reset sync-checkpoint");
    }
    return true;
}

uint256 AutoSelectSyncCheckpoint()
{
    // Walks back from the best block until it is at least -checkpointdepth blocks deep, or genesis
    // is reached. With the best height 100 and depth 10 it stops at 90; the default of -1 ends the
    // loop at once and selects the best block.
    const CBlockIndex* pindex = pindexBest;
    while (pindex->pprev && nBestHeight < pindex->nHeight + GetArg("-checkpointdepth", (int64_t)-1))
        pindex = pindex->pprev;
    return pindex->GetBlockHash();
}

bool SetCheckpointPrivKey(const SecureKeyText& strPrivKey)
{
    CSyncCheckpoint checkpoint;
    bool fKeyInvalid = false;
    // A trial signature over the genesis hash proves that the key decodes and can sign; the
    // message is then thrown away. Whether the key matches the master public key shows only when
    // CheckSignature runs on a real message.
    if (!SignCheckpoint(hashGenesisBlock, checkpoint, strPrivKey, fKeyInvalid)) {
        if (fKeyInvalid)
            return error("SendSyncCheckpoint: Checkpoint master key invalid");
        return false;
    }
    CSyncCheckpoint::strMasterPrivKey = strPrivKey;
    return true;
}

bool SendSyncCheckpoint(const uint256& hashCheckpoint)
{
    OutputDebugStringF("SendSyncCheckpoint: hashCheckpoint=%s\n", hashCheckpoint.ToString().c_str());
    if (CSyncCheckpoint::strMasterPrivKey.empty())
        return error("SendSyncCheckpoint: Checkpoint master key unavailable.");
    CSyncCheckpoint checkpoint;
    bool fKeyInvalid = false;
    if (!SignCheckpoint(hashCheckpoint, checkpoint, CSyncCheckpoint::strMasterPrivKey, fKeyInvalid)) {
        if (fKeyInvalid)
            return error("SendSyncCheckpoint: Checkpoint master key invalid");
        return error("SendSyncCheckpoint: Unable to sign checkpoint, check private key?");
    }
    // With no peer to ask, a checkpoint whose block is not indexed stays pending and this returns
    // false. Nothing is relayed unless this node has made the checkpoint current.
    if (!checkpoint.ProcessSyncCheckpoint(nullptr)) {
        OutputDebugStringF("WARNING: SendSyncCheckpoint: Failed to process checkpoint.\n");
        return false;
    }
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        checkpoint.RelayTo(pnode);
    return true;
}

bool IsSyncCheckpointEnforced() { return false; }

void UpdateCheckpointWarning()
{
    // The genesis block has no previous block to pass on, so it clears the warning.
    if (pindexBest && pindexBest->pprev && !CheckSyncCheckpoint(hashBestChain, pindexBest->pprev))
        SetCheckpointWarning(_("Warning: checkpoint on different blockchain fork, contact developers to resolve the issue"));
    else
        SetCheckpointWarning("");
}

bool CheckpointKeyOnCommandLine(int argc, const char* const argv[], std::string& strError)
{
    for (int i = 1; i < argc; i++) {
        std::string strArg = argv[i];
        // Drops one dash, so that --checkpointkey=abc and -checkpointkey=abc both give the name
        // -checkpointkey. Without an '=' the whole argument is the name.
        if (strArg.compare(0, 2, "--") == 0)
            strArg.erase(0, 1);
        const std::string strName = strArg.substr(0, strArg.find('='));
        if (strName == "-checkpointkey") {
            strError = _("The checkpoint master key may not be given on the command line, where other users of this "
                         "computer can read it: put checkpointkey=<key> in the configuration file instead.");
            return true;
        }
    }
    return false;
}
} // namespace Checkpoints

// The body is read only after the signature holds, so hashCheckpoint always comes from the signed
// bytes and overwrites whatever the object held before.
bool CSyncCheckpoint::CheckSignature()
{
    switch (VerifyPayload(Checkpoints::MasterPubKey(), vchPayload, vchSignature)) {
    case PayloadVerifyResult::BAD_PUBKEY:
        return error("CSyncCheckpoint::CheckSignature() : SetPubKey failed");
    case PayloadVerifyResult::BAD_SIGNATURE:
        return error("CSyncCheckpoint::CheckSignature() : verify signature failed");
    case PayloadVerifyResult::VERIFIED:
        break;
    }
    CDataStream sMsg(vchPayload, SERTYPE_NETWORK, PROTOCOL_VERSION);
    // The cast selects the body's serialization; the derived class would read a payload and a
    // signature instead.
    sMsg >> *(CSyncCheckpointBody*)this;
    return true;
}

bool CSyncCheckpoint::Sign(CKey& key)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << *(CSyncCheckpointBody*)this;
    // These exact bytes are signed and later sent, so a receiver verifies them as they are without
    // serializing the body again.
    vchPayload.assign(ss.begin(), ss.end());
    return SignPayload(key, vchPayload, vchSignature);
}

bool CSyncCheckpoint::ProcessSyncCheckpoint(CNode* pfrom)
{
    if (!CheckSignature())
        return false;
    using namespace Checkpoints;
    LOCK(cs_hashSyncCheckpoint);
    CBlockIndex* pindex = IndexOf(hashCheckpoint);
    if (!pindex) {
        // A newer message replaces an earlier pending one. The result is false although the
        // message is kept, because the checkpoint is not current yet.
        hashPendingCheckpoint = hashCheckpoint;
        checkpointMessagePending = *this;
        OutputDebugStringF("ProcessSyncCheckpoint: pending for sync-checkpoint %s\n", hashCheckpoint.ToString().c_str());
        if (pfrom) {
            pfrom->PushGetBlocks(pindexBest, hashCheckpoint);
            const CBlock* pblockOrphan = FindOrphanBlock(hashCheckpoint);
            // If the named block is itself an orphan, asking for it again would not help; the
            // missing ancestor at the root of its orphan chain is requested instead.
            pfrom->AskFor(CInv(INV_BLOCK, pblockOrphan ? WantedByOrphan(pblockOrphan) : hashCheckpoint));
        }
        return false;
    }
    if (!ValidateSyncCheckpoint(hashCheckpoint))
        return false;
    // The chain moves before the checkpoint is written, so a block that cannot become the best
    // chain does not become the current checkpoint.
    if (!OnBestChain(pindex) &&
        !SwitchBestChainTo(pindex, "ProcessSyncCheckpoint: ReadFromDisk failed for sync checkpoint %s",
                           "ProcessSyncCheckpoint: SetBestChain failed for sync checkpoint %s", true))
        return false;
    if (!WriteSyncCheckpoint(hashCheckpoint))
        return error("ProcessSyncCheckpoint(): failed to write sync checkpoint %s", hashCheckpoint.ToString().c_str());
    checkpointMessage = *this;
    // Drops whatever was pending, even a different hash.
    hashPendingCheckpoint = 0;
    checkpointMessagePending.SetNull();
    OutputDebugStringF("ProcessSyncCheckpoint: sync-checkpoint at %s\n", hashCheckpoint.ToString().c_str());
    return true;
}

// Remembers only the last checkpoint sent to the peer. False means the peer already had this one,
// not that sending failed.
bool CSyncCheckpoint::RelayTo(CNode* pnode) const
{
    if (pnode->hashKnownCheckpoint == hashCheckpoint)
        return false;
    pnode->hashKnownCheckpoint = hashCheckpoint;
    pnode->PushMessage("checkpoint", vchPayload, vchSignature);
    return true;
}
