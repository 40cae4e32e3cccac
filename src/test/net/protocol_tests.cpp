#include <gtest/gtest.h>

#include "net/protocol.h"

#include <cstring>

TEST(MessageStart, SelectsEachNetworksBytes)
{
    const unsigned char main[4] = {0xef, 0xa4, 0x05, 0xdd};
    const unsigned char test[4] = {0x01, 0x1a, 0x39, 0xf7};
    EXPECT_EQ(0, std::memcmp(pchMessageStart, main, 4));
    SelectMessageStart(true);
    EXPECT_EQ(0, std::memcmp(pchMessageStart, test, 4));
    SelectMessageStart(false);
    EXPECT_EQ(0, std::memcmp(pchMessageStart, main, 4));
}
