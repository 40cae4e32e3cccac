#include "node/txdb.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/thread/thread.hpp>

#include "crypto/hash.h"
#include "crypto/hash9.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "node/pow.h"
#include "primitives/transaction.h"
#include "util/streams.h"
#include "util/util.h"

CBlockTreeDB* pblocktree = nullptr;

CBlockTreeDB::CBlockTreeDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : CLevelDB(GetDataDir() / "blocks" / "index", nCacheSize, fMemory, fWipe)
{
}

bool CBlockTreeDB::WriteBlockIndex(const CDiskBlockIndex& blockindex)
{
    return Write(std::make_pair('b', blockindex.GetBlockHash()), blockindex);
}

bool CBlockTreeDB::ReadBlockFileInfo(int nFile, CBlockFileInfo& info)
{
    return Read(std::make_pair('f', nFile), info);
}

bool CBlockTreeDB::WriteBlockFileInfo(int nFile, const CBlockFileInfo& info)
{
    return Write(std::make_pair('f', nFile), info);
}

bool CBlockTreeDB::ReadLastBlockFile(int& nFile)
{
    return Read('l', nFile);
}

bool CBlockTreeDB::WriteLastBlockFile(int nFile)
{
    return Write('l', nFile);
}

bool CBlockTreeDB::WriteReindexing(bool fReindexing)
{
    if (fReindexing)
        return Write('R', '1');
    return Erase('R');
}

bool CBlockTreeDB::ReadReindexing(bool& fReindexing)
{
    fReindexing = Exists('R');
    return true;
}

bool CBlockTreeDB::ReadTxIndex(const uint256& txid, CDiskTxPos& pos)
{
    return Read(std::make_pair('t', txid), pos);
}

bool CBlockTreeDB::WriteTxIndex(const std::vector<std::pair<uint256, CDiskTxPos> >& vect)
{
    CLevelDBBatch batch;
    for (const std::pair<uint256, CDiskTxPos>& item : vect)
        batch.Write(std::make_pair('t', item.first), item.second);
    return WriteBatch(batch);
}

bool CBlockTreeDB::WriteFlag(const std::string& name, bool fValue)
{
    return Write(std::make_pair('F', name), fValue ? '1' : '0');
}

bool CBlockTreeDB::ReadFlag(const std::string& name, bool& fValue)
{
    char ch;
    if (!Read(std::make_pair('F', name), ch))
        return false;
    fValue = ch == '1';
    return true;
}

bool CBlockTreeDB::ReadBestInvalidWork(CBigNum& bnBestInvalidWork)
{
    return Read('I', bnBestInvalidWork);
}

bool CBlockTreeDB::WriteBestInvalidWork(const CBigNum& bnBestInvalidWork)
{
    return Write('I', bnBestInvalidWork);
}

bool CBlockTreeDB::ReadSyncCheckpoint(uint256& hashCheckpoint)
{
    return Read('P', hashCheckpoint);
}

bool CBlockTreeDB::WriteSyncCheckpoint(uint256 hashCheckpoint)
{
    return Write('P', hashCheckpoint);
}

bool CBlockTreeDB::ReadCheckpointPubKey(std::string& strPubKey)
{
    return Read('p', strPubKey);
}

bool CBlockTreeDB::WriteCheckpointPubKey(const std::string& strPubKey)
{
    return Write('p', strPubKey);
}

namespace {

// Records decoded before their headers are hashed together: enough for the vector paths of the
// batch hash to fill their lanes, few enough to stay in the first-level cache.
const size_t LOAD_BATCH = 64;

// Reads a serialized value straight from a store's bytes, with CDataStream's bounds rule (a read
// past the end throws), without copying them first.
class CSliceReader : public CStreamBase
{
public:
    CSliceReader(const leveldb::Slice& sl, int nSerTypeIn, int nSerVersionIn)
        : CStreamBase(nSerTypeIn, nSerVersionIn), pch(sl.data()), pend(sl.data() + sl.size()) {}

    void read(char* pchOut, int nSize)
    {
        if (nSize < 0 || pend - pch < nSize)
            setstate(STREAM_FAILBIT, "CSliceReader::read() : end of data");
        memcpy(pchOut, pch, nSize);
        pch += nSize;
    }

    template <typename T>
    CSliceReader& operator>>(T& obj)
    {
        ::Unserialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

private:
    const char* pch;
    const char* pend;
};

void PutLE32(unsigned char* p, uint32_t n)
{
    p[0] = (unsigned char)n;
    p[1] = (unsigned char)(n >> 8);
    p[2] = (unsigned char)(n >> 16);
    p[3] = (unsigned char)(n >> 24);
}

// The 80 header bytes of a record, as CDiskBlockIndex::GetBlockHash hashes them.
void PutHeader(const CDiskBlockIndex& disk, unsigned char* p)
{
    PutLE32(p, (uint32_t)disk.nVersion);
    memcpy(p + 4, disk.hashPrev.begin(), 32);
    memcpy(p + 36, disk.hashMerkleRoot.begin(), 32);
    PutLE32(p + 68, disk.nTime);
    PutLE32(p + 72, disk.nBits);
    PutLE32(p + 76, disk.nNonce);
}

// CheckProofOfWork with the target of the last compact value kept: the records of a chain share
// a few targets, and expanding one through a big number costs more than the comparison. A
// header that fails goes through CheckProofOfWork itself, which logs the reason.
class CProofOfWorkMemo
{
public:
    bool Check(const uint256& hash, unsigned int nBits)
    {
        if (!fKnown || nBits != nBitsLast) {
            CBigNum bnTarget;
            bnTarget.SetCompact(nBits);
            fInRange = !(bnTarget <= 0 || bnTarget > bnProofOfWorkLimit);
            hashTarget = bnTarget.getuint256();
            nBitsLast = nBits;
            fKnown = true;
        }
        if (fInRange && !(hash > hashTarget))
            return true;
        return CheckProofOfWork(hash, nBits);
    }

private:
    bool fKnown = false;
    unsigned int nBitsLast = 0;
    bool fInRange = false;
    uint256 hashTarget;
};

// The entries a load makes, found by hash in one probe instead of a walk down mapBlockIndex
// (most of the load's time once the headers are hashed in batches), then moved into
// mapBlockIndex in its own order, each insertion at the end. Used only while mapBlockIndex is
// empty, as at start-up; otherwise entries go through InsertBlockIndex directly.
class CLoadedEntries
{
public:
    CLoadedEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_main) : fDirect(!mapBlockIndex.empty()) {}
    ~CLoadedEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_main) { Publish(); }

    // InsertBlockIndex's contract, but the entry's hash pointer is set only by Publish.
    CBlockIndex* Insert(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (fDirect)
            return InsertBlockIndex(hash);
        if (hash == 0)
            return nullptr;
        std::pair<std::unordered_map<uint256, CBlockIndex*, HashOfHash>::iterator, bool> ret = mapNew.emplace(hash, nullptr);
        if (ret.second)
            ret.first->second = new CBlockIndex();
        return ret.first->second;
    }

    // Puts every entry made so far into mapBlockIndex with its hash pointer set.
    void Publish() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (mapNew.empty())
            return;
        std::vector<std::pair<uint256, CBlockIndex*> > vNew(mapNew.begin(), mapNew.end());
        mapNew.clear();
        std::sort(vNew.begin(), vNew.end(),
                  [](const std::pair<uint256, CBlockIndex*>& a, const std::pair<uint256, CBlockIndex*>& b) { return a.first < b.first; });
        for (const std::pair<uint256, CBlockIndex*>& item : vNew) {
            std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.emplace_hint(mapBlockIndex.end(), item.first, item.second);
            item.second->phashBlock = &mi->first;
        }
    }

private:
    // Block hashes are uniform already: their first bytes serve as the bucket hash.
    struct HashOfHash {
        size_t operator()(const uint256& hash) const
        {
            size_t n;
            memcpy(&n, hash.begin(), sizeof(n));
            return n;
        }
    };
    const bool fDirect;
    std::unordered_map<uint256, CBlockIndex*, HashOfHash> mapNew;
};

} // namespace

bool CBlockTreeDB::LoadBlockIndexGuts(std::vector<const CBlockIndex*>* pvWithoutParentRecord)
{
    std::unique_ptr<leveldb::Iterator> pcursor(NewIterator());

    CDataStream ssKeySet(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssKeySet << std::make_pair('b', uint256(0));
    pcursor->Seek(leveldb::Slice(ssKeySet.data(), ssKeySet.size()));

    // The entries filled from records here; a parent made only because a record named it has
    // no record of its own.
    std::unordered_set<const CBlockIndex*> setRead;

    // Records are decoded a batch at a time and their headers hashed in one call; then each is
    // entered and checked in key order, so a failure stops at the same record, with the same
    // entries made before it, as one record at a time would.
    std::vector<CDiskBlockIndex> vRecord(LOAD_BATCH);
    unsigned char pchHeaders[LOAD_BATCH * 80];
    unsigned char pchHashes[LOAD_BATCH * 32];
    CProofOfWorkMemo pow;
    CLoadedEntries entries;
    bool fEnd = false;
    while (!fEnd) {
        size_t nRecords = 0;
        bool fDecodeFailed = false;
        while (nRecords < LOAD_BATCH) {
            if (!pcursor->Valid()) {
                fEnd = true;
                break;
            }
            boost::this_thread::interruption_point();
            try {
                leveldb::Slice slKey = pcursor->key();
                if (slKey.size() == 0 || slKey[0] != 'b') {
                    fEnd = true; // every block record has been seen
                    break;
                }
                CDiskBlockIndex& diskindex = vRecord[nRecords];
                diskindex = CDiskBlockIndex();
                CSliceReader(pcursor->value(), SERTYPE_DISK, CLIENT_VERSION_NUMBER) >> diskindex;
                pcursor->Next();
            } catch (const std::exception&) {
                fDecodeFailed = true;
                break;
            }
            PutHeader(vRecord[nRecords], pchHeaders + 80 * nRecords);
            nRecords++;
        }
        Hash9DigestMany(pchHeaders, 80, nRecords, pchHashes);

        for (size_t i = 0; i < nRecords; i++) {
            const CDiskBlockIndex& diskindex = vRecord[i];
            uint256 hash;
            memcpy(hash.begin(), pchHashes + 32 * i, 32);
            try {
                CBlockIndex* pindexNew = entries.Insert(hash);
                pindexNew->pprev = entries.Insert(diskindex.hashPrev);
                pindexNew->nHeight = diskindex.nHeight;
                pindexNew->nFile = diskindex.nFile;
                pindexNew->nDataPos = diskindex.nDataPos;
                pindexNew->nUndoPos = diskindex.nUndoPos;
                pindexNew->nVersion = diskindex.nVersion;
                pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
                pindexNew->nTime = diskindex.nTime;
                pindexNew->nBits = diskindex.nBits;
                pindexNew->nNonce = diskindex.nNonce;
                pindexNew->nStatus = diskindex.nStatus;
                pindexNew->nTx = diskindex.nTx;
                if (pvWithoutParentRecord)
                    setRead.insert(pindexNew);

                if (pindexGenesisBlock == nullptr && hash == hashGenesisBlock)
                    pindexGenesisBlock = pindexNew;

                if (!pow.Check(hash, pindexNew->nBits)) {
                    entries.Publish(); // the entry's text names its hash
                    return error("LoadBlockIndex() : CheckIndex failed: %s", pindexNew->ToString().c_str());
                }
            } catch (const std::exception&) {
                return error("%s() : deserialize error", "bool CBlockTreeDB::LoadBlockIndexGuts()");
            }
        }
        if (fDecodeFailed)
            return error("%s() : deserialize error", "bool CBlockTreeDB::LoadBlockIndexGuts()");
    }

    entries.Publish();
    if (pvWithoutParentRecord) {
        for (const std::pair<const uint256, CBlockIndex*>& item : mapBlockIndex) {
            const CBlockIndex* pindex = item.second;
            if (pindex->pprev && setRead.count(pindex) && !setRead.count(pindex->pprev))
                pvWithoutParentRecord->push_back(pindex);
        }
    }
    return true;
}

void BatchWriteCoins(CLevelDBBatch& batch, const uint256& txid, const CCoins& coins)
{
    if (coins.IsPruned())
        batch.Erase(std::make_pair('c', txid));
    else
        batch.Write(std::make_pair('c', txid), coins);
}

CCoinsViewDB::CCoinsViewDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : db(GetDataDir() / "chainstate", nCacheSize, fMemory, fWipe)
{
}

bool CCoinsViewDB::GetCoins(const uint256& txid, CCoins& coins)
{
    return db.Read(std::make_pair('c', txid), coins);
}

bool CCoinsViewDB::SetCoins(const uint256& txid, const CCoins& coins)
{
    CLevelDBBatch batch;
    BatchWriteCoins(batch, txid, coins);
    return db.WriteBatch(batch);
}

bool CCoinsViewDB::HaveCoins(const uint256& txid)
{
    return db.Exists(std::make_pair('c', txid));
}

CBlockIndex* CCoinsViewDB::GetBestBlock() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    uint256 hashBestChainDB;
    if (!db.Read('B', hashBestChainDB))
        return nullptr;
    std::map<uint256, CBlockIndex*>::iterator it = mapBlockIndex.find(hashBestChainDB);
    if (it == mapBlockIndex.end())
        return nullptr;
    return it->second;
}

bool CCoinsViewDB::SetBestBlock(CBlockIndex* pindex)
{
    CLevelDBBatch batch;
    batch.Write('B', pindex->GetBlockHash());
    return db.WriteBatch(batch);
}

namespace {

// One record of a coin batch in the staging buffer: the key at nPos, followed by nValueSize value
// bytes unless it is a delete. nHigh, the id's most significant 64 bits, orders almost every pair
// of records without reading their ids.
struct StagedCoins {
    uint64_t nHigh;
    const uint256* ptxid;
    size_t nPos;
    uint32_t nValueSize;
    bool fErase;

    bool operator<(const StagedCoins& other) const
    {
        if (nHigh != other.nHigh)
            return nHigh < other.nHigh;
        return *ptxid < *other.ptxid;
    }
};

// Bytes of key ('c' and the id) in each staged record.
const size_t COINS_KEY_SIZE = 33;

// Sorts the staged records by id. Ids are mostly hashes, so the records are first spread by
// their leading bits over about as many buckets as there are records and each bucket is then
// sorted on its own; ids alike in those bits (small test ids) all land in one bucket and are
// sorted there as a whole.
void SortStaged(std::vector<StagedCoins>& vStaged)
{
    unsigned int nBits = 0;
    while (nBits < 16 && ((size_t)2 << nBits) <= vStaged.size())
        nBits++;
    if (nBits < 4) {
        std::sort(vStaged.begin(), vStaged.end());
        return;
    }
    const unsigned int nShift = 64 - nBits;
    std::vector<uint32_t> vStart(((size_t)1 << nBits) + 1, 0);
    for (const StagedCoins& staged : vStaged)
        vStart[(staged.nHigh >> nShift) + 1]++;
    for (size_t b = 1; b < vStart.size(); b++)
        vStart[b] += vStart[b - 1];
    std::vector<StagedCoins> vSpread(vStaged.size());
    std::vector<uint32_t> vNext(vStart.begin(), vStart.end() - 1);
    for (const StagedCoins& staged : vStaged)
        vSpread[vNext[staged.nHigh >> nShift]++] = staged;
    for (size_t b = 0; b + 1 < vStart.size(); b++)
        if (vStart[b + 1] - vStart[b] > 1)
            std::sort(vSpread.begin() + vStart[b], vSpread.begin() + vStart[b + 1]);
    vStaged.swap(vSpread);
}

} // namespace

bool CCoinsViewDB::BatchWrite(const CCoinsMap& mapCoins, CBlockIndex* pindex)
{
    OutputDebugStringF("Committing %u changed transactions to coin database...\n", (unsigned int)mapCoins.size());

    // The table's own walk visits the records, their outputs and scripts about in the order they
    // were allocated, so every record is serialized on that walk into one staging buffer; the
    // batch then takes them from there in the order of their ids.
    std::vector<StagedCoins> vStaged;
    vStaged.reserve(mapCoins.size());
    CDataStream ssStaging(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssStaging.reserve(mapCoins.size() * (COINS_KEY_SIZE + 64));
    for (const CCoinsMap::value_type& item : mapCoins) {
        const uint256& txid = item.first;
        StagedCoins staged;
        staged.nHigh = (uint64_t)txid.pnWords[7] << 32 | txid.pnWords[6];
        staged.ptxid = &txid;
        staged.nPos = ssStaging.size();
        staged.fErase = item.second.IsPruned();
        ssStaging << std::make_pair('c', txid);
        if (!staged.fErase)
            ssStaging << item.second;
        staged.nValueSize = (uint32_t)(ssStaging.size() - staged.nPos - COINS_KEY_SIZE);
        vStaged.push_back(staged);
    }
    SortStaged(vStaged);

    CLevelDBBatch batch;
    const char* pStaging = ssStaging.data();
    // The sorted records lie scattered over the staging buffer: fetch a few ahead.
    const size_t nAhead = 8;
    for (size_t i = 0; i < vStaged.size(); i++) {
        if (i + nAhead < vStaged.size())
            __builtin_prefetch(pStaging + vStaged[i + nAhead].nPos);
        const StagedCoins& staged = vStaged[i];
        const char* pKey = pStaging + staged.nPos;
        if (staged.fErase)
            batch.EraseSerialized(pKey, COINS_KEY_SIZE);
        else
            batch.WriteSerialized(pKey, COINS_KEY_SIZE, pKey + COINS_KEY_SIZE, staged.nValueSize);
    }
    if (pindex)
        batch.Write('B', pindex->GetBlockHash());
    return db.WriteBatch(batch);
}

bool CCoinsViewDB::GetStats(CCoinsStats& stats)
{
    // Without a best block the set has no height to report.
    CBlockIndex* pindexBestDB = GetBestBlock();
    if (pindexBestDB == nullptr)
        return error("CCoinsViewDB::GetStats() : no best block in the block index");

    std::unique_ptr<leveldb::Iterator> pcursor(db.NewIterator());
    pcursor->SeekToFirst();

    CHashWriter ss(SERTYPE_HASH, NET_PROTOCOL_VERSION);
    stats.hashBlock = pindexBestDB->GetBlockHash();
    ss << stats.hashBlock;
    int64_t nTotalAmount = 0;
    while (pcursor->Valid()) {
        boost::this_thread::interruption_point();
        try {
            leveldb::Slice slKey = pcursor->key();
            if (slKey.size() > 0 && slKey[0] == 'c') {
                if (slKey.size() != 33)
                    throw std::runtime_error("bad coin key");
                leveldb::Slice slValue = pcursor->value();
                CDataStream ssValue(slValue.data(), slValue.data() + slValue.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
                CCoins coins;
                ssValue >> coins;
                uint256 txhash;
                memcpy(txhash.begin(), slKey.data() + 1, 32);
                ss << txhash;
                uint32_t nVersionBits = (uint32_t)coins.nVersion; // as stored: a negative version keeps its bits
                ss << VARINT(nVersionBits);
                ss << (coins.fCoinBase ? 'c' : 'n');
                ss << VARINT(coins.nHeight);
                stats.nTransactions++;
                for (unsigned int i = 0; i < coins.vout.size(); i++) {
                    const CTxOut& out = coins.vout[i];
                    if (!out.IsNull()) {
                        stats.nTransactionOutputs++;
                        unsigned int nMarker = i + 1;
                        ss << VARINT(nMarker);
                        ss << out;
                        // Both within the range, so the sum cannot overflow.
                        if (!InMoneyRange(out.nValue) || !InMoneyRange(nTotalAmount + out.nValue))
                            return error("CCoinsViewDB::GetStats() : amounts outside the money range in the coins of %s",
                                         txhash.ToString().c_str());
                        nTotalAmount += out.nValue;
                    }
                }
                stats.nSerializedSize += 32 + slValue.size();
                unsigned int nEnd = 0;
                ss << VARINT(nEnd);
            }
            pcursor->Next();
        } catch (const std::exception&) {
            return error("%s() : deserialize error", "virtual bool CCoinsViewDB::GetStats(CCoinsStats&)");
        }
    }
    stats.nHeight = pindexBestDB->nHeight;
    stats.hashSerialized = ss.GetHash();
    stats.nTotalAmount = nTotalAmount;
    return true;
}
