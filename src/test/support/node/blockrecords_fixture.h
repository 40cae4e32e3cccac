// Block-file records built by hand for the import and reindex tests and the block-file fuzz
// target's seeds: a block's record (optionally announcing more bytes than its block), records
// back to back, and a damaged record whose decoding reads on through what follows it. Plain
// values, no locks.
#ifndef OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H

#include <cstdint>
#include <vector>

#include "net/protocol.h"
#include "primitives/block.h"
#include "test/support/core/bytes_fixture.h"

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

#endif // OSTRINE_TEST_SUPPORT_BLOCKRECORDS_FIXTURE_H
