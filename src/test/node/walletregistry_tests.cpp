// The wallet registry's dispatch to a recording wallet, the lookup of a transaction through the
// pool, the transaction index and the slow path, and the chain position of Merkle transactions.
#include <gtest/gtest.h>

#include "script/keystore.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"

namespace {

class RecordingWallet : public CWalletInterface
{
public:
    std::vector<std::pair<uint256, bool> > vSynced; // transaction id, with a block
    std::vector<uint256> vUpdated;
    std::vector<uint256> vInventory;
    int nBestChain = 0;
    int nResend = 0;
    int nPrinted = 0;
    std::set<uint256> setOwn;
    std::set<uint256> setSent; // of setOwn, those the wallet sent

    bool AddToWalletIfInvolvingMe(const uint256& hash, const CTransaction& tx, const CBlock* pblock, bool fUpdate, bool fFindBlock) override
    {
        EXPECT_EQ(hash, tx.GetHash());
        EXPECT_TRUE(fUpdate);
        EXPECT_FALSE(fFindBlock);
        vSynced.push_back(std::make_pair(hash, pblock != nullptr));
        return true;
    }
    void SetBestChain(const CBlockLocator&) override { nBestChain++; }
    void UpdatedTransaction(const uint256& hash) override { vUpdated.push_back(hash); }
    void PrintWallet(const CBlock&) override { nPrinted++; }
    void CountRequest(const uint256& hash) override { vInventory.push_back(hash); }
    void ResendWalletTransactions() override { nResend++; }
    bool GetTransaction(const uint256& hash, CMerkleTx& wtx, bool& fFromMe) override
    {
        // A miss still sets the flag: the lookup must not pass on what a missing wallet says.
        fFromMe = true;
        if (!setOwn.count(hash))
            return false;
        wtx.hashBlock = hash;
        fFromMe = setSent.count(hash) != 0;
        return true;
    }
};

// Unregisters on every exit path.
struct Registered {
    CWalletInterface* p;
    explicit Registered(CWalletInterface* pIn) : p(pIn) { RegisterWallet(p); }
    ~Registered() { UnregisterWallet(p); }
};

TEST(WalletRegistry, RegistrationIsASetAndDispatchVisitsEachWallet)
{
    RecordingWallet a, b;
    CMerkleTx wtx;
    bool fFromMe = true;
    EXPECT_FALSE(GetWalletTransaction(uint256(1), wtx, fFromMe)); // nobody registered
    EXPECT_FALSE(fFromMe);
    InventoryWallets(uint256(1));
    {
        Registered ra(&a);
        RegisterWallet(&a);
        EXPECT_EQ(setpwalletRegistered.size(), 1u);
        Registered rb(&b);
        UnregisterWallet(nullptr);
        EXPECT_EQ(setpwalletRegistered.size(), 2u);
        InventoryWallets(uint256(5));
        ResendWalletTransactions();
        b.setOwn.insert(uint256(7));
        b.setOwn.insert(uint256(9));
        b.setSent.insert(uint256(9));
        // Only the flag of the wallet that holds the transaction counts, never a missing one's.
        EXPECT_TRUE(GetWalletTransaction(uint256(7), wtx, fFromMe));
        EXPECT_EQ(wtx.hashBlock, uint256(7));
        EXPECT_FALSE(fFromMe);
        EXPECT_TRUE(GetWalletTransaction(uint256(9), wtx, fFromMe));
        EXPECT_TRUE(fFromMe);
        EXPECT_FALSE(GetWalletTransaction(uint256(8), wtx, fFromMe));
        EXPECT_FALSE(fFromMe);
    }
    EXPECT_TRUE(setpwalletRegistered.empty());
    EXPECT_EQ(a.vInventory, std::vector<uint256>{uint256(5)});
    EXPECT_EQ(b.vInventory, std::vector<uint256>{uint256(5)});
    EXPECT_EQ(a.nResend, 1);
}

TEST(WalletRegistry, BlocksAndPoolAcceptanceReachTheWallet)
{
    NodeEnv env;
    RecordingWallet wallet;
    Registered reg(&wallet);
    NodeEnv::ProcessAll(LinearChain(), 23);
    // One call per transaction of every connected block, in block order, with the block.
    size_t nTx = 0;
    for (int i = 0; i < 23; i++)
        nTx += LinearChain()[i].vtx.size();
    ASSERT_EQ(wallet.vSynced.size(), nTx);
    EXPECT_EQ(wallet.vSynced.back().first, LinearChain()[22].vtx.back().GetHash());
    EXPECT_TRUE(wallet.vSynced.back().second);
    // Each new tip reports the previous tip's coinbase as updated.
    ASSERT_EQ(wallet.vUpdated.size(), 23u);
    EXPECT_EQ(wallet.vUpdated[0], CreateGenesisBlock(true).vtx[0].GetHash());
    EXPECT_EQ(wallet.vUpdated[22], LinearChain()[21].vtx[0].GetHash());
    EXPECT_EQ(hashPrevBestCoinBase, LinearChain()[22].vtx[0].GetHash());
    EXPECT_EQ(wallet.nBestChain, 0); // no height multiple of 9,600 or (in download) 240

    CBasicKeyStore keystore;
    keystore.AddKey(FixtureKey(0));
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(LinearChain()[9].vtx[0].GetHash(), 0)));
    tx.vout.push_back(CTxOut(5000, FixtureP2PKH(1)));
    ASSERT_TRUE(SignSignature(keystore, LinearChain()[9].vtx[0], tx, 0));
    CMerkleTx mtx(tx);
    LOCK(cs_main);
    ASSERT_TRUE(mtx.AcceptToMemoryPool(true, false));
    EXPECT_EQ(wallet.vSynced.back(), std::make_pair(tx.GetHash(), false));
}

class LookupTest : public ::testing::Test
{
protected:
    NodeEnv env;
};

TEST_F(LookupTest, PoolIndexAndSlowPath)
{
    fTxIndex = true;
    NodeEnv::ProcessAll(LinearChain());
    const CTransaction& txMultisig = LinearChain()[22].vtx[1]; // spends the multisig output; its output is spent in 24
    const CTransaction& txComment = LinearChain()[22].vtx[2];
    ASSERT_EQ(txComment.nVersion, 2);
    ASSERT_FALSE(txComment.strTxComment.empty());

    CTransaction txOut;
    uint256 hashBlock = 0;
    ASSERT_TRUE(GetTransaction(txMultisig.GetHash(), txOut, hashBlock, false));
    EXPECT_EQ(txOut.GetHash(), txMultisig.GetHash());
    EXPECT_EQ(hashBlock, LinearChain()[22].GetHash());

    fTxIndex = false;
    hashBlock = 0;
    EXPECT_FALSE(GetTransaction(txMultisig.GetHash(), txOut, hashBlock, true)); // spent, no index
    ASSERT_TRUE(GetTransaction(txComment.GetHash(), txOut, hashBlock, true));   // its output is unspent
    EXPECT_EQ(txOut.strTxComment, txComment.strTxComment);
    EXPECT_EQ(hashBlock, LinearChain()[22].GetHash());
    EXPECT_FALSE(GetTransaction(txComment.GetHash(), txOut, hashBlock, false));
    EXPECT_FALSE(GetTransaction(CreateGenesisBlock(true).vtx[0].GetHash(), txOut, hashBlock, true));

    // From the pool: the block hash is left alone.
    CBasicKeyStore keystore;
    keystore.AddKey(FixtureKey(0));
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(LinearChain()[11].vtx[0].GetHash(), 0)));
    tx.vout.push_back(CTxOut(5000, FixtureP2PKH(1)));
    ASSERT_TRUE(SignSignature(keystore, LinearChain()[11].vtx[0], tx, 0));
    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(tx.AcceptToMemoryPool(state, true, false));
    }
    hashBlock = uint256(99);
    ASSERT_TRUE(GetTransaction(tx.GetHash(), txOut, hashBlock, false));
    EXPECT_EQ(hashBlock, uint256(99));
}

TEST_F(LookupTest, IndexEntryNamingAnotherTransactionIsAMismatch)
{
    fTxIndex = true;
    NodeEnv::ProcessAll(LinearChain(), 30);
    const CTransaction& txA = LinearChain()[22].vtx[2];
    CDiskTxPos posOther;
    ASSERT_TRUE(pblocktree->ReadTxIndex(LinearChain()[22].vtx[1].GetHash(), posOther));
    ASSERT_TRUE(pblocktree->WriteTxIndex({std::make_pair(txA.GetHash(), posOther)}));
    LogTail log;
    CTransaction txOut;
    uint256 hashBlock = 0;
    EXPECT_FALSE(GetTransaction(txA.GetHash(), txOut, hashBlock, true)); // no fall-back to the slow path
    EXPECT_NE(log.Text().find("GetTransaction(const uint256&, CTransaction&, uint256&, bool)() : txid mismatch"), std::string::npos);
}

TEST_F(LookupTest, MerkleTransactionDepthAndMaturity)
{
    NodeEnv::ProcessAll(LinearChain(), 58);
    LOCK(cs_main);
    CMerkleTx cbTip(LinearChain()[57].vtx[0]);
    EXPECT_EQ(cbTip.SetMerkleBranch(&LinearChain()[57]), 1);
    EXPECT_EQ(cbTip.GetBlocksToMaturity(), 19);
    CMerkleTx cbOld(LinearChain()[38].vtx[0]);
    EXPECT_EQ(cbOld.SetMerkleBranch(), 20); // found through the coin set
    EXPECT_EQ(cbOld.GetBlocksToMaturity(), 0);
    CMerkleTx txPlain(LinearChain()[23].vtx[1]);
    txPlain.SetMerkleBranch(&LinearChain()[23]);
    EXPECT_EQ(txPlain.nIndex, 1);
    EXPECT_EQ(txPlain.GetBlocksToMaturity(), 0);
    EXPECT_EQ(txPlain.GetDepthInMainChain(), 58 - 24 + 1);

    // A wrong branch gives depth 0 on every call.
    CMerkleTx txBad = txPlain;
    txBad.fMerkleVerified = false;
    txBad.vMerkleBranch[0] = uint256(1);
    EXPECT_EQ(txBad.GetDepthInMainChain(), 0);
    EXPECT_EQ(txBad.GetDepthInMainChain(), 0);
    EXPECT_FALSE(txBad.fMerkleVerified);

    // A transaction of a side-branch block: 0 until that branch becomes the main chain.
    NodeEnv::ProcessAll({LinearChain()[58], LinearChain()[59]});
    NodeEnv::ProcessAll({ForkChain()[0]});
    CMerkleTx txFork(ForkChain()[0].vtx[1]);
    EXPECT_EQ(txFork.SetMerkleBranch(&ForkChain()[0]), 0);
    EXPECT_EQ(txFork.GetDepthInMainChain(), 0);
    NodeEnv::ProcessAll({ForkChain()[1], ForkChain()[2]});
    EXPECT_EQ(txFork.GetDepthInMainChain(), 3);

    CMerkleTx txMissing(LinearChain()[23].vtx[1]);
    LogTail log;
    EXPECT_EQ(txMissing.SetMerkleBranch(&LinearChain()[22]), 0);
    EXPECT_EQ(txMissing.nIndex, -1);
    EXPECT_NE(log.Text().find("ERROR: SetMerkleBranch() : couldn't find tx in block"), std::string::npos);
}

} // namespace
