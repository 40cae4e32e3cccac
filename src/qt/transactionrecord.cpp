/*
 * Splits a wallet transaction into history records and later works out what status each one shows.
 * decomposeTransaction compares credit with debit and checks whose inputs and outputs they are,
 * then has the received outputs or the payments appended to one list, or makes a single summary
 * record. The list's size at the time of adding gives the sequence, so the records of a
 * transaction are numbered from 0 without gaps. New records carry only default statuses until
 * updateStatus is run with the same transaction; statusUpdateNeeded and statusSettled judge by
 * what that run stored.
 */
#include "qt/transactionrecord.h"

#include "node/main.h"
#include "script/base58.h"
#include "util/util.h"
#include "wallet/wallet.h"

namespace {

// Received more than 120 s ago (network-adjusted) and never requested by a peer (nRequests is
// its GetRequestCount); a count of -1 (not tracked) is not 0.
bool NeverRequested(const CWalletTx& wtx, int nRequests)
{
    return GetAdjustedTime() - (int64_t)wtx.nReceivedTime > 120 && nRequests == 0;
}

// Whether every input spends one of the wallet's own outputs; stops at the first that does not.
bool AllFromMe(const CWallet* wallet, const CWalletTx& wtx)
{
    // A single foreign input makes this false, which sends decomposeTransaction to the one-record
    // Other case instead of the payment cases.
    for (const CTxIn& txin : wtx.vin)
        if (!wallet->IsMine(txin))
            return false;
    return true;
}

bool AllToMe(const CWallet* wallet, const CWalletTx& wtx)
{
    for (const CTxOut& txout : wtx.vout)
        if (!wallet->IsMine(txout))
            return false;
    return true;
}

std::string ValueOf(const mapValue_t& mapValue, const std::string& strKey)
{
    // Uses find because the map is const; a missing key gives an empty text, the same as a key
    // stored with one.
    mapValue_t::const_iterator it = mapValue.find(strKey);
    return it == mapValue.end() ? std::string() : it->second;
}

void AppendReceived(const CWallet* wallet, const CWalletTx& wtx, const mapValue_t& mapValue, int64_t nTime,
                    QList<TransactionRecord>& parts)
{
    const uint256 hash = wtx.GetHash();
    for (const CTxOut& txout : wtx.vout) {
        if (!wallet->IsMine(txout))
            continue;
        TransactionRecord sub(hash, nTime);
        CDestination address;
        sub.sequence = parts.size();
        sub.credit = txout.nValue;
        if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*wallet, address)) {
            sub.type = TransactionRecord::ReceivedWithAddress;
            sub.address = CTalvaneAddress(address).ToString();
        } else {
            sub.type = TransactionRecord::ReceivedFromOther;
            sub.address = ValueOf(mapValue, "from");
        }
        // Comes after the address was chosen, so a mined record replaces the received type but
        // keeps its address text.
        if (wtx.IsCoinBase())
            sub.type = TransactionRecord::Mined;
        parts.append(sub);
    }
}

void AppendPayments(const CWalletTx& wtx, const CWallet* wallet, const mapValue_t& mapValue, int64_t nTime, int64_t nDebit,
                    QList<TransactionRecord>& parts)
{
    const uint256 hash = wtx.GetHash();
    // Meaningful only when the wallet owns every input, which the caller has checked: debit 100
    // with outputs 60 (foreign) and 38 (change) gives a fee of 2 and one record of -62.
    int64_t nFee = nDebit - wtx.GetValueOut();
    for (const CTxOut& txout : wtx.vout) {
        TransactionRecord sub(hash, nTime);
        sub.sequence = parts.size();
        if (wallet->IsMine(txout))
            continue; // the change (or any own output) of a payment is no record
        CDestination address;
        if (ExtractDestination(txout.scriptPubKey, address)) {
            sub.type = TransactionRecord::SentToAddress;
            sub.address = CTalvaneAddress(address).ToString();
        } else {
            sub.type = TransactionRecord::SentToOther;
            sub.address = ValueOf(mapValue, "to");
        }
        int64_t nValue = txout.nValue;
        if (nFee > 0) {
            // The first foreign output carries the whole fee.
            nValue += nFee;
            // Cleared so that later foreign outputs show their bare value and the fee is counted
            // once. Own outputs are skipped earlier and do not use it up.
            nFee = 0;
        }
        sub.debit = -nValue;
        parts.append(sub);
    }
}

} // namespace

// For a coinbase the answer can change as the chain does, so the table model asks again on each
// notice and adds or removes the rows to match.
bool TransactionRecord::showTransaction(const CWalletTx& wtx)
{
    if (wtx.IsCoinBase() && wtx.GetDepthInMainChain() <= 0)
        return false;
    return true;
}

QList<TransactionRecord> TransactionRecord::decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx)
{
    QList<TransactionRecord> parts;
    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit(true);
    const int64_t nDebit = wtx.GetDebit();
    const int64_t nNet = nCredit - nDebit;
    const uint256 hash = wtx.GetHash();
    const mapValue_t mapValue = wtx.mapTxValues;

    // The coinbase test stands on its own because an immature coinbase can have a credit of 0,
    // which would fail the net test.
    if (nNet > 0 || wtx.IsCoinBase()) {
        AppendReceived(wallet, wtx, mapValue, nTime, parts);
        return parts;
    }
    const bool fAllFromMe = AllFromMe(wallet, wtx);
    const bool fAllToMe = AllToMe(wallet, wtx);
    if (fAllFromMe && fAllToMe) {
        const int64_t nChange = wtx.GetChangeTotal();
        // Change is taken out of both sides: debit 100, change 69 and total credit 99 give -31 and
        // 30, so the row's net is -1, the fee.
        parts.append(TransactionRecord(hash, nTime, PaymentToSelf, "", nChange - nDebit, nCredit - nChange));
    } else if (fAllFromMe) {
        AppendPayments(wtx, wallet, mapValue, nTime, nDebit, parts);
    } else {
        parts.append(TransactionRecord(hash, nTime, Other, "", nNet, 0));
    }
    return parts;
}

void TransactionRecord::updateStatus(const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // The block holding the transaction, when the index knows it.
    CBlockIndex* pindex = nullptr;
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(wtx.hashBlock);
    if (mi != mapBlockIndex.end())
        pindex = mi->second;

    // Fixed widths with leading zeros make text order equal number order, as in
    // "0000005000-0-1300000000-002". Without a known block the largest int stands in for the
    // height, which sorts the record after those in blocks.
    status.orderKey = strprintf("%010d-%01d-%010u-%03d", pindex ? pindex->nHeight : std::numeric_limits<int>::max(),
                                wtx.IsCoinBase() ? 1 : 0, wtx.nReceivedTime, sequence);
    status.confirmed = wtx.IsConfirmed();
    status.depth = wtx.GetDepthInMainChain();
    status.heightSeen = nBestHeight;
    const int nRequests = wtx.GetRequestCount();
    status.unrequested = nRequests == 0;

    if (!wtx.IsFinal(nBestHeight, GetAdjustedTime())) {
        if (wtx.nLockTime < LOCKTIME_THRESHOLD) {
            status.status = TransactionRecordStatus::OpenForBlocks;
            // The cast keeps the subtraction signed. Lock height 1005 at best height 1000 gives 6.
            status.openLimit = (int64_t)wtx.nLockTime - nBestHeight + 1;
        } else {
            status.status = TransactionRecordStatus::OpenUntilTime;
            status.openLimit = wtx.nLockTime;
        }
    } else if (NeverRequested(wtx, nRequests)) {
        // Tested before the depth, so a tracked transaction that no peer requested stays Offline
        // however many confirmations it has.
        status.status = TransactionRecordStatus::Offline;
    } else if (status.depth < NumConfirmations) {
        status.status = TransactionRecordStatus::Unconfirmed;
    } else {
        status.status = TransactionRecordStatus::Confirmed;
    }

    if (type == Mined) {
        // A nonzero credit is the sign of maturity here; other record types skip this block and
        // keep the default Matured.
        if (wtx.GetCredit(true) != 0) {
            status.maturity = TransactionRecordStatus::Matured;
        } else {
            status.maturity = TransactionRecordStatus::Immature;
            if (wtx.GetDepthInMainChain() < 1) {
                // Being outside the main chain takes precedence: NotRelayed is considered only for
                // a block with depth of at least 1.
                status.maturity = TransactionRecordStatus::NotInMainChain;
            } else {
                status.blocksToMaturity = wtx.GetBlocksToMaturity();
                if (NeverRequested(wtx, nRequests))
                    status.maturity = TransactionRecordStatus::NotRelayed;
            }
        }
    }
}

bool TransactionRecord::statusUpdateNeeded() const
{
    // Compares for inequality, so a best height that went down also asks for an update.
    return status.heightSeen != nBestHeight;
}

// While the tip only extends the last one compared, the table model skips settled rows, so
// answering true too early would leave an outdated status on screen.
bool TransactionRecord::statusSettled() const
{
    // Request counts only grow, so a tracked, unrequested record may still turn Offline once it
    // is 120 s old; a final transaction stays final while its block stays in the chain.
    return status.heightSeen >= 0 && status.status == TransactionRecordStatus::Confirmed && !status.unrequested &&
           (type != Mined || status.maturity == TransactionRecordStatus::Matured);
}

std::string TransactionRecord::getTxID() const
{
    // The suffix keeps records of one transaction apart, such as "-002" for sequence 2; it is not
    // part of the network's transaction id.
    return hash.GetHex() + strprintf("-%03d", sequence);
}
