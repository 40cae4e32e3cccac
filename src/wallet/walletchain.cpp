// Following the chain: adding and merging wallet transactions with their smart time and the
// history index it walks, the spent marks, the notify command, and the node core's questions
// (records, dump lines, the locator). Each function takes cs_wallet; the node core holds cs_main
// around its calls, so the order is cs_main, then cs_wallet.
#include "wallet/wallet.h"

#include <algorithm>

#include <boost/algorithm/string/replace.hpp>

#include "node/main.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/util.h"
#include "wallet/walletnotify.h"

// A block time this far past the newest history entry still counts as "now" for smart time.
static const int64_t SMART_TIME_TOLERANCE = 300;

namespace {

// The prior records of the outputs tx spends that are the wallet's and not yet marked, each a
// copy with its new marks, by hash.
std::map<uint256, CWalletTx> StageSpentMarks(const CWallet& wallet, const CTransaction& tx)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    std::map<uint256, CWalletTx> mapStaged;
    for (const CTxIn& txin : tx.vin) {
        std::map<uint256, CWalletTx>::const_iterator mi = wallet.Transactions().find(txin.prevout.hash);
        if (mi == wallet.Transactions().end())
            continue;
        const CWalletTx& prev = mi->second;
        if (txin.prevout.n >= prev.vout.size()) {
            OutputDebugStringF("WalletUpdateSpent: bad wtx %s\n", prev.GetHash().ToString().c_str());
            continue;
        }
        // Two inputs can spend outputs of the same prior transaction, so the copy staged by the
        // earlier input is taken up again. If tx spends outputs 0 and 2 of one record, the first
        // input inserts a copy and marks 0, and the second finds that copy and marks 2. The result
        // is one record with both marks.
        std::map<uint256, CWalletTx>::iterator si = mapStaged.find(txin.prevout.hash);
        const CWalletTx& current = si == mapStaged.end() ? prev : si->second;
        // An output already marked stages nothing, so the map holds only records that gain a mark,
        // and the caller neither rewrites nor announces the others.
        if (current.IsSpent(txin.prevout.n) || !wallet.IsMine(prev.vout[txin.prevout.n]))
            continue;
        if (si == mapStaged.end())
            si = mapStaged.insert(std::make_pair(txin.prevout.hash, prev)).first;
        si->second.MarkSpent(txin.prevout.n);
    }
    return mapStaged;
}

// Merges what a later sighting adds into the stored record; whether anything changed.
bool MergeSighting(CWalletTx& wtx, const CWalletTx& wtxGiven)
{
    bool fUpdated = false;
    // A zero hash means the sighting came without a block; it must not wipe out the block already
    // stored.
    if (wtxGiven.hashBlock != 0 && wtxGiven.hashBlock != wtx.hashBlock) {
        wtx.hashBlock = wtxGiven.hashBlock;
        // A check made against the former block says nothing about the new one.
        wtx.fMerkleVerified = false;
        fUpdated = true;
    }
    // An index of -1 stands for a sighting without a merkle branch, which leaves the stored branch
    // alone.
    if (wtxGiven.nIndex != -1 && (wtxGiven.vMerkleBranch != wtx.vMerkleBranch || wtxGiven.nIndex != wtx.nIndex)) {
        wtx.vMerkleBranch = wtxGiven.vMerkleBranch;
        wtx.nIndex = wtxGiven.nIndex;
        wtx.fMerkleVerified = false;
        fUpdated = true;
    }
    // The flag only goes from unset to set: a later sighting without it, such as one from a block,
    // does not take it back.
    if (wtxGiven.fSentByMe && !wtx.fSentByMe) {
        wtx.fSentByMe = wtxGiven.fSentByMe;
        fUpdated = true;
    }
    if (wtx.MergeSpentFlags(wtxGiven.vSpentFlags))
        fUpdated = true;
    return fUpdated;
}

} // namespace

// Does nothing when the index is already built. Calling it before a batch begins its transaction
// matters because SmartTime asks for the index without a handle: an unbuilt index would then be
// read through a second handle, which would wait on the transaction's page locks.
void CWallet::BuildHistoryIndex(CWalletDB& walletdb)
{
    HistoryIndex(&walletdb);
}

// Carries the staged marks over to the records in memory; it sets marks and clears none. fWritten
// tells that the caller has already stored the staged copies; otherwise each record is written
// here. The caller holds cs_wallet from the staging on, so each hash is still in mapWallet and the
// operator[] below creates no empty record.
void CWallet::ApplySpentMarks(const std::map<uint256, CWalletTx>& mapStaged, bool fWritten)
{
    for (const auto& item : mapStaged) {
        CWalletTx& prev = mapWallet[item.first];
        OutputDebugStringF("WalletUpdateSpent found spent coin %sbc %s\n", FormatMoney(prev.GetCredit()).c_str(),
                           item.first.ToString().c_str());
        for (unsigned int n = 0; n < item.second.vSpentFlags.size(); n++)
            if (item.second.vSpentFlags[n])
                prev.MarkSpent(n);
        if (!fWritten && fBackedByFile)
            prev.WriteToDisk();
        NotifyTransactionChanged(this, item.first, CT_UPDATED);
    }
}

const std::multimap<int64_t, CWallet::HistoryItem>& CWallet::HistoryIndex(CWalletDB* pwalletdb)
{
    if (!fHistoryIndexBuilt) {
        // AddToWallet inserts its new records here even before the index is built; without the
        // clear they would be listed twice.
        mapHistoryIndex.clear();
        for (const auto& item : mapWallet)
            mapHistoryIndex.insert(std::make_pair(item.second.nOrderPosition, HistoryItem{&item.second, 0}));
        if (fBackedByFile) {
            std::list<CAccountingEntry> entries;
            if (pwalletdb)
                pwalletdb->ListAccountCreditDebit("", entries);
            else
                CWalletDB(strDbFileName).ListAccountCreditDebit("", entries);
            // A null pwtx tells an accounting entry from a transaction. The entry carries its time
            // itself, while a transaction's time is asked of the record on each walk.
            for (const CAccountingEntry& entry : entries)
                mapHistoryIndex.insert(std::make_pair(entry.nOrderPosition, HistoryItem{nullptr, entry.nEntryTime}));
        }
        fHistoryIndexBuilt = true;
    }
    return mapHistoryIndex;
}

void CWallet::ForgetHistoryIndex()
{
    LOCK(cs_wallet);
    mapHistoryIndex.clear();
    fHistoryIndexBuilt = false;
}

// Walks the history from the highest order position down to the first entry at most 300 seconds
// past the receipt. The block time is then capped by the later of receipt and that entry, and
// raised to at least the entry's time. With receipt at 1000 and an entry at 900, block times 800,
// 950 and 5000 give 900, 950 and 1000. An entry at 1400 is passed over for an older one. With no
// entry to use, the earlier of block time and receipt is taken.
unsigned int CWallet::SmartTime(const CWalletTx& wtx, const CBlockIndex* pindex)
{
    int64_t nLatestNow = wtx.nReceivedTime;
    int64_t nLatestEntry = 0;
    const int64_t nLatestTolerated = nLatestNow + SMART_TIME_TOLERANCE;
    const std::multimap<int64_t, HistoryItem>& index = HistoryIndex();
    for (auto it = index.rbegin(); it != index.rend(); ++it) {
        const HistoryItem& item = it->second;
        if (item.pwtx == &wtx)
            continue;
        const int64_t nItemTime = item.pwtx ? item.pwtx->GetTxTime() : item.nEntryTime;
        if (nItemTime <= nLatestTolerated) {
            nLatestEntry = nItemTime;
            nLatestNow = std::max(nLatestNow, nItemTime);
            break;
        }
    }
    const uint32_t nBlockTime = pindex->nTime;
    return std::max<uint32_t>((uint32_t)nLatestEntry, std::min<uint32_t>(nBlockTime, (uint32_t)nLatestNow));
}

int64_t CWallet::nNextResend = 0;
int64_t CWallet::nLastResend = 0;

// False covers both a known transaction without fRefresh and one that does not concern the wallet;
// otherwise the result is AddToWallet's.
bool CWallet::AddToWalletIfInvolvingMe(const uint256& hash, const CTransaction& tx, const CBlock* pblock, bool fRefresh,
                                       bool fLocateBlock)
{
    (void)fLocateBlock;
    LOCK(cs_wallet);
    if (mapWallet.count(hash)) {
        if (!fRefresh)
            return false;
    } else if (!IsMine(tx) && GetDebit(tx) <= 0) {
        // The transaction is not stored, but its inputs are still matched against the stored
        // records, so a wallet output it spends gets its mark.
        WalletUpdateSpent(tx);
        return false;
    }
    CWalletTx wtx(this, tx);
    if (pblock)
        wtx.SetMerkleBranch(pblock);
    return AddToWallet(wtx);
}

bool CWallet::AddToWallet(const CWalletTx& wtxGiven, CWalletDB* pwalletdb)
{
    const uint256 hash = wtxGiven.GetHash();
    LOCK(cs_wallet);
    // Inside a batch (a rescan's block) the writes join its transaction.
    if (!pwalletdb)
        pwalletdb = pdbBatch;
    std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(hash);
    const bool fNew = mi == mapWallet.end();
    // The record as it will be stored; memory changes only once its writes are done.
    CWalletTx wtx(fNew ? wtxGiven : mi->second);
    wtx.BindWallet(this);
    bool fUpdated = false;
    if (fNew) {
        wtx.nReceivedTime = GetAdjustedTime();
        // The position is taken now, but the counter moves later. With the counter at 7 the record
        // gets 7, the file is given 8, and memory goes to 8 only after the handle's writes
        // succeed, so a failed write leaves 7 to be used again.
        wtx.nOrderPosition = nNextOrderPos;
        wtx.nSmartTime = wtx.nReceivedTime;
    } else {
        fUpdated = MergeSighting(wtx, wtxGiven);
    }
    OutputDebugStringF("AddToWallet %s  %s%s\n", hash.ToString().c_str(), fNew ? "new" : "", fUpdated ? "update" : "");
    if (fNew && wtxGiven.hashBlock != 0) {
        // A confirmed record arrives from the chain-following calls or a payment, both under
        // cs_main. Its smart time is part of the record as written.
        AssertLockHeld(cs_main);
        std::map<uint256, CBlockIndex*>::const_iterator bi = mapBlockIndex.find(wtxGiven.hashBlock);
        if (bi != mapBlockIndex.end())
            wtx.nSmartTime = SmartTime(wtx, bi->second);
        else
            OutputDebugStringF("AddToWallet() : found %s in block %s not in index\n", hash.ToString().c_str(),
                               wtxGiven.hashBlock.ToString().c_str());
    }

    std::map<uint256, CWalletTx> mapSpent = StageSpentMarks(*this, wtx);
    if (pwalletdb) {
        if (fNew && !pwalletdb->WriteNextOrderPos(nNextOrderPos + 1))
            return false;
        // A repeated sighting that added nothing is not written again.
        if ((fNew || fUpdated) && !pwalletdb->WriteTx(hash, wtx))
            return false;
        for (const auto& item : mapSpent)
            if (!pwalletdb->WriteTx(item.first, item.second))
                return false;
    } else if (fNew) {
        IncOrderPosNext(); // stores the counter through a handle of its own
    }

    if (fNew) {
        if (pwalletdb)
            nNextOrderPos++;
        mi = mapWallet.insert(std::make_pair(hash, wtx)).first;
        // The index keeps the address of the record inside mapWallet. Map nodes do not move when
        // others are inserted or erased, so it holds until this record is erased.
        mapHistoryIndex.insert(std::make_pair(wtx.nOrderPosition, HistoryItem{&mi->second, 0}));
    } else {
        // Assigning into the existing node keeps its address, and the copy kept its order
        // position, so the index entry stays right.
        mi->second = wtx;
    }
    CWalletTx& wtxStored = mi->second;

    if (!pwalletdb && (fNew || fUpdated) && fBackedByFile && !wtxStored.WriteToDisk())
        return false;
    ApplySpentMarks(mapSpent, pwalletdb != nullptr);

    NotifyTransactionChanged(this, hash, fNew ? CT_NEW : CT_UPDATED);
    const std::string strNotify = GetArg("-walletnotify", "");
    if (!strNotify.empty()) {
        std::string strCommand = strNotify;
        boost::replace_all(strCommand, "%s", hash.GetHex());
        QueueWalletNotify(strCommand);
    }
    return true;
}

void CWallet::WalletUpdateSpent(const CTransaction& tx)
{
    LOCK(cs_wallet);
    ApplySpentMarks(StageSpentMarks(*this, tx), false);
}

void CWallet::UpdatedTransaction(const uint256& hash)
{
    LOCK(cs_wallet);
    if (mapWallet.count(hash))
        NotifyTransactionChanged(this, hash, CT_UPDATED);
}

bool CWallet::EraseFromWallet(uint256 hash)
{
    if (!fBackedByFile)
        return false;
    {
        LOCK(cs_wallet);
        std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(hash);
        if (mi != mapWallet.end()) {
            // Several items can share one order position, so the record's own item is found by its
            // address. This has to come before the erase from mapWallet, which would leave the
            // index pointing at a destroyed record.
            auto range = mapHistoryIndex.equal_range(mi->second.nOrderPosition);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second.pwtx == &mi->second) {
                    mapHistoryIndex.erase(it);
                    break;
                }
            }
            mapWallet.erase(mi);
            CWalletDB(strDbFileName).EraseTx(hash);
        }
    }
    return true;
}

// The file is written first. An index not yet built needs no insertion, since building it reads
// the entry back from the file. Only entries of the unnamed account belong in it, the same ones
// HistoryIndex lists.
bool CWallet::AddAccountingEntry(const CAccountingEntry& acentry, CWalletDB& walletdb)
{
    if (!walletdb.WriteAccountingEntry(acentry))
        return false;
    LOCK(cs_wallet);
    if (fHistoryIndexBuilt && acentry.strAccountName.empty())
        mapHistoryIndex.insert(std::make_pair(acentry.nOrderPosition, HistoryItem{nullptr, acentry.nEntryTime}));
    return true;
}

// Writes through a handle of its own, so it must not run on a thread whose batch has a transaction
// open.
void CWallet::SetBestChain(const CBlockLocator& loc)
{
    CWalletDB walletdb(strDbFileName);
    walletdb.WriteBestChainLocator(loc);
}

// Hands out a copy made under the lock, which stays usable after the record changes or goes; wtx
// is untouched when the hash is unknown.
bool CWallet::GetTransaction(const uint256& hash, CWalletTx& wtx) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(hash);
    if (mi == mapWallet.end())
        return false;
    wtx = mi->second;
    return true;
}

// Takes no lock: the caller holds cs_wallet while it uses the pointer, which is good only until
// the record is erased.
const CWalletTx* CWallet::GetWalletTx(const uint256& hash) const
{
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(hash);
    return mi == mapWallet.end() ? nullptr : &mi->second;
}

size_t CWallet::GetTransactionCount() const
{
    LOCK(cs_wallet);
    return mapWallet.size();
}

bool CWallet::GetTransaction(const uint256& hash, CMerkleTx& wtxOut, bool& fFromMe)
{
    CWalletTx wtx;
    if (!GetTransaction(hash, wtx))
        return false;
    // The assignment keeps only the CMerkleTx part, so the sent-by-me flag is passed out
    // separately.
    wtxOut = wtx;
    fFromMe = wtx.fSentByMe;
    return true;
}

// Looks up only the block's first transaction, the coinbase, so it shows whether the wallet mined
// the block; other wallet transactions in it are not reported.
void CWallet::PrintWallet(const CBlock& block)
{
    {
        LOCK(cs_wallet);
        std::map<uint256, CWalletTx>::const_iterator mi =
            block.vtx.empty() ? mapWallet.end() : mapWallet.find(block.vtx[0].GetHash());
        if (mi != mapWallet.end()) {
            const CWalletTx& wtx = mi->second;
            OutputDebugStringF("    mine:  %d  %d  %lld", wtx.GetDepthInMainChain(), wtx.GetBlocksToMaturity(),
                               (long long)wtx.GetCredit());
        }
    }
    // Ends the line in either case, as the text above is printed without a line break.
    OutputDebugStringF("\n");
}
