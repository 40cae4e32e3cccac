// A test-network node core over memory stores with block files in the test's data directory,
// for tests of the committed fixture chains (test/support/node/chainfiles_fixture.h). NodeEnv
// resets every chain global on construction and destruction, so each test starts from the
// genesis block alone; it takes cs_main itself, from the test's thread.
#ifndef OSTRINE_TEST_SUPPORT_NODEENV_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_NODEENV_FIXTURE_H

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include "node/main.h"
#include "node/nodestores.h"
#include "net/protocol.h"
#include "node/synccheckpoint.h"
#include "test/support/node/chainfiles_fixture.h"
#include "util/util.h"
#include "util/version.h"

// Test programs that use the node run on the test network from their first test on, so the
// debug log (opened once, in the network's directory) is the one LogTail reads.
class TestnetEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        SetArg("-testnet", "1");
        ClearDatadirCache();
        fTestNet = true;
        SelectChainParams(true);
    }
};
inline ::testing::Environment* const ptestnetEnvironment = ::testing::AddGlobalTestEnvironment(new TestnetEnvironment);

class NodeEnv
{
public:
    NodeEnv()
    {
        SetArg("-testnet", "1");
        ClearDatadirCache();
        fTestNet = true;
        SelectChainParams(true);
        Reset();
        OpenNodeStores(CNodeStoreOptions::InMemory());
        EXPECT_TRUE(LoadBlockIndex());
        EXPECT_TRUE(InitBlockIndex());
    }
    ~NodeEnv() { Reset(); }
    NodeEnv(const NodeEnv&) = delete;
    NodeEnv& operator=(const NodeEnv&) = delete;

    // Offers a block as if read from a file (no peer); the state is returned through stateOut.
    static bool Process(const CBlock& blockIn, CValidationState* pstateOut = nullptr)
    {
        CBlock block = blockIn;
        CValidationState state;
        LOCK(cs_main);
        const bool fRet = ProcessBlock(state, nullptr, &block);
        if (pstateOut)
            *pstateOut = state;
        return fRet;
    }

    static void ProcessAll(const std::vector<CBlock>& blocks, size_t nCount = (size_t)-1)
    {
        for (size_t i = 0; i < blocks.size() && i < nCount; i++)
            ASSERT_TRUE(Process(blocks[i])) << "block " << i;
    }

    static CCoinsStats Stats()
    {
        pcoinsTip->Flush();
        CCoinsStats stats;
        EXPECT_TRUE(pcoinsTip->GetStats(stats));
        return stats;
    }

    // Empties every chain global and deletes the stores and the block files.
    static void Reset() { ResetNodeCoreForTesting(); }
};

#endif // OSTRINE_TEST_SUPPORT_NODEENV_FIXTURE_H
