// Undo records: what disconnecting a block needs to restore the outputs its transactions spent.
// Values that exist while one block is connected or disconnected (under cs_main); their file
// records are written and read by node/blockstore.cpp.
#ifndef OSTRINE_NODE_UNDO_H
#define OSTRINE_NODE_UNDO_H

#include <cstdint>
#include <vector>

#include "primitives/compressor.h"
#include "util/serialize.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

class CDiskBlockPos;

// One spent output. nHeight is non-zero only when the spend removed the last unspent output of
// its transaction; fCoinBase, nHeight and nVersion then rebuild that transaction's record.
class CTxInUndo
{
public:
    CTxOut txout;
    bool fCoinBase;
    unsigned int nHeight;
    int nVersion;

    CTxInUndo() : txout(), fCoinBase(false), nHeight(0), nVersion(0) {}
    CTxInUndo(const CTxOut& txoutIn, bool fCoinBaseIn = false, unsigned int nHeightIn = 0, int nVersionIn = 0)
        : txout(txoutIn), fCoinBase(fCoinBaseIn), nHeight(nHeightIn), nVersion(nVersionIn) {}

    // The version is kept as its 32-bit two's-complement pattern, so a negative one reads back
    // unchanged (a non-negative one has the same bytes either way).
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return GetSizeOfVarInt<unsigned int>(nHeight * 2 + (fCoinBase ? 1 : 0))
               + (nHeight > 0 ? GetSizeOfVarInt<uint32_t>((uint32_t)nVersion) : 0)
               + CTxOutCompressor(REF(txout)).GetSerializeSize(nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        WriteVarInt<Stream, unsigned int>(s, nHeight * 2 + (fCoinBase ? 1 : 0));
        if (nHeight > 0)
            WriteVarInt<Stream, uint32_t>(s, (uint32_t)nVersion);
        CTxOutCompressor(REF(txout)).Serialize(s, nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        unsigned int nCode = ReadVarInt<Stream, unsigned int>(s);
        nHeight = nCode / 2;
        fCoinBase = nCode & 1;
        nVersion = 0;
        if (nHeight > 0)
            nVersion = (int)ReadVarInt<Stream, uint32_t>(s);
        CTxOutCompressor(txout).Unserialize(s, nSerType, nSerVersion);
    }

private:
    static CTxOut& REF(const CTxOut& txoutIn) { return const_cast<CTxOut&>(txoutIn); }
};

// The spent outputs of one transaction, in input order.
class CTxUndo
{
public:
    std::vector<CTxInUndo> vPrevOut;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vPrevOut);
    }
};

// The undo data of a block: one CTxUndo per transaction except the coinbase, in block order.
class CBlockUndo
{
public:
    std::vector<CTxUndo> vTxUndo;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vTxUndo);
    }

    // The undo record at pos (from FindUndoPos), followed by its checksum over hashBlock (the
    // parent block's hash) and the data; pos then points at the data.
    bool WriteToDisk(CDiskBlockPos& pos, const uint256& hashBlock);
    // Reads the data and checksum at pos and checks the checksum against hashBlock.
    bool ReadFromDisk(const CDiskBlockPos& pos, const uint256& hashBlock);
};

#endif // OSTRINE_NODE_UNDO_H
