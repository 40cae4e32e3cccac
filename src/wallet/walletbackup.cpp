// Copies of the wallet file: the backup of a detached file to a path, and the salvage that moves
// a damaged file aside and builds a new one from the records that can still be read.
#include "wallet/walletdb.h"

#include "util/util.h"
#include "wallet/wallet.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies the bytes into a new or truncated owner-only file and syncs it.
bool PlainCopy(const boost::filesystem::path& pathSrc, const boost::filesystem::path& pathDest, std::string& strErr)
{
    const int fdIn = open(pathSrc.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdIn < 0) {
        strErr = strerror(errno);
        return false;
    }
    const int fdOut = open(pathDest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fdOut < 0) {
        strErr = strerror(errno);
        close(fdIn);
        return false;
    }
    bool fOk = true;
    char buf[65536];
    while (fOk) {
        const ssize_t nRead = read(fdIn, buf, sizeof(buf));
        if (nRead == 0)
            break;
        if (nRead < 0) {
            if (errno == EINTR)
                continue;
            fOk = false;
            break;
        }
        for (ssize_t nDone = 0; fOk && nDone < nRead;) {
            const ssize_t nWritten = write(fdOut, buf + nDone, nRead - nDone);
            if (nWritten < 0 && errno == EINTR)
                continue;
            fOk = nWritten > 0;
            nDone += nWritten;
        }
    }
    if (fOk && fsync(fdOut) != 0)
        fOk = false;
    if (!fOk)
        strErr = strerror(errno);
    close(fdIn);
    if (close(fdOut) != 0 && fOk) {
        strErr = strerror(errno);
        fOk = false;
    }
    return fOk;
}

// The copy proper, written and synced by hand so that every failed write (a full disk) and a
// failed sync or close is seen; the result is owner-only like the wallet file.
bool CopyWalletFile(const boost::filesystem::path& pathSrc, const boost::filesystem::path& pathDest, std::string& strErr)
{
    if (!PlainCopy(pathSrc, pathDest, strErr))
        return false;
    if (chmod(pathDest.c_str(), S_IRUSR | S_IWUSR) != 0) {
        strErr = strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool BackupWallet(const CWallet& wallet, const std::string& strDest)
{
    if (!wallet.fBackedByFile)
        return false;
    const std::string& strFile = wallet.strDbFileName;
    while (true) {
        {
            LOCK(bitdb.cs_db);
            if (!bitdb.mapFileUseCount.count(strFile) || bitdb.mapFileUseCount[strFile] == 0) {
                // Detached, the file holds every record without the logs.
                if (!bitdb.Open(GetDataDir()))
                    return false;
                bitdb.CloseDb(strFile);
                bitdb.CheckpointLSN(strFile);
                bitdb.mapFileUseCount.erase(strFile);

                const boost::filesystem::path pathSrc = GetDataDir() / strFile;
                boost::filesystem::path pathDest(strDest);
                boost::system::error_code ec;
                if (boost::filesystem::is_directory(pathDest, ec))
                    pathDest /= strFile;
                // The copy goes to a temporary name beside the destination and takes the
                // destination's name only when complete: a failed copy (a full disk) removes
                // what it wrote and leaves a file already there as it was.
                boost::filesystem::path pathTemp = pathDest;
                pathTemp += strprintf(".%d.tmp", (int)getpid());
                std::string strErr;
                bool fCopied = CopyWalletFile(pathSrc, pathTemp, strErr);
                if (fCopied) {
                    boost::filesystem::rename(pathTemp, pathDest, ec);
                    if (ec) {
                        strErr = ec.message();
                        fCopied = false;
                    }
                }
                if (!fCopied) {
                    boost::filesystem::remove(pathTemp, ec);
                    OutputDebugStringF("error copying wallet.dat to %s - %s\n", pathDest.string().c_str(), strErr.c_str());
                    return false;
                }
                OutputDebugStringF("copied wallet.dat to %s\n", pathDest.string().c_str());
                return true;
            }
        }
        MilliSleep(100);
    }
}

namespace {

// Whether a salvaged record reads into a wallet of its own (a damaged page can yield a key record
// whose value is no key; written back, it would fail the whole load as corrupt).
bool ParsesAlone(const CDBEnv::KeyValPair& row)
{
    CWallet scratch;
    CWalletLoadState state;
    CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    CDataStream ssValue(row.second, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    std::string strType, strErr;
    LOCK(scratch.cs_wallet);
    return ReadKeyValue(&scratch, ssKey, ssValue, state, strType, strErr);
}

} // namespace

std::vector<CDBEnv::KeyValPair> MergeSalvagedRecords(const std::vector<CDBEnv::KeyValPair>& vNormal,
                                                     const std::vector<CDBEnv::KeyValPair>& vAggressive)
{
    std::vector<CDBEnv::KeyValPair> vMerged = vNormal;
    std::set<std::vector<unsigned char>> setKeys;
    for (const CDBEnv::KeyValPair& row : vNormal)
        setKeys.insert(row.first);
    // An aggressive dump lists freed pages too, mostly before the live copy: of keys listed
    // twice the last copy that reads is taken.
    std::map<std::vector<unsigned char>, size_t> mapAdded;
    for (const CDBEnv::KeyValPair& row : vAggressive) {
        if (setKeys.count(row.first))
            continue;
        CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        std::string strType;
        try {
            ssKey >> strType;
        } catch (const std::exception&) {
            continue;
        }
        if (!IsKeyType(strType) || !ParsesAlone(row))
            continue;
        auto it = mapAdded.find(row.first);
        if (it == mapAdded.end()) {
            mapAdded[row.first] = vMerged.size();
            vMerged.push_back(row);
        } else {
            vMerged[it->second] = row;
        }
    }
    return vMerged;
}

namespace {

// Keeps the key records that parse into a scratch wallet, in order; warns about the others.
std::vector<CDBEnv::KeyValPair> KeepParsedKeys(const std::vector<CDBEnv::KeyValPair>& vRecords)
{
    std::vector<CDBEnv::KeyValPair> vKept;
    CWallet dummyWallet;
    CWalletLoadState state;
    for (const CDBEnv::KeyValPair& row : vRecords) {
        CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CDataStream ssValue(row.second, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        std::string strType, strErr;
        bool fReadOK;
        {
            LOCK(dummyWallet.cs_wallet);
            fReadOK = ReadKeyValue(&dummyWallet, ssKey, ssValue, state, strType, strErr);
        }
        if (!IsKeyType(strType))
            continue;
        if (!fReadOK) {
            OutputDebugStringF("WARNING: CWalletDB::Recover skipping %s: %s\n", strType.c_str(), strErr.c_str());
            continue;
        }
        vKept.push_back(row);
    }
    return vKept;
}

// Puts the records into a new file strFile inside one transaction when one can be begun, then
// makes the file self-contained: its pages keep log sequence numbers of this environment's log,
// which the next shutdown deletes (or a failing start-up moves aside), and a file whose numbers
// point past the end of the log fails verification at the next start. False when the file
// cannot be created, a put fails or the numbers cannot be reset.
bool WriteRecoveredFile(CDBEnv& dbenv, const std::string& strFile, const std::vector<CDBEnv::KeyValPair>& vRecords)
{
    Db* pdbCopy = new Db(dbenv.dbEnvHandle, 0);
    int ret = pdbCopy->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE, S_IRUSR | S_IWUSR);
    if (ret > 0) {
        OutputDebugStringF("Cannot create database file %s\n", strFile.c_str());
        delete pdbCopy;
        return false;
    }
    bool fSuccess = true;
    DbTxn* ptxn = dbenv.BeginTxn();
    for (const CDBEnv::KeyValPair& row : vRecords) {
        Dbt datKey((void*)row.first.data(), row.first.size());
        Dbt datValue((void*)row.second.data(), row.second.size());
        if (pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE) > 0)
            fSuccess = false;
    }
    if (ptxn && ptxn->commit(0) != 0)
        fSuccess = false;
    if (pdbCopy->close(0) != 0)
        fSuccess = false;
    delete pdbCopy;
    dbenv.dbEnvHandle->txn_checkpoint(0, 0, 0);
    ret = dbenv.dbEnvHandle->lsn_reset(strFile.c_str(), 0);
    if (ret != 0) {
        OutputDebugStringF("Cannot reset the log sequence numbers of %s: %s (%d)\n", strFile.c_str(), DbEnv::strerror(ret),
                           ret);
        fSuccess = false;
    }
    return fSuccess;
}

// Whether a record's key is of a key type; the keys are what a salvage must not lose.
bool IsKeyRecord(const CDBEnv::KeyValPair& row)
{
    CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    std::string strType;
    try {
        ssKey >> strType;
    } catch (const std::exception&) {
        return false;
    }
    return IsKeyType(strType);
}

// Leaves out the "pool" records whose key did not survive: the key pool hands out its entries
// by key, and one without its key would end the next reservation with an exception.
std::vector<CDBEnv::KeyValPair> DropOrphanPoolEntries(const std::vector<CDBEnv::KeyValPair>& vRecords)
{
    std::set<CPubKey> setPubKeys;
    for (const CDBEnv::KeyValPair& row : vRecords) {
        CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        std::string strType;
        CPubKey pubkey;
        try {
            ssKey >> strType;
            if (strType == "key" || strType == "wkey" || strType == "ckey") {
                ssKey >> pubkey;
                setPubKeys.insert(pubkey);
            }
        } catch (const std::exception&) {
        }
    }
    std::vector<CDBEnv::KeyValPair> vKept;
    for (const CDBEnv::KeyValPair& row : vRecords) {
        CDataStream ssKey(row.first, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        std::string strType;
        try {
            ssKey >> strType;
        } catch (const std::exception&) {
        }
        if (strType == "pool") {
            CDataStream ssValue(row.second, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CKeyPool keypool;
            try {
                ssValue >> keypool;
            } catch (const std::exception&) {
                continue;
            }
            if (!setPubKeys.count(keypool.vchPubKey))
                continue;
        }
        vKept.push_back(row);
    }
    return vKept;
}

// A failed salvage leaves the damaged file where it was: under its own name it fails every start
// again with the salvage's error, where a missing file would be replaced by a new wallet with
// new keys on the next start.
void PutBackDamagedFile(CDBEnv& dbenv, const std::string& strFile, const std::string& strBackup, bool fNewFileMade)
{
    if (fNewFileMade)
        dbenv.dbEnvHandle->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
    const int ret = dbenv.dbEnvHandle->dbrename(nullptr, strBackup.c_str(), nullptr, strFile.c_str(), DB_AUTO_COMMIT);
    if (ret == 0)
        OutputDebugStringF("Put %s back as %s\n", strBackup.c_str(), strFile.c_str());
    else
        OutputDebugStringF("Failed to put %s back as %s: %s (%d)\n", strBackup.c_str(), strFile.c_str(),
                           DbEnv::strerror(ret), ret);
}

// Whether the file passes Berkeley DB's full structural verification.
bool FileVerifies(CDBEnv& dbenv, const std::string& strFile)
{
    Db db(dbenv.dbEnvHandle, 0);
    return db.verify(strFile.c_str(), nullptr, nullptr, 0) == 0;
}

} // namespace

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& filename, bool fOnlyKeys)
{
    const int64_t now = GetTime();
    const std::string newFilename = strprintf("wallet.%lld.bak", (long long)now);
    int result = dbenv.dbEnvHandle->dbrename(nullptr, filename.c_str(), nullptr, newFilename.c_str(), DB_AUTO_COMMIT);
    if (result == 0) {
        OutputDebugStringF("Renamed %s to %s\n", filename.c_str(), newFilename.c_str());
    } else {
        OutputDebugStringF("Failed to rename %s to %s\n", filename.c_str(), newFilename.c_str());
        return false;
    }

    // A normal salvage reads the live tree; an aggressive one also finds records on damaged and
    // freed pages, where stale copies lie (an old "mkey" would revive an old passphrase, an old
    // "tx" lose its spent marks). Only keys the live tree lacks come from it.
    // The aggressive pass also complains about stale data on the freed pages of a sound file;
    // a file that passes the full verification has lost nothing.
    std::vector<CDBEnv::KeyValPair> vNormal, vAggressive;
    dbenv.Salvage(newFilename, false, vNormal);
    const bool fSalvageClean = dbenv.Salvage(newFilename, true, vAggressive) || FileVerifies(dbenv, newFilename);
    std::vector<CDBEnv::KeyValPair> vSalvaged = MergeSalvagedRecords(vNormal, vAggressive);
    if (vSalvaged.empty()) {
        OutputDebugStringF("Salvage(aggressive) found no records in %s.\n", newFilename.c_str());
        PutBackDamagedFile(dbenv, filename, newFilename, false);
        return false;
    }
    OutputDebugStringF("Salvage(aggressive) found %zu records\n", vAggressive.size());

    vSalvaged = fOnlyKeys ? KeepParsedKeys(vSalvaged) : DropOrphanPoolEntries(vSalvaged);
    const size_t nKeys = std::count_if(vSalvaged.begin(), vSalvaged.end(), IsKeyRecord);
    // Without a key the new file would be a wallet of new keys in the old one's place.
    if (!fSalvageClean && nKeys == 0) {
        OutputDebugStringF("Salvage of %s found damaged pages and no key\n", newFilename.c_str());
        PutBackDamagedFile(dbenv, filename, newFilename, false);
        return false;
    }
    if (!WriteRecoveredFile(dbenv, filename, vSalvaged)) {
        PutBackDamagedFile(dbenv, filename, newFilename, true);
        return false;
    }
    OutputDebugStringF("Salvaged %zu records (%zu keys) of %s into a new %s\n", vSalvaged.size(), nKeys,
                       newFilename.c_str(), filename.c_str());
    // A salvage that had to skip damaged pages is reported as failed although the new file holds
    // what it found; the next start loads that file.
    return fSalvageClean;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& filename)
{
    return CWalletDB::Recover(dbenv, filename, false);
}
