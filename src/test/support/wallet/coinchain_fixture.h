// Wallet records at chosen depths: a chain of block-index entries (ChainFixture) on which each
// record gets an entry of its own as that block's only transaction, so its depth is real without
// a node core; and the small transaction builders the coin and payment tests share. Used from
// the test's thread only; the chain globals are emptied when it goes.
#ifndef OSTRINE_TEST_SUPPORT_COINCHAIN_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_COINCHAIN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "test/support/core/keys_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "wallet/wallet.h"

inline CDestination FixtureKeyDest(int n) { return FixtureKey(n).GetPubKey().GetID(); }
inline CTxOut FixturePay(int64_t nValue, int nKey = 0) { return CTxOut(nValue, FixtureP2PKH(nKey)); }
// Adds fixture keys nFirst..nLast to the wallet.
inline void AddFixtureKeys(CWallet& wallet, int nFirst, int nLast)
{
    for (int n = nFirst; n <= nLast; n++)
        wallet.AddKey(FixtureKey(n));
}
// An outpoint nobody in the tests owns.
inline COutPoint ForeignOutPoint(int n) { return COutPoint(uint256(5000 + n), 0); }

// An unsigned transaction (ownership and amounts read no signature).
inline CTransaction UnsignedTx(const std::vector<COutPoint>& vPrevout, const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevout)
        tx.vin.push_back(CTxIn(prevout));
    tx.vout = vOut;
    return tx;
}

class CoinChain
{
public:
    static const int TIP_HEIGHT = 29;

    // Entries 0..nTipHeightIn, the last one the tip: room for nTipHeightIn confirmed records.
    explicit CoinChain(int nTipHeightIn = TIP_HEIGHT) : nTipHeight(nTipHeightIn)
    {
        vIndex = chain.Build(nTipHeight + 1, [](int n) { return 1400000000u + 30u * n; });
    }

    // Stores tx in the wallet as a record at the depth (0: unconfirmed) and returns the record.
    CWalletTx& Add(CWallet& wallet, const CTransaction& tx, int nDepth)
    {
        CMerkleTx mtx(tx);
        if (nDepth > 0)
            Place(mtx, vIndex[nTipHeight - nDepth + 1]);
        LOCK(wallet.cs_wallet);
        CWalletTx& wtx = WalletInternals::Transactions(wallet)[tx.GetHash()];
        wtx = CWalletTx(&wallet, mtx);
        return wtx;
    }
    // A record received from elsewhere paying each value to fixture key nKey.
    CWalletTx& Receive(CWallet& wallet, const std::vector<int64_t>& vValues, int nDepth, int nKey = 0)
    {
        std::vector<CTxOut> vout;
        for (int64_t nValue : vValues)
            vout.push_back(FixturePay(nValue, nKey));
        return Add(wallet, UnsignedTx({ForeignOutPoint(nForeign++)}, vout), nDepth);
    }
    // One more entry on the active tip, made active, so every confirmed record gains a
    // confirmation; it holds pwtx's transaction when given (a record entering that block).
    // Records added afterwards by depth still count from the first tip.
    CBlockIndex* ExtendTip(CWalletTx* pwtx = nullptr)
    {
        LOCK(cs_main);
        CBlockIndex* ptip = pindexBest;
        CBlockIndex* pindex = chain.Add(ptip, ptip->nTime + 30);
        if (pwtx)
            Place(*pwtx, pindex);
        ChainFixture::Activate(pindex);
        return pindex;
    }
    // A branch from the entry nBack below the active tip, one entry longer than the active
    // chain, made active: the nBack entries above the fork leave the main chain, and with them
    // the records they hold.
    CBlockIndex* ForkBelowTip(int nBack)
    {
        LOCK(cs_main);
        CBlockIndex* pindex = pindexBest;
        for (int n = 0; n < nBack; n++)
            pindex = pindex->pprev;
        for (int n = 0; n <= nBack; n++)
            pindex = chain.Add(pindex, pindex->nTime + 31);
        ChainFixture::Activate(pindex);
        return pindex;
    }
    // Empties the wallet's records and frees every entry for new ones.
    void Clear(CWallet& wallet)
    {
        LOCK(wallet.cs_wallet);
        WalletInternals::Transactions(wallet).clear();
        setUsedEntries.clear();
    }

private:
    void Place(CMerkleTx& mtx, CBlockIndex* pindex)
    {
        EXPECT_TRUE(PlaceAsOnlyTransaction(mtx, pindex, setUsedEntries)) << "one record per entry, height " << pindex->nHeight;
    }
    const int nTipHeight;
    ChainFixture chain;
    std::vector<CBlockIndex*> vIndex;
    std::set<CBlockIndex*> setUsedEntries;
    int nForeign = 0;
};

#endif // OSTRINE_TEST_SUPPORT_COINCHAIN_FIXTURE_H
