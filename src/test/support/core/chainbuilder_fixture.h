// Building test-network chains from fixed keys (test/support/core/keys_fixture.h): blocks at the
// proof-of-work limit 40 s apart from the genesis time, coinbases and signed spends, and the
// batch-hash nonce search. Shared by tools/minechains, tools/minegenesis (the header bytes) and
// the download benchmark; nothing here holds state or a lock (the fixture key store takes its
// own).
#ifndef OSTRINE_TEST_SUPPORT_CHAINBUILDER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_CHAINBUILDER_FIXTURE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/bignum.h"
#include "primitives/block.h"
#include "crypto/hash9.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "test/support/core/keys_fixture.h"
#include "primitives/transaction.h"
#include "util/util.h"
#include "util/version.h"

const int64_t FIXTURE_BLOCK_VALUE = 30000000000LL;
const unsigned int FIXTURE_T0 = 1373481000; // test network genesis time
const unsigned int FIXTURE_LIMIT_BITS = 0x1e0fffff;

inline unsigned int FixtureTimeAt(int nHeight) { return FIXTURE_T0 + 40 * nHeight; }

inline void FixtureWriteLE32(unsigned char* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(n >> (8 * i));
}

// The 80 header bytes the block hash is taken over.
inline void FixtureHeaderBytes(const CBlockHeader& h, unsigned char* p)
{
    FixtureWriteLE32(p, (uint32_t)h.nVersion);
    memcpy(p + 4, h.hashPrevBlock.begin(), 32);
    memcpy(p + 36, h.hashMerkleRoot.begin(), 32);
    FixtureWriteLE32(p + 68, h.nTime);
    FixtureWriteLE32(p + 72, h.nBits);
    FixtureWriteLE32(p + 76, h.nNonce);
}

// Finds a nonce meeting the block's own target with the batch hash on nThreads threads (0: every
// core). False when no nonce of the 32-bit range meets it.
inline bool MineFixtureBlock(CBlock& block, unsigned int nThreads = 0)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(block.nBits);
    const uint256 target = bnTarget.getuint256();
    if (nThreads == 0)
        nThreads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<bool> fFound(false);
    std::atomic<uint32_t> nFound(0);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            const unsigned int BATCH = 64;
            std::vector<unsigned char> data(80 * BATCH);
            unsigned char out[32 * BATCH];
            for (uint64_t base = (uint64_t)t * BATCH; base < 0x100000000ULL && !fFound; base += (uint64_t)nThreads * BATCH) {
                CBlockHeader h = block;
                for (unsigned int i = 0; i < BATCH; i++) {
                    h.nNonce = (uint32_t)(base + i);
                    FixtureHeaderBytes(h, &data[80 * i]);
                }
                Hash9DigestMany(data.data(), 80, BATCH, out);
                for (unsigned int i = 0; i < BATCH; i++) {
                    uint256 hash;
                    memcpy(hash.begin(), out + 32 * i, 32);
                    if (hash <= target) {
                        if (!fFound.exchange(true))
                            nFound = (uint32_t)(base + i);
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    block.nNonce = nFound;
    return fFound && block.GetHash() <= target;
}

inline std::string FixtureBlockHex(const CBlock& block)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

// A coinbase of nValue to fixture key 0 whose script carries the height and a tag.
inline CTransaction FixtureCoinbase(int nHeight, int64_t nValue, const std::string& strTag = "fx")
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].scriptSig = CScript() << nHeight << std::vector<unsigned char>(strTag.begin(), strTag.end());
    tx.vout.push_back(CTxOut(nValue, FixtureP2PKH(0)));
    return tx;
}

// A transaction spending the given outputs to the given outputs, signed by the fixture keys.
// False when an input is not the fixture keys' to sign.
inline bool FixtureSpend(const std::vector<std::pair<const CTransaction*, unsigned int> >& vIn, const std::vector<CTxOut>& vOut,
                         CTransaction& tx, int nVersion = 1, const std::string& strComment = "")
{
    tx = CTransaction();
    tx.nVersion = nVersion;
    tx.strTxComment = strComment;
    for (const auto& in : vIn)
        tx.vin.push_back(CTxIn(COutPoint(in.first->GetHash(), in.second)));
    tx.vout = vOut;
    for (unsigned int i = 0; i < vIn.size(); i++)
        if (!SignSignature(FixtureKeyStore(), *vIn[i].first, tx, i))
            return false;
    return true;
}

inline CBlock MakeFixtureBlock(const uint256& hashPrev, unsigned int nTime, const std::vector<CTransaction>& vtx, int nVersion = 112)
{
    CBlock block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.nTime = nTime;
    block.nBits = FIXTURE_LIMIT_BITS;
    block.vtx = vtx;
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}

#endif // OSTRINE_TEST_SUPPORT_CHAINBUILDER_FIXTURE_H
