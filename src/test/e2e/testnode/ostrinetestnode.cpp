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
//
// The wallet runs with -usewallet: the start-up's wallet steps over "wallet.dat" (warnings on
// standard error, errors end the run), the flush thread, and the shutdown's flushes and locator.
// -walletencrypt encrypts it once started, between the lines "begin encrypt" and "end encrypt"
// ("encrypt failed" when refused), with the passphrase walletpassphrase=, which only the
// configuration file may give. -printwallet prints after the tip line "key <id>" for each key,
// "encrypted yes|no", "unlocks yes|no" (whether that passphrase unlocks it) and "balance
// <confirmed> <unconfirmed> <immature>" in base units. -walletpay=<address>,<units> makes one
// payment through SendMoneyToDestination once started, between the lines "begin pay" and "end
// pay", then prints "paid <txid>" or the failure text; with the network running it first waits
// (up to 30 s) for a peer that finished its handshake, so the payment's announcement reaches one. For crash tests, -killatstep=STEP with
// -killatarrival=N (default 1) SIGKILLs the process at the N-th arrival of the wallet database
// at STEP during the encryption or the payment, and -killpayafter=MICROSECONDS SIGKILLs it that
// long after "begin pay".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include "init/checkpointkey.h"
#include "init/importthread.h"
#include "init/netinit.h"
#include "init/nodeinit.h"
#include "init/walletinit.h"
#include "net/node.h"
#include "node/main.h"
#include "rpc/talvanerpc.h"
#include "script/base58.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "wallet/wallet.h"
#include "test/support/wallet/dbfault_fixture.h"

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

PassphraseString strWalletPassphrase;

// Moves walletpassphrase= out of the options into secure memory; refused on the command line.
bool TakeWalletPassphrase(int argc, char* argv[], std::string& strError)
{
    for (int i = 1; i < argc; i++) {
        std::string strArg = argv[i];
        if (strArg.compare(0, 2, "--") == 0)
            strArg.erase(0, 1);
        if (strArg.substr(0, strArg.find('=')) == "-walletpassphrase") {
            strError = "walletpassphrase may be given in the configuration file only";
            return false;
        }
    }
    auto it = mapArgs.find("-walletpassphrase");
    if (it == mapArgs.end())
        return true;
    strWalletPassphrase.assign(it->second.begin(), it->second.end());
    OPENSSL_cleanse(&it->second[0], it->second.size());
    mapArgs.erase(it);
    auto itMulti = mapMultiArgs.find("-walletpassphrase");
    if (itMulti != mapMultiArgs.end()) {
        for (std::string& strValue : itMulti->second)
            if (!strValue.empty())
                OPENSSL_cleanse(&strValue[0], strValue.size());
        mapMultiArgs.erase(itMulti);
    }
    return true;
}

// The seam kill -killatstep asks for, counted from now; null without it.
std::unique_ptr<DBFaultPlan> KillPlanFromOptions()
{
    std::unique_ptr<DBFaultPlan> pplan;
    if (IsArgSet("-killatstep")) {
        pplan.reset(new DBFaultPlan());
        pplan->KillAtStep(GetArg("-killatstep", ""), (int)GetArg("-killatarrival", (int64_t)1));
    }
    return pplan;
}

void EncryptMainWallet()
{
    std::unique_ptr<DBFaultPlan> pplan = KillPlanFromOptions();
    printf("begin encrypt\n");
    fflush(stdout);
    const bool fEncrypted = pwalletMain->EncryptWallet(strWalletPassphrase);
    printf(fEncrypted ? "end encrypt\n" : "encrypt failed\n");
    fflush(stdout);
}

// -walletpay=<address>,<units>; false, with the reason printed, when it does not parse.
bool ParseWalletPay(CDestination& dest, int64_t& nUnits)
{
    const std::string strPay = GetArg("-walletpay", "");
    const size_t nComma = strPay.find(',');
    CTalvaneAddress address(strPay.substr(0, nComma));
    if (nComma == std::string::npos || !address.IsValid()) {
        printf("bad -walletpay\n");
        return false;
    }
    dest = address.Get();
    nUnits = strtoll(strPay.substr(nComma + 1).c_str(), nullptr, 10);
    return true;
}

// True once a connected peer finished its handshake; false after nMillis.
bool WaitForPeer(int nMillis)
{
    for (int nWaited = 0; nWaited < nMillis && !ShutdownRequested(); nWaited += 20) {
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes)
                if (pnode->fHandshakeDone)
                    return true;
        }
        MilliSleep(20);
    }
    return false;
}

void PayFromMainWallet(bool fNetwork)
{
    CDestination dest;
    int64_t nUnits = 0;
    if (!ParseWalletPay(dest, nUnits))
        return;
    if (fNetwork && !WaitForPeer(30000))
        printf("no peer\n");
    std::unique_ptr<DBFaultPlan> pplan = KillPlanFromOptions();
    printf("begin pay\n");
    fflush(stdout);
    if (IsArgSet("-killpayafter")) {
        const int64_t nMicros = GetArg("-killpayafter", 0);
        boost::thread([nMicros] {
            boost::this_thread::sleep_for(boost::chrono::microseconds(nMicros));
            kill(getpid(), SIGKILL);
        }).detach();
    }
    CWalletTx wtx;
    std::string strError;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        strError = pwalletMain->SendMoneyToDestination(dest, nUnits, wtx);
    }
    printf("end pay\n");
    if (strError.empty())
        printf("paid %s\n", wtx.GetHash().ToString().c_str());
    else
        printf("%s\n", strError.c_str());
    fflush(stdout);
}

void PrintMainWallet()
{
    std::set<CKeyID> setKeys;
    pwalletMain->GetKeys(setKeys);
    for (const CKeyID& id : setKeys)
        printf("key %s\n", id.ToString().c_str());
    const bool fCrypted = pwalletMain->IsCrypted();
    printf("encrypted %s\n", fCrypted ? "yes" : "no");
    bool fUnlocks = false;
    if (fCrypted && pwalletMain->IsLocked() && !strWalletPassphrase.empty()) {
        fUnlocks = pwalletMain->Unlock(strWalletPassphrase);
        pwalletMain->Lock();
    }
    printf("unlocks %s\n", fUnlocks ? "yes" : "no");
    LOCK2(cs_main, pwalletMain->cs_wallet);
    printf("balance %lld %lld %lld\n", (long long)pwalletMain->GetBalance(), (long long)pwalletMain->GetUnconfirmedBalance(),
           (long long)pwalletMain->GetImmatureBalance());
}

// Ends a run whose wallet stage failed, after the node core it loaded; the collected errors
// are shown one a line.
int FailWalletStartUp(boost::thread_group& threadGroup, std::string strErrors)
{
    if (!strErrors.empty() && strErrors.back() == '\n')
        strErrors.pop_back();
    if (!strErrors.empty())
        fprintf(stderr, "Error: %s\n", strErrors.c_str());
    threadGroup.interrupt_all();
    threadGroup.join_all();
    ShutdownNodeCore();
    CloseMainWallet();
    return 1;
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
        if (!TakeWalletPassphrase(argc, argv, strKeyError)) {
            fprintf(stderr, "Error: %s\n", strKeyError.c_str());
            return 1;
        }
    }
    const bool fUseWallet = GetBoolArg("-usewallet", false);
    if (GetBoolArg("-walletencrypt", false) && (!fUseWallet || strWalletPassphrase.empty())) {
        fprintf(stderr, "Error: -walletencrypt needs -usewallet and walletpassphrase= in the configuration file\n");
        return 1;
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
    if (fUseWallet) {
        std::string strWarning;
        if (!OpenWalletEnvironment(strError, strWarning)) {
            if (!strError.empty())
                fprintf(stderr, "Error: %s\n", strError.c_str());
            threadGroup.interrupt_all();
            threadGroup.join_all();
            CloseMainWallet();
            return 1;
        }
        if (!strWarning.empty())
            fprintf(stderr, "%s\n", strWarning.c_str());
    }
    if (fNetwork && !SetUpNetwork(strError)) {
        fprintf(stderr, "Error: %s\n", strError.c_str());
        threadGroup.interrupt_all();
        threadGroup.join_all();
        if (fUseWallet)
            CloseMainWallet();
        return 1;
    }

    uiInterface.NotifyBlocksChanged.connect(&WriteTipFile);
    if (!LoadNodeChain(strError)) {
        fprintf(stderr, "Error: %s\n", strError.c_str());
        threadGroup.interrupt_all();
        threadGroup.join_all();
        ShutdownNodeCore();
        if (fUseWallet)
            CloseMainWallet();
        return 1;
    }
    {
        LOCK(cs_main);
        WriteTipFile();
    }
    if (fUseWallet) {
        std::string strErrors, strWarning;
        const bool fGoOn = LoadMainWallet(strErrors, strWarning);
        if (!strWarning.empty())
            fprintf(stderr, "%s\n", strWarning.c_str());
        if (!fGoOn || !strErrors.empty())
            return FailWalletStartUp(threadGroup, strErrors);
        RescanMainWallet();
        if (GetBoolArg("-walletencrypt", false))
            EncryptMainWallet();
        StartWalletFlushThread(threadGroup);
    }

    SetImportFinishedHook(&ImportDone);
    StartImportThread(threadGroup);
    if (fNetwork)
        StartNodeNetwork(threadGroup);
    if (GetBoolArg("-server", false))
        StartRPCThreads();
    if (fUseWallet)
        ReacceptMainWalletTransactions();
    if (fUseWallet && IsArgSet("-walletpay"))
        PayFromMainWallet(fNetwork);

    while (!ShutdownRequested())
        MilliSleep(20);

    StopRPCThreads();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    if (fUseWallet)
        FlushWalletEnvironment();
    StopNodeNetwork();
    WriteWalletBestChain();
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
    if (fUseWallet && GetBoolArg("-printwallet", false))
        PrintMainWallet();
    fflush(stdout);
    ShutdownNodeCore();
    if (fUseWallet)
        CloseMainWallet();
    return 0;
}
