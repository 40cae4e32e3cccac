// AppInit2 over its stages, the two reporting functions, the signal handlers, the stop detector
// and the ordered shutdown.
#include "init/init.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "init/initstages.h"
#include "init/netinit.h"
#include "init/walletinit.h"
#include "node/abort.h"
#include "node/main.h"
#include "node/miner.h"
#include "node/nodestores.h"
#include "rpc/rpcserver.h"
#include "util/uiinterface.h"
#include "util/util.h"

bool InitError(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", STYLE_ERROR);
    return false;
}

bool InitWarning(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", STYLE_WARNING);
    return true;
}

void HandleSIGTERM(int)
{
    StartShutdown();
}

void HandleSIGHUP(int)
{
    fReopenDebugLog = true;
}

void DetectShutdownThread(boost::thread_group* threadGroup)
{
    if (ShutdownRequested())
        return;
    do {
        MilliSleep(200);
    } while (!ShutdownRequested());
    if (threadGroup)
        threadGroup->interrupt_all();
}

namespace {
// Stages 1 to 6: process set-up, option rules and values, the lock and the log header.
bool InitProcessAndOptions(boost::thread_group& threadGroup)
{
    SetUpProcess();
    ApplyOptionRules();
    int nFDAvailable = 0;
    if (!ApplyConnectionLimit(nFDAvailable) || !ReadOptionValues())
        return false;
    std::string strDataDir;
    if (!LockDataDirectory(strDataDir))
        return false;
    WriteLogHeader(strDataDir, nFDAvailable, threadGroup);
    return true;
}

// The wallet environment, the network set-up and the block database up to its checks.
bool InitStoresAndNetwork()
{
    if (!OpenWalletStage() || !SetUpNetworkStage())
        return false;
    LinkOldBlockFiles();
    int64_t nStartMillis = 0;
    return LoadBlockDatabase(nStartMillis) && CheckLoadedBlockDatabase(nStartMillis);
}
} // namespace

bool AppInit2(boost::thread_group& threadGroup)
{
    if (!InitProcessAndOptions(threadGroup) || !InitStoresAndNetwork())
        return false;
    // Errors of the wallet and of the best chain are collected and shown together once the peer
    // addresses are loaded.
    std::string strErrors;
    if (!LoadWalletStage(strErrors))
        return false;
    ConnectChainAndImport(strErrors, threadGroup);
    LoadPeerAddresses();
    if (!StartServices(strErrors, threadGroup))
        return false;
    return !ShutdownRequested();
}

void Shutdown()
{
    static boost::recursive_mutex cs_Shutdown;
    boost::recursive_mutex::scoped_try_lock lockShutdown(cs_Shutdown);
    if (!lockShutdown.owns_lock())
        return;
    RenameThread("talvane-shutoff");
    nTransactionsUpdated++;
    StopRPCThreads();
    FlushWalletEnvironment();
    StopNodeNetwork();
    // No miner may outlive the wallet it pays into (miners started without the network too);
    // waited for with no lock held.
    GenerateTalvanes(false, nullptr);
    WaitForMinersToEnd();
    {
        LOCK(cs_main);
        WriteWalletBestChain();
        if (pcoinsTip)
            pcoinsTip->Flush();
        CloseNodeStores();
    }
    boost::system::error_code ec;
    try {
        boost::filesystem::remove(GetPidFile(), ec);
    } catch (const boost::filesystem::filesystem_error&) {
        // A data directory that could not be made holds no pid file.
    }
    // The final flush, which closes the environment, then the wallet itself.
    CloseMainWallet();
}
