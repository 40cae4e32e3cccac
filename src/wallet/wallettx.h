// A transaction as the wallet keeps it (CWalletTx): the transaction with its place in the chain
// plus what only the wallet knows, its amounts with their caches, its spent flags, status and
// history, and the value of its "tx" record, which packs the account, the spent flags, the order
// position and the smart time into the value map. No lock of its own: records in the wallet's
// map are read and changed under the owning wallet's cs_wallet (GetRequestCount,
// AddSupportingTransactions and GetAccountAmounts take it themselves); depth and finality read
// the chain state, so callers hold cs_main where the chain may change. AcceptWalletTransaction
// takes mempool.cs. The amount queries need a bound wallet (pwallet not null).
#ifndef OSTRINE_WALLETTX_H
#define OSTRINE_WALLETTX_H

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "primitives/block.h"
#include "script/script.h"
#include "util/serialize.h"
#include "wallet/walletrecords.h"

class CWallet;

// Destinations with amounts, in output order (GetAmounts).
typedef std::list<std::pair<CDestination, int64_t> > DestinationAmountList;

// What a wallet transaction received and sent, by destination in output order, as GetAmounts
// reports it, with the sums of both lists.
struct CTxAmounts {
    std::vector<std::pair<CDestination, int64_t> > vReceived; // the outputs that are mine
    std::vector<std::pair<CDestination, int64_t> > vSent; // when the wallet paid: the outputs but change
    int64_t nFee = 0; // when the wallet paid: the debit less the outputs
    int64_t nReceived = 0; // the sum of vReceived
    int64_t nSent = 0; // the sum of vSent
    unsigned int nUnknownOutputs = 0; // outputs without an extractable destination
};

class CWalletTx : public CMerkleTx
{
public:
    const CWallet* pwallet; // owning wallet; null when unbound
    std::vector<CMerkleTx> vSupportingTx; // unconfirmed earlier transactions this one spends from
    mapValue_t mapTxValues; // free-form values ("comment", "to"); packed keys only while stored
    std::vector<std::pair<std::string, std::string> > vOrderFormPairs; // kept, not interpreted
    uint32_t fReceivedTimeIsTxTime; // 1 when payment creation set the received time
    uint32_t nReceivedTime; // adjusted time at which the wallet first added it
    uint32_t nSmartTime; // display time fixed on entry; 0 = not computed
    char fSentByMe; // this wallet created it
    std::string strSendingAccount; // account the payment was made from
    std::vector<char> vSpentFlags; // per output, 1 when spent; missing entries are unspent
    int64_t nOrderPosition; // place in the wallet's history; -1 when not placed

    // Amount caches, memory only, guarded like the rest of the record: filled by the const
    // queries, copied with the record. Each flag says whether the amount beside it is valid.
    mutable bool fDebitIsCached;
    mutable bool fCreditIsCached;
    mutable bool fImmatureCreditIsCached;
    mutable bool fAvailableCreditIsCached;
    mutable bool fChangeIsCached;
    mutable int64_t nDebitCache;
    mutable int64_t nCreditCache;
    mutable int64_t nImmatureCreditCache;
    mutable int64_t nAvailableCreditCache;
    mutable int64_t nChangeCache;
    // The ownership summary (Amounts), valid while fAmountsAreCached and the owning wallet's
    // ownership stamp is still nAmountsStamp; dropped with the debit by InvalidateCaches.
    mutable bool fAmountsAreCached;
    mutable uint64_t nAmountsStamp;
    mutable CTxAmounts amountsCache;

    CWalletTx() { Init(nullptr); }
    explicit CWalletTx(const CWallet* pwalletIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CMerkleTx& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    // Binds the record to pwalletIn and resets every wallet field to its default, the caches
    // included.
    void Init(const CWallet* pwalletIn);
    // Binds the record to pwalletIn, keeping its fields, and invalidates its caches.
    void BindWallet(const CWallet* pwalletIn);

    // Amounts in base units, each cached until InvalidateCaches (the available credit also
    // until a spent flag changes). With fCachedOk false the amount is computed again and the
    // cache refreshed.
    int64_t GetDebit() const;
    bool IsSentByMe() const { return GetDebit() > 0; }
    // 0 for a coinbase with blocks to maturity.
    int64_t GetCredit(bool fCachedOk = true) const;
    // The credit of a coinbase with blocks to maturity that is in the main chain; else 0.
    int64_t GetMaturingCredit(bool fCachedOk = true) const;
    // The credit of the outputs not marked spent; 0 for a coinbase with blocks to maturity.
    // Throws std::runtime_error when a value or the sum leaves the money range.
    int64_t GetAvailableCredit(bool fCachedOk = true) const;
    int64_t GetChangeTotal() const;
    // Invalidates the debit, credit, available-credit and change caches; the immature credit's
    // cache stays (only Init resets it).
    void InvalidateCaches();

    // Spent flags by output index; both throw std::runtime_error for an index not below the
    // number of outputs.
    bool IsSpent(unsigned int nOut) const;
    void MarkSpent(unsigned int nOut);
    // Sets the flags set in vNewSpent and clear here (indexes below both lengths); whether
    // anything changed.
    bool MergeSpentFlags(const std::vector<char>& vNewSpent);

    // Final and in the main chain, or sent by this wallet from coins that are confirmed or, in
    // turn, sent by it and held among the supporting transactions.
    bool IsConfirmed() const { return IsConfirmedAt(GetDepthInMainChain()); }
    // The same for a caller that already asked the record's depth (nDepth).
    bool IsConfirmedAt(int nDepth) const;
    // nSmartTime when computed, else nReceivedTime.
    int64_t GetTxTime() const;
    // How often peers asked for the transaction (or its block); -1 when not tracked.
    int GetRequestCount() const;
    // Received outputs (mine) and, when the wallet paid, sent outputs other than change, with
    // the fee; an output paying an own labelled address is in both lists. Worked out once per
    // record (ownership, destinations, change) and kept until the held keys and scripts or the
    // address book change, or the caches are invalidated; each call logs the outputs without a
    // destination. Valid while the caller holds the wallet's cs_wallet.
    const CTxAmounts& Amounts() const;
    // Amounts as lists, with the sending account.
    void GetAmounts(DestinationAmountList& lstReceived, DestinationAmountList& lstSent, int64_t& nFeeAmount,
                    std::string& strPayingAccount) const;
    // GetAmounts narrowed to one account: received by its labels (unlabelled ones for ""), and
    // sent and fee when it is the sending account.
    void GetAccountAmounts(const std::string& strAcctName, int64_t& nRecvAmount, int64_t& nSentAmount,
                           int64_t& nFeeAmount) const;

    // Collects the earlier transactions this one spends from while they are less than 3 blocks
    // deep, deepest ancestors first.
    void AddSupportingTransactions();
    // Offers the unconfirmed supporting transactions (neither in the coin set nor in a main-chain
    // block), then this one, to the memory pool; this one's result.
    bool AcceptWalletTransaction(bool fVerifyInputs);
    // Relays the supporting transactions and this one that are not yet in a block (nor in the
    // coin set).
    void RelayWalletTransaction();
    // Writes the "tx" record to the owning wallet's file (inside its batch, if one runs); false
    // when the write fails.
    bool WriteToDisk();

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        if (ser_action.ForRead())
            Init(nullptr);
        char fSpent = 0;
        if (!ser_action.ForRead())
            fSpent = PackValues();

        READWRITE(*(CMerkleTx*)this);
        READWRITE(vSupportingTx);
        READWRITE(mapTxValues);
        READWRITE(vOrderFormPairs);
        READWRITE(fReceivedTimeIsTxTime);
        READWRITE(nReceivedTime);
        READWRITE(fSentByMe);
        READWRITE(fSpent);

        if (ser_action.ForRead())
            UnpackValues(fSpent);
        RemovePackedValues();
    }

private:
    void ClearCaches();
    // Puts the packed fields into mapTxValues; returns the spent summary (1 when a flag is set).
    char PackValues();
    // Takes the packed fields back out of mapTxValues, the spent flags from the summary when
    // the record has no "spent" text.
    void UnpackValues(char fSpent);
    // Removes the packed keys, and the "version" key older files may hold, from mapTxValues.
    void RemovePackedValues();
};

#endif // OSTRINE_WALLETTX_H
