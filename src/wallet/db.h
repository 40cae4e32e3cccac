// The wallet's Berkeley DB layer: CDBEnv, the one transactional environment of the process (the
// global bitdb, home = the data directory, logs in "database", messages in "db.log"), which owns
// one shared database handle per file, counts the CDB handles on each file, detaches unused
// files, verifies and salvages; and CDB, a short-lived handle on one file that serializes keys
// and values, reads, writes, erases, walks records and holds at most one transaction.
//
// Locks: bitdb.cs_db (recursive) guards mapFileUseCount, mapOpenDatabases and every operation
// on shared handles: it is held while a CDB is built, while Close drops the count, and over the
// whole of Verify, Salvage, CDBEnv::Flush, CloseDb, RemoveDb's removal and CDB::Rewrite. Record
// operations take no lock: the handles are opened with DB_THREAD and the library locks. cs_db
// comes after a wallet's cs_wallet.
#ifndef OSTRINE_WALLET_DB_H
#define OSTRINE_WALLET_DB_H

#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/version.h"

#include <db_cxx.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cassert>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

class CDBEnv;

// Counts wallet-record writes and erases; the flush thread watches it. Any thread, no lock.
extern std::atomic<unsigned int> nWalletDBUpdated;

class CDBEnv
{
public:
    // Change only while no CDB is open (start-up and shutdown, in one thread): the flags, the
    // home and the environment handle, which is made anew after every shutdown or failed open
    // (the library allows no reuse of a closed environment handle). Read without a lock.
    bool fEnvironmentOpen;
    bool fMemoryOnly;
    std::string strEnvHome;
    DbEnv* dbEnvHandle;

    // Guarded by cs_db: the use counts and the shared handles.
    mutable CCriticalSection cs_db;
    std::map<std::string, int> mapFileUseCount GUARDED_BY(cs_db);
    std::map<std::string, Db*> mapOpenDatabases GUARDED_BY(cs_db);

    enum VerifyResult { VERIFY_RESULT_OK, VERIFY_RESULT_RECOVERED, VERIFY_RESULT_RECOVER_FAILED };
    // A key and its value as serialized bytes.
    typedef std::pair<std::vector<unsigned char>, std::vector<unsigned char>> KeyValPair;

    CDBEnv();
    ~CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    // Opens the environment on the directory; true at once when already open, false (logged)
    // when the library refuses.
    bool Open(const boost::filesystem::path& pathEnv);
    // Opens an in-memory environment instead; throws when one is already open.
    void MakeMock();
    void EnvShutdown();
    void Close();

    // Verifies a file that no CDB has open (leftovers of an interrupted rewrite resolved first);
    // a file that fails, or that verifies but cannot be opened, goes to fnRecover when given.
    VerifyResult Verify(const std::string& strFile, bool (*fnRecover)(CDBEnv& dbenv, const std::string& strFile));
    // Reads every record the library's salvage finds; true only when the file verified.
    bool Salvage(const std::string& strFile, bool fDeepSalvage, std::vector<KeyValPair>& vSalvaged);
    // Puts back a file that an interrupted rewrite left renamed aside and deletes the other
    // leftovers; done before a file is verified or first opened.
    void ResolveRewriteLeftovers(const std::string& strFile);

    // Detaches every unused file; at exit, with none in use, also shuts the environment down and
    // deletes the log directory.
    void Flush(bool fAtExit);
    void CheckpointLSN(const std::string& strFile);
    void CloseDb(const std::string& strFile);
    bool RemoveDb(const std::string& strFile);

    // A transaction without parent whose commit does not force the log to disk; null on failure.
    DbTxn* BeginTxn(int nFlags = DB_TXN_WRITE_NOSYNC);

private:
    FILE* pErrorFile; // "db.log", open while the environment is; guarded like the flags
    void ResetEnvHandle();
};

extern CDBEnv bitdb;

// The name an interrupted or running rewrite of strFile uses for its copy and for the original
// it keeps until the copy is in place.
std::string RewriteCopyName(const std::string& strFile);
std::string RewriteAsideName(const std::string& strFile);

// A handle on one database file of bitdb, open from construction to Close. Not shared between
// threads; several handles on one file may work at once.
class CDB
{
protected:
    Db* pDbHandle;          // the file's shared handle; null when closed
    std::string strFileName;
    DbTxn* pActiveTxn;      // the open transaction every record operation runs in, or null
    bool fReadOnlyHandle;

public:
    // pszMode: 'c' creates the file (and its "version" record), '+' or 'w' allow writing.
    // Throws std::runtime_error on any failure.
    explicit CDB(const char* pszFile, const char* pszMode = "r+");
    ~CDB() { Close(); }
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    void Flush();
    void Close();

    // Copies the file without the records whose key starts with pszSkipPrefix (null: none) and
    // puts the copy in its place; waits for the file to be unused, gives up on a shutdown
    // request. False on any failure, with the original kept.
    static bool Rewrite(const std::string& strFile, const char* pszSkipPrefix = nullptr);

    // The key as the file stores it; room for the usual type string and identifier.
    template <typename K>
    static CDataStream SerializeKey(const K& key)
    {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey.reserve(1000);
        ssKey << key;
        return ssKey;
    }

    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(&ssKey[0], ssKey.size());
        Dbt datValue;
        datValue.set_flags(DB_DBT_MALLOC);
        int ret = pDbHandle->get(pActiveTxn, &datKey, &datValue, 0);
        OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
        if (datValue.get_data() == nullptr)
            return false;
        bool fRead = true;
        try {
            CDataStream ssValue((char*)datValue.get_data(), (char*)datValue.get_data() + datValue.get_size(),
                                SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ssValue >> value;
        } catch (const std::exception&) {
            fRead = false;
        }
        OPENSSL_cleanse(datValue.get_data(), datValue.get_size());
        free(datValue.get_data());
        return fRead && ret == 0;
    }

    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool fOverwrite = true)
    {
        if (!pDbHandle)
            return false;
        if (fReadOnlyHandle)
            assert(!"Write called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssValue.reserve(10000);
        ssValue << value;
        return PutSerialized(ssKey, ssValue, fOverwrite);
    }

    template <typename K>
    bool Erase(const K& key)
    {
        if (!pDbHandle)
            return false;
        if (fReadOnlyHandle)
            assert(!"Erase called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(&ssKey[0], ssKey.size());
        int ret = pDbHandle->del(pActiveTxn, &datKey, 0);
        OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
        return ret == 0 || ret == DB_NOTFOUND;
    }

    template <typename K>
    bool Exists(const K& key)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(&ssKey[0], ssKey.size());
        int ret = pDbHandle->exists(pActiveTxn, &datKey, 0);
        OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
        return ret == 0;
    }

    // Puts serialized bytes inside the open transaction and wipes both buffers; DB_NOOVERWRITE
    // unless fOverwrite.
    bool PutSerialized(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite);

private:
    // Undoes the use count of a construction that failed to open the file.
    void DropFailedOpen() EXCLUSIVE_LOCKS_REQUIRED(bitdb.cs_db);

public:

    // A cursor outside any transaction, or null. The caller closes it.
    Dbc* GetCursor();
    // Reads the record at the cursor into the two streams (cleared first); the library's result
    // (DB_NOTFOUND at the end), or 99999 when it returned no bytes.
    int ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags = DB_NEXT);

    bool BeginTxn();
    bool CommitTxn();
    bool AbortTxn();

    bool WriteFileVersion(int nVersion) { return Write(std::string("version"), nVersion); }
};

#endif // OSTRINE_WALLET_DB_H
