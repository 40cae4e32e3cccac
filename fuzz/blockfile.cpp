// libFuzzer target: a block file through LoadExternalBlockFile, on the node core of fuzzenv.h
// (the test network over memory stores).
//
// Input layout:
//   byte 0   bit 0: the rest is the node's own block file 0, reindexed onto fresh stores the way
//            the import thread does after -reindex (each block kept where its record lies);
//            otherwise the rest is a foreign file imported onto the linear fixture chain (each
//            block written anew)
//   then     the file's bytes
//
// Properties: the node is not stopped (nothing in the file makes it abort); every block the index
// holds data for reads back from its record as the block of its entry; the current file's write
// position lies at or past the end of every record stored in it, so the next block cannot
// overwrite one.
#include "decoderenv.h"
#include "fuzzenv.h"
#include "test/support/node/blockrecords_fixture.h"

#include "node/abort.h"
#include "node/blockstore.h"
#include "node/main.h"
#include "util/util.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

void CheckStoredBlocks()
{
    LOCK(cs_main);
    CBlockFileInfo info;
    int nFile;
    {
        LOCK(cs_LastBlockFile);
        info = infoLastBlockFile;
        nFile = nLastBlockFile;
    }
    for (const auto& item : mapBlockIndex) {
        const CBlockIndex* pindex = item.second;
        if (!(pindex->nStatus & BLOCK_HAVE_DATA))
            continue;
        CBlock block;
        FUZZ_ASSERT(block.ReadFromDisk(pindex));
        const CDiskBlockPos pos = pindex->GetBlockPos();
        if (pos.nFile == nFile)
            FUZZ_ASSERT((uint64_t)pos.nPos + ::GetSerializeSize(block, SERTYPE_DISK, CLIENT_VERSION_NUMBER) <= info.nSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetupProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    if (pData[0] & 1)
        FUZZ_ASSERT(ReindexBlockFile(pData + 1, nSize - 1));
    else
        ImportBlockFile(pData + 1, nSize - 1);
    FUZZ_ASSERT(!ShutdownRequested());
    CheckStoredBlocks();
    fuzz::ResetAfterInput();
    return 0;
}
