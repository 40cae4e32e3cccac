/*
 * Turns labelled block files into vectors or a label-keyed map, and serializes blocks back out as
 * framed records. Each chain accessor parses its file on first call into a function-local static,
 * so the returned references stay valid until static destruction at exit. Blocks drops the labels
 * and keeps file order.
 */
#include "test/support/node/chainfiles_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "net/protocol.h"
#include "test/support/core/blockfile_fixture.h"
#include "test/support/core/setup_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

std::vector<std::pair<std::string, CBlock> > ReadChainFile(const std::string& name)
{
    return ReadLabelledBlockFile(TestDataPath(name));
}

std::vector<CBlock> Blocks(const std::string& name)
{
    std::vector<CBlock> v;
    for (auto& item : ReadChainFile(name))
        v.push_back(item.second);
    return v;
}

const std::vector<CBlock>& LinearChain()
{
    static const std::vector<CBlock> v = Blocks("chainlinear.txt");
    return v;
}

const std::vector<CBlock>& ForkChain()
{
    static const std::vector<CBlock> v = Blocks("chainfork.txt");
    return v;
}

const std::map<std::string, CBlock>& BadBlocks()
{
    static const std::map<std::string, CBlock> m = [] {
        std::map<std::string, CBlock> r;
        // A label that occurs twice keeps its last block.
        for (auto& item : ReadChainFile("chainbad.txt"))
            r[item.first] = item.second;
        return r;
    }();
    return m;
}

void WriteBlockRecords(const boost::filesystem::path& path, const std::vector<CBlock>& blocks)
{
    FILE* file = fopen(path.string().c_str(), "wb");
    // A failed assertion returns from this function only, so the caller carries on.
    ASSERT_TRUE(file != nullptr);
    for (const CBlock& block : blocks) {
        // A new stream per block makes ss.size() the length of that block alone.
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << block;
        const uint32_t nSize = (uint32_t)ss.size();
        fwrite(pchMessageStart, 1, 4, file);
        // Shifts put the low byte first whatever the host's byte order: 300 becomes 2c 01 00 00.
        unsigned char size[4] = {(unsigned char)nSize, (unsigned char)(nSize >> 8), (unsigned char)(nSize >> 16), (unsigned char)(nSize >> 24)};
        fwrite(size, 1, 4, file);
        fwrite(ss.data(), 1, ss.size(), file);
    }
    fclose(file);
}
