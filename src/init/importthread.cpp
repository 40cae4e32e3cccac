#include "init/importthread.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>

#include "node/blockstore.h"
#include "node/chain.h"
#include "node/main.h"
#include "node/txdb.h"
#include "node/validation.h"
#include "util/util.h"

namespace {
std::atomic<ImportFinishedHook> fnImportFinished(nullptr);

// fImporting for one import step; clears it also when the step ends by an exception (the
// thread's interruption). Steps never nest.
class CImportingNow
{
public:
    CImportingNow()
    {
        assert(fImporting == false);
        fImporting = true;
    }
    ~CImportingNow()
    {
        assert(fImporting == true);
        fImporting = false;
    }
    CImportingNow(const CImportingNow&) = delete;
    CImportingNow& operator=(const CImportingNow&) = delete;
};

// Indexes the blocks of blk00000.dat, blk00001.dat, ... where they lie, up to the first file
// that is missing, then erases the reindex mark.
void ReindexBlockFiles()
{
    CImportingNow imp;
    for (int nFile = 0;; nFile++) {
        CDiskBlockPos pos(nFile, 0);
        // Checked first so that the normal end of the loop logs no open failure.
        if (!boost::filesystem::exists(GetBlockFilePath(nFile, "blk")))
            break;
        FILE* file = OpenBlockFile(pos, true);
        if (!file)
            break;
        OutputDebugStringF("Reindexing block file blk%05u.dat...\n", (unsigned int)nFile);
        LoadExternalBlockFile(file, &pos);
    }
    pblocktree->WriteReindexing(false);
    fReindex = false;
    OutputDebugStringF("Reindexing finished\n");
    // Adds the genesis block when the files held none.
    InitBlockIndex();
}

// Imports bootstrap.dat once: afterwards it is bootstrap.dat.old. A file that does not open
// stays where it is.
void ImportBootstrapFile()
{
    const boost::filesystem::path pathBootstrap = GetDataDir() / "bootstrap.dat";
    if (!boost::filesystem::exists(pathBootstrap))
        return;
    FILE* file = fopen(pathBootstrap.string().c_str(), "rb");
    if (!file)
        return;
    CImportingNow imp;
    OutputDebugStringF("Importing bootstrap.dat...\n");
    LoadExternalBlockFile(file);
    RenameOver(pathBootstrap, GetDataDir() / "bootstrap.dat.old");
}

void ImportFile(const boost::filesystem::path& path)
{
    FILE* file = fopen(path.string().c_str(), "rb");
    if (!file)
        return;
    CImportingNow imp;
    OutputDebugStringF("Importing %s...\n", path.string().c_str());
    LoadExternalBlockFile(file);
}

void CallImportFinishedHook()
{
    const ImportFinishedHook fnHook = fnImportFinished.load();
    if (fnHook)
        fnHook();
}
} // namespace

void SetImportFinishedHook(ImportFinishedHook fnHook)
{
    fnImportFinished = fnHook;
}

void ThreadImport(std::vector<boost::filesystem::path> vImportFiles)
{
    RenameThread("talvane-loadblk");
    try {
        if (fReindex)
            ReindexBlockFiles();
        ImportBootstrapFile();
        for (const boost::filesystem::path& path : vImportFiles)
            ImportFile(path);
    } catch (boost::thread_interrupted&) {
        CallImportFinishedHook();
        throw;
    }
    CallImportFinishedHook();
}

std::vector<boost::filesystem::path> ImportFilesFromArgs()
{
    std::vector<boost::filesystem::path> vImportFiles;
    auto it = mapMultiArgs.find("-loadblock");
    if (it != mapMultiArgs.end())
        for (const std::string& strFile : it->second)
            vImportFiles.push_back(strFile);
    return vImportFiles;
}

void StartImportThread(boost::thread_group& threadGroup)
{
    threadGroup.create_thread(boost::bind(&ThreadImport, ImportFilesFromArgs()));
}
