// The wallet object (CWallet): its keys through the crypto key store it derives from, the key
// pool, the master keys of encryption, the wallet transactions, the address book, the history
// order, the feature levels and the change signals; CReserveKey, one pool key held for one
// transaction or mined block; and the process's wallet pwalletMain.
//
// Locks: cs_wallet (recursive) guards every field declared after it. The key-store base's maps
// are guarded by cs_KeyStore, taken after cs_wallet; the database environment's cs_db comes
// after both. The global order is cs_main, cs_wallet, then cs_KeyStore or cs_db. The signals
// run their handlers in the raising thread, usually with cs_wallet held; the lock-status signal
// is raised with no wallet lock held.
#ifndef OSTRINE_WALLET_H
#define OSTRINE_WALLET_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "crypto/crypter.h"
#include "crypto/key.h"
#include "node/miner.h"
#include "node/walletregistry.h"
#include "primitives/transaction.h"
#include "script/base58.h"
#include "script/keystore.h"
#include "script/script.h"
#include "util/allocators.h"
#include "util/sync.h"
#include "util/uiinterface.h"
#include "util/uint256.h"
#include "wallet/walletcoins.h"
#include "wallet/walletdb.h"
#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

class CBlockIndex;
class CBlockLocator;
class CReserveKey;
class CWallet;
struct CPaymentResult;

// Feature levels: the lowest client version able to read a wallet file that uses the feature.
enum WalletFeature {
    FEATURE_LEVEL_BASE = 10500,
    FEATURE_LEVEL_ENCRYPTION = 40000,
    FEATURE_LEVEL_COMPRESSED_KEYS = 60000,
    FEATURE_LEVEL_LATEST = 60000,
};

// Pool target when "-keypool" is not given.
static const int64_t DEFAULT_KEYPOOL_SIZE = 100;

// The most derivation rounds an "mkey" record may ask for. Calibration aims at 100 ms a
// derivation: from its timed run at the 25,000 floor it writes at most (2,500,000 + 250,000,000)
// / 2 = 126,250,000 rounds however fast the machine (a run counted as 1 ms), and it is capped
// here. A count above is a damaged record: at a few million rounds a second, 0xFFFFFFFF rounds
// would keep an unlock busy for an hour.
static const unsigned int MAX_DERIVE_ITERATIONS = 200000000;

// Master keys derived from a passphrase, to be tried on the wallet (CWallet::UnlockWithKeys).
struct CUnlockKeys {
    std::vector<CKeyingMaterial> vMasterKeys;
};

// Test seam: when set, called at the start of every passphrase derivation of the wallet's
// encryption code, in the deriving thread. Set and cleared by tests while no wallet works.
extern std::function<void()> fnPassphraseDerivationProbe;

// Wallet history by order position: a transaction or an accounting entry (exactly one set).
typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
typedef std::multimap<int64_t, TxPair> OrderedTxMap;

// The single wallet of the process; created, loaded and deleted by start-up and shutdown.
extern CWallet* pwalletMain;

class CWallet : public CCryptoKeyStore, public CMiningWalletInterface, public CWalletInterface
{
    // Test support (src/test/support/wallet/walletinternals_fixture.h): fixtures that must set
    // up records the wallet's operations would not make reach the containers through it.
    friend struct WalletInternals;
    // The loader's repair of old files gives the records their history positions in place.
    friend WalletLoadResult CWalletDB::ReorderTransactions(CWallet* pwallet);

public:
    // Set only while EncryptWallet runs, under cs_wallet: the handle that carries the database
    // transaction of the encryption, so that "ckey" writes join it. Owned while non-null.
    CWalletDB* pdbEncrypting GUARDED_BY(cs_wallet);
    // Set only while a CWalletBatch (walletbatch.h) runs, under cs_wallet: the handle whose
    // database transaction the record writes of a rescan block or a key-pool refill join. Not
    // owned.
    CWalletDB* pdbBatch GUARDED_BY(cs_wallet);

    // Feature levels. Changed by the loader, start-up, key generation and encryption, which run
    // under cs_wallet or before other threads use the wallet.
    int nFeatureLevel; // lowest client version able to read the file
    int nMaxFeatureLevel; // highest level this run may raise the file to; not stored

    // Set by the constructor and never changed, so read without a lock.
    const bool fBackedByFile; // changes are written to strDbFileName
    const std::string strDbFileName; // the wallet file in the data directory

    mutable CCriticalSection cs_wallet;
    // Everything below is guarded by cs_wallet (the fields the analysis checks say GUARDED_BY).
private:
    std::set<int64_t> setKeyPool GUARDED_BY(cs_wallet); // indexes of pool records present and not handed out
    std::map<unsigned int, CMasterKey> mapMasterKeyById GUARDED_BY(cs_wallet); // "mkey" records by id
public:
    unsigned int nLastMasterKeyId GUARDED_BY(cs_wallet); // highest master-key id in use
private:
    std::map<uint256, CWalletTx> mapWallet GUARDED_BY(cs_wallet); // the wallet's transactions by hash
public:
    int64_t nNextOrderPos GUARDED_BY(cs_wallet); // next history position to hand out
private:
    std::map<uint256, int> mapRequestTally GUARDED_BY(cs_wallet); // peer requests per own transaction or mined block
    std::map<CDestination, std::string> mapAddressBook GUARDED_BY(cs_wallet); // labels by destination
    std::atomic<uint64_t> nAddressBookChanges{0}; // changes of mapAddressBook (OwnershipStamp)
public:
    CPubKey vchDefaultPubKey GUARDED_BY(cs_wallet); // the default key; empty (invalid) until set
private:
    std::set<COutPoint> setLockedOutpoints GUARDED_BY(cs_wallet); // outputs coin selection leaves alone
public:

    // Raised by the address-book operations: (wallet, destination, label, is mine, status).
    boost::signals2::signal<void(CWallet* wallet, const CDestination& address, const std::string& label, bool isMine,
                                 ChangeType status)>
        NotifyAddressBookChanged;
    // Raised when a wallet transaction is added (CT_NEW) or changed (CT_UPDATED).
    boost::signals2::signal<void(CWallet* wallet, const uint256& hashOfTx, ChangeType status)> NotifyTransactionChanged;

    // A wallet without file: the salvage's scratch wallet.
    CWallet();
    // A wallet over strFileIn in the data directory.
    explicit CWallet(const std::string& strFileIn);
    ~CWallet() override;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // ---- Keys and scripts (wallet.cpp) ----

    // Stores the key (encrypted when the store is crypted) and, file-backed and plain, its "key"
    // record; false when the store refuses it or the record cannot be written.
    bool AddKey(const CKey& key) override;
    // Keeps the encrypted key and, file-backed, writes its "ckey" record (through pdbEncrypting
    // while encrypting); false when either fails.
    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override;
    // Keeps the encrypted key without writing; the loader's path.
    bool LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);
    // Stores the script and, file-backed, its "cscript" record.
    bool AddCScript(const CScript& redeemScript) override;
    // A new key, compressed when the maximum level allows it, added through AddKey. Throws
    // std::runtime_error "CWallet::GenerateNewKey() : AddKey failed" when the store refuses it.
    CPubKey GenerateNewKey();
    // Writes "defaultkey" (file-backed), then makes pubkey the default; false, default kept,
    // when the write fails.
    bool SetDefaultKey(const CPubKey& pubkey);

    // ---- Feature levels (wallet.cpp) ----

    // Whether the maximum level allows the feature.
    bool CanSupportFeature(WalletFeature wf) const { return nMaxFeatureLevel >= wf; }
    // Raises the level (an explicit upgrade past the maximum goes to the latest level) and, when
    // file-backed, writes the legacy setting (from 40000) and "minversion" (above 40000) through
    // pWalletDbHandle or a handle of its own. Always true; write failures are not reported.
    bool SetMinVersion(WalletFeature level, CWalletDB* pWalletDbHandle = nullptr, bool fExplicitUpgrade = false);
    // Sets the maximum level; false, nothing changed, below the current level.
    bool SetMaxVersion(int nVersion);

    // Invalidates the cached amounts of every transaction (the immature credit excepted).
    void MarkDirty();

    // ---- Key pool (walletkeypool.cpp) ----

    // Erases every pool record and makes max(-keypool, 0) new entries under indexes 1..n; false,
    // with the pool left empty, when the wallet is encrypted and locked.
    bool NewKeyPool();
    // Fills the pool to max(-keypool, 0) + 1 entries; false when encrypted and locked. Throws
    // std::runtime_error "TopUpKeyPool() : writing generated key failed".
    bool TopUpKeyPool();
    // The same in batches of at most nBatch keys, cs_wallet taken for each batch and released
    // between them, so that other threads (JSON-RPC, the GUI) get the wallet while a long top-up
    // runs; progress(keys added so far, keys wanted) is called after each batch without the
    // lock. A pool short of fewer than nMinWanted keys is left as it is, for the next
    // reservation. False, with what was added kept, when the wallet is (or becomes) locked.
    // Throws as TopUpKeyPool does.
    bool TopUpKeyPoolInBatches(unsigned int nBatch, unsigned int nMinWanted,
                               const std::function<void(unsigned int, unsigned int)>& progress);
    // Takes the lowest entry out of the pool (topping it up first unless locked) and reads it;
    // nIndex -1 and an empty key when the pool is empty. Throws std::runtime_error
    // "ReserveKeyFromKeyPool() : read failed" / "... : unknown key in key pool".
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool);
    // The entry is used for good: its "pool" record is erased. No wallet lock.
    void KeepKey(int64_t nIndex);
    // The entry goes back into the pool; nothing is written.
    void ReturnKey(int64_t nIndex);
    // A key for a new receiving address: a pool key, else the default key (fReuseAllowed), else
    // a fresh key; false when nothing is left and the wallet is locked.
    bool GetKeyFromPool(CPubKey& pubkey, bool fReuseAllowed);
    // Creation time of the oldest pool entry; now when the pool is empty.
    int64_t GetOldestKeyPoolTime();
    // The indexes of the pool records present and not handed out. The caller holds cs_wallet
    // while it reads them.
    const std::set<int64_t>& KeyPool() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { return setKeyPool; }
    // The number of keys in the pool. Takes cs_wallet.
    size_t GetKeyPoolSize() const
    {
        LOCK(cs_wallet);
        return setKeyPool.size();
    }
    // The loader's placing of a "pool" record's index read from the file. The caller holds
    // cs_wallet.
    void LoadKeyPoolIndex(int64_t nIndex) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { setKeyPool.insert(nIndex); }
    // Writes the entry under the next index and returns it. Throws std::runtime_error
    // "AddReserveKey() : writing added key failed".
    int64_t AddReserveKey(const CKeyPool& keypool);
    // The key ids of every pool entry. Throws std::runtime_error
    // "GetAllReserveKeyHashes() : read failed" / "... : unknown key in key pool".
    void GetAllReserveKeys(std::set<CKeyID>& setAddress);

    // The miners' view (walletkeypool.cpp).
    std::unique_ptr<CReserveKeyInterface> NewReserveKey() override;
    void ResetRequestCount(const uint256& hash) override;

    // ---- Encryption (walletcrypt.cpp) ----

    // Encrypts every key under a new master key kept under the passphrase, in one database
    // transaction, makes a new pool, rewrites the file and leaves the wallet locked. False when
    // already encrypted or when nothing could be started; ends the process when the keys cannot
    // all be encrypted or the transaction cannot be committed.
    bool EncryptWallet(const PassphraseString& strWalletPassphrase);
    // Unlocks an encrypted, locked wallet with the passphrase: DeriveUnlockKeys, then
    // UnlockWithKeys. Call it with no lock held, or the derivation (~100 ms a record) runs under
    // the caller's locks.
    bool Unlock(const PassphraseString& strWalletPassphrase);
    // The master keys the passphrase decrypts from copies of the "mkey" records, in id order up
    // to the first record it does not open (or that asks for more than MAX_DERIVE_ITERATIONS);
    // cs_wallet only while copying, none during the derivations.
    CUnlockKeys DeriveUnlockKeys(const PassphraseString& strWalletPassphrase) const;
    // Unlocks a locked wallet with the first of the keys the key store accepts; cheap, under
    // cs_wallet. False when the wallet is not locked or no key fits.
    bool UnlockWithKeys(const CUnlockKeys& keys);
    // Why the "mkey" records cannot be used ("" when they can): a round count above
    // MAX_DERIVE_ITERATIONS, which no calibration writes, is a damaged record.
    std::string MasterKeyDamage() const;
    // The "mkey" records by id. The caller holds cs_wallet while it reads them.
    const std::map<unsigned int, CMasterKey>& MasterKeys() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return mapMasterKeyById;
    }
    // Re-encrypts the master key under the new passphrase and stores its "mkey" record, the
    // derivations with no lock held. A success keeps the lock state; a failure leaves the wallet
    // locked.
    bool ChangeWalletPassphrase(const PassphraseString& strOldWalletPassphrase,
                                const PassphraseString& strNewWalletPassphrase);

    // ---- Loading (walletload.cpp) ----

    // Reads the file into the wallet and performs the rewrite the file may need; fNewWalletFile
    // says whether the file had no valid default key yet.
    WalletLoadResult LoadWallet(bool& fNewWalletFile);
    // The loader's placing of an "mkey" record read from the file. The caller holds cs_wallet.
    void LoadMasterKey(unsigned int nID, const CMasterKey& kMasterKey) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        mapMasterKeyById[nID] = kMasterKey;
    }

    // ---- Address book, accounts and order (walletaccounts.cpp) ----

    // Sets the label, signals, then writes the "name" record; false without a file or when the
    // write fails (the change in memory stands).
    bool SetAddressBookName(const CDestination& address, const std::string& strName) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Sets the label without signal or write; the loader's path.
    void LoadAddressBookName(const CDestination& address, const std::string& strName) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        mapAddressBook[address] = strName;
        nAddressBookChanges++;
    }
    // Removes the label, signals, then erases the "name" record; false without a file.
    bool DelAddressBookName(const CDestination& address) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The label of the destination; "" when the address book does not list it. Takes cs_wallet.
    std::string LabelOf(const CDestination& address) const;
    // The label into strLabel when the address book lists the destination; false, strLabel
    // unchanged, when it does not. Takes cs_wallet.
    bool GetLabel(const CDestination& address, std::string& strLabel) const;
    // Whether the address book lists the destination. Takes cs_wallet.
    bool HasAddressBookEntry(const CDestination& address) const;
    // The destinations labelled exactly strLabel, in address-book order. Takes cs_wallet.
    std::set<CDestination> AddressesWithLabel(const std::string& strLabel) const;
    // The whole address book, by destination. The caller holds cs_wallet while it reads it.
    const std::map<CDestination, std::string>& AddressBook() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return mapAddressBook;
    }
    // Grows whenever an output's ownership or change may be judged differently: a key or script
    // joined the key store (or it turned crypted), or the address book changed (a label makes an
    // own output a payment rather than change). The records keep their ownership summaries
    // (CWalletTx::Amounts) while it stands. Takes no lock.
    uint64_t OwnershipStamp() const { return HeldChanges() + nAddressBookChanges.load(std::memory_order_relaxed); }
    // What the account received at nDepthFloor or deeper, less what it sent and paid in fees at
    // any depth, plus its accounting entries (read through walletdb). May be negative. The
    // caller holds cs_main and cs_wallet.
    int64_t GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nDepthFloor) const
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same through a handle on the wallet's file opened for the call.
    int64_t GetAccountBalance(const std::string& strAccount, int nDepthFloor) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Every account's balance by name: each labelled own address's account from 0, less the
    // fees and amounts each transaction sent from its account, plus what it received at
    // nMinDepth or deeper on each label, plus every accounting entry. The caller holds cs_main
    // and cs_wallet.
    std::map<std::string, int64_t> GetAccountBalances(int nMinDepth) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // What every confirmed transaction received at nMinDepth or deeper, less all it sent and
    // paid; accounting entries do not count. The caller holds cs_main and cs_wallet.
    int64_t GetWalletWideBalance(int nMinDepth) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Moves nAmount from one account to the other: a debit and a credit entry at nTime, both
    // written in one database transaction of the wallet file or neither. False when the
    // transaction cannot begin, a write fails or the commit fails; after a begun transaction
    // fails the history index is rebuilt at its next use, since it may hold an entry the file
    // lacks. The caller holds cs_wallet.
    bool MoveBetweenAccounts(const std::string& strFrom, const std::string& strTo, int64_t nAmount, int64_t nTime,
                             const std::string& strComment) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The next order position; stores the new counter through pwalletdb or a handle of its own.
    // The caller holds cs_wallet.
    int64_t IncOrderPosNext(CWalletDB* pwalletdb = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Every transaction and the account's entries ("*": all) by order position; the entries are
    // listed into acentries, which must outlive the map.
    OrderedTxMap OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount = "")
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same items newest first, as a reverse walk of OrderedTxItems meets them (of equal
    // positions the later one first), each handed to fnVisit until it returns false. Orders only
    // as far as the walk goes, so a listing of the newest few does not sort the whole history.
    // The entries are listed into acentries, which must outlive the walk. The caller holds
    // cs_wallet.
    void WalkHistoryNewestFirst(std::list<CAccountingEntry>& acentries, const std::string& strAccount,
                                const std::function<bool(const TxPair&)>& fnVisit) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // ---- Requests (walletamounts.cpp) ----

    // Peer requests per own transaction or mined block. The caller holds cs_wallet while it reads
    // them.
    const std::map<uint256, int>& RequestTally() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { return mapRequestTally; }

    // Counts a peer's request for a hash the wallet tracks.
    void CountRequest(const uint256& hash) override;

    // ---- Ownership and amounts (walletamounts.cpp) ----

    bool IsMine(const CTxIn& txin) const;
    int64_t GetDebit(const CTxIn& txin) const;
    bool IsMine(const CTxOut& txout) const;
    int64_t GetCredit(const CTxOut& txout) const;
    bool IsChange(const CTxOut& txout) const;
    int64_t GetChange(const CTxOut& txout) const;
    bool IsMine(const CTransaction& tx) const;
    bool IsSentByMe(const CTransaction& tx) const;
    int64_t GetDebit(const CTransaction& tx) const;
    int64_t GetCredit(const CTransaction& tx) const;
    int64_t GetChange(const CTransaction& tx) const;

    // ---- Following the chain (walletchain.cpp, walletscan.cpp) ----
    // The node core calls these with cs_main held; each takes cs_wallet.

    // One item of the history index that smart time walks: a transaction (pointing into
    // mapWallet) or an accounting entry of the empty account (a null transaction and the
    // entry's time).
    struct HistoryItem {
        const CWalletTx* pwtx;
        int64_t nEntryTime;
    };
    // The history index by order position when it is built, else null (it is built at the first
    // smart time). Valid while the caller holds cs_wallet.
    const std::multimap<int64_t, HistoryItem>* BuiltHistoryIndex() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet)
    {
        return fHistoryIndexBuilt ? &mapHistoryIndex : nullptr;
    }

    // Rebroadcast timers shared by every wallet of the process (0 at start): the earliest time
    // of the next rebroadcast and the time of the last one. Used by the message thread only.
    static int64_t nNextResend;
    static int64_t nLastResend;

    // Keeps tx when it pays or spends the wallet (always when the wallet has it and fRefresh);
    // else only marks the wallet outputs it spends. fLocateBlock has no effect.
    bool AddToWalletIfInvolvingMe(const uint256& hash, const CTransaction& tx, const CBlock* pblock,
                                  bool fRefresh = false, bool fLocateBlock = false) override;
    // Inserts the record or merges its block, branch, sent flag and spent flags into the stored
    // one, writes it when new or changed, marks the outputs it spends, signals and queues the
    // notify command. Without pwalletdb (and outside a batch, whose handle counts as given) each
    // write opens its own handle and a failed record write returns false with the record kept
    // in memory and nothing signalled. With pwalletdb
    // (the caller's database transaction) the order position, the record and every spent mark
    // go through it before memory changes: a failed write returns false with memory unchanged.
    bool AddToWallet(const CWalletTx& wtxGiven, CWalletDB* pwalletdb = nullptr);
    // Marks every wallet output tx spends, writing and signalling each changed record.
    void WalletUpdateSpent(const CTransaction& tx);
    // Signals CT_UPDATED when the wallet holds the hash.
    void UpdatedTransaction(const uint256& hash) override;
    // Removes the record and its "tx" record; false without a file.
    bool EraseFromWallet(uint256 hash);
    // Writes the accounting entry through pwalletdb and adds it to the history index; false when
    // the write fails.
    bool AddAccountingEntry(const CAccountingEntry& acentry, CWalletDB& walletdb);
    // Offers every transaction of the main chain from pindexScanFrom to the tip; the number
    // added or updated. Each block's writes are one database transaction; one sync at the end.
    int ScanForWalletTransactions(CBlockIndex* pindexScanFrom, bool fRefresh = false);
    // Marks outputs the coin set shows spent (rescanning while that finds something) and offers
    // the records the chain does not know to the memory pool again.
    void ReacceptWalletTransactions();
    // Relays the unconfirmed transactions when a rebroadcast is due.
    void ResendWalletTransactions() override;
    // Writes the "bestblock" locator.
    void SetBestChain(const CBlockLocator& loc) override;
    // The loader's placing of a "tx" record read from the file (replacing one of the same hash).
    // The caller holds cs_wallet.
    void LoadWalletTx(const uint256& hash, const CWalletTx& wtx) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { mapWallet[hash] = wtx; }
    // Copies the record of the hash; false when absent.
    bool GetTransaction(const uint256& hash, CWalletTx& wtx) const;
    // The wallet's transactions by hash. The caller holds cs_wallet while it reads them.
    const std::map<uint256, CWalletTx>& Transactions() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet) { return mapWallet; }
    // The record of the hash, or null when absent; valid while the caller holds cs_wallet.
    const CWalletTx* GetWalletTx(const uint256& hash) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The number of wallet transactions. Takes cs_wallet.
    size_t GetTransactionCount() const;
    // The node core's view: the record and its sent-by-me flag.
    bool GetTransaction(const uint256& hash, CMerkleTx& wtxOut, bool& fFromMe) override;
    // Logs the wallet's part of a block-tree dump line.
    void PrintWallet(const CBlock& block) override;

    // ---- Balances, spendable coins and selection (walletbalance.cpp, walletselect.cpp) ----
    // The balances, AvailableCoins and GetAddressBalances take cs_wallet; depth and finality read
    // the chain, so callers hold cs_main for a consistent view. The locked-coin operations,
    // GetAddressGroupings and the selection rely on the caller's cs_wallet (and cs_main).

    // Available credit of the confirmed records.
    int64_t GetBalance() const;
    // Available credit of the records that are not final or not confirmed.
    int64_t GetUnconfirmedBalance() const;
    // Credit of the immature coinbase records in the main chain.
    int64_t GetImmatureBalance() const;
    // The three above from one walk of the records.
    void GetBalances(int64_t& nBalance, int64_t& nUnconfirmed, int64_t& nImmature) const;
    // Every unspent, unlocked output of value above 0 that is mine, of the final records (only
    // confirmed ones when fConfirmedOnly) that are not immature coinbases, in mapWallet order.
    void AvailableCoins(std::vector<COutput>& vCandidates, bool fConfirmedOnly = true) const;
    // Picks coins of at least the wanted amount among the candidates deep enough (nMinConfOwn for
    // records sent by this wallet, nMinConfForeign for the others); false when they cannot cover it.
    bool SelectCoinsMinConf(int64_t nAmountWanted, int nMinConfOwn, int nMinConfForeign, std::vector<COutput> vCandidates,
                            CoinSet& setPicked, int64_t& nPickedValue) const;
    // The confirmed available coins in three tiers of depth, (1, 6), (1, 1), (0, 1); false when
    // none covers the amount.
    bool SelectCoins(int64_t nAmountWanted, CoinSet& setPicked, int64_t& nPickedValue) const;

    void LockCoin(const COutPoint& output) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void UnlockCoin(const COutPoint& output) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    void UnlockAllCoins() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    bool IsLockedCoin(const uint256& hash, unsigned int n) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Appends the locked outpoints in set order; the vector is not emptied first.
    void ListLockedCoins(std::vector<COutPoint>& vOutpointList) const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // The unspent value per own destination of the confirmed, mature records (unconfirmed ones
    // of this wallet count too); a destination whose outputs are all spent is listed with 0.
    std::map<CDestination, int64_t> GetAddressBalances() const;
    // Destinations joined when spent together or with the change of such a spending; a
    // destination only ever paid to stands alone.
    std::set<std::set<CDestination> > GetAddressGroupings() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // ---- Payments (walletsend.cpp) ----
    // Creation and commitment take cs_main, then cs_wallet, for their whole work; Pay takes them
    // around the creation and again around the commit, never across the fee question; the send
    // wrappers take no lock of their own.

    // Builds and signs wtxMade paying vPayments with change to a key reserved in reservekey,
    // raising the fee until it suffices. False with the translated reason in strFailText;
    // nFeeOut is the fee of the result, or the last one tried.
    bool CreateTransaction(const std::vector<std::pair<CScript, int64_t> >& vPayments, CWalletTx& wtxMade,
                           CReserveKey& reservekey, int64_t& nFeeOut, std::string& strFailText);
    bool CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxMade, CReserveKey& reservekey,
                           int64_t& nFeeOut, std::string& strFailText);
    // Keeps the change key, records the payment and marks the coins it spends, all in one
    // database transaction (a failure leaves file and memory as they were and returns false),
    // then offers it to the memory pool and relays it; false when the pool refuses it (the
    // record and its spent marks stay).
    bool CommitTransaction(CWalletTx& wtxMade, CReserveKey& reservekey);
    // The one payment path of the wallet's users (SendMoney, the GUI's send page, sendmany).
    // Under cs_main and cs_wallet: with fCheckBalance, refuses a total above the balance
    // (OVER_BALANCE) or above it with the fee per kilobyte nTransactionFee (OVER_BALANCE_WITH_FEE,
    // nFee that fee); then creates the transaction. A creation failure is OVER_BALANCE_WITH_FEE
    // when the total with the fee it needed exceeds the balance, else CREATE_FAILED; both carry
    // the creation's reason. With both locks released, fnAskFee (when given) is asked about the
    // fee; false is ABORTED. Under the locks again, a chosen coin that was spent meanwhile is
    // COIN_SPENT (spentCoin names it), else the payment is committed (COMMIT_FAILED when the
    // commit refuses). Call it with no lock held when fnAskFee asks a person.
    CPaymentResult Pay(const std::vector<std::pair<CScript, int64_t> >& vPayments, CWalletTx& wtxMade,
                       bool fCheckBalance, const std::function<bool(int64_t)>& fnAskFee);
    // Pays one output through Pay (no balance check; the fee question through the user-interface
    // signal when fFeeQuestion); empty on success, else the message to show: the locked-wallet
    // text, the creation's reason or the required-fee text, "ABORTED", or the rejection text.
    std::string SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxMade, bool fFeeQuestion = false);
    // Refuses an amount of 0 or less ("Invalid amount") and one that with nTransactionFee exceeds
    // the balance ("Insufficient funds"), then pays it through SendMoney.
    std::string SendMoneyToDestination(const CDestination& address, int64_t nValue, CWalletTx& wtxMade,
                                       bool fFeeQuestion = false);

private:
    // History index of smart time (walletchain.cpp): every transaction and the empty account's
    // accounting entries by order position, built from the file at its first use and kept
    // current by AddToWallet, EraseFromWallet and AddAccountingEntry.
    std::multimap<int64_t, HistoryItem> mapHistoryIndex GUARDED_BY(cs_wallet);
    bool fHistoryIndexBuilt GUARDED_BY(cs_wallet);
    // The history index, built from mapWallet and the file (read through pwalletdb, or a handle
    // of its own) when it is not.
    const std::multimap<int64_t, HistoryItem>& HistoryIndex(CWalletDB* pwalletdb = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Drops the history index, to be built again at its next use: after a failed database
    // transaction it may hold an entry the file lacks. Takes cs_wallet.
    void ForgetHistoryIndex();
    // The time shown for a new record wtx in the block pindex: the block's time, but not later
    // than now (or the newest history entry at most the tolerance ahead of now) and not earlier
    // than that entry.
    unsigned int SmartTime(const CWalletTx& wtx, const CBlockIndex* pindex) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Takes the staged spent marks (walletchain.cpp) into the records, each with its log line and
    // signal; writes each record through its own handle unless fWritten says the caller's handle
    // did. Needs cs_wallet.
    void ApplySpentMarks(const std::map<uint256, CWalletTx>& mapStaged, bool fWritten) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The file part of a commit (walletsend.cpp); false, file and memory as they were, when it
    // fails. Needs cs_main and cs_wallet.
    bool CommitToFile(CWalletTx& wtxMade, CReserveKey& reservekey) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Puts memory back as it was before a commit whose database transaction did not commit: the
    // new record erased (when it did not exist), the touched records and the order counter restored.
    void UndoCommit(const uint256& hash, bool fRecordExisted, const std::map<uint256, CWalletTx>& mapBefore,
                    int64_t nNextOrderPosBefore) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // One batch of a key-pool top-up: up to nMax new entries while the pool is below nTarget,
    // written through walletdb in one database transaction per thousand keys; the number added.
    // On a failure the batch's uncommitted entries leave the pool again before the error is
    // rethrown. Needs cs_wallet.
    unsigned int AddPoolKeys(CWalletDB& walletdb, uint64_t nTarget, unsigned int nMax) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Builds smart time's history index now (walletchain.cpp), reading the file through walletdb
    // outside any transaction: a batch begun on it must not have the index read the file later.
    // Needs cs_wallet.
    void BuildHistoryIndex(CWalletDB& walletdb) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Opens pdbEncrypting, begins its transaction and writes the "mkey" record in it; on any
    // failure aborts, frees the handle and leaves pdbEncrypting null. Needs cs_wallet.
    bool BeginEncryptingTxn(unsigned int nMasterKeyId, const CMasterKey& kMasterKey) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Both public constructors: a wallet over strFileIn when fBackedByFileIn, else without file.
    CWallet(bool fBackedByFileIn, const std::string& strFileIn);
    // Copies of the "mkey" records in id order, taken under cs_wallet.
    std::vector<std::pair<unsigned int, CMasterKey> > CopyMasterKeys() const;
};

// The outcome of CWallet::Pay.
struct CPaymentResult {
    enum Status {
        PAID,
        OVER_BALANCE,
        OVER_BALANCE_WITH_FEE,
        CREATE_FAILED,
        ABORTED,
        COIN_SPENT,
        COMMIT_FAILED,
    };
    Status status = PAID;
    int64_t nFee = 0; // the fee asked about or needed; nTransactionFee for the balance check
    std::string strFailText; // the creation's translated reason when it failed
    COutPoint spentCoin; // COIN_SPENT: the coin spent while the fee was asked about
};

// The payment addresses of one request, checked one at a time: each must be an address of the
// running network and none may be given twice. Callers map the reason to their own texts. Used by
// one thread at a time.
class CPaymentAddressCheck
{
public:
    enum Result {
        ADDRESS_OK,
        ADDRESS_INVALID,
        ADDRESS_REPEATED,
    };
    // Checks the next address; the decoded address into pAddress when it is valid.
    Result Add(const std::string& strAddress, CTalvaneAddress* pAddress = nullptr);

private:
    std::set<CTalvaneAddress> setSeen;
};

// Whether a payment's fee needs the user's consent before the commit (walletsend.cpp): false
// below CTransaction::nMinTxFee or up to the fee per kilobyte nTransactionFee, true above both.
// The user-interface handler of the fee question asks only when this is true. Takes cs_main
// briefly to read the setting: call it with no lock held or with cs_main, never with cs_wallet
// alone.
bool FeeNeedsQuestion(int64_t nFeeRequired);

// Sets strFile to the wallet's file name; false, strFile unchanged, for a wallet without file.
bool GetWalletFile(CWallet* pwallet, std::string& strFile);

// One pool key held for one transaction or mined block. Destruction gives a key that was
// neither kept nor returned back to the pool. Used by one thread at a time.
class CReserveKey : public CReserveKeyInterface
{
protected:
    CWallet* pwalletOwner;
    int64_t nPoolIndex; // -1 while nothing is reserved (also for the default-key fallback)
    CPubKey vchPubKey; // empty while nothing is held

public:
    explicit CReserveKey(CWallet* pwalletIn) : pwalletOwner(pwalletIn), nPoolIndex(-1) {}
    ~CReserveKey() override;
    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    // The held key, reserving one first; with an empty pool the wallet's valid default key (with
    // a warning in the log); false when there is neither.
    bool GetReservedKey(CPubKey& pubkey) override;
    void KeepKey() override;
    void ReturnKey() override;

    // For a commit that erases the pool record inside its own database transaction: the held
    // key's pool index (-1 for none or the default key), and, once that transaction committed,
    // the key counted as kept without a second erase.
    int64_t GetPoolIndex() const { return nPoolIndex; }
    void MarkKept();
};

#endif // OSTRINE_WALLET_H
