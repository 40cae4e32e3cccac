// The committed wallet chain's blocks (layout: test/support/node/walletchainlayout_fixture.h),
// read once per process and then shared read-only; no lock.
#ifndef OSTRINE_TEST_SUPPORT_WALLETCHAIN_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETCHAIN_FIXTURE_H

#include <vector>

#include "primitives/block.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/walletchainlayout_fixture.h"

// Blocks 1..60 of the wallet chain, and 59..61 of its fork.
const std::vector<CBlock>& WalletChain();
const std::vector<CBlock>& WalletForkChain();

class CWallet;

// Gives the wallet the keys the chain pays, connects the chain on the running node core (a
// NodeEnv of the test) and scans it into the wallet, then tops up the key pool. Returns how many
// transactions the scan added; a failure is also a test failure.
int FundFromWalletChain(CWallet& wallet);

// The chain's block at a height (1..60).
inline const CBlock& WalletChainBlock(int nHeight) { return WalletChain()[nHeight - 1]; }

#endif // OSTRINE_TEST_SUPPORT_WALLETCHAIN_FIXTURE_H
