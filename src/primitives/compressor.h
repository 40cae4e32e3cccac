// The compact form of transaction outputs kept by the coin database and the undo files: amounts
// as small VarInts and the common output scripts in 21 or 33 bytes. The form is part of the
// stored file formats. The wrappers hold references and no locks; the wrapped record's owner
// guards it.
#ifndef OSTRINE_COMPRESSOR_H
#define OSTRINE_COMPRESSOR_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "primitives/transaction.h"
#include "script/script.h"
#include "util/serialize.h"

// Serializes a script in its compact form. Forms 0..5 are special: 0 pay-to-key-hash (the 20-byte
// key identifier follows), 1 pay-to-script-hash (the 20-byte script identifier), 2 and 3 pay-to-
// key with a compressed key (the form is the key's first byte; X follows), 4 and 5 pay-to-key
// with an uncompressed key on the curve (4 plus the parity of Y; X follows). Any other script is
// VarInt(size + 6) and its raw bytes. The forms 0..5 are one byte, so the VarInt is the form.
class CScriptCompressor
{
    // Form numbers below this are special forms.
    static const unsigned int nSpecialScripts = 6;

    CScript& script;

    // The shapes of IsToKeyID and IsToScriptID, without copying the hash out.
    bool IsKeyOrScriptHashForm() const
    {
        return (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
                script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) ||
               (script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL);
    }

public:
    explicit CScriptCompressor(CScript& scriptIn) : script(scriptIn) {}

    // The shape tests, byte by byte, each giving what the special form keeps.
    bool IsToKeyID(CKeyID& hash) const;
    bool IsToScriptID(CScriptID& hash) const;
    // A 35-byte script of a 0x02/0x03 key (content not examined) or a 67-byte script of an
    // 0x04 key that is a valid point.
    bool IsToPubKey(std::vector<unsigned char>& pubkey) const;

    // The 21- or 33-byte special form, form byte included; false when the script has none.
    bool Compress(std::vector<unsigned char>& out) const;
    // The payload length of a special form: 20, 32, or 0 for anything else.
    static unsigned int GetSpecialSize(unsigned int nSize);
    // Rebuilds the script of special form nSize from its payload; false, leaving the script as
    // it was, for a form above 5 or an uncompressed key whose X has no point on the curve.
    bool Decompress(unsigned int nSize, const std::vector<unsigned char>& in);

    unsigned int GetSerializeSize(int, int) const
    {
        if (IsKeyOrScriptHashForm())
            return 21;
        std::vector<unsigned char> compr;
        if (Compress(compr))
            return (unsigned int)compr.size();
        unsigned int nSize = (unsigned int)script.size() + nSpecialScripts;
        return (unsigned int)script.size() + GetSizeOfVarInt<unsigned int>(nSize);
    }

    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        // The two 21-byte forms, by far the most common, are written without building a copy.
        if (IsKeyOrScriptHashForm()) {
            const unsigned char chForm = script.size() == 25 ? 0x00 : 0x01;
            s.write((const char*)&chForm, 1);
            s.write((const char*)&script[script.size() == 25 ? 3 : 2], 20);
            return;
        }
        std::vector<unsigned char> compr;
        if (Compress(compr)) {
            s.write((const char*)compr.data(), compr.size());
            return;
        }
        unsigned int nSize = (unsigned int)script.size() + nSpecialScripts;
        WriteVarInt<Stream, unsigned int>(s, nSize);
        if (!script.empty())
            s.write((const char*)script.data(), script.size());
    }

    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        unsigned int nSize = ReadVarInt<Stream, unsigned int>(s);
        if (nSize < nSpecialScripts) {
            std::vector<unsigned char> vch(GetSpecialSize(nSize), 0x00);
            if (!vch.empty())
                s.read((char*)vch.data(), vch.size());
            // A point that cannot be restored leaves the script as it was; reading goes on.
            Decompress(nSize, vch);
            return;
        }
        nSize -= nSpecialScripts;
        // The size comes from stored data: grow in steps so a corrupt size costs at most one
        // step before the stream runs out.
        script.clear();
        unsigned int nDone = 0;
        while (nDone < nSize) {
            unsigned int nChunk = std::min<unsigned int>(nSize - nDone, MAX_VECTOR_STEP_BYTES);
            script.resize(nDone + nChunk);
            s.read((char*)script.data() + nDone, nChunk);
            nDone += nChunk;
        }
    }
};

// Serializes an output as VarInt(compressed amount) and the compact form of its script.
class CTxOutCompressor
{
    CTxOut& txout;

public:
    explicit CTxOutCompressor(CTxOut& txoutIn) : txout(txoutIn) {}

    // Amounts end in many decimal zeros: the mapping keeps the count of trailing zeros (up to 9)
    // and the last non-zero digit apart, so round amounts become small numbers. The two are
    // exact inverses.
    static uint64_t CompressAmount(uint64_t nAmount);
    static uint64_t DecompressAmount(uint64_t nAmount);

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        uint64_t nVal = CompressAmount((uint64_t)txout.nValue);
        return GetSizeOfVarInt<uint64_t>(nVal) + CScriptCompressor(txout.scriptPubKey).GetSerializeSize(nSerType, nSerVersion);
    }

    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        uint64_t nVal = CompressAmount((uint64_t)txout.nValue);
        WriteVarInt<Stream, uint64_t>(s, nVal);
        CScriptCompressor(txout.scriptPubKey).Serialize(s, nSerType, nSerVersion);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        uint64_t nVal = ReadVarInt<Stream, uint64_t>(s);
        txout.nValue = (int64_t)DecompressAmount(nVal);
        CScriptCompressor(txout.scriptPubKey).Unserialize(s, nSerType, nSerVersion);
    }
};

#endif
