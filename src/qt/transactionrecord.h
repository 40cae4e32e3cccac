// One row of the wallet's history: a wallet transaction split into records (one per output
// received or paid, or one for a payment to self or a mixed transaction), each with a status
// block recomputed lazily once per best height. Plain values, used in the GUI thread only.
//
// Locks: decomposeTransaction and updateStatus read the wallet under cs_wallet and the chain
// (block index, best height, depth), so the caller holds cs_main and then cs_wallet around them
// (the table model takes cs_main by TRY_LOCK and skips the update on a miss);
// statusUpdateNeeded reads nBestHeight without a lock.
#ifndef OSTRINE_QT_TRANSACTIONRECORD_H
#define OSTRINE_QT_TRANSACTIONRECORD_H

#include <QList>
#include <QString>

#include <cstdint>
#include <string>

#include "util/uint256.h"

class CWallet;
class CWalletTx;

// The status block of a record: finality, confirmations, maturity of mined coins, sort key.
class TransactionRecordStatus
{
public:
    enum Status {
        OpenUntilTime = 0, // not final; its lock time is a date
        OpenForBlocks = 1, // not final; its lock time is a height
        Offline = 2,       // final, older than 120 s and never requested by a peer
        Unconfirmed = 3,   // final, fewer than 6 confirmations
        Confirmed = 4,     // final, 6 or more confirmations
    };
    enum Maturity {
        Immature = 0,       // in the main chain, credit not yet available
        Matured = 1,        // the wallet counts the credit
        NotRelayed = 2,     // immature, and no peer asked for it within 120 s
        NotInMainChain = 3, // its block is not in the main chain
    };

    bool confirmed = false; // CWalletTx::IsConfirmed at the last update
    std::string orderKey;   // the Status column's sort text
    Maturity maturity = Matured;
    int blocksToMaturity = 0;
    Status status = Offline;
    int64_t depth = 0;
    int64_t openLimit = 0; // OpenUntilTime: the lock time; OpenForBlocks: blocks still to come
    int heightSeen = -1;   // nBestHeight at the last update
    bool unrequested = false; // the wallet tracks peers' requests for it and none came yet
};

class TransactionRecord
{
public:
    enum Type {
        Other = 0,
        Mined = 1,
        SentToAddress = 2,
        SentToOther = 3,
        ReceivedWithAddress = 4,
        ReceivedFromOther = 5,
        PaymentToSelf = 6,
    };

    // Confirmations from which a final transaction counts as Confirmed.
    static const int NumConfirmations = 6;

    TransactionRecord() : hash(), time(0), type(Other), debit(0), credit(0), sequence(0) {}
    TransactionRecord(const uint256& hashIn, int64_t timeIn)
        : hash(hashIn), time(timeIn), type(Other), debit(0), credit(0), sequence(0)
    {
    }
    TransactionRecord(const uint256& hashIn, int64_t timeIn, Type typeIn, const std::string& addressIn, int64_t debitIn,
                      int64_t creditIn)
        : hash(hashIn), time(timeIn), type(typeIn), address(addressIn), debit(debitIn), credit(creditIn), sequence(0)
    {
    }

    // A coinbase is shown only while it is in the main chain; every other transaction always.
    static bool showTransaction(const CWalletTx& wtx);
    // The records of one wallet transaction, in output order; may be empty.
    static QList<TransactionRecord> decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx);

    uint256 hash;
    int64_t time;
    Type type;
    std::string address; // address text, a value-map text, or empty
    int64_t debit;       // leaving the wallet, negative; 0 when none
    int64_t credit;      // reaching the wallet; 0 when none
    int sequence;        // number among the records of the same transaction
    TransactionRecordStatus status;

    // The hash in hex followed by "-%03d" of the sequence.
    std::string getTxID() const;
    // Recomputes the status block from the transaction the record was made from.
    void updateStatus(const CWalletTx& wtx);
    // Whether the best height moved since the last update (always before the first).
    bool statusUpdateNeeded() const;
    // Whether the status a view paints (its icon, the grey, the brackets, the sort key) can now
    // change only when a block holding the transaction leaves the main chain: confirmed 6 times,
    // matured when mined, and unable to turn Offline. New blocks then change only its depth.
    bool statusSettled() const;
};

#endif // OSTRINE_QT_TRANSACTIONRECORD_H
