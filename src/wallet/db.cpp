// CDBEnv: the environment's opening and shutdown, detaching files, verification and salvage.
#include "wallet/db.h"

#include "wallet/dbfault.h"
#include "util/util.h"

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<unsigned int> nWalletDBUpdated{0};

CDBEnv bitdb;

namespace {

// Every file of the environment holds or may hold private keys: owner only, whatever the umask.
const int DB_FILE_MODE = S_IRUSR | S_IWUSR;

// "db.log" for appending, created owner-only; null when it cannot be opened (the library then
// writes its messages nowhere).
FILE* OpenErrorFile(const boost::filesystem::path& path)
{
    int fd = open(path.string().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, DB_FILE_MODE);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "a");
    if (!file)
        close(fd);
    return file;
}

} // namespace

// DB_CXX_NO_EXCEPTIONS makes the library report failures as return codes, so the methods below
// look at ret instead of catching DbException.
CDBEnv::CDBEnv()
    : fEnvironmentOpen(false), fMemoryOnly(false), dbEnvHandle(new DbEnv(DB_CXX_NO_EXCEPTIONS)), pErrorFile(nullptr)
{
}

CDBEnv::~CDBEnv()
{
    EnvShutdown();
    delete dbEnvHandle;
}

// Brings handle and log file back to their constructed state. The old handle must already be
// closed or never opened. It is deleted before the stream it was given through set_errfile is
// closed, so it cannot write to a closed file.
void CDBEnv::ResetEnvHandle()
{
    delete dbEnvHandle;
    dbEnvHandle = new DbEnv(DB_CXX_NO_EXCEPTIONS);
    if (pErrorFile) {
        fclose(pErrorFile);
        pErrorFile = nullptr;
    }
}

void CDBEnv::Close()
{
    EnvShutdown();
}

// The settings come before the open because the library sizes the cache, log and lock tables when
// it creates the environment. Besides returning false this can throw, at the interruption point or
// when the log directory cannot be created.
bool CDBEnv::Open(const boost::filesystem::path& pathEnv)
{
    if (fEnvironmentOpen)
        return true;
    boost::this_thread::interruption_point();

    strEnvHome = pathEnv.string();
    boost::filesystem::path pathLogDir = pathEnv / "database";
    boost::filesystem::create_directory(pathLogDir);
    boost::filesystem::path pathErrorFile = pathEnv / "db.log";
    OutputDebugStringF("dbenv.open LogDir=%s ErrorFile=%s\n", pathLogDir.string().c_str(), pathErrorFile.string().c_str());

    unsigned int nEnvFlags = 0;
    // A private environment keeps its regions in this process's memory, so no other process can
    // join it; -privdb=0 puts them in files, which EnvShutdown removes.
    if (GetBoolArg("-privdb", true))
        nEnvFlags |= DB_PRIVATE;

    dbEnvHandle->set_lg_dir(pathLogDir.string().c_str());
    dbEnvHandle->set_cachesize(0, 0x100000, 1); // 1 MiB is plenty for the wallet
    dbEnvHandle->set_lg_bsize(0x10000);
    dbEnvHandle->set_lg_max(1048576);
    dbEnvHandle->set_lk_max_locks(40000);
    dbEnvHandle->set_lk_max_objects(40000);
    pErrorFile = OpenErrorFile(pathErrorFile);
    dbEnvHandle->set_errfile(pErrorFile);
    dbEnvHandle->set_flags(DB_AUTO_COMMIT, 1);
    // Commits hand the log to the operating system without syncing it: a crash of the process
    // loses no committed transaction, but a power failure may lose those since the last sync.
    dbEnvHandle->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    dbEnvHandle->log_set_config(DB_LOG_AUTO_REMOVE, 1);
    // DB_RECOVER replays the logs in "database" before first use, bringing files left by an
    // unclean stop back to a consistent state.
    int ret = dbEnvHandle->open(strEnvHome.c_str(),
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD |
                                    DB_RECOVER | nEnvFlags,
                                DB_FILE_MODE);
    if (ret != 0) {
        // A handle whose open failed can only be closed.
        dbEnvHandle->close(0);
        ResetEnvHandle();
        return error("CDB() : error %s (%d) opening database environment", DbEnv::strerror(ret), ret);
    }

    fEnvironmentOpen = true;
    fMemoryOnly = false;
    return true;
}

void CDBEnv::MakeMock()
{
    if (fEnvironmentOpen)
        throw std::runtime_error("CDBEnv::MakeMock(): already initialized");
    boost::this_thread::interruption_point();

    OutputDebugStringF("CDBEnv::MakeMock()\n");
    dbEnvHandle->set_cachesize(1, 0, 1);
    // With DB_LOG_IN_MEMORY the log lives in this buffer: 10485760 * 4 bytes is 40 MiB, four times
    // the 10 MiB of set_lg_max.
    dbEnvHandle->set_lg_bsize(10485760 * 4);
    dbEnvHandle->set_lg_max(10485760);
    dbEnvHandle->set_lk_max_locks(10000);
    dbEnvHandle->set_lk_max_objects(10000);
    dbEnvHandle->set_flags(DB_AUTO_COMMIT, 1);
    dbEnvHandle->log_set_config(DB_LOG_IN_MEMORY, 1);
    int ret = dbEnvHandle->open(nullptr,
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD |
                                    DB_PRIVATE,
                                DB_FILE_MODE);
    if (ret > 0) {
        dbEnvHandle->close(0);
        ResetEnvHandle();
        throw std::runtime_error(strprintf("CDBEnv::MakeMock(): error %d opening database environment", ret));
    }

    fEnvironmentOpen = true;
    fMemoryOnly = true;
}

// A second call returns at once, because the flag is cleared before the close. No database handle
// is closed here, though the library wants them closed before their environment; Flush(true) does
// that first. fMemoryOnly and strEnvHome keep their values, and Flush reads both afterwards.
void CDBEnv::EnvShutdown()
{
    if (!fEnvironmentOpen)
        return;

    fEnvironmentOpen = false;
    int ret = dbEnvHandle->close(0);
    if (ret != 0)
        OutputDebugStringF("EnvShutdown exception: %s (%d)\n", DbEnv::strerror(ret), ret);
    ResetEnvHandle();
    if (!fMemoryOnly) {
        // The region files of a shared (non-private) environment.
        DbEnv dbenvRemove(DB_CXX_NO_EXCEPTIONS);
        dbenvRemove.remove(strEnvHome.c_str(), 0);
    }
}

DbTxn* CDBEnv::BeginTxn(int nFlags)
{
    if (DBFaultFails(DBFault::TxnBegin))
        return nullptr;
    DbTxn* ptxn = nullptr;
    int ret = dbEnvHandle->txn_begin(nullptr, &ptxn, nFlags);
    if (!ptxn || ret != 0)
        return nullptr;
    return ptxn;
}

// Ignores the use count: each CDB on the file holds a copy of this pointer, so the caller must
// know that none is left. The map entry stays with a null handle, which the CDB constructor takes
// as not open.
void CDBEnv::CloseDb(const std::string& strFile)
{
    LOCK(cs_db);
    auto mi = mapOpenDatabases.find(strFile);
    if (mi != mapOpenDatabases.end() && mi->second != nullptr) {
        Db* pdb = mi->second;
        pdb->close(0);
        delete pdb;
        mi->second = nullptr;
    }
}

void CDBEnv::CheckpointLSN(const std::string& strFile)
{
    // The checkpoint writes changed pages to the file first; lsn_reset then clears the log
    // positions in them, so that the file no longer depends on this environment's logs.
    dbEnvHandle->txn_checkpoint(0, 0, 0);
    if (fMemoryOnly)
        return;
    dbEnvHandle->lsn_reset(strFile.c_str(), 0);
}

bool CDBEnv::RemoveDb(const std::string& strFile)
{
    CloseDb(strFile);
    LOCK(cs_db);
    int rc = dbEnvHandle->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
    return rc == 0;
}

void CDBEnv::Flush(bool fAtExit)
{
    int64_t nStart = GetTimeMillis();
    OutputDebugStringF("Flush(%s)%s\n", fAtExit ? "true" : "false", fEnvironmentOpen ? "" : " db not started");
    if (!fEnvironmentOpen)
        return;

    LOCK(cs_db);
    auto mi = mapFileUseCount.begin();
    while (mi != mapFileUseCount.end()) {
        const std::string strFile = mi->first;
        const int nRefCount = mi->second;
        OutputDebugStringF("%s refcount=%d\n", strFile.c_str(), nRefCount);
        // A file in use keeps its entry, so the map is not empty and the shutdown below is
        // skipped. With counts a = 0 and b = 1, a is detached and erased, b remains, and even
        // Flush(true) leaves the environment open.
        if (nRefCount != 0) {
            ++mi;
            continue;
        }
        CloseDb(strFile);
        OutputDebugStringF("%s checkpoint\n", strFile.c_str());
        dbEnvHandle->txn_checkpoint(0, 0, 0);
        OutputDebugStringF("%s detach\n", strFile.c_str());
        if (!fMemoryOnly)
            dbEnvHandle->lsn_reset(strFile.c_str(), 0);
        OutputDebugStringF("%s closed\n", strFile.c_str());
        mi = mapFileUseCount.erase(mi);
    }
    OutputDebugStringF("DBFlush(%s)%s ended %15lldms\n", fAtExit ? "true" : "false",
                       fEnvironmentOpen ? "" : " db not started", (long long)(GetTimeMillis() - nStart));
    if (fAtExit && mapFileUseCount.empty()) {
        char** listp = nullptr;
        dbEnvHandle->log_archive(&listp, DB_ARCH_REMOVE);
        EnvShutdown();
        if (!fMemoryOnly) {
            boost::system::error_code ec;
            // The detached files no longer need the logs, so the directory can go; a failed
            // removal is ignored through ec.
            boost::filesystem::remove_all(boost::filesystem::path(strEnvHome) / "database", ec);
        }
    }
}

CDBEnv::VerifyResult CDBEnv::Verify(const std::string& strFile, bool (*fnRecover)(CDBEnv& dbenv, const std::string& strFile))
{
    LOCK(cs_db);
    // Tests for an entry, not for a nonzero count: CDB::Close leaves an entry of zero behind, so a
    // file used earlier must be detached by Flush before this call.
    assert(mapFileUseCount.count(strFile) == 0);
    ResolveRewriteLeftovers(strFile);

    int result;
    {
        // The library allows no further use of a handle after verify, whatever the result, hence
        // the inner scope and the new handle for the open below.
        Db db(dbEnvHandle, 0);
        result = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    }
    if (result == 0) {
        // Pages that verify can still hold a header the open refuses; such a file is as damaged
        // as one that fails, and is salvaged the same way instead of failing the wallet's load.
        Db db(dbEnvHandle, 0);
        result = db.open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_RDONLY, 0);
        db.close(0);
        if (result == 0)
            return VERIFY_RESULT_OK;
        OutputDebugStringF("Verify: %s verifies but cannot be opened: %s (%d)\n", strFile.c_str(), DbEnv::strerror(result),
                           result);
    }
    if (fnRecover == nullptr)
        return VERIFY_RESULT_RECOVER_FAILED;

    // Runs with cs_db held; the lock is recursive, so the callback can call Salvage on this
    // thread.
    bool fRecovered = (*fnRecover)(*this, strFile);
    return fRecovered ? VERIFY_RESULT_RECOVERED : VERIFY_RESULT_RECOVER_FAILED;
}

namespace {

// The records of the first database section of a salvage dump: the key and value lines between
// "HEADER=END" and "DATA=END", each the bytes in hexadecimal after a space.
void ParseSalvageDump(std::istream& strDump, std::vector<CDBEnv::KeyValPair>& vSalvaged)
{
    std::string strLine;
    // Without a "HEADER=END" line the stream runs out here and no record is added.
    while (strLine != "HEADER=END" && std::getline(strDump, strLine)) {
    }
    std::string strKeyHex, strValueHex;
    while (std::getline(strDump, strKeyHex) && strKeyHex != "DATA=END") {
        if (!std::getline(strDump, strValueHex))
            break; // a key without its value: the dump was cut
        vSalvaged.push_back(std::make_pair(ParseHex(strKeyHex), ParseHex(strValueHex)));
    }
}

} // namespace

// Without fDeepSalvage a damaged file yields no records. With it, those found are appended to
// vSalvaged although the result is false, so a caller must look at the vector as well as the
// return value.
bool CDBEnv::Salvage(const std::string& strFile, bool fDeepSalvage, std::vector<KeyValPair>& vSalvaged)
{
    LOCK(cs_db);
    assert(mapFileUseCount.count(strFile) == 0);
    ResolveRewriteLeftovers(strFile);

    u_int32_t flags = DB_SALVAGE;
    if (fDeepSalvage)
        flags |= DB_AGGRESSIVE;

    std::stringstream strDump;
    Db db(dbEnvHandle, 0);
    int result = db.verify(strFile.c_str(), nullptr, &strDump, flags);
    if (result == DB_VERIFY_BAD) {
        OutputDebugStringF("Error: Salvage found errors, all data may not be recoverable.\n");
        if (!fDeepSalvage) {
            OutputDebugStringF("Error: Rerun with aggressive mode to ignore errors and continue.\n");
            return false;
        }
    }
    if (result != 0 && result != DB_VERIFY_BAD) {
        OutputDebugStringF("ERROR: db salvage failed: %d\n", result);
        return false;
    }

    ParseSalvageDump(strDump, vSalvaged);
    return (result == 0);
}
