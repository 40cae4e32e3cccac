/*
 * Switches to the test network and back, checking that the genesis hash and message start bytes
 * change together, and pins the proof-of-work constants.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "net/protocol.h"
#include "node/chainparams.h"

TEST(ChainParams, SelectingANetworkSwitchesGenesisAndMessageStart)
{
    const unsigned char main[4] = {0xef, 0xa4, 0x05, 0xdd};
    const unsigned char test[4] = {0x01, 0x1a, 0x39, 0xf7};
    EXPECT_EQ(hashGenesisBlock, uint256(GENESIS_HASH_MAIN)) << "the main network until selected";
    SelectChainParams(true);
    EXPECT_EQ(hashGenesisBlock, uint256(GENESIS_HASH_TESTNET));
    EXPECT_EQ(0, memcmp(pchMessageStart, test, 4));
    SelectChainParams(false);
    EXPECT_EQ(hashGenesisBlock, uint256(GENESIS_HASH_MAIN));
    EXPECT_EQ(0, memcmp(pchMessageStart, main, 4));
    EXPECT_NE(uint256(GENESIS_HASH_MAIN), uint256(GENESIS_HASH_TESTNET));
}

TEST(ChainParams, FixedValues)
{
    // Both lines describe one limit: 0x1e is a length of 30 bytes, or 240 bits, and 0x0fffff
    // clears the top four, leaving 236 = 256 - 20.
    EXPECT_EQ(bnProofOfWorkLimit.GetCompact(), 0x1e0fffffu);
    EXPECT_EQ(bnProofOfWorkLimit.getuint256(), ~uint256(0) >> 20);
    EXPECT_EQ(nInterval, 20);
    EXPECT_EQ(nTargetTimespan, 600);
}
