#include "init/walletinit.h"

#include <boost/bind/bind.hpp>
#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include "node/blockindex.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

namespace {

const char* const WALLET_FILE = "wallet.dat";

// Set by the environment stage, read by the wallet stage (one thread): the last run left logs
// behind or a rewrite unfinished, so an encrypted file may still hold freed plain keys.
bool fRewriteIfCrypted = false;

// Logs stay in "database" only when the previous run did not reach its final flush.
bool HasLeftoverLogs(const boost::filesystem::path& pathLogDir)
{
    boost::system::error_code ec;
    if (!boost::filesystem::is_directory(pathLogDir, ec))
        return false;
    for (boost::filesystem::directory_iterator it(pathLogDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().compare(0, 4, "log.") == 0)
            return true;
    return false;
}

bool HasRewriteLeftovers(const boost::filesystem::path& pathDataDir)
{
    boost::system::error_code ec;
    return boost::filesystem::exists(pathDataDir / RewriteAsideName(WALLET_FILE), ec) ||
           boost::filesystem::exists(pathDataDir / RewriteCopyName(WALLET_FILE), ec);
}

// Opens bitdb, moving a log directory it cannot open aside and trying once more.
bool OpenEnvironmentWithRetry(const boost::filesystem::path& pathDataDir, std::string& strError)
{
    if (bitdb.Open(pathDataDir))
        return true;
    const boost::filesystem::path pathDatabase = pathDataDir / "database";
    const boost::filesystem::path pathDatabaseBak =
        pathDataDir / strprintf("database.%lld.bak", (long long)GetTime());
    boost::system::error_code ec;
    boost::filesystem::rename(pathDatabase, pathDatabaseBak, ec);
    if (!ec)
        OutputDebugStringF("Moved old %s to %s. Retrying.\n", pathDatabase.string().c_str(), pathDatabaseBak.string().c_str());
    if (bitdb.Open(pathDataDir))
        return true;
    strError = strprintf(_("Error initializing wallet database environment %s!").c_str(), pathDataDir.string().c_str());
    return false;
}

// Collects the text of a load result; false for the one that ends start-up at once.
bool CollectLoadResult(WalletLoadResult nLoadWalletRet, std::string& strErrors, std::string& strWarning)
{
    switch (nLoadWalletRet) {
    case WALLET_LOAD_OK:
        return true;
    case WALLET_LOAD_CORRUPT:
        strErrors += _("Error loading wallet.dat: Wallet corrupted") + "\n";
        return true;
    case WALLET_LOAD_NONCRITICAL_ERROR:
        strWarning = _("Warning: error reading wallet.dat! All keys read correctly, but transaction data or address "
                       "book entries might be missing or incorrect.");
        return true;
    case WALLET_LOAD_TOO_NEW:
        strErrors += _("Error loading wallet.dat: Wallet requires newer version of Dazuzedezuv") + "\n";
        return true;
    case WALLET_LOAD_NEED_REWRITE:
        strErrors += _("Wallet needed to be rewritten: restart Dazuzedezuv to complete") + "\n";
        OutputDebugStringF("%s", strErrors.c_str());
        return false;
    default:
        strErrors += _("Error loading wallet.dat") + "\n";
        return true;
    }
}

// -upgradewallet, by default on the first run: to the latest level with a maximum of this
// client's version, or up to the given version.
void UpgradeWallet(bool fFirstRun, std::string& strErrors)
{
    if (!GetBoolArg("-upgradewallet", fFirstRun))
        return;
    int64_t nMaxVersion = GetArg("-upgradewallet", (int64_t)0);
    if (nMaxVersion == 0) {
        OutputDebugStringF("Performing wallet upgrade to %i\n", (int)FEATURE_LEVEL_LATEST);
        pwalletMain->SetMinVersion(FEATURE_LEVEL_LATEST);
        nMaxVersion = CLIENT_VERSION_NUMBER;
    } else {
        OutputDebugStringF("Allowing wallet upgrade up to %i\n", (int)nMaxVersion);
    }
    if (nMaxVersion < pwalletMain->nFeatureLevel)
        strErrors += _("Cannot downgrade wallet") + "\n";
    pwalletMain->SetMaxVersion((int)nMaxVersion);
}

// Keys a start-up top-up makes while it holds cs_wallet: between batches JSON-RPC and the GUI
// get the wallet.
const unsigned int STARTUP_KEYPOOL_BATCH = 100;
// A top-up of up to a default pool (a new wallet's) is quick: it is left to the first
// reservation, as ever.
const unsigned int STARTUP_KEYPOOL_QUIET = DEFAULT_KEYPOOL_SIZE + 1;

// A long top-up runs here, before anything asks the pool for a key (which would make it whole
// under cs_wallet), and shows its progress.
void TopUpMainWalletKeyPool()
{
    try {
        pwalletMain->TopUpKeyPoolInBatches(STARTUP_KEYPOOL_BATCH, STARTUP_KEYPOOL_QUIET + 1, [](unsigned int nDone, unsigned int nWanted) {
            OutputDebugStringF("Key pool top-up: %u of %u keys\n", nDone, nWanted);
            uiInterface.InitMessage(strprintf(_("Topping up key pool (%u of %u keys)...").c_str(), nDone, nWanted));
        });
    } catch (const std::runtime_error& e) {
        // What was written stays; the next reservation tries again and reports its own failure.
        error("TopUpMainWalletKeyPool() : %s", e.what());
    }
}

// The first run's default key with its empty label, and the locator of the tip.
void GiveDefaultKey(std::string& strErrors)
{
    RandAddSeedPerfmon();
    CPubKey newDefaultKey;
    if (pwalletMain->GetKeyFromPool(newDefaultKey, false)) {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->SetDefaultKey(newDefaultKey);
        if (!pwalletMain->SetAddressBookName(newDefaultKey.GetID(), ""))
            strErrors += _("Cannot write default address") + "\n";
    }
    WriteWalletBestChain();
}

} // namespace

bool OpenWalletEnvironment(std::string& strError, std::string& strWarning)
{
    umask(077);
    uiInterface.InitMessage(_("Verifying wallet..."));
    const boost::filesystem::path pathDataDir = GetDataDir();
    fRewriteIfCrypted = HasLeftoverLogs(pathDataDir / "database") || HasRewriteLeftovers(pathDataDir);

    if (!OpenEnvironmentWithRetry(pathDataDir, strError))
        return false;
    // A file an interrupted rewrite renamed aside is put back before anything looks for it.
    bitdb.ResolveRewriteLeftovers(WALLET_FILE);

    // A failed salvage says so like the one of a failed verification; the log has the details.
    if (GetBoolArg("-salvagewallet", false) && !CWalletDB::Recover(bitdb, WALLET_FILE, true)) {
        strError = _("wallet.dat corrupt, salvage failed");
        return false;
    }

    boost::system::error_code ec;
    if (!boost::filesystem::exists(pathDataDir / WALLET_FILE, ec))
        return true;
    const CDBEnv::VerifyResult r = bitdb.Verify(WALLET_FILE, CWalletDB::Recover);
    if (r == CDBEnv::VERIFY_RESULT_RECOVERED) {
        strWarning = strprintf(_("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                                 "wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect you "
                                 "should restore from a backup.")
                                   .c_str(),
                               pathDataDir.string().c_str());
    } else if (r == CDBEnv::VERIFY_RESULT_RECOVER_FAILED) {
        strError = _("wallet.dat corrupt, salvage failed");
        return false;
    }
    return true;
}

bool LoadMainWallet(std::string& strErrors, std::string& strWarning)
{
    uiInterface.InitMessage(_("Loading wallet..."));
    const int64_t nStart = GetTimeMillis();
    bool fFirstRun = true;
    pwalletMain = new CWallet(WALLET_FILE);
    WalletLoadResult nLoadWalletRet;
    try {
        nLoadWalletRet = pwalletMain->LoadWallet(fFirstRun);
    } catch (const std::runtime_error& e) {
        // The verification stage salvages a file that cannot be opened; one that still cannot
        // (changed meanwhile) is a corrupt wallet, and start-up ends here: nothing may write to
        // it, nor a new wallet take its place.
        OutputDebugStringF("LoadMainWallet: %s\n", e.what());
        strErrors += _("Error loading wallet.dat: Wallet corrupted") + "\n";
        delete pwalletMain;
        pwalletMain = nullptr;
        return false;
    }
    if (!CollectLoadResult(nLoadWalletRet, strErrors, strWarning))
        return false;

    if (nLoadWalletRet == WALLET_LOAD_OK && fRewriteIfCrypted && pwalletMain->IsCrypted()) {
        OutputDebugStringF("Rewriting the encrypted wallet after an interrupted run\n");
        CDB::Rewrite(WALLET_FILE);
    }
    fRewriteIfCrypted = false;

    UpgradeWallet(fFirstRun, strErrors);
    if (nLoadWalletRet == WALLET_LOAD_OK || nLoadWalletRet == WALLET_LOAD_NONCRITICAL_ERROR)
        TopUpMainWalletKeyPool();
    if (fFirstRun)
        GiveDefaultKey(strErrors);

    OutputDebugStringF("%s", strErrors.c_str());
    OutputDebugStringF(" wallet      %15lldms\n", (long long)(GetTimeMillis() - nStart));
    RegisterWallet(pwalletMain);
    return true;
}

void RescanMainWallet()
{
    LOCK(cs_main);
    CBlockIndex* pindexRescan = pindexGenesisBlock;
    if (!GetBoolArg("-rescan", false)) {
        CWalletDB walletdb(WALLET_FILE);
        CBlockLocator locator;
        if (walletdb.ReadBestChainLocator(locator))
            pindexRescan = locator.GetBlockIndex();
    }
    if (pindexBest == nullptr || pindexRescan == nullptr || pindexRescan == pindexBest)
        return;
    uiInterface.InitMessage(_("Rescanning..."));
    OutputDebugStringF("Rescanning last %i blocks (from block %i)...\n", pindexBest->nHeight - pindexRescan->nHeight,
                       pindexRescan->nHeight);
    const int64_t nStart = GetTimeMillis();
    pwalletMain->ScanForWalletTransactions(pindexRescan, true);
    OutputDebugStringF(" rescan      %15lldms\n", (long long)(GetTimeMillis() - nStart));
    pwalletMain->SetBestChain(CBlockLocator(pindexBest));
    nWalletDBUpdated++;
}

void ReacceptMainWalletTransactions()
{
    if (pwalletMain)
        pwalletMain->ReacceptWalletTransactions();
}

void StartWalletFlushThread(boost::thread_group& threadGroup)
{
    threadGroup.create_thread(boost::bind(&ThreadFlushWalletDB, std::string(WALLET_FILE)));
}

void WriteWalletBestChain()
{
    if (!pwalletMain || !pwalletMain->fBackedByFile)
        return;
    LOCK2(cs_main, pwalletMain->cs_wallet);
    CWalletDB walletdb(pwalletMain->strDbFileName);
    walletdb.WriteBestChainLocator(CBlockLocator(pindexBest));
}

void FlushWalletEnvironment()
{
    bitdb.Flush(false);
}

void CloseMainWallet()
{
    bitdb.Flush(true);
    if (pwalletMain)
        UnregisterWallet(pwalletMain);
    delete pwalletMain;
    pwalletMain = nullptr;
}
