// One-off tool that chose the genesis blocks' constants: the output key, the coinbase headline
// whose block meets the target with a fixed nonce, and the first qualifying nonce from a start
// value. Built with the tree, never run by the node, the tests or CI.
//
//   minegenesis key
//       Makes a fresh uncompressed key pair and prints only the public key; the secret is
//       dropped with the key object and never printed or stored.
//   minegenesis headline PUBKEYHEX TIME NONCE TEMPLATE [THREADS]
//       TEMPLATE is a 72-byte text with one run of '#': the run is filled with a zero-padded
//       counter from 0 until the block with this time and nonce meets the target.
//   minegenesis nonce PUBKEYHEX TIME START TEXT [THREADS]
//       Searches nonces upward from START for the first one whose block meets the target.
//
// Each result prints the text, key, time, nonce, Merkle root and block hash.
#include "crypto/bignum.h"
#include "crypto/hash.h"
#include "crypto/key.h"
#include "primitives/block.h"
#include "script/script.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/core/genesis_fixture.h"
#include "util/util.h"

#include "crypto/hash9.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t HEADLINE_SIZE = 72;
const size_t BATCH = 64; // headers hashed per Hash9DigestMany call

// The header hash must meet both the expanded compact target and the proof-of-work limit.
uint256 Target()
{
    CBigNum bnTarget;
    bnTarget.SetCompact(GENESIS_FIXTURE_BITS);
    uint256 target = bnTarget.getuint256();
    uint256 limit = ~uint256(0) >> 20;
    return std::min(target, limit);
}

void PrintResult(const std::string& strText, const std::vector<unsigned char>& vchPubKey, uint32_t nTime, uint32_t nNonce)
{
    CBlock block = MakeGenesisBlock(strText, vchPubKey, nTime, nNonce);
    printf("text:        \"%s\" (%zu bytes)\n", strText.c_str(), strText.size());
    printf("public key:  %s\n", HexStr(vchPubKey).c_str());
    printf("time:        %u\n", nTime);
    printf("nonce:       %u\n", nNonce);
    printf("merkle root: 0x%s\n", block.hashMerkleRoot.GetHex().c_str());
    printf("block hash:  0x%s\n", block.GetHash().GetHex().c_str());
    printf("meets target: %s\n", block.GetHash() <= Target() ? "yes" : "no");
}

int ThreadCount(int argc, char** argv, int nIndex)
{
    if (argc > nIndex)
        return std::max(1, atoi(argv[nIndex]));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string FillTemplate(const std::string& strTemplate, size_t nPos, size_t nLen, uint64_t nCounter)
{
    std::string str = strTemplate;
    for (size_t i = 0; i < nLen; i++) {
        str[nPos + nLen - 1 - i] = (char)('0' + nCounter % 10);
        nCounter /= 10;
    }
    return str;
}

int MineHeadline(const std::vector<unsigned char>& vchPubKey, uint32_t nTime, uint32_t nNonce,
                 const std::string& strTemplate, int nThreads)
{
    size_t nPos = strTemplate.find('#');
    size_t nLen = nPos == std::string::npos ? 0 : strTemplate.find_first_not_of('#', nPos);
    nLen = nPos == std::string::npos ? 0 : (nLen == std::string::npos ? strTemplate.size() : nLen) - nPos;
    if (strTemplate.size() != HEADLINE_SIZE || nLen == 0 || strTemplate.find('#', nPos + nLen) != std::string::npos) {
        fprintf(stderr, "template must be %zu bytes with one run of '#' (got %zu bytes)\n", HEADLINE_SIZE, strTemplate.size());
        return 1;
    }
    uint64_t nMax = 1;
    for (size_t i = 0; i < nLen && nMax < (1ULL << 60); i++)
        nMax *= 10;

    const uint256 target = Target();
    std::atomic<uint64_t> nNext{0};
    std::atomic<bool> fFound{false};
    std::mutex mtx;
    uint64_t nBest = UINT64_MAX;
    auto work = [&] {
        std::vector<unsigned char> headers(80 * BATCH), digests(32 * BATCH);
        std::vector<uint64_t> counters(BATCH);
        while (!fFound) {
            uint64_t nStart = nNext.fetch_add(BATCH);
            if (nStart >= nMax)
                return;
            size_t n = (size_t)std::min<uint64_t>(BATCH, nMax - nStart);
            for (size_t i = 0; i < n; i++) {
                counters[i] = nStart + i;
                CBlock block = MakeGenesisBlock(FillTemplate(strTemplate, nPos, nLen, counters[i]), vchPubKey, nTime, nNonce);
                FixtureHeaderBytes(block, &headers[80 * i]);
            }
            Hash9DigestMany(headers.data(), 80, n, digests.data());
            for (size_t i = 0; i < n; i++) {
                uint256 hash;
                memcpy(hash.begin(), &digests[32 * i], 32);
                if (hash <= target) {
                    std::lock_guard<std::mutex> lock(mtx);
                    nBest = std::min(nBest, counters[i]);
                    fFound = true;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < nThreads; i++)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    if (nBest == UINT64_MAX) {
        fprintf(stderr, "no counter value gives a qualifying block\n");
        return 1;
    }
    // Another thread may have found a later counter first; the lowest one found wins.
    PrintResult(FillTemplate(strTemplate, nPos, nLen, nBest), vchPubKey, nTime, nNonce);
    return 0;
}

int MineNonce(const std::vector<unsigned char>& vchPubKey, uint32_t nTime, uint32_t nStartNonce,
              const std::string& strText, int nThreads)
{
    if (strText.size() != HEADLINE_SIZE) {
        fprintf(stderr, "text must be %zu bytes (got %zu)\n", HEADLINE_SIZE, strText.size());
        return 1;
    }
    const uint256 target = Target();
    const CBlock genesis = MakeGenesisBlock(strText, vchPubKey, nTime, 0);
    // Nonces are handed out in batches in order; the search ends once every batch below the
    // best qualifying nonce has been hashed, so the result is the first from the start.
    std::atomic<uint64_t> nNext{nStartNonce};
    std::atomic<uint64_t> nBest{UINT64_MAX};
    auto work = [&] {
        std::vector<unsigned char> headers(80 * BATCH), digests(32 * BATCH);
        CBlockHeader header = genesis;
        while (true) {
            uint64_t nFirst = nNext.fetch_add(BATCH);
            if (nFirst > 0xffffffffULL || nFirst >= nBest)
                return;
            size_t n = (size_t)std::min<uint64_t>(BATCH, 0x100000000ULL - nFirst);
            for (size_t i = 0; i < n; i++) {
                header.nNonce = (uint32_t)(nFirst + i);
                FixtureHeaderBytes(header, &headers[80 * i]);
            }
            Hash9DigestMany(headers.data(), 80, n, digests.data());
            for (size_t i = 0; i < n; i++) {
                uint256 hash;
                memcpy(hash.begin(), &digests[32 * i], 32);
                if (hash <= target) {
                    uint64_t nFound = nFirst + i;
                    uint64_t nOld = nBest.load();
                    while (nFound < nOld && !nBest.compare_exchange_weak(nOld, nFound)) {
                    }
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < nThreads; i++)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    if (nBest == UINT64_MAX) {
        fprintf(stderr, "no qualifying nonce up to 2^32 - 1\n");
        return 1;
    }
    PrintResult(strText, vchPubKey, nTime, (uint32_t)nBest.load());
    return 0;
}

int Usage()
{
    fprintf(stderr,
            "usage: minegenesis key\n"
            "       minegenesis headline PUBKEYHEX TIME NONCE TEMPLATE [THREADS]\n"
            "       minegenesis nonce PUBKEYHEX TIME START TEXT [THREADS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string strMode = argv[1];
    if (strMode == "key") {
        CKey key;
        key.MakeNewKey(false);
        printf("%s\n", HexStr(key.GetPubKey().Raw()).c_str());
        return 0;
    }
    if (argc < 6)
        return Usage();
    std::vector<unsigned char> vchPubKey = ParseHex(argv[2]);
    if (vchPubKey.size() != 65 || vchPubKey[0] != 0x04) {
        fprintf(stderr, "the public key must be 65 bytes, uncompressed (04...)\n");
        return 1;
    }
    uint32_t nTime = (uint32_t)strtoul(argv[3], nullptr, 10);
    uint32_t nNumber = (uint32_t)strtoul(argv[4], nullptr, 10);
    int nThreads = ThreadCount(argc, argv, 6);
    if (strMode == "headline")
        return MineHeadline(vchPubKey, nTime, nNumber, argv[5], nThreads);
    if (strMode == "nonce")
        return MineNonce(vchPubKey, nTime, nNumber, argv[5], nThreads);
    return Usage();
}
