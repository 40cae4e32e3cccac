// The committed fixture chains of the test network (src/test/data/chain*.txt, mined by
// tools/minechains), read once per process and then shared read-only, and block files written
// from blocks as the node imports them.
#ifndef OSTRINE_TEST_SUPPORT_CHAINFILES_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_CHAINFILES_FIXTURE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "primitives/block.h"

// The labelled blocks of a file in src/test/data, in order.
std::vector<std::pair<std::string, CBlock> > ReadChainFile(const std::string& name);

// The blocks of a file in src/test/data, in order.
std::vector<CBlock> Blocks(const std::string& name);

// Blocks 1..60 on the genesis block.
const std::vector<CBlock>& LinearChain();
// Blocks 59..61 on linear block 58, one more than the linear chain.
const std::vector<CBlock>& ForkChain();
// Blocks at height 61 on linear block 60, each breaking one rule, by name.
const std::map<std::string, CBlock>& BadBlocks();

// Writes blocks as block-file records (message start, size, block) to path; a file that cannot
// be written is a test failure.
void WriteBlockRecords(const boost::filesystem::path& path, const std::vector<CBlock>& blocks);

#endif // OSTRINE_TEST_SUPPORT_CHAINFILES_FIXTURE_H
