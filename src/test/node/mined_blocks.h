// The committed chain of four small blocks mined at the proof-of-work limit
// (src/test/data/mined_blocks.txt, written by tools/mine_blocks): block 0 has no parent and each
// later one builds on the one before.
#ifndef OSTRINE_TEST_NODE_MINED_BLOCKS_H
#define OSTRINE_TEST_NODE_MINED_BLOCKS_H

#include <vector>

#include "block.h"
#include "support/block_file_fixture.h"
#include "support/test_setup.h"

inline const std::vector<CBlock>& MinedBlocks()
{
    static const std::vector<CBlock> blocks = ReadBlockFile(TestDataPath("mined_blocks.txt"));
    return blocks;
}

#endif
