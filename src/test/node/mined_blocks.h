// The committed chain of four small blocks mined at the proof-of-work limit
// (src/test/data/mined_blocks.txt, written by tools/mine_blocks): block 0 has no parent and each
// later one builds on the one before.
#ifndef OSTRINE_TEST_NODE_MINED_BLOCKS_H
#define OSTRINE_TEST_NODE_MINED_BLOCKS_H

#include <fstream>
#include <string>
#include <vector>

#include "block.h"
#include "serialize.h"
#include "support/test_setup.h"
#include "util.h"
#include "version.h"

inline const std::vector<CBlock>& MinedBlocks()
{
    static const std::vector<CBlock> blocks = [] {
        std::vector<CBlock> v;
        std::ifstream in(TestDataPath("mined_blocks.txt"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            CDataStream ss(ParseHex(line), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CBlock block;
            ss >> block;
            v.push_back(block);
        }
        return v;
    }();
    return blocks;
}

#endif
