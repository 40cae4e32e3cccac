// Mines a short chain of small blocks at the proof-of-work limit and prints each serialized
// block as one hex line: the committed test fixture src/test/data/minedblocks.txt, so that no
// test has to mine. Usage: mineblocks [count] > src/test/data/minedblocks.txt
// One-off mode: mineblocks header <160 hex digits> prints the first nonce that solves that
// serialized header against its own nBits (the nonces the getwork tests commit).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "primitives/block.h"
#include "node/chainparams.h"
#include "crypto/bignum.h"
#include "node/pow.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"
#include "util/strencodings.h"

namespace {

// The first nonce from 0 that solves the header; 1 when none does or the header is malformed.
int SolveHeader(const char* pszHex)
{
    const std::vector<unsigned char> vch = ParseHex(pszHex);
    if (vch.size() != 80) {
        fprintf(stderr, "a header is 80 bytes (160 hex digits)\n");
        return 1;
    }
    CBlockHeader header;
    CDataStream ss(vch, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss >> header;
    const uint256 target = CBigNum().SetCompact(header.nBits).getuint256();
    for (header.nNonce = 0;; header.nNonce++) {
        if (header.GetHash() <= target) {
            printf("%u\n", header.nNonce);
            return 0;
        }
        if (header.nNonce == 0xffffffff)
            return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && strcmp(argv[1], "header") == 0)
        return SolveHeader(argv[2]);
    const int nCount = argc > 1 ? atoi(argv[1]) : 4;
    const unsigned int nBits = bnProofOfWorkLimit.GetCompact();
    uint256 hashPrev = 0;
    for (int i = 0; i < nCount; i++) {
        CBlock block;
        block.hashPrevBlock = hashPrev;
        block.nTime = 1445634720 + 30 * i;
        block.nBits = nBits;
        CTransaction coinbase;
        coinbase.vin.resize(1);
        coinbase.vin[0].scriptSig = CScript() << i << std::vector<unsigned char>(4, (unsigned char)i);
        CScript script;
        script << std::vector<unsigned char>(33, 0x02) << OP_CHECKSIG;
        coinbase.vout.push_back(CTxOut(_GetBlockValue(i, 0), script));
        block.vtx.push_back(coinbase);
        block.hashMerkleRoot = block.BuildMerkleTree();
        // Compared here rather than through CheckProofOfWork, which logs every miss.
        const uint256 target = CBigNum().SetCompact(nBits).getuint256();
        while (block.GetHash() > target)
            block.nNonce++;
        if (!CheckProofOfWork(block.GetHash(), nBits))
            return 1;
        CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss << block;
        printf("%s\n", HexStr(ss.begin(), ss.end()).c_str());
        fprintf(stderr, "block %d: %s nonce %u\n", i, block.GetHash().ToString().c_str(), block.nNonce);
        hashPrev = block.GetHash();
    }
    return 0;
}
