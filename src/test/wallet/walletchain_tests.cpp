// The wallet following the chain: adding and merging transactions from the memory pool and from
// blocks, the notify command and its queue, spent marks, smart time, change, the rescan of the
// committed wallet chain and the re-acceptance after a restart, the fork that takes a payment
// away, rebroadcast and request counting. File-backed wallets over real Berkeley DB files; chain
// positions from block-index entries (ChainFixture) or from the committed wallet chain on a real
// node core (NodeEnv).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "net/relay.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/time.h"
#include "wallet/walletnotify.h"

namespace {

const int64_t COIN = WCHAIN_COIN;

CTxOut Pay(int64_t nValue, int nKey) { return CTxOut(nValue, FixtureP2PKH(nKey)); }

// An unsigned transaction from the given outpoints (ownership and amounts read no signature).
CTransaction Tx(const std::vector<COutPoint>& vPrevout, const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevout)
        tx.vin.push_back(CTxIn(prevout));
    tx.vout = vOut;
    return tx;
}

COutPoint Foreign(int n) { return COutPoint(uint256(7000 + n), 0); }

// The transaction of the wallet chain's block at nHeight paying the wallet (the last one).
const CTransaction& PaymentAt(int nHeight) { return WalletChainBlock(nHeight).vtx.back(); }

// Records every transaction signal of a wallet.
struct SignalLog {
    std::vector<std::pair<uint256, ChangeType> > v;
    boost::signals2::scoped_connection conn;
    explicit SignalLog(CWallet& wallet)
    {
        conn = wallet.NotifyTransactionChanged.connect(
            [this](CWallet*, const uint256& hash, ChangeType status) { v.push_back(std::make_pair(hash, status)); });
    }
};

// A file-backed wallet holding the wallet chain's keys, a node core over memory stores.
class WalletChainTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
            ASSERT_TRUE(pwallet->AddKey(FixtureKey(n)));
        node.reset(new NodeEnv());
    }
    void TearDown() override
    {
        UnregisterWallet(pwallet.get());
        SetMockTime(0);
        node.reset();
        WalletFileTest::TearDown();
    }

    // Connects the wallet chain's blocks up to nHeight.
    static void ConnectChain(int nHeight = WCHAIN_TIP)
    {
        NodeEnv::ProcessAll(WalletChain(), (size_t)nHeight);
        ASSERT_EQ(nHeight, nBestHeight);
    }

    std::unique_ptr<NodeEnv> node;
};

TEST_F(WalletChainTest, RescanOfTheWalletChainFindsEveryWalletTransaction)
{
    ConnectChain();
    LOCK2(cs_main, pwallet->cs_wallet);
    // Three wallet coinbases, the wallet's own spend, the small coins and four payments.
    const int nExpected = 3 + 1 + WCHAIN_SMALL_COUNT + 4;
    EXPECT_EQ(nExpected, pwallet->ScanForWalletTransactions(pindexGenesisBlock, true));
    EXPECT_EQ((size_t)nExpected, pwallet->mapWallet.size());

    const CWalletTx& spent = pwallet->mapWallet[WalletChainBlock(WCHAIN_SPENT_COINBASE_HEIGHT).vtx[0].GetHash()];
    EXPECT_TRUE(spent.IsSpent(0));
    const CWalletTx& own = pwallet->mapWallet[WalletChainBlock(WCHAIN_SPEND_HEIGHT).vtx[1].GetHash()];
    EXPECT_EQ(WCHAIN_SPEND_CHANGE, own.GetChangeTotal());
    EXPECT_EQ(FIXTURE_BLOCK_VALUE, own.GetDebit());
    EXPECT_EQ(19, pwallet->mapWallet[WalletChainBlock(WCHAIN_IMMATURE_COINBASE_HEIGHT).vtx[0].GetHash()].GetDepthInMainChain());
    EXPECT_EQ(1, pwallet->mapWallet[PaymentAt(WCHAIN_TIP).GetHash()].GetDepthInMainChain());
    // Every record shows its block's time: the blocks are long past and in order.
    for (int h = 1; h <= WCHAIN_TIP; h++) {
        for (const CTransaction& tx : WalletChainBlock(h).vtx) {
            if (pwallet->mapWallet.count(tx.GetHash()))
                EXPECT_EQ(WalletChainTimeAt(h), pwallet->mapWallet[tx.GetHash()].nSmartTime) << "height " << h;
        }
    }

    // Again without refresh: nothing is new.
    EXPECT_EQ(0, pwallet->ScanForWalletTransactions(pindexGenesisBlock, false));
}

} // namespace
