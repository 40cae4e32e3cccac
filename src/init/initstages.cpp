// The stages of AppInit2 (see initstages.h for their order and contracts).
#include "init/initstages.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/interprocess/sync/file_lock.hpp>

#include "init/checkpointkey.h"
#include "init/importthread.h"
#include "init/init.h"
#include "init/netinit.h"
#include "init/nodeinit.h"
#include "init/walletinit.h"
#include "net/net.h"
#include "node/abort.h"
#include "node/blockstore.h"
#include "node/chainparams.h"
#include "node/main.h"
#include "node/miner.h"
#include "rpc/rpcserver.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"
#include "wallet/wallet.h"

namespace {
// Above a quarter coin a fee is worth a warning.
const int64_t HIGH_PAY_TX_FEE = 25000;

// Option names with one leading dash and no value, in command-line order and with repeats kept.
// Filled by NoteCommandLine before start-up and read without a lock.
std::vector<std::string> vCommandLineNames;

// Held from the first successful lock to the end of the process; the system drops it at exit.
boost::interprocess::file_lock* plockDataDir = nullptr;

// With an empty mask and no flags, no further signals are blocked while the handler runs, and a
// system call it interrupts may return EINTR instead of being restarted.
void InstallSignalHandler(int nSignal, void (*handler)(int))
{
    struct sigaction sa;
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(nSignal, &sa, nullptr);
}

// -mintxfee and -minrelaytxfee: when given, an amount of at least one base unit.
bool ReadMinimumFee(const char* pszOption, const char* pszError, int64_t& nFeeOut)
{
    if (!IsArgSet(pszOption))
        return true;
    const std::string strValue = GetArg(pszOption, "");
    // Parsed into a local first, so a refused value leaves the fee in nFeeOut as it was.
    int64_t n = 0;
    if (!ParseMoney(strValue, n) || n < 1)
        return InitError(strprintf(_(pszError), strValue.c_str()));
    nFeeOut = n;
    return true;
}

bool ReadFees()
{
    if (!ReadMinimumFee("-mintxfee", "Invalid amount for -mintxfee=<amount>: '%s'", CTransaction::nMinTxFee) ||
        !ReadMinimumFee("-minrelaytxfee", "Invalid amount for -minrelaytxfee=<amount>: '%s'",
                        CTransaction::nMinRelayTxFee))
        return false;
    // Unlike the two minimum fees, zero is accepted here. The warning needs more than
    // HIGH_PAY_TX_FEE: 25000 passes silently, 25001 warns, and start-up goes on in both cases.
    if (IsArgSet("-paytxfee")) {
        const std::string strValue = GetArg("-paytxfee", "");
        if (!ParseMoney(strValue, nTransactionFee))
            return InitError(strprintf(_("Invalid amount for -paytxfee=<amount>: '%s'"), strValue.c_str()));
        if (nTransactionFee > HIGH_PAY_TX_FEE)
            InitWarning(_("Warning: -paytxfee is set very high! This is the transaction fee you will pay if you send "
                          "a transaction."));
    }
    return true;
}

// Compares whole names, so a name must be passed with its single dash and without "=". The
// configuration file has no influence on the answer.
bool GivenOnCommandLine(const std::string& strName)
{
    for (const std::string& str : vCommandLineNames)
        if (str == strName)
            return true;
    return false;
}

// The checkpoint key, refused on the command line (read there only by name).
bool ReadCheckpointKey()
{
    // The first slot stands for the program name, as in a real argv. The other pointers lead into
    // the strings of vCommandLineNames, which must not change until the call returns.
    std::vector<const char*> vArgv(1, "");
    for (const std::string& str : vCommandLineNames)
        vArgv.push_back(str.c_str());
    std::string strError;
    if (!SetUpCheckpointKey((int)vArgv.size(), vArgv.data(), strError))
        return InitError(strError);
    return true;
}

// Wallet-file stage counters for the summary lines; zero without a wallet.
void LogSummary()
{
    size_t nBlockIndex = 0;
    int nHeight = 0;
    {
        // cs_main and the wallet's lock are taken one after the other, never nested, and the
        // figures are copied out so that logging runs with neither held.
        LOCK(cs_main);
        nBlockIndex = mapBlockIndex.size();
        nHeight = nBestHeight;
    }
    size_t nKeyPool = 0, nWallet = 0, nAddressBook = 0;
    if (pwalletMain) {
        LOCK(pwalletMain->cs_wallet);
        nKeyPool = pwalletMain->KeyPool().size();
        nWallet = pwalletMain->Transactions().size();
        nAddressBook = pwalletMain->AddressBook().size();
    }
    OutputDebugStringF("mapBlockIndex.size() = %zu\n", nBlockIndex);
    OutputDebugStringF("nBestHeight = %d\n", nHeight);
    OutputDebugStringF("setKeyPool.size() = %zu\n", nKeyPool);
    OutputDebugStringF("mapWallet.size() = %zu\n", nWallet);
    OutputDebugStringF("mapAddressBook.size() = %zu\n", nAddressBook);
}
} // namespace

// Reads up to the first argument that does not begin with a dash, and starts afresh on each call.
// "--rpcpassword=x" is recorded as "-rpcpassword": one dash is dropped and the text from "=" on is
// cut, so the value is not kept.
void NoteCommandLine(int argc, const char* const argv[])
{
    vCommandLineNames.clear();
    for (int i = 1; i < argc; i++) {
        std::string strArg = argv[i];
        if (strArg.empty() || strArg[0] != '-')
            break;
        if (strArg.compare(0, 2, "--") == 0)
            strArg.erase(0, 1);
        vCommandLineNames.push_back(strArg.substr(0, strArg.find('=')));
    }
}

// Returns a reference to the list itself, so its contents change with the next NoteCommandLine
// call.
const std::vector<std::string>& CommandLineOptionNames()
{
    return vCommandLineNames;
}

void SetUpProcess()
{
    // Files and directories created from here on give no rights to group or others: a file asked
    // for with mode 0666 becomes 0600. It therefore comes before the stages that create files.
    umask(077);
    InstallSignalHandler(SIGTERM, HandleSIGTERM);
    InstallSignalHandler(SIGINT, HandleSIGTERM);
    InstallSignalHandler(SIGHUP, HandleSIGHUP);
    // The network is settled in this first stage because the data directory and the checkpoint
    // key, both used later, depend on it.
    fTestNet = GetBoolArg("-testnet", false);
    SelectChainParams(fTestNet);
}

// Runs before ReadOptionValues, so that options which follow from other options are in place when
// the values are read.
void ApplyOptionRules()
{
    ApplyNetworkOptionRules();
    if (GetBoolArg("-salvagewallet", false))
        SoftSetBoolArg("-rescan", true);
}

bool ApplyConnectionLimit(int& nFDAvailable)
{
    std::string strError;
    if (!SetConnectionLimit(nFDAvailable, strError))
        return InitError(strError);
    return true;
}

bool ReadOptionValues()
{
    // Read first because fDebugNet below, and later the default of -shrinkdebugfile, are derived
    // from it.
    fDebug = GetBoolArg("-debug", false);
    fBenchmark = GetBoolArg("-benchmark", false);
    // -par itself is read when the workers start (stage 6).
    fDebugNet = fDebug || GetBoolArg("-debugnet", false);
    fServer = GetBoolArg("-server", false);
    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    fPrintToDebugger = GetBoolArg("-printtodebugger", false);
    fLogTimestamps = GetBoolArg("-logtimestamps", false);
    SetConnectTimeoutFromOption();
    COINBASE_FLAGS << std::vector<unsigned char>((const unsigned char*)"/P2SH/", (const unsigned char*)"/P2SH/" + 6);
    if (!ReadFees())
        return false;
    // Every local user can read a process's command line; the password belongs in the file.
    if (GivenOnCommandLine("-rpcpassword"))
        InitWarning(_("Warning: -rpcpassword on the command line can be read by other users of this computer; put "
                      "rpcpassword=<pw> in the configuration file instead."));
    // The last step, so its result is the stage's result. The network it depends on was chosen in
    // SetUpProcess.
    return ReadCheckpointKey();
}

// Fills strDataDir as soon as the path is known, for the messages here and for the log header.
// Each failure is shown through InitError and ends start-up.
bool LockDataDirectory(std::string& strDataDir)
{
    // The network's subdirectory is made on first use; a parent that refuses it is named here
    // rather than by the file-system library's exception.
    boost::filesystem::path pathDataDir;
    try {
        pathDataDir = GetDataDir();
    } catch (const boost::filesystem::filesystem_error& e) {
        return InitError(strprintf(_("Cannot create data directory %s: %s"), e.path1().string().c_str(),
                                   e.code().message().c_str()));
    }
    strDataDir = pathDataDir.string();
    // Checked before the lock and the databases touch it: a directory that cannot be written
    // would fail later at some file of its own with a text that names neither.
    if (access(pathDataDir.c_str(), W_OK | X_OK) != 0)
        return InitError(strprintf(_("Cannot write to data directory %s: %s"), strDataDir.c_str(), strerror(errno)));
    const boost::filesystem::path pathLockFile = pathDataDir / ".lock";
    // Append mode creates the file when it is missing and leaves an existing one untouched.
    // file_lock needs a file that already exists.
    FILE* file = fopen(pathLockFile.string().c_str(), "a");
    if (!file)
        return InitError(strprintf(_("Cannot write to data directory %s: %s"), strDataDir.c_str(),
                                   (".lock: " + std::string(strerror(errno))).c_str()));
    // Closed before the lock is taken, because under POSIX closing a descriptor of a file drops
    // the record locks the process holds on that file.
    fclose(file);
    if (!plockDataDir)
        plockDataDir = new boost::interprocess::file_lock(pathLockFile.string().c_str());
    if (!plockDataDir->try_lock())
        return InitError(strprintf(_("Cannot obtain a lock on data directory %s. Dazuzedezuv is probably already running."),
                                   strDataDir.c_str()));
    return true;
}

void WriteLogHeader(const std::string& strDataDir, int nFDAvailable, boost::thread_group& threadGroup)
{
    // Comes after the data directory is locked, so a second instance that fails to get the lock
    // does not shorten the log of the running one. Without the option, the log is shrunk unless
    // fDebug is set.
    if (GetBoolArg("-shrinkdebugfile", !fDebug))
        ShrinkDebugFile();
    OutputDebugStringF("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    OutputDebugStringF("Dazuzedezuv version %s (%s)\n", FormatFullVersion().c_str(), CLIENT_DATE.c_str());
    OutputDebugStringF("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    // Needed only when the log lines carry no time of their own.
    if (!fLogTimestamps)
        OutputDebugStringF("Startup time: %s\n", DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime()).c_str());
    OutputDebugStringF("Default data directory %s\n", GetDefaultDataDir().string().c_str());
    OutputDebugStringF("Using data directory %s\n", strDataDir.c_str());
    OutputDebugStringF("Using at most %i connections (%i file descriptors available)\n", nMaxConnections, nFDAvailable);
    StartScriptCheckThreads(threadGroup);
}

bool OpenWalletStage()
{
    std::string strError, strWarning;
    // A failure with an empty error text ends start-up without a message from here. A warning
    // alone is shown and start-up continues.
    if (!OpenWalletEnvironment(strError, strWarning))
        return strError.empty() ? false : InitError(strError);
    if (!strWarning.empty())
        InitWarning(strWarning);
    return true;
}

bool SetUpNetworkStage()
{
    std::string strError;
    if (!SetUpNetwork(strError))
        return InitError(strError);
    return true;
}

// Gives block files with the old names in the data directory their new names under "blocks",
// numbered from zero: blk0001.dat becomes blk00000.dat. An existing "blocks" directory means there
// is nothing to do, and fReindex then keeps the value of -reindex.
void LinkOldBlockFiles()
{
    fReindex = GetBoolArg("-reindex", false);
    const boost::filesystem::path pathBlocks = GetDataDir() / "blocks";
    if (boost::filesystem::exists(pathBlocks))
        return;
    boost::filesystem::create_directories(pathBlocks);
    bool fLinked = false;
    for (unsigned int i = 1; i < 10000; i++) {
        const boost::filesystem::path pathSource = GetDataDir() / strprintf("blk%04u.dat", i);
        if (!boost::filesystem::exists(pathSource))
            break;
        const boost::filesystem::path pathDest = pathBlocks / strprintf("blk%05u.dat", i - 1);
        try {
            // A hard link gives the same data a second name, so no block is copied and the old
            // name stays usable. It fails across file systems; the loop then stops, which keeps
            // the new numbers free of gaps.
            boost::filesystem::create_hard_link(pathSource, pathDest);
            OutputDebugStringF("Hardlinked %s -> %s\n", pathSource.string().c_str(), pathDest.string().c_str());
            fLinked = true;
        } catch (const boost::filesystem::filesystem_error& e) {
            OutputDebugStringF("Error hardlinking blk%04u.dat : %s\n", i, e.what());
            break;
        }
    }
    // The linked files are not in the block index yet. The import thread indexes them when
    // fReindex is set.
    if (fLinked)
        fReindex = true;
}

// Makes at most two attempts. If the first was not a rebuild and fails, the user may agree to one,
// which sets fReindex for the second; a failed rebuild ends with InitError.
bool LoadBlockDatabase(int64_t& nStartMillis)
{
    while (true) {
        const bool fRebuilding = fReindex;
        std::string strLoadError;
        uiInterface.InitMessage(_("Loading block index..."));
        // Restarted for each attempt, so the duration logged later excludes a failed load and the
        // time the user took to answer.
        nStartMillis = GetTimeMillis();
        if (LoadNodeChain(strLoadError))
            return true;
        if (fRebuilding)
            return InitError(strLoadError);
        const bool fRebuild = uiInterface.ThreadSafeMessageBox(
            strLoadError + ".\n" + _("Do you want to rebuild the block database now?"), "",
            STYLE_ERROR | STYLE_BUTTON_ABORT);
        if (!fRebuild)
            return false;
        fReindex = true;
        // A stop requested up to this point is withdrawn, or CheckLoadedBlockDatabase would end
        // start-up right after the rebuild the user asked for.
        ClearShutdownRequest();
    }
}

// Writes each block whose hash text begins with strPrefix to the log. A block that cannot be read
// is skipped and not counted, so the closing message means that nothing was printed.
void PrintMatchingBlocks(const std::string& strPrefix)
{
    int nFound = 0;
    LOCK(cs_main);
    for (const auto& entry : mapBlockIndex) {
        if (entry.first.ToString().compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        CBlock block;
        if (!block.ReadFromDisk(entry.second))
            continue;
        block.BuildMerkleTree();
        block.print();
        OutputDebugStringF("\n");
        nFound++;
    }
    if (nFound == 0)
        OutputDebugStringF("No blocks matching %s were found\n", strPrefix.c_str());
}

bool CheckLoadedBlockDatabase(int64_t nStartMillis)
{
    // Compared only when the option was given; without it the database's own setting stands. With
    // fTxIndex true, -txindex=0 is refused, while leaving the option out is accepted.
    if (IsArgSet("-txindex") && GetBoolArg("-txindex", false) != fTxIndex)
        return InitError(_("You need to rebuild the databases using -reindex to change -txindex"));
    if (ShutdownRequested()) {
        OutputDebugStringF("Shutdown requested. Exiting.\n");
        return false;
    }
    OutputDebugStringF(" block index %15lldms\n", (long long)(GetTimeMillis() - nStartMillis));
    // The dump options do their work and return false, so AppInit2 stops before the wallet is
    // loaded.
    if (GetBoolArg("-printblockindex", false) || GetBoolArg("-printblocktree", false)) {
        LOCK(cs_main);
        PrintBlockTree();
        return false;
    }
    if (IsArgSet("-printblock")) {
        PrintMatchingBlocks(GetArg("-printblock", ""));
        return false;
    }
    return true;
}

bool LoadWalletStage(std::string& strErrors)
{
    std::string strWarning;
    // Errors that still allow start-up stay in strErrors for StartServices to show. When the load
    // cannot go on, the same text is shown at once, after the warning.
    const bool fGoOn = LoadMainWallet(strErrors, strWarning);
    if (!strWarning.empty())
        InitWarning(strWarning);
    if (!fGoOn)
        return InitError(strErrors);
    RescanMainWallet();
    return true;
}

void ConnectChainAndImport(std::string& strErrors, boost::thread_group& threadGroup)
{
    // A failure is only added to strErrors; the import thread starts all the same, and
    // StartServices ends start-up with the collected text.
    if (!ConnectNodeBestBlock())
        strErrors += "Failed to connect best block";
    StartImportThread(threadGroup);
}

bool StartServices(const std::string& strErrors, boost::thread_group& threadGroup)
{
    if (!CheckDiskSpace())
        return false;
    // Tested before the network, JSON-RPC and miner threads start, so a collected error stops the
    // node before it serves anyone.
    if (!strErrors.empty())
        return InitError(strErrors);
    RandAddSeedPerfmon();
    LogSummary();
    StartNetworkThreads(threadGroup);
    if (fServer)
        StartRPCThreads();
    GenerateTalvanes(GetBoolArg("-gen", false), pwalletMain);
    uiInterface.InitMessage(_("Done loading"));
    ReacceptMainWalletTransactions();
    StartWalletFlushThread(threadGroup);
    return true;
}
