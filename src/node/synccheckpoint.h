// Synchronized checkpoints: a block named by the network's checkpoint master, signed with its
// key and broadcast in "checkpoint" messages. The newest valid one is kept as the current
// checkpoint, stored in the block-tree database and relayed; a block it names that is stored off
// the best chain becomes the best chain. Enforcement is off: disagreement only sets a warning.
// All state below is guarded by Checkpoints::cs_hashSyncCheckpoint (recursive), taken after
// cs_main and before cs_vNodes. The master private key, when given, is kept in secure memory.
#ifndef OSTRINE_NODE_SYNCCHECKPOINT_H
#define OSTRINE_NODE_SYNCCHECKPOINT_H

#include "node/blockindex.h"
#include "util/allocators.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <string>
#include <vector>

class CBlock;
class CBlockIndex;
class CKey;

// Text kept in locked, wiped-on-free memory (the master private key).
typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char> > SecureKeyText;
class CNode;
class CSyncCheckpoint;

class CSyncCheckpointBody
{
public:
    static const int CURRENT_VERSION = 1;
    int32_t nVersion;
    uint256 hashCheckpoint;

    CSyncCheckpointBody() { SetNull(); }
    void SetNull()
    {
        nVersion = CURRENT_VERSION;
        hashCheckpoint = 0;
    }
    bool IsNull() const { return hashCheckpoint == 0; }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(nVersion);
        READWRITE(hashCheckpoint);
    }
};

class CSyncCheckpoint : public CSyncCheckpointBody
{
public:
    // Uncompressed master public keys (hex) of the main and the test network.
    static const std::string strMainPubKey;
    static const std::string strTestPubKey;
    // The master private key (Base58 secret form); empty unless this node is the master.
    static SecureKeyText strMasterPrivKey;

    std::vector<unsigned char> vchPayload;   // the serialized body: the signed bytes
    std::vector<unsigned char> vchSignature; // DER signature over Hash2(vchPayload)

    CSyncCheckpoint() { SetNull(); }
    void SetNull()
    {
        CSyncCheckpointBody::SetNull();
        vchPayload.clear();
        vchSignature.clear();
    }
    bool IsEmpty() const { return vchPayload.empty(); }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchPayload);
        READWRITE(vchSignature);
    }

    // Verifies the signature with the running network's master key, then reads the body from
    // the payload (a short payload throws the stream's read error).
    bool CheckSignature();
    // Writes the body into the payload and signs it with key (the master key).
    bool Sign(CKey& key);
    // True when the checkpoint became the current one; pfrom (or null) is asked for a missing
    // block. cs_main held.
    bool ProcessSyncCheckpoint(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Sends the checkpoint to a peer that does not know it yet.
    bool RelayTo(CNode* pnode) const;
};

namespace Checkpoints
{
extern CCriticalSection cs_hashSyncCheckpoint;
extern uint256 hashSyncCheckpoint;
extern uint256 hashPendingCheckpoint;
extern CSyncCheckpoint checkpointMessage;
extern CSyncCheckpoint checkpointMessagePending;
extern uint256 hashInvalidCheckpoint;

// The running network's master public key text.
const std::string& MasterPubKey();

bool ValidateSyncCheckpoint(const uint256& hashCheckpoint) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
bool WriteSyncCheckpoint(const uint256& hashCheckpoint);
bool AcceptPendingSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
bool CheckSyncCheckpoint(const uint256& hashBlock, const CBlockIndex* pindexPrev) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
void AskForPendingSyncCheckpoint(CNode* pfrom) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
uint256 WantedByOrphan(const CBlock* pblockOrphan);
bool ResetSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
bool CheckCheckpointPubKey() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
uint256 AutoSelectSyncCheckpoint() EXCLUSIVE_LOCKS_REQUIRED(cs_main);
bool SetCheckpointPrivKey(const SecureKeyText& strPrivKey);
bool SendSyncCheckpoint(const uint256& hashCheckpoint) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
// Always false: a block is never rejected for disagreeing with the checkpoint.
bool IsSyncCheckpointEnforced();
// After a new best block: sets or clears the fork warning.
void UpdateCheckpointWarning() EXCLUSIVE_LOCKS_REQUIRED(cs_main);

// The master key may only come from the configuration file: on the command line every local
// user could read it. True when argv names -checkpointkey; strError then says where it goes.
bool CheckpointKeyOnCommandLine(int argc, const char* const argv[], std::string& strError);

// Clears the process-wide state (start-up of a fresh block index, tests).
void ClearSyncCheckpointState();
} // namespace Checkpoints

#endif // OSTRINE_NODE_SYNCCHECKPOINT_H
