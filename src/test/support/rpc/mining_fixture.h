// The mining commands' setting as the server gives it, for in-process tests: a file-backed wallet
// as pwalletMain, a payout key pMiningKey that always pays one fixture key, a listed peer, the
// coinbase flags start-up sets, and mock time just after the linear fixture chain's tip, so the
// first header each work command hands out on that chain is fixed. Used from the test's thread;
// the command table takes cs_main and the wallet's lock itself.
#ifndef OSTRINE_TEST_SUPPORT_MINING_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_MINING_FIXTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "node/miner.h"
#include "test/support/node/listedpeer_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"

// A payout key that is always fixture key nKey (none for a negative nKey, as a locked wallet with
// an empty key pool gives). Counts the blocks that kept it; guarded by the caller's cs_main.
class FixtureReserveKey : public CReserveKeyInterface
{
public:
    explicit FixtureReserveKey(int nKeyIn) : nKey(nKeyIn) {}
    bool GetReservedKey(CPubKey& pubkey) override;
    void KeepKey() override { nKept++; }
    void ReturnKey() override {}

    int nKey;
    int nKept = 0;
};

class MiningRPCTest : public WalletFileTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The mock time the tests start at: 100 s after the linear chain's tip.
    static int64_t StartTime();
    // Accepts a transaction into the memory pool as a peer's would be; false when refused.
    static bool AcceptToPool(const CTransaction& tx);
    // The coinbase of linear block h, which pays fixture key 0.
    static const CTransaction& LinearCoinbase(int h);
    // The linear coinbases that are mature and unspent at the tip, lowest first: the one after
    // nSkip others.
    static const CTransaction& SpendableCoinbase(int nSkip = 0);
    // Puts into the pool a spend of the first spendable coinbase to nChildren outputs and a spend
    // of each of those, every one paying nFee; odd counts give Merkle levels of odd width.
    static void PoolParentAndChildren(int nChildren, int64_t nFee);

    std::unique_ptr<NodeEnv> env;
    FixtureReserveKey key{9};
    std::unique_ptr<ListedPeer> peer;

private:
    CScript savedFlags;
};

// The 80 serialized header bytes of a getwork "data" text (every 32-bit word byte-reversed) or a
// getwork2 one (as it is); empty for a text of another length.
std::vector<unsigned char> HeaderOfWork(const std::string& strData, bool fWordsReversed);
// The work text of a solved header: the data handed out with the nonce replaced.
std::string WithNonce(const std::string& strData, bool fWordsReversed, uint32_t nNonce);

#endif // OSTRINE_TEST_SUPPORT_MINING_FIXTURE_H
