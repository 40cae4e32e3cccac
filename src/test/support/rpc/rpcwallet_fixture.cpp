/*
 * Builds a wallet whose records come from a rescan of connected blocks, and takes it down again in
 * reverse dependency order. The keys go in before the scan, which finds only what the wallet
 * already owns. Derived setups run the base setup first, then change the chain or the wallet.
 * Crafted records all pass through AddCrafted, which files them under a block hash the caller
 * picks.
 */
#include "test/support/rpc/rpcwallet_fixture.h"

#include "node/walletregistry.h"
#include "rpc/rpcwalletlock.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "wallet/walletdb.h"
#include "test/support/wallet/walletlocked_fixture.h"

void RPCWalletTest::SetUp()
{
    WalletFileTest::SetUp();
    nPayTxFeeBefore = nTransactionFee;
    SetKeyPoolSize(KEYPOOL_SIZE);
    for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++) {
        ASSERT_TRUE(pwallet->AddKey(FixtureKey(n)));
        if (n != WCHAIN_KEY_CHANGE) {
            ASSERT_TRUE(LockedSetAddressBookName(*pwallet, FixtureKey(n).GetPubKey().GetID(), AccountOfKey(n)));
        }
    }
    node.reset(new NodeEnv());
    NodeEnv::ProcessAll(WalletChain());
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        ASSERT_GT(pwallet->ScanForWalletTransactions(pindexGenesisBlock, true), 0);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
    }
    RegisterWallet(pwallet.get());
    pwalletMain = pwallet.get();
}

void RPCWalletTest::TearDown()
{
    StopWalletLockThreads(); // a timed unlock's threads use the wallet
    pwalletMain = nullptr;
    // TearDown runs even when an assertion ended SetUp early, so there may be no wallet to
    // unregister.
    if (pwallet)
        UnregisterWallet(pwallet.get());
    mempool.clear();
    pwallet.reset();
    node.reset();
    nTransactionFee = nPayTxFeeBefore;
    WalletFileTest::TearDown();
}

std::string RPCWalletTest::AccountOfKey(int nKey)
{
    switch (nKey) {
    case WCHAIN_KEY_MAIN:
        return "main";
    case WCHAIN_KEY_SMALL:
        return "small";
    case WCHAIN_KEY_FORKED:
        return "forked";
    default:
        return "";
    }
}

std::string RPCWalletTest::AddressOfKey(int nKey)
{
    return FixtureAddress(nKey);
}

std::string RPCWalletTest::MainNetAddressOfKey(int nKey)
{
    const CKeyID keyID = FixtureKey(nKey).GetPubKey().GetID();
    std::vector<unsigned char> vch(keyID.begin(), keyID.end());
    // The version byte goes before the 20-byte key hash, giving 21 bytes to encode.
    vch.insert(vch.begin(), (unsigned char)CTalvaneAddress::PUBKEY_ADDRESS);
    return EncodeBase58Check(vch);
}

CWalletTx& RPCWalletTest::AddCrafted(const CTransaction& tx, const uint256& hashBlock)
{
    CWalletTx wtx(pwallet.get(), tx);
    wtx.hashBlock = hashBlock;
    wtx.nIndex = hashBlock == 0 ? -1 : 0;
    wtx.fMerkleVerified = true; // no branch: the block's position stands for it
    LOCK2(cs_main, pwallet->cs_wallet);
    CWalletDB walletdb(pwallet->strDbFileName);
    EXPECT_TRUE(pwallet->AddToWallet(wtx, &walletdb));
    // The reference is to the wallet's own entry, not the local wtx, so a test's edits change the
    // stored record. The locks are released on return.
    return WalletInternals::Transactions(*pwallet)[tx.GetHash()];
}

CWalletTx& RPCWalletTest::AddCraftedCoinbase(const uint256& hashBlock, int64_t nValue, int nKey)
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout.SetNull();
    // Two calls with the same value and key build the same transaction, hence one hash and one
    // record, even for different blocks.
    tx.vin[0].scriptSig = CScript() << OP_0 << (int64_t)nValue; // unique per value
    tx.vout.push_back(CTxOut(nValue, FixtureP2PKH(nKey)));
    return AddCrafted(tx, hashBlock);
}

void RPCWalletForkTest::SetUp()
{
    RPCWalletTest::SetUp();
    // A failed ASSERT returns only from the base SetUp, so without this check the fork would be
    // processed on a half-built fixture.
    if (HasFatalFailure())
        return;
    NodeEnv::ProcessAll(WalletForkChain());
    LOCK(cs_main);
    ASSERT_EQ(nBestHeight, WCHAIN_FORK_TIP);
}

CWalletTx& RPCWalletForkTest::AddOrphanCoinbase(int64_t nValue)
{
    return AddCraftedCoinbase(WalletChainBlock(WCHAIN_TIP).GetHash(), nValue);
}

const PassphraseString RPCWalletEncryptedTest::PASSPHRASE("wallet commands passphrase");

void RPCWalletEncryptedTest::SetUp()
{
    RPCWalletTest::SetUp();
    if (HasFatalFailure())
        return;
    // The base setup has added its keys and filled the pool by now, while the wallet was still
    // unencrypted.
    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(pwallet->IsLocked());
}
