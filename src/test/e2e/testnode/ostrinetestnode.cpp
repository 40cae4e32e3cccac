// ostrine-testnode: a headless program for tests that runs the node core's start-up, import and
// shutdown on a data directory, without wallet or RPC. Options are the client's own (-datadir,
// -conf, -testnet, -loadblock, -reindex, -checklevel, -checkblocks, -dbcache, -par, -txindex,
// -checkpoints, -checkpointdepth, -printtoconsole, -debug), read like the client's from the
// command line and the configuration file; -checkpointkey (the checkpoint master key) is taken
// from the configuration file only. The peer network runs only when one of -listen, -bind,
// -connect or -addnode is given, then with the client's network options; DNS seeds, UPnP and
// address discovery stay off unless asked for. Three options are its own: -exitafterimport stops it in
// order once the import thread has finished; -tipfile=FILE keeps "<height> <hash>" of the tip
// in FILE (rewritten through a temporary file and a rename); -printcoinstats adds a line
// "coins <digest>" of the coin database after the tip line. Every orderly stop (also on SIGTERM
// or SIGINT) prints "tip <height> <hash>" and exits 0; a failed start-up prints the error on
// standard error and exits 1. With -server it runs the JSON-RPC server once the chain is loaded
// (the client's -rpc* options); a message box is written to standard error and, unless it holds
// a secret, to the log.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include "init/checkpointkey.h"
#include "init/netinit.h"
#include "init/nodeinit.h"
#include "node/main.h"
#include "rpc/talvanerpc.h"
#include "util/uiinterface.h"
#include "util/util.h"

namespace {
std::string strTipFile;
const CBlockIndex* pindexTipWritten = nullptr;

void HandleStopSignal(int)
{
    StartShutdown();
}

// Called with cs_main held whenever the index changes.
void WriteTipFile()
{
    if (strTipFile.empty() || pindexBest == pindexTipWritten || pindexBest == nullptr)
        return;
    pindexTipWritten = pindexBest;
    const std::string strTmp = strTipFile + ".tmp";
    FILE* file = fopen(strTmp.c_str(), "w");
    if (!file)
        return;
    fprintf(file, "%d %s\n", nBestHeight, hashBestChain.ToString().c_str());
    fclose(file);
    rename(strTmp.c_str(), strTipFile.c_str());
}

// The network is started only for tests of peers, never reaching out unless told to.
bool WantsNetwork()
{
    return mapArgs.count("-listen") || mapArgs.count("-bind") || mapArgs.count("-connect") || mapArgs.count("-addnode");
}

bool PrintMessageBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle)
{
    fprintf(stderr, "%s%s\n", strCaption.empty() ? "" : (strCaption + ": ").c_str(), strMessage.c_str());
    if (!(nStyle & STYLE_SECRET))
        OutputDebugStringF("message box: %s\n", strMessage.c_str());
    return false;
}

void ImportDone()
{
    if (GetBoolArg("-exitafterimport", false))
        StartShutdown();
}
} // namespace

int main(int argc, char* argv[])
{
    ParseParameters(argc, argv);
    if (!boost::filesystem::is_directory(GetDataDir(false))) {
        fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n", mapArgs["-datadir"].c_str());
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    fTestNet = GetBoolArg("-testnet", false);
    fDebug = GetBoolArg("-debug", false);
    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    SelectChainParams(fTestNet);
    fReindex = GetBoolArg("-reindex", false);
    strTipFile = GetArg("-tipfile", "");
    {
        std::string strKeyError;
        if (!SetUpCheckpointKey(argc, argv, strKeyError)) {
            fprintf(stderr, "Error: %s\n", strKeyError.c_str());
            return 1;
        }
    }

    struct sigaction sa;
    sa.sa_handler = HandleStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const bool fNetwork = WantsNetwork();
    if (fNetwork) {
        SoftSetBoolArg("-dnsseed", false);
        SoftSetBoolArg("-upnp", false);
        SoftSetBoolArg("-discover", false);
        ApplyNetworkOptionRules();
    }

    uiInterface.ThreadSafeMessageBox.connect(&PrintMessageBox);
    OutputDebugStringF("ostrine-testnode starting\n");
    boost::thread_group threadGroup;
    StartScriptCheckThreads(threadGroup);

    std::string strError;
    if (fNetwork && !SetUpNetwork(strError)) {
        fprintf(stderr, "Error: %s\n", strError.c_str());
        threadGroup.interrupt_all();
        threadGroup.join_all();
        return 1;
    }

    uiInterface.NotifyBlocksChanged.connect(&WriteTipFile);
    if (!LoadNodeChain(strError)) {
        fprintf(stderr, "Error: %s\n", strError.c_str());
        threadGroup.interrupt_all();
        threadGroup.join_all();
        ShutdownNodeCore();
        return 1;
    }
    {
        LOCK(cs_main);
        WriteTipFile();
    }

    std::vector<boost::filesystem::path> vImportFiles;
    if (mapMultiArgs.count("-loadblock"))
        for (const std::string& strFile : mapMultiArgs["-loadblock"])
            vImportFiles.push_back(strFile);
    threadGroup.create_thread(boost::bind(&ThreadImport, vImportFiles, &ImportDone));
    if (fNetwork)
        StartNodeNetwork(threadGroup);
    if (GetBoolArg("-server", false))
        StartRPCThreads();

    while (!ShutdownRequested())
        MilliSleep(20);

    StopRPCThreads();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    StopNodeNetwork();
    {
        LOCK(cs_main);
        printf("tip %d %s\n", nBestHeight, hashBestChain.ToString().c_str());
        if (GetBoolArg("-printcoinstats", false)) {
            pcoinsTip->Flush();
            CCoinsStats stats;
            if (pcoinsTip->GetStats(stats))
                printf("coins %s\n", stats.hashSerialized.ToString().c_str());
        }
    }
    fflush(stdout);
    ShutdownNodeCore();
    return 0;
}
