// A test-network node core over memory stores with block files in the test's data directory,
// and the committed fixture chains (src/test/data/chain_*.txt, mined by tools/mine_chains).
// NodeEnv resets every chain global on construction and destruction, so each test starts from
// the genesis block alone.
#ifndef OSTRINE_TEST_NODE_NODE_ENV_H
#define OSTRINE_TEST_NODE_NODE_ENV_H

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include "node/main.h"
#include "node/nodestores.h"
#include "net/protocol.h"
#include "node/synccheckpoint.h"
#include "test/support/blockfile_fixture.h"
#include "test/support/setup_fixture.h"
#include "util/util.h"
#include "util/version.h"

inline std::vector<std::pair<std::string, CBlock> > ReadChainFile(const std::string& name)
{
    return ReadLabelledBlockFile(TestDataPath(name));
}

inline std::vector<CBlock> Blocks(const std::string& name)
{
    std::vector<CBlock> v;
    for (auto& item : ReadChainFile(name))
        v.push_back(item.second);
    return v;
}

inline const std::vector<CBlock>& LinearChain()
{
    static const std::vector<CBlock> v = Blocks("chainlinear.txt");
    return v;
}
inline const std::vector<CBlock>& ForkChain()
{
    static const std::vector<CBlock> v = Blocks("chainfork.txt");
    return v;
}
inline const std::map<std::string, CBlock>& BadBlocks()
{
    static const std::map<std::string, CBlock> m = [] {
        std::map<std::string, CBlock> r;
        for (auto& item : ReadChainFile("chainbad.txt"))
            r[item.first] = item.second;
        return r;
    }();
    return m;
}

// Writes blocks as block-file records (message start, size, block) to path.
inline void WriteBlockRecords(const boost::filesystem::path& path, const std::vector<CBlock>& blocks)
{
    FILE* file = fopen(path.string().c_str(), "wb");
    ASSERT_TRUE(file != nullptr);
    for (const CBlock& block : blocks) {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << block;
        const uint32_t nSize = (uint32_t)ss.size();
        fwrite(pchMessageStart, 1, 4, file);
        unsigned char size[4] = {(unsigned char)nSize, (unsigned char)(nSize >> 8), (unsigned char)(nSize >> 16), (unsigned char)(nSize >> 24)};
        fwrite(size, 1, 4, file);
        fwrite(ss.data(), 1, ss.size(), file);
    }
    fclose(file);
}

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

#endif
