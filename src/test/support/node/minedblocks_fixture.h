// The committed chain of four small blocks mined at the proof-of-work limit
// (src/test/data/minedblocks.txt, written by tools/mineblocks): block 0 has no parent and each
// later one builds on the one before. Read once, then shared read-only.
#ifndef OSTRINE_TEST_SUPPORT_MINEDBLOCKS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_MINEDBLOCKS_FIXTURE_H

#include <vector>

#include "primitives/block.h"
#include "test/support/core/blockfile_fixture.h"
#include "test/support/core/setup_fixture.h"

inline const std::vector<CBlock>& MinedBlocks()
{
    static const std::vector<CBlock> blocks = ReadBlockFile(TestDataPath("minedblocks.txt"));
    return blocks;
}

#endif // OSTRINE_TEST_SUPPORT_MINEDBLOCKS_FIXTURE_H
