// The stores' owner: disk stores keep their records across a reopen unless wiped, memory stores
// write nothing under the data directory, closing deletes all three stores, and the reset for
// tests returns every part of the node core it names to its empty state.
#include <functional>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include "net/node.h"
#include "node/nodestores.h"
#include "test/support/node/nodeenv_fixture.h"
#include "util/streams.h"

namespace {

// True only when the read succeeds and the stored value is true. A store without the record
// therefore counts as unmarked, the same as one holding false. The stores must be open, since
// pblocktree is dereferenced unchecked.
bool ReindexMarkStored()
{
    bool fReindexing = false;
    return pblocktree->ReadReindexing(fReindexing) && fReindexing;
}

// The reindexing mark serves as a probe record: it is written through one pair of disk stores and
// looked for through the next. The second OpenNodeStores comes with no CloseNodeStores before it,
// so the test also relies on opening to replace stores that are still open.
TEST(NodeStores, DiskRecordsSurviveAReopenUnlessWiped)
{
    struct Case {
        bool fWipe;
        bool fKept;
    };
    const Case cases[] = {
        {false, true},
        {true, false}, // a reindex starts from empty stores
    };
    for (const Case& c : cases) {
        ResetNodeCoreForTesting();
        // The last argument is the wipe flag. The first open passes true so the case begins
        // without records; the second passes the value under test.
        OpenNodeStores(CNodeStoreOptions::OnDisk(1 << 20, 1 << 20, true));
        ASSERT_TRUE(pblocktree->WriteReindexing(true));
        OpenNodeStores(CNodeStoreOptions::OnDisk(1 << 20, 1 << 20, c.fWipe));
        EXPECT_EQ(ReindexMarkStored(), c.fKept) << "wipe " << c.fWipe;
        EXPECT_TRUE(boost::filesystem::is_directory(GetDataDir() / "blocks" / "index"));
        EXPECT_TRUE(boost::filesystem::is_directory(GetDataDir() / "chainstate"));
    }
    ResetNodeCoreForTesting();
}

// Follows one mark through open, close and open again. "blocks" must exist even with memory
// stores, because block files stay on disk, while "blocks/index" and "chainstate" belong to the
// disk stores and must not appear.
TEST(NodeStores, MemoryStoresWriteNothingAndCloseDeletesAllThree)
{
    ResetNodeCoreForTesting();
    OpenNodeStores(CNodeStoreOptions::InMemory());
    ASSERT_TRUE(pblocktree != nullptr);
    ASSERT_TRUE(pcoinsTip != nullptr);
    ASSERT_TRUE(pblocktree->WriteReindexing(true));
    EXPECT_TRUE(ReindexMarkStored());
    EXPECT_TRUE(boost::filesystem::is_directory(GetDataDir() / "blocks"));
    EXPECT_FALSE(boost::filesystem::exists(GetDataDir() / "blocks" / "index"));
    EXPECT_FALSE(boost::filesystem::exists(GetDataDir() / "chainstate"));

    CloseNodeStores();
    EXPECT_EQ(pblocktree, nullptr);
    EXPECT_EQ(pcoinsTip, nullptr);
    CloseNodeStores(); // nothing open: no effect
    EXPECT_EQ(pblocktree, nullptr);

    OpenNodeStores(CNodeStoreOptions::InMemory());
    // The mark written before the close must be gone, which shows that memory stores share nothing
    // across openings.
    EXPECT_FALSE(ReindexMarkStored()) << "a new memory store starts empty";
    ResetNodeCoreForTesting();
}

// Puts something into every part of the node core that the reset empties.
void FillNodeCore()
{
    // Five blocks bring the tip to height 5, which fills the block index, tip, stores,
    // directories, block-file position and previous coinbase in one step.
    NodeEnv::ProcessAll(LinearChain(), 5);
    LOCK(cs_main);
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(uint256(7), 0);
    tx.vout.resize(1);
    tx.vout[0].nValue = 1;
    {
        LOCK(mempool.cs);
        // The transaction spends an output that does not exist, so it goes in through
        // addUnchecked.
        mempool.addUnchecked(tx.GetHash(), tx);
    }
    // A different prevout changes the transaction's hash, so the orphan is not the one already in
    // the pool.
    tx.vin[0].prevout = COutPoint(uint256(8), 0);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    // A failed ASSERT returns from this helper alone. The caller continues, and its "was not
    // filled" checks then name the parts left empty.
    ASSERT_TRUE(AddOrphanTx(ss));
    fImporting = true;
    fReindex = true;
    fTxIndex = true;
    nScriptCheckThreads = 3;
    // The matching check reads the median, not the latest sample, so the same height is entered
    // several times.
    for (int i = 0; i < 5; i++)
        cPeerBlockCounts.input(500);
    SetMiscWarning("misc");
    SetCheckpointWarning("checkpoint");
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashPendingCheckpoint = uint256(9);
        Checkpoints::hashInvalidCheckpoint = uint256(10);
    }
    StartShutdown();
}

// Each predicate joins its fields with "and": one filled field is enough to make it false before
// the reset, but every field must be clear for it to be true afterwards. A new global in the node
// core needs a fill step as well as a predicate here.
TEST(NodeStores, ResetEmptiesEveryPartOfTheNodeCore)
{
    struct Part {
        const char* name;
        std::function<bool()> fEmpty;
    };
    const Part parts[] = {
        {"block index", [] { LOCK(cs_main); return mapBlockIndex.empty() && setBlockIndexValid.empty() && pindexGenesisBlock == nullptr; }},
        {"tip", [] { LOCK(cs_main); return pindexBest == nullptr && hashBestChain == 0 && nBestHeight == 0 && nBestChainWork == 0; }},
        {"stores", [] { return pblocktree == nullptr && pcoinsTip == nullptr; }},
        {"store directories",
         [] {
             return !boost::filesystem::exists(GetDataDir() / "blocks") && !boost::filesystem::exists(GetDataDir() / "chainstate");
         }},
        {"block-file position",
         [] {
             LOCK(cs_LastBlockFile);
             return nLastBlockFile == 0 && infoLastBlockFile.nBlocks == 0 && infoLastBlockFile.nSize == 0;
         }},
        {"previous coinbase", [] { return hashPrevBestCoinBase == 0; }},
        {"memory pool", [] { return mempool.size() == 0; }},
        {"orphan transactions", [] { LOCK(cs_main); return mapOrphanTransactions.empty() && mapOrphanTransactionsByPrev.empty(); }},
        {"orphan blocks", [] { return OrphanBlockCount() == 0 && OrphanBlockBytes() == 0; }},
        {"flags", [] { return !fImporting && !fReindex && !fTxIndex && nScriptCheckThreads == 0; }},
        {"peers' heights", [] { return cPeerBlockCounts.median() == 0; }},
        {"warnings", [] { return GetMiscWarning().empty() && GetCheckpointWarning().empty(); }},
        {"synchronized checkpoint",
         [] {
             LOCK(Checkpoints::cs_hashSyncCheckpoint);
             return Checkpoints::hashSyncCheckpoint == 0 && Checkpoints::hashPendingCheckpoint == 0 &&
                    Checkpoints::hashInvalidCheckpoint == 0 && Checkpoints::checkpointMessage.IsEmpty();
         }},
        {"shutdown request", [] { return !ShutdownRequested(); }},
    };

    {
        NodeEnv env;
        FillNodeCore();
        // Orphan blocks are kept only from a peer; its socket is closed, so its requests stay queued.
        CNode peer(INVALID_SOCKET, CAddress(CService("127.0.0.1", 22554)), "", true);
        // This is the block at height 8, while the chain ends at height 5, so its parent is
        // unknown and ProcessBlock keeps it as an orphan yet returns true.
        CBlock block = LinearChain()[7];
        CValidationState state;
        LOCK(cs_main);
        ASSERT_TRUE(ProcessBlock(state, &peer, &block));
        // Without this first pass, a part that was never filled would pass the check after the
        // reset and prove nothing. The predicates lock cs_main again while it is held here.
        for (const Part& part : parts)
            EXPECT_FALSE(part.fEmpty()) << part.name << " was not filled";
        // The destructor of env resets once more at the end of the scope, so a reset must also
        // work on an already empty core.
        ResetNodeCoreForTesting();
        for (const Part& part : parts)
            EXPECT_TRUE(part.fEmpty()) << part.name;
    }
}

} // namespace
