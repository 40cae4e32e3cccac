// Block files built by hand for the import and reindex tests, the block-file fuzz target and its
// seeds: a block's record (optionally announcing more bytes than its block), records back to
// back, a damaged record whose decoding reads on through what follows it, and such bytes
// imported or reindexed. The records are plain values; the import and the reindex take cs_main
// themselves and are for the test's (or the fuzzing) thread while no other uses the node core.
#ifndef OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "net/protocol.h"
#include "node/blockstore.h"
#include "node/main.h"
#include "node/nodestores.h"
#include "primitives/block.h"
#include "test/support/core/bytes_fixture.h"
#include "util/util.h"

// The message start and a 32-bit little-endian length.
inline Bytes BlockRecordHeader(uint32_t nLength)
{
    Bytes v(pchMessageStart, pchMessageStart + 4);
    for (int i = 0; i < 4; i++)
        v.push_back((unsigned char)(nLength >> (8 * i)));
    return v;
}

// The record of block: its length is the block's size plus nExtra, and nExtra zero bytes follow
// the block.
inline Bytes BlockRecord(const CBlock& block, unsigned int nExtra = 0)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    Bytes v = Cat(BlockRecordHeader((uint32_t)ss.size() + nExtra), Bytes(ss.begin(), ss.end()));
    v.insert(v.end(), nExtra, 0);
    return v;
}

inline Bytes BlockRecords(const std::vector<CBlock>& blocks)
{
    Bytes v;
    for (const CBlock& block : blocks)
        v = Cat(v, BlockRecord(block));
    return v;
}

// 135 bytes of a record announcing 999,871: block's header, one transaction and the start of its
// first input, whose script claims 999,000 bytes, so that decoding it reads on through whatever
// follows (up to the end of a short file).
inline Bytes HugeScriptRecord(const CBlock& block)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    // header (80), the transaction count, the first transaction's version (4), its input count,
    // the first outpoint (36)
    Bytes v = Cat(BlockRecordHeader(999871), Bytes(ss.begin(), ss.begin() + 80 + 1 + 4 + 1 + 36));
    const uint32_t nScript = 999000;
    v.push_back(0xfe);
    for (int i = 0; i < 4; i++)
        v.push_back((unsigned char)(nScript >> (8 * i)));
    return v;
}

inline bool WriteBytesFile(const boost::filesystem::path& path, const uint8_t* pData, size_t nSize)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write((const char*)pData, (std::streamsize)nSize);
    return out.good();
}

// Imports the bytes as a foreign file ("import.dat" in the data directory): what
// LoadExternalBlockFile returns, false also when the file cannot be written or opened.
inline bool ImportBlockFile(const uint8_t* pData, size_t nSize)
{
    const boost::filesystem::path path = GetDataDir() / "import.dat";
    if (!WriteBytesFile(path, pData, nSize))
        return false;
    FILE* file = fopen(path.string().c_str(), "rb");
    return file != nullptr && LoadExternalBlockFile(file);
}

// Makes the bytes the node's only block file and rebuilds the node core from it as the import
// thread's reindex does: fresh memory stores, the file read at its own positions, then the
// genesis step. False when a step before or after the file's import fails.
inline bool ReindexBlockFile(const uint8_t* pData, size_t nSize)
{
    {
        LOCK(cs_main);
        ResetNodeCoreForTesting();
        boost::filesystem::create_directories(GetDataDir() / "blocks");
        if (!WriteBytesFile(GetBlockFilePath(0, "blk"), pData, nSize))
            return false;
        OpenNodeStores(CNodeStoreOptions::InMemory());
        fReindex = true;
        if (!LoadBlockIndex())
            return false;
    }
    CDiskBlockPos pos(0, 0);
    FILE* file = OpenBlockFile(pos, true);
    if (file == nullptr)
        return false;
    LoadExternalBlockFile(file, &pos);
    fReindex = false;
    return InitBlockIndex();
}

#endif // OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H
