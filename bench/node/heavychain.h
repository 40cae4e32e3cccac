// The chains the node benchmarks import and download as block files of "<message start> <size>
// <block>" records (as -loadblock reads them), and the heavy chain: 160 blocks of the test
// network, from height 24 on each with about 300 pay-to-key-hash transactions and 450 signatures
// (some 12 MB). It is built and mined the first time and kept in the build tree (bench-data/),
// which later runs of either benchmark read back. Single-threaded callers only.
#ifndef OSTRINE_BENCH_NODE_HEAVYCHAIN_H
#define OSTRINE_BENCH_NODE_HEAVYCHAIN_H

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "../benchutil.h"
#include "net/protocol.h"
#include "node/chainparams.h"
#include "node/validation.h"
#include "primitives/block.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "util/streams.h"
#include "util/version.h"

// The heavy chain: coinbases only up to height 21, then in every block a fan-out of the coinbase
// of 21 blocks before into HEAVY_FAN outputs, one-in-two-out spends of the previous block's
// fan-out and two-in-one-out spends of the previous block's such outputs.
constexpr int HEAVY_CHAIN_BLOCKS = 160;
constexpr int HEAVY_FAN = 150;
constexpr unsigned int HEAVY_THREADS = 6; // mining and signing; the machine is shared

// A chain as a block file of "<message start> <size> <block>" records, as -loadblock reads it.
struct ChainFile {
    boost::filesystem::path path;
    int nBlocks = 0;
    double dBytes = 0; // the blocks' serialized bytes, without the record heads
};

// Writes the records through a temporary file and a rename, so that an interrupted run leaves
// no half file behind.
inline bool WriteBlockFile(const boost::filesystem::path& path, const std::vector<CBlock>& blocks, ChainFile& chain)
{
    const std::string strTmp = path.string() + ".tmp";
    FILE* file = fopen(strTmp.c_str(), "wb");
    if (!file)
        return false;
    double dBytes = 0;
    bool fOk = true;
    for (const CBlock& block : blocks) {
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << block;
        unsigned char head[8];
        memcpy(head, pchMessageStart, 4);
        FixtureWriteLE32(head + 4, (uint32_t)ss.size());
        fOk = fOk && fwrite(head, 1, 8, file) == 8 && fwrite(ss.data(), 1, ss.size(), file) == ss.size();
        dBytes += ss.size();
    }
    fOk = (fclose(file) == 0) && fOk;
    if (!fOk || rename(strTmp.c_str(), path.string().c_str()) != 0)
        return false;
    chain.path = path;
    chain.nBlocks = (int)blocks.size();
    chain.dBytes = dBytes;
    return true;
}

// Reads a block file written by WriteBlockFile back; false on any record that does not parse.
inline bool ReadChainFile(const boost::filesystem::path& path, std::vector<CBlock>& blocks, ChainFile& chain)
{
    FILE* file = fopen(path.string().c_str(), "rb");
    if (!file)
        return false;
    blocks.clear();
    double dBytes = 0;
    bool fOk = true;
    unsigned char head[8];
    while (fOk && fread(head, 1, 8, file) == 8) {
        const uint32_t nSize = head[4] | (head[5] << 8) | (head[6] << 16) | ((uint32_t)head[7] << 24);
        if (memcmp(head, pchMessageStart, 4) != 0 || nSize < 80 || nSize > MAX_BLOCK_SIZE) {
            fOk = false;
            break;
        }
        std::vector<char> data(nSize);
        if (fread(data.data(), 1, nSize, file) != nSize) {
            fOk = false;
            break;
        }
        try {
            CDataStream ss(data, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            CBlock block;
            ss >> block;
            blocks.push_back(block);
        } catch (const std::exception&) {
            fOk = false;
        }
        dBytes += nSize;
    }
    fclose(file);
    chain.path = path;
    chain.nBlocks = (int)blocks.size();
    chain.dBytes = dBytes;
    return fOk;
}

// Signs the inputs of the transactions on HEAVY_THREADS threads, a transaction per thread at a
// time (an input's signature hash reads the other inputs of its transaction).
inline bool SignHeavyTransactions(std::vector<CTransaction>& vtx, const std::vector<std::vector<CScript> >& vFrom)
{
    FixtureKeyStore(); // built before the threads share it
    std::atomic<size_t> nNext(0);
    std::atomic<bool> fOk(true);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < HEAVY_THREADS; t++) {
        threads.emplace_back([&] {
            for (size_t i = nNext++; i < vtx.size() && fOk; i = nNext++)
                for (unsigned int nIn = 0; nIn < vtx[i].vin.size(); nIn++)
                    if (!SignSignature(FixtureKeyStore(), vFrom[i][nIn], vtx[i], nIn))
                        fOk = false;
        });
    }
    for (std::thread& th : threads)
        th.join();
    return fOk;
}

// Builds and mines the heavy chain on the genesis block. Every input spends an output of an
// earlier block, so a block's transactions are signed together before it is mined.
inline bool BuildHeavyChain(std::vector<CBlock>& blocks, std::string& strError)
{
    const int64_t nFanValue = FIXTURE_BLOCK_VALUE / HEAVY_FAN;
    std::vector<CScript> vPay;
    for (int n = 0; n < 8; n++)
        vPay.push_back(FixtureP2PKH(n));
    std::vector<CTransaction> vCoinbase(HEAVY_CHAIN_BLOCKS + 1);
    std::vector<CTransaction> vFanPrev, vSplitPrev;
    uint256 hashPrev = CreateGenesisBlock(true).GetHash();
    const BenchClock::time_point start = BenchClock::now();
    for (int h = 1; h <= HEAVY_CHAIN_BLOCKS; h++) {
        std::vector<CTransaction> vtx;
        std::vector<std::vector<CScript> > vFrom;
        auto add = [&](const std::vector<std::pair<const CTransaction*, unsigned int> >& vIn, const std::vector<CTxOut>& vOut) {
            CTransaction tx;
            std::vector<CScript> vScripts;
            for (const auto& in : vIn) {
                tx.vin.push_back(CTxIn(COutPoint(in.first->GetHash(), in.second)));
                vScripts.push_back(in.first->vout[in.second].scriptPubKey);
            }
            tx.vout = vOut;
            vtx.push_back(tx);
            vFrom.push_back(vScripts);
        };
        std::vector<CTransaction> vFan, vSplit;
        if (h > 21) {
            std::vector<CTxOut> vOut;
            for (int i = 0; i < HEAVY_FAN; i++)
                vOut.push_back(CTxOut(nFanValue, vPay[i % 8]));
            add({{&vCoinbase[h - 21], 0}}, vOut);
        }
        for (int i = 0; i < (h > 22 ? HEAVY_FAN : 0); i++)
            add({{&vFanPrev[0], (unsigned int)i}},
                {CTxOut(nFanValue / 2, vPay[(i + 1) % 8]), CTxOut(nFanValue - nFanValue / 2, vPay[(i + 2) % 8])});
        for (int i = 0; i < (h > 23 ? HEAVY_FAN : 0); i++)
            add({{&vSplitPrev[i], 0}, {&vSplitPrev[i], 1}}, {CTxOut(nFanValue, vPay[(i + 3) % 8])});
        if (!SignHeavyTransactions(vtx, vFrom)) {
            strError = "cannot sign the heavy chain";
            return false;
        }
        if (h > 21)
            vFan.push_back(vtx[0]);
        if (h > 22)
            vSplit.assign(vtx.begin() + 1, vtx.begin() + 1 + HEAVY_FAN);
        vCoinbase[h] = FixtureCoinbase(h, FIXTURE_BLOCK_VALUE, "heavy");
        vtx.insert(vtx.begin(), vCoinbase[h]);
        CBlock block = MakeFixtureBlock(hashPrev, FixtureTimeAt(h), vtx);
        if (!MineFixtureBlock(block, HEAVY_THREADS)) {
            strError = "cannot mine the heavy chain";
            return false;
        }
        blocks.push_back(block);
        hashPrev = block.GetHash();
        vFanPrev.swap(vFan);
        vSplitPrev.swap(vSplit);
    }
    fprintf(stderr, "built the heavy chain of %d blocks in %.1f s\n", HEAVY_CHAIN_BLOCKS, SecondsSince(start));
    return true;
}

// The heavy chain from its block file in the build tree, built there when it is missing or does
// not match the parameters above.
inline ChainFile HeavyChain(std::string& strError)
{
    ChainFile chain;
    const boost::filesystem::path dirCache = OSTRINE_BENCH_CACHE_DIR;
    boost::system::error_code ec;
    boost::filesystem::create_directories(dirCache, ec);
    const boost::filesystem::path path =
        dirCache / ("heavy-" + std::to_string(HEAVY_CHAIN_BLOCKS) + "-" + std::to_string(HEAVY_FAN) + ".dat");
    std::vector<CBlock> blocks;
    if (ReadChainFile(path, blocks, chain) && chain.nBlocks == HEAVY_CHAIN_BLOCKS) {
        uint256 hashPrev = CreateGenesisBlock(true).GetHash();
        bool fLinked = true;
        for (const CBlock& block : blocks) {
            fLinked = fLinked && block.hashPrevBlock == hashPrev;
            hashPrev = block.GetHash();
        }
        if (fLinked)
            return chain;
    }
    fprintf(stderr, "building the heavy chain into %s\n", path.string().c_str());
    blocks.clear();
    if (!BuildHeavyChain(blocks, strError))
        return chain;
    if (!WriteBlockFile(path, blocks, chain))
        strError = "cannot write the heavy chain's block file";
    return chain;
}

#endif // OSTRINE_BENCH_NODE_HEAVYCHAIN_H
