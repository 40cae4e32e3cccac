// Mines the committed fixture chains of the node-core tests on the test network, at the
// proof-of-work limit with blocks 40 s apart, paying fixed keys (test/support/core/keys_fixture.h):
//   chainlinear.txt  blocks 1..60 on the genesis block: coinbase spends at depth 21 and more,
//                     pay-to-key-hash, a 2-of-3 pay-to-script-hash multisig spend, a version-2
//                     transaction with a comment, spends of outputs made in the same block;
//   chainfork.txt    blocks 59..61 on block 58, one more than the linear chain, whose block 59
//                     spends an output that linear block 59 spends elsewhere;
//   chainbadbranch.txt  blocks 59..62 on block 58 whose block 60 pays its coinbase one unit
//                     too much, so the branch fails when the node tries to move onto it;
//   chainbad.txt     "<name> <hex>" blocks at height 61 on linear block 60, each breaking one
//                     rule of the block checks, acceptance or connection.
// With "wallet" it mines only the wallet chain and its fork (chainwallet.txt, chainwalletfork.txt),
// laid out as test/support/node/walletchainlayout_fixture.h describes.
// Usage: minechains <output directory> [wallet]. Uses every core; nothing is read from the network.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/node/walletchainlayout_fixture.h"
#include "node/chainparams.h"
#include "node/validation.h"

namespace {
const int64_t BLOCK_VALUE = FIXTURE_BLOCK_VALUE;

unsigned int TimeAt(int nHeight) { return FixtureTimeAt(nHeight); }

void Mine(CBlock& block)
{
    if (!MineFixtureBlock(block)) {
        fprintf(stderr, "mining failed\n");
        exit(1);
    }
}

std::string Hex(const CBlock& block) { return FixtureBlockHex(block); }

CTransaction Coinbase(int nHeight, int64_t nValue, const std::string& strTag = "fx")
{
    return FixtureCoinbase(nHeight, nValue, strTag);
}

CTransaction Spend(const std::vector<std::pair<const CTransaction*, unsigned int> >& vIn, const std::vector<CTxOut>& vOut,
                   int nVersion = 1, const std::string& strComment = "")
{
    CTransaction tx;
    if (!FixtureSpend(vIn, vOut, tx, nVersion, strComment)) {
        fprintf(stderr, "signing failed\n");
        exit(1);
    }
    return tx;
}

CBlock MakeBlock(const uint256& hashPrev, unsigned int nTime, const std::vector<CTransaction>& vtx, int nVersion = 112)
{
    return MakeFixtureBlock(hashPrev, nTime, vtx, nVersion);
}

// A coinbase of the wallet chain: to wallet key nKey or, with -1, to foreign key 0.
CTransaction WalletChainCoinbase(int nHeight, int nKey)
{
    CTransaction tx = Coinbase(nHeight, BLOCK_VALUE, "wc");
    if (nKey >= 0)
        tx.vout[0].scriptPubKey = FixtureP2PKH(nKey);
    return tx;
}

void WriteBlocks(const std::string& strPath, const std::vector<CBlock>& blocks)
{
    std::ofstream out(strPath);
    for (const CBlock& b : blocks)
        out << Hex(b) << "\n";
}

// The transactions of wallet chain block h after its coinbase.
std::vector<CTransaction> WalletChainTransactions(int h, const std::vector<CTransaction>& vCoinbase, CTransaction& txFanOut)
{
    std::vector<CTransaction> vtx;
    if (h == WCHAIN_FANOUT_HEIGHT) {
        std::vector<CTxOut> vOut(WCHAIN_SMALL_COUNT, CTxOut(WCHAIN_SMALL_VALUE, FixtureP2PKH(1)));
        vOut.push_back(CTxOut(BLOCK_VALUE - WCHAIN_SMALL_COUNT * WCHAIN_SMALL_VALUE, FixtureP2PKH(0)));
        txFanOut = Spend({{&vCoinbase[1], 0}}, vOut);
        vtx.push_back(txFanOut);
    } else if (h == WCHAIN_SMALL_HEIGHT) {
        for (int i = 0; i < WCHAIN_SMALL_COUNT; i++)
            vtx.push_back(Spend({{&txFanOut, (unsigned int)i}}, {CTxOut(WCHAIN_SMALL_VALUE, FixtureP2PKH(WCHAIN_KEY_SMALL))}));
    } else if (h == WCHAIN_SPEND_HEIGHT) {
        CBasicKeyStore walletKeys;
        walletKeys.AddKey(FixtureKey(WCHAIN_KEY_MAIN));
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(vCoinbase[WCHAIN_SPENT_COINBASE_HEIGHT].GetHash(), 0)));
        tx.vout.push_back(CTxOut(WCHAIN_SPEND_PAYMENT, FixtureP2PKH(2)));
        tx.vout.push_back(CTxOut(WCHAIN_SPEND_CHANGE, FixtureP2PKH(WCHAIN_KEY_CHANGE)));
        if (!SignSignature(walletKeys, vCoinbase[WCHAIN_SPENT_COINBASE_HEIGHT], tx, 0)) {
            fprintf(stderr, "signing failed\n");
            exit(1);
        }
        vtx.push_back(tx);
    }
    // Each foreign payment spends the coinbase of a block numbered by its place in the list.
    int nSource = 3;
    for (const WalletChainPayment& pay : WCHAIN_PAYMENTS) {
        if (pay.nHeight == h)
            vtx.push_back(Spend({{&vCoinbase[nSource], 0}},
                                {CTxOut(pay.nValue, FixtureP2PKH(pay.nKey)), CTxOut(BLOCK_VALUE - pay.nValue, FixtureP2PKH(0))}));
        nSource++;
    }
    return vtx;
}

void MineWalletChains(const std::string& strDir, const CBlock& genesis)
{
    std::vector<CBlock> vChain;
    std::vector<CTransaction> vCoinbase(WCHAIN_TIP + 1);
    CTransaction txFanOut;
    uint256 hashPrev = genesis.GetHash();
    for (int h = 1; h <= WCHAIN_TIP; h++) {
        const bool fWalletCoinbase =
            h == WCHAIN_SPENT_COINBASE_HEIGHT || h == WCHAIN_MATURE_COINBASE_HEIGHT || h == WCHAIN_IMMATURE_COINBASE_HEIGHT;
        vCoinbase[h] = WalletChainCoinbase(h, fWalletCoinbase ? WCHAIN_KEY_MAIN : -1);
        std::vector<CTransaction> vtx = WalletChainTransactions(h, vCoinbase, txFanOut);
        vtx.insert(vtx.begin(), vCoinbase[h]);
        CBlock block = MakeBlock(hashPrev, WalletChainTimeAt(h), vtx);
        Mine(block);
        fprintf(stderr, "wallet %d %s %zu transactions\n", h, block.GetHash().ToString().c_str(), block.vtx.size());
        vChain.push_back(block);
        hashPrev = block.GetHash();
    }

    std::vector<CBlock> vFork;
    hashPrev = vChain[WCHAIN_FORK_BASE - 1].GetHash();
    for (int h = WCHAIN_FORK_BASE + 1; h <= WCHAIN_FORK_TIP; h++) {
        CBlock block = MakeBlock(hashPrev, WalletChainTimeAt(h) + 1, {Coinbase(h, BLOCK_VALUE, "wfork")});
        Mine(block);
        fprintf(stderr, "wallet fork %d %s\n", h, block.GetHash().ToString().c_str());
        vFork.push_back(block);
        hashPrev = block.GetHash();
    }
    WriteBlocks(strDir + "/chainwallet.txt", vChain);
    WriteBlocks(strDir + "/chainwalletfork.txt", vFork);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: minechains <output directory> [wallet]\n");
        return 2;
    }
    const std::string strDir = argv[1];
    fTestNet = true;
    SelectChainParams(true);

    const CBlock genesis = CreateGenesisBlock(true);
    if (genesis.GetHash() != hashGenesisBlock) {
        fprintf(stderr, "genesis mismatch\n");
        return 1;
    }
    if (argc > 2 && std::string(argv[2]) == "wallet") {
        MineWalletChains(strDir, genesis);
        return 0;
    }

    std::vector<CBlock> vLinear;
    std::vector<CTransaction> vCoinbase(62);
    uint256 hashPrev = genesis.GetHash();
    // Transactions carried between heights.
    CTransaction tx1, tx2, tx3, tx4, tx6;
    for (int h = 1; h <= 60; h++) {
        std::vector<CTransaction> vtx;
        int64_t nFees = 0;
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
            const CTransaction tx5 = Spend({{&tx4, 0}}, {CTxOut(BLOCK_VALUE + 2000000000LL, FixtureP2PKH(7))});
            vtx.push_back(tx4);
            vtx.push_back(tx5);
        } else if (h == 57) {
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
        vtx.insert(vtx.begin(), vCoinbase[h]);
        CBlock block = MakeBlock(hashPrev, TimeAt(h), vtx);
        Mine(block);
        fprintf(stderr, "linear %d %s\n", h, block.GetHash().ToString().c_str());
        vLinear.push_back(block);
        hashPrev = block.GetHash();
    }

    std::vector<CBlock> vFork;
    hashPrev = vLinear[57].GetHash(); // block 58
    for (int h = 59; h <= 61; h++) {
        std::vector<CTransaction> vtx;
        vtx.push_back(Coinbase(h, BLOCK_VALUE, "fork"));
        if (h == 59)
            vtx.push_back(Spend({{&tx6, 0}}, {CTxOut(1000000000, FixtureP2PKH(4))}));
        CBlock block = MakeBlock(hashPrev, TimeAt(h) + 1, vtx);
        Mine(block);
        fprintf(stderr, "fork %d %s\n", h, block.GetHash().ToString().c_str());
        vFork.push_back(block);
        hashPrev = block.GetHash();
    }

    std::vector<CBlock> vBadBranch;
    hashPrev = vLinear[57].GetHash();
    for (int h = 59; h <= 62; h++) {
        CBlock block = MakeBlock(hashPrev, TimeAt(h) + 2, {Coinbase(h, BLOCK_VALUE + (h == 60 ? 1 : 0), "bb")});
        Mine(block);
        fprintf(stderr, "bad branch %d %s\n", h, block.GetHash().ToString().c_str());
        vBadBranch.push_back(block);
        hashPrev = block.GetHash();
    }

    // Bad blocks at height 61 on linear block 60.
    const uint256 hashTip = vLinear.back().GetHash();
    const unsigned int nTime = TimeAt(61);
    const CTransaction cb = Coinbase(61, BLOCK_VALUE);
    const CTransaction spend4 = Spend({{&vCoinbase[4], 0}}, {CTxOut(BLOCK_VALUE, FixtureP2PKH(1))});
    std::vector<std::pair<std::string, CBlock> > vBad;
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
        while (b.GetHash() <= bnTarget.getuint256())
            b.nNonce++;
        add("bad-proof-of-work", b, false);
    }
    add("future-time", MakeBlock(hashTip, 0xffffff00u, {cb}));
    add("first-not-coinbase", MakeBlock(hashTip, nTime, {spend4}));
    add("two-coinbases", MakeBlock(hashTip, nTime, {cb, Coinbase(61, 1, "second")}));
    {
        CTransaction txNeg = spend4;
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
        b.hashMerkleRoot = cb.GetHash();
        add("merkle-mismatch", b);
    }
    {
        CBlock b = MakeBlock(hashTip, nTime, {cb});
        b.nBits = 0x1e07ffff;
        add("wrong-bits", b);
    }
    add("too-early", MakeBlock(hashTip, TimeAt(57), {cb}));
    {
        CTransaction txLocked;
        txLocked.vin.push_back(CTxIn(COutPoint(vCoinbase[4].GetHash(), 0), CScript(), 0));
        txLocked.vout.push_back(CTxOut(BLOCK_VALUE, FixtureP2PKH(1)));
        txLocked.nLockTime = 1000;
        SignSignature(FixtureKeyStore(), vCoinbase[4], txLocked, 0);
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
        SignSignature(FixtureKeyStore(), FixtureP2PKH(1), txBadSig, 0);
        add("bad-signature", MakeBlock(hashTip, nTime, {cb, txBadSig}));
    }
    {
        const CTransaction spendAgain = Spend({{&vCoinbase[4], 0}}, {CTxOut(BLOCK_VALUE, FixtureP2PKH(2))});
        add("double-spend", MakeBlock(hashTip, nTime, {cb, spend4, spendAgain}));
    }

    std::ofstream outLinear(strDir + "/chainlinear.txt");
    for (const CBlock& b : vLinear)
        outLinear << Hex(b) << "\n";
    std::ofstream outFork(strDir + "/chainfork.txt");
    for (const CBlock& b : vFork)
        outFork << Hex(b) << "\n";
    std::ofstream outBadBranch(strDir + "/chainbadbranch.txt");
    for (const CBlock& b : vBadBranch)
        outBadBranch << Hex(b) << "\n";
    std::ofstream outBad(strDir + "/chainbad.txt");
    for (const auto& item : vBad)
        outBad << item.first << " " << Hex(item.second) << "\n";
    return 0;
}
