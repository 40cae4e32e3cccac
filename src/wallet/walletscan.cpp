// The wallet against the whole chain: the rescan of the main chain, the start-up re-acceptance
// of its transactions with the spent marks the coin set shows, and the periodic rebroadcast.
// The rescan and the re-acceptance take cs_main, then cs_wallet; the rebroadcast timers belong
// to the message thread. A rescan writes each block's records in one database transaction.
#include "wallet/wallet.h"

#include <map>
#include <memory>

#include "node/main.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/util.h"
#include "wallet/walletbatch.h"

// Transactions received this long before the best block are old enough to rebroadcast.
static const int64_t RESEND_MIN_AGE = 5 * 60;
// The rebroadcast timer is armed for a random time below this.
static const uint64_t RESEND_MAX_INTERVAL = 30 * 60;

// One handle for the whole rescan and one database transaction per block: a block's records,
// order positions and spent marks reach the file together or not at all, the commits do not
// sync, and closing the handle at the end syncs once.
int CWallet::ScanForWalletTransactions(CBlockIndex* pindexScanFrom, bool fRefresh)
{
    int nFound = 0;
    LOCK2(cs_main, cs_wallet);
    if (!pindexScanFrom)
        return 0;
    std::unique_ptr<CWalletDB> pwalletdb;
    if (fBackedByFile) {
        pwalletdb.reset(new CWalletDB(strDbFileName));
        BuildHistoryIndex(*pwalletdb);
    }
    for (CBlockIndex* pindex = pindexScanFrom; pindex; pindex = pindex->pnext) {
        CBlock block;
        if (!block.ReadFromDisk(pindex))
            continue;
        CWalletBatch batch(*this, pwalletdb.get());
        batch.Begin();
        for (const CTransaction& tx : block.vtx)
            if (AddToWalletIfInvolvingMe(tx.GetHash(), tx, &block, fRefresh))
                nFound++;
        if (!batch.Commit() && pwalletdb)
            error("ScanForWalletTransactions() : committing block %s failed", pindex->GetBlockHash().ToString().c_str());
    }
    return nFound;
}

namespace {

// Marks the record's outputs that the coin set shows spent (coins: its entry, or none); whether
// any mark was new.
bool MarkSpentByCoins(const CWallet& wallet, CWalletTx& wtx, const CCoins& coins)
{
    bool fChanged = false;
    for (unsigned int n = 0; n < wtx.vout.size(); n++) {
        if (wtx.IsSpent(n))
            continue;
        if ((n >= coins.vout.size() || coins.vout[n].IsNull()) && wallet.IsMine(wtx.vout[n])) {
            wtx.MarkSpent(n);
            fChanged = true;
        }
    }
    return fChanged;
}

} // namespace

void CWallet::ReacceptWalletTransactions()
{
    for (;;) {
        LOCK2(cs_main, cs_wallet);
        bool fMissing = false;
        for (auto& item : mapWallet) {
            CWalletTx& wtx = item.second;
            if (wtx.IsCoinBase() && wtx.IsSpent(0))
                continue;
            CCoins coins;
            const bool fInCoins = pcoinsTip->GetCoins(item.first, coins);
            if (fInCoins || wtx.GetDepthInMainChain() > 0) {
                if (MarkSpentByCoins(*this, wtx, coins)) {
                    fMissing = true;
                    OutputDebugStringF("ReacceptWalletTransactions found spent coin %sbc %s\n",
                                       FormatMoney(wtx.GetCredit()).c_str(), item.first.ToString().c_str());
                    wtx.InvalidateCaches();
                    if (fBackedByFile)
                        wtx.WriteToDisk();
                }
            } else if (!wtx.IsCoinBase()) {
                wtx.AcceptWalletTransaction(false);
            }
        }
        if (!fMissing || ScanForWalletTransactions(pindexGenesisBlock) <= 0)
            return;
    }
}

void CWallet::ResendWalletTransactions()
{
    const int64_t nNow = GetTime();
    if (nNow < nNextResend)
        return;
    const bool fFirst = nNextResend == 0;
    nNextResend = nNow + (int64_t)GetRand(RESEND_MAX_INTERVAL);
    if (fFirst)
        return;
    if (nTimeBestReceived < nLastResend)
        return;
    nLastResend = nNow;

    OutputDebugStringF("ResendWalletTransactions()\n");
    LOCK(cs_wallet);
    // Oldest first; equal times keep mapWallet's order.
    std::multimap<unsigned int, CWalletTx*> mapSorted;
    for (auto& item : mapWallet) {
        CWalletTx& wtx = item.second;
        if (nTimeBestReceived - (int64_t)wtx.nReceivedTime > RESEND_MIN_AGE)
            mapSorted.insert(std::make_pair(wtx.nReceivedTime, &wtx));
    }
    for (auto& item : mapSorted)
        item.second->RelayWalletTransaction();
}
