/*
 * Finds room for block and undo records in numbered files, writes them there and reads them back
 * with their framing checked. A writer first reserves space through FindBlockPos or FindUndoPos,
 * which hand back the record's start; WriteToDisk then writes there and moves the position on to
 * the data, the form that ReadFromDisk expects. The reservations share nLastBlockFile and
 * infoLastBlockFile, which must describe the same file, and are saved in the block tree for later
 * runs. ReadRecordData steps back 8 bytes from the data to check the header for both kinds of
 * record.
 */
#include "node/blockstore.h"

#include <sys/stat.h>

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "primitives/block.h"
#include "crypto/hash.h"
#include "net/protocol.h"
#include "node/abort.h"
#include "node/blockindex.h"
#include "node/chain.h"
#include "node/pow.h"
#include "node/txdb.h"
#include "node/undo.h"
#include "node/validationstate.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

CCriticalSection cs_LastBlockFile;
int nLastBlockFile = 0;
CBlockFileInfo infoLastBlockFile;

static uint64_t FileSystemFreeSpace(const boost::filesystem::path& path)
{
    // The space an unprivileged process may use, which can be less than the free space. This
    // overload reports a failed query by throwing.
    return boost::filesystem::space(path).available;
}

static FreeSpaceFunction pfnFreeSpace = FileSystemFreeSpace;

void SetFreeSpaceFunction(FreeSpaceFunction pfn)
{
    pfnFreeSpace = pfn ? pfn : FileSystemFreeSpace;
}

boost::filesystem::path GetBlockFilePath(int nFile, const char* prefix)
{
    return GetDataDir() / "blocks" / strprintf("%s%05u.dat", prefix, (unsigned int)nFile);
}

FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* prefix, bool fReadOnly)
{
    if (pos.IsNull())
        return nullptr;
    boost::filesystem::path path = GetBlockFilePath(pos.nFile, prefix);
    boost::system::error_code ec;
    // With an error code this does not throw; a directory that could not be made shows up as a
    // failed fopen below.
    boost::filesystem::create_directories(path.parent_path(), ec);
    // "rb+" keeps the contents of an existing file, while "wb+" would empty it and so is only the
    // fallback for writers. Readers get null instead of a new empty file.
    FILE* file = fopen(path.string().c_str(), "rb+");
    if (!file && !fReadOnly)
        file = fopen(path.string().c_str(), "wb+");
    if (!file) {
        OutputDebugStringF("Unable to open file %s\n", path.string().c_str());
        return nullptr;
    }
    if (pos.nPos) {
        if (fseek(file, pos.nPos, SEEK_SET)) {
            OutputDebugStringF("Unable to seek to position %u of %s\n", pos.nPos, path.string().c_str());
            fclose(file);
            return nullptr;
        }
    }
    return file;
}

FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly)
{
    return OpenDiskFile(pos, "blk", fReadOnly);
}

FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly)
{
    return OpenDiskFile(pos, "rev", fReadOnly);
}

bool CheckDiskSpace(uint64_t nAdditionalBytes)
{
    uint64_t nFreeBytesAvailable = pfnFreeSpace(GetDataDir());
    // Extending a file by 16 MiB, for instance, needs 16,777,216 + 52,428,800 = 69,206,016 bytes
    // available.
    if (nFreeBytesAvailable < MIN_DISK_SPACE + nAdditionalBytes)
        return AbortNode(_("Error: Disk space is low!"));
    return true;
}

// Works on the file that nLastBlockFile names, so FindBlockPos has to call it before moving that
// number on, while infoLastBlockFile still holds the sizes to cut to. The cut removes the
// pre-allocated tail after the last record.
void FlushBlockFile(bool fFinalize)
{
    LOCK(cs_LastBlockFile);

    CDiskBlockPos posOld(nLastBlockFile, 0);

    FILE* fileOld = OpenBlockFile(posOld);
    if (fileOld) {
        if (fFinalize)
            TruncateFile(fileOld, infoLastBlockFile.nSize);
        FileCommit(fileOld);
        fclose(fileOld);
    }

    fileOld = OpenUndoFile(posOld);
    if (fileOld) {
        if (fFinalize)
            TruncateFile(fileOld, infoLastBlockFile.nUndoSize);
        FileCommit(fileOld);
        fclose(fileOld);
    }
}

// Grows the in-memory record of the file by nAddSize and stores it. Without fKnown, pos receives
// the old end of the file, where the record header will go; with fKnown, pos is input and stays
// unchanged.
bool FindBlockPos(CValidationState& state, CDiskBlockPos& pos, unsigned int nAddSize, unsigned int nHeight, uint64_t nTime, bool fKnown)
{
    bool fUpdatedLast = false;

    // FlushBlockFile takes this lock again further down, so cs_LastBlockFile must let the same
    // thread lock it twice.
    LOCK(cs_LastBlockFile);

    if (fKnown) {
        // A known record may lie in another file, so number and info switch together. SetNull
        // keeps the previous file's counts out of the new one.
        if (nLastBlockFile != pos.nFile) {
            nLastBlockFile = pos.nFile;
            infoLastBlockFile.SetNull();
            pblocktree->ReadBlockFileInfo(nLastBlockFile, infoLastBlockFile);
            fUpdatedLast = true;
        }
    } else {
        // A file is left when the record would bring it to 128 MiB or more: at 134,000,000 bytes,
        // a record of 217,728 makes exactly 134,217,728 and goes to the next file. nAddSize itself
        // must stay below the limit, or the loop would find no file to end on.
        while (infoLastBlockFile.nSize + nAddSize >= MAX_BLOCK_FILE_SIZE) {
            OutputDebugStringF("Leaving block file %i: %s\n", nLastBlockFile, infoLastBlockFile.ToString().c_str());
            FlushBlockFile(true);
            nLastBlockFile++;
            infoLastBlockFile.SetNull();
            pblocktree->ReadBlockFileInfo(nLastBlockFile, infoLastBlockFile); // an earlier run may have left one
            fUpdatedLast = true;
        }
        pos.nFile = nLastBlockFile;
        pos.nPos = infoLastBlockFile.nSize;
    }

    // A known pos lies past the 8 header bytes that nAddSize includes, hence the minus 8. In an
    // empty file with 100 stray bytes, a 208-byte record has its data at 108 and ends at 108 + 208
    // - 8 = 308, while the plain sum gives 208.
    if (fKnown) {
        // Records are only appended: the next one goes after the end of this one, which stray
        // bytes before it may put past the sum of the record sizes.
        infoLastBlockFile.nSize = std::max(infoLastBlockFile.nSize + nAddSize, pos.nPos + nAddSize - 8);
    } else {
        infoLastBlockFile.nSize += nAddSize;
    }
    infoLastBlockFile.RecordBlock(nHeight, nTime);

    if (!fKnown) {
        // Both ends are rounded up to whole chunks, so space is claimed only when a record crosses
        // into a new one. A 1,000,000-byte record at 16,000,000 takes the count from 1 to 2, and
        // the file is extended up to 33,554,432.
        unsigned int nOldChunks = (pos.nPos + BLOCK_FILE_CHUNK_SIZE - 1) / BLOCK_FILE_CHUNK_SIZE;
        unsigned int nNewChunks = (infoLastBlockFile.nSize + BLOCK_FILE_CHUNK_SIZE - 1) / BLOCK_FILE_CHUNK_SIZE;
        if (nNewChunks > nOldChunks) {
            if (!CheckDiskSpace((uint64_t)nNewChunks * BLOCK_FILE_CHUNK_SIZE - pos.nPos))
                return state.Error();
            // Pre-allocation is optional: if the file cannot be opened here, the reservation
            // stands and WriteToDisk reports the failure when it opens the file itself.
            FILE* file = OpenBlockFile(pos);
            if (file) {
                OutputDebugStringF("Pre-allocating up to position 0x%x in blk%05u.dat\n", nNewChunks * BLOCK_FILE_CHUNK_SIZE,
                                   (unsigned int)pos.nFile);
                AllocateFileRange(file, pos.nPos, nNewChunks * BLOCK_FILE_CHUNK_SIZE - pos.nPos);
                fclose(file);
            }
        }
    }

    if (!pblocktree->WriteBlockFileInfo(nLastBlockFile, infoLastBlockFile)) {
        AbortNode(_("Failed to write file info"));
        return state.Error();
    }
    if (fUpdatedLast)
        pblocktree->WriteLastBlockFile(nLastBlockFile);

    return true;
}

bool FindUndoPos(CValidationState& state, int nFile, CDiskBlockPos& pos, unsigned int nAddSize)
{
    pos.nFile = nFile;

    LOCK(cs_LastBlockFile);

    CBlockFileInfo infoOther;
    const bool fCurrent = nFile == nLastBlockFile;
    if (!fCurrent && !pblocktree->ReadBlockFileInfo(nFile, infoOther)) {
        AbortNode(_("Failed to read block info"));
        return state.Error();
    }
    // The current file must be changed through infoLastBlockFile itself. Updating a copy from the
    // block tree would leave the old undo size in memory, and the next FindBlockPos would write it
    // back.
    CBlockFileInfo& info = fCurrent ? infoLastBlockFile : infoOther;

    // The start of the record, header included; CBlockUndo::WriteToDisk moves pos on to the data.
    pos.nPos = info.nUndoSize;
    const unsigned int nNewSize = info.nUndoSize + nAddSize;

    // Space is checked before the new size is recorded: a refused record must not leave a
    // reservation behind in the block tree.
    unsigned int nOldChunks = (pos.nPos + UNDO_FILE_CHUNK_SIZE - 1) / UNDO_FILE_CHUNK_SIZE;
    // From 1,000,000 to 1,100,000 bytes the count goes from 1 to 2, so the space check asks for
    // 2,097,152 - 1,000,000 = 1,097,152 bytes.
    unsigned int nNewChunks = (nNewSize + UNDO_FILE_CHUNK_SIZE - 1) / UNDO_FILE_CHUNK_SIZE;
    if (nNewChunks > nOldChunks && !CheckDiskSpace((uint64_t)nNewChunks * UNDO_FILE_CHUNK_SIZE - pos.nPos))
        return state.Error();

    info.nUndoSize = nNewSize;
    if (!pblocktree->WriteBlockFileInfo(nFile, info)) {
        AbortNode(_("Failed to write block info"));
        return state.Error();
    }

    if (nNewChunks > nOldChunks) {
        FILE* file = OpenUndoFile(pos);
        if (file) {
            OutputDebugStringF("Pre-allocating up to position 0x%x in rev%05u.dat\n", nNewChunks * UNDO_FILE_CHUNK_SIZE,
                               (unsigned int)nFile);
            AllocateFileRange(file, pos.nPos, nNewChunks * UNDO_FILE_CHUNK_SIZE - pos.nPos);
            fclose(file);
        }
    }

    return true;
}

std::string CBlockFileInfo::ToString() const
{
    return strprintf("CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", nBlocks, nSize, nHeightFirst, nHeightLast,
                     DateTimeStrFormat("%Y-%m-%d", nTimeFirst).c_str(), DateTimeStrFormat("%Y-%m-%d", nTimeLast).c_str());
}

// Reads the data of the record at pos whole, after checking the record header before it: the
// network's message start and a length that the file holds (with nTrailer more bytes after the
// data). False, without reading past the file, for anything else.
static bool ReadRecordData(FILE* file, const CDiskBlockPos& pos, unsigned int nTrailer, CDataStream& ssData)
{
    // The header occupies the 8 bytes before the data; a smaller position would make the seek
    // offset negative.
    if (pos.nPos < 8)
        return false;
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return false;
    if (fseek(file, (long)pos.nPos - 8, SEEK_SET) != 0)
        return false;
    unsigned char header[8];
    if (fread(header, 1, sizeof(header), file) != sizeof(header))
        return false;
    if (memcmp(header, pchMessageStart, sizeof(pchMessageStart)) != 0)
        return false;
    // Assembled lowest byte first, whatever the machine's byte order: 10 27 00 00 gives 10,000.
    // The casts keep the top byte from being shifted into a sign bit.
    const uint32_t nSize = (uint32_t)header[4] | (uint32_t)header[5] << 8 | (uint32_t)header[6] << 16 | (uint32_t)header[7] << 24;
    // Summed in 64 bits, because position 8 with length 4,294,967,295 would wrap to 7 in 32 bits
    // and pass. The test precedes the resize, so a damaged length cannot request more memory than
    // the file has bytes.
    if ((uint64_t)pos.nPos + nSize + nTrailer > (uint64_t)st.st_size)
        return false;
    ssData.clear();
    ssData.resize(nSize);
    // Leaves the stream just after the data, where the undo reader picks up its checksum.
    return nSize == 0 || fread(ssData.data(), 1, nSize, file) == nSize;
}

bool CBlock::WriteToDisk(CDiskBlockPos& pos)
{
    CAutoFile fileout(OpenBlockFile(pos), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    if (fileout.IsNull())
        return error("CBlock::WriteToDisk() : OpenBlockFile failed");

    // The record is built in memory and written in one call: the same bytes as writing field
    // by field, without tens of thousands of small writes.
    unsigned int nSize = ::GetSerializeSize(*this, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss.reserve(8 + nSize);
    ss << FLATDATA(pchMessageStart) << nSize;

    long fileOutPos = ftell(fileout.Get());
    if (fileOutPos < 0)
        return error("CBlock::WriteToDisk() : ftell failed");
    // The opened stream stands at the record's start, so the data begins after the 8 bytes of
    // message start and length.
    pos.nPos = (unsigned int)fileOutPos + 8;
    ss << *this;
    fileout.write(ss.data(), ss.size());

    fflush(fileout.Get());
    // During the initial download the commit for each record is skipped; FlushBlockFile commits
    // the current files.
    if (!IsInitialBlockDownload())
        FileCommit(fileout.Get());
    return true;
}

bool CBlock::ReadFromDisk(const CDiskBlockPos& pos)
{
    SetNull();

    CAutoFile filein(OpenBlockFile(pos, true), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    if (filein.IsNull())
        return error("CBlock::ReadFromDisk() : OpenBlockFile failed");

    try {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        if (!ReadRecordData(filein.Get(), pos, 0, ss))
            throw std::runtime_error("bad block record");
        ss >> *this;
        if (!ss.empty())
            throw std::runtime_error("block record longer than its block");
    } catch (const std::exception&) {
        return error("%s() : deserialize or I/O error", "bool CBlock::ReadFromDisk(const CDiskBlockPos&)");
    }

    // Tests the hash against the block's own nBits. Whether it is the block that was wanted is
    // left to the overload that takes an index entry.
    if (!CheckProofOfWork(GetHash(), nBits))
        return error("CBlock::ReadFromDisk() : errors in block header");
    return true;
}

bool CBlock::ReadFromDisk(const CBlockIndex* pindex)
{
    if (!ReadFromDisk(pindex->GetBlockPos()))
        return false;
    if (GetHash() != pindex->GetBlockHash())
        return error("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    return true;
}

// hashBlock is not stored in the record but enters the checksum, so undo data read back with a
// different hash is refused. VerifyDB passes the parent's hash when it reads.
bool CBlockUndo::WriteToDisk(CDiskBlockPos& pos, const uint256& hashBlock)
{
    CAutoFile fileout(OpenUndoFile(pos), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    if (fileout.IsNull())
        return error("CBlockUndo::WriteToDisk() : OpenUndoFile failed");

    // The length covers the data alone. The 32 checksum bytes follow it uncounted, which is why
    // the reader passes 32 as nTrailer.
    unsigned int nSize = ::GetSerializeSize(*this, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    fileout << FLATDATA(pchMessageStart) << nSize;

    long fileOutPos = ftell(fileout.Get());
    if (fileOutPos < 0)
        return error("CBlockUndo::WriteToDisk() : ftell failed");
    // The header is already written at this point, so ftell gives the start of the data without
    // adding 8.
    pos.nPos = (unsigned int)fileOutPos;
    fileout << *this;

    CHashWriter hasher(SERTYPE_HASH, NET_PROTOCOL_VERSION);
    hasher << hashBlock;
    hasher << *this;
    fileout << hasher.GetHash();

    fflush(fileout.Get());
    if (!IsInitialBlockDownload())
        FileCommit(fileout.Get());
    return true;
}

bool CBlockUndo::ReadFromDisk(const CDiskBlockPos& pos, const uint256& hashBlock)
{
    CAutoFile filein(OpenUndoFile(pos, true), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    if (filein.IsNull())
        return error("CBlockUndo::ReadFromDisk() : OpenBlockFile failed");

    uint256 hashChecksum;
    try {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        if (!ReadRecordData(filein.Get(), pos, 32, ss))
            throw std::runtime_error("bad undo record");
        ss >> *this;
        if (!ss.empty())
            throw std::runtime_error("undo record longer than its data");
        filein >> hashChecksum;
    } catch (const std::exception&) {
        return error("%s() : deserialize or I/O error", "bool CBlockUndo::ReadFromDisk(const CDiskBlockPos&, const uint256&)");
    }

    // The undo data just read is serialized again and hashed in the same order as in WriteToDisk:
    // first hashBlock, then the data.
    CHashWriter hasher(SERTYPE_HASH, NET_PROTOCOL_VERSION);
    hasher << hashBlock;
    hasher << *this;
    if (hashChecksum != hasher.GetHash())
        return error("CBlockUndo::ReadFromDisk() : checksum mismatch");
    return true;
}
