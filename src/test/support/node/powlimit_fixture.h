// A proof-of-work limit raised for one test and put back at its end (the global
// bnProofOfWorkLimit: set before the threads that read it start, put back after they end).
#ifndef OSTRINE_TEST_SUPPORT_POWLIMIT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_POWLIMIT_FIXTURE_H

#include "crypto/bignum.h"
#include "node/chainparams.h"
#include "util/uint256.h"

// Raises the proof-of-work limit for one test (to all ones by default), so made-up headers can
// pass the load's check at its full cost, or a miner finds a block after a few thousand hashes.
class EasyLimitGuard
{
public:
    explicit EasyLimitGuard(const uint256& limit = ~uint256(0)) : saved(bnProofOfWorkLimit) { bnProofOfWorkLimit = CBigNum(limit); }
    ~EasyLimitGuard() { bnProofOfWorkLimit = saved; }

private:
    CBigNum saved;
};

#endif // OSTRINE_TEST_SUPPORT_POWLIMIT_FIXTURE_H
