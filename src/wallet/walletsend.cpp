// Payments: building and signing a transaction from selected coins with change to a reserved
// pool key and a fee raised until it suffices; committing it to the wallet file in one database
// transaction, then to the memory pool and the peers; the send wrappers of the JSON-RPC
// commands and the one payment path under them; the check of a request's payment addresses; and
// which fee the user is asked about. Creation and commitment hold cs_main, then
// cs_wallet, for their whole work.
#include "wallet/wallet.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "net/relay.h"
#include "node/chain.h"
#include "node/main.h"
#include "util/debuglog.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/uiinterface.h"

namespace {

// Priority per byte above which the minimum fee allows a free transaction.
const double FREE_PRIORITY_PER_BYTE = 57600.0;
// The serialized size plus this reserve must stay within MAX_PAYMENT_BYTES_WITH_RESERVE.
const unsigned int PAYMENT_SIZE_RESERVE = 4000;
const unsigned int MAX_PAYMENT_BYTES_WITH_RESERVE = 99999;
const size_t MAX_PAYMENT_INPUTS = 159;

bool Fail(std::string& strFailText, const char* pszText)
{
    strFailText = _(pszText);
    return false;
}

// The sum of the amounts, or -1 when the list is empty or a partial sum turns negative.
int64_t PaymentTotal(const std::vector<std::pair<CScript, int64_t> >& vPayments)
{
    int64_t nValue = 0;
    for (const auto& payment : vPayments) {
        if (nValue < 0)
            return -1;
        nValue += payment.second;
    }
    return vPayments.empty() ? -1 : nValue;
}

// What a payment's commit may change in memory, to put back when its database transaction
// fails to commit after AddToWallet applied it.
struct CommitUndo {
    int64_t nNextOrderPos;
    std::map<uint256, CWalletTx> mapBefore; // the records touched that existed, as they were
    bool fRecordExisted;
};

CommitUndo SaveForUndo(const CWallet& wallet, const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    CommitUndo undo;
    undo.nNextOrderPos = wallet.nNextOrderPos;
    std::set<uint256> setTouched;
    setTouched.insert(wtx.GetHash());
    for (const CTxIn& txin : wtx.vin)
        setTouched.insert(txin.prevout.hash);
    for (const uint256& hash : setTouched) {
        std::map<uint256, CWalletTx>::const_iterator mi = wallet.Transactions().find(hash);
        if (mi != wallet.Transactions().end())
            undo.mapBefore.insert(*mi);
    }
    undo.fRecordExisted = undo.mapBefore.count(wtx.GetHash()) != 0;
    return undo;
}

} // namespace

void CWallet::UndoCommit(const uint256& hash, bool fRecordExisted, const std::map<uint256, CWalletTx>& mapBefore,
                         int64_t nNextOrderPosBefore)
{
    if (!fRecordExisted) {
        EraseFromWallet(hash); // nothing of it reached the file
        NotifyTransactionChanged(this, hash, CT_DELETED);
    }
    for (const auto& item : mapBefore) {
        mapWallet[item.first] = item.second;
        NotifyTransactionChanged(this, item.first, CT_UPDATED);
    }
    nNextOrderPos = nNextOrderPosBefore;
}

bool CWallet::CommitToFile(CWalletTx& wtxMade, CReserveKey& reservekey)
{
    // One handle and one database transaction for the pool erase, the record, the order counter
    // and every spent mark, so a crash leaves the file before or after the payment.
    std::unique_ptr<CWalletDB> pwalletdb;
    try {
        pwalletdb.reset(new CWalletDB(strDbFileName, "r+"));
    } catch (const std::exception& e) {
        return error("CommitTransaction() : %s", e.what());
    }
    if (!pwalletdb->BeginTxn())
        return error("CommitTransaction() : cannot begin the database transaction");

    const CommitUndo undo = SaveForUndo(*this, wtxMade);
    const int64_t nPoolIndex = reservekey.GetPoolIndex();
    if ((nPoolIndex != -1 && !pwalletdb->ErasePool(nPoolIndex)) || !AddToWallet(wtxMade, pwalletdb.get())) {
        pwalletdb->AbortTxn();
        return error("CommitTransaction() : writing the payment failed");
    }
    if (!pwalletdb->CommitTxn()) {
        UndoCommit(wtxMade.GetHash(), undo.fRecordExisted, undo.mapBefore, undo.nNextOrderPos);
        return error("CommitTransaction() : committing the payment failed");
    }
    reservekey.MarkKept();
    return true;
}

bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t> >& vPayments, CWalletTx& wtxMade,
                                CReserveKey& reservekey, int64_t& nFeeOut, std::string& strFailText)
{
    const int64_t nValue = PaymentTotal(vPayments);
    if (nValue < 0)
        return Fail(strFailText, "Transaction amounts must be positive");

    wtxMade.BindWallet(this);

    LOCK2(cs_main, cs_wallet);
    nFeeOut = nTransactionFee;
    for (;;) {
        wtxMade.vin.clear();
        wtxMade.vout.clear();
        wtxMade.fSentByMe = true;
        const int64_t nAmountWithFee = nValue + nFeeOut;

        for (const auto& payment : vPayments) {
            CTxOut txout(payment.second, payment.first);
            if (txout.IsDust())
                return Fail(strFailText, "Transaction amount too small");
            wtxMade.vout.push_back(txout);
        }

        CoinSet setCoins;
        int64_t nValueIn = 0;
        if (!SelectCoins(nAmountWithFee, setCoins, nValueIn))
            return Fail(strFailText, "Insufficient funds");
        double dPriority = 0.0;
        for (const CoinRef& coin : setCoins)
            dPriority += (double)coin.first->vout[coin.second].nValue * (coin.first->GetDepthInMainChain() + 1);

        int64_t nChange = nValueIn - nValue - nFeeOut;
        // Below the fee base, change under a cent goes to the fee, as far as the base.
        if (nFeeOut < CTransaction::nMinTxFee && nChange > 0 && nChange < ONE_CENT) {
            const int64_t nMove = std::min(nChange, CTransaction::nMinTxFee - nFeeOut);
            nChange -= nMove;
            nFeeOut += nMove;
        }

        if (nChange > 0) {
            CPubKey vchPubKey;
            if (!reservekey.GetReservedKey(vchPubKey))
                return Fail(strFailText, "Unable to reserve a change key");
            CScript scriptChange;
            scriptChange.SetDestination(vchPubKey.GetID());
            CTxOut txoutChange(nChange, scriptChange);
            if (txoutChange.IsDust()) {
                nFeeOut += nChange;
                reservekey.ReturnKey();
            } else {
                const int nPos = GetRandInt((int)wtxMade.vout.size() + 1);
                wtxMade.vout.insert(wtxMade.vout.begin() + nPos, txoutChange);
            }
        } else {
            reservekey.ReturnKey();
        }

        for (const CoinRef& coin : setCoins)
            wtxMade.vin.push_back(CTxIn(COutPoint(coin.first->GetHash(), coin.second)));
        unsigned int nIn = 0;
        for (const CoinRef& coin : setCoins)
            if (!SignSignature(*this, *coin.first, wtxMade, nIn++))
                return Fail(strFailText, "Signing transaction failed");

        const unsigned int nBytes = ::GetSerializeSize(*(CTransaction*)&wtxMade, SERTYPE_NETWORK, PROTOCOL_VERSION);
        if (nBytes + PAYMENT_SIZE_RESERVE > MAX_PAYMENT_BYTES_WITH_RESERVE || wtxMade.vin.size() > MAX_PAYMENT_INPUTS)
            return Fail(strFailText, "Transaction too large");
        const bool fAllowFree = dPriority / nBytes > FREE_PRIORITY_PER_BYTE;

        const int64_t nPayFee = nTransactionFee * (1 + (int64_t)nBytes / 1000);
        const int64_t nMinFee = wtxMade.GetMinFee(1, fAllowFree, GMF_SEND);
        if (nFeeOut < std::max(nPayFee, nMinFee)) {
            nFeeOut = std::max(nPayFee, nMinFee);
            continue;
        }

        wtxMade.AddSupportingTransactions();
        wtxMade.fReceivedTimeIsTxTime = true;
        return true;
    }
}

bool CWallet::CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxMade, CReserveKey& reservekey,
                                int64_t& nFeeOut, std::string& strFailText)
{
    const std::vector<std::pair<CScript, int64_t> > vPayments(1, std::make_pair(scriptPubKey, nValue));
    return CreateTransaction(vPayments, wtxMade, reservekey, nFeeOut, strFailText);
}

bool FeeNeedsQuestion(int64_t nFeeRequired)
{
    // Up to the fee per kilobyte is what the user already chose to pay; below the minimum base
    // is not asked about either. The setting is read under its lock, cs_main.
    LOCK(cs_main);
    return !(nFeeRequired < CTransaction::nMinTxFee || nFeeRequired <= nTransactionFee);
}

CPaymentAddressCheck::Result CPaymentAddressCheck::Add(const std::string& strAddress, CTalvaneAddress* pAddress)
{
    const CTalvaneAddress address(strAddress);
    if (!address.IsValid())
        return ADDRESS_INVALID;
    if (pAddress)
        *pAddress = address;
    return setSeen.insert(address).second ? ADDRESS_OK : ADDRESS_REPEATED;
}

CPaymentResult CWallet::Pay(const std::vector<std::pair<CScript, int64_t> >& vPayments, CWalletTx& wtxMade,
                            bool fCheckBalance, const std::function<bool(int64_t)>& fnAskFee)
{
    CPaymentResult result;
    int64_t nTotal = 0;
    for (const auto& payment : vPayments)
        nTotal += payment.second;

    // Built under both locks, in the system's order; the fee question comes after they are
    // released, since a person may answer it.
    CReserveKey keyChange(this);
    {
        LOCK2(cs_main, cs_wallet);
        const int64_t nBalance = GetBalance();
        if (fCheckBalance && nTotal > nBalance) {
            result.status = CPaymentResult::OVER_BALANCE;
            return result;
        }
        if (fCheckBalance && nTotal + nTransactionFee > nBalance) {
            result.status = CPaymentResult::OVER_BALANCE_WITH_FEE;
            result.nFee = nTransactionFee;
            return result;
        }
        if (!CreateTransaction(vPayments, wtxMade, keyChange, result.nFee, result.strFailText)) {
            result.status = nTotal + result.nFee > nBalance ? CPaymentResult::OVER_BALANCE_WITH_FEE
                                                            : CPaymentResult::CREATE_FAILED;
            return result;
        }
    }
    if (fnAskFee && !fnAskFee(result.nFee)) {
        result.status = CPaymentResult::ABORTED;
        return result;
    }

    LOCK2(cs_main, cs_wallet);
    // The chain or another payment may have spent a chosen coin while the locks were released;
    // the fee is the one in the transaction, which did not change.
    for (const CTxIn& txin : wtxMade.vin) {
        const CWalletTx* pprev = GetWalletTx(txin.prevout.hash);
        if (!pprev || pprev->IsSpent(txin.prevout.n)) {
            result.status = CPaymentResult::COIN_SPENT;
            result.spentCoin = txin.prevout;
            return result;
        }
    }
    if (!CommitTransaction(wtxMade, keyChange))
        result.status = CPaymentResult::COMMIT_FAILED;
    return result;
}

std::string CWallet::SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxMade, bool fFeeQuestion)
{
    if (IsLocked()) {
        const std::string strError = _("Error: Wallet locked, unable to create transaction!");
        OutputDebugStringF("SendMoney() : %s", strError.c_str());
        return strError;
    }
    const std::vector<std::pair<CScript, int64_t> > vPayments(1, std::make_pair(scriptPubKey, nValue));
    std::function<bool(int64_t)> fnAskFee;
    if (fFeeQuestion)
        fnAskFee = [](int64_t nFee) { return uiInterface.ThreadSafeAskFee(nFee); };
    const CPaymentResult result = Pay(vPayments, wtxMade, false, fnAskFee);
    switch (result.status) {
    case CPaymentResult::PAID:
        return "";
    case CPaymentResult::OVER_BALANCE:
    case CPaymentResult::OVER_BALANCE_WITH_FEE:
    case CPaymentResult::CREATE_FAILED: {
        std::string strError = result.strFailText;
        if (result.status != CPaymentResult::CREATE_FAILED)
            strError = strprintf(_("Error: This transaction requires a transaction fee of at least %s because of its "
                                   "amount, complexity, or use of recently received funds!")
                                     .c_str(),
                                 FormatMoney(result.nFee).c_str());
        OutputDebugStringF("SendMoney() : %s\n", strError.c_str());
        return strError;
    }
    case CPaymentResult::ABORTED:
        return "ABORTED";
    case CPaymentResult::COIN_SPENT:
    case CPaymentResult::COMMIT_FAILED:
        break;
    }
    return _("Error: The transaction was rejected! This might happen if some of the coins in your wallet were "
             "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
             "marked as spent here.");
}

std::string CWallet::SendMoneyToDestination(const CDestination& address, int64_t nValue, CWalletTx& wtxMade,
                                            bool fFeeQuestion)
{
    if (nValue <= 0)
        return _("Invalid amount");
    if (nValue + nTransactionFee > GetBalance())
        return _("Insufficient funds");

    CScript scriptPubKey;
    scriptPubKey.SetDestination(address);
    return SendMoney(scriptPubKey, nValue, wtxMade, fFeeQuestion);
}

bool CWallet::CommitTransaction(CWalletTx& wtxMade, CReserveKey& reservekey)
{
    LOCK2(cs_main, cs_wallet);
    OutputDebugStringF("CommitTransaction:\n%s", wtxMade.ToString().c_str());
    if (fBackedByFile) {
        if (!CommitToFile(wtxMade, reservekey))
            return false;
    } else {
        reservekey.KeepKey();
        AddToWallet(wtxMade);
    }

    const uint256 hash = wtxMade.GetHash();
    mapRequestTally[hash] = 0;

    if (!wtxMade.AcceptToMemoryPool(true, false)) {
        // The payment stays recorded with its spent marks; re-acceptance and rebroadcast offer it
        // again.
        OutputDebugStringF("CommitTransaction() : Error: Transaction not valid");
        return false;
    }
    wtxMade.RelayWalletTransaction();
    return true;
}
