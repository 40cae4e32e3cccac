/*
 * Exercises how blocks and their undo data are placed in numbered blk and rev files, written and
 * read back, down to the exact bytes on disk. A placement call reserves space and updates the
 * file's summary in memory and in the block tree; the write then fills in the record and moves the
 * position on to its data; a read takes that moved position. The current file number, its summary,
 * the tree pointer, the misc warning and the shutdown request are globals, so the fixture resets
 * them around each test. The last pair of tests repeats the round trip across processes with a
 * tree on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "test/support/node/chain_fixture.h"
#include "crypto/hash.h"
#include "test/support/node/minedblocks_fixture.h"
#include "net/protocol.h"
#include "node/abort.h"
#include "node/blockstore.h"
#include "node/txdb.h"
#include "node/undo.h"
#include "node/validationstate.h"
#include "test/support/core/record_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/util_fixture.h"
#include "util/streams.h"

namespace {

// Free space the store is told it has; tests lower it to reach the refusals without filling a
// disk. The path is ignored, so the value holds for whichever directory is asked about.
uint64_t nFakeFreeSpace = 0;
uint64_t FakeFreeSpace(const boost::filesystem::path&) { return nFakeFreeSpace; }

// A fresh "blocks" directory with a block tree in memory, current file 0 and plenty of space.
class BlockStoreTest : public ::testing::Test
{
protected:
    BlockStoreTest()
    {
        // Clearing comes first because it removes the blocks directory that the next line creates.
        Clear();
        boost::filesystem::create_directories(GetDataDir() / "blocks");
        pblocktree = new CBlockTreeDB(1 << 20, true);
        nFakeFreeSpace = (uint64_t)1 << 40;
        SetFreeSpaceFunction(FakeFreeSpace);
    }
    ~BlockStoreTest() override
    {
        // The global pointer is nulled after the delete, so a later test can't reach a dead
        // object. The free-space function is global too and must not outlast the fixture.
        delete pblocktree;
        pblocktree = nullptr;
        SetFreeSpaceFunction(nullptr);
        Clear();
    }
    // Resets the store's globals and deletes its files, but leaves the block tree alone: a summary
    // written before the call can still be read after it. The directory isn't created again
    // either.
    static void Clear()
    {
        nLastBlockFile = 0;
        infoLastBlockFile.SetNull();
        SetMiscWarning("");
        ClearShutdownRequestForTesting();
        std::error_code ec;
        std::filesystem::remove_all((GetDataDir() / "blocks").string(), ec);
    }
    // Gives (uint64_t)-1 when stat fails, so a missing file differs from an empty one, which gives
    // 0. The tests rely on both results.
    static uint64_t FileSize(int nFile, const char* prefix)
    {
        struct stat st;
        if (stat(GetBlockFilePath(nFile, prefix).string().c_str(), &st) != 0)
            return (uint64_t)-1;
        return (uint64_t)st.st_size;
    }
    // Shrinks the result to the bytes really read: a file that ends early gives a shorter vector,
    // which fails a comparison instead of being padded with zeros.
    static Bytes FileBytes(int nFile, const char* prefix, size_t nOffset, size_t nLength)
    {
        std::ifstream in(GetBlockFilePath(nFile, prefix).string(), std::ios::binary);
        in.seekg((std::streamoff)nOffset);
        Bytes b(nLength);
        in.read((char*)b.data(), (std::streamsize)nLength);
        b.resize((size_t)in.gcount());
        return b;
    }
    static void Patch(int nFile, const char* prefix, size_t nOffset, const Bytes& bytes)
    {
        // Opening for both reading and writing keeps the existing content and needs the file to
        // exist; output alone would empty it. Bytes written past the end extend the file, which is
        // how a whole record is put back after a cut to zero.
        std::fstream f(GetBlockFilePath(nFile, prefix).string(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp((std::streamoff)nOffset);
        f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    static void Truncate(int nFile, const char* prefix, off_t nSize)
    {
        // An ASSERT needs a function returning void, and its failure leaves this helper only, not
        // the test that called it.
        ASSERT_EQ(truncate(GetBlockFilePath(nFile, prefix).string().c_str(), nSize), 0);
    }

    // Places and writes a block the way block acceptance does.
    static CDiskBlockPos Store(const CBlock& block, unsigned int nHeight)
    {
        CValidationState state;
        CDiskBlockPos pos;
        const unsigned int nSize = ::GetSerializeSize(block, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        // The space must cover the whole record: 4 bytes of message start, 4 of length, then the
        // block, hence nSize + 8. FindBlockPos yields the record's start and WriteToDisk moves pos
        // 8 bytes on to the data, so the returned position is the one ReadFromDisk takes.
        EXPECT_TRUE(FindBlockPos(state, pos, nSize + 8, nHeight, block.nTime));
        EXPECT_TRUE(const_cast<CBlock&>(block).WriteToDisk(pos));
        return pos;
    }
};

// Blocks are compared through their disk serialization; half the string's length is the size in
// bytes.
std::string Hex(const CBlock& block)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

// Two transactions with one and two spent outputs, varied in what must survive the round trip:
// amounts, scripts including an empty one, and in the middle entry values other than the defaults,
// among them version -3.
CBlockUndo SampleUndo()
{
    CBlockUndo undo;
    undo.vTxUndo.resize(2);
    undo.vTxUndo[0].vPrevOut.push_back(CTxInUndo(CTxOut(5000, Raw({0x51})), false, 0, 0));
    undo.vTxUndo[1].vPrevOut.push_back(CTxInUndo(CTxOut(70, Raw({0x52, 0x53})), true, 12, -3));
    undo.vTxUndo[1].vPrevOut.push_back(CTxInUndo(CTxOut(0, CScript()), false, 0, 0));
    return undo;
}

std::string UndoHex(const CBlockUndo& undo)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << undo;
    return HexStr(ss.begin(), ss.end());
}

} // namespace

TEST_F(BlockStoreTest, FirstBlockGoesToFileZeroAndReadsBack)
{
    const CBlock& block = MinedBlocks()[0];
    LogCapture log;
    CDiskBlockPos pos = Store(block, 0);
    EXPECT_EQ(pos, CDiskBlockPos(0, 8));
    // Space is reserved in whole chunks: 0x1000000 is 16 MiB, so even this small record gives a
    // file of at least that size. The summary's nSize counts used bytes, not reserved ones.
    EXPECT_TRUE(log.Contains("Pre-allocating up to position 0x1000000 in blk00000.dat\n"));
    EXPECT_GE(FileSize(0, "blk"), (uint64_t)BLOCK_FILE_CHUNK_SIZE);

    const std::string data = Hex(block);
    const Bytes record = FileBytes(0, "blk", 0, 8 + data.size() / 2);
    const unsigned int n = (unsigned int)data.size() / 2;
    // The length is little-endian. Only its low two bytes are built here, so the check holds for
    // blocks under 65,536 bytes.
    EXPECT_EQ(HexStr(record), HexStr(pchMessageStart, pchMessageStart + 4) + HexStr(Bytes{(unsigned char)n, (unsigned char)(n >> 8), 0, 0}) + data);

    CBlock back;
    ASSERT_TRUE(back.ReadFromDisk(pos));
    EXPECT_EQ(Hex(back), data);
    EXPECT_EQ(back.GetHash(), block.GetHash());

    // A second block follows the first record without a gap.
    CDiskBlockPos pos2 = Store(MinedBlocks()[1], 1);
    // The second record starts at 8 + n, and its own header puts the data 8 bytes further on. The
    // used size is then both headers plus both blocks.
    EXPECT_EQ(pos2, CDiskBlockPos(0, 8 + n + 8));
    EXPECT_EQ(infoLastBlockFile.nSize, 2 * 8 + n + (unsigned int)Hex(MinedBlocks()[1]).size() / 2);
    CBlockFileInfo info;
    ASSERT_TRUE(pblocktree->ReadBlockFileInfo(0, info));
    EXPECT_EQ(info.nSize, infoLastBlockFile.nSize);
    EXPECT_EQ(info.nBlocks, 2u);
}

TEST_F(BlockStoreTest, FileSummaryFoldsHeightsAndTimes)
{
    CValidationState state;
    CDiskBlockPos pos;
    const unsigned int heights[] = {10, 12, 11};
    const uint64_t times[] = {1445634720 + 86400, 1445634720 + 3 * 86400, 1445634720};
    // Placement alone updates the summary; no block is written. The third height, 11, lies inside
    // 10...12 and moves neither end, while the third time is the earliest and lowers nTimeFirst.
    // The sizes add up to 3 * 100 = 300.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(FindBlockPos(state, pos, 100, heights[i], times[i]));
    EXPECT_EQ(infoLastBlockFile.nHeightFirst, 10u);
    EXPECT_EQ(infoLastBlockFile.nHeightLast, 12u);
    EXPECT_EQ(infoLastBlockFile.nTimeFirst, times[2]);
    EXPECT_EQ(infoLastBlockFile.nTimeLast, times[1]);
    EXPECT_EQ(infoLastBlockFile.ToString(), "CBlockFileInfo(blocks=3, size=300, heights=10...12, time=2015-10-23...2015-10-26)");
}

TEST_F(BlockStoreTest, RecordReachingTheSizeLimitStartsTheNextFile)
{
    // The current file holds MAX - 1000 bytes (a sparse file of that size).
    CValidationState state;
    CDiskBlockPos pos;
    // One huge placement brings the file near its limit without writing blocks. The next one
    // starts at MAX - 1000 and ends at MAX - 1, which is 134217727.
    ASSERT_TRUE(FindBlockPos(state, pos, MAX_BLOCK_FILE_SIZE - 1000, 1, 1445634720));
    {
        // 999 more bytes still fit: the end stays below the limit.
        LogCapture log;
        ASSERT_TRUE(FindBlockPos(state, pos, 999, 2, 1445634720));
        EXPECT_EQ(pos, CDiskBlockPos(0, MAX_BLOCK_FILE_SIZE - 1000));
        EXPECT_FALSE(log.Contains("Leaving block file"));
    }
    // A record whose end would be exactly 128 MiB goes to file 1; file 0 is cut to its size.
    LogCapture log;
    ASSERT_TRUE(FindBlockPos(state, pos, 2, 3, 1445634720));
    // The offset restarts at 0 in the new file; a record is not split between two files.
    EXPECT_EQ(pos, CDiskBlockPos(1, 0));
    EXPECT_TRUE(log.Contains("Leaving block file 0: CBlockFileInfo(blocks=2, size=134217727, heights=1...2")) << log.Written();
    // Leaving a file cuts off the space reserved beyond its used size. The rev file exists as
    // well, at 0 bytes because no undo data was placed; a missing one would give (uint64_t)-1.
    EXPECT_EQ(FileSize(0, "blk"), (uint64_t)MAX_BLOCK_FILE_SIZE - 1);
    EXPECT_EQ(FileSize(0, "rev"), 0u);
    EXPECT_EQ(nLastBlockFile, 1);
    EXPECT_EQ(infoLastBlockFile.nBlocks, 1u);
    EXPECT_EQ(infoLastBlockFile.nSize, 2u);
    int nFile = -1;
    EXPECT_TRUE(pblocktree->ReadLastBlockFile(nFile));
    EXPECT_EQ(nFile, 1);
    CBlockFileInfo info0;
    ASSERT_TRUE(pblocktree->ReadBlockFileInfo(0, info0));
    EXPECT_EQ(info0.nBlocks, 2u) << "the left file keeps its summary";
}

TEST_F(BlockStoreTest, KnownPositionsFollowTheFilesBeingReindexed)
{
    CBlockFileInfo info2;
    info2.nBlocks = 7;
    info2.nSize = 5000;
    // The position below names file 2 while the current file is 0, so its summary has to be in the
    // tree beforehand. It is the base for the sums: 7 + 1 blocks and 5000 + 300 bytes.
    ASSERT_TRUE(pblocktree->WriteBlockFileInfo(2, info2));
    CValidationState state;
    CDiskBlockPos pos(2, 5000);
    // The last argument says the block already lies at pos, so the call only does the bookkeeping.
    ASSERT_TRUE(FindBlockPos(state, pos, 300, 40, 1445634720, true));
    EXPECT_EQ(pos, CDiskBlockPos(2, 5000)) << "the given position stands";
    EXPECT_EQ(nLastBlockFile, 2);
    EXPECT_EQ(infoLastBlockFile.nBlocks, 8u);
    EXPECT_EQ(infoLastBlockFile.nSize, 5300u);
    EXPECT_EQ(FileSize(2, "blk"), (uint64_t)-1) << "nothing is written or allocated";
    int nFile = -1;
    EXPECT_TRUE(pblocktree->ReadLastBlockFile(nFile));
    EXPECT_EQ(nFile, 2);
}

TEST_F(BlockStoreTest, TooLittleDiskSpaceAbortsThePlacement)
{
    struct Case { uint64_t nFree; bool fOk; };
    // The first record of an empty file reserves one whole chunk, and MIN_DISK_SPACE must remain
    // on top of it. The boundary is therefore the sum of the two, and one byte less is refused.
    const Case cases[] = {
        {MIN_DISK_SPACE + BLOCK_FILE_CHUNK_SIZE - 1, false},
        {MIN_DISK_SPACE + BLOCK_FILE_CHUNK_SIZE, true},
    };
    for (const Case& c : cases) {
        // Drops the warning and shutdown request of the case before, but not the tree. The refused
        // case has to run first: after a success file 0 has a summary, and the last check would
        // find it.
        Clear();
        nFakeFreeSpace = c.nFree;
        CValidationState state;
        CDiskBlockPos pos;
        LogCapture log;
        EXPECT_EQ(FindBlockPos(state, pos, 1000, 0, 1445634720), c.fOk) << c.nFree;
        EXPECT_EQ(state.IsError(), !c.fOk);
        EXPECT_EQ(ShutdownRequested(), !c.fOk);
        EXPECT_EQ(GetMiscWarning(), c.fOk ? "" : "Error: Disk space is low!");
        EXPECT_EQ(log.Contains("*** Error: Disk space is low!\n"), !c.fOk);
        CBlockFileInfo info;
        EXPECT_EQ(pblocktree->ReadBlockFileInfo(0, info), c.fOk) << "a refused placement writes no summary";
    }
}

TEST_F(BlockStoreTest, UndoRecordCarriesAChecksumOverTheParentHash)
{
    Store(MinedBlocks()[0], 0);
    const CBlockUndo undo = SampleUndo();
    const uint256 hashParent = MinedBlocks()[0].GetHash();
    const unsigned int nSize = ::GetSerializeSize(undo, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CValidationState state;
    CDiskBlockPos pos;
    {
        LogCapture log;
        // The data has 8 header bytes before it and a 32-byte checksum after it, hence + 40. Undo
        // space is reserved in chunks of 0x100000 bytes, 1 MiB.
        ASSERT_TRUE(FindUndoPos(state, 0, pos, nSize + 40));
        EXPECT_EQ(pos, CDiskBlockPos(0, 0));
        EXPECT_TRUE(log.Contains("Pre-allocating up to position 0x100000 in rev00000.dat\n"));
    }
    ASSERT_TRUE(CBlockUndo(undo).WriteToDisk(pos, hashParent));
    EXPECT_EQ(pos, CDiskBlockPos(0, 8));
    EXPECT_EQ(infoLastBlockFile.nUndoSize, nSize + 40);

    const Bytes data = ParseHex(UndoHex(undo));
    // The checksum covers the parent's hash and then the undo data, though the hash isn't stored
    // in the record. A reader must supply the same parent, so undo data read for the wrong block
    // is detected.
    CHashWriter hasher(SERTYPE_HASH, NET_PROTOCOL_VERSION);
    hasher << hashParent << undo;
    const uint256 checksum = hasher.GetHash();
    // The length counts the data alone, without the checksum. Only its lowest byte is built here,
    // so the sample must stay below 256 bytes.
    EXPECT_EQ(HexStr(FileBytes(0, "rev", 0, 8 + nSize + 32)),
              HexStr(pchMessageStart, pchMessageStart + 4) + HexStr(Bytes{(unsigned char)nSize, 0, 0, 0}) + HexStr(data) +
                  HexStr(checksum.begin(), checksum.end()));

    CBlockUndo back;
    ASSERT_TRUE(back.ReadFromDisk(pos, hashParent));
    EXPECT_EQ(UndoHex(back), UndoHex(undo));
    EXPECT_EQ(back.vTxUndo[1].vPrevOut[0].nVersion, -3);

    LogCapture log;
    // The bytes are intact; the read fails because another block's hash goes into the checksum.
    EXPECT_FALSE(back.ReadFromDisk(pos, MinedBlocks()[1].GetHash()));
    EXPECT_TRUE(log.Contains("ERROR: CBlockUndo::ReadFromDisk() : checksum mismatch\n"));

    // A block with only a coinbase has an empty list: the data is one byte.
    CDiskBlockPos pos2;
    ASSERT_TRUE(FindUndoPos(state, 0, pos2, 1 + 40));
    EXPECT_EQ(pos2.nPos, nSize + 40);
    ASSERT_TRUE(CBlockUndo().WriteToDisk(pos2, hashParent));
    // The offset skips the first record and the second one's message start. What follows is the
    // length 1 in four little-endian bytes, then the data byte 00, the count of an empty list.
    EXPECT_EQ(HexStr(FileBytes(0, "rev", nSize + 40 + 4, 5)), "0100000000");
    EXPECT_TRUE(back.ReadFromDisk(pos2, hashParent));
    EXPECT_TRUE(back.vTxUndo.empty());
}

TEST_F(BlockStoreTest, UndoPlacementInAnEarlierFileAndItsFailures)
{
    CValidationState state;
    CDiskBlockPos pos;
    {
        LogCapture log;
        // A file other than the current one has its summary read from the tree. If there is none,
        // the call reports an error rather than starting at offset 0.
        EXPECT_FALSE(FindUndoPos(state, 5, pos, 100)) << "no summary for file 5";
        EXPECT_TRUE(state.IsError());
        EXPECT_EQ(GetMiscWarning(), "Failed to read block info");
    }
    Clear();
    CBlockFileInfo info5;
    info5.nUndoSize = 3000;
    ASSERT_TRUE(pblocktree->WriteBlockFileInfo(5, info5));
    CValidationState state2;
    ASSERT_TRUE(FindUndoPos(state2, 5, pos, 100));
    EXPECT_EQ(pos, CDiskBlockPos(5, 3000));
    ASSERT_TRUE(pblocktree->ReadBlockFileInfo(5, info5));
    EXPECT_EQ(info5.nUndoSize, 3100u);
    EXPECT_EQ(infoLastBlockFile.nUndoSize, 0u) << "the current file is another";

    // Refused for lack of space: the undo size stays as it was, in memory and in the store.
    nFakeFreeSpace = MIN_DISK_SPACE;
    CValidationState state3;
    const unsigned int nUndoBefore = infoLastBlockFile.nUndoSize;
    EXPECT_FALSE(FindUndoPos(state3, nLastBlockFile, pos, UNDO_FILE_CHUNK_SIZE + 1));
    EXPECT_TRUE(state3.IsError());
    EXPECT_EQ(GetMiscWarning(), "Error: Disk space is low!");
    EXPECT_EQ(infoLastBlockFile.nUndoSize, nUndoBefore);
    CValidationState state4;
    EXPECT_FALSE(FindUndoPos(state4, 5, pos, UNDO_FILE_CHUNK_SIZE));
    ASSERT_TRUE(pblocktree->ReadBlockFileInfo(5, info5));
    EXPECT_EQ(info5.nUndoSize, 3100u);
}

TEST_F(BlockStoreTest, BadRecordsAreErrorsNotCrashes)
{
    const CBlock& block = MinedBlocks()[1];
    const CDiskBlockPos pos = Store(block, 1);
    const size_t nData = Hex(block).size() / 2;
    const Bytes good = FileBytes(0, "blk", 0, 8 + nData);

    // Cases with an empty damage function fail by their position alone. The reason is a plain
    // pointer, in some cases into ioError, so that string has to outlive the table.
    struct Case { const char* why; std::function<void()> damage; CDiskBlockPos pos; const char* reason; };
    const std::string ioError = "ERROR: bool CBlock::ReadFromDisk(const CDiskBlockPos&)() : deserialize or I/O error";
    // The length bytes ff ff ff 0f claim 268,435,455 bytes, and a length one too short makes the
    // read run out inside the block. Offset 8 + 76 is the nonce, the last 4 bytes of the 80-byte
    // header: the block still deserializes, but its header fails the check. Position 4 leaves no
    // room for the 8 bytes that must precede the data.
    const Case cases[] = {
        {"null position", [] {}, CDiskBlockPos(), "ERROR: CBlock::ReadFromDisk() : OpenBlockFile failed"},
        {"missing file", [] {}, CDiskBlockPos(7, 8), "Unable to open file "},
        {"wrong magic", [] { Patch(0, "blk", 0, Bytes{0, 0, 0, 0}); }, pos, ioError.c_str()},
        {"length beyond the file", [] { Patch(0, "blk", 4, Bytes{0xff, 0xff, 0xff, 0x0f}); }, pos, ioError.c_str()},
        {"length shorter than the block", [nData] { Patch(0, "blk", 4, Bytes{(unsigned char)(nData - 1), (unsigned char)((nData - 1) >> 8), 0, 0}); }, pos, ioError.c_str()},
        {"truncated file", [nData] { Truncate(0, "blk", (off_t)(8 + nData - 10)); }, pos, ioError.c_str()},
        {"a header off its target", [] { Patch(0, "blk", 8 + 76, Bytes{0x00, 0x00, 0x00, 0x00}); }, pos, "ERROR: CBlock::ReadFromDisk() : errors in block header"},
        {"a position inside the record header", [] {}, CDiskBlockPos(0, 4), ioError.c_str()},
    };
    for (const Case& c : cases) {
        // Each case starts from a file holding exactly the good record: emptying it drops the
        // reserved space, and the patch undoes the damage of the case before.
        Truncate(0, "blk", 0);
        Patch(0, "blk", 0, good);
        c.damage();
        LogCapture log;
        CBlock back;
        EXPECT_FALSE(back.ReadFromDisk(c.pos)) << c.why;
        EXPECT_TRUE(log.Contains(c.reason)) << c.why << ": " << log.Written();
    }
    {
        LogCapture log;
        CBlock back;
        EXPECT_FALSE(back.ReadFromDisk(CDiskBlockPos())) << "null position";
        // A null position is refused before a file is looked for, so the message a missing file
        // gives must not appear.
        EXPECT_FALSE(log.Contains("Unable to open file"));
    }
    EXPECT_EQ(FileSize(7, "blk"), (uint64_t)-1) << "a read-only open creates nothing";

    // The index overload checks the hash.
    Truncate(0, "blk", 0);
    Patch(0, "blk", 0, good);
    ChainFixture chain;
    CBlockIndex* pindex = chain.Add(nullptr, block.nTime); // the genesis hash, not this block's
    // The entry points at the good record restored above, so the block itself reads well and only
    // the comparison of hashes can fail.
    pindex->nStatus = BLOCK_HAVE_DATA;
    pindex->nFile = 0;
    pindex->nDataPos = pos.nPos;
    LogCapture log;
    CBlock back;
    EXPECT_FALSE(back.ReadFromDisk(pindex));
    EXPECT_TRUE(log.Contains("ERROR: CBlock::ReadFromDisk() : GetHash() doesn't match index"));
    pindex->nStatus = 0;
    EXPECT_FALSE(back.ReadFromDisk(pindex)) << "no data stored";
}

TEST_F(BlockStoreTest, BadUndoRecordsAreErrors)
{
    const CBlockUndo undo = SampleUndo();
    // Any value will do, as long as the write and the reads use the same one.
    const uint256 hashParent(0x99);
    CValidationState state;
    CDiskBlockPos pos;
    const unsigned int nSize = ::GetSerializeSize(undo, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ASSERT_TRUE(FindUndoPos(state, 0, pos, nSize + 40));
    ASSERT_TRUE(CBlockUndo(undo).WriteToDisk(pos, hashParent));
    const Bytes good = FileBytes(0, "rev", 0, 8 + nSize + 32);

    const std::string ioError = "ERROR: bool CBlockUndo::ReadFromDisk(const CDiskBlockPos&, const uint256&)() : deserialize or I/O error";
    struct Case { const char* why; std::function<void()> damage; CDiskBlockPos pos; std::string reason; };
    // Byte 5 is the second length byte, so setting it to 1 claims 256 bytes more than nSize.
    // Keeping 8 + nSize + 31 bytes leaves the checksum one byte short. The last two cases keep the
    // record's shape, so only comparing checksums finds them.
    const Case cases[] = {
        {"null position", [] {}, CDiskBlockPos(), "ERROR: CBlockUndo::ReadFromDisk() : OpenBlockFile failed"},
        {"wrong magic", [] { Patch(0, "rev", 1, Bytes{0x00}); }, pos, ioError},
        {"checksum cut off", [nSize] { Truncate(0, "rev", (off_t)(8 + nSize + 31)); }, pos, ioError},
        {"length beyond the file", [] { Patch(0, "rev", 5, Bytes{0x01}); }, pos, ioError},
        {"a flipped checksum byte", [nSize] { Patch(0, "rev", 8 + nSize + 3, Bytes{0x00}); }, pos, "ERROR: CBlockUndo::ReadFromDisk() : checksum mismatch"},
        {"a flipped data byte", [] { Patch(0, "rev", 8 + 3, Bytes{0x7f}); }, pos, "ERROR: CBlockUndo::ReadFromDisk() : checksum mismatch"},
    };
    for (const Case& c : cases) {
        Truncate(0, "rev", 0);
        Patch(0, "rev", 0, good);
        c.damage();
        LogCapture log;
        CBlockUndo back;
        EXPECT_FALSE(back.ReadFromDisk(c.pos, hashParent)) << c.why;
        EXPECT_TRUE(log.Contains(c.reason)) << c.why << ": " << log.Written();
    }
}

// A block written by one process is read back by another through its block-tree record. Each
// step runs in a child process of this test program (this disabled test, which the parent below
// runs explicitly with the step in the environment), so nothing is shared but the files.
TEST(BlockFilesAcrossProcesses, DISABLED_ChildStep)
{
    const char* pszStep = getenv("OSTRINE_BLOCKFILE_STEP");
    const char* pszDir = getenv("OSTRINE_BLOCKFILE_DIR");
    ASSERT_TRUE(pszStep && pszDir) << "runs only as a child of BlockFilesAcrossProcesses.WriteThenReadInANewProcess";
    // The data directory is cached, so the cache is cleared after the argument is set and before
    // GetDataDir is used. The tree must be opened later still, or it would land outside the shared
    // directory.
    SetArg("-datadir", pszDir);
    ClearDatadirCache();
    boost::filesystem::create_directories(GetDataDir() / "blocks");
    ChainFixture chain;
    // Unlike the fixture's tree this one is on disk, which lets the next process read it.
    pblocktree = new CBlockTreeDB(1 << 20);
    const CBlock& block = MinedBlocks()[2];
    if (std::string(pszStep) == "write") {
        CValidationState state;
        CDiskBlockPos pos;
        ASSERT_TRUE(FindBlockPos(state, pos, ::GetSerializeSize(block, SERTYPE_DISK, CLIENT_VERSION_NUMBER) + 8, 2, block.nTime));
        ASSERT_TRUE(const_cast<CBlock&>(block).WriteToDisk(pos));
        LOCK(cs_main);
        CBlockIndex* pindex = InsertBlockIndex(block.GetHash());
        CBlockIndex* pprev = InsertBlockIndex(block.hashPrevBlock);
        *pindex = CBlockIndex(block);
        // The assignment above replaced the whole entry, its hash pointer included. The pointer is
        // set again to the key in the map, which lives as long as the map entry.
        pindex->phashBlock = &mapBlockIndex.find(block.GetHash())->first;
        pindex->pprev = pprev;
        pindex->nHeight = 2;
        pindex->nTx = (unsigned int)block.vtx.size();
        pindex->nFile = pos.nFile;
        pindex->nDataPos = pos.nPos;
        pindex->nStatus = BLOCK_HAVE_DATA | BLOCK_VALID_TRANSACTIONS;
        ASSERT_TRUE(pblocktree->WriteBlockIndex(CDiskBlockIndex(pindex)));
        // The block file is flushed before the tree is synced, so a synced index record doesn't
        // point to data still waiting to be written.
        FlushBlockFile();
        ASSERT_TRUE(pblocktree->SyncToDisk());
    } else {
        LOCK(cs_main);
        ASSERT_TRUE(pblocktree->LoadBlockIndexGuts());
        // The count comes before the lookup because operator[] would insert a null entry for a
        // missing hash.
        ASSERT_EQ(mapBlockIndex.count(block.GetHash()), 1u);
        const CBlockIndex* pindex = mapBlockIndex[block.GetHash()];
        CBlock back;
        ASSERT_TRUE(back.ReadFromDisk(pindex));
        EXPECT_EQ(Hex(back), Hex(block));
        EXPECT_EQ(back.GetHash(), pindex->GetBlockHash());
    }
    delete pblocktree;
    pblocktree = nullptr;
}

TEST(BlockFilesAcrossProcesses, WriteThenReadInANewProcess)
{
    TempDir dir;
    char exe[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // The read step needs the files of the write step, and waitpid makes sure that step has ended
    // first.
    for (const char* step : {"write", "read"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The exec below gives the child a fresh copy of the program with none of the parent's
            // globals. The environment and the pending alarm survive it.
            setenv("OSTRINE_BLOCKFILE_STEP", step, 1);
            setenv("OSTRINE_BLOCKFILE_DIR", dir.path().string().c_str(), 1);
            alarm(60); // a hung child ends itself
            execl(exe, exe, "--gtest_filter=BlockFilesAcrossProcesses.DISABLED_ChildStep", "--gtest_also_run_disabled_tests",
                  (char*)nullptr);
            // Reached only if execl fails. Without it the child would go on running the parent's
            // test; _exit also skips the exit handlers copied from the parent.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by its alarm ends by signal and stops the test here. A failed check in
        // the child shows as a nonzero exit status, a failed exec as 127.
        ASSERT_TRUE(WIFEXITED(status)) << step << " ended by signal";
        EXPECT_EQ(WEXITSTATUS(status), 0) << step;
    }
    EXPECT_TRUE(boost::filesystem::exists(dir.path() / "blocks" / "blk00000.dat"));
}
