// Wallet history on a chain of block-index entries (ChainFixture), each record added through the
// wallet's own AddToWallet, so it gets its order position, received and smart time, spent marks
// and "tx" record as a real sighting does. A record confirmed at depth d is the only transaction
// of the entry d - 1 below the tip (its Merkle root), so its depth is real without a node core;
// a record "off the chain" sits in a side entry. Used from the test's thread only; the chain
// globals are emptied when it goes.
#ifndef OSTRINE_TEST_SUPPORT_HISTORYCHAIN_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_HISTORYCHAIN_FIXTURE_H

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "test/support/node/chain_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "wallet/wallet.h"

class HistoryChain
{
public:
    // The time of entry n, all in the past.
    static unsigned int EntryTime(int n) { return 1400000000u + 30u * (unsigned int)n; }

    // Entries 0..nTipHeightIn, the last one the tip.
    explicit HistoryChain(int nTipHeightIn) : nTipHeight(nTipHeightIn)
    {
        vIndex = chain.Build(nTipHeight + 1, EntryTime);
    }

    int TipHeight() const { return nTipHeight; }
    // The entry holding the records of that depth (1: the tip).
    CBlockIndex* EntryAtDepth(int nDepth) const { return vIndex[nTipHeight - nDepth + 1]; }

    // Adds the record (its wallet fields as given: account, values, flags) at the depth (0:
    // unconfirmed), through pwalletdb when given; the stored record. A refused add fails the test.
    CWalletTx& Add(CWallet& wallet, const CWalletTx& wtxGiven, int nDepth, CWalletDB* pwalletdb = nullptr)
    {
        CWalletTx wtx(wtxGiven);
        if (nDepth > 0)
            PlaceIn(wtx, EntryAtDepth(nDepth));
        return Store(wallet, wtx, pwalletdb);
    }
    CWalletTx& Add(CWallet& wallet, const CTransaction& tx, int nDepth, CWalletDB* pwalletdb = nullptr)
    {
        return Add(wallet, CWalletTx(&wallet, tx), nDepth, pwalletdb);
    }
    // Adds the record in a block of a side branch off the entry at nForkDepth: in a block, yet
    // at depth 0.
    CWalletTx& AddOffChain(CWallet& wallet, const CTransaction& tx, int nForkDepth)
    {
        CWalletTx wtx(&wallet, tx);
        PlaceIn(wtx, AddSideBranch(nForkDepth, 1));
        return Store(wallet, wtx, nullptr);
    }
    // nLength entries of a side branch off the entry at nForkDepth, not made active; its tip.
    CBlockIndex* AddSideBranch(int nForkDepth, int nLength)
    {
        CBlockIndex* pindex = EntryAtDepth(nForkDepth);
        for (int i = 0; i < nLength; i++)
            pindex = chain.Add(pindex, EntryTime(nTipHeight) + 1 + (unsigned int)i);
        return pindex;
    }

private:
    void PlaceIn(CWalletTx& mtx, CBlockIndex* pindex)
    {
        EXPECT_TRUE(PlaceAsOnlyTransaction(mtx, pindex, setUsedEntries)) << "one record per entry, height " << pindex->nHeight;
    }
    static CWalletTx& Store(CWallet& wallet, const CWalletTx& wtx, CWalletDB* pwalletdb)
    {
        LOCK(wallet.cs_wallet);
        EXPECT_TRUE(wallet.AddToWallet(wtx, pwalletdb)) << wtx.GetHash().GetHex();
        return WalletInternals::Transactions(wallet)[wtx.GetHash()];
    }

    const int nTipHeight;
    ChainFixture chain;
    std::vector<CBlockIndex*> vIndex;
    std::set<CBlockIndex*> setUsedEntries;
};

#endif // OSTRINE_TEST_SUPPORT_HISTORYCHAIN_FIXTURE_H
