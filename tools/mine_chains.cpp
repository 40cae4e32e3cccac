// Mines the committed fixture chains of the node-core tests on the test network, at the
// proof-of-work limit with blocks 40 s apart, paying fixed keys (test/support/fixture_keys.h):
//   chain_linear.txt  blocks 1..60 on the genesis block: coinbase spends at depth 21 and more,
//                     pay-to-key-hash, a 2-of-3 pay-to-script-hash multisig spend, a version-2
//                     transaction with a comment, spends of outputs made in the same block;
//   chain_fork.txt    blocks 59..61 on block 58, one more than the linear chain, whose block 59
//                     spends an output that linear block 59 spends elsewhere;
//   chain_bad.txt     "<name> <hex>" blocks at height 61 on linear block 60, each breaking one
//                     rule of the block checks, acceptance or connection.
// Usage: mine_chains <output directory>. Uses every core; nothing is read from the network.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bignum.h"
#include "block.h"
#include "crypto/hash9.h"
#include "keystore.h"
#include "node/chainparams.h"
#include "node/validation.h"
#include "script.h"
#include "serialize.h"
#include "test/support/fixture_keys.h"
#include "util.h"
#include "version.h"

namespace {
// Amount in each good block's coinbase. The spends below are written as differences from it, so
// changing it changes the change outputs and the fee of block 22.
const int64_t BLOCK_VALUE = 30000000000LL;
const unsigned int T0 = 1373481000; // test network genesis time
const unsigned int LIMIT_BITS = 0x1e0fffff;

// Block times rise by a fixed 40 seconds from the genesis time, so height 1 gives 1373481040 and
// height 60 gives 1373483400.
unsigned int TimeAt(int nHeight) { return T0 + 40 * nHeight; }

// Shifting out the bytes, lowest first, gives the same result on any host: 0x1e0fffff becomes ff
// ff 0f 1e.
void WriteLE32(unsigned char* p, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(n >> (8 * i));
}

// Lays out the 80 bytes that are hashed: 4 + 32 + 32 + 4 + 4 + 4. The caller provides room for all
// 80. Order and widths must match what the block's own GetHash covers, or the nonce found by Mine
// fails its final check.
void HeaderBytes(const CBlockHeader& h, unsigned char* p)
{
    WriteLE32(p, (uint32_t)h.nVersion);
    memcpy(p + 4, h.hashPrevBlock.begin(), 32);
    memcpy(p + 36, h.hashMerkleRoot.begin(), 32);
    WriteLE32(p + 68, h.nTime);
    WriteLE32(p + 72, h.nBits);
    WriteLE32(p + 76, h.nNonce);
}

// Finds a nonce meeting the block's own target with the batch hash on every core.
void Mine(CBlock& block)
{
    // The target comes from the block's own bits, so a block with altered bits is still mined to
    // what it claims. For 0x1e0fffff the target is 0x0fffff shifted up 27 bytes, just under 2^236,
    // so about one hash in 2^20 qualifies.
    CBigNum bnTarget;
    bnTarget.SetCompact(block.nBits);
    const uint256 target = bnTarget.getuint256();
    // hardware_concurrency may return 0 when the count is unknown; at least one thread must run.
    const unsigned int nThreads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<bool> fFound(false);
    std::atomic<uint32_t> nFound(0);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            const unsigned int BATCH = 64;
            std::vector<unsigned char> data(80 * BATCH);
            unsigned char out[32 * BATCH];
            // Threads take interleaved batches without sharing a counter: with 4 threads, thread 1
            // tries nonces 64..127, then 320..383. The 64-bit base can pass 2^32 and end the loop,
            // where a 32-bit one would wrap round and repeat.
            for (uint64_t base = (uint64_t)t * BATCH; base < 0x100000000ULL && !fFound; base += (uint64_t)nThreads * BATCH) {
                // Each thread changes the nonce in its own header copy; the shared block is only
                // read until the threads are joined.
                CBlockHeader h = block;
                for (unsigned int i = 0; i < BATCH; i++) {
                    h.nNonce = (uint32_t)(base + i);
                    HeaderBytes(h, &data[80 * i]);
                }
                Hash9DigestMany(data.data(), 80, BATCH, out);
                for (unsigned int i = 0; i < BATCH; i++) {
                    uint256 hash;
                    memcpy(hash.begin(), out + 32 * i, 32);
                    if (hash <= target) {
                        // Only the first thread to flip the flag stores its nonce, so a later find
                        // cannot overwrite it. The winner depends on timing and need not be the
                        // lowest nonce, so a new run can give other hashes for this block and
                        // those built on it.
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
    // Hashing again through the block itself catches both an exhausted search, where the nonce is
    // still 0, and any difference between HeaderBytes or the batch hash and GetHash.
    if (block.GetHash() > target) {
        fprintf(stderr, "mining failed\n");
        exit(1);
    }
}

std::string Hex(const CBlock& block)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

// The single input keeps its default null outpoint, which is what makes this a coinbase. The
// height in its script keeps coinbases of different blocks distinct, and the tag does so for two
// at the same height.
CTransaction Coinbase(int nHeight, int64_t nValue, const std::string& strTag = "fx")
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].scriptSig = CScript() << nHeight << std::vector<unsigned char>(strTag.begin(), strTag.end());
    tx.vout.push_back(CTxOut(nValue, FixtureP2PKH(0)));
    return tx;
}

// Filled on the first call and shared by all signing. The redeem script is needed beside the keys,
// because a pay-to-script-hash output holds only the script's hash. Called from the main thread
// only, so the flag needs no lock.
CBasicKeyStore& Keys()
{
    static CBasicKeyStore keystore;
    static bool fInit = false;
    if (!fInit) {
        for (int i = 0; i < 8; i++)
            keystore.AddKey(FixtureKey(i));
        keystore.AddCScript(FixtureMultisigRedeem());
        fInit = true;
    }
    return keystore;
}

// A transaction spending the given outputs (signed by the fixture keys) to the given outputs.
CTransaction Spend(const std::vector<std::pair<const CTransaction*, unsigned int> >& vIn, const std::vector<CTxOut>& vOut,
                   int nVersion = 1, const std::string& strComment = "")
{
    CTransaction tx;
    tx.nVersion = nVersion;
    tx.strTxComment = strComment;
    for (const auto& in : vIn)
        tx.vin.push_back(CTxIn(COutPoint(in.first->GetHash(), in.second)));
    tx.vout = vOut;
    // Signing waits until the version, comment, inputs and outputs are all set, since a signature
    // covers the transaction's contents. Input i of tx belongs to vIn[i], so both must keep the
    // same order.
    for (unsigned int i = 0; i < vIn.size(); i++) {
        if (!SignSignature(Keys(), *vIn[i].first, tx, i)) {
            fprintf(stderr, "signing failed\n");
            exit(1);
        }
    }
    return tx;
}

// Returns an unmined block whose Merkle root fits vtx. Header fields may still be altered
// afterwards, but only before Mine, as any later change gives another hash.
CBlock MakeBlock(const uint256& hashPrev, unsigned int nTime, const std::vector<CTransaction>& vtx, int nVersion = 112)
{
    CBlock block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.nTime = nTime;
    block.nBits = LIMIT_BITS;
    block.vtx = vtx;
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: mine_chains <output directory>\n");
        return 2;
    }
    const std::string strDir = argv[1];
    fTestNet = true;
    SelectChainParams(true);

    const CBlock genesis = CreateGenesisBlock(true);
    // Every chain below descends from this hash, so a mismatch ends the run before any mining is
    // done.
    if (genesis.GetHash() != hashGenesisBlock) {
        fprintf(stderr, "genesis mismatch\n");
        return 1;
    }

    std::vector<CBlock> vLinear;
    // Indexed by height, so entry 0 stays empty. Sized once, which keeps the pointers handed to
    // Spend valid.
    std::vector<CTransaction> vCoinbase(62);
    uint256 hashPrev = genesis.GetHash();
    // Transactions carried between heights.
    CTransaction tx1, tx2, tx3, tx4, tx6;
    for (int h = 1; h <= 60; h++) {
        std::vector<CTransaction> vtx;
        int64_t nFees = 0;
        // The outputs are 1,000,000,000, 2,000,000,000 and 26,999,999,000, together 29,999,999,000
        // of the 30,000,000,000 spent, which leaves a fee of 1,000.
        if (h == 22) {
            // Coinbase of block 1 at depth 21: to key 1, to the 2-of-3 multisig, change to key 0.
            tx1 = Spend({{&vCoinbase[1], 0}},
                        {CTxOut(1000000000, FixtureP2PKH(1)), CTxOut(2000000000, FixtureP2SH()),
                         CTxOut(BLOCK_VALUE - 3000000000LL - 1000, FixtureP2PKH(0))});
            vtx.push_back(tx1);
            nFees = 1000; // not claimable before height 2,881
        } else if (h == 23) {
            tx2 = Spend({{&tx1, 1}}, {CTxOut(2000000000, FixtureP2PKH(5))});
            tx3 = Spend({{&tx1, 0}}, {CTxOut(1000000000, FixtureP2PKH(0))}, 2, "fixture payment with a comment");
            vtx.push_back(tx2);
            vtx.push_back(tx3);
        } else if (h == 24) {
            // Two inputs, then a spend of its output in the same block.
            tx4 = Spend({{&tx2, 0}, {&vCoinbase[2], 0}}, {CTxOut(BLOCK_VALUE + 2000000000LL, FixtureP2PKH(6))});
            // Must follow tx4 in the block, because its input exists only once tx4 has been
            // applied.
            const CTransaction tx5 = Spend({{&tx4, 0}}, {CTxOut(BLOCK_VALUE + 2000000000LL, FixtureP2PKH(7))});
            vtx.push_back(tx4);
            vtx.push_back(tx5);
        } else if (h == 57) {
            // Block 57 lies below the fork point, so both branches can spend these outputs. Linear
            // block 59 spends the first two, and fork block 59 sends the first one to another key.
            tx6 = Spend({{&vCoinbase[3], 0}},
                        {CTxOut(1000000000, FixtureP2PKH(1)), CTxOut(1000000000, FixtureP2PKH(1)),
                         CTxOut(BLOCK_VALUE - 2000000000LL, FixtureP2PKH(0))});
            vtx.push_back(tx6);
        } else if (h == 59) {
            vtx.push_back(Spend({{&tx6, 0}}, {CTxOut(1000000000, FixtureP2PKH(2))}));
            vtx.push_back(Spend({{&tx6, 1}}, {CTxOut(1000000000, FixtureP2PKH(3))}));
        }
        // Up to height 2,880 the reward is fixed: fees are not added to it.
        vCoinbase[h] = Coinbase(h, BLOCK_VALUE + 0 * nFees);
        // The coinbase is made last but has to stand first in the block, and the Merkle root is
        // built from that order.
        vtx.insert(vtx.begin(), vCoinbase[h]);
        CBlock block = MakeBlock(hashPrev, TimeAt(h), vtx);
        Mine(block);
        fprintf(stderr, "linear %d %s\n", h, block.GetHash().ToString().c_str());
        vLinear.push_back(block);
        hashPrev = block.GetHash();
    }

    std::vector<CBlock> vFork;
    // vLinear starts at block 1, so index 57 is height 58.
    hashPrev = vLinear[57].GetHash(); // block 58
    for (int h = 59; h <= 61; h++) {
        std::vector<CTransaction> vtx;
        vtx.push_back(Coinbase(h, BLOCK_VALUE, "fork"));
        if (h == 59)
            vtx.push_back(Spend({{&tx6, 0}}, {CTxOut(1000000000, FixtureP2PKH(4))}));
        // The "fork" tag and the extra second keep these blocks different from the linear ones at
        // the same heights.
        CBlock block = MakeBlock(hashPrev, TimeAt(h) + 1, vtx);
        Mine(block);
        fprintf(stderr, "fork %d %s\n", h, block.GetHash().ToString().c_str());
        vFork.push_back(block);
        hashPrev = block.GetHash();
    }

    // Bad blocks at height 61 on linear block 60.
    const uint256 hashTip = vLinear.back().GetHash();
    const unsigned int nTime = TimeAt(61);
    const CTransaction cb = Coinbase(61, BLOCK_VALUE);
    // No linear block spends the coinbase of block 4, so this payment is valid on the tip and each
    // case using it fails only for its own reason.
    const CTransaction spend4 = Spend({{&vCoinbase[4], 0}}, {CTxOut(BLOCK_VALUE, FixtureP2PKH(1))});
    std::vector<std::pair<std::string, CBlock> > vBad;
    // Takes the block by value and mines it by default, so that proof of work is not what gets it
    // rejected.
    auto add = [&](const std::string& name, CBlock block, bool fMine = true) {
        if (fMine)
            Mine(block);
        fprintf(stderr, "bad %s %s\n", name.c_str(), block.GetHash().ToString().c_str());
        vBad.push_back(std::make_pair(name, block));
    };
    {
        CBlock b = MakeBlock(hashTip, nTime, {});
        add("no-transactions", b);
    }
    {
        CBlock b = MakeBlock(hashTip, nTime, {cb, spend4});
        CBigNum bnTarget;
        bnTarget.SetCompact(b.nBits);
        // Moves on from any nonce that happens to qualify; add is then told not to mine, which
        // would undo this.
        while (b.GetHash() <= bnTarget.getuint256())
            b.nNonce++;
        add("bad-proof-of-work", b, false);
    }
    add("future-time", MakeBlock(hashTip, 0xffffff00u, {cb}));
    add("first-not-coinbase", MakeBlock(hashTip, nTime, {spend4}));
    add("two-coinbases", MakeBlock(hashTip, nTime, {cb, Coinbase(61, 1, "second")}));
    {
        CTransaction txNeg = spend4;
        // Changed in a copy after signing, leaving spend4 intact for later cases. MakeBlock runs
        // afterwards, so the Merkle root still matches.
        txNeg.vout[0].nValue = -1;
        add("negative-output", MakeBlock(hashTip, nTime, {cb, txNeg}));
    }
    add("duplicate-transaction", MakeBlock(hashTip, nTime, {cb, spend4, spend4}));
    {
        CTransaction cbSig = cb;
        cbSig.vout[0].scriptPubKey = CScript();
        for (int i = 0; i < 20001; i++)
            cbSig.vout[0].scriptPubKey << OP_CHECKSIG;
        add("too-many-sigops", MakeBlock(hashTip, nTime, {cbSig}));
    }
    {
        CBlock b = MakeBlock(hashTip, nTime, {cb, spend4});
        // With a single transaction the root would equal the coinbase hash, so spend4 is included
        // to make this value wrong.
        b.hashMerkleRoot = cb.GetHash();
        add("merkle-mismatch", b);
    }
    {
        CBlock b = MakeBlock(hashTip, nTime, {cb});
        // Half the limit's target, so mining takes about twice the work and the block meets its
        // own claim; only the bits themselves are unexpected.
        b.nBits = 0x1e07ffff;
        add("wrong-bits", b);
    }
    add("too-early", MakeBlock(hashTip, TimeAt(57), {cb}));
    {
        CTransaction txLocked;
        // Sequence 0 keeps the lock time in force; with the default maximum sequence the
        // transaction would count as final. Lock time 1000 is read as a height, far above 61.
        txLocked.vin.push_back(CTxIn(COutPoint(vCoinbase[4].GetHash(), 0), CScript(), 0));
        txLocked.vout.push_back(CTxOut(BLOCK_VALUE, FixtureP2PKH(1)));
        txLocked.nLockTime = 1000;
        SignSignature(Keys(), vCoinbase[4], txLocked, 0);
        add("non-final", MakeBlock(hashTip, nTime, {cb, txLocked}));
    }
    add("height-mismatch", MakeBlock(hashTip, nTime, {Coinbase(62, BLOCK_VALUE)}));
    {
        CTransaction txMissing;
        txMissing.vin.push_back(CTxIn(COutPoint(uint256(12345), 0)));
        txMissing.vout.push_back(CTxOut(1, FixtureP2PKH(1)));
        add("missing-inputs", MakeBlock(hashTip, nTime, {cb, txMissing}));
    }
    add("coinbase-pays-too-much", MakeBlock(hashTip, nTime, {Coinbase(61, BLOCK_VALUE + 1)}));
    {
        // Signed by key 1 for an output of key 0.
        CTransaction txBadSig;
        txBadSig.vin.push_back(CTxIn(COutPoint(vCoinbase[4].GetHash(), 0)));
        txBadSig.vout.push_back(CTxOut(BLOCK_VALUE, FixtureP2PKH(1)));
        // This overload is given the script to sign for, so it signs with key 1; Spend would look
        // up the real output and use key 0.
        SignSignature(Keys(), FixtureP2PKH(1), txBadSig, 0);
        add("bad-signature", MakeBlock(hashTip, nTime, {cb, txBadSig}));
    }
    {
        // Paying key 2 gives it a different hash from spend4, so the block repeats an input and
        // not a whole transaction.
        const CTransaction spendAgain = Spend({{&vCoinbase[4], 0}}, {CTxOut(BLOCK_VALUE, FixtureP2PKH(2))});
        add("double-spend", MakeBlock(hashTip, nTime, {cb, spend4, spendAgain}));
    }

    // Files are opened only after all mining has succeeded, so a failed run leaves earlier ones
    // untouched.
    std::ofstream outLinear(strDir + "/chain_linear.txt");
    for (const CBlock& b : vLinear)
        outLinear << Hex(b) << "\n";
    std::ofstream outFork(strDir + "/chain_fork.txt");
    for (const CBlock& b : vFork)
        outFork << Hex(b) << "\n";
    std::ofstream outBad(strDir + "/chain_bad.txt");
    for (const auto& item : vBad)
        outBad << item.first << " " << Hex(item.second) << "\n";
    return 0;
}
