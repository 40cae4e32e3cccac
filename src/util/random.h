// Randomness. Every draw comes from the cryptographic library's generator; should it ever fail,
// the process stops with a message rather than use a value that might be predictable.
//
// Locks: the cryptographic generator keeps its own, so its functions may be called from any
// thread. The fast generator's two states are plain globals guarded by the wallet's lock
// (cs_wallet) of the coin selection that uses them.
#ifndef OSTRINE_UTIL_RANDOM_H
#define OSTRINE_UTIL_RANDOM_H

#include <cstdint>

class uint256;

// Fills pch with num bytes from the cryptographic generator, or stops the process.
void GetRandBytes(unsigned char* pch, int num);
// Uniform in 0 .. nMax-1 (rejection sampling, no modulo bias); 0 when nMax is 0.
uint64_t GetRand(uint64_t nMax);
// GetRand of nMax widened with its sign.
int GetRandInt(int nMax);
// 32 random bytes.
uint256 GetRandHash();
// Stirs the wall clock's microseconds into the generator's pool.
void RandAddSeed();
void RandAddSeedPerfmon();

// The fast, non-cryptographic generator of the wallet's coin selection (not for secrets). Its two
// states are plain globals used under the wallet's lock.
extern uint32_t insecure_rand_Rz;
extern uint32_t insecure_rand_Rw;
// fDeterministic: both states 11; otherwise drawn from the cryptographic generator.
void seed_insecure_rand(bool fDeterministic = false);

static inline uint32_t insecure_rand_next()
{
    insecure_rand_Rz = 36969 * (insecure_rand_Rz & 65535) + (insecure_rand_Rz >> 16);
    insecure_rand_Rw = 18000 * (insecure_rand_Rw & 65535) + (insecure_rand_Rw >> 16);
    return (insecure_rand_Rw << 16) + insecure_rand_Rz;
}

#endif
