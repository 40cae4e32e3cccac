// Block files read back by LoadExternalBlockFile, both ways the node reads them: a reindex of
// its own files (each block kept where its record lies) and an import of a foreign file (each
// block written anew). Damaged records are skipped without losing the intact ones after them,
// and what is imported is what reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/abort.h"
#include "node/blockstore.h"
#include "test/support/core/bytes_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/blockrecords_fixture.h"
#include "test/support/node/nodeenv_fixture.h"

namespace {

std::vector<CBlock> Linear(size_t nFirst, size_t nEnd)
{
    return std::vector<CBlock>(LinearChain().begin() + nFirst, LinearChain().begin() + nEnd);
}

class BlockImportTest : public ::testing::Test
{
protected:
    NodeEnv env;

    static CBlock Genesis()
    {
        CBlock block;
        LOCK(cs_main);
        EXPECT_TRUE(block.ReadFromDisk(pindexGenesisBlock));
        return block;
    }

    static bool Import(const Bytes& content) { return ImportBlockFile(content.data(), content.size()); }
    static void Reindex(const Bytes& content) { ASSERT_TRUE(ReindexBlockFile(content.data(), content.size())); }

    static int Height()
    {
        LOCK(cs_main);
        return nBestHeight;
    }

    // Every block of the active chain reads back from its record and passes the block checks.
    static void ExpectChainReadsBack()
    {
        LOCK(cs_main);
        for (CBlockIndex* pindex = pindexGenesisBlock; pindex; pindex = pindex->pnext) {
            CBlock block;
            CValidationState state;
            EXPECT_TRUE(block.ReadFromDisk(pindex)) << "height " << pindex->nHeight;
            EXPECT_TRUE(block.CheckBlock(state)) << "height " << pindex->nHeight;
        }
    }
};

TEST_F(BlockImportTest, ReindexPlacesTheNextRecordAfterTheLastOneRead)
{
    const CBlock genesis = Genesis();
    struct Case { const char* name; Bytes content; };
    const Case cases[] = {
        {"records back to back", Cat(BlockRecord(genesis), BlockRecord(LinearChain()[0]))},
        {"one stray byte between", Cat(Cat(BlockRecord(genesis), Bytes(1, 0)), BlockRecord(LinearChain()[0]))},
        {"stray bytes before and between",
         Cat(Cat(Cat(Bytes(3, 0x55), BlockRecord(genesis)), Bytes(17, 0)), BlockRecord(LinearChain()[0]))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reindex(c.content);
        ASSERT_EQ(Height(), 1);
        {
            LOCK(cs_LastBlockFile);
            EXPECT_EQ(nLastBlockFile, 0);
            EXPECT_EQ(infoLastBlockFile.nSize, c.content.size()) << "the write position is the end of the last record";
            EXPECT_EQ(infoLastBlockFile.nBlocks, 2u);
        }
        ASSERT_TRUE(NodeEnv::Process(LinearChain()[1]));
        EXPECT_EQ(Height(), 2);
        ExpectChainReadsBack();
        EXPECT_FALSE(ShutdownRequested());
    }
}

TEST_F(BlockImportTest, ARecordLongerThanItsBlockIsSkippedWithALogLine)
{
    const CBlock genesis = Genesis();
    const unsigned int nBlock = (unsigned int)Ser(LinearChain()[0]).size();
    const auto Line = [nBlock](unsigned int nExtra) {
        return strprintf("longer than its block (%u of %u bytes), skipped", nBlock, nBlock + nExtra);
    };

    // Reindex: the longer record is skipped; the intact copy after it and its child are kept
    // where they lie and read back, and the node is not stopped.
    {
        LogTail log;
        Reindex(Cat(Cat(BlockRecord(genesis), BlockRecord(LinearChain()[0], 1)), BlockRecords(Linear(0, 2))));
        EXPECT_NE(log.Text().find(Line(1)), std::string::npos) << log.Text();
        EXPECT_EQ(log.Text().find("Failed to read block"), std::string::npos);
        EXPECT_FALSE(ShutdownRequested());
        EXPECT_EQ(Height(), 2);
        ExpectChainReadsBack();
    }

    // Import: the same record is refused the same way; a longer record by four bytes too.
    {
        NodeEnv fresh;
        LogTail log;
        ASSERT_TRUE(Import(Cat(Cat(BlockRecord(LinearChain()[0], 1), BlockRecord(LinearChain()[0], 4)), BlockRecords(Linear(0, 3)))));
        EXPECT_NE(log.Text().find("Loaded 3 blocks from external file"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find(Line(1)), std::string::npos);
        EXPECT_NE(log.Text().find(Line(4)), std::string::npos);
        EXPECT_EQ(Height(), 3);
        ExpectChainReadsBack();
    }
}

TEST_F(BlockImportTest, ADamagedRecordLosesNoIntactBlockAfterIt)
{
    const Bytes vGenesis = BlockRecord(Genesis());
    const Bytes vDamaged = HugeScriptRecord(LinearChain()[0]);
    ASSERT_EQ(vDamaged.size(), 135u);
    // Read-ahead past the rewind reserve: the damaged record, 100,000 bytes in, swallows blocks
    // 1-5 as its script, and 0xff bytes fail its decoding once the buffer has read on past the
    // first megabyte.
    const Bytes vSwallowing = Cat(Cat(Cat(Cat(Bytes(100000, 0xff), vDamaged), BlockRecords(Linear(0, 5))), Bytes(2100000, 0xff)),
                                  BlockRecords(Linear(5, 10)));
    struct Case { const char* name; Bytes content; int nLoaded; };
    const Case cases[] = {
        {"damaged first", Cat(vDamaged, BlockRecords(Linear(0, 5))), 5},
        {"damaged in the middle", Cat(Cat(BlockRecords(Linear(0, 2)), vDamaged), BlockRecords(Linear(2, 5))), 5},
        {"damaged last", Cat(BlockRecords(Linear(0, 5)), vDamaged), 5},
        {"damaged twice", Cat(Cat(Cat(vDamaged, BlockRecords(Linear(0, 2))), vDamaged), BlockRecords(Linear(2, 5))), 5},
        {"damaged before 2.2 MB", vSwallowing, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeEnv fresh;
        LogTail log;
        EXPECT_TRUE(Import(c.content));
        EXPECT_NE(log.Text().find(strprintf("Loaded %i blocks from external file", c.nLoaded)), std::string::npos) << log.Text();
        EXPECT_EQ(Height(), c.nLoaded);
    }

    // The same files as the node's own, reindexed: every intact block is kept where it lies.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("reindex, ") + c.name);
        Reindex(Cat(vGenesis, c.content));
        EXPECT_EQ(Height(), c.nLoaded);
        ExpectChainReadsBack();
    }
}

} // namespace
