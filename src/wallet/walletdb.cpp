// The wallet file's record writers, readers and erasers, and the wallet-flush thread.
#include "wallet/walletdb.h"

#include "net/protocol.h"
#include "node/blockindex.h"
#include "util/util.h"

#include <boost/thread.hpp>

// Turns typed wallet values into records for the Read, Write and Erase of CDB, under a type string
// plus, where a type can have several records, an identifier. Writers and erasers that raise
// nWalletDBUpdated thereby signal the flush loop, which polls that counter through
// CWalletFlushWatch. When the counter has rested, the watch calls FlushIfUnused, which detaches
// the file under bitdb.cs_db. The accounting counter is shared by all CWalletDB objects in the
// process.
std::atomic<uint64_t> nAccountingEntryNumber{0};

bool CWalletDB::WriteName(const std::string& strAddress, const std::string& strName)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("name"), strAddress), strName);
}

bool CWalletDB::EraseName(const std::string& strAddress)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("name"), strAddress));
}

bool CWalletDB::WriteTx(const uint256& hash, const CWalletTx& wtx)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("tx"), hash), wtx);
}

bool CWalletDB::EraseTx(const uint256& hash)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("tx"), hash));
}

bool CWalletDB::WritePrivateKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("key"), vchPubKey.Raw()), vchPrivKey, false);
}

bool CWalletDB::WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                bool fEraseUnencryptedKey)
{
    nWalletDBUpdated++;
    // The encrypted record goes in first: if it is refused, the early return leaves the plain
    // records alone, so the key is not lost.
    if (!Write(std::make_pair(std::string("ckey"), vchPubKey.Raw()), vchCryptedSecret, false))
        return false;
    if (fEraseUnencryptedKey) {
        // The results of both erasures are ignored; true from this method only means that the
        // encrypted key was stored.
        Erase(std::make_pair(std::string("key"), vchPubKey.Raw()));
        Erase(std::make_pair(std::string("wkey"), vchPubKey.Raw()));
    }
    return true;
}

bool CWalletDB::WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    nWalletDBUpdated++;
    // Overwriting is allowed because ChangeWalletPassphrase stores the re-encrypted master key
    // under the same nID.
    return Write(std::make_pair(std::string("mkey"), nID), kMasterKey, true);
}

bool CWalletDB::WriteRedeemScript(const uint160& hash, const CScript& redeemScript)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("cscript"), hash), redeemScript, false);
}

bool CWalletDB::WriteBestChainLocator(const CBlockLocator& locator)
{
    nWalletDBUpdated++;
    // The key carries no identifier, so the file has a single record of this type.
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::ReadBestChainLocator(CBlockLocator& locator)
{
    return Read(std::string("bestblock"), locator);
}

bool CWalletDB::WriteDefaultPubKey(const CPubKey& vchPubKey)
{
    nWalletDBUpdated++;
    return Write(std::string("defaultkey"), vchPubKey.Raw());
}

bool CWalletDB::ReadPool(int64_t nPool, CKeyPool& keypool)
{
    return Read(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::WritePool(int64_t nPool, const CKeyPool& keypool)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::ErasePool(int64_t nPool)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("pool"), nPool));
}

bool CWalletDB::WriteMinFeatureLevel(int nVersion)
{
    // Leaves nWalletDBUpdated alone, so this write by itself does not make the flush watch act.
    return Write(std::string("minversion"), nVersion);
}

bool CWalletDB::WriteNextOrderPos(int64_t nOrderPosNext)
{
    nWalletDBUpdated++;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::WriteAccount(const std::string& strAccount, const CAccount& account)
{
    return Write(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::ReadAccount(const std::string& strAccount, CAccount& account)
{
    account.SetNull();
    return Read(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry)
{
    return Write(std::make_tuple(std::string("acentry"), acentry.strAccountName, nAccEntryNum), acentry);
}

bool CWalletDB::WriteAccountingEntry(const CAccountingEntry& acentry)
{
    // The atomic increment gives concurrent callers different numbers: with the counter at 7, this
    // entry is keyed with 8. A failed write still uses up its number.
    return WriteAccountingEntry(++nAccountingEntryNumber, acentry);
}

bool CWalletDB::ReadSetting(const std::string& strName, CAddress& addr)
{
    return Read(std::make_pair(std::string("setting"), strName), addr);
}

bool CWalletDB::ReadSetting(const std::string& strName, CService& addr)
{
    return Read(std::make_pair(std::string("setting"), strName), addr);
}

bool CWalletDB::EraseSetting(const std::string& strName)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("setting"), strName));
}

namespace {

std::atomic<bool> fOneThread{false};

// Detaches strFile when no handle on any file is open; true when it did. Never waits for the lock.
bool FlushIfUnused(const std::string& strFile)
{
    TRY_LOCK(bitdb.cs_db, lockDb);
    if (!lockDb)
        return false;
    int nRefCount = 0;
    // The counts of all files are summed, so an open handle on another file also postpones the
    // detach.
    for (const auto& entry : bitdb.mapFileUseCount)
        nRefCount += entry.second;
    if (nRefCount != 0)
        return false;

    // A pending interruption throws here, before the file is touched, and the lock is released on
    // the way out.
    boost::this_thread::interruption_point();
    auto mi = bitdb.mapFileUseCount.find(strFile);
    if (mi == bitdb.mapFileUseCount.end())
        return false;
    OutputDebugStringF("Flushing %s\n", strFile.c_str());
    int64_t nStart = GetTimeMillis();
    bitdb.CloseDb(strFile);
    bitdb.CheckpointLSN(strFile);
    // Dropping the entry makes later calls return false at the lookup until the file is listed
    // again.
    bitdb.mapFileUseCount.erase(mi);
    OutputDebugStringF("Flushed %s %lldms\n", strFile.c_str(), (long long)(GetTimeMillis() - nStart));
    return true;
}

} // namespace

void ThreadFlushWalletDB(const std::string& strFile)
{
    RenameThread("talvane-wallet");
    // The flag is taken before the option is read, so a call that ends because of -flushwallet=0
    // also uses up the one run.
    if (fOneThread.exchange(true))
        return;
    if (!GetBoolArg("-flushwallet", true))
        return;

    CWalletFlushWatch watch(strFile, GetTimeMillis());
    // The loop has no exit of its own; it ends by the exception that boost throws on interruption.
    while (true) {
        MilliSleep(500);
        watch.Pass(GetTimeMillis());
    }
}

// Both counters start at the present value, so writes made before the watch existed do not cause a
// flush.
CWalletFlushWatch::CWalletFlushWatch(const std::string& strFileIn, int64_t nNowMillis)
    : strFile(strFileIn), nLastSeen(nWalletDBUpdated), nLastFlushed(nWalletDBUpdated), nLastChangeMillis(nNowMillis)
{
}

bool CWalletFlushWatch::Pass(int64_t nNowMillis)
{
    // One snapshot serves the whole pass. A write that lands during the flush leaves the counter
    // different from nLastFlushed, so a later pass picks it up.
    const unsigned int nUpdated = nWalletDBUpdated;
    if (nLastSeen != nUpdated) {
        nLastSeen = nUpdated;
        // Quiet time runs from the pass that noticed the change, not from the write: noticed at
        // 1000, the file can be detached from 3000 on.
        nLastChangeMillis = nNowMillis;
    }
    // Bursts of writes lead to one detach, 2 quiet seconds after the last.
    if (nLastFlushed != nUpdated && nNowMillis - nLastChangeMillis >= 2000 && FlushIfUnused(strFile)) {
        // Set only after a successful detach; if the lock was busy or a handle was open, the next
        // pass tries again without a new quiet period.
        nLastFlushed = nUpdated;
        return true;
    }
    return false;
}

void ResetWalletFlushThreadForTesting()
{
    // Only clears the flag; a loop that is still running is not stopped, so end it first.
    fOneThread = false;
}
