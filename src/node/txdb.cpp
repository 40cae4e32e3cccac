#include "node/txdb.h"

#include <boost/thread/thread.hpp>

#include "hash.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "node/pow.h"
#include "util.h"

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

bool CBlockTreeDB::LoadBlockIndexGuts()
{
    std::unique_ptr<leveldb::Iterator> pcursor(NewIterator());

    CDataStream ssKeySet(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssKeySet << std::make_pair('b', uint256(0));
    pcursor->Seek(leveldb::Slice(ssKeySet.data(), ssKeySet.size()));

    while (pcursor->Valid()) {
        boost::this_thread::interruption_point();
        try {
            leveldb::Slice slKey = pcursor->key();
            if (slKey.size() == 0 || slKey[0] != 'b')
                break; // every block record has been seen
            leveldb::Slice slValue = pcursor->value();
            CDataStream ssValue(slValue.data(), slValue.data() + slValue.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CDiskBlockIndex diskindex;
            ssValue >> diskindex;

            CBlockIndex* pindexNew = InsertBlockIndex(diskindex.GetBlockHash());
            pindexNew->pprev = InsertBlockIndex(diskindex.hashPrev);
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

            if (pindexGenesisBlock == nullptr && pindexNew->GetBlockHash() == hashGenesisBlock)
                pindexGenesisBlock = pindexNew;

            if (!CheckProofOfWork(pindexNew->GetBlockHash(), pindexNew->nBits))
                return error("LoadBlockIndex() : CheckIndex failed: %s", pindexNew->ToString().c_str());

            pcursor->Next();
        } catch (const std::exception&) {
            return error("%s() : deserialize error", "bool CBlockTreeDB::LoadBlockIndexGuts()");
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

CBlockIndex* CCoinsViewDB::GetBestBlock()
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

bool CCoinsViewDB::BatchWrite(const std::map<uint256, CCoins>& mapCoins, CBlockIndex* pindex)
{
    OutputDebugStringF("Committing %u changed transactions to coin database...\n", (unsigned int)mapCoins.size());
    CLevelDBBatch batch;
    // Each record's outputs and scripts are separate heap blocks, scattered in map order: the
    // walk over the map only collects the records (starting the fetch of their output arrays),
    // and while one record is written the scripts of one a few places on are fetched.
    std::vector<const std::pair<const uint256, CCoins>*> vEntries;
    CollectCoins(mapCoins, vEntries);
    ForEachCoinsFetchingAhead(vEntries, [&batch](const std::pair<const uint256, CCoins>& entry) {
        BatchWriteCoins(batch, entry.first, entry.second);
    });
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
