// Block and undo files: "blk%05u.dat" and "rev%05u.dat" in the "blocks" directory of the
// network's data directory. Each record is the network's message start, a 32-bit length and the
// data (undo records add a 32-byte checksum); positions point at the data. Owns the choice of
// the next record's place (one current file, left before it reaches 128 MiB), pre-allocation in
// chunks, flushing, the free-space floor and the reading and writing of one record.
//
// nLastBlockFile and infoLastBlockFile are guarded by cs_LastBlockFile (taken after cs_main);
// record writes are serialized by their callers holding cs_main; reads need no lock.
#ifndef OSTRINE_NODE_BLOCKSTORE_H
#define OSTRINE_NODE_BLOCKSTORE_H

#include <cstdint>
#include <cstdio>

#include <boost/filesystem/path.hpp>

#include "node/diskpos.h"
#include "util/sync.h"

class CValidationState;

static const unsigned int MAX_BLOCK_FILE_SIZE = 0x8000000;   // 128 MiB
static const unsigned int BLOCK_FILE_CHUNK_SIZE = 0x1000000; // 16 MiB
static const unsigned int UNDO_FILE_CHUNK_SIZE = 0x100000;   // 1 MiB
static const uint64_t MIN_DISK_SPACE = 52428800;              // 50 MiB left after a write

extern CCriticalSection cs_LastBlockFile;
extern int nLastBlockFile;
extern CBlockFileInfo infoLastBlockFile;

// Opens file pos.nFile with the prefix ("blk" or "rev") at pos.nPos, creating the file unless
// fReadOnly. Null for a null position (silently) and when opening or seeking fails (logged).
FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* prefix, bool fReadOnly);
FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly = false);
FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly = false);
boost::filesystem::path GetBlockFilePath(int nFile, const char* prefix);

// Reserves nAddSize bytes (record header included) for a block of that height and time and,
// unless fKnown, chooses where its record starts. With fKnown (a record read back from its file
// at pos, which points at its data) the file's size becomes at least that record's end.
bool FindBlockPos(CValidationState& state, CDiskBlockPos& pos, unsigned int nAddSize, unsigned int nHeight, uint64_t nTime,
                  bool fKnown = false);
// Reserves nAddSize bytes (header and checksum included) in undo file nFile.
bool FindUndoPos(CValidationState& state, int nFile, CDiskBlockPos& pos, unsigned int nAddSize);
// Commits the current block and undo files; fFinalize first cuts them to their recorded sizes.
void FlushBlockFile(bool fFinalize = false);
// Room for nAdditionalBytes plus MIN_DISK_SPACE on the data directory's volume; otherwise the
// node aborts ("Error: Disk space is low!").
bool CheckDiskSpace(uint64_t nAdditionalBytes = 0);

// The space available to the process on the volume of path; replaceable for tests (null
// restores the file system's answer).
typedef uint64_t (*FreeSpaceFunction)(const boost::filesystem::path& path);
void SetFreeSpaceFunction(FreeSpaceFunction pfn);

#endif // OSTRINE_NODE_BLOCKSTORE_H
