// CWalletDB, the wallet file's typed records over a CDB handle: one writer, reader or eraser per
// record type, each key a type string followed by the record's identifier; the load results;
// the accounting-entry counter; and the thread that detaches the wallet file a little after the
// last write so the file on disk is whole without the logs.
//
// Locks: none of its own. A CWalletDB belongs to one thread; bitdb.cs_db guards the file's use
// counts (wallet/db.h). nWalletDBUpdated and nAccountingEntryNumber are atomics.
#ifndef OSTRINE_WALLET_WALLETDB_H
#define OSTRINE_WALLET_WALLETDB_H

#include "crypto/crypter.h"
#include "crypto/key.h"
#include "script/script.h"
#include "util/uint256.h"
#include "wallet/db.h"
#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CAddress;
class CBlockLocator;
class CWallet;
class CService;

enum WalletLoadResult {
    WALLET_LOAD_OK,
    WALLET_LOAD_CORRUPT,
    WALLET_LOAD_NONCRITICAL_ERROR,
    WALLET_LOAD_TOO_NEW,
    WALLET_LOAD_FAIL,
    WALLET_LOAD_NEED_REWRITE,
};

// The highest accounting-entry number handed out or seen in the file; the next entry gets one
// more. Any thread.
extern std::atomic<uint64_t> nAccountingEntryNumber;

// The writers and erasers marked "counts" raise nWalletDBUpdated first, also when they fail.
class CWalletDB : public CDB
{
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+") : CDB(strFilename.c_str(), pszMode) {}

    bool WriteName(const std::string& strAddress, const std::string& strName);
    bool EraseName(const std::string& strAddress);

    bool WriteTx(const uint256& hash, const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    // Never replaces a stored key.
    bool WritePrivateKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey);
    // Stores the encrypted key unless one is stored already; then, with fEraseUnencryptedKey,
    // erases the plain "key" and "wkey" records of the public key.
    bool WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                         bool fEraseUnencryptedKey = true);
    bool WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey);
    // Never replaces a stored script.
    bool WriteRedeemScript(const uint160& hash, const CScript& redeemScript);

    bool WriteBestChainLocator(const CBlockLocator& locator);
    bool ReadBestChainLocator(CBlockLocator& locator);

    bool WriteDefaultPubKey(const CPubKey& vchPubKey);

    bool ReadPool(int64_t nPool, CKeyPool& keypool);
    bool WritePool(int64_t nPool, const CKeyPool& keypool);
    bool ErasePool(int64_t nPool);

    bool WriteMinFeatureLevel(int nVersion);
    bool WriteNextOrderPos(int64_t nOrderPosNext);

    bool WriteAccount(const std::string& strAccount, const CAccount& account);
    // Empties the account first, so an absent one reads as no key.
    bool ReadAccount(const std::string& strAccount, CAccount& account);

    // Keyed by the entry's account name and nAccEntryNum.
    bool WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry);
    // Numbered with the next value of nAccountingEntryNumber (not stored in acentry).
    bool WriteAccountingEntry(const CAccountingEntry& acentry);

    template <typename T>
    bool WriteLegacySetting(const std::string& strName, const T& value)
    {
        nWalletDBUpdated++;
        return Write(std::make_pair(std::string("setting"), strName), value);
    }
    // False when absent or unreadable as the asked type.
    bool ReadSetting(const std::string& strName, CAddress& addr);
    bool ReadSetting(const std::string& strName, CService& addr);
    bool EraseSetting(const std::string& strName);

    // ---- Accounting entries (walletdbaccounts.cpp) ----
    // Appends the account's entries ("*": every account's) in key order: accounts by name
    // length, then name bytes; within one, by the bytes of the little-endian entry number.
    // Throws std::runtime_error when no cursor opens or the walk fails.
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& entries);
    // The sum of the listed entries' amounts; 0 without any.
    int64_t GetAccountCreditDebit(const std::string& strAccount);

    // ---- Loading and salvage (walletload.cpp, walletbackup.cpp) ----

    // Reads every record into the wallet under its cs_wallet, then writes back what old files
    // need repaired; nothing is written after an error.
    WalletLoadResult LoadWallet(CWallet* pwallet);
    // Gives history positions to transactions and default-account entries that have none, in
    // time order, shifting the placed ones behind them; FAIL on a failed write.
    WalletLoadResult ReorderTransactions(CWallet* pwallet);
    // Moves the damaged file aside as "wallet.<time>.bak" and builds a new, self-contained one
    // (log sequence numbers reset) from its live records plus the key records only its freed or
    // damaged pages still hold; with fOnlyKeys, only key records that parse. True when the salvage
    // verified and the new file was written whole. False with the new file in place when the
    // salvage skipped damaged pages but found keys; on any other false the damaged file is back
    // under its own name and no new file is left.
    static bool Recover(CDBEnv& dbenv, const std::string& filename, bool fOnlyKeys);
    static bool Recover(CDBEnv& dbenv, const std::string& filename);
};

// ---- Loading, backup and salvage (walletload.cpp, walletbackup.cpp) ----

// What the loader learns across records: the file's version, transactions repaired while
// reading, whether an encrypted key or an item without history position was seen.
struct CWalletLoadState {
    int nFileVersion = 0;
    std::vector<uint256> vUpgradeTxHashes;
    bool fFoundEncryptedKey = false;
    bool fFoundUnordered = false;
};

// The records whose loss is fatal: "key", "wkey", "mkey", "ckey".
bool IsKeyType(const std::string& strType);
// Applies one record to the wallet (the caller holds its cs_wallet); strType is what was read
// of the type, strErr the text to log (also set for repaired records that loaded).
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& state,
                  std::string& strType, std::string& strErr);
// The records of a normal salvage, then the key records of an aggressive one that those lack
// and that read as keys (the last such copy of a key listed twice).
std::vector<CDBEnv::KeyValPair> MergeSalvagedRecords(const std::vector<CDBEnv::KeyValPair>& vNormal,
                                                     const std::vector<CDBEnv::KeyValPair>& vAggressive);
// Copies the detached wallet file to strDest (a directory gets the file name appended),
// replacing a file there; the copy is owner-only. Waits until no handle uses the file.
bool BackupWallet(const CWallet& wallet, const std::string& strDest);

// Body of the wallet-flush thread: every 500 ms, once the record counter has been still for 2
// seconds since its last change and no handle on any file is open, detaches strFile. Runs once
// per process (a second call returns at once) and not at all with -flushwallet=0; ends when the
// thread is interrupted.
void ThreadFlushWalletDB(const std::string& strFile);

// The flush thread's rule, one pass at a time on the clock the caller gives (the thread passes
// GetTimeMillis every 500 ms; tests pass times of their own): notes a change of the record
// counter, and detaches strFile once the counter has been still for 2 seconds since its last
// change and no handle on any file is open. One thread's state; no lock of its own.
class CWalletFlushWatch
{
public:
    CWalletFlushWatch(const std::string& strFileIn, int64_t nNowMillis);
    // True when this pass flushed.
    bool Pass(int64_t nNowMillis);

private:
    std::string strFile;
    unsigned int nLastSeen;    // the counter at the last pass
    unsigned int nLastFlushed; // the counter at the last flush
    int64_t nLastChangeMillis; // when a pass first saw nLastSeen
};
// Lets the thread body run again in this process; for tests.
void ResetWalletFlushThreadForTesting();

#endif // OSTRINE_WALLET_WALLETDB_H
