// The GUI's single door to one wallet: balances with change detection, the encryption state and
// scoped unlocking, address checks, payments (sendCoins), encryption, locking, passphrase change
// and backup. It owns the address-book and history table models. The wallet's signals arrive on
// core threads and are only queued into the GUI thread; a 250 ms poll reads the balances once
// when the height moved or transaction notices came since the last tick.
//
// GUI thread only (the core-signal handlers excepted, which touch nothing but a queued call).
// The wallet is not owned and must outlive the model. Polls and queries never wait for cs_main:
// they take cs_main and the wallet's cs_wallet by TRY_LOCK, and a miss returns the last value
// seen and leaves the refresh to the next tick. User actions (sendCoins) wait for both locks.
#ifndef OSTRINE_QT_WALLETMODEL_H
#define OSTRINE_QT_WALLETMODEL_H

#include <QList>
#include <QObject>
#include <QString>

#include "crypto/signedmessage.h"
#include "qt/sendcoinsrecipient.h"
#include "util/allocators.h"

class AddressTableModel;
class CWallet;
class OptionsModel;
class QTimer;
class TransactionTableModel;

class WalletModel : public QObject
{
    Q_OBJECT

public:
    // wallet and optionsModel are not owned. Creates the table models, starts the poll and
    // subscribes to the wallet's signals; emits nothing.
    WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    ~WalletModel() override;

    // The outcome of sendCoins.
    enum StatusCode {
        SendOk = 0,             // sent, or nothing to send
        BadAmount = 1,          // an amount is 0 or negative
        BadAddress = 2,         // an address is not valid on the running network
        OverBalance = 3,        // the total exceeds the balance
        OverBalanceWithFee = 4, // the total plus the fee exceeds the balance
        RepeatedAddress = 5,    // the same address text occurs more than once
        CreateFailed = 6,       // the wallet failed to create the transaction
        CommitFailed = 7,       // the wallet refused to commit the transaction
        UserAborted = 8,        // the user declined the fee
    };

    enum WalletEncryptionState {
        NotEncrypted = 0,      // the keys are not encrypted
        EncryptedLocked = 1,   // encrypted, no master key held
        EncryptedUnlocked = 2, // encrypted, master key held
    };
    typedef WalletEncryptionState EncryptionStatus;

    struct SendCoinsResult {
        SendCoinsResult(StatusCode statusIn = SendOk, qint64 feeIn = 0, const QString& hashIn = QString())
            : status(statusIn), fee(feeIn), hash(hashIn)
        {
        }
        StatusCode status;
        qint64 fee;   // the fee needed, for OverBalanceWithFee; else 0
        QString hash; // the new transaction's hash in hex (64 characters), for SendOk; else empty
    };
    typedef SendCoinsResult SendCoinsReturn;

    // Keeps the wallet usable for one operation. Movable, not copyable: a move hands the relock
    // over. When a valid context that unlocked the wallet ends, the wallet is locked again.
    class UnlockContext
    {
    public:
        UnlockContext(WalletModel* wallet, bool valid, bool relock);
        ~UnlockContext();
        UnlockContext(UnlockContext&& other) noexcept;
        UnlockContext& operator=(UnlockContext&& other) noexcept;
        UnlockContext(const UnlockContext&) = delete;
        UnlockContext& operator=(const UnlockContext&) = delete;

        bool isValid() const { return valid; }

    private:
        void relockIfDue();

        WalletModel* wallet;
        bool valid;
        bool relock; // the wallet was locked before and must be locked again
    };

    qint64 getBalance() const;
    qint64 getUnconfirmedBalance() const;
    qint64 getImmatureBalance() const;
    // The three at once, from one read (the last ones read when the wallet is busy).
    void getBalances(qint64& balance, qint64& unconfirmed, qint64& immature) const;
    int getNumTransactions() const;
    WalletEncryptionState getEncryptionStatus() const;
    // A valid address of the running network; needs no wallet.
    static bool validateAddress(const QString& address);

    OptionsModel* getOptionsModel() const { return optionsModel; }
    AddressTableModel* getAddressTableModel() const { return addressTableModel; }
    TransactionTableModel* getTransactionTableModel() const { return transactionTableModel; }

    // Checks, creates, confirms the fee with the user (uiInterface.ThreadSafeAskFee), commits
    // and stores the recipients' labels.
    SendCoinsResult sendCoins(const QList<SendCoinsRecipient>& recipients);

    // true: encrypts the wallet with the passphrase; false: refused (no decryption).
    bool setWalletEncrypted(bool encrypted, const PassphraseString& passphrase);
    // true: locks (the passphrase is unused); false: unlocks with the passphrase.
    bool setWalletLocked(bool locked, const PassphraseString& passPhrase = PassphraseString());
    // Why the wallet's master-key records cannot be unlocked at all (a damaged round count), in
    // the wallet's words; empty when they can. Takes cs_wallet briefly.
    QString masterKeyDamage() const;
    bool changePassphrase(const PassphraseString& oldPass, const PassphraseString& newPass);
    // Copies the wallet file to filename (a directory gets the file name appended).
    bool backupWallet(const QString& filename);

    // Asks the user to unlock a locked wallet (requireUnlock, answered before the emit returns).
    UnlockContext requestUnlock();

signals:
    void balanceChanged(qint64 balance, qint64 unconfirmedBalance, qint64 immatureBalance);
    void numTransactionsChanged(int count);
    void encryptionStatusChanged(int status);
    void requireUnlock();
    // An error for the user; style holds CClientUIInterface flags.
    void message(const QString& title, const QString& message, unsigned int style);

public slots:
    void updateStatus();
    void updateTransaction(const QString& hash, int status);
    void updateAddressBook(const QString& address, const QString& label, bool isMine, int status);
    void pollBalanceChanged();

private:
    // The three balances read together; false when a lock was busy (nothing read).
    bool tryReadBalances(qint64& balance, qint64& unconfirmed, qint64& immature) const;
    void checkBalanceChanged();
    SendCoinsResult checkRecipients(const QList<SendCoinsRecipient>& recipients) const;
    SendCoinsResult createAndCommit(const QList<SendCoinsRecipient>& recipients);
    void storeLabels(const QList<SendCoinsRecipient>& recipients);
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    CWallet* wallet;
    OptionsModel* optionsModel;
    AddressTableModel* addressTableModel = nullptr;         // owned child
    TransactionTableModel* transactionTableModel = nullptr; // owned child

    // Change detection (GUI thread): the last values emitted.
    qint64 cachedBalance = 0;
    qint64 cachedUnconfirmedBalance = 0;
    qint64 cachedImmatureBalance = 0;
    int cachedNumTransactions = 0;
    int cachedEncryptionStatus = NotEncrypted;
    int cachedNumBlocks = 0;

    // Last balances read, returned when a query finds a lock busy; a miss, like a transaction
    // notice, makes the next tick check the balances although the height did not move (GUI
    // thread).
    mutable qint64 lastBalance = 0;
    mutable qint64 lastUnconfirmedBalance = 0;
    mutable qint64 lastImmatureBalance = 0;
    mutable int lastNumTransactions = 0;
    mutable bool fBalanceCheckPending = false;

    QTimer* pollTimer;

public:
    // Messages signed with this wallet's keys (the sign/verify dialog's calls).
    enum SignMessageStatus {
        MessageSigned = 0,         // strSignatureOut holds the Base64 signature
        MessageKeyUnavailable = 1, // the wallet holds no usable private key for the address
        MessageSignFailed = 2,     // the key did not sign
    };
    // Signs with this wallet's key of keyID. A locked wallet gives MessageKeyUnavailable: the
    // caller unlocks first (requestUnlock). The key store takes its own lock for the lookup.
    SignMessageStatus signMessage(const CKeyID& keyID, const std::string& strMessage, std::string& strSignatureOut) const;
    // Anybody's signature against a key identifier; reads nothing of the wallet.
    MessageVerifyResult verifyMessage(const CKeyID& keyID, const std::string& strSignature,
                                      const std::string& strMessage) const;
};

#endif // OSTRINE_QT_WALLETMODEL_H
