// The command table with the process's wallet: commands run under the wallet's lock after the
// node's, the unlock gate and passphrase hint of the wallet commands, and the server's payout key
// for the mining commands.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "node/abort.h"
#include "node/main.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpcutil.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/walletlock_fixture.h"
#include "wallet/wallet.h"
#include "test/support/wallet/walletlocked_fixture.h"

using namespace json;

namespace {

const PassphraseString PASSPHRASE("rpc passphrase");

typedef WalletCommandTest RPCWalletTest;

// What a wallet command sees in each encryption state.
TEST_F(RPCWalletTest, UnlockGateAndPassphraseHintFollowTheEncryptionState)
{
    const std::string strHint = "\nrequires wallet passphrase to be set with walletpassphrase first";
    EXPECT_NO_THROW(EnsureWalletIsUnlocked());
    EXPECT_EQ("", HelpRequiringPassphrase());

    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(strHint, HelpRequiringPassphrase());
    try {
        EnsureWalletIsUnlocked();
        ADD_FAILURE() << "a locked wallet passed the gate";
    } catch (const Object& e) {
        EXPECT_EQ(ERR_UNLOCK_NEEDED, find_value(e, "code").get_int());
        EXPECT_EQ("Error: Please enter the wallet passphrase with walletpassphrase first.", find_value(e, "message").get_str());
    }

    ASSERT_TRUE(pwallet->Unlock(PASSPHRASE));
    EXPECT_NO_THROW(EnsureWalletIsUnlocked());
    EXPECT_EQ(strHint, HelpRequiringPassphrase());

    pwalletMain = nullptr; // no wallet: nothing to unlock, no hint
    EXPECT_NO_THROW(EnsureWalletIsUnlocked());
    EXPECT_EQ("", HelpRequiringPassphrase());
}

// A locked command waits while another thread holds only the wallet's lock; an unlocked one
// answers.
TEST_F(RPCWalletTest, LockedCommandsWaitForTheWalletLock)
{
    std::future<RPCOutcome> counted;
    {
        LOCK(pwallet->cs_wallet);
        std::future<RPCOutcome> helped = std::async(std::launch::async, [] { return CallInProcess("help", Array{"stop"}); });
        ASSERT_EQ(helped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(helped.get().fError);
        counted = StartUntilAsleep([] { return CallInProcess("getblockcount"); });
        EXPECT_EQ(counted.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "answered while the wallet's lock was held";
    }
    ASSERT_EQ(counted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(counted.get().fError);
}

// The payout key exists from the server's start (also one refused for its credentials) to its
// stop, which gives an unkept key back to the pool.
TEST_F(RPCWalletTest, PayoutKeyLivesFromStartToStopAndReturnsItsKey)
{
    ASSERT_EQ(nullptr, pMiningKey);
    const std::set<int64_t> setBefore = LockedKeyPool(*pwallet);
    {
        RPCServerScope server({{"-rpcuser", "user"}, {"-rpcpassword", "user"}}); // refused: equal to the user
        EXPECT_TRUE(ShutdownRequested());
        ClearShutdownRequestForTesting();
        ASSERT_NE(nullptr, pMiningKey);
        CPubKey pubkey;
        ASSERT_TRUE(pMiningKey->GetReservedKey(pubkey));
        EXPECT_EQ(setBefore.size() - 1, LockedKeyPool(*pwallet).size());
        EXPECT_EQ(0u, LockedKeyPool(*pwallet).count(*setBefore.begin()));
    }
    EXPECT_EQ(nullptr, pMiningKey);
    EXPECT_EQ(1u, LockedKeyPool(*pwallet).count(*setBefore.begin())) << "the reserved key went back to the pool";
}

} // namespace
