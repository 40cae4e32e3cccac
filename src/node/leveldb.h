// CLevelDB: the one wrapper through which the node core uses LevelDB. It opens a store with the
// node's fixed tuning (or in memory), serializes keys and values with the node's own framework,
// turns LevelDB status codes into log lines and leveldb_error exceptions, and hands out
// iterators. CLevelDBBatch collects puts and deletes committed atomically in one write. No lock
// of its own (LevelDB allows concurrent use); the stores' users hold cs_main.
#ifndef OSTRINE_NODE_LEVELDB_H
#define OSTRINE_NODE_LEVELDB_H

#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

class leveldb_error : public std::runtime_error
{
public:
    explicit leveldb_error(const std::string& msg) : std::runtime_error(msg) {}
};

// Returns for a good status, else throws leveldb_error with the kind of failure.
void HandleError(const leveldb::Status& status);

// Puts and deletes committed together by CLevelDB::WriteBatch. One key and one value buffer are
// reused for every record, so a batch of many records allocates them once (LevelDB copies the
// bytes into the batch).
class CLevelDBBatch
{
    friend class CLevelDB;

private:
    leveldb::WriteBatch batch;
    CDataStream ssKey;
    CDataStream ssValue;

public:
    CLevelDBBatch() : ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER), ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER) {}

    template <typename K, typename V>
    void Write(const K& key, const V& value)
    {
        ssKey.clear();
        ssKey << key;
        ssValue.clear();
        ssValue << value;
        batch.Put(leveldb::Slice(ssKey.data(), ssKey.size()), leveldb::Slice(ssValue.data(), ssValue.size()));
    }

    template <typename K>
    void Erase(const K& key)
    {
        ssKey.clear();
        ssKey << key;
        batch.Delete(leveldb::Slice(ssKey.data(), ssKey.size()));
    }

    // A put or a delete of a key and value the caller has already serialized as above.
    void WriteSerialized(const char* pKey, size_t nKeySize, const char* pValue, size_t nValueSize)
    {
        batch.Put(leveldb::Slice(pKey, nKeySize), leveldb::Slice(pValue, nValueSize));
    }
    void EraseSerialized(const char* pKey, size_t nKeySize) { batch.Delete(leveldb::Slice(pKey, nKeySize)); }
};

class CLevelDB
{
private:
    leveldb::Env* penv;           // the memory environment of an in-memory store, else null
    leveldb::Options options;
    leveldb::ReadOptions readoptions; // point reads: checksums verified, block cache filled
    leveldb::ReadOptions iteroptions; // iterators: checksums verified, block cache not filled
    leveldb::WriteOptions writeoptions;
    leveldb::WriteOptions syncoptions;
    leveldb::DB* pdb;

public:
    // Opens or creates the store in path with a cache budget of nCacheSize bytes; fMemory keeps
    // it in memory (nothing on disk), fWipe destroys an existing store first. Throws
    // std::runtime_error when the store cannot be opened.
    CLevelDB(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory = false, bool fWipe = false);
    ~CLevelDB();

    CLevelDB(const CLevelDB&) = delete;
    CLevelDB& operator=(const CLevelDB&) = delete;

    // False when the key is absent (value untouched) or the stored bytes do not decode (value
    // possibly partly filled); bytes after the value are ignored.
    template <typename K, typename V>
    bool Read(const K& key, V& value) const
    {
        std::string strValue;
        if (!ReadRaw(key, strValue))
            return false;
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    template <typename K, typename V>
    bool Write(const K& key, const V& value, bool fSync = false)
    {
        CLevelDBBatch batch;
        batch.Write(key, value);
        return WriteBatch(batch, fSync);
    }

    template <typename K>
    bool Exists(const K& key) const
    {
        std::string strValue;
        return ReadRaw(key, strValue);
    }

    template <typename K>
    bool Erase(const K& key, bool fSync = false)
    {
        CLevelDBBatch batch;
        batch.Erase(key);
        return WriteBatch(batch, fSync);
    }

    bool WriteBatch(CLevelDBBatch& batch, bool fSync = false);

    // Commits an empty batch with sync: everything written before is on stable storage.
    bool SyncToDisk()
    {
        CLevelDBBatch batch;
        return WriteBatch(batch, true);
    }

    // An iterator over the whole store; the caller positions, walks and deletes it.
    leveldb::Iterator* NewIterator() { return pdb->NewIterator(iteroptions); }

private:
    template <typename K>
    bool ReadRaw(const K& key, std::string& strValue) const
    {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey.reserve(::GetSerializeSize(key, SERTYPE_DISK, CLIENT_VERSION_NUMBER));
        ssKey << key;
        leveldb::Slice slKey(ssKey.data(), ssKey.size());
        leveldb::Status status = pdb->Get(readoptions, slKey, &strValue);
        if (!status.ok()) {
            if (status.IsNotFound())
                return false;
            LogReadFailure(status);
            HandleError(status);
        }
        return true;
    }
    static void LogReadFailure(const leveldb::Status& status);
};

#endif // OSTRINE_NODE_LEVELDB_H
