/*
 * Saves the address manager to disk and loads it back, using a checksum and the network's
 * message-start bytes to reject unsuitable files. Write builds the whole image in memory, puts it
 * in a temporary file and renames that over the real one, so a failure before the rename leaves
 * the old file as it was. Read takes the same layout apart from the end: the hash first, then the
 * message start, and only then the manager.
 */
#include "net/peeraddrfile.h"

#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <cstring>
#include <ios>
#include <vector>

CAddrDB::CAddrDB() : pathPeersFile(GetDataDir() / "peers.dat") {}

CAddrDB::CAddrDB(const boost::filesystem::path& pathIn) : pathPeersFile(pathIn) {}

bool CAddrDB::Write(const CAddrMan& addr)
{
    // A random temporary name keeps two writers out of one temporary file.
    unsigned short randv = 0;
    GetRandBytes((unsigned char*)&randv, sizeof(randv));
    std::string tmpfn = strprintf("peers.dat.%04x", randv);

    CDataStream ssPeers(SERTYPE_DISK, CLIENT_VERSION);
    ssPeers << FLATDATA(pchMessageStart);
    ssPeers << addr;
    // Taken before the hash is appended, so it covers the message start and the manager but not
    // itself. Read recomputes it over the same range.
    uint256 hash = Hash2(ssPeers.begin(), ssPeers.end());
    ssPeers << hash;

    boost::filesystem::path pathTmp = pathPeersFile.parent_path() / tmpfn;
    FILE* file = fopen(pathTmp.string().c_str(), "wb");
    CAutoFile fileout(file, SERTYPE_DISK, CLIENT_VERSION);
    if (!fileout)
        return error("CAddrman::Write() : open failed");

    try {
        fileout.write(ssPeers.begin(), ssPeers.size());
    } catch (const std::exception&) {
        return error("CAddrman::Write() : I/O error");
    }
    // Commit, error check and close all precede the rename, so a file with a reported write error
    // never replaces the good one.
    FileCommit(fileout.Get());
    if (ferror(fileout.Get()))
        return error("CAddrman::Write() : I/O error");
    fileout.fclose();

    if (!RenameOver(pathTmp, pathPeersFile))
        return error("CAddrman::Write() : Rename-into-place failed");
    return true;
}

bool CAddrDB::Read(CAddrMan& addr)
{
    FILE* file = fopen(pathPeersFile.string().c_str(), "rb");
    CAutoFile filein(file, SERTYPE_DISK, CLIENT_VERSION);
    if (!filein)
        return error("CAddrman::Read() : open failed");

    int fileSize = GetFilesize(filein.Get());
    int dataSize = fileSize - (int)sizeof(uint256);
    // A file shorter than a hash, say 20 bytes, gives 20 - 32 = -12 and is clamped to 0. Reading
    // the hash below then runs out of data and Read returns false.
    if (dataSize < 0)
        dataSize = 0;

    std::vector<unsigned char> vchData(dataSize);
    uint256 hashIn;
    try {
        if (dataSize > 0)
            filein.read((char*)&vchData[0], dataSize);
        filein >> hashIn;
    } catch (const std::exception&) {
        return error("CAddrman::Read() 2 : I/O error or stream data corrupted");
    }
    filein.fclose();

    CDataStream ssPeers(vchData, SERTYPE_DISK, CLIENT_VERSION);

    uint256 hashTmp = Hash2(ssPeers.begin(), ssPeers.end());
    if (hashIn != hashTmp)
        return error("CAddrman::Read() : checksum mismatch; data corrupted");

    unsigned char pchMsgTmp[4];
    try {
        // An intact file of the other network passes the checksum, so the first four bytes are
        // compared before anything is read into addr.
        ssPeers >> FLATDATA(pchMsgTmp);
        if (memcmp(pchMsgTmp, pchMessageStart, sizeof(pchMsgTmp)))
            return error("CAddrman::Read() : invalid network magic number");
        // A failure from here on leaves the manager empty.
        ssPeers >> addr;
    } catch (const std::exception&) {
        return error("CAddrman::Read() : I/O error or stream data corrupted");
    }
    return true;
}
