// The random sources: the cryptographic library's generator and the fast one of coin selection.
#include "util/random.h"

#include "util/debuglog.h"
#include "util/strencodings.h"
#include "util/uint256.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <sys/time.h>

void GetRandBytes(unsigned char* pch, int num)
{
    if (RAND_bytes(pch, num) != 1) {
        // A generator that cannot deliver must never be replaced by something predictable.
        unsigned long nErr = ERR_get_error();
        char szErr[256];
        ERR_error_string_n(nErr, szErr, sizeof(szErr));
        std::string strMessage = strprintf("Fatal error: the cryptographic random number generator failed (%s); "
                                           "stopping so that no predictable value is used.",
                                           szErr);
        OutputDebugStringF("%s\n", strMessage.c_str());
        fprintf(stderr, "%s\n", strMessage.c_str());
        abort();
    }
}

uint64_t GetRand(uint64_t nMax)
{
    if (nMax == 0)
        return 0;

    // The range of the random source must be a multiple of the modulus to give every possible
    // output value an equal possibility
    uint64_t nRange = (std::numeric_limits<uint64_t>::max() / nMax) * nMax;
    uint64_t nRand = 0;
    do
        GetRandBytes((unsigned char*)&nRand, sizeof(nRand));
    while (nRand >= nRange);
    return nRand % nMax;
}

int GetRandInt(int nMax)
{
    return (int)GetRand((uint64_t)(int64_t)nMax);
}

uint256 GetRandHash()
{
    uint256 hash;
    GetRandBytes(hash.begin(), sizeof(hash));
    return hash;
}

void RandAddSeed()
{
    // Seed with the entire set of perfmon data: on this platform the high-resolution clock
    struct timeval tv;
    gettimeofday(&tv, NULL);
    int64_t nCounter = (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
}

void RandAddSeedPerfmon()
{
    RandAddSeed();
}

uint32_t insecure_rand_Rz = 11;
uint32_t insecure_rand_Rw = 11;

void seed_insecure_rand(bool fDeterministic)
{
    // The seed values have some unlikely fixed points which we avoid.
    if (fDeterministic) {
        insecure_rand_Rz = insecure_rand_Rw = 11;
        return;
    }
    uint32_t tmp;
    do
        GetRandBytes((unsigned char*)&tmp, 4);
    while (tmp == 0 || tmp == 0x9068ffffU);
    insecure_rand_Rz = tmp;
    do
        GetRandBytes((unsigned char*)&tmp, 4);
    while (tmp == 0 || tmp == 0x464fffffU);
    insecure_rand_Rw = tmp;
}
