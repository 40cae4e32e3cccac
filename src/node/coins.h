// The unspent outputs of one transaction (CCoins) with their compact stored form, and the views
// through which the set of unspent outputs is read and changed: the empty base view, a view that
// forwards, and a cache that collects changes and writes them down in one batch. The views have
// no locks of their own: pcoinsTip and every cache over it are used under cs_main.
#ifndef OSTRINE_NODE_COINS_H
#define OSTRINE_NODE_COINS_H

#include <cassert>
#include <cstdint>
#include <map>
#include <vector>

#include "compressor.h"
#include "node/undo.h"
#include "serialize.h"
#include "transaction.h"
#include "uint256.h"

class CBlockIndex;

// Height of a record built from a memory-pool transaction.
static const int MEMPOOL_HEIGHT = 0x7fffffff;

// What is left of one transaction: spent outputs are null and trailing ones are removed; a
// record with no unspent output (pruned) still tells that the transaction existed.
//
// Stored form: VarInt version (as its 32-bit pattern, so a negative version survives), VarInt
// header code (bit 0 coinbase, bits 1 and 2 outputs 0 and 1 unspent, the rest the number of
// non-zero mask bytes, minus one when bits 1 and 2 are clear), the availability mask of outputs
// 2 and up, the unspent outputs compressed, VarInt height.
class CCoins
{
public:
    bool fCoinBase;
    std::vector<CTxOut> vout;
    int nHeight;
    int nVersion;

    CCoins() : fCoinBase(false), vout(0), nHeight(0), nVersion(0) {}
    CCoins(const CTransaction& tx, int nHeightIn)
        : fCoinBase(tx.IsCoinBase()), vout(tx.vout), nHeight(nHeightIn), nVersion(tx.nVersion) {}

    // Removes null outputs from the end; releases the storage when none is left.
    void Cleanup()
    {
        while (vout.size() > 0 && vout.back().IsNull())
            vout.pop_back();
        if (vout.empty())
            std::vector<CTxOut>().swap(vout);
    }

    void swap(CCoins& to)
    {
        std::swap(to.fCoinBase, fCoinBase);
        to.vout.swap(vout);
        std::swap(to.nHeight, nHeight);
        std::swap(to.nVersion, nVersion);
    }

    friend bool operator==(const CCoins& a, const CCoins& b)
    {
        return a.fCoinBase == b.fCoinBase && a.nHeight == b.nHeight && a.nVersion == b.nVersion && a.vout == b.vout;
    }
    friend bool operator!=(const CCoins& a, const CCoins& b) { return !(a == b); }

    bool IsCoinBase() const { return fCoinBase; }

    // Start fetching the output array, or the outputs' scripts, into the processor cache: walks
    // over many records issue these a few records ahead of the one they work on.
    void PrefetchOutputs() const { __builtin_prefetch(vout.data()); }
    void PrefetchScripts() const
    {
        for (const CTxOut& out : vout)
            __builtin_prefetch(out.scriptPubKey.data());
    }

    // Mask bytes needed for outputs 2 and up (nBytes) and how many of them are non-zero.
    void CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const;

    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        unsigned int nSize = 0;
        unsigned int nMaskSize = 0, nMaskCode = 0;
        CalcMaskSize(nMaskSize, nMaskCode);
        const bool fFirst = vout.size() > 0 && !vout[0].IsNull();
        const bool fSecond = vout.size() > 1 && !vout[1].IsNull();
        assert(fFirst || fSecond || nMaskCode);
        const unsigned int nCode = 8 * (nMaskCode - (fFirst || fSecond ? 0 : 1)) + (fCoinBase ? 1 : 0) + (fFirst ? 2 : 0) + (fSecond ? 4 : 0);
        nSize += GetSizeOfVarInt<uint32_t>((uint32_t)nVersion);
        nSize += GetSizeOfVarInt<unsigned int>(nCode);
        nSize += nMaskSize;
        for (unsigned int i = 0; i < vout.size(); i++)
            if (!vout[i].IsNull())
                nSize += CTxOutCompressor(const_cast<CTxOut&>(vout[i])).GetSerializeSize(nSerType, nSerVersion);
        nSize += GetSizeOfVarInt<int>(nHeight);
        return nSize;
    }

    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        unsigned int nMaskSize = 0, nMaskCode = 0;
        CalcMaskSize(nMaskSize, nMaskCode);
        const bool fFirst = vout.size() > 0 && !vout[0].IsNull();
        const bool fSecond = vout.size() > 1 && !vout[1].IsNull();
        assert(fFirst || fSecond || nMaskCode);
        const unsigned int nCode = 8 * (nMaskCode - (fFirst || fSecond ? 0 : 1)) + (fCoinBase ? 1 : 0) + (fFirst ? 2 : 0) + (fSecond ? 4 : 0);
        WriteVarInt<Stream, uint32_t>(s, (uint32_t)nVersion);
        WriteVarInt<Stream, unsigned int>(s, nCode);
        for (unsigned int b = 0; b < nMaskSize; b++) {
            unsigned char chAvail = 0;
            for (unsigned int i = 0; i < 8 && 2 + b * 8 + i < vout.size(); i++)
                if (!vout[2 + b * 8 + i].IsNull())
                    chAvail |= (1 << i);
            s.write((const char*)&chAvail, 1);
        }
        for (unsigned int i = 0; i < vout.size(); i++)
            if (!vout[i].IsNull())
                CTxOutCompressor(const_cast<CTxOut&>(vout[i])).Serialize(s, nSerType, nSerVersion);
        WriteVarInt<Stream, int>(s, nHeight);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        nVersion = (int)ReadVarInt<Stream, uint32_t>(s);
        const unsigned int nCode = ReadVarInt<Stream, unsigned int>(s);
        fCoinBase = nCode & 1;
        std::vector<bool> vAvail(2, false);
        vAvail[0] = (nCode & 2) != 0;
        vAvail[1] = (nCode & 4) != 0;
        unsigned int nMaskCode = (nCode / 8) + ((nCode & 6) != 0 ? 0 : 1);
        // Zero bytes are read but not counted; the stream's end stops a bogus count.
        while (nMaskCode > 0) {
            unsigned char chAvail = 0;
            s.read((char*)&chAvail, 1);
            for (unsigned int p = 0; p < 8; p++)
                vAvail.push_back((chAvail & (1 << p)) != 0);
            if (chAvail != 0)
                nMaskCode--;
        }
        vout.assign(vAvail.size(), CTxOut());
        for (unsigned int i = 0; i < vAvail.size(); i++)
            if (vAvail[i])
                CTxOutCompressor(vout[i]).Unserialize(s, nSerType, nSerVersion);
        nHeight = ReadVarInt<Stream, int>(s);
        Cleanup();
    }

    // Marks the output prevout names spent and fills undo with it; when it was the last one the
    // undo record also carries the coinbase flag, height and version. False for an index out of
    // range or an output already spent.
    bool Spend(const COutPoint& out, CTxInUndo& undo);
    bool Spend(int nPos);

    bool IsAvailable(unsigned int nPos) const { return nPos < vout.size() && !vout[nPos].IsNull(); }

    // Every output spent (true for an empty vout).
    bool IsPruned() const
    {
        for (const CTxOut& out : vout)
            if (!out.IsNull())
                return false;
        return true;
    }
};

// The entries of mapCoins in map order, for walks that fetch a few records ahead of the one they
// work on; the map walk itself starts fetching each record's output array.
template <typename Map, typename Entry>
void CollectCoins(Map& mapCoins, std::vector<Entry*>& vEntries)
{
    vEntries.clear();
    vEntries.reserve(mapCoins.size());
    for (Entry& item : mapCoins) {
        item.second.PrefetchOutputs();
        vEntries.push_back(&item);
    }
}

// Calls fn on each collected entry in order while the node, outputs and scripts of the entries a
// few places on are being fetched, so the walk does not wait on each scattered heap block.
template <typename Entry, typename Fn>
void ForEachCoinsFetchingAhead(const std::vector<Entry*>& vEntries, Fn fn)
{
    const size_t nAhead = 4;
    for (size_t i = 0; i < vEntries.size(); i++) {
        if (i + 3 * nAhead < vEntries.size())
            __builtin_prefetch(vEntries[i + 3 * nAhead]);
        if (i + 2 * nAhead < vEntries.size())
            vEntries[i + 2 * nAhead]->second.PrefetchOutputs();
        if (i + nAhead < vEntries.size())
            vEntries[i + nAhead]->second.PrefetchScripts();
        fn(*vEntries[i]);
    }
}

// Statistics of a whole coin set (filled by the coin database's GetStats).
struct CCoinsStats {
    int nHeight;
    uint256 hashBlock;
    uint64_t nTransactions;
    uint64_t nTransactionOutputs;
    uint64_t nSerializedSize;
    uint256 hashSerialized;
    int64_t nTotalAmount;

    CCoinsStats() : nHeight(0), hashBlock(0), nTransactions(0), nTransactionOutputs(0), nSerializedSize(0), hashSerialized(0), nTotalAmount(0) {}
};

// The empty view: every lookup answers no, every write fails.
class CCoinsView
{
public:
    virtual bool GetCoins(const uint256& txid, CCoins& coins);
    virtual bool SetCoins(const uint256& txid, const CCoins& coins);
    virtual bool HaveCoins(const uint256& txid);
    virtual CBlockIndex* GetBestBlock();
    virtual bool SetBestBlock(CBlockIndex* pindex);
    virtual bool BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex);
    virtual bool GetStats(CCoinsStats& stats);
    virtual ~CCoinsView() {}
};

// Forwards every operation to a base view it does not own.
class CCoinsViewBacked : public CCoinsView
{
protected:
    CCoinsView* base;

public:
    explicit CCoinsViewBacked(CCoinsView& viewIn) : base(&viewIn) {}
    bool GetCoins(const uint256& txid, CCoins& coins) override;
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    bool HaveCoins(const uint256& txid) override;
    CBlockIndex* GetBestBlock() override;
    bool SetBestBlock(CBlockIndex* pindex) override;
    bool BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex) override;
    bool GetStats(CCoinsStats& stats) override;
    void SetBackend(CCoinsView& viewIn) { base = &viewIn; }
};

// Keeps records in memory until Flush writes them (pruned ones included, so the base forgets
// them) and the best block to the base in one batch. A failed Flush keeps everything.
// GetStats describes the base, without the unflushed changes.
class CCoinsViewCache : public CCoinsViewBacked
{
protected:
    CBlockIndex* pindexTip;
    std::map<uint256, CCoins> cacheCoins;

public:
    CCoinsViewCache(CCoinsView& baseIn, bool fDummy = false);
    // Copying would silently give a cache over the copied one's base instead of a cache over
    // it; a cache over a cache is made with the (view, bool) form.
    CCoinsViewCache(const CCoinsViewCache&) = delete;
    CCoinsViewCache& operator=(const CCoinsViewCache&) = delete;

    bool GetCoins(const uint256& txid, CCoins& coins) override;
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    bool HaveCoins(const uint256& txid) override;
    CBlockIndex* GetBestBlock() override;
    bool SetBestBlock(CBlockIndex* pindex) override;
    bool BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex) override;

    // The cached record, loaded from the base when needed; the caller has established that it
    // exists (a missing one is a programming error).
    CCoins& GetCoins(const uint256& txid);

    bool Flush();

    // Records held (what the flush decision compares against), not bytes.
    unsigned int GetCacheSize();

private:
    std::map<uint256, CCoins>::iterator FetchCoins(const uint256& txid);
};

// The coin cache of the tip (created and deleted by the start-up; guarded by cs_main).
extern CCoinsViewCache* pcoinsTip;

#endif // OSTRINE_NODE_COINS_H
