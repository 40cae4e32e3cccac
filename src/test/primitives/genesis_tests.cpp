// The genesis blocks of both networks, rebuilt from their constants: the coinbase's exact
// bytes, the Merkle root, the proof of work against the genesis target and the limit, the
// output key, and the block hashes the chain parameters carry.
#include <gtest/gtest.h>

#include "crypto/bignum.h"
#include "crypto/key.h"
#include "primitives/block.h"
#include "script/script.h"
#include "test/support/core/genesis_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

#include <secp256k1.h>

#include <string>
#include <vector>

namespace {

// The constants (tools/genesis/minegenesis.cpp chose the text, the key and the test
// network's nonce; the key's secret was never kept).
const char* const GENESIS_TEXT = "Lindenport Herald 3722636 23/Oct/2015 Tide mill runs again after 104 yrs";
const char* const GENESIS_PUBKEY =
    "04dd90a261044d9874fe9d833f469410c72d143c0dc65e6d9067cd760da956012e"
    "6cd5e87581da1b386f7867b7ec191c4b52f0cbcd6626c940d6a45f4f5c84cd2a";
const char* const GENESIS_MERKLE_ROOT = "0xb17836bae8a403799c6a8d92ca6296c1d12ec2810d2aafe536e9f2d4a432be03";
const uint32_t GENESIS_BITS = GENESIS_FIXTURE_BITS;

struct Network
{
    const char* name;
    uint32_t nTime;
    uint32_t nNonce;
    const char* hash;
};
const Network NETWORKS[] = {
    {"main", 1445634720, 3459931, "0x00000cc55961de89c9689e7081e512334394f9d28356c2f31df6ec1d12b89a0a"},
    {"test", 1373481000, 905886206, "0x00000774541275ca20ebfb85694348e01c8456f30556c5005f42327afb84feaa"},
};

CBlock BuildGenesis(uint32_t nTime, uint32_t nNonce)
{
    return MakeGenesisBlock(GENESIS_TEXT, ParseHex(GENESIS_PUBKEY), nTime, nNonce);
}

uint256 CompactTarget(uint32_t nBits)
{
    CBigNum bn;
    bn.SetCompact(nBits);
    return bn.getuint256();
}

TEST(Genesis, CoinbaseSignsTheTextAndPaysOneCoinToTheGenesisKey)
{
    const CBlock block = BuildGenesis(NETWORKS[0].nTime, NETWORKS[0].nNonce);
    ASSERT_EQ(block.vtx.size(), 1u);
    const CTransaction& tx = block.vtx[0];
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nLockTime, 0u);
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_TRUE(tx.IsCoinBase());
    ASSERT_EQ(tx.vout.size(), 1u);
    EXPECT_EQ(tx.vout[0].nValue, 100000);

    // 486,604,799 as a 4-byte script number, 4 as a one-byte push, then the 72-byte text.
    const std::string strText = GENESIS_TEXT;
    ASSERT_EQ(strText.size(), 72u);
    for (char c : strText)
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "plain printable ASCII";
    const std::string strSig = HexStr(tx.vin[0].scriptSig);
    EXPECT_EQ(strSig, "04ffff001d" "0104" "48" + HexStr(strText.begin(), strText.end()));
    EXPECT_EQ(HexStr(tx.vout[0].scriptPubKey), std::string("41") + GENESIS_PUBKEY + "ac");
}

TEST(Genesis, OutputKeyIsAValidUncompressedPoint)
{
    const std::vector<unsigned char> vchPubKey = ParseHex(GENESIS_PUBKEY);
    ASSERT_EQ(vchPubKey.size(), 65u);
    EXPECT_EQ(vchPubKey[0], 0x04);

    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    secp256k1_pubkey parsed;
    EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &parsed, vchPubKey.data(), vchPubKey.size()), 1);

    CKey key;
    ASSERT_TRUE(key.SetPubKey(CPubKey(vchPubKey)));
    EXPECT_FALSE(key.IsCompressed());
    EXPECT_EQ(key.GetPubKey().Raw(), vchPubKey);

    // One bit off in the y coordinate is off the curve.
    std::vector<unsigned char> vchBad = vchPubKey;
    vchBad[64] ^= 1;
    EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &parsed, vchBad.data(), vchBad.size()), 0);
    secp256k1_context_destroy(ctx);
}

TEST(Genesis, BothNetworksMeetTheirTargetAndHashToTheirConstants)
{
    const uint256 target = CompactTarget(GENESIS_BITS);
    const uint256 limit = ~uint256(0) >> 20;
    // The compact form sits just below the limit (2^236 - 2^216 against 2^236 - 1).
    EXPECT_LT(target, limit);
    EXPECT_EQ(target, (uint256(0xfffff) << 216));

    for (const Network& net : NETWORKS) {
        const CBlock block = BuildGenesis(net.nTime, net.nNonce);
        EXPECT_EQ(block.hashMerkleRoot, uint256(GENESIS_MERKLE_ROOT)) << net.name;
        EXPECT_EQ(block.hashMerkleRoot, block.vtx[0].GetHash()) << net.name;
        const uint256 hash = block.GetHash();
        EXPECT_EQ(hash, uint256(net.hash)) << net.name;
        EXPECT_LE(hash, target) << net.name;
        EXPECT_LE(hash, limit) << net.name;

        // The header fields as the chain stores them.
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << (const CBlockHeader&)block;
        ASSERT_EQ(ss.size(), 80u);
        EXPECT_EQ(HexStr(ss.begin(), ss.begin() + 36), "70000000" + std::string(64, '0')) << net.name;
    }
}

TEST(Genesis, TestNetworksFormerNonceNoLongerQualifies)
{
    // With this text and key the test network's original nonce misses the target; the one
    // recorded is the first qualifying nonce above it.
    const uint256 target = CompactTarget(GENESIS_BITS);
    EXPECT_GT(BuildGenesis(NETWORKS[1].nTime, 905523645).GetHash(), target);
    EXPECT_GT(BuildGenesis(NETWORKS[1].nTime, NETWORKS[1].nNonce - 1).GetHash(), target);
}

} // namespace
