/*
 * Connects the core wallet to the GUI. Wallet signals enter through free functions that queue a
 * call to a slot of the model, and the slots refresh the table models and emit a Qt signal when a
 * cached value differs. Balances take another path: a timer reads them with locks that are tried
 * but not waited for, and fBalanceCheckPending carries an unfinished read over to a later tick. A
 * payment passes through the recipient check, the wallet's Pay and then the storing of labels.
 * Code that needs the keys holds an UnlockContext, which locks the wallet again when it ends.
 */
#include "qt/walletmodel.h"

#include "node/main.h"
#include "script/base58.h"
#include "util/debuglog.h"
#include "util/uiinterface.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "qt/addresstablemodel.h"
#include "qt/transactiontablemodel.h"

#include <QMetaObject>
#include <QSet>
#include <QTimer>

#include <boost/bind/bind.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

// Also the pause before a retry: a tick that finds a lock busy leaves the flag set, and the next
// tick 250 ms later tries again.
const int MODEL_UPDATE_DELAY = 250; // ms between polls

// Runs in whichever thread raised the signal, so it only queues the slot to the model's thread. No
// status travels along: updateStatus reads it when it runs. The slot is found by its name as text,
// so renaming it without changing this string fails at run time, not at compile time.
void NotifyKeyStoreStatusChanged(WalletModel* walletmodel, CCryptoKeyStore*)
{
    OutputDebugStringF("NotifyKeyStoreStatusChanged\n");
    QMetaObject::invokeMethod(walletmodel, "updateStatus", Qt::QueuedConnection);
}

void NotifyAddressBookChanged(WalletModel* walletmodel, CWallet*, const CDestination& address, const std::string& label,
                              bool isMine, ChangeType status)
{
    const std::string strAddress = CTalvaneAddress(address).ToString();
    OutputDebugStringF("NotifyAddressBookChanged %s %s isMine=%i status=%i\n", strAddress.c_str(), label.c_str(), isMine,
                       status);
    // The arguments are copied into the queued event, because the references passed in may be gone
    // when the slot runs. The change type goes as an int, which Qt can store without a registered
    // type.
    QMetaObject::invokeMethod(walletmodel, "updateAddressBook", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(strAddress)),
                              Q_ARG(QString, QString::fromStdString(label)), Q_ARG(bool, isMine), Q_ARG(int, status));
}

void NotifyTransactionChanged(WalletModel* walletmodel, CWallet*, const uint256& hash, ChangeType status)
{
    OutputDebugStringF("NotifyTransactionChanged %s status=%i\n", hash.GetHex().c_str(), status);
    // The hash travels as hex text for the same reason: QString is a type that queued calls
    // already know, uint256 is not.
    QMetaObject::invokeMethod(walletmodel, "updateTransaction", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(hash.GetHex())), Q_ARG(int, status));
}

} // namespace

WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn)
{
    addressTableModel = new AddressTableModel(wallet, this);
    transactionTableModel = new TransactionTableModel(wallet, this);
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    pollTimer->start(MODEL_UPDATE_DELAY);
    // Comes last, so both table models exist before the first notice can be queued.
    subscribeToCoreSignals();
}

WalletModel::~WalletModel()
{
    // The connected functions hold a raw pointer to this model and must be gone before it is.
    // Calls still queued are dropped by Qt when the object is destroyed.
    unsubscribeFromCoreSignals();
}

// On false the three outputs are left untouched, so callers fall back on the last values. Those
// hold the latest successful read, while the cached ones hold what balanceChanged last announced.
// A getter that reads a new balance thus does not hide the change from the next check.
bool WalletModel::tryReadBalances(qint64& balance, qint64& unconfirmed, qint64& immature) const
{
    // Balances read depths in the chain: cs_main first, then cs_wallet, neither waited for.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet)
        return false;
    // GetBalances takes references to int64_t, which on some platforms is a different type from
    // qint64 and would not bind, hence the locals.
    int64_t nBalance = 0, nUnconfirmed = 0, nImmature = 0;
    wallet->GetBalances(nBalance, nUnconfirmed, nImmature);
    balance = nBalance;
    unconfirmed = nUnconfirmed;
    immature = nImmature;
    lastBalance = balance;
    lastUnconfirmedBalance = unconfirmed;
    lastImmatureBalance = immature;
    return true;
}

qint64 WalletModel::getBalance() const
{
    qint64 balance, unconfirmed, immature;
    // A successful read has already updated lastBalance, so the return below is right in both
    // cases; on failure it gives the older value and asks the poll for a new read.
    if (!tryReadBalances(balance, unconfirmed, immature))
        fBalanceCheckPending = true;
    return lastBalance;
}

qint64 WalletModel::getUnconfirmedBalance() const
{
    qint64 balance, unconfirmed, immature;
    if (!tryReadBalances(balance, unconfirmed, immature))
        fBalanceCheckPending = true;
    return lastUnconfirmedBalance;
}

qint64 WalletModel::getImmatureBalance() const
{
    qint64 balance, unconfirmed, immature;
    if (!tryReadBalances(balance, unconfirmed, immature))
        fBalanceCheckPending = true;
    return lastImmatureBalance;
}

// Gives three values from one read, so they belong together; three separate getter calls could
// fall on both sides of a change.
void WalletModel::getBalances(qint64& balance, qint64& unconfirmed, qint64& immature) const
{
    if (!tryReadBalances(balance, unconfirmed, immature)) {
        fBalanceCheckPending = true;
        balance = lastBalance;
        unconfirmed = lastUnconfirmedBalance;
        immature = lastImmatureBalance;
    }
}

int WalletModel::getNumTransactions() const
{
    // Needs no chain data, so cs_main is not taken. If the wallet is busy, the count of the last
    // successful read is returned.
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (lockWallet)
        lastNumTransactions = (int)wallet->GetTransactionCount();
    return lastNumTransactions;
}

WalletModel::WalletEncryptionState WalletModel::getEncryptionStatus() const
{
    if (!wallet->IsCrypted())
        return NotEncrypted;
    if (wallet->IsLocked())
        return EncryptedLocked;
    return EncryptedUnlocked;
}

bool WalletModel::validateAddress(const QString& address)
{
    CTalvaneAddress addressParsed(address.toStdString());
    return addressParsed.IsValid();
}

void WalletModel::checkBalanceChanged()
{
    qint64 newBalance, newUnconfirmed, newImmature;
    if (!tryReadBalances(newBalance, newUnconfirmed, newImmature)) {
        fBalanceCheckPending = true;
        return;
    }
    // Cleared only after a completed read; pollBalanceChanged uses the flag to tell whether the
    // check went through.
    fBalanceCheckPending = false;
    if (newBalance == cachedBalance && newUnconfirmed == cachedUnconfirmedBalance && newImmature == cachedImmatureBalance)
        return;
    // Stored before the signal, so a receiver that sets off another check does not cause the same
    // values to be announced again.
    cachedBalance = newBalance;
    cachedUnconfirmedBalance = newUnconfirmed;
    cachedImmatureBalance = newImmature;
    emit balanceChanged(newBalance, newUnconfirmed, newImmature);
}

void WalletModel::pollBalanceChanged()
{
    // New blocks change balances (confirmations, maturity) without a wallet notice. A check that
    // found a lock busy, and the transaction notices since the last tick, read them here.
    const int nHeight = nBestHeight;
    if (nHeight == cachedNumBlocks && !fBalanceCheckPending)
        return;
    checkBalanceChanged();
    // The height is recorded only after a completed read. Going from 100 to 101 with a lock busy
    // keeps 100 and the flag, so the next tick tries again. The copy taken before the read is
    // stored: if block 102 arrives meanwhile, 101 is recorded and the next tick sees the
    // difference.
    if (!fBalanceCheckPending)
        cachedNumBlocks = nHeight;
}

void WalletModel::updateTransaction(const QString& hash, int status)
{
    if (transactionTableModel)
        transactionTableModel->updateTransaction(hash, status);
    // The balances are read by the next poll tick: a block brings a notice per transaction of
    // the wallet, and each read walks every record under cs_main, holding up the block's
    // connection. The count is a size under cs_wallet alone and stays immediate.
    fBalanceCheckPending = true;
    // A notice about a record already counted leaves the number as it was and emits nothing; going
    // from 41 to 42 records emits 42 once.
    const int newNumTransactions = getNumTransactions();
    if (newNumTransactions != cachedNumTransactions) {
        cachedNumTransactions = newNumTransactions;
        emit numTransactionsChanged(newNumTransactions);
    }
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine, int status)
{
    if (addressTableModel)
        addressTableModel->updateEntry(address, label, isMine, status);
}

void WalletModel::updateStatus()
{
    // Compares the state at this moment, not at the time of the notice: a lock and unlock that
    // both happen before the slot runs emit nothing.
    const int newEncryptionStatus = getEncryptionStatus();
    if (newEncryptionStatus != cachedEncryptionStatus) {
        cachedEncryptionStatus = newEncryptionStatus;
        emit encryptionStatusChanged(newEncryptionStatus);
    }
}

// One addressCheck serves the whole list, since it has to remember earlier addresses to find
// repeats. For A, A and then B with amount 0, the second A only sets fRepeated and B returns
// BadAmount.
WalletModel::SendCoinsResult WalletModel::checkRecipients(const QList<SendCoinsRecipient>& recipients) const
{
    CPaymentAddressCheck addressCheck;
    bool fRepeated = false;
    for (const SendCoinsRecipient& rcp : recipients) {
        // A bad address or amount is reported first; a repeated address only once all passed.
        const CPaymentAddressCheck::Result checked = addressCheck.Add(rcp.address.toStdString());
        if (checked == CPaymentAddressCheck::ADDRESS_INVALID)
            return SendCoinsResult(BadAddress);
        fRepeated = fRepeated || checked == CPaymentAddressCheck::ADDRESS_REPEATED;
        if (rcp.amount <= 0)
            return SendCoinsResult(BadAmount);
    }
    if (fRepeated)
        return SendCoinsResult(RepeatedAddress);
    return SendCoinsResult(SendOk);
}

// Expects recipients that passed checkRecipients: addresses are turned into scripts here without
// another test.
WalletModel::SendCoinsResult WalletModel::createAndCommit(const QList<SendCoinsRecipient>& recipients)
{
    std::vector<std::pair<CScript, int64_t> > vecSend;
    for (const SendCoinsRecipient& rcp : recipients) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(CTalvaneAddress(rcp.address.toStdString()).Get());
        vecSend.push_back(std::make_pair(scriptPubKey, (int64_t)rcp.amount));
    }

    // The wallet builds under its locks and asks the fee question with none held, since a person
    // answers it; the error box comes after the wallet returned.
    CWalletTx wtx;
    const CPaymentResult paid =
        wallet->Pay(vecSend, wtx, true, [](int64_t nFee) { return uiInterface.ThreadSafeAskFee(nFee); });
    // There is no default case, and only PAID may leave the switch. A new status needs its own
    // case, or it would be reported as SendOk.
    switch (paid.status) {
    case CPaymentResult::PAID:
        break;
    case CPaymentResult::OVER_BALANCE:
        return SendCoinsResult(OverBalance);
    case CPaymentResult::OVER_BALANCE_WITH_FEE:
        return SendCoinsResult(OverBalanceWithFee, paid.nFee);
    case CPaymentResult::CREATE_FAILED:
        emit message(tr("Send Coins"), QString::fromStdString(paid.strFailText), STYLE_ERROR);
        return SendCoinsResult(CreateFailed);
    case CPaymentResult::ABORTED:
        return SendCoinsResult(UserAborted);
    // Gives the caller the same result as COMMIT_FAILED; only the log names the coin.
    case CPaymentResult::COIN_SPENT:
        OutputDebugStringF("WalletModel::createAndCommit : coin %s:%u was spent while the fee was confirmed\n",
                           paid.spentCoin.hash.ToString().c_str(), paid.spentCoin.n);
        return SendCoinsResult(CommitFailed);
    case CPaymentResult::COMMIT_FAILED:
        return SendCoinsResult(CommitFailed);
    }
    return SendCoinsResult(SendOk, 0, QString::fromStdString(wtx.GetHash().GetHex()));
}

void WalletModel::storeLabels(const QList<SendCoinsRecipient>& recipients)
{
    for (const SendCoinsRecipient& rcp : recipients) {
        const std::string strLabel = rcp.label.toStdString();
        const CDestination dest = CTalvaneAddress(rcp.address.toStdString()).Get();
        // Taken anew for each recipient and held over both the lookup and the write, so the label
        // cannot change between them. An unchanged label causes no write.
        LOCK(wallet->cs_wallet);
        std::string strOldLabel;
        // A new address is stored even without a label.
        if (!wallet->GetLabel(dest, strOldLabel) || strOldLabel != strLabel)
            wallet->SetAddressBookName(dest, strLabel);
    }
}

WalletModel::SendCoinsResult WalletModel::sendCoins(const QList<SendCoinsRecipient>& recipients)
{
    // An empty list counts as success without a transaction being made.
    if (recipients.empty())
        return SendCoinsResult(SendOk);
    SendCoinsResult checked = checkRecipients(recipients);
    if (checked.status != SendOk)
        return checked;
    SendCoinsResult result = createAndCommit(recipients);
    // Labels wait for the payment, so a refused, aborted or failed send leaves the address book as
    // it was.
    if (result.status == SendOk)
        storeLabels(recipients);
    return result;
}

bool WalletModel::setWalletEncrypted(bool encrypted, const PassphraseString& passphrase)
{
    if (!encrypted)
        return false; // decryption is not offered
    return wallet->EncryptWallet(passphrase);
}

bool WalletModel::setWalletLocked(bool locked, const PassphraseString& passPhrase)
{
    // The passphrase plays no part in locking, so relockIfDue calls this without one.
    if (locked)
        return wallet->Lock();
    return wallet->Unlock(passPhrase);
}

QString WalletModel::masterKeyDamage() const
{
    return QString::fromStdString(wallet->MasterKeyDamage());
}

bool WalletModel::changePassphrase(const PassphraseString& oldPass, const PassphraseString& newPass)
{
    // No lock held here: the wallet derives the keys with none and locks around what it found.
    wallet->Lock();
    return wallet->ChangeWalletPassphrase(oldPass, newPass);
}

bool WalletModel::backupWallet(const QString& filename)
{
    // The file name is converted to the system's local 8-bit encoding, whereas
    // QString::toStdString would give UTF-8.
    return BackupWallet(*wallet, filename.toLocal8Bit().toStdString());
}

// The caller must keep the returned context for as long as it needs the keys. An already open
// wallet gives a valid context that will not lock it; one opened by the prompt gives a valid
// context that will. If the prompt leaves the wallet locked, the context is invalid and its end
// does nothing.
WalletModel::UnlockContext WalletModel::requestUnlock()
{
    const bool fWasLocked = getEncryptionStatus() == EncryptedLocked;
    if (fWasLocked)
        emit requireUnlock(); // the wallet view asks for the passphrase before this returns
    const bool fValid = getEncryptionStatus() != EncryptedLocked;
    return UnlockContext(this, fValid, fWasLocked);
}

WalletModel::UnlockContext::UnlockContext(WalletModel* walletIn, bool validIn, bool relockIn)
    : wallet(walletIn), valid(validIn), relock(relockIn)
{
}

WalletModel::UnlockContext::~UnlockContext()
{
    relockIfDue();
}

WalletModel::UnlockContext::UnlockContext(UnlockContext&& other) noexcept
    : wallet(other.wallet), valid(other.valid), relock(other.relock)
{
    // The duty to lock again moves along with the context. Otherwise the end of the emptied source
    // would lock the wallet while the new holder still uses it.
    other.relock = false;
}

WalletModel::UnlockContext& WalletModel::UnlockContext::operator=(UnlockContext&& other) noexcept
{
    // Without this test, assigning a context to itself would lock the wallet and drop the duty.
    if (this != &other) {
        relockIfDue(); // the duty this context held ends here
        wallet = other.wallet;
        valid = other.valid;
        relock = other.relock;
        other.relock = false;
    }
    return *this;
}

void WalletModel::UnlockContext::relockIfDue()
{
    if (valid && relock && wallet)
        wallet->setWalletLocked(true);
    // Makes a second call harmless, as when an assignment has settled the old duty and the
    // destructor runs later.
    relock = false;
}

void WalletModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    // The placeholders pass on the signal's arguments in order, after the model pointer bound
    // first.
    wallet->NotifyLockStatusChanged.connect(boost::bind(&NotifyKeyStoreStatusChanged, this, _1));
    wallet->NotifyAddressBookChanged.connect(boost::bind(NotifyAddressBookChanged, this, _1, _2, _3, _4, _5));
    wallet->NotifyTransactionChanged.connect(boost::bind(NotifyTransactionChanged, this, _1, _2, _3));
}

void WalletModel::unsubscribeFromCoreSignals()
{
    using namespace boost::placeholders;
    // Disconnecting finds a slot by comparing bind objects, so function, pointer and placeholders
    // must match those in subscribeToCoreSignals. Change both methods together; a lambda could not
    // be found this way.
    wallet->NotifyLockStatusChanged.disconnect(boost::bind(&NotifyKeyStoreStatusChanged, this, _1));
    wallet->NotifyAddressBookChanged.disconnect(boost::bind(NotifyAddressBookChanged, this, _1, _2, _3, _4, _5));
    wallet->NotifyTransactionChanged.disconnect(boost::bind(NotifyTransactionChanged, this, _1, _2, _3));
}

WalletModel::SignMessageStatus WalletModel::signMessage(const CKeyID& keyID, const std::string& strMessage,
                                                        std::string& strSignatureOut) const
{
    CKey key;
    // A key the wallet does not hand out is reported apart from a signing that failed, so the
    // caller can tell the two.
    if (!wallet->GetKey(keyID, key))
        return MessageKeyUnavailable;
    return SignMessage(key, strMessage, strSignatureOut) ? MessageSigned : MessageSignFailed;
}

MessageVerifyResult WalletModel::verifyMessage(const CKeyID& keyID, const std::string& strSignature,
                                               const std::string& strMessage) const
{
    // Uses nothing of the wallet, so it works for foreign addresses and while the wallet is
    // locked.
    return VerifyMessage(keyID, strSignature, strMessage);
}
