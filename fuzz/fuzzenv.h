// The node core a fuzz target runs against: the test network over memory stores, with the
// committed linear fixture chain (src/test/data/chainlinear.txt) as its best chain, block files
// in a temporary data directory and the clock mocked to just after the fixture's tip.
// Every function here takes cs_main itself; call them from the fuzzing thread only.
#ifndef OSTRINE_FUZZ_FUZZ_ENV_H
#define OSTRINE_FUZZ_FUZZ_ENV_H

#include "primitives/block.h"
#include "msgframes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz
{
// Our "version" nonce at the start of every input, so that an input may name it (a peer that
// sends it back is a connection to ourselves).
const uint64_t LOCAL_HOST_NONCE = 0x5eed5eed5eedULL;

// The time every input starts at: two minutes after the fixture's last block, so the node is
// out of initial download and every fixture block is acceptable.
int64_t BaseTime();

// Makes the data directory, selects the test network and builds the base chain. The node's log
// goes nowhere unless OSTRINE_FUZZ_LOG is set in the environment (then to standard output).
void SetupProcess();

// Puts every global the message handlers change back to the base state; called after every
// input, so that the next one starts from it and the process ends in it (orphans are held by
// owning pointers in maps that static destruction frees without their entries). Cheap (clearing
// maps) unless an input got blocks into the block index: then the stores and the block files are
// rebuilt from the fixture chain.
void ResetAfterInput();

// "version" (a current full node at the fixture's height, nonce 42) and "verack" framed, as a
// peer opens the conversation.
std::vector<Bytes> HandshakeFrames();

// The committed fixture chains, read once.
const std::vector<CBlock>& LinearChain();
const std::vector<CBlock>& FixtureBlocks(const std::string& strFile);
} // namespace fuzz

#endif // OSTRINE_FUZZ_FUZZ_ENV_H
