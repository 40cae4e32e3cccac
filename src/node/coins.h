// The unspent outputs of one transaction (CCoins) with their compact stored form, the table of
// records a cache holds (CCoinsMap), and the views through which the set of unspent outputs is
// read and changed: the empty base view, a view that forwards, and a cache that collects changes
// and writes them down in one batch. The views have no locks of their own: pcoinsTip and every
// cache over it are used under cs_main.
#ifndef OSTRINE_NODE_COINS_H
#define OSTRINE_NODE_COINS_H

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "primitives/compressor.h"
#include "node/undo.h"
#include "util/serialize.h"
#include "primitives/transaction.h"
#include "util/uint256.h"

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

// Hashes transaction ids for the coin caches' indexes, well mixed in every bit (an index uses
// the top ones). Ids are hashes already, so two of their words suffice; a salt drawn once per
// process keeps ids chosen to share a slot from turning lookups into a long search.
class CCoinsKeyHasher
{
    uint64_t k0, k1;

public:
    CCoinsKeyHasher();
    uint64_t operator()(const uint256& txid) const noexcept
    {
        uint64_t h = (txid.GetLow64() ^ k0) * 0x9e3779b97f4a7c15ULL;
        h ^= ((uint64_t)txid.pnWords[2] | (uint64_t)txid.pnWords[3] << 32) ^ k1;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return h;
    }
};

// The records of a coin cache, by transaction id. Entries are appended to blocks that never
// move and are only dropped all together (clear or destruction), as a cache's records leave only
// when it flushes. So a reference to a record stays valid until clear, and iteration walks the
// records in the order they were added, which is about the order in which their outputs and
// scripts were allocated: a walk over every record reads memory front to back. An index of
// entry numbers (open addressing, probed linearly, at most half full) finds a record by id.
class CCoinsMap
{
public:
    typedef std::pair<const uint256, CCoins> value_type;

    // The entry number of the end position.
    static constexpr size_t NPOS = (size_t)-1;

    template <bool fConst>
    class Iterator
    {
        friend class CCoinsMap;

    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef std::pair<const uint256, CCoins> value_type;
        typedef std::ptrdiff_t difference_type;
        typedef typename std::conditional<fConst, const value_type, value_type>::type Value;
        typedef Value* pointer;
        typedef Value& reference;

    private:
        typedef typename std::conditional<fConst, const CCoinsMap, CCoinsMap>::type Map;
        Map* pmap;
        size_t nEntry;

        Iterator(Map* pmapIn, size_t nEntryIn) : pmap(pmapIn), nEntry(nEntryIn) {}

    public:
        Iterator() : pmap(nullptr), nEntry(0) {}
        // A mutable iterator converts to a const one.
        template <bool fOther, typename = typename std::enable_if<fConst && !fOther>::type>
        Iterator(const Iterator<fOther>& other) : pmap(other.pmap), nEntry(other.nEntry) {}

        Value& operator*() const { return pmap->Entry(nEntry); }
        Value* operator->() const { return &pmap->Entry(nEntry); }
        Iterator& operator++()
        {
            if (++nEntry >= pmap->nSize)
                nEntry = NPOS;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator ret = *this;
            ++*this;
            return ret;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.nEntry == b.nEntry; }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return a.nEntry != b.nEntry; }
        template <bool f>
        friend class Iterator;
    };
    typedef Iterator<false> iterator;
    typedef Iterator<true> const_iterator;

    CCoinsMap() {}
    // Like the standard maps, the first of two entries with the same id wins.
    CCoinsMap(std::initializer_list<std::pair<uint256, CCoins> > init);
    ~CCoinsMap();
    CCoinsMap(const CCoinsMap&) = delete;
    CCoinsMap& operator=(const CCoinsMap&) = delete;

    size_t size() const { return nSize; }
    bool empty() const { return nSize == 0; }

    // The end stays the end while records are added, as with the standard maps.
    iterator begin() { return iterator(this, nSize != 0 ? 0 : NPOS); }
    iterator end() { return iterator(this, NPOS); }
    const_iterator begin() const { return const_iterator(this, nSize != 0 ? 0 : NPOS); }
    const_iterator end() const { return const_iterator(this, NPOS); }

    iterator find(const uint256& txid) { return iterator(this, Find(txid)); }
    const_iterator find(const uint256& txid) const { return const_iterator(this, Find(txid)); }
    size_t count(const uint256& txid) const { return Find(txid) != NPOS ? 1 : 0; }

    // The record of txid, added as an empty record when absent (second: whether it was added).
    std::pair<iterator, bool> try_emplace(const uint256& txid);
    CCoins& operator[](const uint256& txid) { return try_emplace(txid).first->second; }

    // Destroys every record and releases their blocks; the index keeps its size for the refill.
    void clear();

private:
    // 2^BLOCK_BITS entries per block (18 KiB).
    static constexpr unsigned int BLOCK_BITS = 8;
    static constexpr size_t BLOCK_ENTRIES = (size_t)1 << BLOCK_BITS;

    std::vector<value_type*> vBlocks;
    size_t nSize = 0;
    // Entry number + 1 by slot, 0 where free; the size is zero or a power of two, and slots are
    // the top bits of the hash.
    std::vector<uint32_t> vIndex;
    unsigned int nIndexShift = 64;
    CCoinsKeyHasher hasher;

    value_type& Entry(size_t n) const { return vBlocks[n >> BLOCK_BITS][n & (BLOCK_ENTRIES - 1)]; }
    // The entry number of txid, or NPOS when absent.
    size_t Find(const uint256& txid) const;
    // The slot holding txid, or the free slot where it would go (the index is not empty).
    size_t Probe(const uint256& txid) const;
    void GrowIndex();
    void DestroyEntries();
};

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
    virtual bool BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex);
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
    bool BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex) override;
    bool GetStats(CCoinsStats& stats) override;
    void SetBackend(CCoinsView& viewIn) { base = &viewIn; }
};

// Keeps records in memory until Flush writes them (pruned ones included, so the base forgets
// them) and the best block to the base in one batch; a base that stores them in an order (the
// coin database) sorts them itself. A failed Flush keeps everything.
// GetStats describes the base, without the unflushed changes.
class CCoinsViewCache : public CCoinsViewBacked
{
protected:
    CBlockIndex* pindexTip;
    CCoinsMap cacheCoins;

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
    bool BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex) override;

    // The cached record, loaded from the base when needed; the caller has established that it
    // exists (a missing one is a programming error).
    CCoins& GetCoins(const uint256& txid);

    bool Flush();

    // Records held (what the flush decision compares against), not bytes.
    unsigned int GetCacheSize();

private:
    CCoinsMap::iterator FetchCoins(const uint256& txid);
};

// The coin cache of the tip (created and deleted by the start-up; guarded by cs_main).
extern CCoinsViewCache* pcoinsTip;

#endif // OSTRINE_NODE_COINS_H
