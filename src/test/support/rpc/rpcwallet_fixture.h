// The wallet commands' test bed: a file-backed wallet as pwalletMain holding the wallet chain's
// fixture keys (10 to 13; 12 unlabelled as the chain's change, the others labelled with an
// account each), scanned over the committed wallet chain connected on an in-process node core
// and registered with it as a running node's wallet is; RPCWalletForkTest then moves the chain
// onto the fork, RPCWalletEncryptedTest encrypts the wallet. Crafted records stand in where the
// chain gives no case. Used from the test's thread; the command table takes cs_main and
// cs_wallet itself, the helpers here take them too.
#ifndef OSTRINE_TEST_SUPPORT_RPCWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RPCWALLET_FIXTURE_H

#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"

#include <cstdint>
#include <memory>
#include <string>

class RPCWalletTest : public WalletFileTest
{
protected:
    static constexpr int KEYPOOL_SIZE = 5;

    void SetUp() override;
    void TearDown() override;

    // The account the fixture labels fixture key n with ("" for the keys it leaves unlabelled).
    static std::string AccountOfKey(int nKey);
    // The test network's pay-to-key-hash address text of fixture key n.
    static std::string AddressOfKey(int nKey);
    // Its address on the main network (invalid here).
    static std::string MainNetAddressOfKey(int nKey);

    // Stores tx as a wallet record in the block with hash hashBlock (at position 0, no branch:
    // its depth is what that block gives; 0 for a zero hash or a block off the main chain), the
    // way the wallet records a transaction (order position, file record). Returns the record.
    CWalletTx& AddCrafted(const CTransaction& tx, const uint256& hashBlock);
    // A crafted coinbase of nValue to fixture key nKey in block hashBlock.
    CWalletTx& AddCraftedCoinbase(const uint256& hashBlock, int64_t nValue, int nKey = WCHAIN_KEY_MAIN);

    std::unique_ptr<NodeEnv> node;

private:
    int64_t nPayTxFeeBefore = 0;
};

// The same wallet after the fork (blocks 59..61 on block 58) became the best chain: the
// payments of blocks 59 and 60 are unconfirmed, and a wallet coinbase crafted into the old
// block 60 (AddOrphanCoinbase) is off the main chain.
class RPCWalletForkTest : public RPCWalletTest
{
protected:
    void SetUp() override;

    CWalletTx& AddOrphanCoinbase(int64_t nValue);
};

// The same wallet encrypted with PASSPHRASE, and so locked.
class RPCWalletEncryptedTest : public RPCWalletTest
{
protected:
    static const PassphraseString PASSPHRASE;

    void SetUp() override;
};

#endif // OSTRINE_TEST_SUPPORT_RPCWALLET_FIXTURE_H
