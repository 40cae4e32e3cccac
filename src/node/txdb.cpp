#include "node/txdb.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include <boost/thread/thread.hpp>

#include "crypto/hash.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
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
