// The cryptographic random source, its failure stop, and the fast generator of coin selection.
#include "util/random.h"

#include "util/uint256.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <set>

TEST(GetRand, StaysInRange)
{
    EXPECT_EQ(GetRand(0), 0u);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(GetRand(1), 0u);

    std::set<uint64_t> seen;
    for (int i = 0; i < 2000; i++) {
        uint64_t n = GetRand(10);
        ASSERT_LT(n, 10u);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 10u); // every value turns up

    // Only one multiple of this bound fits in 64 bits, because twice it is 2^64 + 2, so draws from
    // the bound upwards have to be rejected.
    uint64_t nBig = (1ULL << 63) + 1; // the worst case for rejection: about half the draws rejected
    for (int i = 0; i < 100; i++)
        ASSERT_LT(GetRand(nBig), nBig);

    EXPECT_EQ(GetRandInt(0), 0);
    for (int i = 0; i < 200; i++) {
        int n = GetRandInt(7);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 7);
    }
}

TEST(GetRandHash, DrawsFreshBytes)
{
    uint256 a = GetRandHash(), b = GetRandHash();
    EXPECT_NE(a, b);
    EXPECT_NE(a, uint256(0));
}

TEST(InsecureRand, FixedSeedGivesAFixedSequence)
{
    // Worked step from 11 and 11: Rz becomes 406659 and Rw 198000; 198000 << 16 is 91226112 in 32
    // bits, and adding 406659 gives 91632771.
    seed_insecure_rand(true);
    EXPECT_EQ(insecure_rand_Rz, 11u);
    EXPECT_EQ(insecure_rand_Rw, 11u);
    // Rz = 36969 * 11, Rw = 18000 * 11; (Rw << 16) + Rz in 32 bits.
    EXPECT_EQ(insecure_rand_next(), 91632771u);
    uint32_t second = insecure_rand_next();
    seed_insecure_rand(true);
    insecure_rand_next();
    EXPECT_EQ(insecure_rand_next(), second);

    seed_insecure_rand(false);
    EXPECT_NE(insecure_rand_Rz, 0u);
    // 0x9068ffff is 36969 * 65536 - 1 and 0x464fffff is 18000 * 65536 - 1. Like zero, a
    // multiply-with-carry step with those factors maps them to themselves, so such a seed would
    // freeze its half.
    EXPECT_NE(insecure_rand_Rz, 0x9068ffffu);
    EXPECT_NE(insecure_rand_Rw, 0u);
    EXPECT_NE(insecure_rand_Rw, 0x464fffffu);
}

namespace {

// OpenSSL reads a result of 0 as failure, so the buffer stays untouched.
int FailingBytes(unsigned char*, int)
{
    return 0;
}

int FailingStatus()
{
    return 0;
}

RAND_METHOD failingRandMethod = {nullptr, FailingBytes, nullptr, nullptr, FailingBytes, FailingStatus};

} // namespace

TEST(GetRandDeathTest, FailingGeneratorStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failing method is installed inside the death statement, so it takes effect in the child
    // process and later tests keep the real generator.
    EXPECT_DEATH(
        {
            RAND_set_rand_method(&failingRandMethod);
            GetRand(10);
        },
        "the cryptographic random number generator failed");
    EXPECT_DEATH(
        {
            RAND_set_rand_method(&failingRandMethod);
            GetRandHash();
        },
        "stopping so that no predictable value is used");
}
