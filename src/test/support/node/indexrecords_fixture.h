// Made-up block-index records for the block-tree load tests: records that meet their own target
// (under the limit powlimit_fixture.h raises) and the order in which the load visits 'b' keys.
// Plain values; no lock.
#ifndef OSTRINE_TEST_SUPPORT_INDEXRECORDS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_INDEXRECORDS_FIXTURE_H

#include <cstdint>
#include <cstring>

#include "crypto/bignum.h"
#include "test/support/node/powlimit_fixture.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "util/uint256.h"

// A made-up record meeting its own target (nonces are tried from nSeed on); hashPrev names the
// parent (0: none).
inline CDiskBlockIndex PassingRecord(uint64_t nSeed, const uint256& hashPrev, int nHeight, unsigned int nBits)
{
    CDiskBlockIndex disk;
    disk.nVersion = 112;
    disk.hashPrev = hashPrev;
    disk.hashMerkleRoot = uint256(nSeed * 0x9e3779b97f4a7c15ULL);
    disk.nTime = 1445634720 + 30 * (unsigned int)nSeed;
    disk.nBits = nBits;
    disk.nNonce = (unsigned int)nSeed;
    disk.nHeight = nHeight;
    disk.nTx = 1 + (unsigned int)(nSeed % 7);
    disk.nStatus = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO | BLOCK_VALID_SCRIPTS;
    disk.nFile = (int)(nSeed % 3);
    disk.nDataPos = 8 + 1000 * (unsigned int)nSeed;
    disk.nUndoPos = 8 + 100 * (unsigned int)nSeed;
    const uint256 hashTarget = CBigNum().SetCompact(nBits).getuint256();
    while (disk.GetBlockHash() > hashTarget)
        disk.nNonce += 0x10000;
    return disk;
}

// The 'b' keys of a store in the order the load visits them (LevelDB's byte order).
inline bool KeyOrder(const uint256& a, const uint256& b) { return memcmp(a.begin(), b.begin(), 32) < 0; }

#endif // OSTRINE_TEST_SUPPORT_INDEXRECORDS_FIXTURE_H
