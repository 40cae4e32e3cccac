/*
 * Builds the HTML details of one wallet transaction. toHTML takes the locks, works out credit,
 * debit and their difference once, and passes these to helpers that append their sections to a
 * shared string in display order. The sign of the difference and the ownership of inputs and
 * outputs decide which amount lines appear. Text from the wallet, such as labels, messages and
 * recorded addresses, is escaped before it is appended, since the result is read as markup.
 */
#include "qt/transactiondesc.h"

#include "node/main.h"
#include "qt/guiutil.h"
#include "qt/talvaneunits.h"
#include "script/base58.h"
#include "util/util.h"
#include "wallet/wallet.h"

namespace {

// Name and value go in unescaped, so a caller passing wallet text has to escape it first.
QString FieldLine(const QString& strName, const QString& strValue)
{
    return "<b>" + strName + ":</b> " + strValue + "<br>";
}

QString Amount(int64_t nAmount, bool fPlus = false)
{
    return TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, nAmount, fPlus);
}

// Uses find because the map is const. A missing key and an empty value look the same to the
// callers, which skip the line in both cases.
std::string ValueOf(const mapValue_t& mapValue, const std::string& strKey)
{
    mapValue_t::const_iterator it = mapValue.find(strKey);
    return it == mapValue.end() ? std::string() : it->second;
}

// "label " when the destination has a non-empty label, else nothing.
QString LabelPrefix(const CWallet* wallet, const CDestination& dest)
{
    const std::string strLabel = wallet->LabelOf(dest);
    return strLabel.empty() ? QString() : GUIUtil::HtmlEscape(strLabel) + " ";
}

// Step 4: where the coins came from.
void AppendSource(QString& str, const CWallet* wallet, const CWalletTx& wtx, int64_t nNet)
{
    // The cases exclude one another in this order: generated coins, then a recorded sender, then a
    // guess from the outputs when the wallet gained. A transaction that matches none gets no
    // source line.
    const std::string strFrom = ValueOf(wtx.mapTxValues, "from");
    if (wtx.IsCoinBase()) {
        str += FieldLine(TransactionDesc::tr("Source"), TransactionDesc::tr("Generated"));
    } else if (!strFrom.empty()) {
        str += FieldLine(TransactionDesc::tr("From"), GUIUtil::HtmlEscape(strFrom));
    } else if (nNet > 0) {
        for (const CTxOut& txout : wtx.vout) {
            if (!wallet->IsMine(txout))
                continue;
            CDestination address;
            // The line appears if the owned output pays to an address that is in the address book.
            // Otherwise nothing is written, and later outputs are not tried.
            if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*wallet, address) &&
                wallet->HasAddressBookEntry(address)) {
                str += FieldLine(TransactionDesc::tr("From"), TransactionDesc::tr("unknown"));
                str += "<b>" + TransactionDesc::tr("To") + ":</b> ";
                str += GUIUtil::HtmlEscape(CTalvaneAddress(address).ToString());
                const std::string strLabel = wallet->LabelOf(address);
                if (!strLabel.empty())
                    str += " (" + TransactionDesc::tr("own address") + ", " + TransactionDesc::tr("label") + ": " +
                           GUIUtil::HtmlEscape(strLabel) + ")";
                else
                    str += " (" + TransactionDesc::tr("own address") + ")";
                str += "<br>";
            }
            break; // only the first owned output is looked at
        }
    }
}

// Step 5: the destination the sender's own wallet recorded.
void AppendRecordedTo(QString& str, const CWallet* wallet, const CWalletTx& wtx)
{
    const std::string strTo = ValueOf(wtx.mapTxValues, "to");
    if (strTo.empty())
        return;
    str += "<b>" + TransactionDesc::tr("To") + ":</b> ";
    // A label is looked up if the recorded text parses as an address. The text itself is shown
    // either way.
    const CTalvaneAddress addr(strTo);
    if (addr.IsValid())
        str += LabelPrefix(wallet, addr.Get());
    str += GUIUtil::HtmlEscape(strTo) + "<br>";
}

// The wallet's own inputs as debits and its own outputs as credits.
void AppendOwnParts(QString& str, const CWallet* wallet, const CWalletTx& wtx)
{
    // Debits are negated, so they show with a minus sign beside positive credits.
    for (const CTxIn& txin : wtx.vin)
        if (wallet->IsMine(txin))
            str += FieldLine(TransactionDesc::tr("Debit"), Amount(-wallet->GetDebit(txin)));
    for (const CTxOut& txout : wtx.vout)
        if (wallet->IsMine(txout))
            str += FieldLine(TransactionDesc::tr("Credit"), Amount(wallet->GetCredit(txout)));
}

// Step 6: the amounts that moved.
void AppendAmounts(QString& str, const CWallet* wallet, const CWalletTx& wtx, int64_t nCredit, int64_t nDebit, int64_t nNet)
{
    // A generated transaction whose total credit is still zero is handled apart. Its value is
    // summed output by output through the wallet, and the time to maturity is shown; below a depth
    // of one it counts as not accepted.
    if (wtx.IsCoinBase() && nCredit == 0) {
        str += "<b>" + TransactionDesc::tr("Credit") + ":</b> ";
        if (wtx.GetDepthInMainChain() >= 1) {
            int64_t nUnmatured = 0;
            for (const CTxOut& txout : wtx.vout)
                nUnmatured += wallet->GetCredit(txout);
            str += Amount(nUnmatured);
            str += " (" + TransactionDesc::tr("matures in %n more block(s)", nullptr, wtx.GetBlocksToMaturity()) + ")";
        } else {
            str += "(" + TransactionDesc::tr("not accepted") + ")";
        }
        str += "<br>";
        return;
    }
    // A net gain is shown as one credit line with the difference, and the inputs and outputs are
    // not examined further.
    if (nNet > 0) {
        str += FieldLine(TransactionDesc::tr("Credit"), Amount(nNet));
        return;
    }
    // The assignment inside the condition keeps the last answer, and the loop stops at the first
    // input that is not the wallet's. The loop over the outputs works the same way.
    bool fAllFromMe = true;
    for (const CTxIn& txin : wtx.vin)
        if (!(fAllFromMe = wallet->IsMine(txin)))
            break;
    bool fAllToMe = true;
    for (const CTxOut& txout : wtx.vout)
        if (!(fAllToMe = wallet->IsMine(txout)))
            break;
    // With foreign inputs, nDebit covers just part of what was spent, so no fee can be derived
    // from it. The wallet's own parts are listed instead.
    if (!fAllFromMe) {
        AppendOwnParts(str, wallet, wtx);
        return;
    }
    // AppendRecordedTo has already printed a recorded destination, so the loop below must not
    // print an address again.
    const bool fRecordedTo = !ValueOf(wtx.mapTxValues, "to").empty();
    for (const CTxOut& txout : wtx.vout) {
        // Own outputs in a payment to others are money coming back, not a debit, and are left out.
        if (wallet->IsMine(txout))
            continue;
        CDestination address;
        if (!fRecordedTo && ExtractDestination(txout.scriptPubKey, address))
            str += "<b>" + TransactionDesc::tr("To") + ":</b> " + LabelPrefix(wallet, address) +
                   GUIUtil::HtmlEscape(CTalvaneAddress(address).ToString()) + "<br>";
        str += FieldLine(TransactionDesc::tr("Debit"), Amount(-txout.nValue));
    }
    // In a payment to oneself the amount is the credit without the change: a credit of 900,000
    // with change of 300,000 gives -6.00 OSN and 6.00 OSN, two lines that cancel out.
    if (fAllToMe) {
        const int64_t nChange = wtx.GetChangeTotal();
        const int64_t nValue = nCredit - nChange;
        str += FieldLine(TransactionDesc::tr("Debit"), Amount(-nValue));
        str += FieldLine(TransactionDesc::tr("Credit"), Amount(nValue));
    }
    // All inputs are the wallet's here, so what the outputs do not pay out is the fee: 1,000,000
    // in and 999,000 out leave 1,000, shown as -0.01 OSN.
    const int64_t nFee = nDebit - wtx.GetValueOut();
    if (nFee > 0)
        str += FieldLine(TransactionDesc::tr("Transaction fee"), Amount(-nFee));
}

// Step 12: the wallet's view of every input and output, and the raw transaction.
void AppendDebug(QString& str, const CWallet* wallet, const CWalletTx& wtx)
{
    str += "<hr><br>" + TransactionDesc::tr("Debug information") + "<br><br>";
    AppendOwnParts(str, wallet, wtx);
    str += "<br><b>" + TransactionDesc::tr("Transaction") + ":</b><br>";
    str += GUIUtil::HtmlEscape(wtx.ToString(), true);
    str += "<br><b>" + TransactionDesc::tr("Inputs") + ":</b><ul>";
    {
        // toHTML already holds this lock on the same thread, so the code relies on cs_wallet being
        // recursive.
        LOCK(wallet->cs_wallet);
        for (const CTxIn& txin : wtx.vin) {
            CCoins prev;
            // The order of the tests matters: the pointer comes before its use, and the bounds
            // check comes after GetCoins has filled prev. An input whose previous output cannot be
            // found is left out of the list.
            if (!pcoinsTip || !pcoinsTip->GetCoins(txin.prevout.hash, prev) || txin.prevout.n >= prev.vout.size())
                continue;
            const CTxOut& vout = prev.vout[txin.prevout.n];
            str += "<li>";
            CDestination address;
            if (ExtractDestination(vout.scriptPubKey, address)) {
                const std::string strLabel = wallet->LabelOf(address);
                if (!strLabel.empty())
                    str += GUIUtil::HtmlEscape(strLabel) + " ";
                str += QString::fromStdString(CTalvaneAddress(address).ToString());
            }
            str += " " + TransactionDesc::tr("Amount") + "=" + Amount(vout.nValue);
            str += " IsMine=" + (wallet->IsMine(vout) ? TransactionDesc::tr("true") : TransactionDesc::tr("false")) +
                   "</li>";
        }
    }
    str += "</ul>";
}

} // namespace

// The tests run from the most to the least special: not yet final, then offline, then few
// confirmations. A transaction that is not final therefore never shows a depth.
QString TransactionDesc::FormatTxStatus(const CWalletTx& wtx)
{
    if (!wtx.IsFinal(nBestHeight, GetAdjustedTime())) {
        // Below the threshold the lock time is a block height, otherwise a time. A lock at 105
        // with the best height at 100 gives 6 more blocks, since the transaction becomes final
        // once the height has passed 105.
        if (wtx.nLockTime < LOCKTIME_THRESHOLD)
            return tr("Open for %n more block(s)", nullptr, (int)(wtx.nLockTime - nBestHeight + 1));
        return tr("Open until %1").arg(GUIUtil::dateTimeStr((qint64)wtx.nLockTime));
    }
    const int nDepth = wtx.GetDepthInMainChain();
    // Offline needs both an age of more than 120 seconds and a request count of exactly zero, so a
    // fresh transaction is not marked before nodes had time to ask for it.
    if (GetAdjustedTime() - (int64_t)wtx.nReceivedTime > 120 && wtx.GetRequestCount() == 0)
        return tr("%1/offline").arg(nDepth);
    if (nDepth < 6)
        return tr("%1/unconfirmed").arg(nDepth);
    return tr("%1 confirmations").arg(nDepth);
}

QString TransactionDesc::toHTML(CWallet* wallet, const CWalletTx& wtx)
{
    QString strHTML;
    // Both locks are held to the end, so status, amounts and debug data describe the same state.
    // Code that takes both must keep this order, cs_main first, to avoid a deadlock.
    LOCK2(cs_main, wallet->cs_wallet);
    strHTML.reserve(4000);
    strHTML += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit();
    const int64_t nDebit = wtx.GetDebit();
    const int64_t nNet = nCredit - nDebit;

    strHTML += "<b>" + tr("Status") + ":</b> " + FormatTxStatus(wtx);
    // A negative count adds no text about broadcasting; zero and positive counts each have their
    // own wording.
    const int nRequests = wtx.GetRequestCount();
    if (nRequests == 0)
        strHTML += tr(", has not been successfully broadcast yet");
    else if (nRequests > 0)
        strHTML += tr(", broadcast through %n node(s)", nullptr, nRequests);
    strHTML += "<br>";
    // A time of zero leaves the date empty instead of showing the start of the epoch.
    strHTML += FieldLine(tr("Date"), nTime ? GUIUtil::dateTimeStr(nTime) : QString());

    AppendSource(strHTML, wallet, wtx, nNet);
    AppendRecordedTo(strHTML, wallet, wtx);
    AppendAmounts(strHTML, wallet, wtx, nCredit, nDebit, nNet);
    // The plus sign is asked for here alone, so a net gain stands out from the unsigned credits
    // above it.
    strHTML += FieldLine(tr("Net amount"), Amount(nNet, true));

    const std::string strMessage = ValueOf(wtx.mapTxValues, "message");
    if (!strMessage.empty())
        strHTML += "<br><b>" + tr("Message") + ":</b><br>" + GUIUtil::HtmlEscape(strMessage, true) + "<br>";
    const std::string strComment = ValueOf(wtx.mapTxValues, "comment");
    if (!strComment.empty())
        strHTML += "<br><b>" + tr("Comment") + ":</b><br>" + GUIUtil::HtmlEscape(strComment, true) + "<br>";

    // The hash is plain hexadecimal and needs no escaping.
    strHTML += FieldLine(tr("Transaction ID"), QString::fromStdString(wtx.GetHash().GetHex()));
    if (wtx.IsCoinBase())
        strHTML += "<br>" +
                   tr("Generated coins must mature 240 blocks before they can be spent. When you generated this block, it "
                      "was broadcast to the network to be added to the block chain. If it fails to get into the chain, "
                      "its state will change to \"not accepted\" and it won't be spendable. This may occasionally "
                      "happen if another node generates a block within a few seconds of yours.") +
                   "<br>";
    if (fDebug)
        AppendDebug(strHTML, wallet, wtx);
    strHTML += "</font></html>";
    return strHTML;
}
