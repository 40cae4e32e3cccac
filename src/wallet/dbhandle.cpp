// CDB: opening a file of bitdb, the record operations that are not templates, cursors,
// transactions and closing.
#include "wallet/db.h"

#include "wallet/dbfault.h"
#include "util/util.h"

#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

CDB::CDB(const char* pszFile, const char* pszMode) : pDbHandle(nullptr), pActiveTxn(nullptr)
{
    fReadOnlyHandle = (!strchr(pszMode, '+') && !strchr(pszMode, 'w'));
    if (pszFile == nullptr)
        return;

    const bool fCreate = strchr(pszMode, 'c') != nullptr;
    unsigned int nFlags = DB_THREAD;
    if (fCreate)
        nFlags |= DB_CREATE;

    LOCK(bitdb.cs_db);
    if (!bitdb.Open(GetDataDir()))
        throw std::runtime_error("env open failed");

    strFileName = pszFile;
    ++bitdb.mapFileUseCount[strFileName];
    pDbHandle = bitdb.mapOpenDatabases[strFileName];
    if (pDbHandle != nullptr)
        return;

    const bool fMockDb = bitdb.fMemoryOnly;
    if (!fMockDb)
        bitdb.ResolveRewriteLeftovers(strFileName);
    pDbHandle = new Db(bitdb.dbEnvHandle, 0);
    if (fMockDb) {
        DbMpoolFile* mpf = pDbHandle->get_mpf();
        if (mpf->set_flags(DB_MPOOL_NOFILE, 1) != 0) {
            DropFailedOpen();
            throw std::runtime_error(strprintf("CDB() : failed to configure for no temp file backing for database %s", pszFile));
        }
    }

    // Owner-only: the file holds private keys.
    int ret = pDbHandle->open(nullptr, fMockDb ? nullptr : pszFile, fMockDb ? pszFile : "main", DB_BTREE, nFlags,
                              S_IRUSR | S_IWUSR);
    if (ret != 0) {
        DropFailedOpen();
        throw std::runtime_error(strprintf("CDB() : can't open database file %s, error %d", pszFile, ret));
    }

    if (fCreate && !Exists(std::string("version"))) {
        bool fTmp = fReadOnlyHandle;
        fReadOnlyHandle = false;
        WriteFileVersion(CLIENT_VERSION_NUMBER);
        fReadOnlyHandle = fTmp;
    }
    bitdb.mapOpenDatabases[strFileName] = pDbHandle;
}

void CDB::DropFailedOpen()
{
    pDbHandle->close(0);
    delete pDbHandle;
    pDbHandle = nullptr;
    // This handle was the file's first: leave no entry behind, or a later flush would detach
    // (and rewrite the pages of) a file that was never opened.
    if (--bitdb.mapFileUseCount[strFileName] == 0) {
        bitdb.mapFileUseCount.erase(strFileName);
        bitdb.mapOpenDatabases.erase(strFileName);
    }
    strFileName = "";
}

void CDB::Flush()
{
    if (pActiveTxn)
        return;

    // A reader checkpoints only once enough log piled up or a minute passed; a writer always.
    unsigned int nMinutes = 0;
    if (fReadOnlyHandle)
        nMinutes = 1;
    bitdb.dbEnvHandle->txn_checkpoint(nMinutes ? GetArg("-dblogsize", (int64_t)100) * 1024 : 0, nMinutes, 0);
    if (!fReadOnlyHandle)
        DBFaultStep(DB_STEP_CHECKPOINT);
}

void CDB::Close()
{
    if (!pDbHandle)
        return;
    if (pActiveTxn)
        pActiveTxn->abort();
    pActiveTxn = nullptr;
    pDbHandle = nullptr;
    Flush();

    LOCK(bitdb.cs_db);
    --bitdb.mapFileUseCount[strFileName];
}

bool CDB::PutSerialized(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite)
{
    Dbt datKey(ssKey.data(), ssKey.size());
    Dbt datValue(ssValue.data(), ssValue.size());
    int ret = DBFaultFails(DBFault::Write) ? EIO
                                           : pDbHandle->put(pActiveTxn, &datKey, &datValue, (fOverwrite ? 0 : DB_NOOVERWRITE));
    // The bytes may be a private key.
    OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
    OPENSSL_cleanse(datValue.get_data(), datValue.get_size());
    if (ret == 0)
        DBFaultStep(DB_STEP_PUT);
    return ret == 0;
}

Dbc* CDB::GetCursor()
{
    if (!pDbHandle)
        return nullptr;
    Dbc* pcursor = nullptr;
    int ret = pDbHandle->cursor(nullptr, &pcursor, 0);
    if (ret != 0)
        return nullptr;
    return pcursor;
}

namespace {

// Moves a buffer the cursor returned into the stream and wipes it; frees it unless it is the
// caller's own buffer, which the library hands back for a key it only positioned at.
void TakeCursorBytes(Dbt& dat, const void* pCallerBuffer, CDataStream& ss)
{
    std::vector<char> vchCopy((const char*)dat.get_data(), (const char*)dat.get_data() + dat.get_size());
    if (dat.get_data() != pCallerBuffer) {
        OPENSSL_cleanse(dat.get_data(), dat.get_size());
        free(dat.get_data());
    }
    ss.SetType(SERTYPE_DISK);
    ss.clear();
    ss.write(vchCopy.data(), vchCopy.size());
    OPENSSL_cleanse(vchCopy.data(), vchCopy.size());
}

} // namespace

int CDB::ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags)
{
    Dbt datKey;
    if (fFlags == DB_SET || fFlags == DB_SET_RANGE || fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datKey.set_data(ssKey.data());
        datKey.set_size(ssKey.size());
    }
    Dbt datValue;
    if (fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datValue.set_data(ssValue.data());
        datValue.set_size(ssValue.size());
    }
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);
    const void* pKeyIn = datKey.get_data();
    const void* pValueIn = datValue.get_data();

    int ret = pcursor->get(&datKey, &datValue, fFlags);
    if (ret != 0)
        return ret;
    if (datKey.get_data() == nullptr || datValue.get_data() == nullptr)
        return 99999;

    TakeCursorBytes(datKey, pKeyIn, ssKey);
    TakeCursorBytes(datValue, pValueIn, ssValue);
    return 0;
}

bool CDB::BeginTxn()
{
    if (!pDbHandle || pActiveTxn)
        return false;
    DbTxn* ptxn = bitdb.BeginTxn();
    if (!ptxn)
        return false;
    pActiveTxn = ptxn;
    return true;
}

bool CDB::CommitTxn()
{
    if (!pDbHandle || !pActiveTxn)
        return false;
    int ret;
    DBFaultStep(DB_STEP_TXN_COMMIT);
    if (DBFaultFails(DBFault::TxnCommit)) {
        // What a failed commit leaves: the transaction is gone and its changes with it.
        pActiveTxn->abort();
        ret = EIO;
    } else {
        ret = pActiveTxn->commit(0);
    }
    pActiveTxn = nullptr;
    if (ret == 0)
        DBFaultStep(DB_STEP_TXN_COMMITTED);
    return (ret == 0);
}

bool CDB::AbortTxn()
{
    if (!pDbHandle || !pActiveTxn)
        return false;
    int ret = pActiveTxn->abort();
    pActiveTxn = nullptr;
    return (ret == 0);
}
