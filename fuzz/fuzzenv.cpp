/*
 * Builds one base chain state and returns the process to it after an input. SetupProcess sets the
 * globals, then BuildBaseChain fills memory stores from the fixture blocks and records the
 * resulting tip, index size and sync checkpoint. ResetAfterInput clears the other state directly
 * and compares the chain with those three records, rebuilding only on a difference. SetupProcess
 * must therefore run first.
 */
#include "fuzzenv.h"

#include "node/main.h"
#include "net/net.h"
#include "node/abort.h"
#include "node/msghandler.h"
#include "node/nodestores.h"
#include "node/synccheckpoint.h"
#include "test/support/core/blockfile_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "util/util.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace fuzz
{
namespace {

uint256 hashBaseTip;
size_t nBaseIndexSize = 0;
uint256 hashBaseSyncCheckpoint;

void Die(const char* pszWhat)
{
    fprintf(stderr, "fuzz set-up failed: %s\n", pszWhat);
    abort();
}

// Fresh memory stores holding the genesis block and the linear fixture chain (cs_main held).
void BuildBaseChain()
{
    ResetNodeCoreForTesting();
    OpenNodeStores(CNodeStoreOptions::InMemory());
    if (!LoadBlockIndex() || !InitBlockIndex())
        Die("genesis block");
    SetMockTime(BaseTime());
    for (const CBlock& blockIn : LinearChain()) {
        // ProcessBlock takes a non-const pointer, so it gets a copy and the cached fixture stays
        // unchanged for later rebuilds.
        CBlock block = blockIn;
        CValidationState state;
        if (!ProcessBlock(state, nullptr, &block))
            Die("fixture block refused");
    }
    // A block can be accepted without joining the best chain, so the tip is compared as well.
    if (hashBestChain != LinearChain().back().GetHash())
        Die("fixture chain is not the best chain");
    hashBaseTip = hashBestChain;
    nBaseIndexSize = mapBlockIndex.size();
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    hashBaseSyncCheckpoint = Checkpoints::hashSyncCheckpoint;
}

} // namespace

// Each file is parsed on first use and kept. Map inserts do not move existing entries, so
// references returned earlier stay valid.
const std::vector<CBlock>& FixtureBlocks(const std::string& strFile)
{
    static std::map<std::string, std::vector<CBlock> > mapFiles;
    std::map<std::string, std::vector<CBlock> >::iterator it = mapFiles.find(strFile);
    if (it == mapFiles.end()) {
        std::vector<CBlock> v = ReadBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/" + strFile);
        if (v.empty())
            Die(("no blocks in " + strFile).c_str());
        it = mapFiles.insert(std::make_pair(strFile, v)).first;
    }
    return it->second;
}

const std::vector<CBlock>& LinearChain() { return FixtureBlocks("chainlinear.txt"); }

std::vector<Bytes> HandshakeFrames()
{
    static const std::vector<Bytes> v = {
        FrameMessage("version", VersionPayload(PROTOCOL_VERSION, BaseTime(), 42, (int)LinearChain().size())),
        FrameMessage("verack", Bytes()),
    };
    return v;
}

int64_t BaseTime() { return LinearChain().back().GetBlockTime() + 120; }

void SetupProcess()
{
    if (getenv("OSTRINE_FUZZ_LOG"))
        fPrintToConsole = true;
    else
        fPrintToDebugger = true; // swallows every log line
    SetArg("-datadir", ScratchDir().string()); // memory-backed: the node flushes its block files often
    SetArg("-testnet", "1");
    ClearDatadirCache();
    fTestNet = true;
    SelectChainParams(true);
    RegisterNodeCoreWithNetwork();
    LOCK(cs_main);
    BuildBaseChain();
}

void ResetAfterInput()
{
    LOCK(cs_main);
    mempool.clear();
    // Restarts from begin() each time, since EraseOrphanTx removes the entry that a held iterator
    // would point to.
    while (!mapOrphanTransactions.empty())
        EraseOrphanTx(mapOrphanTransactions.begin()->first);
    ClearOrphanBlocks();
    // Assigning a fresh map drops the entries but carries over the size limit.
    mapAlreadyAskedFor = limitedmap<CInv, int64_t>(mapAlreadyAskedFor.max_size());
    {
        LOCK(cs_mapRelay);
        mapRelay.clear();
        vRelayExpiration.clear();
    }
    addrman.Clear();
    {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    CNode::ClearBanned();
    cPeerBlockCounts = CMedianFilter<int>(8, 0);
    fImporting = false;
    fReindex = false;
    fDebug = fDebugNet = false;
    nLocalHostNonce = LOCAL_HOST_NONCE;
    SetMockTime(BaseTime());

    // Copied out to a flag so that the checkpoint lock is released before BuildBaseChain takes it
    // again.
    bool fSyncCheckpointMoved;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        fSyncCheckpointMoved = Checkpoints::hashSyncCheckpoint != hashBaseSyncCheckpoint ||
                               Checkpoints::hashPendingCheckpoint != 0 || !Checkpoints::checkpointMessagePending.IsEmpty();
    }
    // A side-branch block leaves the tip unchanged but raises the index size by one, so comparing
    // the tip alone would miss it.
    if (mapBlockIndex.size() != nBaseIndexSize || hashBestChain != hashBaseTip || fSyncCheckpointMoved)
        BuildBaseChain();
}

} // namespace fuzz
