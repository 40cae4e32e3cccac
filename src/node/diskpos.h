// Where block and undo records lie on disk: a position in a numbered file (CDiskBlockPos) and
// the summary of one block file (CBlockFileInfo). Plain values; the current file's summary is
// guarded by cs_LastBlockFile (node/blockstore.h).
#ifndef OSTRINE_NODE_DISKPOS_H
#define OSTRINE_NODE_DISKPOS_H

#include <cstdint>
#include <string>

#include "util/serialize.h"

// The first byte of a record's data (never its message start) in file nFile; file -1 is none.
class CDiskBlockPos
{
public:
    int nFile;
    unsigned int nPos;

    CDiskBlockPos() { SetNull(); }
    CDiskBlockPos(int nFileIn, unsigned int nPosIn) : nFile(nFileIn), nPos(nPosIn) {}

    void SetNull()
    {
        nFile = -1;
        nPos = 0;
    }
    bool IsNull() const { return nFile == -1; }

    friend bool operator==(const CDiskBlockPos& a, const CDiskBlockPos& b) { return a.nFile == b.nFile && a.nPos == b.nPos; }
    friend bool operator!=(const CDiskBlockPos& a, const CDiskBlockPos& b) { return !(a == b); }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(VARINT(nFile));
        READWRITE(VARINT(nPos));
    }
};

// Summary of one block file, stored under its number in the block tree.
class CBlockFileInfo
{
public:
    unsigned int nBlocks;      // blocks placed in the file
    unsigned int nSize;        // bytes of block records: where the next one goes
    unsigned int nUndoSize;    // bytes of undo records in the undo file of the same number
    unsigned int nHeightFirst; // lowest block height in the file
    unsigned int nHeightLast;  // highest block height in the file
    uint64_t nTimeFirst;       // earliest block time in the file
    uint64_t nTimeLast;        // latest block time in the file

    CBlockFileInfo() { SetNull(); }

    void SetNull()
    {
        nBlocks = 0;
        nSize = 0;
        nUndoSize = 0;
        nHeightFirst = 0;
        nHeightLast = 0;
        nTimeFirst = 0;
        nTimeLast = 0;
    }

    // Folds one block's height and time into the summary.
    void RecordBlock(unsigned int nHeightIn, uint64_t nTimeIn)
    {
        if (nBlocks == 0 || nHeightFirst > nHeightIn)
            nHeightFirst = nHeightIn;
        if (nBlocks == 0 || nTimeFirst > nTimeIn)
            nTimeFirst = nTimeIn;
        nBlocks++;
        if (nHeightIn > nHeightLast)
            nHeightLast = nHeightIn;
        if (nTimeIn > nTimeLast)
            nTimeLast = nTimeIn;
    }

    // "CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", dates in UTC.
    std::string ToString() const;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(VARINT(nBlocks));
        READWRITE(VARINT(nSize));
        READWRITE(VARINT(nUndoSize));
        READWRITE(VARINT(nHeightFirst));
        READWRITE(VARINT(nHeightLast));
        READWRITE(VARINT(nTimeFirst));
        READWRITE(VARINT(nTimeLast));
    }
};

#endif // OSTRINE_NODE_DISKPOS_H
