// Reading the wallet file into a CWallet: the record parser, the loader with its verdict per
// record, the history positions old files lack, and the wallet's own loader with the rewrite an
// old encrypted file needs.
#include "wallet/walletdb.h"

#include "node/validationstate.h"
#include "script/base58.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <boost/thread/exceptions.hpp>

#include <map>
#include <stdexcept>

// Decides how bad a failed record is: ReadAllRecords sets the key mark for these types, which ends
// the load as WALLET_LOAD_CORRUPT, and the soft mark for other types.
bool IsKeyType(const std::string& strType)
{
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

namespace {

// False means the record is not taken into the wallet; ReadAllRecords then sets the soft mark and
// turns on "-rescan". A repaired or upgraded record returns true with strErr filled, so its text
// is logged without counting as an error.
bool ReadTxRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& state,
                  std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    uint256 hash;
    ssKey >> hash;
    CWalletTx wtx;
    try {
        ssValue >> wtx;
    } catch (const std::exception&) {
        return false;
    }
    CValidationState stateTx;
    // The hash of the transaction must equal the one in its key, so a record stored under a wrong
    // key is refused as well as an invalid one.
    if (!wtx.CheckTransaction(stateTx) || wtx.GetHash() != hash || !stateTx.IsValid())
        return false;
    wtx.BindWallet(pwallet);

    // Files of versions 31404 to 31703 kept the real flag and the account behind the record.
    if (wtx.fReceivedTimeIsTxTime >= 31404 && wtx.fReceivedTimeIsTxTime <= 31703) {
        // For a record marked 31500 with nothing behind it, the flag becomes 0. If bytes follow,
        // the first becomes the flag, the second is read only to get past it, and the account name
        // comes after.
        if (ssValue.empty()) {
            strErr = strprintf("LoadWallet() repairing tx ver=%d %s", wtx.fReceivedTimeIsTxTime, hash.ToString().c_str());
            wtx.fReceivedTimeIsTxTime = 0;
        } else {
            char fTmp;
            char fUnused;
            ssValue >> fTmp >> fUnused >> wtx.strSendingAccount;
            strErr = strprintf("LoadWallet() upgrading tx ver=%d %d '%s' %s", wtx.fReceivedTimeIsTxTime, fTmp,
                               wtx.strSendingAccount.c_str(), hash.ToString().c_str());
            wtx.fReceivedTimeIsTxTime = fTmp;
        }
        // Only noted here, because the cursor is still walking the file; CWalletDB::LoadWallet
        // writes these transactions back after the walk, and only if no record failed.
        state.vUpgradeTxHashes.push_back(hash);
    }
    // -1 stands for no position; one such item is enough to make LoadWallet call
    // ReorderTransactions.
    if (wtx.nOrderPosition == -1)
        state.fFoundUnordered = true;
    pwallet->LoadWalletTx(hash, wtx);
    return true;
}

// Leaves the global nAccountingEntryNumber at no less than the highest number read: entries 3, 7
// and 5 raise it from 0 to 7. The entries themselves are not kept in memory.
void ReadAccountingEntryRecord(CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& state)
{
    std::string strAccount;
    uint64_t nNumber;
    ssKey >> strAccount >> nNumber;
    if (nNumber > nAccountingEntryNumber)
        nAccountingEntryNumber = nNumber;
    // Entries come after every transaction: once one unordered item is known, their values
    // need not be read.
    if (!state.fFoundUnordered) {
        CAccountingEntry acentry;
        ssValue >> acentry;
        if (acentry.nOrderPosition == -1)
            state.fFoundUnordered = true;
    }
}

// Accepts a key only if the stored private key passes the check against the public key in the
// record's key. Any failure, a stream exception included, reaches the caller as false and makes
// the whole load corrupt.
bool ReadPlainKeyRecord(CWallet* pwallet, const std::string& strType, CDataStream& ssKey, CDataStream& ssValue,
                        std::string& strErr)
{
    CPubKey vchPubKey;
    ssKey >> vchPubKey;
    const bool fWalletKey = strType == "wkey";
    CPrivKey vchPrivKey;
    if (!fWalletKey) {
        ssValue >> vchPrivKey;
    } else {
        CWalletKey wkey;
        ssValue >> wkey;
        vchPrivKey = wkey.vchPrivKey;
    }
    // One public-key derivation per key: a file of many keys loads at the curve library's speed.
    CSecret vchSecret;
    bool fCompressed = false;
    // Only OK leaves the switch; the other cases return at once, so vchSecret and fCompressed are
    // used below only after a passed check.
    switch (CheckStoredPrivKey(vchPubKey, vchPrivKey, vchSecret, fCompressed)) {
    case StoredKeyCheck::OK:
        break;
    case StoredKeyCheck::CORRUPT:
        strErr = "Error reading wallet database: CPrivKey corrupt";
        return false;
    case StoredKeyCheck::PUBKEY_MISMATCH:
        strErr = fWalletKey ? "Error reading wallet database: CWalletKey pubkey inconsistency"
                            : "Error reading wallet database: CPrivKey pubkey inconsistency";
        return false;
    case StoredKeyCheck::INVALID:
        strErr = fWalletKey ? "Error reading wallet database: invalid CWalletKey"
                            : "Error reading wallet database: invalid CPrivKey";
        return false;
    }
    // The qualified name calls the key store's own AddSecret, bypassing any override in CWallet.
    if (!pwallet->CCryptoKeyStore::AddSecret(vchPubKey, vchSecret, fCompressed)) {
        strErr = "Error reading wallet database: LoadKey failed";
        return false;
    }
    return true;
}

bool ReadMasterKeyRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    unsigned int nID;
    ssKey >> nID;
    CMasterKey kMasterKey;
    ssValue >> kMasterKey;
    // A second record with the same id is refused instead of replacing the first, and since "mkey"
    // is a key type, the load then ends as corrupt.
    if (pwallet->MasterKeys().count(nID) != 0) {
        strErr = strprintf("Error reading wallet database: duplicate CMasterKey id %u", nID);
        return false;
    }
    pwallet->LoadMasterKey(nID, kMasterKey);
    // Keeps the highest id whatever the reading order: ids 3 and then 1 leave 3.
    if (pwallet->nLastMasterKeyId < nID)
        pwallet->nLastMasterKeyId = nID;
    return true;
}

// The record once its type is known; exceptions pass to ReadKeyValue.
bool ReadTypedRecord(CWallet* pwallet, const std::string& strType, CDataStream& ssKey, CDataStream& ssValue,
                     CWalletLoadState& state, std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    if (strType == "name") {
        std::string strAddress, strName;
        ssKey >> strAddress;
        ssValue >> strName; // read first: a label cut short adds no entry
        pwallet->LoadAddressBookName(CTalvaneAddress(strAddress).Get(), strName);
    } else if (strType == "tx") {
        return ReadTxRecord(pwallet, ssKey, ssValue, state, strErr);
    } else if (strType == "acentry") {
        ReadAccountingEntryRecord(ssKey, ssValue, state);
    } else if (strType == "key" || strType == "wkey") {
        return ReadPlainKeyRecord(pwallet, strType, ssKey, ssValue, strErr);
    } else if (strType == "mkey") {
        return ReadMasterKeyRecord(pwallet, ssKey, ssValue, strErr);
    } else if (strType == "ckey") {
        std::vector<unsigned char> vchPubKey;
        ssKey >> vchPubKey;
        std::vector<unsigned char> vchCryptedSecret;
        ssValue >> vchCryptedSecret;
        if (!pwallet->LoadCryptedKey(CPubKey(vchPubKey), vchCryptedSecret)) {
            strErr = "Error reading wallet database: LoadCryptedKey failed";
            return false;
        }
        // Together with the file version this decides in LoadWallet whether the file must be
        // rewritten.
        state.fFoundEncryptedKey = true;
    } else if (strType == "defaultkey") {
        ssValue >> pwallet->vchDefaultPubKey;
    } else if (strType == "pool") {
        // Only the index is taken from the key. The pool entry in the value stays in the file
        // until ReserveKeyFromKeyPool or GetAllReserveKeys reads it with ReadPool.
        int64_t nIndex;
        ssKey >> nIndex;
        pwallet->LoadKeyPoolIndex(nIndex);
    } else if (strType == "version") {
        ssValue >> state.nFileVersion;
        // 10300 counts as 300, so the version comparisons in LoadWallet see the lower number.
        if (state.nFileVersion == 10300)
            state.nFileVersion = 300;
    } else if (strType == "cscript") {
        uint160 hash;
        ssKey >> hash;
        CScript script;
        ssValue >> script;
        if (!pwallet->CCryptoKeyStore::AddCScript(script)) {
            strErr = "Error reading wallet database: LoadCScript failed";
            return false;
        }
    } else if (strType == "orderposnext") {
        ssValue >> pwallet->nNextOrderPos;
    }
    // Types not named above also end here and count as read without error; "minversion" is one, as
    // LoadWallet reads it before the walk.
    return true;
}

} // namespace

// strType is an output so that the caller can still classify a record whose later fields failed to
// parse. Only std::exception is turned into false; boost::thread_interrupted does not derive from
// it and passes on to LoadWallet, which rethrows it.
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& state,
                  std::string& strType, std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    try {
        ssKey >> strType;
        return ReadTypedRecord(pwallet, strType, ssKey, ssValue, state, strErr);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// What the walk over the records found; the verdict comes from the two marks.
struct CLoadMarks {
    // Tested first in LoadWallet, so one failed key record outweighs any number of soft errors.
    bool fKeyError = false;
    bool fSoftError = false;
};

// Steps 3 to 6 of loading, under the wallet's lock; CORRUPT on a cursor failure, else OK with
// the marks set.
WalletLoadResult ReadAllRecords(CWalletDB& walletdb, CWallet* pwallet, CWalletLoadState& state, CLoadMarks& marks) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    Dbc* pcursor = walletdb.GetCursor();
    if (!pcursor) {
        OutputDebugStringF("Error getting wallet database cursor\n");
        return WALLET_LOAD_CORRUPT;
    }
    while (true) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        int ret = walletdb.ReadAtCursor(pcursor, ssKey, ssValue);
        if (ret == DB_NOTFOUND)
            break;
        if (ret != 0) {
            OutputDebugStringF("Error reading next record from wallet database\n");
            pcursor->close();
            return WALLET_LOAD_CORRUPT;
        }
        std::string strType, strErr;
        // A failed record does not stop the walk: the readable records after it are still loaded,
        // and the marks collect the outcome for the end.
        if (!ReadKeyValue(pwallet, ssKey, ssValue, state, strType, strErr)) {
            if (IsKeyType(strType)) {
                marks.fKeyError = true;
            } else {
                marks.fSoftError = true;
                if (strType == "tx")
                    SoftSetBoolArg("-rescan", true);
            }
        }
        // Tested apart from the result, since upgraded transactions carry a message too.
        if (!strErr.empty())
            OutputDebugStringF("%s\n", strErr.c_str());
    }
    pcursor->close();
    return WALLET_LOAD_OK;
}

} // namespace

// Checks the minimum version, walks the records, and only then writes upgrades, the version and
// new order positions, in that order. The wallet may already hold part of the records when an
// error is returned.
WalletLoadResult CWalletDB::LoadWallet(CWallet* pwallet)
{
    CWalletLoadState state;
    CLoadMarks marks;

    try {
        LOCK(pwallet->cs_wallet);
        // Cleared first, so that a valid key afterwards means the file had a "defaultkey" record;
        // CWallet::LoadWallet relies on this to recognise a new file.
        pwallet->vchDefaultPubKey = CPubKey();
        int nMinVersion = 0;
        if (Read(std::string("minversion"), nMinVersion)) {
            // Tested before the walk, so no record of a file that demands a newer client reaches
            // the wallet.
            if (nMinVersion > CLIENT_VERSION_NUMBER)
                return WALLET_LOAD_TOO_NEW;
            pwallet->nFeatureLevel = nMinVersion;
            if (pwallet->nMaxFeatureLevel < nMinVersion)
                pwallet->nMaxFeatureLevel = nMinVersion;
        }
        const WalletLoadResult result = ReadAllRecords(*this, pwallet, state, marks);
        if (result != WALLET_LOAD_OK)
            return result;
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
        return WALLET_LOAD_CORRUPT;
    }

    // Nothing is written back to a file that showed errors.
    if (marks.fKeyError)
        return WALLET_LOAD_CORRUPT;
    // Returning here also leaves the stored version and any missing positions as they were.
    if (marks.fSoftError)
        return WALLET_LOAD_NONCRITICAL_ERROR;

    OutputDebugStringF("nFileVersion = %d\n", state.nFileVersion);
    LOCK(pwallet->cs_wallet);
    for (const uint256& hash : state.vUpgradeTxHashes)
        if (const CWalletTx* pwtx = pwallet->GetWalletTx(hash))
            WriteTx(hash, *pwtx);

    // Encrypted files of these versions kept unencrypted keys in their pool records.
    if (state.fFoundEncryptedKey && (state.nFileVersion == 40000 || state.nFileVersion == 50000))
        return WALLET_LOAD_NEED_REWRITE;
    if (state.nFileVersion < CLIENT_VERSION_NUMBER)
        WriteFileVersion(CLIENT_VERSION_NUMBER);
    if (state.fFoundUnordered)
        return ReorderTransactions(pwallet);
    return WALLET_LOAD_OK;
}

// Goes through the items by time, gives positions to those with -1 and moves up the ones already
// numbered. Positions -1, 0, 1 in time order become 0, 1, 2. LoadWallet calls this while holding
// cs_wallet, so the lock has to be recursive.
WalletLoadResult CWalletDB::ReorderTransactions(CWallet* pwallet)
{
    LOCK(pwallet->cs_wallet);
    // Old records by time; equal times keep the order in which they are collected.
    typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
    typedef std::multimap<int64_t, TxPair> TxItems;
    TxItems txByTime;
    for (auto& item : pwallet->mapWallet) {
        CWalletTx* wtx = &item.second;
        txByTime.insert(std::make_pair((int64_t)wtx->nReceivedTime, TxPair(wtx, (CAccountingEntry*)nullptr)));
    }
    // txByTime holds pointers into this list, so it must not lose elements before the loop below
    // ends.
    std::list<CAccountingEntry> acentries;
    ListAccountCreditDebit("", acentries);
    for (CAccountingEntry& entry : acentries)
        txByTime.insert(std::make_pair(entry.nEntryTime, TxPair((CWalletTx*)nullptr, &entry)));

    // A reference to the wallet's own counter: restarting at 0 drops the value loaded from
    // "orderposnext", and the loop builds it anew.
    int64_t& nOrderPosNext = pwallet->nNextOrderPos;
    nOrderPosNext = 0;
    std::vector<int64_t> nOrderPosOffsets;
    for (auto& item : txByTime) {
        CWalletTx* const pwtx = item.second.first;
        CAccountingEntry* const pacentry = item.second.second;
        // Also a reference, so the new position lands directly in the wallet's transaction or the
        // listed entry.
        int64_t& nOrderPos = pwtx ? pwtx->nOrderPosition : pacentry->nOrderPosition;

        if (nOrderPos == -1) {
            nOrderPos = nOrderPosNext++;
            nOrderPosOffsets.push_back(nOrderPos);
            // The entry exists in memory only in the local list, so its new position would be lost
            // if not written here.
            if (pacentry && !WriteAccountingEntry(pacentry->nEntryNumber, *pacentry))
                return WALLET_LOAD_FAIL;
            continue;
        }
        int64_t nOrderPosOff = 0;
        // Counts the positions handed out so far that are not above this one. With 0 handed out,
        // an old position 1 has an offset of 1 and becomes 2, and the next free position is then
        // at least 3.
        for (const int64_t& nOffsetStart : nOrderPosOffsets)
            if (nOrderPos >= nOffsetStart)
                ++nOrderPosOff;
        nOrderPos += nOrderPosOff;
        nOrderPosNext = std::max(nOrderPosNext, nOrderPos + 1);
        // An unmoved item still matches its record and needs no write.
        if (!nOrderPosOff)
            continue;
        if (pwtx ? !WriteTx(pwtx->GetHash(), *pwtx) : !WriteAccountingEntry(pacentry->nEntryNumber, *pacentry))
            return WALLET_LOAD_FAIL;
    }
    return WALLET_LOAD_OK;
}

WalletLoadResult CWallet::LoadWallet(bool& fNewWalletFile)
{
    // fNewWalletFile keeps the caller's value in this case.
    if (!fBackedByFile)
        return WALLET_LOAD_OK;
    fNewWalletFile = false;
    // The temporary CWalletDB is destroyed at the end of this statement, before Rewrite works on
    // the same file.
    WalletLoadResult nLoadWalletRet = CWalletDB(strDbFileName, "cr+").LoadWallet(this);
    if (nLoadWalletRet == WALLET_LOAD_NEED_REWRITE) {
        if (CDB::Rewrite(strDbFileName, "\x04pool")) {
            LOCK(cs_wallet);
            // The rewrite leaves out the pool records, so indexes kept here would make
            // ReserveKeyFromKeyPool throw on its read. The result stays WALLET_LOAD_NEED_REWRITE
            // whether or not the rewrite succeeded.
            setKeyPool.clear();
            // Reservations refill the pool once the wallet is unlocked.
        }
        return nLoadWalletRet;
    }
    if (nLoadWalletRet != WALLET_LOAD_OK)
        return nLoadWalletRet;
    LOCK(cs_wallet);
    // A file without a valid default key counts as new, even if it holds other records.
    fNewWalletFile = !vchDefaultPubKey.IsValid();
    return WALLET_LOAD_OK;
}
