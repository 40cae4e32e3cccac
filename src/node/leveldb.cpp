/*
 * Opens, writes to and closes a LevelDB store. The constructor sets up the options together with
 * the cache, filter and memory environment that LevelDB only borrows, and the wrapper owns these
 * until its destructor. A failed read or write is logged and handed to HandleError, which throws,
 * so callers of WriteBatch see either true or an exception.
 */
#include "node/leveldb.h"

#include <boost/filesystem/operations.hpp>
#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/helpers/memenv.h>

#include "util/util.h"

void HandleError(const leveldb::Status& status)
{
    if (status.ok())
        return;
    if (status.IsCorruption())
        throw leveldb_error("Database corrupted");
    if (status.IsIOError())
        throw leveldb_error("Database I/O error");
    if (status.IsNotFound())
        throw leveldb_error("Database entry missing");
    throw leveldb_error("Unknown database error");
}

void CLevelDB::LogReadFailure(const leveldb::Status& status)
{
    OutputDebugStringF("LevelDB read failure: %s\n", status.ToString().c_str());
}

static leveldb::Options GetOptions(size_t nCacheSize)
{
    leveldb::Options options;
    // LevelDB can hold two write buffers at once, so a budget of 8 MiB splits into 4 MiB of cache
    // and up to two buffers of 2 MiB.
    options.block_cache = leveldb::NewLRUCache(nCacheSize / 2);
    options.write_buffer_size = nCacheSize / 4;
    // Ten bits per key let most lookups of absent keys skip a disk read.
    options.filter_policy = leveldb::NewBloomFilterPolicy(10);
    options.max_open_files = 64;
    options.compression = leveldb::kNoCompression;
    options.create_if_missing = true;
    return options;
}

CLevelDB::CLevelDB(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory, bool fWipe)
    : penv(nullptr), pdb(nullptr)
{
    readoptions.verify_checksums = true;
    iteroptions.verify_checksums = true;
    // A walk over the whole store would otherwise push out the blocks that point reads use.
    iteroptions.fill_cache = false;
    syncoptions.sync = true;
    options = GetOptions(nCacheSize);
    if (fMemory) {
        penv = leveldb::NewMemEnv(leveldb::Env::Default());
        options.env = penv;
    } else {
        if (fWipe) {
            OutputDebugStringF("Wiping LevelDB in %s\n", path.string().c_str());
            leveldb::DestroyDB(path.string(), options);
        }
        boost::system::error_code ec;
        // The error code form does not throw; an unusable path shows up when opening fails below.
        boost::filesystem::create_directory(path, ec);
        OutputDebugStringF("Opening LevelDB in %s\n", path.string().c_str());
    }
    leveldb::Status status = leveldb::DB::Open(options, path.string(), &pdb);
    if (!status.ok()) {
        // The destructor does not run when a constructor throws, so everything is freed here.
        delete options.filter_policy;
        delete options.block_cache;
        delete penv;
        throw std::runtime_error(strprintf("CLevelDB(): error opening database environment %s", status.ToString().c_str()));
    }
    OutputDebugStringF("Opened LevelDB successfully\n");
}

CLevelDB::~CLevelDB()
{
    // The database goes first because it uses the filter, cache and environment until it is
    // closed.
    delete pdb;
    pdb = nullptr;
    delete options.filter_policy;
    options.filter_policy = nullptr;
    delete options.block_cache;
    options.block_cache = nullptr;
    delete penv;
    options.env = nullptr;
}

bool CLevelDB::WriteBatch(CLevelDBBatch& batch, bool fSync)
{
    leveldb::Status status = pdb->Write(fSync ? syncoptions : writeoptions, &batch.batch);
    if (!status.ok()) {
        OutputDebugStringF("LevelDB write failure: %s\n", status.ToString().c_str());
        HandleError(status);
    }
    return true;
}
