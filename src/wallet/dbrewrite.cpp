// Rewriting a database file into a fresh copy, and resolving what an interrupted rewrite left.
//
// The original stays on disk until the copy has its name: copy into "<file>.rewrite", rename the
// original to "<file>.rewrite.old", rename the copy to "<file>", delete the original. Whatever
// step a crash interrupts, ResolveRewriteLeftovers finds one complete file with either the old
// or the new records.
#include "wallet/db.h"

#include "node/abort.h"
#include "wallet/dbfault.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

std::string RewriteCopyName(const std::string& strFile)
{
    return strFile + ".rewrite";
}

std::string RewriteAsideName(const std::string& strFile)
{
    return strFile + ".rewrite.old";
}

namespace {

// Renames or removes a file of the environment through a fresh handle, as the library wants
// for files it may have logged.
bool RenameDbFile(const std::string& strFrom, const std::string& strTo)
{
    Db db(bitdb.dbEnvHandle, 0);
    return db.rename(strFrom.c_str(), nullptr, strTo.c_str(), 0) == 0;
}

bool RemoveDbFile(const std::string& strFile)
{
    Db db(bitdb.dbEnvHandle, 0);
    return db.remove(strFile.c_str(), nullptr, 0) == 0;
}

bool IsFileInHome(const std::string& strFile)
{
    boost::system::error_code ec;
    return boost::filesystem::is_regular_file(boost::filesystem::path(bitdb.strEnvHome) / strFile, ec);
}

} // namespace

void CDBEnv::ResolveRewriteLeftovers(const std::string& strFile)
{
    LOCK(cs_db);
    if (fMemoryOnly || !fEnvironmentOpen)
        return;
    const std::string strAside = RewriteAsideName(strFile);
    const std::string strCopy = RewriteCopyName(strFile);

    bool fFile = IsFileInHome(strFile);
    if (IsFileInHome(strAside)) {
        if (!fFile) {
            // Stopped between the two renames: the original is whole, the copy may not be.
            fFile = RenameDbFile(strAside, strFile);
            OutputDebugStringF("%s %s to %s after an interrupted rewrite\n", fFile ? "Renamed" : "Failed to rename",
                               strAside.c_str(), strFile.c_str());
        } else if (RemoveDbFile(strAside)) {
            // Stopped after the copy took the name: the copy is the file now.
            OutputDebugStringF("Removed %s after an interrupted rewrite\n", strAside.c_str());
        }
    }
    // A copy beside the file was never finished or never put in place. Without the file it is
    // kept: it may be the only copy of the records left.
    if (fFile && IsFileInHome(strCopy) && RemoveDbFile(strCopy))
        OutputDebugStringF("Removed %s after an interrupted rewrite\n", strCopy.c_str());
}

namespace {

// Berkeley DB's page layout (unchanged since 4.x; db_page.h is not installed): a 26-byte header
// with the item count at 20 and the high free offset at 22 (an overflow page's data length),
// both 16-bit in the host's order for a file made on this machine, and the page type at 25.
const size_t PAGE_HEADER_SIZE = 26;
const size_t PAGE_ENTRIES_AT = 20;
const size_t PAGE_HIGH_FREE_AT = 22;
const size_t PAGE_TYPE_AT = 25;
const size_t BTREE_META_SIZE = 512;
enum PageType : unsigned char {
    PAGE_INVALID = 0, // a free page
    PAGE_BTREE_INTERNAL = 3,
    PAGE_RECNO_INTERNAL = 4,
    PAGE_BTREE_LEAF = 5,
    PAGE_RECNO_LEAF = 6,
    PAGE_OVERFLOW = 7,
    PAGE_BTREE_META = 9,
    PAGE_DUPLICATE_LEAF = 12,
};

uint16_t PageField(const unsigned char* pPage, size_t nAt)
{
    uint16_t n;
    memcpy(&n, pPage + nAt, sizeof(n));
    return n;
}

// Zeroes the bytes of a page that hold nothing: between an item page's index and its items, after
// an overflow page's data, after the meta data, after a free page's header. False when the header
// does not describe the page.
bool ClearUnusedBytes(unsigned char* pPage, size_t nPageSize)
{
    size_t nFrom, nTo = nPageSize;
    switch (pPage[PAGE_TYPE_AT]) {
    case PAGE_BTREE_INTERNAL:
    case PAGE_RECNO_INTERNAL:
    case PAGE_BTREE_LEAF:
    case PAGE_RECNO_LEAF:
    case PAGE_DUPLICATE_LEAF:
        nFrom = PAGE_HEADER_SIZE + 2 * (size_t)PageField(pPage, PAGE_ENTRIES_AT);
        nTo = PageField(pPage, PAGE_HIGH_FREE_AT);
        break;
    case PAGE_OVERFLOW:
        nFrom = PAGE_HEADER_SIZE + PageField(pPage, PAGE_HIGH_FREE_AT);
        break;
    case PAGE_BTREE_META:
        nFrom = BTREE_META_SIZE;
        break;
    case PAGE_INVALID:
        nFrom = PAGE_HEADER_SIZE;
        break;
    default:
        return true; // no other type in a B-tree file
    }
    if (nFrom > nTo || nTo > nPageSize)
        return false;
    memset(pPage + nFrom, 0, nTo - nFrom);
    return true;
}

// The library clears only the header of a page it creates, so a page of the copy that took a
// cache buffer last used by a page of the original keeps that page's bytes (erased private keys
// among them) in its unused space. Clears that space on every page before the copy is closed.
// The change is not logged: the bytes belong to no record, so recovery never needs them.
bool ClearUnusedSpace(Db& db)
{
    DbMpoolFile* pmpf = db.get_mpf();
    u_int32_t nPageSize = 0;
    db_pgno_t nLast = 0;
    if (!pmpf || db.get_pagesize(&nPageSize) != 0 || nPageSize < BTREE_META_SIZE || pmpf->get_last_pgno(&nLast) != 0)
        return false;
    for (db_pgno_t nPage = 0; nPage <= nLast; nPage++) {
        db_pgno_t nGet = nPage;
        unsigned char* pPage = nullptr;
        if (pmpf->get(&nGet, nullptr, DB_MPOOL_DIRTY, &pPage) != 0)
            return false;
        const bool fCleared = ClearUnusedBytes(pPage, nPageSize);
        if (pmpf->put(pPage, DB_PRIORITY_UNCHANGED, 0) != 0 || !fCleared)
            return false;
    }
    return true;
}

bool HasPrefix(const CDataStream& ssKey, const char* pszPrefix, size_t nPrefixLen)
{
    return memcmp(ssKey.data(), pszPrefix, std::min(ssKey.size(), nPrefixLen)) == 0;
}

// Copies every record of strFile but the skipped ones into the new file strFileRes, with the
// "version" record renewed; closes both. Held: cs_db, the file detached.
bool CopyRecords(const std::string& strFile, const std::string& strFileRes, const char* pszSkipPrefix)
{
    static const char pszVersionKey[] = "\x07version";
    bool fSuccess = true;
    CDB db(strFile.c_str(), "r");
    Db* pdbCopy = new Db(bitdb.dbEnvHandle, 0);

    int ret = pdbCopy->open(nullptr, strFileRes.c_str(), "main", DB_BTREE, DB_CREATE, S_IRUSR | S_IWUSR);
    if (ret > 0) {
        OutputDebugStringF("Cannot create database file %s\n", strFileRes.c_str());
        fSuccess = false;
    }

    Dbc* pcursor = fSuccess ? db.GetCursor() : nullptr;
    if (pcursor) {
        while (fSuccess) {
            CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            int ret1 = db.ReadAtCursor(pcursor, ssKey, ssValue, DB_NEXT);
            if (ret1 == DB_NOTFOUND)
                break;
            if (ret1 != 0) {
                fSuccess = false;
                break;
            }
            if (pszSkipPrefix && HasPrefix(ssKey, pszSkipPrefix, strlen(pszSkipPrefix)))
                continue;
            if (ssKey.size() >= sizeof(pszVersionKey) - 1 && HasPrefix(ssKey, pszVersionKey, sizeof(pszVersionKey) - 1)) {
                ssValue.clear();
                ssValue << CLIENT_VERSION_NUMBER;
            }
            Dbt datKey(ssKey.data(), ssKey.size());
            Dbt datValue(ssValue.data(), ssValue.size());
            int ret2 = DBFaultFails(DBFault::Write) ? EIO : pdbCopy->put(nullptr, &datKey, &datValue, DB_NOOVERWRITE);
            if (ret2 != 0)
                fSuccess = false;
            DBFaultStep(DB_STEP_REWRITE_PUT);
        }
        pcursor->close();
    } else {
        fSuccess = false;
    }
    if (fSuccess && !ClearUnusedSpace(*pdbCopy)) {
        OutputDebugStringF("Cannot clear the unused space of %s\n", strFileRes.c_str());
        fSuccess = false;
    }

    db.Close();
    bitdb.CloseDb(strFile);
    if (pdbCopy->close(0) != 0)
        fSuccess = false;
    delete pdbCopy;
    return fSuccess;
}

// Puts the finished copy in the original's place, the original renamed aside until then.
bool SwapInCopy(const std::string& strFile, const std::string& strFileRes)
{
    const std::string strAside = RewriteAsideName(strFile);
    if (!RenameDbFile(strFile, strAside))
        return false;
    DBFaultStep(DB_STEP_REWRITE_ASIDE);
    if (!RenameDbFile(strFileRes, strFile)) {
        RenameDbFile(strAside, strFile);
        return false;
    }
    DBFaultStep(DB_STEP_REWRITE_RENAMED);
    // The copy is in place; an original that stays behind goes at the next open.
    if (RemoveDbFile(strAside))
        DBFaultStep(DB_STEP_REWRITE_DONE);
    return true;
}

// The rewrite proper, with cs_db held and the file unused.
bool RewriteUnused(const std::string& strFile, const char* pszSkipPrefix) EXCLUSIVE_LOCKS_REQUIRED(bitdb.cs_db)
{
    // Detaching needs the environment, which the first handle would open only later.
    if (!bitdb.Open(GetDataDir()))
        return false;
    bitdb.CloseDb(strFile);
    bitdb.CheckpointLSN(strFile);
    bitdb.mapFileUseCount.erase(strFile);
    OutputDebugStringF("Rewriting %s...\n", strFile.c_str());
    DBFaultStep(DB_STEP_REWRITE_DETACHED);

    const std::string strFileRes = RewriteCopyName(strFile);
    bool fSuccess;
    try {
        fSuccess = CopyRecords(strFile, strFileRes, pszSkipPrefix);
    } catch (const std::exception& e) {
        OutputDebugStringF("%s\n", e.what());
        fSuccess = false;
    }
    if (fSuccess) {
        DBFaultStep(DB_STEP_REWRITE_COPIED);
        fSuccess = SwapInCopy(strFile, strFileRes);
    }
    if (!fSuccess)
        OutputDebugStringF("Rewriting of %s FAILED!\n", strFileRes.c_str());
    return fSuccess;
}

} // namespace

bool CDB::Rewrite(const std::string& strFile, const char* pszSkipPrefix)
{
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto mi = bitdb.mapFileUseCount.find(strFile);
            if (mi == bitdb.mapFileUseCount.end() || mi->second == 0)
                return RewriteUnused(strFile, pszSkipPrefix);
        }
        // A handle that stays open must not hold up shutdown.
        if (ShutdownRequested())
            return false;
        MilliSleep(100);
    }
}
